#pragma once

// A read-only look at the screen surface, for hosts that show it in a real
// window: the pixels of the whole screen and a count that changes whenever
// something is drawn on it, so that a host copies the pixels out only when
// they changed.

#include "vx/export.h"
#include "vx/win_gdi.h"
#include "vx/win_types.h"

typedef struct VxScreenView {
    // The top row first; each pixel is 32 bits, the bytes blue, green, red
    // and one unused byte. Valid for the life of the process; the pixels
    // change while windows paint, so read them on the thread that runs the
    // windows' loop, between its messages.
    const BYTE* pixels;
    int width;
    int height;
    // Bytes from one row to the next.
    int stride;
    // The change count when the view was taken (vxScreenChangeCount).
    ULONGLONG changeCount;
} VxScreenView;

// Fills the view; FALSE (view untouched) when there is no screen surface.
VX_PLATFORM_API BOOL vxScreenView(VxScreenView* view);
// Grows each time something draws on the screen surface.
VX_PLATFORM_API ULONGLONG vxScreenChangeCount(void);
// The caret as a host that shows the screen draws it over the pixels:
// its rectangle in screen coordinates (right and bottom exclusive), cut to
// its window's client area, while a visible window owns a shown caret;
// FALSE otherwise. The screen surface itself never holds the caret, so
// snapshots of windows do not show it; a host blinks it at the caret blink
// time (GetCaretBlinkTime).
VX_PLATFORM_API BOOL vxScreenCaret(RECT* rect);
