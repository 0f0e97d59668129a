#include "multi_line_edit_field.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "component_tables.h"
#include "field_catalogue.h"
#include "property_rows.h"
#include "tulbgui/clipping.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/geometry.h"
#include "tulbgui/offscreen_paint.h"
#include "tulbgui/styled_text.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/extfldval.h"
#include "vx/win_user.h"

namespace fields {

namespace {

using components::kTypeBoolean;
using components::propertyRow;

constexpr qchar kCR = 0x0D;
constexpr qchar kLF = 0x0A;
constexpr qlong kHorizontalStep = 8;
constexpr qlong kFarRight = 32766;
constexpr qbyte kNoWrap = 0x01;
constexpr qbyte kLayoutActive = 0x40;

// Measures texts in one font on the temporary context, the font selected
// once for all the words of a line instead of once for every word. Without
// the context or the font it measures through the field's text settings,
// selecting the font for each word.
class WordMeasurer {
public:
    explicit WordMeasurer(GDItextSpecStruct& settings)
        : m_settings(settings)
        , m_font(GDIcreateFont(&settings.fnt, settings.style))
    {
        if (m_font)
            m_dc = GDIgetTempDC();
        if (m_dc)
            m_previous = GDIselectObject(m_dc, m_font);
        if (!m_previous)
            m_dc = nullptr;
    }
    ~WordMeasurer()
    {
        if (m_dc)
            GDIselectObject(m_dc, m_previous);
        if (m_font)
            GDIdeleteObject(m_font);
    }
    WordMeasurer(const WordMeasurer&) = delete;
    WordMeasurer& operator=(const WordMeasurer&) = delete;

    qlong width(const qchar* text, qlong count)
    {
        auto* chars = const_cast<qchar*>(text);
        const auto length = static_cast<qshort>(std::min<qlong>(count, 32767));
        return m_dc ? GDItextWidth(m_dc, chars, length) : GDItextWidth(chars, length, &m_settings);
    }

private:
    GDItextSpecStruct& m_settings;
    void* m_font;
    void* m_dc = nullptr;
    void* m_previous = nullptr;
};

} // namespace

MultiLineEditField::MultiLineEditField(HWND window)
    : EditField(window, kMultiLineEdit)
{
}

MultiLineEditField::~MultiLineEditField()
{
    if (m_drawFont)
        GDIdeleteObject(m_drawFont);
}

std::u32string_view MultiLineEditField::keptKey() const
{
    const qlong length = textLength();
    return length > 0
        ? std::u32string_view(reinterpret_cast<const char32_t*>(textCharacters()), static_cast<size_t>(length))
        : std::u32string_view();
}

bool MultiLineEditField::recallLayout()
{
    const bool sameKey = m_layoutKey.width == m_textAreaWidth && m_layoutKey.wraps == wraps()
        && std::memcmp(&m_layoutKey.fnt, &m_textSpec.fnt, sizeof(qfnt)) == 0 && m_layoutKey.style == m_textSpec.style;
    if (!sameKey) {
        m_keptLayouts.clear();
        m_layoutKey.width = m_textAreaWidth;
        m_layoutKey.wraps = wraps();
        m_layoutKey.fnt = m_textSpec.fnt;
        m_layoutKey.style = m_textSpec.style;
        return false;
    }
    const KeptLayouts::Lines* found = m_keptLayouts.find(keptKey());
    if (!found)
        return false;
    m_lines = *found;
    return true;
}

void MultiLineEditField::rememberLayout()
{
    m_keptLayouts.keep(keptKey(), m_lines);
}

void MultiLineEditField::init()
{
    EditField::init();
    const qlong height = std::max(1, GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescentLeading));
    setScrollUnits(kHorizontalStep, height + (height & 1));
    WNDsetScrollRange(m_window, SB_VERT, 0, 0, pageSize(true), 1);
    WNDsetScrollPos(m_window, SB_VERT, 0, 1);
    if (textAreaChanged())
        layoutLines(true);
    WNDsetScrollPos(m_window, SB_HORZ, 0, 1);
}

bool MultiLineEditField::textAreaChanged()
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const qlong width = (client.right - client.left + 1) - 2 * m_inset;
    const qlong height = client.bottom - client.top + 1;
    if (width == m_textAreaWidth && height == m_textAreaHeight)
        return false;
    m_textAreaWidth = width;
    m_textAreaHeight = height;
    return true;
}

qlong MultiLineEditField::measureLine(const qchar* chars, qlong n)
{
    if (n <= 0)
        return 0;
    auto afterBreak = [&](qlong crAt) { return crAt + 1 < n && chars[crAt + 1] == kLF ? crAt + 2 : crAt + 1; };
    const bool returns = breaksAtReturns();
    if (!wraps()) {
        for (qlong i = 0; returns && i < n; ++i)
            if (chars[i] == kCR)
                return afterBreak(i);
        return n;
    }
    const qlong width = m_textAreaWidth;
    // Kept layouts keep their words' widths too; the measuring context is
    // only taken for a word not measured before in the font.
    std::optional<WordMeasurer> measurer;
    if (!m_keepLayouts)
        measurer.emplace(m_textSpec);
    else if (std::memcmp(&m_wordWidthsFont, &m_textSpec.fnt, sizeof(qfnt)) != 0
        || m_wordWidthsStyle != m_textSpec.style) {
        m_wordWidths.clear();
        m_wordWidthsFont = m_textSpec.fnt;
        m_wordWidthsStyle = m_textSpec.style;
    }
    auto widthOf = [&](const qchar* word, qlong count) -> qlong {
        if (!m_keepLayouts)
            return measurer->width(word, count);
        const std::u32string_view key(reinterpret_cast<const char32_t*>(word), static_cast<size_t>(count));
        if (const auto known = m_wordWidths.find(key); known != m_wordWidths.end())
            return known->second;
        if (!measurer)
            measurer.emplace(m_textSpec);
        const qlong measured = measurer->width(word, count);
        if (m_wordWidths.size() >= kMaxKeptWordWidths)
            m_wordWidths.clear();
        m_wordWidths.emplace(std::u32string(key), measured);
        return measured;
    };
    const qchar space = ' ';
    const qlong spaceWidth = widthOf(&space, 1);
    qlong x = 0;
    qlong i = 0;
    bool firstWord = true;
    while (i < n) {
        qlong end = i;
        while (end < n && !(returns && chars[end] == kCR) && chars[end] != ' ' && chars[end] != '\t')
            ++end;
        const qlong wordWidth = end > i ? widthOf(chars + i, end - i) : 0;
        if (x + wordWidth > width) {
            if (!firstWord)
                return i;
            // A word wider than the field: the longest prefix that fits,
            // at least one character.
            qlong low = 1;
            qlong high = end - i;
            while (low < high) {
                const qlong mid = (low + high + 1) / 2;
                if (widthOf(chars + i, mid) <= width)
                    low = mid;
                else
                    high = mid - 1;
            }
            return i + low;
        }
        x += wordWidth;
        firstWord = false;
        if (end >= n)
            return n;
        if (returns && chars[end] == kCR)
            return afterBreak(end);
        x += chars[end] == ' ' ? spaceWidth : 0;
        i = end + 1;
    }
    return n;
}

void MultiLineEditField::layoutLines(bool updateScrollBars)
{
    textAreaChanged();
    if (m_keepLayouts && recallLayout()) {
        if (updateScrollBars)
            updateScrollRanges();
        return;
    }
    m_lines.clear();
    const qlong length = textLength();
    const qchar* text = textCharacters();
    qlong at = 0;
    while (at < length) {
        const qlong count = std::max<qlong>(measureLine(text + at, length - at), 1);
        m_lines.emplace_back(at, count);
        at += count;
    }
    if (m_lines.empty())
        m_lines.emplace_back(0, 0);
    // A text ending with a carriage return (and perhaps a line feed) has an
    // empty last line, where the caret can stand.
    else if (endsWithBreak(text, length))
        m_lines.emplace_back(length, 0);
    if (m_keepLayouts)
        rememberLayout();
    if (updateScrollBars)
        updateScrollRanges();
}

qlong MultiLineEditField::countLines(const qchar* chars, qlong count, qlong areaWidth)
{
    // measureLine breaks at the text area's width: the field's own is put
    // back afterwards.
    const qlong ownWidth = m_textAreaWidth;
    m_textAreaWidth = areaWidth;
    qlong lines = 0;
    for (qlong at = 0; at < count; ++lines)
        at += std::max<qlong>(measureLine(chars + at, count - at), 1);
    m_textAreaWidth = ownWidth;
    // As in layoutLines: an empty text has one line, and a text ending
    // with a carriage return (and perhaps a line feed) an empty last one.
    if (lines == 0)
        return 1;
    if (endsWithBreak(chars, count))
        ++lines;
    return lines;
}

bool MultiLineEditField::endsWithBreak(const qchar* chars, qlong count) const
{
    if (count <= 0 || !breaksAtReturns())
        return false;
    const qchar last = chars[count - 1];
    return last == kCR || (last == kLF && count > 1 && chars[count - 2] == kCR);
}

qlong MultiLineEditField::lineOf(qlong index) const
{
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].first + m_lines[i].second > index)
            return static_cast<qlong>(i);
    return std::max<qlong>(lineCount() - 1, 0);
}

qlong MultiLineEditField::shownLength(qlong line) const
{
    if (line < 0 || line >= lineCount())
        return 0;
    const auto [start, length] = m_lines[static_cast<size_t>(line)];
    const qchar* text = textCharacters();
    qlong shown = closedLength(line);
    if (shown < length)
        return shown;
    if (shown > 0 && wraps() && text[start + shown - 1] == ' ' && line + 1 < lineCount())
        shown -= 1;
    return shown;
}

qlong MultiLineEditField::closedLength(qlong line) const
{
    if (line < 0 || line >= lineCount())
        return 0;
    const auto [start, length] = m_lines[static_cast<size_t>(line)];
    const qchar* text = textCharacters();
    qlong shown = length;
    if (!breaksAtReturns())
        return shown;
    if (shown > 1 && text[start + shown - 1] == kLF && text[start + shown - 2] == kCR)
        shown -= 2;
    else if (shown > 0 && text[start + shown - 1] == kCR)
        shown -= 1;
    return shown;
}

qlong MultiLineEditField::widthInLine(qlong line, qlong index)
{
    if (line < 0 || line >= lineCount())
        return 0;
    const qlong start = m_lines[static_cast<size_t>(line)].first;
    const qlong count = std::clamp<qlong>(index - start, 0, shownLength(line));
    if (count == 0)
        return 0;
    return GDItextWidth(
        const_cast<qchar*>(textCharacters() + start), static_cast<qshort>(std::min<qlong>(count, 32767)), &m_textSpec);
}

qlong MultiLineEditField::textWidth()
{
    if (m_widthLine < 0 || m_widthLine >= lineCount())
        return 0;
    return widthInLine(m_widthLine, m_lines[static_cast<size_t>(m_widthLine)].first + shownLength(m_widthLine));
}

qlong MultiLineEditField::lineOrigin(qlong line, qlong margin)
{
    m_widthLine = line;
    return textOrigin(margin);
}

qlong MultiLineEditField::firstVisibleLine() const
{
    int position = 0;
    WNDgetScrollPos(m_window, SB_VERT, &position);
    return position;
}

qlong MultiLineEditField::visibleLineCount() const
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    return std::max<qlong>((client.bottom - client.top + 1) / lineHeight(), 1);
}

void MultiLineEditField::updateScrollRanges()
{
    const bool empty = textLength() == 0;
    // Every field gets its vertical range, with or without the bar: the
    // range is what lets the view follow the caret down. The window layer
    // shows no bar that the style does not ask for, but while it sets the
    // range such a bar shows for a moment and the client area shrinks:
    // the field does not lay itself out for that area (see WM_SIZE).
    const bool nested = m_settingRanges;
    m_settingRanges = true;
    const qlong page = visibleLineCount();
    const qlong horizontalPage = pageSize(false);
    WNDsetScrollRange(m_window, SB_VERT, 0, (isDesign() || empty) ? 0 : lineCount(), page, 1);
    const bool horizontal = !wraps() && !isDesign();
    WNDsetScrollRange(m_window, SB_HORZ, 0, horizontal ? kScrollMax / kHorizontalStep : 0, horizontalPage, 1);
    m_settingRanges = nested;
}

void MultiLineEditField::insertChars(qlong at, const qchar* chars, qlong count)
{
    const qlong before = textLength();
    if (before == 0 || m_lines.empty()) {
        EditField::insertChars(at, chars, count);
        layoutLines(true);
        return;
    }
    const qlong line = lineOf(std::clamp<qlong>(at, 0, before));
    EditField::insertChars(at, chars, count);
    // The engine may take nothing (no memory): the lines stay as they are.
    const qlong added = textLength() - before;
    if (added <= 0)
        return;
    m_lines[static_cast<size_t>(line)].second += added;
    for (size_t i = static_cast<size_t>(line) + 1; i < m_lines.size(); ++i)
        m_lines[i].first += added;
    invalidateLines(line, line);
    rewrapFrom(wraps() && line > 0 ? line - 1 : line, line);
    updateScrollRanges();
}

void MultiLineEditField::deleteRange(qlong first, qlong last)
{
    const qlong before = textLength();
    first = std::max<qlong>(first, 0);
    last = std::min(last, before - 1);
    if (first > last || m_lines.empty()) {
        EditField::deleteRange(first, last);
        layoutLines(true);
        return;
    }
    const qlong lineA = lineOf(first);
    const qlong lineB = lineOf(last);
    EditField::deleteRange(first, last);
    const qlong removed = before - textLength();
    if (textLength() == 0 || removed <= 0) {
        layoutLines(true);
        return;
    }
    for (size_t i = static_cast<size_t>(lineB) + 1; i < m_lines.size(); ++i)
        m_lines[i].first -= removed;
    auto& entryA = m_lines[static_cast<size_t>(lineA)];
    if (lineA == lineB) {
        entryA.second -= removed;
        if (entryA.second <= 0) {
            m_lines.erase(m_lines.begin() + lineA);
            invalidateLines(lineA, kToTheEnd);
        } else {
            invalidateLines(lineA, lineA);
        }
    } else {
        const auto& entryB = m_lines[static_cast<size_t>(lineB)];
        entryA.second = entryB.first + entryB.second - entryA.first - removed;
        m_lines.erase(m_lines.begin() + lineA + 1, m_lines.begin() + lineB + 1);
        invalidateLines(lineA, kToTheEnd);
    }
    rewrapFrom(wraps() && lineA > 0 ? lineA - 1 : lineA, lineA);
    updateScrollRanges();
}

bool MultiLineEditField::endsWithReturn(qlong line) const
{
    if (line < 0 || line >= lineCount())
        return false;
    const auto [start, length] = m_lines[static_cast<size_t>(line)];
    return endsWithBreak(textCharacters() + start, length);
}

void MultiLineEditField::rewrapFrom(qlong from, qlong until)
{
    const qchar* text = textCharacters();
    const qlong length = textLength();
    const size_t countBefore = m_lines.size();
    qlong firstChanged = -1;
    qlong lastChanged = -1;
    auto changed = [&](qlong line) {
        if (firstChanged < 0 || line < firstChanged)
            firstChanged = line;
        lastChanged = std::max(lastChanged, line);
    };
    for (qlong i = std::max<qlong>(from, 0); i < lineCount();) {
        auto& entry = m_lines[static_cast<size_t>(i)];
        qlong measured = 0;
        if (entry.first < length)
            measured = std::max<qlong>(measureLine(text + entry.first, length - entry.first), 1);
        if (measured > entry.second) {
            // The line takes what it needs from the lines after it; a line
            // taken whole goes.
            qlong need = measured - entry.second;
            while (need > 0 && static_cast<size_t>(i) + 1 < m_lines.size()) {
                auto& next = m_lines[static_cast<size_t>(i) + 1];
                if (next.second <= need) {
                    need -= next.second;
                    m_lines[static_cast<size_t>(i)].second += next.second;
                    m_lines.erase(m_lines.begin() + i + 1);
                } else {
                    next.first += need;
                    next.second -= need;
                    m_lines[static_cast<size_t>(i)].second += need;
                    need = 0;
                }
            }
            changed(i);
            changed(i + 1);
            ++i;
        } else if (measured < entry.second) {
            const std::pair<qlong, qlong> rest { entry.first + measured, entry.second - measured };
            entry.second = measured;
            m_lines.insert(m_lines.begin() + i + 1, rest);
            changed(i);
            changed(i + 1);
            ++i;
        } else {
            if (i >= until)
                break;
            ++i;
        }
    }
    // The empty last line stands exactly after a closing carriage return.
    const qlong last = lineCount() - 1;
    if (last >= 0 && endsWithReturn(last)) {
        m_lines.emplace_back(length, 0);
        changed(last + 1);
    } else if (last > 0 && m_lines[static_cast<size_t>(last)].second == 0 && !endsWithReturn(last - 1)) {
        m_lines.pop_back();
        changed(last);
    }
    if (firstChanged >= 0)
        invalidateLines(firstChanged, m_lines.size() != countBefore ? kToTheEnd : lastChanged);
}

void MultiLineEditField::invalidateLines(qlong first, qlong last)
{
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const qlong top = client.top + m_textTop + (first - firstVisibleLine()) * lineHeight();
    qrect area { client.left, std::max(top, client.top), client.right, client.bottom };
    if (last != kToTheEnd)
        area.bottom
            = std::min(client.bottom, client.top + m_textTop + (last - firstVisibleLine() + 1) * lineHeight() - 1);
    if (area.bottom < area.top)
        return;
    invalidate(&area);
}

void MultiLineEditField::invalidateRange(qlong from, qlong to)
{
    invalidateLines(lineOf(std::min(from, to)), lineOf(std::max(from, to)));
}

void MultiLineEditField::dataChanged(bool redrawNow)
{
    layoutLines(redrawNow);
    EditField::dataChanged(redrawNow);
}

void MultiLineEditField::undo()
{
    const qlong anchorSaved = m_undoAnchor;
    const qlong caretSaved = m_undoCaret;
    EditField::undo();
    layoutLines(true);
    setSelection(anchorSaved, caretSaved);
}

void MultiLineEditField::caretRect(qrect* rect)
{
    const qlong line = lineOf(m_anchor);
    qrect client {};
    WNDgetClientRect(m_window, &client);
    rect->top = client.top + m_textTop + (line - firstVisibleLine()) * lineHeight();
    rect->bottom = rect->top + lineHeight() - 1;
    const bool overwrite = (m_editModes & 0x01) != 0;
    const qlong origin = lineOrigin(line, overwrite ? 1 : 0);
    const qlong before = widthInLine(line, m_anchor);
    const bool rtl = (m_layoutFlags & 0x01) != 0;
    rect->left = rect->right = rtl ? origin + textWidth() - before : origin + before;
    if (overwrite)
        rect->right += 1;
    m_caretX = rect->left;
}

qlong MultiLineEditField::indexOnLineAt(qlong line, qlong x)
{
    const qlong start = m_lines[static_cast<size_t>(line)].first;
    const qlong shown = shownLength(line);
    const qlong origin = lineOrigin(line, 1);
    qlong low = 0;
    qlong high = shown;
    while (low < high) {
        const qlong i = (low + high) / 2;
        const qlong before = widthInLine(line, start + i);
        const qlong after = widthInLine(line, start + i + 1);
        if (origin + after - (after - before) / 2 < x)
            low = i + 1;
        else
            high = i;
    }
    return start + low;
}

bool MultiLineEditField::pointToIndex(qlong x, qlong y, qlong* index)
{
    if (textLength() == 0) {
        *index = 0;
        return true;
    }
    qrect client {};
    WNDgetClientRect(m_window, &client);
    const qlong line = firstVisibleLine() + std::max<qlong>(y - client.top - m_textTop, 0) / lineHeight();
    if (line >= lineCount()) {
        *index = textLength();
        return true;
    }
    *index = indexOnLineAt(std::max<qlong>(line, 0), x);
    return true;
}

void MultiLineEditField::scrollIntoView(qlong low, qlong high, bool useLow)
{
    const qlong p = useLow ? low : high;
    const qlong line = lineOf(p);
    const qlong first = firstVisibleLine();
    const qlong last = first + visibleLineCount() - 1;
    qlong position = first;
    if (line < first)
        position = line;
    else if (line > last)
        position = first + (line - last);
    if (position != first)
        scroll(m_window, WM_VSCROLL, 4, position);
    const qlong x = lineOrigin(line, 0) + widthInLine(line, p);
    qrect client {};
    WNDgetClientRect(m_window, &client);
    int current = 0;
    WNDgetScrollPos(m_window, SB_HORZ, &current);
    qlong next = current;
    if (x < client.left)
        next = current - (client.left - x) / m_scrollUnitH - 1;
    else if (x > client.right)
        next = current + (x - client.right) / m_scrollUnitH + 1;
    if (next != current && !wraps()) {
        invalidate(nullptr);
        scroll(m_window, WM_HSCROLL, 4, next);
    }
}

bool MultiLineEditField::scroll(HWND window, qlong message, qlong code, qlong position)
{
    const bool moved = EditField::scroll(window, message, code, position);
    // The lines move under the strip above the first line: it is painted
    // again as background.
    if (message == WM_VSCROLL && m_textTop > 0) {
        qrect client {};
        WNDgetClientRect(m_window, &client);
        qrect strip { client.left, client.top, client.right, client.top + m_textTop - 1 };
        invalidate(&strip);
    }
    return moved;
}

bool MultiLineEditField::paint(HWND window, WNDpaintStruct* paintState)
{
    HDC windowDc = paintState->dc;
    if (isDesign()) {
        FieldObject::eraseBackground(window, windowDc);
        return true;
    }
    qrect client {};
    WNDgetClientRect(window, &client);
    const qrect update { static_cast<qlong>(paintState->paint.left), static_cast<qlong>(paintState->paint.top),
        static_cast<qlong>(paintState->paint.right - 1), static_cast<qlong>(paintState->paint.bottom - 1) };
    void* font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
    const qjst jst = (m_layoutFlags & 0x01) ? 4 : 0;
    qlong low = 0;
    qlong high = 0;
    orderedSelection(&low, &high);
    const bool showSelection = hasFocus() && low < high && enabledAndActive();
    const qlong first = firstVisibleLine();
    // The strip above the first line, where the text starts lower than the
    // client's top, shows the background.
    if (m_textTop > 0) {
        const qrect strip { client.left, client.top, client.right, client.top + m_textTop - 1 };
        eraseBackgroundRect(window, windowDc, strip);
    }
    // Each line is drawn whole into the off-screen bitmap and copied to the
    // window in one piece, so a line never shows half drawn. The memory
    // context lives from the first line to the end: the font is selected
    // into it once.
    void* state = nullptr;
    void* oldFont = nullptr;
    void* dc = nullptr;
    for (qlong line = first; line <= first + visibleLineCount(); ++line) {
        const qlong top = client.top + m_textTop + (line - first) * lineHeight();
        if (top > client.bottom)
            break;
        qrect paintArea { client.left, top, client.right, top + lineHeight() - 1 };
        qrect clip = update;
        void* target = state ? dc : windowDc;
        void* next = GDIoffscreenPaintBegin(state, target, paintArea, clip);
        if (!next)
            continue;
        if (!state) {
            oldFont = GDIselectObject(target, font);
            GDIsetTextColor(target, m_textSpec.textColor);
        }
        state = next;
        dc = target;
        // The memory context's origin is the line's top-left corner.
        const qlong dx = client.left;
        const qlong dy = top;
        qrect background = client;
        background.left -= dx;
        background.right -= dx;
        background.top -= dy;
        background.bottom -= dy;
        eraseBackgroundRect(window, static_cast<HDC>(dc), background);
        if (line >= lineCount())
            continue;
        const auto [start, length] = m_lines[static_cast<size_t>(line)];
        const qlong shown = shownLength(line);
        const qlong left = lineOrigin(line, 1) - dx;
        auto* chars = const_cast<qchar*>(textCharacters() + start);
        if (shown > 0)
            GDIdrawText(dc, static_cast<int>(left), 0, chars, static_cast<qshort>(shown), jst);
        if (showSelection && low < start + length && high > start) {
            const qlong x0 = widthInLine(line, std::max(low, start));
            qlong x1 = widthInLine(line, std::min(high, start + shown));
            if (high > start + shown)
                x1 += 4; // the selected line break shows as a little room
            qrect hilite { left + x0, 0, left + x1 - 1, lineHeight() - 1 };
            if (jst == 4) {
                const qlong width = textWidth();
                hilite = qrect { left + width - x1, 0, left + width - x0 - 1, lineHeight() - 1 };
            }
            GDIhiliteRect(dc, &hilite);
            GDIsetClipRect(dc, &hilite);
            GDIsetTextColor(dc, kColorHighlightText);
            if (shown > 0)
                GDIdrawText(dc, static_cast<int>(left), 0, chars, static_cast<qshort>(shown), jst);
            GDIsetTextColor(dc, m_textSpec.textColor);
            GDIsetClipRgn(dc, nullptr);
        }
    }
    if (state) {
        GDIselectObject(dc, oldFont);
        GDIoffscreenPaintEnd(state);
    }
    GDIdeleteObject(font);
    return true;
}

void MultiLineEditField::drawTextInto(HWND window, HDC dc, const qrect* rect, qshort xOffset, qshort yOffset)
{
    if (!m_text.info() || textLength() == 0 || m_lines.empty())
        return;
    qrect target {};
    if (rect) {
        target = *rect;
    } else {
        WNDgetClientRect(m_window, &target);
        target.left += xOffset;
        target.right += xOffset;
        target.top += yOffset;
        target.bottom += yOffset;
    }
    void* font = nullptr;
    qlong height = 0;
    if (m_keepLayouts && m_drawFont && std::memcmp(&m_drawFontSpec.fnt, &m_textSpec.fnt, sizeof(qfnt)) == 0
        && m_drawFontSpec.style == m_textSpec.style) {
        font = m_drawFont;
        height = m_drawFontHeight;
    } else {
        font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
        height = std::max(1, GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescentLeading));
        if (m_keepLayouts && font) {
            if (m_drawFont)
                GDIdeleteObject(m_drawFont);
            m_drawFont = font;
            m_drawFontHeight = height;
            m_drawFontSpec = m_textSpec;
        }
    }
    void* oldFont = GDIselectObject(dc, font);
    m_scrollUnitV = height;
    qlong first = 0;
    qlong last = 0;
    qrect lineArea {};
    if (window) {
        qrect client {};
        WNDgetClientRect(window, &client);
        first = firstVisibleLine();
        last = first + visibleLineCount();
        lineArea = qrect { client.left, client.top, client.right, client.top + height - 1 };
    } else {
        last = (target.bottom - target.top + 1 + 1) / height + 1;
        lineArea = qrect { 0, 0, m_textAreaWidth, height - 1 };
    }
    lineArea.left = lineOrigin(first, 1) + xOffset;
    lineArea.top += yOffset;
    lineArea.bottom += yOffset;
    lineArea.right = target.right + xOffset;
    const qulong oldColour = GDIsetTextColor(dc, m_textSpec.textColor);
    for (qlong line = first; line <= last; ++line) {
        lineArea.bottom = std::min(lineArea.bottom, target.bottom);
        if (lineArea.bottom < lineArea.top)
            break;
        qrect visible {};
        if (line < lineCount() && GDIintersectRect(&visible, &lineArea, &target)) {
            if (m_textSpec.jst != 0)
                lineArea.left = lineOrigin(line, 1) + xOffset - 2;
            const qlong start = m_lines[static_cast<size_t>(line)].first;
            const qlong shown = closedLength(line);
            if (shown > 0) {
                const int saved = SaveDC(dc);
                GDIintersectClipRect(dc, &visible);
                GDIdrawText(dc, static_cast<int>(lineArea.left), static_cast<int>(lineArea.top),
                    const_cast<qchar*>(textCharacters() + start), static_cast<qshort>(std::min<qlong>(shown, 32767)),
                    0);
                RestoreDC(dc, saved);
            }
        }
        lineArea.top += height;
        lineArea.bottom = lineArea.top + height - 1;
    }
    GDIsetTextColor(dc, oldColour);
    GDIselectObject(dc, oldFont);
    if (font != m_drawFont)
        GDIdeleteObject(font);
}

qlong MultiLineEditField::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case WM_SIZE:
        // While a range is set, a scroll bar that the style does not ask
        // for shows for a moment: the text area it leaves is not the field's.
        if ((m_lineFlags & kLayoutActive) && !m_settingRanges && textAreaChanged())
            layoutLines(true);
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (scroll(window, message, static_cast<qlong>(wParam & 0xFFFF), static_cast<qlong>(lParam)))
            return 0;
        break;
    case kMsgTextSpec: {
        const qlong answer = EditField::handleMessage(window, message, wParam, lParam, info);
        const qlong height = std::max(1, GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescentLeading));
        setScrollUnits(m_scrollUnitH, height + (height & 1));
        layoutLines(true);
        updateCaret(true);
        invalidate(nullptr);
        return answer;
    }
    case ECM_PROPERTYLOAD:
        if (wParam) {
            m_lineFlags |= kLayoutActive;
            if (textAreaChanged())
                layoutLines(true);
        }
        break;
    case ECM_CANBECURRENT:
        return FieldObject::handleMessage(window, message, wParam, lParam, info);
    default:
        break;
    }
    return EditField::handleMessage(window, message, wParam, lParam, info);
}

// A scroll bar of the window, kept by the field base; a horizontal bar
// also stops the wrapping of lines.
template <qshort Id>
constexpr components::PropertyRow<MultiLineEditField> MultiLineEditField::scrollBarRow(ECOproperty row)
{
    return { .row = row,
        .read = [](MultiLineEditField& field, EXTfldval& value) { return keptRow(Id)->read(field, value); },
        .write =
            [](MultiLineEditField& field, EXTfldval& value) {
                const qlong answer = keptRow(Id)->write(field, value);
                field.afterScrollBarSet();
                return answer;
            } };
}

// The multi-line entry's properties, in the order wobrel lists them; the
// data name, colour and alignment are the field base's, the text settings
// the entry's. The password character, the auto tab length and the display
// format, the single line entry's, are not kept: they answer as an id the
// field base does not know.
constexpr components::PropertyRow<MultiLineEditField> MultiLineEditField::kPropertyRows[] = {
    components::passOnRow<MultiLineEditField>(sharedRow(kPropFieldDataName)),
    components::passOnRow<MultiLineEditField>(sharedRow(kPropBackColor)),
    scrollBarRow<kPropHorzScroll>(sharedRow(kPropHorzScroll)),
    scrollBarRow<kPropVertScroll>(propertyRow(kPropVertScroll, 4016, kTypeBoolean)),
    components::passOnRow<MultiLineEditField>(sharedRow(kPropJustification)),
    components::passOnRow<MultiLineEditField>(sharedRow(kPropUpperCase)),
    components::passOnRow<MultiLineEditField>(sharedRow(kPropFirstSel)),
    components::passOnRow<MultiLineEditField>(sharedRow(kPropLastSel)),
    components::passOnRow<MultiLineEditField>(sharedRow(kPropNegAllowed)),
    components::passOnRow<MultiLineEditField>(sharedRow(kPropRightToLeft)),
    { .row = propertyRow(kPropPasswordChar, 0), .listed = components::Listed::No },
    { .row = propertyRow(kPropAutoTab, 0), .listed = components::Listed::No },
    { .row = propertyRow(kPropEntryDisplayFormat, 0), .listed = components::Listed::No },
};

std::span<ECOproperty> multiLineEditProperties()
{
    return components::reportedTable<MultiLineEditField>();
}

void MultiLineEditField::afterScrollBarSet()
{
    const bool horizontal = (WNDgetWindowLong(m_window, GWL_STYLE) & WS_HSCROLL) != 0;
    m_typeFlags = static_cast<qbyte>((m_typeFlags & ~0x40) | (horizontal ? 0x40 : 0));
    m_lineFlags = static_cast<qbyte>((m_lineFlags & ~kNoWrap) | (horizontal ? kNoWrap : 0));
    textAreaChanged();
    layoutLines(true);
    m_homeScroll = horizontal && m_textSpec.jst == 1 ? kScrollMax / kHorizontalStep : 0;
    WNDsetScrollPos(m_window, SB_HORZ, m_homeScroll, 1);
    invalidate(nullptr);
}

// Set without a value takes a scroll bar off, as the field base does.
qlong MultiLineEditField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer = components::answerProperty<MultiLineEditField>(
            kPropertyRows, *this, message, info, { .writeEmptyWithoutValue = true }))
        return *answer;
    return EditField::propertyMessage(message, wParam, lParam, info);
}

bool MultiLineEditField::key(HWND window, qlong message, qkey* key)
{
    if (message != WM_KEYDOWN || !key || !hasFocus())
        return EditField::key(window, message, key);
    if (isInactive())
        return keyScroll(key->getVChar());
    const vchar v = key->getVChar();
    if (key->getPChar() && (key->flags() & kKeyPrintable))
        return EditField::key(window, message, key);
    if (v == vcReturn || v == vcEnter) {
        typeChar(kCR);
        WNDupdateWindow(window);
        return true;
    }
    const qlong command = keyCommand(v, key->isAlt(), key->isControl(), (m_layoutFlags & 0x01) != 0);
    const bool shift = key->isShift();
    qlong low = 0;
    qlong high = 0;
    orderedSelection(&low, &high);
    qlong target = m_caret;
    const qlong length = textLength();
    auto lineMove = [&](qlong lines) {
        const qlong line = lineOf(m_caret) + lines;
        if (line < 0 || line >= lineCount()) {
            if (shift) {
                target = line < 0 ? 0 : length;
                m_caretX = line < 0 ? 0 : kFarRight;
            }
            return;
        }
        const qlong keepX = m_caretX;
        target = indexOnLineAt(line, keepX);
        setSelection(shift ? m_anchor : target, target);
        m_caretX = keepX;
        target = -1;
    };
    switch (command) {
    case 5:
        target = m_lines[static_cast<size_t>(lineOf(low))].first;
        break;
    case 6: {
        const qlong line = lineOf(high);
        target = m_lines[static_cast<size_t>(line)].first + shownLength(line);
        break;
    }
    case 7:
    case 8:
        if (low != high && !shift)
            return EditField::key(window, message, key);
        lineMove(command == 7 ? -1 : 1);
        break;
    case 9: {
        // Up to the start of the paragraph before.
        qlong line = lineOf(m_caret);
        const qchar* text = textCharacters();
        auto endsParagraph = [&](qlong l) {
            const auto [start, count] = m_lines[static_cast<size_t>(l)];
            return count > 0 && (text[start + count - 1] == kCR || text[start + count - 1] == kLF);
        };
        while (line > 0 && !endsParagraph(line - 1))
            --line;
        if (line > 0) {
            --line;
            while (line > 0 && !endsParagraph(line - 1))
                --line;
        }
        target = m_lines[static_cast<size_t>(line)].first;
        break;
    }
    case 10: {
        // A line ends its paragraph with a carriage return, alone or
        // followed by a line feed.
        qlong line = lineOf(m_caret);
        while (line < lineCount() - 1) {
            ++line;
            if (endsWithReturn(line - 1))
                break;
        }
        target = m_lines[static_cast<size_t>(line)].first;
        break;
    }
    case 11:
    case 12: {
        const qlong page = visibleLineCount();
        const qlong position = firstVisibleLine() + (command == 11 ? -page : page);
        scroll(window, WM_VSCROLL, 4, position);
        lineMove(command == 11 ? -page : page);
        break;
    }
    case 17:
    case 18:
        scroll(window, WM_HSCROLL, command == 17 ? 0 : 1, 0);
        return true;
    case 19:
        // Control+Alt+Down scrolls one line up, as the key table says.
        scroll(window, WM_VSCROLL, 0, 0);
        return true;
    case 20:
        // Control+Alt+Page Up scrolls one line down.
        scroll(window, WM_VSCROLL, 1, 0);
        return true;
    default:
        return EditField::key(window, message, key);
    }
    if (target >= 0)
        setSelection(shift ? m_anchor : target, target);
    WNDupdateWindow(window);
    return true;
}

} // namespace fields
