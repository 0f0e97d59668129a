#pragma once

// The drawing state of the styled-text engine: one per text textSpec (or per
// request without one), found again by identity while its drawing is in
// progress, so that a request made during a drawing (from an icon callback
// or the option-click procedure) sees that drawing's state.

#include "text_measure.h"
#include "tulbgui/gdi_types.h"
#include "tulbgui/styled_text.h"
#include "vx/win_font.h"

namespace styled_text {

class TextState {
public:
    // Starts from the textSpec's font, style, justification and colour (the
    // context's font when there is no textSpec), sized for fontDc, and selects
    // the font into dc.
    TextState(const void* key, HDC dc, HDC fontDc, const GDItextSpecStruct* textSpec, bool drawing);
    // A state for measuring during a drawing in progress: the drawing's
    // font, style, colour, alignment and angle, in a context of its own.
    TextState(const TextState& drawing, HDC dc, HDC fontDc);
    // Puts back the clip and the previous font and releases the font made.
    ~TextState();
    TextState(const TextState&) = delete;
    TextState& operator=(const TextState&) = delete;

    // Found again by key while registered.
    static TextState* find(const void* key);

    HDC dc() const { return m_dc; }
    bool drawing() const { return m_drawing; }

    int alignMode = kJstAlignLeft;
    qbyte style = 0;
    qjst specJst = 0;
    qcol color = 0;
    int angle = 0;
    SavedClip clip;

    // Remakes the font for the current style and angle and selects it.
    void remakeFont();
    // Height of the current font's cell.
    int fontHeight() const;

private:
    void selectFont(HFONT font, bool cached);
    void registerState();

    const void* m_key;
    HDC m_dc;
    HDC m_fontDc;
    bool m_drawing;
    bool m_hasFont = false; // false: the context's own font is used
    qfnt m_font {};
    HGDIOBJ m_previousFont = nullptr;
    HFONT m_madeFont = nullptr;
    bool m_madeFontCached = false;
};

} // namespace styled_text
