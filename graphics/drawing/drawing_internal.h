#pragma once

// Helpers shared by the drawing services inside the library.

#include <limits>

#include "gdi_state.h"
#include "tulbgui/gdi_types.h"
#include "vx/win_gdi.h"

namespace gdi {

// An inclusive rectangle as the system takes it (right and bottom + 1).
inline RECT toSystemRect(const qrect& r)
{
    // Held at the 32-bit limits: a rectangle may reach the last unit.
    auto past = [](qlong v) { return v == std::numeric_limits<qlong>::max() ? v : v + 1; };
    return RECT { r.left, r.top, past(r.right), past(r.bottom) };
}

// A rectangle from the system made inclusive (right and bottom - 1).
inline qrect fromSystemRect(const RECT& r)
{
    auto last = [](LONG v) { return v == std::numeric_limits<LONG>::min() ? v : v - 1; };
    return qrect { r.left, r.top, last(r.right), last(r.bottom) };
}

inline HDC asDc(void* dc)
{
    return static_cast<HDC>(dc);
}

// The patterned-pen table: pens whose dashes the library draws itself.
// True with the pen's pattern and resolved colour when the pen is in it.
bool findPatternedPen(HGDIOBJ pen, qushort& pattern, COLORREF& color);

// The pen selected in a context, as the line and frame services see it.
struct PenInfo {
    HGDIOBJ pen = nullptr;
    UINT style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    bool handDrawn = false; // in the patterned-pen table
    qushort pattern = 0;
};
PenInfo currentPen(HDC dc);

// Stock objects (brushes 0 to 4, pens 6 and 7), made with their fill
// patterns on first use, freed by GDI_term.
void makeStockObjects();
void freeStockObjects();
HGDIOBJ stockObject(int index);

// Option-click mode: while it is on, drawing services draw nothing.
bool optionClickOn();
GDIoptionClickProc optionClickProc();

} // namespace gdi
