// Plain justified text and the text box that fits a text into a rectangle
// with an ellipsis.

#include "tulbgui/styled_text.h"

#include <algorithm>
#include <array>
#include <optional>

#include "../drawing/drawing_internal.h"
#include "text_measure.h"
#include "vx/win_font.h"

namespace {

constexpr qjst kJstRight = 1;
constexpr qjst kJstCentre = 2;
constexpr qjst kJstRightToLeft = 4;
constexpr int kShortRun = 128;

} // namespace

void GDIdrawText(void* dc, int x, int y, qchar* text, qshort length, qjst jst)
{
    const HDC context = gdi::asDc(dc);
    if (!context || !text || length <= 0)
        return;
    if (gdi::optionClickOn()) {
        if (GDIoptionClickProc proc = gdi::optionClickProc())
            proc(dc, x, y, text, length);
        return;
    }
    try {
        // A short run of characters that are all single UTF-16 units (the
        // common case) is converted on the stack.
        std::array<char16_t, kShortRun> shortUnits {};
        std::optional<styled_text::Utf16Run> run;
        const char16_t* units = shortUnits.data();
        int count = length;
        if (length <= kShortRun && std::all_of(text, text + length, [](qchar c) { return c < 0x10000; })) {
            std::transform(text, text + length, shortUnits.begin(), [](qchar c) { return static_cast<char16_t>(c); });
        } else {
            run.emplace(text, length);
            units = run->units();
            count = run->unitsOf(run->characters());
        }
        const int width = styled_text::textExtent(context, units, count);
        int left = x;
        if (jst == kJstRight)
            left = x - width;
        else if (jst == kJstCentre)
            left = x - width / 2;
        {
            const styled_text::TextDrawingMode mode(context);
            styled_text::drawUnits(context, left, y, units, count, jst == kJstRightToLeft ? ETO_RTLREADING : 0);
        }
        MoveToEx(context, left + width, y, nullptr);
    } catch (...) {
        // Out of memory: nothing drawn.
    }
}

qshort GDItextBox(void* dc, qrect& rect, qchar* text, qshort& length, qshort maximum, qjst jst, qbyte draw)
{
    const HDC context = gdi::asDc(dc);
    if (!context || !text || length <= 0)
        return 0;
    try {
        const styled_text::Utf16Run run(text, length);
        int kept = length;
        int width = styled_text::prefixExtent(context, run, kept);
        const int room = rect.right - rect.left + 1;
        if (width > room) {
            // Drop characters from the end until the rest fits with the
            // dots, or only one is left.
            const int dots = styled_text::ellipsisExtent(context);
            kept = std::max(length - 1, 1);
            while (kept > 1 && styled_text::prefixExtent(context, run, kept) + dots > room)
                --kept;
            const int written = std::clamp(maximum - kept, 0, 3);
            std::fill(text + kept, text + kept + written, qchar('.'));
            length = static_cast<qshort>(kept + written);
            const styled_text::Utf16Run shortened(text, length);
            width = styled_text::prefixExtent(context, shortened, length);
        }

        if (jst == kJstRight) {
            rect.left = rect.right - width;
        } else if (jst == kJstCentre) {
            rect.left += (rect.right - rect.left - width + 1) / 2;
            rect.right = rect.left + width;
        } else {
            rect.right = rect.left + width;
        }

        if (draw) {
            styled_text::SavedClip clip;
            clip.narrowTo(context, rect.left - 1, rect.top, rect.right, rect.bottom);
            GDIdrawText(dc, rect.left, rect.top, text, length, 0);
        }
        return static_cast<qshort>(kept);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) reports no characters drawn.
        return 0;
    }
}
