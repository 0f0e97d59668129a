// Modal boxes drawn on the screen surface (vx/modal_ui.h): one window of
// the layer's own class paints the icon, text, fields and buttons and
// takes the mouse and the keys itself; a loop runs the thread's messages
// and the host's wait procedure until a button ends the box.

#include "modal_box.h"

#include "open_box.h"
#include "popup_menu.h"

#include "../utf.h"
#include "vx/win32.h"
#include "vx/win_input.h"
#include "vx/win_module.h"

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <string_view>
#include <utility>

namespace vx::modal {

// Drops one '&' before a character and keeps that character whatever it is, so "&Save" gives
// "Save" and "R&&D" gives "R&D". A '&' at the very end has nothing to mark and stays in the text.
std::u16string withoutMarks(const std::u16string& text)
{
    std::u16string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

// Finds the first character that follows a single '&', stepping over "&&" pairs so that an escaped
// mark is not taken for a letter: "Save && &Quit" gives 'Q'. Returns 0 when nothing is marked,
// which sameLetter treats as no match.
char16_t accessLetter(const std::u16string& text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return text[i + 1];
        ++i; // "&&" is a plain '&'
    }
    return 0;
}

// A letter of 0 means that the item has no access letter, so it is rejected before the comparison;
// without that check a typed 0 would match such an item. Both sides are upper-cased, so case does
// not matter.
bool sameLetter(char16_t letter, char16_t typed)
{
    return letter && std::towupper(static_cast<wint_t>(letter)) == std::towupper(static_cast<wint_t>(typed));
}

// Measures with whatever font is selected into dc, so the box's font has to be selected first or
// the widths will not agree with what is painted. The size stays zero if the call fails.
SIZE extent(HDC dc, const std::u16string& text)
{
    SIZE size {};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()), &size);
    return size;
}

// FillRect is handed the brush directly, so the brush is not selected into dc and can be deleted
// straight away.
void fillRect(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// LineTo leaves out the end point, so callers give an end one pixel past the last pixel they want.
// The old pen goes back before the delete, because a pen must not be deleted while it is selected
// into a DC.
void line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour)
{
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
    DeleteObject(pen);
}

// A raised (or, pressed, a sunken) frame of two lines a side.
void bevel(HDC dc, const RECT& r, bool sunken)
{
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF dark = RGB(0x40, 0x40, 0x40);
    const COLORREF topLeft = sunken ? dark : light;
    const COLORREF bottomRight = sunken ? light : dark;
    line(dc, r.left, r.bottom - 1, r.left, r.top, topLeft);
    line(dc, r.left, r.top, r.right - 1, r.top, topLeft);
    line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, bottomRight);
    // The end is r.left - 1 because the end point is not drawn: with r.left at 10 the line stops
    // at 9 and the last pixel set is 10.
    line(dc, r.right - 1, r.bottom - 1, r.left - 1, r.bottom - 1, bottomRight);
    if (!sunken) {
        line(dc, r.right - 2, r.top + 1, r.right - 2, r.bottom - 2, shadow);
        line(dc, r.right - 2, r.bottom - 2, r.left, r.bottom - 2, shadow);
    }
}

void text(HDC dc, int x, int y, const std::u16string& shown)
{
    TextOutW(dc, x, y, reinterpret_cast<LPCWSTR>(shown.c_str()), static_cast<int>(shown.size()));
}

// Gives the index of the button under a client point, or -1. PtInRect leaves out the right and
// bottom edges, so a button from 100 to 175 is hit at 174 but not at 175.
int hitButton(const OpenBox& open, POINT point)
{
    for (size_t i = 0; i < open.layout.buttons.size(); ++i)
        if (PtInRect(&open.layout.buttons[i], point))
            return static_cast<int>(i);
    return -1;
}

namespace {

constexpr WCHAR kClassName[] = u"VxModalBox";
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kTextWidth = 340;
// The most lines of text a box shows.
constexpr size_t kMaxLines = 40;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;
constexpr int kFieldWidth = 200;
constexpr int kFieldHeight = 21;
constexpr int kFieldGap = 6;
// The longest value, in UTF-16 units, that typing, pasting and vxModalSetField leave in a text
// field.
constexpr size_t kFieldLimit = 260;

// The wait procedure and its context belong together, so both are written and read under the
// mutex; a reader cannot get one host's procedure with another host's context.
struct Host {
    std::mutex mutex;
    VxModalWaitProc wait = nullptr;
    void* context = nullptr;
};

// Made on first use and not deleted, so the mutex still exists if something calls in while the
// process is shutting down.
Host& host()
{
    static auto* instance = new Host;
    return *instance;
}

// Head of this thread's chain of open boxes, innermost first and linked through outer. The entries
// live on the stack of run, so a box has to be unlinked before run returns.
thread_local OpenBox* t_innermost __attribute__((tls_model("initial-exec"))) = nullptr;

// Looks only through the calling thread's chain, so a box of another thread is reported as null.
// The test of window matters because an OpenBox has a null window while it is being created and
// after it was destroyed; a null argument would match it otherwise.
OpenBox* openBoxOf(HWND window)
{
    for (OpenBox* open = t_innermost; open; open = open->outer)
        if (open->window == window && window)
            return open;
    return nullptr;
}

// Compares case-insensitively one UTF-16 unit at a time; the size check up front keeps b[i] in
// range.
bool sameText(std::u16string a, std::u16string b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

// Reduces a label to what a caller would naturally write: marks go first, then colons and blanks
// at the end, so "&Name: " becomes "Name".
std::u16string labelKey(const std::u16string& label)
{
    std::u16string plain = withoutMarks(label);
    while (!plain.empty() && (plain.back() == u':' || plain.back() == u' '))
        plain.pop_back();
    return plain;
}

// The text field's text runs from here, inside its sunken frame.
constexpr int kTextInset = 4;

// A field with choices is not typed into: it is stepped by stepChoice. Code that touches an
// EditState asks this first.
bool isTextField(const Field& field)
{
    return field.choices.empty();
}

// Moves the focus to an item; a text field that gets it by a key has its
// text selected, as a dialog selects an edit control's text.
void focusItem(OpenBox& open, size_t item)
{
    open.focus = item;
    // Items are numbered with the fields first and the buttons after them: with two fields, item 2
    // is the first button. The size check therefore keeps a button's number from being used as an
    // index into fields and edits.
    if (item < open.box->fields.size() && isTextField(open.box->fields[item]))
        open.edits[item].selectAll(open.box->fields[item].value.size());
}

// Replaces the field's selection with the text (cut to the field's limit).
void replaceSelection(Field& field, EditState& edit, std::u16string_view text)
{
    // The positions are cut to the present length because erase and insert throw when they start
    // past the end of the string.
    const size_t start = std::min(edit.start(), field.value.size());
    const size_t end = std::min(edit.end(), field.value.size());
    field.value.erase(start, end - start);
    // Room is counted after the erase, so replaced text makes space for new text: a value of 258
    // units with 3 selected shrinks to 255 and takes 5 more. The comparison keeps the unsigned
    // subtraction from wrapping when the value is already longer than the limit.
    const size_t room = kFieldLimit > field.value.size() ? kFieldLimit - field.value.size() : 0;
    const std::u16string_view added = text.substr(0, std::min(text.size(), room));
    field.value.insert(start, added);
    edit.place(start + added.size(), false);
}

// The text in lines no wider than the width, broken at blanks where it
// can be and inside a word where a word alone is too wide. The text may
// come from a server, so the work is bounded whatever it holds: a word is
// measured at most a line's worth of characters at a time (no character
// is narrower than a pixel, so more never fit), and after kMaxLines lines
// the last one ends in an ellipsis and the rest is not shown.
std::vector<std::u16string> wrap(HDC dc, const std::u16string& text, int width)
{
    const size_t longestFit = static_cast<size_t>(std::max(width, 1));
    std::vector<std::u16string> lines;
    bool cut = false;
    size_t start = 0;
    // The test is <= so that a text ending in a line break runs once more and yields its empty
    // last line. An empty text passes once as well and gives one empty line, which arrange
    // removes.
    while (start <= text.size()) {
        size_t stop = text.find_first_of(u"\r\n", start);
        if (stop == std::u16string::npos)
            stop = text.size();
        const std::u16string_view paragraph = std::u16string_view(text).substr(start, stop - start);
        if (paragraph.empty())
            lines.emplace_back();
        std::u16string line;
        size_t at = 0;
        while (at < paragraph.size() && lines.size() < kMaxLines) {
            size_t end = paragraph.find(u' ', at);
            if (end == std::u16string::npos)
                end = paragraph.size();
            const bool wholeWord = end - at <= longestFit;
            // Copies at most one character more than could fit. With a width of 340, a word of
            // 1000 characters is cut to 341 here, and wholeWord is false, so the piece is not
            // mistaken for the complete word and put on a line as such.
            const std::u16string word(paragraph.substr(at, std::min(end - at, longestFit + 1)));
            // Joining happens on a copy, so the line is still intact if the result turns out too
            // wide. A second blank in a row gives an empty word here and so stays in the line,
            // while blanks at the start of a line add nothing.
            std::u16string joined = line;
            if (!joined.empty())
                joined += u' ';
            joined += word;
            if (wholeWord && extent(dc, joined).cx <= width) {
                line = std::move(joined);
            } else if (!line.empty()) {
                lines.push_back(line);
                line.clear();
                continue; // the word again, on a line of its own
            } else {
                // A word wider than a line: as many characters as fit.
                size_t count = 1;
                // Starting from one character guarantees progress even when a single character is
                // wider than the line. The remainder is handled as a word again on the next round,
                // so its last piece can share a line with the words after it.
                while (count < word.size() && extent(dc, word.substr(0, count + 1)).cx <= width)
                    ++count;
                lines.push_back(word.substr(0, count));
                at += count;
                continue;
            }
            at = end + 1;
        }
        if (!line.empty()) {
            if (lines.size() < kMaxLines)
                lines.push_back(line);
            else
                cut = true;
        }
        // The line limit alone does not mean that something was lost: the text counts as cut when
        // part of this paragraph, or a line break after it, is still unread.
        if (lines.size() >= kMaxLines && (cut || at < paragraph.size() || stop < text.size())) {
            cut = true;
            break;
        }
        if (stop == text.size())
            break;
        // A "\r\n" pair is one break and moves on by 2; a lone '\r' or '\n' moves on by 1.
        // Counting the pair as two breaks would put an empty line after each such line.
        start = stop + (text[stop] == u'\r' && stop + 1 < text.size() && text[stop + 1] == u'\n' ? 2 : 1);
    }
    if (cut) {
        lines.resize(kMaxLines);
        // The ellipsis is added after the line was fitted, so this line may be a little wider than
        // the width; arrange measures the finished lines and makes room for it.
        lines.back() += u"\u2026";
    }
    return lines;
}

// Works from top to bottom: icon and text, then the rows of fields, then the buttons, carrying the
// lowest edge in bottom and the furthest in right until the client size follows from them. The
// box's font must be selected into dc. It needs no window, so run can call it before creating one.
Layout arrange(HDC dc, const Box& box)
{
    Layout layout;
    TEXTMETRICW metrics {};
    GetTextMetricsW(dc, &metrics);
    layout.lineHeight = metrics.tmHeight;
    int left = kMargin;
    if (box.icon) {
        layout.icon = { kMargin, kMargin, kMargin + kIconSize, kMargin + kIconSize };
        left += kIconSize + kMargin;
    }
    layout.lines = wrap(dc, box.text, kTextWidth);
    // An empty text comes back from wrap as one empty line; dropping it keeps a box without text
    // from reserving a line's height.
    if (layout.lines.size() == 1 && layout.lines[0].empty())
        layout.lines.clear();
    int textWidth = 0;
    for (const auto& line : layout.lines)
        textWidth = std::max<int>(textWidth, extent(dc, line).cx);
    const int textHeight = static_cast<int>(layout.lines.size()) * layout.lineHeight;
    // A single line stands in the middle of the icon's height.
    const int textTop = box.icon && textHeight < kIconSize ? kMargin + (kIconSize - textHeight) / 2 : kMargin;
    layout.textAt = { left, textTop };
    // With an icon and one 16-pixel line the text starts at 12 + (32 - 16) / 2 = 20 and ends at
    // 36, but the icon reaches down to 44, so what follows is placed from 44.
    int bottom = std::max(textTop + textHeight, box.icon ? kMargin + kIconSize : kMargin);
    int right = left + textWidth;

    int labelWidth = 0;
    for (const Field& field : box.fields)
        labelWidth = std::max<int>(labelWidth, extent(dc, withoutMarks(field.label)).cx);
    // Without text and icon, bottom is still the upper margin of 12; adding another margin would
    // start the fields at 24 instead of 12.
    int top = layout.lines.empty() && !box.icon ? kMargin : bottom + kMargin;
    for (size_t i = 0; i < box.fields.size(); ++i) {
        // Rows are 21 + 6 = 27 pixels apart, so with top at 56 the second field starts at 83.
        const int y = top + static_cast<int>(i) * (kFieldHeight + kFieldGap);
        layout.labels.push_back({ kMargin, y, kMargin + labelWidth, y + kFieldHeight });
        // The labels share one column as wide as the widest of them, so the fields line up on
        // their left edges.
        const int x = kMargin + labelWidth + kMargin;
        layout.fields.push_back({ x, y, x + kFieldWidth, y + kFieldHeight });
        right = std::max(right, x + kFieldWidth);
        bottom = y + kFieldHeight;
    }

    int buttonsWidth = 0;
    std::vector<int> widths;
    for (const Button& button : box.buttons) {
        widths.push_back(std::max<int>(kButtonWidth, extent(dc, withoutMarks(button.text)).cx + 16));
        // The gap is added from the second button on: three buttons of 75 take 75 + 83 + 83 = 241
        // pixels.
        buttonsWidth += widths.back() + (widths.size() > 1 ? kButtonGap : 0);
    }
    right = std::max(right, kMargin + buttonsWidth);
    // Right is an edge and not yet a width, so the far margin is added here. With 241 pixels of
    // buttons and nothing wider, right is 253 and the client is 265 wide; a box with very little
    // in it still gets 144.
    const int width = std::max(right + kMargin, 2 * kMargin + 120);
    const int buttonTop = bottom + kMargin + 4;
    int x = box.centreButtons ? (width - buttonsWidth) / 2 : width - kMargin - buttonsWidth;
    for (int buttonWidth : widths) {
        layout.buttons.push_back({ x, buttonTop, x + buttonWidth, buttonTop + kButtonHeight });
        x += buttonWidth + kButtonGap;
    }
    layout.client = { width, buttonTop + kButtonHeight + kMargin };
    return layout;
}

// The standard icons drawn as shapes: a red disc with a cross (stop), a
// blue disc with "?" or "i", a yellow triangle with "!".
void drawIcon(HDC dc, const RECT& r, UINT icon)
{
    // These starting values are the "i" icon, which an icon value without a case below keeps; the
    // question icon changes the mark alone.
    COLORREF fillColour = RGB(0x1E, 0x5A, 0xC8);
    const wchar_t* mark = L"i";
    bool triangle = false;
    switch (icon) {
    case MB_ICONHAND:
        fillColour = RGB(0xD0, 0x20, 0x20);
        mark = L"X";
        break;
    case MB_ICONQUESTION:
        mark = L"?";
        break;
    case MB_ICONEXCLAMATION:
        fillColour = RGB(0xF0, 0xC0, 0x20);
        mark = L"!";
        triangle = true;
        break;
    default:
        break;
    }
    HBRUSH brush = CreateSolidBrush(fillColour);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x40, 0x40, 0x40));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (triangle) {
        const POINT points[]
            = { { (r.left + r.right) / 2, r.top + 1 }, { r.right - 1, r.bottom - 2 }, { r.left, r.bottom - 2 } };
        Polygon(dc, points, 3);
    } else {
        Ellipse(dc, r.left, r.top, r.right, r.bottom);
    }
    // The brush and the pen are put back before they are deleted, since an object selected into a
    // DC must not be deleted.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    // A negative height asks for a character height of 20 pixels rather than a cell height that
    // includes the leading.
    HFONT font = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, reinterpret_cast<LPCWSTR>(u"Arial"));
    HGDIOBJ oldFont = SelectObject(dc, font);
    const std::u16string shown(1, static_cast<char16_t>(mark[0]));
    const SIZE size = extent(dc, shown);
    // This colour stays set in dc after the call, so paint chooses its own text colour once the
    // icon is drawn.
    SetTextColor(dc, triangle ? RGB(0, 0, 0) : RGB(0xFF, 0xFF, 0xFF));
    text(dc, (r.left + r.right - size.cx) / 2, (r.top + r.bottom - size.cy) / 2 + (triangle ? 3 : 0), shown);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

// Scrolls a text field's text so that its caret is in view (measured with
// the box's font selected into dc). Painting does it, and so does reading
// a place under the pointer: keys taken before the next paint may have
// moved the caret.
void scrollToCaret(OpenBox& open, size_t index, HDC dc)
{
    const Field& field = open.box->fields[index];
    const RECT& r = open.layout.fields[index];
    EditState& edit = open.edits[index];
    // The value may have become shorter since these positions were set, and substr below throws
    // for a start past the end. The anchor is cut too, because painting takes the selection from
    // both.
    edit.caret = std::min(edit.caret, field.value.size());
    edit.anchor = std::min(edit.anchor, field.value.size());
    const int room = std::max(1, (r.right - r.left) - 2 * kTextInset);
    const int whole = extent(dc, field.value).cx;
    const int caretAt = extent(dc, field.value.substr(0, edit.caret)).cx;
    // The extra pixel leaves space for the caret behind the last character. With room for 192
    // pixels and a text of 300, the largest scroll is 109, which puts the end caret at 300 - 109 =
    // 191, the last visible pixel. The lower bound of 0 brings a text that fits back to the left
    // edge.
    edit.scroll = std::clamp(edit.scroll, 0, std::max(0, whole - room + 1));
    if (caretAt - edit.scroll > room - 1)
        edit.scroll = caretAt - room + 1;
    if (caretAt < edit.scroll)
        edit.scroll = caretAt;
}

// Draws the complete client area from the present state, so callers change the state and
// invalidate the window instead of drawing themselves. It is not purely a reader: scrollToCaret
// updates the scroll of the text fields on the way.
void paint(OpenBox& open, HDC dc)
{
    const Box& box = *open.box;
    const Layout& layout = open.layout;
    RECT client {};
    GetClientRect(open.window, &client);
    fillRect(dc, client, GetSysColor(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(dc, open.font);
    // Text would otherwise be drawn on an opaque background and leave boxes on the icon, the
    // fields and the buttons; drawIcon relies on this setting for its mark.
    SetBkMode(dc, TRANSPARENT);
    if (box.icon)
        drawIcon(dc, layout.icon, box.icon);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (size_t i = 0; i < layout.lines.size(); ++i)
        text(dc, layout.textAt.x, layout.textAt.y + static_cast<int>(i) * layout.lineHeight, layout.lines[i]);

    for (size_t i = 0; i < box.fields.size(); ++i) {
        const Field& field = box.fields[i];
        const RECT& label = layout.labels[i];
        const int labelY = label.top + (kFieldHeight - layout.lineHeight) / 2;
        text(dc, label.left, labelY, withoutMarks(field.label));
        // The label's access letter is underlined, as a button's is: Alt
        // with it moves to the field.
        const size_t mark = field.label.find(u'&');
        if (mark != std::u16string::npos && mark + 1 < field.label.size()) {
            // The underline starts where the text before the mark ends: for "Fi&le" it begins
            // after the width of "Fi" and is as long as "l" is wide.
            const int from = label.left + extent(dc, withoutMarks(field.label.substr(0, mark))).cx;
            const int to = from + extent(dc, field.label.substr(mark + 1, 1)).cx;
            line(dc, from, labelY + layout.lineHeight - 1, to, labelY + layout.lineHeight - 1,
                GetSysColor(COLOR_BTNTEXT));
        }
        const RECT& r = layout.fields[i];
        fillRect(dc, r, GetSysColor(COLOR_WINDOW));
        bevel(dc, r, true);
        const int textY = r.top + (kFieldHeight - layout.lineHeight) / 2;
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        // IntersectClipRect can only shrink the clip region, so the state is saved here and
        // restored after the text; otherwise the arrow, the next fields and the buttons would be
        // clipped to this field.
        const int saved = SaveDC(dc);
        // The text never draws past the field's frame (or its arrow).
        IntersectClipRect(dc, r.left + 2, r.top + 2, field.choices.empty() ? r.right - 2 : r.right - 18, r.bottom - 2);
        if (isTextField(field)) {
            // A single-line edit: the text scrolls to keep the caret in
            // view, and the selection shows in the highlight colours.
            EditState& edit = open.edits[i];
            // This has to come before x is computed, since it may change edit.scroll.
            scrollToCaret(open, i, dc);
            const int caretAt = extent(dc, field.value.substr(0, edit.caret)).cx;
            const int x = r.left + kTextInset - edit.scroll;
            text(dc, x, textY, field.value);
            const bool focused = open.focus == i;
            // The value has already been drawn in the normal colour; the selected part is painted
            // a second time over a highlight bar. A field without the focus keeps its selection
            // but does not show it.
            if (focused && edit.start() < edit.end()) {
                const int from = x + extent(dc, field.value.substr(0, edit.start())).cx;
                const std::u16string selected = field.value.substr(edit.start(), edit.end() - edit.start());
                fillRect(dc, RECT { from, r.top + 3, from + extent(dc, selected).cx, r.bottom - 3 },
                    GetSysColor(COLOR_HIGHLIGHT));
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                text(dc, from, textY, selected);
            }
            if (focused)
                line(dc, x + caretAt, r.top + 4, x + caretAt, r.bottom - 4, GetSysColor(COLOR_WINDOWTEXT));
        } else {
            text(dc, r.left + kTextInset, textY, field.value);
        }
        RestoreDC(dc, saved);
        if (!field.choices.empty()) {
            // A small arrow at the right: the field steps through choices.
            const RECT arrow { r.right - 18, r.top + 2, r.right - 2, r.bottom - 2 };
            fillRect(dc, arrow, GetSysColor(COLOR_BTNFACE));
            bevel(dc, arrow, false);
            HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNTEXT));
            HGDIOBJ oldBrush = SelectObject(dc, brush);
            // The stock null pen leaves the triangle without an outline. As a stock object it
            // needs no DeleteObject, unlike the brush.
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            const int cx = (arrow.left + arrow.right) / 2;
            const int cy = (arrow.top + arrow.bottom) / 2;
            const POINT points[] = { { cx - 4, cy - 2 }, { cx + 5, cy - 2 }, { cx, cy + 3 } };
            Polygon(dc, points, 3);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            DeleteObject(brush);
        }
        if (open.focus == i && !isTextField(field)) {
            // The focus rectangle ends at r.right - 20, two pixels before the arrow's face begins.
            RECT focus { r.left + 2, r.top + 2, r.right - 20, r.bottom - 2 };
            DrawFocusRect(dc, &focus);
        }
        // Labels and button captions use the button text colour, but the field set the window text
        // colour before SaveDC, so RestoreDC does not bring the other one back.
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    }

    for (size_t i = 0; i < box.buttons.size(); ++i) {
        RECT r = layout.buttons[i];
        const bool pressed = open.pressed == static_cast<int>(i);
        const bool isDefault = open.defaultButton() == i;
        fillRect(dc, r, GetSysColor(COLOR_BTNFACE));
        // The black frame takes the outermost pixel, and r shrinks by one so that the bevel lies
        // inside it. r is a copy; the rectangle in the layout, which hit tests use, keeps its
        // size.
        if (isDefault) {
            HBRUSH frame = CreateSolidBrush(RGB(0, 0, 0));
            FrameRect(dc, &r, frame);
            DeleteObject(frame);
            InflateRect(&r, -1, -1);
        }
        bevel(dc, r, pressed);
        const std::u16string caption = withoutMarks(box.buttons[i].text);
        const SIZE size = extent(dc, caption);
        const int shift = pressed ? 1 : 0;
        const int x = (r.left + r.right - size.cx) / 2 + shift;
        const int y = (r.top + r.bottom - size.cy) / 2 + shift;
        text(dc, x, y, caption);
        // The access letter is underlined.
        const std::u16string& marked = box.buttons[i].text;
        const size_t amp = marked.find(u'&');
        if (amp != std::u16string::npos && amp + 1 < marked.size()) {
            const int from = x + extent(dc, marked.substr(0, amp)).cx;
            const int to = from + extent(dc, marked.substr(amp + 1, 1)).cx;
            line(dc, from, y + size.cy - 1, to, y + size.cy - 1, GetSysColor(COLOR_BTNTEXT));
        }
        if (open.focus == box.fields.size() + i) {
            RECT focus = r;
            InflateRect(&focus, -3, -3);
            DrawFocusRect(dc, &focus);
        }
    }
    // The font belongs to the box and is deleted when run ends, so it must not stay selected in a
    // DC that is handed back.
    SelectObject(dc, oldFont);
}

// Gives the index of the field under a client point, or -1. The labels are not part of it, so a
// click on a label hits nothing.
int hitField(const OpenBox& open, POINT point)
{
    for (size_t i = 0; i < open.layout.fields.size(); ++i)
        if (PtInRect(&open.layout.fields[i], point))
            return static_cast<int>(i);
    return -1;
}

// The place between two characters of a text field nearest the point's x.
size_t textIndexAt(OpenBox& open, size_t field, int x)
{
    const std::u16string& value = open.box->fields[field].value;
    HDC dc = GetDC(open.window);
    HGDIOBJ old = SelectObject(dc, open.font);
    scrollToCaret(open, field, dc);
    const int from = open.layout.fields[field].left + kTextInset - open.edits[field].scroll;
    // Place 0 is the starting candidate and a later place must be strictly nearer, so a tie goes
    // to the left one. With 8-pixel characters from 10, the places are 10, 18 and 26: x = 20 gives
    // 1, and x = 14, equally far from 10 and 18, gives 0.
    size_t best = 0;
    int bestDistance = std::abs(x - from);
    for (size_t i = 1; i <= value.size(); ++i) {
        const int distance = std::abs(x - (from + extent(dc, value.substr(0, i)).cx));
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    SelectObject(dc, old);
    ReleaseDC(open.window, dc);
    return best;
}

// The auto-scroll timer of a drag-select held past the field's edge: one
// character a tick, as often as a single-line edit control steps.
constexpr UINT_PTR kAutoScrollTimer = 1;
constexpr UINT kAutoScrollInterval = 100;

// Where a text field's text shows, in the box's client coordinates.
std::pair<int, int> textSpan(const OpenBox& open, size_t field)
{
    // The same inset on both sides as in scrollToCaret, so a drag that counts as past the edge is
    // past the visible text: 192 pixels for a field of 200.
    const RECT& r = open.layout.fields[field];
    return { r.left + kTextInset, r.right - kTextInset };
}

// The classes of characters a double click tells words apart by: blanks,
// letters and digits, and every other mark.
int characterClass(char16_t c)
{
    if (std::iswspace(static_cast<wint_t>(c)))
        return 0;
    // The underscore counts with the letters, so "my_file" is one word. The numbers have no order;
    // they are only compared for equality.
    if (std::iswalnum(static_cast<wint_t>(c)) || c == u'_')
        return 1;
    return 2;
}

// Selects the word under x: the run of characters of one class around the
// character there ("orders" of "orders.csv", the "." alone).
void selectWordAt(OpenBox& open, size_t field, int x)
{
    const std::u16string& value = open.box->fields[field].value;
    EditState& edit = open.edits[field];
    if (value.empty())
        return;
    // The character under x: the one whose left edge is the nearest place
    // at or left of x.
    size_t at = textIndexAt(open, field, x);
    HDC dc = GetDC(open.window);
    HGDIOBJ old = SelectObject(dc, open.font);
    // The scroll is read after textIndexAt, which may have changed it; an older value would shift
    // the character edges against what textIndexAt measured.
    const int from = open.layout.fields[field].left + kTextInset - edit.scroll;
    // The nearest place can lie to the right of the pointer. With 8-pixel characters from 10 and x
    // = 16, the nearest place is 1, whose edge is 18, so one step back gives the first character.
    // A place at the end of the value steps back too, which keeps value[at] in range.
    if (at > 0 && (at >= value.size() || from + extent(dc, value.substr(0, at)).cx > x))
        --at;
    SelectObject(dc, old);
    ReleaseDC(open.window, dc);
    const int kind = characterClass(value[at]);
    size_t start = at;
    while (start > 0 && characterClass(value[start - 1]) == kind)
        --start;
    size_t end = at + 1;
    while (end < value.size() && characterClass(value[end]) == kind)
        ++end;
    edit.anchor = start;
    edit.caret = end;
    // The bounds of the clicked word are kept apart from the selection, because a drag changes the
    // anchor and the caret while extendByWords still needs the original word.
    open.wordStart = start;
    open.wordEnd = end;
}

// Where a drag after a double click puts the selection: from the double
// clicked word to the whole word at the pointer's place, either way.
void extendByWords(OpenBox& open, size_t field, size_t at)
{
    const std::u16string& value = open.box->fields[field].value;
    EditState& edit = open.edits[field];
    // To the right, the character before the place decides which word is meant. In "orders.csv"
    // with "orders" clicked (0 to 6), a drag to place 8 looks at the "c" at 7 and runs to 10, so
    // everything from 0 to 10 is selected.
    if (at > open.wordEnd) {
        size_t end = at;
        while (end < value.size() && characterClass(value[end]) == characterClass(value[at - 1]))
            ++end;
        edit.anchor = open.wordStart;
        edit.caret = end;
    } else if (at < open.wordStart) {
        size_t start = at;
        while (start > 0 && characterClass(value[start - 1]) == characterClass(value[at]))
            --start;
        // Going left, the anchor moves to the far end of the clicked word; anchored at its start,
        // the word itself would drop out of the selection.
        edit.anchor = open.wordEnd;
        edit.caret = start;
    } else {
        edit.anchor = open.wordStart;
        edit.caret = open.wordEnd;
    }
}

// The selection as text on the clipboard.
void copySelection(HWND window, const Field& field, const EditState& edit)
{
    // The selection is tested first, so copying nothing neither opens the clipboard nor empties
    // it. From here on the code runs through to CloseClipboard.
    if (edit.start() >= edit.end() || !OpenClipboard(window))
        return;
    const std::u16string text = field.value.substr(edit.start(), edit.end() - edit.start());
    EmptyClipboard();
    // The extra unit holds the terminating zero that CF_UNICODETEXT requires.
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t))) {
        if (auto* bytes = static_cast<char16_t*>(GlobalLock(block))) {
            std::copy(text.begin(), text.end(), bytes);
            bytes[text.size()] = 0;
            GlobalUnlock(block);
            // On success the system owns the block and it must not be freed here; after a failure
            // it is still ours.
            if (!SetClipboardData(CF_UNICODETEXT, block))
                GlobalFree(block);
        } else {
            GlobalFree(block);
        }
    }
    CloseClipboard();
}

// The clipboard's text up to its first line break (the field holds one
// line), or nothing.
std::u16string clipboardLine(HWND window)
{
    std::u16string text;
    if (!OpenClipboard(window))
        return text;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* bytes = static_cast<const char16_t*>(GlobalLock(block))) {
            // The block can be larger than its text, so reading ends at the zero, and the size
            // bounds it when there is none. The handle stays the clipboard's property: it is
            // unlocked but not freed, and the text is copied out before the clipboard closes.
            const size_t units = GlobalSize(block) / sizeof(char16_t);
            for (size_t i = 0; i < units && bytes[i] && bytes[i] != u'\r' && bytes[i] != u'\n'; ++i)
                text += bytes[i];
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    return text;
}

// The keys of a single-line edit in the focused text field; false for a
// key it does not take.
bool editKey(OpenBox& open, UINT key)
{
    // The button test has to come first: with the focus on a button, open.focus is past the end of
    // fields.
    if (open.focusOnButton() || !isTextField(open.box->fields[open.focus]))
        return false;
    Field& field = open.box->fields[open.focus];
    EditState& edit = open.edits[open.focus];
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const size_t length = field.value.size();
    switch (key) {
    case VK_LEFT:
        // Without Shift, an arrow key collapses a selection to the side it points to instead of
        // moving on: with 1 to 3 selected, Left goes to 1 and Right to 3.
        if (!shift && edit.start() < edit.end())
            edit.place(edit.start(), false);
        else
            edit.place(edit.caret > 0 ? edit.caret - 1 : 0, shift);
        return true;
    case VK_RIGHT:
        if (!shift && edit.start() < edit.end())
            edit.place(edit.end(), false);
        else
            edit.place(std::min(edit.caret + 1, length), shift);
        return true;
    case VK_HOME:
        edit.place(0, shift);
        return true;
    case VK_END:
        edit.place(length, shift);
        return true;
    case VK_BACK:
    case VK_DELETE:
        // With nothing selected, the character to delete is selected first, so both cases end in
        // the same replaceSelection: Backspace with the caret at 3 puts the anchor at 2 and erases
        // one character. At either end of the text nothing gets selected and the value stays as it
        // is.
        if (edit.start() == edit.end()) {
            if (key == VK_BACK && edit.caret > 0)
                edit.anchor = edit.caret - 1;
            else if (key == VK_DELETE && edit.caret < length)
                edit.anchor = edit.caret + 1;
        }
        replaceSelection(field, edit, u"");
        return true;
    case 'A':
        // A plain letter is refused here and reaches the field as WM_CHAR instead, which
        // TranslateMessage makes from the same key press.
        if (!control)
            return false;
        edit.selectAll(length);
        return true;
    case 'C':
    case 'X':
        if (!control)
            return false;
        // The copy has to come before the removal, which takes the selected text out of the value.
        copySelection(open.window, field, edit);
        if (key == 'X')
            replaceSelection(field, edit, u"");
        return true;
    case 'V':
        if (!control)
            return false;
        replaceSelection(field, edit, clipboardLine(open.window));
        return true;
    default:
        return false;
    }
}

void stepChoice(Field& field, int step)
{
    // Up and Down in a text field also arrive here and do nothing; the check also keeps count from
    // being 0 in the remainder below.
    if (field.choices.empty())
        return;
    const auto at = std::find(field.choices.begin(), field.choices.end(), field.value);
    const int count = static_cast<int>(field.choices.size());
    // A value that is not among the choices goes to the first choice, whichever way the step
    // points.
    int index = at == field.choices.end() ? 0 : static_cast<int>(at - field.choices.begin()) + step;
    // The remainder of a negative number is negative in C++, hence the second round: with 3
    // choices, stepping back from 0 gives -1, then 2, the last one.
    index = ((index % count) + count) % count;
    field.value = field.choices[static_cast<size_t>(index)];
}

// The item whose access letter the character is: a field (by its
// label's letter) gets the focus with its text selected, a button is
// pressed. False when no item has that letter.
bool accessKey(OpenBox& open, char16_t character)
{
    const Box& box = *open.box;
    // Fields are searched before buttons and the first match wins, so when a field and a button
    // share a letter, it goes to the field.
    for (size_t i = 0; i < box.fields.size(); ++i) {
        if (sameLetter(accessLetter(box.fields[i].label), character)) {
            focusItem(open, i);
            InvalidateRect(open.window, nullptr, FALSE);
            return true;
        }
    }
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        if (sameLetter(accessLetter(box.buttons[i].text), character)) {
            open.focus = box.fields.size() + i;
            InvalidateRect(open.window, nullptr, FALSE);
            open.finish(box.buttons[i].result);
            return true;
        }
    }
    return false;
}

// The focused text field is offered the key first, so that Left, Right, Home and the like move its
// caret; what editKey refuses is handled for the box as a whole.
void keyDown(OpenBox& open, UINT key)
{
    Box& box = *open.box;
    const size_t count = open.items();
    const size_t fields = box.fields.size();
    if (editKey(open, key)) {
        InvalidateRect(open.window, nullptr, FALSE);
        return;
    }
    switch (key) {
    case VK_TAB:
        // Shift+Tab adds count before subtracting, since focus is unsigned and would wrap at 0:
        // with 5 items, going back from item 0 gives (0 + 5 - 1) % 5 = 4. The check on count
        // avoids a remainder by zero.
        if (count)
            focusItem(open, GetKeyState(VK_SHIFT) < 0 ? (open.focus + count - 1) % count : (open.focus + 1) % count);
        break;
    case VK_RETURN:
        if (!box.buttons.empty())
            open.finish(box.buttons[open.defaultButton()].result);
        return;
    case VK_ESCAPE:
        // An escapeResult of 0 means that the box has no way to escape, so the key does nothing.
        // WM_CLOSE follows the same rule.
        if (box.escapeResult)
            open.finish(box.escapeResult);
        return;
    case VK_SPACE:
        // In a text field this key does nothing here; the blank arrives as WM_CHAR.
        if (open.focusOnButton())
            open.finish(box.buttons[open.focus - fields].result);
        return;
    case VK_LEFT:
    case VK_RIGHT:
        if (open.focusOnButton()) {
            const size_t buttons = box.buttons.size();
            // The arrows go round among the buttons without entering the fields: with 2 fields and
            // 3 buttons, Right on item 4 computes (2 + 1) % 3 = 0 and goes to item 2.
            const size_t at = open.focus - fields;
            open.focus = fields + (key == VK_RIGHT ? (at + 1) % buttons : (at + buttons - 1) % buttons);
        }
        break;
    case VK_UP:
    case VK_DOWN:
        if (!open.focusOnButton())
            stepChoice(box.fields[open.focus], key == VK_DOWN ? 1 : -1);
        break;
    default:
        return;
    }
    InvalidateRect(open.window, nullptr, FALSE);
}

LRESULT CALLBACK boxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    OpenBox* open = openBoxOf(window);
    // While CreateWindowExW is still running, run has not stored the handle yet, so the messages
    // of creation find no box and get the default handling. The same happens to messages that come
    // after run has unlinked the box.
    if (!open)
        return DefWindowProcW(window, message, wParam, lParam);
    if (open->box->menu)
        return menuProcedure(*open, window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps {};
        HDC dc = BeginPaint(window, &ps);
        paint(*open, dc);
        EndPaint(window, &ps);
        return 0;
    }
    // Claims that the background is erased: paint fills the whole client area itself, and erasing
    // first would make it flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        keyDown(*open, static_cast<UINT>(wParam));
        return 0;
    case WM_CHAR: {
        const auto character = static_cast<char16_t>(wParam);
        // Control characters stay below 0x20, so the ones that come with Backspace, Enter or
        // Ctrl+V, which keyDown has already handled, do not get into the text.
        if (character >= 0x20 && !open->focusOnButton()) {
            Field& field = open->box->fields[open->focus];
            if (isTextField(field)) {
                replaceSelection(field, open->edits[open->focus], std::u16string_view(&character, 1));
                InvalidateRect(window, nullptr, FALSE);
            }
        } else if (character > 0x20 && open->focusOnButton()) {
            // A button takes no text: a letter typed there is an access
            // letter, as it is in the system's dialogs.
            accessKey(*open, character);
        }
        return 0;
    }
    case WM_SYSCHAR:
        // Alt with a letter, wherever the focus is.
        accessKey(*open, static_cast<char16_t>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // The coordinates go through a signed short because they are negative when the captured
        // mouse is left of or above the client area; LOWORD alone would turn -5 into 65531.
        const POINT point { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
        if (const int button = hitButton(*open, point); button >= 0) {
            open->pressed = button;
            open->focus = open->box->fields.size() + static_cast<size_t>(button);
            // With the capture, the release reaches this window even when the pointer has left it;
            // without it the button could stay drawn as pressed.
            SetCapture(window);
        } else if (const int field = hitField(*open, point); field >= 0) {
            const size_t index = static_cast<size_t>(field);
            open->focus = index;
            if (isTextField(open->box->fields[index])) {
                // The press places the caret (Shift: extends the
                // selection to it), a double click selects the word under
                // the pointer; moving while held selects on from there.
                open->byWords = message == WM_LBUTTONDBLCLK;
                if (open->byWords)
                    selectWordAt(*open, index, point.x);
                else
                    open->edits[index].place(textIndexAt(*open, index, point.x), (wParam & MK_SHIFT) != 0);
                open->selecting = field;
                SetCapture(window);
            } else {
                // A click anywhere in a choice field, not just on its arrow, steps to the next
                // choice and wraps after the last.
                stepChoice(open->box->fields[index], 1);
            }
        }
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (open->selecting >= 0 && (wParam & MK_LBUTTON)) {
            // The selection follows the pointer inside the field; held
            // past its edge, it ends at the edge and the timer scrolls on.
            const size_t index = static_cast<size_t>(open->selecting);
            const auto [left, right] = textSpan(*open, index);
            const int x = static_cast<short>(LOWORD(lParam));
            const int direction = x < left ? -1 : (x > right ? 1 : 0);
            // The pointer is held to the visible span, so mouse moves alone do not run the
            // selection past the edge however far out the pointer is; the timer does that at its
            // own pace.
            const size_t at = textIndexAt(*open, index, std::clamp(x, left, right));
            if (open->byWords)
                extendByWords(*open, index, at);
            else
                open->edits[index].place(at, true);
            // The timer is touched only when the direction changes. Setting it again on each move
            // would restart its interval, and a pointer that keeps moving would hold off the tick.
            if (direction != open->autoScroll) {
                open->autoScroll = direction;
                if (direction)
                    SetTimer(window, kAutoScrollTimer, kAutoScrollInterval, nullptr);
                else
                    KillTimer(window, kAutoScrollTimer);
            }
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_TIMER:
        if (wParam == kAutoScrollTimer && open->selecting >= 0 && open->autoScroll) {
            const size_t index = static_cast<size_t>(open->selecting);
            EditState& edit = open->edits[index];
            const size_t length = open->box->fields[index].value.size();
            // A tick moves just the caret end of the selection; the repaint then scrolls the text
            // through scrollToCaret. At either end of the value the caret stays put while the
            // timer goes on until the pointer returns or the button is released.
            if (open->autoScroll < 0 && edit.caret > 0)
                edit.place(edit.caret - 1, true);
            else if (open->autoScroll > 0 && edit.caret < length)
                edit.place(edit.caret + 1, true);
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONUP: {
        const POINT point { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
        // The pressed button is kept in a local and the state is cleared before ReleaseCapture,
        // which sends WM_CAPTURECHANGED back into this procedure.
        const int pressed = open->pressed;
        open->pressed = -1;
        open->selecting = -1;
        open->autoScroll = 0;
        KillTimer(window, kAutoScrollTimer);
        if (GetCapture() == window)
            ReleaseCapture();
        // The press counts only if it ends on the button where it began, so sliding off before
        // letting go takes it back.
        if (pressed >= 0 && hitButton(*open, point) == pressed)
            open->finish(open->box->buttons[static_cast<size_t>(pressed)].result);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    }
    // When another window takes the capture, the release will not arrive here, so the drag
    // selection and its timer stop now.
    case WM_CAPTURECHANGED:
        open->selecting = -1;
        open->autoScroll = 0;
        KillTimer(window, kAutoScrollTimer);
        return 0;
    case WM_CLOSE:
        if (open->box->escapeResult)
            open->finish(open->box->escapeResult);
        return 0;
    case WM_DESTROY:
        // Destroyed from outside (its thread's windows going): the box ends.
        open->end(open->box->escapeResult ? open->box->escapeResult
                                          : (open->box->buttons.empty() ? 0 : open->box->buttons[0].result));
        // Clearing the handle tells run that there is no window left to destroy, and openBoxOf no
        // longer finds the box by it.
        open->window = nullptr;
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Registers the window class once for the process, whichever thread comes first; others wait in
// call_once and read the same result. A failure is remembered and not retried, and run then
// answers without showing a box.
bool registerClass()
{
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof(windowClass);
        // CS_DBLCLKS is what makes the system send WM_LBUTTONDBLCLK, which selecting by words
        // depends on.
        windowClass.style = CS_SAVEBITS | CS_DBLCLKS;
        windowClass.lpfnWndProc = boxProcedure;
        windowClass.hInstance = vxThisModule();
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(kClassName);
        registered = RegisterClassExW(&windowClass) != 0;
    });
    return registered;
}

// Windows that are already disabled are left out, so that run does not enable them at the end. A
// box already open on the thread is collected like other windows and stays blocked while an inner
// one shows.
BOOL CALLBACK collectEnabled(HWND window, LPARAM parameter)
{
    if (IsWindowVisible(window) && IsWindowEnabled(window))
        reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(window);
    return TRUE;
}

std::string utf8(const std::u16string& text)
{
    return vx::utf16ToUtf8(text.c_str(), static_cast<long>(text.size()));
}

// Copies as much as fits, with a terminating zero, and returns the full length without the zero,
// so a caller can see that its buffer was too small: "dialog" into 4 bytes writes "dia" and
// returns 6. A null buffer just asks for the length.
DWORD writeText(const std::string& text, char* buffer, DWORD size)
{
    if (buffer && size > 0) {
        const size_t count = std::min<size_t>(text.size(), size - 1);
        std::copy_n(text.data(), count, buffer);
        buffer[count] = 0;
    }
    return static_cast<DWORD>(text.size());
}

} // namespace

OpenBox* innermostBox()
{
    return t_innermost;
}

// Measures an open box again after its contents changed and resizes its window to match. Menus are
// left alone, as their layout comes from arrangeMenu.
void relayout(HWND window)
{
    OpenBox* open = openBoxOf(window);
    if (!open || open->box->menu)
        return;
    HDC measure = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(measure, open->font);
    open->layout = arrange(measure, *open->box);
    SelectObject(measure, old);
    DeleteDC(measure);
    // The edit states were made one per field when the box opened, so the fields may change their
    // values in the meantime but there must not be fewer of them.
    for (size_t i = 0; i < open->edits.size(); ++i) {
        const size_t length = open->box->fields[i].value.size();
        EditState& edit = open->edits[i];
        edit.caret = std::min(edit.caret, length);
        edit.anchor = std::min(edit.anchor, length);
    }
    RECT frame { 0, 0, open->layout.client.cx, open->layout.client.cy };
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
        static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    RECT now {};
    GetWindowRect(window, &now);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // The new size is centred on the old place: a window from 100 to 300 that becomes 260 wide
    // starts at (400 - 260) / 2 = 70 and ends at 330. It is kept from starting left of or above
    // the screen's origin.
    const int x = std::max(0, (now.left + now.right - width) / 2);
    const int y = std::max(0, (now.top + now.bottom - height) / 2);
    SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window, nullptr, FALSE);
}

bool hostWaits()
{
    std::lock_guard lock(host().mutex);
    return host().wait != nullptr;
}

// Shows the box and returns its result once it has ended; box is edited in place, so the caller
// finds the entered values in its fields. With no buttons the answer is 0, and if the class or the
// window cannot be made it is the default button's result, without anything being shown.
int run(HWND owner, Box& box)
{
    if (!registerClass() || box.buttons.empty())
        return box.buttons.empty() ? 0 : box.buttons[std::min(box.defaultButton, box.buttons.size() - 1)].result;
    box.defaultButton = std::min(box.defaultButton, box.buttons.size() - 1);
    OpenBox open;
    open.box = &box;
    open.edits.assign(box.fields.size(), EditState {});
    // The carets start at the end of the values; focusItem below then selects the whole text of
    // the first field if it is a text field.
    for (size_t i = 0; i < box.fields.size(); ++i)
        open.edits[i].place(box.fields[i].value.size(), false);
    // Without fields, item numbers and button indexes are the same, so the default button's index
    // can serve as the focus.
    if (box.fields.empty())
        open.focus = box.defaultButton;
    else
        focusItem(open, 0);
    open.font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, reinterpret_cast<LPCWSTR>(u"Segoe UI"));
    {
        // The window does not exist yet and its size depends on the layout, so the text is
        // measured with a memory DC that has the box's font.
        HDC measure = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(measure, open.font);
        open.layout = box.menu ? arrangeMenu(measure, box) : arrange(measure, box);
        SelectObject(measure, old);
        DeleteDC(measure);
    }
    // A menu draws its own frame and has no caption.
    const DWORD style = box.menu ? WS_POPUP : WS_POPUP | WS_CAPTION;
    const DWORD exStyle = box.menu ? WS_EX_TOPMOST : WS_EX_DLGMODALFRAME | WS_EX_TOPMOST;
    RECT frame { 0, 0, open.layout.client.cx, open.layout.client.cy };
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centred over the owner's top-level window, or the active window,
    // or the screen; a menu at its point, turned to the left or upwards
    // where it would leave the screen; kept on the screen.
    HWND over = owner ? GetAncestor(owner, GA_ROOT) : GetActiveWindow();
    RECT area { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    RECT screen = area;
    if (over && IsWindowVisible(over))
        GetWindowRect(over, &area);
    int x = (area.left + area.right - width) / 2;
    int y = (area.top + area.bottom - height) / 2;
    if (box.menu) {
        // On a screen 1024 wide, a menu of 120 opened at 1000 would reach 1120, so it opens to the
        // left instead, from 880.
        x = box.at.x + width > screen.right ? box.at.x - width : box.at.x;
        y = box.at.y + height > screen.bottom ? box.at.y - height : box.at.y;
    }
    // The lower bound is applied last, so a box larger than the screen keeps its left edge
    // visible, and the next line does the same for its top.
    x = std::max<int>(screen.left, std::min<int>(x, screen.right - width));
    y = std::max<int>(screen.top, std::min<int>(y, screen.bottom - height));

    // A box is modal for its thread: every other window of the thread is
    // disabled until it ends. A menu leaves them as they are and holds the
    // mouse instead.
    std::vector<HWND> disabled;
    // Collected before the box's own window exists, so that it cannot end up in the list and be
    // disabled with the others.
    if (!box.menu)
        EnumThreadWindows(GetCurrentThreadId(), collectEnabled, reinterpret_cast<LPARAM>(&disabled));
    // Read before the box is activated, because afterwards the focus is in the box.
    const HWND focusBefore = GetFocus();
    open.outer = t_innermost;
    t_innermost = &open;
    open.window = CreateWindowExW(exStyle, reinterpret_cast<LPCWSTR>(kClassName),
        reinterpret_cast<LPCWSTR>(box.caption.c_str()), style, x, y, width, height, over, nullptr, vxThisModule(),
        nullptr);
    if (!open.window) {
        // The other windows have not been disabled yet, so unlinking the box and deleting its font
        // undoes everything done so far.
        t_innermost = open.outer;
        DeleteObject(open.font);
        return box.buttons[box.defaultButton].result;
    }
    for (HWND window : disabled)
        EnableWindow(window, FALSE);
    ShowWindow(open.window, SW_SHOW);
    // A menu leaves the focus where it is (the field it edits keeps it);
    // the keys come to it wherever they are dispatched (menuTakesKey).
    if (!box.menu) {
        SetActiveWindow(open.window);
        SetFocus(open.window);
    }
    UpdateWindow(open.window);
    if (box.menu)
        SetCapture(open.window);

    while (!open.done) {
        MSG message {};
        // Checking done after each dispatched message stops the loop at the one that ended the
        // box; the rest stays queued for the thread's own loop.
        while (!open.done && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // PeekMessageW has taken WM_QUIT out of the queue, so it is posted again for the
                // loop outside, which has to see it too. The box ends first, and nested boxes end
                // one after another in the same way.
                PostQuitMessage(static_cast<int>(message.wParam));
                vxModalEnd(open.window);
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (open.done)
            break;
        VxModalWaitProc wait = nullptr;
        void* context = nullptr;
        {
            std::lock_guard lock(host().mutex);
            wait = host().wait;
            context = host().context;
        }
        // The procedure is called after the lock is released; it could otherwise not call
        // vxModalSetHost or hostWaits without a deadlock. It is looked up anew on each round, so
        // removing the host while a box is open ends the box.
        if (wait)
            wait(open.window, context);
        else
            vxModalEnd(open.window); // the host went: nobody can answer
    }

    // The windows are enabled again before the box is destroyed; otherwise the system would find
    // no enabled window of this thread to activate and could hand activation to another
    // application. Those destroyed in the meantime are skipped.
    for (HWND window : disabled)
        if (IsWindow(window))
            EnableWindow(window, TRUE);
    // From here on boxProcedure no longer finds the box, so the WM_CAPTURECHANGED and WM_DESTROY
    // caused by the cleanup below get the default handling and cannot alter the result.
    t_innermost = open.outer;
    if (box.menu && open.window && GetCapture() == open.window)
        ReleaseCapture();
    if (open.window && IsWindow(open.window))
        DestroyWindow(open.window);
    DeleteObject(open.font);
    // The top-level window is activated before the focus is set on the control inside it, so the
    // control that had the focus gets it back. A menu did not take the focus and has nothing to
    // give back.
    if (!box.menu && focusBefore && IsWindow(focusBefore)) {
        if (HWND top = GetAncestor(focusBefore, GA_ROOT))
            SetActiveWindow(top);
        SetFocus(focusBefore);
    }
    return open.result;
}

} // namespace vx::modal

using namespace vx::modal;

void vxModalSetHost(VxModalWaitProc wait, void* context)
{
    std::lock_guard lock(host().mutex);
    host().wait = wait;
    // Removing the host also clears the context, so no pointer to a host that has gone is kept.
    host().context = wait ? context : nullptr;
}

// Skips boxes that have their answer but are still on the chain, so a caller gets the innermost
// box of its own thread that can still be answered, or null.
HWND vxModalActiveBox(void)
{
    for (OpenBox* open = t_innermost; open; open = open->outer)
        if (!open->done && open->window)
            return open->window;
    return nullptr;
}

// Describes the box on one line as kind, quoted caption and text, for example: dialog "Save": Keep
// the changes? A line break becomes a blank, and "\r\n" becomes two. An unknown box gives an empty
// text; the return value is the full length, as in writeText.
DWORD vxModalDescribe(HWND box, char* buffer, DWORD size)
{
    try {
        OpenBox* open = openBoxOf(box);
        if (!open)
            return writeText({}, buffer, size);
        std::u16string text = open->box->text;
        std::replace(text.begin(), text.end(), u'\r', u' ');
        std::replace(text.begin(), text.end(), u'\n', u' ');
        return writeText(open->box->kind + " \"" + utf8(open->box->caption) + "\": " + utf8(text), buffer, size);
    } catch (...) {
        // Nothing leaves the call; a throw (out of memory) describes the box as empty text.
        return writeText({}, buffer, size);
    }
}

// Lists the captions in order without their marks, as in "Yes|No|Cancel", leaving out a menu's
// separators. A box that is unknown to this thread gives an empty list.
DWORD vxModalButtons(HWND box, char* buffer, DWORD size)
{
    try {
        OpenBox* open = openBoxOf(box);
        std::string text;
        for (const Button& button : open ? open->box->buttons : std::vector<Button>()) {
            if (button.separator)
                continue;
            if (!text.empty())
                text += '|';
            text += utf8(withoutMarks(button.text));
        }
        return writeText(text, buffer, size);
    } catch (...) {
        // Nothing leaves the call; a throw (out of memory) lists no buttons.
        return writeText({}, buffer, size);
    }
}

// Finds the first button with that caption, ignoring marks and case, and gives its rectangle in
// screen coordinates. When it returns FALSE, rect is left untouched.
BOOL vxModalButtonRect(HWND box, LPCWSTR text, RECT* rect)
{
    OpenBox* open = openBoxOf(box);
    if (!open || !text || !rect)
        return FALSE;
    const std::u16string wanted = withoutMarks(reinterpret_cast<const char16_t*>(text));
    for (size_t i = 0; i < open->box->buttons.size(); ++i) {
        if (open->box->buttons[i].separator || !sameText(withoutMarks(open->box->buttons[i].text), wanted))
            continue;
        RECT r = open->layout.buttons[i];
        // The layout is in client coordinates. Passing the rectangle as two points converts both
        // of its corners at once.
        MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&r), 2);
        *rect = r;
        return TRUE;
    }
    return FALSE;
}

// Sets the first field whose label matches, ignoring marks, case and a colon at the end, so "name"
// finds "&Name:". A choice field accepts just one of its own choices and stores it in the list's
// spelling; anything else returns FALSE and changes nothing.
BOOL vxModalSetField(HWND box, LPCWSTR label, LPCWSTR value)
{
    OpenBox* open = openBoxOf(box);
    if (!open || !label || !value || open->done)
        return FALSE;
    const std::u16string key = labelKey(reinterpret_cast<const char16_t*>(label));
    const std::u16string given = reinterpret_cast<const char16_t*>(value);
    for (Field& field : open->box->fields) {
        if (!sameText(labelKey(field.label), key))
            continue;
        if (field.choices.empty()) {
            field.value = given.substr(0, kFieldLimit);
            // The edits run parallel to the fields, so the field's position in its vector is also
            // the index of its edit state. The caret goes to the end, because the old one may lie
            // past the new text.
            open->edits[static_cast<size_t>(&field - open->box->fields.data())].place(field.value.size(), false);
        } else {
            const auto choice = std::find_if(field.choices.begin(), field.choices.end(),
                [&given](const std::u16string& c) { return sameText(c, given); });
            if (choice == field.choices.end())
                return FALSE;
            field.value = *choice;
        }
        InvalidateRect(box, nullptr, FALSE);
        return TRUE;
    }
    return FALSE;
}

// A box that has gone, or that belongs to another thread, counts as 0.
UINT vxModalAnswerCount(HWND box)
{
    const OpenBox* open = openBoxOf(box);
    return open ? open->answers : 0;
}

BOOL vxModalShows(void)
{
    return hostWaits() ? TRUE : FALSE;
}

// Turns the caller's structure into a Box, runs it and writes the field values back into the same
// structure. It answers 0 when there is nothing to run, so a button whose result is 0 cannot be
// told apart from that.
int vxModalRunDialog(HWND owner, VxDialog* dialog)
{
    if (!dialog || !dialog->buttons || dialog->buttonCount == 0 || (dialog->fieldCount && !dialog->fields))
        return 0;
    try {
        const auto text = [](LPCWSTR given) {
            return given ? std::u16string(reinterpret_cast<const char16_t*>(given)) : std::u16string();
        };
        Box box;
        box.kind = dialog->kind ? utf8(text(dialog->kind)) : std::string("dialog");
        box.caption = text(dialog->caption);
        box.text = text(dialog->text);
        box.centreButtons = false;
        for (UINT i = 0; i < dialog->fieldCount; ++i) {
            VxDialogField& given = dialog->fields[i];
            Field field;
            field.label = text(given.label);
            const std::u16string choices = text(given.choices);
            // Splits the choices at line breaks: "A\nB" gives two, and a break at the end gives an
            // empty last choice. An empty list is not entered at all, which leaves the field a
            // text field.
            for (size_t at = 0; !choices.empty() && at <= choices.size();) {
                size_t end = choices.find(u'\n', at);
                if (end == std::u16string::npos)
                    end = choices.size();
                field.choices.push_back(choices.substr(at, end - at));
                at = end + 1;
            }
            // The caller's array may come without a terminator; this puts one in its last element
            // before the array is read as a string.
            given.value[std::size(given.value) - 1] = 0;
            field.value = reinterpret_cast<const char16_t*>(given.value);
            // The starting value has to match a choice exactly; otherwise the field starts on the
            // first one, so that it does not show a value outside its list.
            if (!field.choices.empty()
                && std::find(field.choices.begin(), field.choices.end(), field.value) == field.choices.end())
                field.value = field.choices.front();
            box.fields.push_back(std::move(field));
        }
        for (UINT i = 0; i < dialog->buttonCount; ++i)
            box.buttons.push_back({ text(dialog->buttons[i].text), dialog->buttons[i].result });
        box.defaultButton = std::min<size_t>(dialog->defaultButton, box.buttons.size() - 1);
        box.escapeResult = dialog->escapeResult;
        const int result = run(owner, box);
        // Values are written back whichever button ended the box, also after Escape, so the caller
        // must look at the result before using them. A value longer than the array is cut to leave
        // space for the zero.
        for (UINT i = 0; i < dialog->fieldCount; ++i) {
            const std::u16string& value = box.fields[i].value;
            const size_t count = std::min(value.size(), std::size(dialog->fields[i].value) - 1);
            std::copy_n(value.begin(), count, reinterpret_cast<char16_t*>(dialog->fields[i].value));
            dialog->fields[i].value[count] = 0;
        }
        return result;
    } catch (...) {
        // Nothing leaves the call; a throw (out of memory) answers 0, no button pressed.
        return 0;
    }
}

// Ends a box from outside, with the result that escaping gives or, failing that, the default
// button's. The window is not destroyed here: run notices that the box is done and cleans up. A
// second call, or one from another thread, returns FALSE.
BOOL vxModalEnd(HWND box)
{
    OpenBox* open = openBoxOf(box);
    if (!open || open->done)
        return FALSE;
    const Box& shown = *open->box;
    if (shown.menu)
        open->end(0); // dismissed
    else
        open->end(shown.escapeResult ? shown.escapeResult : shown.buttons[shown.defaultButton].result);
    return TRUE;
}
