#pragma once

// The 32 monochrome 8 x 8 fill patterns and the dash masks of the pens
// that the library draws itself.

#include "common/qtypes.h"
#include "vx/win_gdi.h"

namespace gdi {

// Rows top first, bit 7 the leftmost pixel; a 1 bit is drawn in the text
// colour, a 0 bit in the background colour.
extern const qbyte kFillPatterns[32][8];

// The pattern bitmap of a fill pattern (0 to 31), made on first use and
// kept until freeFillPatterns; null for other indexes.
HBITMAP patternBitmap(int index);
// Deletes the bitmaps made so far; the next use makes them again.
void freeFillPatterns();

// Dash mask of a pen pattern that is drawn by hand (18, 20 to 26): one bit
// per pixel along the line, bit 7 first, repeating every 8 pixels. 0 for
// patterns that the system draws.
qbyte dashMask(qushort pattern);
inline bool isHandDrawnPattern(qushort pattern)
{
    return pattern == 18 || (pattern >= 20 && pattern <= 26);
}

} // namespace gdi
