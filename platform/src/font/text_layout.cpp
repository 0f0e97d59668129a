#include "text_layout.h"

#include <string>
#include <string_view>

namespace vx::font {

namespace {

TextLine layoutLine(const gdi::Dc& dc, const RealizedFont& font, const LayoutRequest& request);

// Lines laid out without per-character advances, character extra or
// justification depend only on the font and the text. A text is mostly
// measured and then drawn, and cell and list texts come back on every
// paint: the last lines are kept, one per slot of a small table.
struct MemoEntry {
    uint64_t font = 0;
    bool glyphIndices = false;
    std::u16string text;
    std::shared_ptr<const TextLine> line;
};

constexpr size_t kMemoSlots = 512;
constexpr int kMemoLongest = 128;

std::vector<MemoEntry>& memo()
{
    static auto* entries = new std::vector<MemoEntry>(kMemoSlots); // lives until the process ends
    return *entries;
}

size_t memoSlot(uint64_t font, const char16_t* text, int count)
{
    uint64_t hash = 1469598103934665603ull ^ font;
    for (int i = 0; i < count; ++i)
        hash = (hash ^ text[i]) * 1099511628211ull;
    return static_cast<size_t>(hash ^ (hash >> 29)) % kMemoSlots;
}

} // namespace

std::shared_ptr<const TextLine> layoutText(const gdi::Dc& dc, const RealizedFont& font, const LayoutRequest& request)
{
    const gdi::DcState& state = dc.state();
    const bool plain = !request.dx && state.textCharacterExtra == 0 && state.textBreakCount <= 0 && request.text
        && request.count > 0 && request.count <= kMemoLongest;
    if (!plain)
        return std::make_shared<const TextLine>(layoutLine(dc, font, request));
    MemoEntry& entry = memo()[memoSlot(font.serial(), request.text, request.count)];
    const std::u16string_view text(request.text, static_cast<size_t>(request.count));
    if (entry.line && entry.font == font.serial() && entry.glyphIndices == request.glyphIndices && entry.text == text)
        return entry.line;
    auto line = std::make_shared<const TextLine>(layoutLine(dc, font, request));
    // Emptied first: should copying the text run out of memory, the slot
    // holds no line, never one under another font's key.
    entry.line.reset();
    entry.font = font.serial();
    entry.glyphIndices = request.glyphIndices;
    entry.text.assign(text);
    entry.line = line;
    return line;
}

namespace {

TextLine layoutLine(const gdi::Dc& dc, const RealizedFont& font, const LayoutRequest& request)
{
    TextLine line;
    if (!request.text || request.count <= 0)
        return line;
    line.glyphs.reserve(static_cast<size_t>(request.count));
    const gdi::DcState& state = dc.state();
    int32_t extra = request.dx ? 0 : gdi::lengthToDeviceX(dc, state.textCharacterExtra);
    // SetTextJustification: the extra space is shared among the break
    // characters, the first ones taking the remainder.
    int32_t breakExtra = 0, breakRemainder = 0;
    if (!request.dx && state.textBreakCount > 0) {
        int32_t total = gdi::lengthToDeviceX(dc, state.textBreakExtra);
        breakExtra = total / state.textBreakCount;
        breakRemainder = total % state.textBreakCount;
    }
    char16_t breakChar = font.metrics().breakChar;

    // The characters first, then their glyphs in one lookup.
    std::vector<char32_t> values;
    std::vector<int> firstUnits;
    values.reserve(static_cast<size_t>(request.count));
    firstUnits.reserve(static_cast<size_t>(request.count) + 1);
    if (request.glyphIndices) {
        for (int i = 0; i < request.count; ++i) {
            values.push_back(request.text[i]);
            firstUnits.push_back(i);
        }
    } else {
        forEachCodePoint(request.text, request.count, [&](char32_t codePoint, int first, int) {
            values.push_back(codePoint);
            firstUnits.push_back(first);
        });
    }
    firstUnits.push_back(request.count);
    std::vector<GlyphRef> glyphs(values.size());
    font.glyphRun(values.data(), values.size(), request.glyphIndices, glyphs.data());

    for (size_t n = 0; n < values.size(); ++n) {
        PlacedGlyph glyph;
        glyph.index = glyphs[n].index;
        glyph.glyph = std::move(glyphs[n].glyph);
        glyph.firstUnit = firstUnits[n];
        glyph.units = firstUnits[n + 1] - firstUnits[n];
        if (request.dx) {
            int step = request.pdy ? 2 : 1;
            int64_t x = 0, y = 0;
            for (int unit = glyph.firstUnit; unit < glyph.firstUnit + glyph.units; ++unit) {
                x += request.dx[static_cast<ptrdiff_t>(unit) * step];
                if (request.pdy)
                    y += request.dx[static_cast<ptrdiff_t>(unit) * step + 1];
            }
            glyph.advanceX = gdi::lengthToDeviceX(dc, static_cast<int>(x));
            // A positive dy moves up the page, as y does in the logical
            // space such offsets are measured in.
            glyph.advanceY = -static_cast<double>(gdi::lengthToDeviceY(dc, static_cast<int>(y)));
        } else {
            glyph.advanceX = glyph.glyph->advance + extra;
            bool isBreak = !request.glyphIndices && values[n] == breakChar;
            if (isBreak && (breakExtra != 0 || breakRemainder != 0)) {
                glyph.advanceX += breakExtra;
                if (breakRemainder > 0) {
                    glyph.advanceX += 1;
                    --breakRemainder;
                } else if (breakRemainder < 0) {
                    glyph.advanceX -= 1;
                    ++breakRemainder;
                }
            }
        }
        line.width += glyph.advanceX;
        line.height += glyph.advanceY;
        line.glyphs.push_back(std::move(glyph));
    }
    return line;
}

} // namespace

} // namespace vx::font
