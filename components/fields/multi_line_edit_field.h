#pragma once

// The multi-line entry field: the text-edit engine with line-based
// geometry. Lines wrap at the field's width at word boundaries (with
// $horzscroll only at carriage returns); the caret moves by lines, pages and
// paragraphs.

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "edit_field.h"
#include "kept_layouts.h"
#include "property_rows.h"

namespace fields {

class MultiLineEditField : public EditField {
public:
    explicit MultiLineEditField(HWND window);
    ~MultiLineEditField() override;

    void init() override;
    bool paint(HWND window, WNDpaintStruct* paint) override;
    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    // The multi-line entry's properties, declared once: wobrel's table for
    // it and the answers it gives itself.
    static const components::PropertyRow<MultiLineEditField> kPropertyRows[];
    bool key(HWND window, qlong message, qkey* key) override;
    void dataChanged(bool redrawNow) override;
    void undo() override;
    void caretRect(qrect* rect) override;
    qlong textWidth() override;
    void deleteRange(qlong first, qlong last) override;
    void insertChars(qlong at, const qchar* chars, qlong count) override;
    bool pointToIndex(qlong x, qlong y, qlong* index) override;
    void scrollIntoView(qlong low, qlong high, bool useLow) override;
    void invalidateRange(qlong from, qlong to) override;
    bool scroll(HWND window, qlong message, qlong code, qlong position) override;

    // How many of the characters make the next line.
    qlong measureLine(const qchar* chars, qlong count);
    // Measures the whole text into the line table.
    void layoutLines(bool updateScrollBars);
    // How many lines layoutLines would make of the characters in a text
    // area of the width; the line table stays as it is.
    qlong countLines(const qchar* chars, qlong count, qlong areaWidth);
    qlong lineOf(qlong index) const;
    qlong lineCount() const { return static_cast<qlong>(m_lines.size()); }
    const std::vector<std::pair<qlong, qlong>>& lines() const { return m_lines; }
    // Draws the text into another drawing context: into rect (else the
    // client rectangle moved by the offsets), at the offsets, never with a
    // selection. With a window the lines in its view are drawn, else as
    // many lines from the first as the rectangle's height holds. Nothing
    // without a text.
    void drawTextInto(HWND window, HDC dc, const qrect* rect, qshort xOffset, qshort yOffset);
    // For a field that lays out and draws many texts in turn (the data
    // grid's measuring editor): the line tables of texts laid out before
    // are kept while the width, the wrapping and the font stay, and the
    // drawing font is made once for its text settings.
    void keepLayouts() { m_keepLayouts = true; }
    // Where the first line starts below the client's top (0: at the top);
    // the strip above it shows the background.
    void setTextTop(qlong top) { m_textTop = std::max<qlong>(top, 0); }

protected:
    // A field that shows one line (a grid's one-line cell editor) lays its
    // whole text out in that line, scrolled sideways to the caret: it
    // wraps no words, and a carriage return (pasted) is an ordinary
    // character of the line.
    virtual bool showsOneLine() const { return false; }

private:
    template <qshort Id> static constexpr components::PropertyRow<MultiLineEditField> scrollBarRow(ECOproperty row);
    void afterScrollBarSet();
    qlong lineHeight() const { return m_scrollUnitV; }
    qlong lineOrigin(qlong line, qlong margin);
    // Width of the line's characters from its start up to index.
    qlong widthInLine(qlong line, qlong index);
    // The line's length without the break that ends it.
    qlong shownLength(qlong line) const;
    // The line's length without a closing carriage return and line feed.
    qlong closedLength(qlong line) const;
    qlong firstVisibleLine() const;
    qlong visibleLineCount() const;
    void updateScrollRanges();
    // Re-measures lines from line from after an edit, until the lengths
    // settle past line until; the result is what layoutLines gives.
    void rewrapFrom(qlong from, qlong until);
    bool endsWithReturn(qlong line) const;
    // Whether the characters end with a line break (a carriage return,
    // perhaps followed by a line feed) that leaves an empty line after it.
    bool endsWithBreak(const qchar* chars, qlong count) const;
    // Invalidates the lines first to last in view (kToTheEnd: to the
    // bottom of the field).
    static constexpr qlong kToTheEnd = -1;
    void invalidateLines(qlong first, qlong last);
    bool textAreaChanged();
    bool wraps() const { return !(m_lineFlags & 0x01) && !showsOneLine(); }
    bool breaksAtReturns() const { return !showsOneLine(); }
    // The index on line at the remembered caret x.
    qlong indexOnLineAt(qlong line, qlong x);

    // The kept line table of the text, when there is one; else false.
    bool recallLayout();
    void rememberLayout();
    // The text as the kept line tables are looked up by.
    std::u32string_view keptKey() const;

    std::vector<std::pair<qlong, qlong>> m_lines; // start, length (break included)
    bool m_keepLayouts = false;
    // Set while updateScrollRanges sets the ranges.
    bool m_settingRanges = false;
    // What the kept line tables were laid out for.
    struct LayoutKey {
        qlong width = -1;
        bool wraps = false;
        qfnt fnt {};
        qbyte style = 0;
    };
    LayoutKey m_layoutKey;
    KeptLayouts m_keptLayouts;
    // While layouts are kept, the widths of the words measureLine measured,
    // in the font and style they were measured in: a grid's cells bring the
    // same words back text after text, new texts among them.
    struct WordHash {
        using is_transparent = void;
        size_t operator()(std::u32string_view word) const { return std::hash<std::u32string_view> {}(word); }
    };
    static constexpr size_t kMaxKeptWordWidths = 8192;
    std::unordered_map<std::u32string, qlong, WordHash, std::equal_to<>> m_wordWidths;
    qfnt m_wordWidthsFont {};
    decltype(GDItextSpecStruct::style) m_wordWidthsStyle {};
    // The drawing font of drawTextInto and its line height, for the text
    // settings in m_drawFontSpec.
    void* m_drawFont = nullptr;
    qlong m_drawFontHeight = 0;
    GDItextSpecStruct m_drawFontSpec {};
    qlong m_widthLine = 0; // the line whose width textWidth() answers
    qlong m_caretX = 0;
    qlong m_textAreaWidth = -1;
    qlong m_textAreaHeight = -1;
    qbyte m_lineFlags = 0;
};

// The multi-line entry's property table, made from its rows.
std::span<ECOproperty> multiLineEditProperties();

} // namespace fields
