#pragma once

// Measuring and drawing runs of qchar text in a context's current font,
// shared by the styled-text engine and the text box.

#include <string>
#include <vector>

#include "common/qtypes.h"
#include "vx/win_gdi.h"

namespace styled_text {

// A run of text converted to UTF-16, with the unit offset of every
// character so that a prefix of k characters is offsets[k] units long.
class Utf16Run {
public:
    Utf16Run(const qchar* text, int count);

    int characters() const { return static_cast<int>(m_offsets.size()) - 1; }
    int unitsOf(int characterCount) const { return m_offsets[characterCount]; }
    const char16_t* units() const { return m_units.data(); }

private:
    std::u16string m_units;
    std::vector<int> m_offsets;
};

// Width in pixels of UTF-16 text in the context's font, measured as the
// library's width services measure it (italic overhang counted).
int textExtent(HDC dc, const char16_t* units, int count);
// Width of the first characterCount characters of a run.
int prefixExtent(HDC dc, const Utf16Run& run, int characterCount);
// Width of "...".
int ellipsisExtent(HDC dc);

// Draws UTF-16 text with its reference point (top-left of the text) at
// (x, y), transparently, in the context's text colour and font.
void drawUnits(HDC dc, int x, int y, const char16_t* units, int count, UINT options = 0);

// Keeps the context's background mode transparent and its text alignment
// top-left (no current-position update) while text is drawn.
class TextDrawingMode {
public:
    explicit TextDrawingMode(HDC dc);
    ~TextDrawingMode();
    TextDrawingMode(const TextDrawingMode&) = delete;
    TextDrawingMode& operator=(const TextDrawingMode&) = delete;

private:
    HDC m_dc;
    int m_backgroundMode;
    UINT m_align;
};

// Saves the context's clip on first use and puts it back at the end, so
// that a temporary clip can be narrowed from the caller's clip and undone.
class SavedClip {
public:
    SavedClip() = default;
    ~SavedClip();
    SavedClip(const SavedClip&) = delete;
    SavedClip& operator=(const SavedClip&) = delete;

    // The caller's clip narrowed to the inclusive rectangle.
    void narrowTo(HDC dc, qlong left, qlong top, qlong right, qlong bottom);
    // The caller's clip again; the saved clip is kept for later narrowing.
    void restore();
    bool narrowed() const { return m_narrowed; }

private:
    HDC m_dc = nullptr;
    HRGN m_saved = nullptr;
    bool m_hadClip = false;
    bool m_narrowed = false;
};

} // namespace styled_text
