#include "multi_line_edit_field.h"

#include <algorithm>

#include "field_catalogue.h"
#include "tulbgui/clipping.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/styled_text.h"
#include "tulbmain/extfldval.h"

namespace fields {

namespace {

constexpr qchar kCR = 0x0D;
constexpr qchar kLF = 0x0A;
constexpr qlong kHorizontalStep = 8;
constexpr qlong kScrollMax = 30000;
constexpr qlong kFarRight = 32766;
constexpr qbyte kNoWrap = 0x01;
constexpr qbyte kLayoutActive = 0x40;
constexpr qcol kColorHighlightText = 0x8000000E;

} // namespace

MultiLineEditField::MultiLineEditField(HWND window) : EditField(window, kMultiLineEdit)
{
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
    if (!wraps()) {
        for (qlong i = 0; i < n; ++i)
            if (chars[i] == kCR)
                return afterBreak(i);
        return n;
    }
    const qlong width = m_textAreaWidth;
    const qchar space = ' ';
    const qlong spaceWidth = GDItextWidth(const_cast<qchar*>(&space), 1, &m_textSpec);
    qlong x = 0;
    qlong i = 0;
    bool firstWord = true;
    while (i < n) {
        qlong end = i;
        while (end < n && chars[end] != kCR && chars[end] != ' ' && chars[end] != '\t')
            ++end;
        const qlong wordWidth = end > i
            ? GDItextWidth(const_cast<qchar*>(chars + i), static_cast<qshort>(std::min<qlong>(end - i, 32767)), &m_textSpec)
            : 0;
        if (x + wordWidth > width) {
            if (!firstWord)
                return i;
            // A word wider than the field: the longest prefix that fits,
            // at least one character.
            qlong low = 1;
            qlong high = end - i;
            while (low < high) {
                const qlong mid = (low + high + 1) / 2;
                if (GDItextWidth(const_cast<qchar*>(chars + i), static_cast<qshort>(mid), &m_textSpec) <= width)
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
        if (chars[end] == kCR)
            return afterBreak(end);
        x += chars[end] == ' ' ? spaceWidth : 0;
        i = end + 1;
    }
    return n;
}

void MultiLineEditField::layoutLines(bool updateScrollBars)
{
    textAreaChanged();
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
    else if (length > 0 && (text[length - 1] == kCR || (text[length - 1] == kLF && length > 1 && text[length - 2] == kCR)))
        m_lines.emplace_back(length, 0);
    if (updateScrollBars)
        updateScrollRanges();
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
    qlong shown = length;
    if (shown > 0 && text[start + shown - 1] == kLF && shown > 1 && text[start + shown - 2] == kCR)
        shown -= 2;
    else if (shown > 0 && text[start + shown - 1] == kCR)
        shown -= 1;
    else if (shown > 0 && wraps() && text[start + shown - 1] == ' ' && line + 1 < lineCount())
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
    return GDItextWidth(const_cast<qchar*>(textCharacters() + start), static_cast<qshort>(std::min<qlong>(count, 32767)),
        &m_textSpec);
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
    // Only a field with the vertical scroll bar style gets a vertical range:
    // setting one would show a bar, narrow the text area and make the lines
    // wrap differently from one layout to the next.
    if (WNDgetWindowLong(m_window, -16) & kStyleVScroll)
        WNDsetScrollRange(m_window, SB_VERT, 0, (isDesign() || empty) ? 0 : lineCount(), visibleLineCount(), 1);
    const bool horizontal = (m_lineFlags & kNoWrap) && !isDesign();
    WNDsetScrollRange(m_window, SB_HORZ, 0, horizontal ? kScrollMax / kHorizontalStep : 0, pageSize(false), 1);
}

void MultiLineEditField::insertChars(qlong at, const qchar* chars, qlong count)
{
    // FIXME: the whole text is measured again after each edit; re-measuring
    // only from the line before the edit until the lengths settle gives the
    // same table with less work.
    EditField::insertChars(at, chars, count);
    layoutLines(true);
}

void MultiLineEditField::deleteRange(qlong first, qlong last)
{
    EditField::deleteRange(first, last);
    layoutLines(true);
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
    rect->top = client.top + (line - firstVisibleLine()) * lineHeight();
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
    const qlong line = firstVisibleLine() + (y - client.top) / lineHeight();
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
    if (next != current && (m_lineFlags & kNoWrap)) {
        invalidate(nullptr);
        scroll(m_window, WM_HSCROLL, 4, next);
    }
}

bool MultiLineEditField::paint(HWND window, WNDpaintStruct* paintState)
{
    HDC dc = paintState->dc;
    FieldObject::eraseBackground(window, dc);
    if (isDesign())
        return true;
    qrect client {};
    WNDgetClientRect(window, &client);
    void* font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
    void* oldFont = GDIselectObject(dc, font);
    const qulong oldColour = GDIsetTextColor(dc, m_textSpec.textColor);
    const qjst jst = (m_layoutFlags & 0x01) ? 4 : 0;
    qlong low = 0;
    qlong high = 0;
    orderedSelection(&low, &high);
    const bool showSelection = hasFocus() && low < high && enabledAndActive();
    const qlong first = firstVisibleLine();
    for (qlong line = first; line < lineCount() && line <= first + visibleLineCount(); ++line) {
        const qlong top = client.top + (line - first) * lineHeight();
        const auto [start, length] = m_lines[static_cast<size_t>(line)];
        const qlong shown = shownLength(line);
        const qlong left = lineOrigin(line, 1);
        auto* chars = const_cast<qchar*>(textCharacters() + start);
        if (shown > 0)
            GDIdrawText(dc, static_cast<int>(left), static_cast<int>(top), chars, static_cast<qshort>(shown), jst);
        if (showSelection && low < start + length && high > start) {
            const qlong x0 = widthInLine(line, std::max(low, start));
            qlong x1 = widthInLine(line, std::min(high, start + shown));
            if (high > start + shown)
                x1 += 4; // the selected line break shows as a little room
            qrect hilite {left + x0, top, left + x1 - 1, top + lineHeight() - 1};
            if (jst == 4) {
                const qlong width = textWidth();
                hilite = qrect {left + width - x1, top, left + width - x0 - 1, top + lineHeight() - 1};
            }
            GDIhiliteRect(dc, &hilite);
            GDIsetClipRect(dc, &hilite);
            GDIsetTextColor(dc, kColorHighlightText);
            if (shown > 0)
                GDIdrawText(dc, static_cast<int>(left), static_cast<int>(top), chars, static_cast<qshort>(shown), jst);
            GDIsetTextColor(dc, m_textSpec.textColor);
            GDIsetClipRgn(dc, nullptr);
        }
    }
    GDIsetTextColor(dc, oldColour);
    GDIselectObject(dc, oldFont);
    return true;
}

qlong MultiLineEditField::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case WM_SIZE:
        if ((m_lineFlags & kLayoutActive) && textAreaChanged())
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

qlong MultiLineEditField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    const qlong id = info && info->params ? info->params->id : 0;
    if (id != kPropHorzScroll && id != kPropVertScroll)
        return EditField::propertyMessage(message, wParam, lParam, info);
    const qlong answer = FieldObject::propertyMessage(message, wParam, lParam, info);
    if (message == ECM_SETPROPERTY) {
        const bool horizontal = (WNDgetWindowLong(m_window, -16) & kStyleHScroll) != 0;
        m_typeFlags = static_cast<qbyte>((m_typeFlags & ~0x40) | (horizontal ? 0x40 : 0));
        m_lineFlags = static_cast<qbyte>((m_lineFlags & ~kNoWrap) | (horizontal ? kNoWrap : 0));
        textAreaChanged();
        layoutLines(true);
        m_homeScroll = horizontal && m_textSpec.jst == 1 ? kScrollMax / kHorizontalStep : 0;
        WNDsetScrollPos(m_window, SB_HORZ, m_homeScroll, 1);
        invalidate(nullptr);
    }
    return answer;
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
        qlong line = lineOf(m_caret);
        const qchar* text = textCharacters();
        while (line < lineCount() - 1) {
            const auto [start, count] = m_lines[static_cast<size_t>(line)];
            ++line;
            if (count > 0 && text[start + count - 1] == kCR)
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
