#pragma once

// Resources, bitmaps and fonts of a desktop external: strings from the
// module's string table, bitmap resources drawn into host bitmaps, the
// 7-byte font record and the five standard fonts.

#include "desktop/extfldval.h"

// 7 bytes: 16-bit font number of the host's registry, size in points, extra
// leading, character set, pitch and family, a zero byte.
struct qfnt {
    qfnt();
    qfnt(const char* name, qbyte size, qbyte pitchFamily, qbyte charset = 0, qbyte extra = 0);
    qshort number;
    qbyte size;
    qbyte extra;
    qbyte charset;
    qbyte pitchFamily;
    qbyte zero;
} __attribute__((packed));
static_assert(sizeof(qfnt) == 7, "qfnt is a 7-byte record");

qlong RESloadString(void* hinstance, qlong id, strxxx& s);
qlong RESloadString(void* hinstance, qlong id, char* buffer, qlong size);
void* RESloadBitMap(void* hinstance, qshort id);

void ECOinitFonts();
// Standard font 1 to 5 (null for other numbers).
const qfnt* ECOstandardFont(int number);
qshort ECOgetFontIndex(void* window, EXTfldval& v);

qshort RESreadShort(const qbyte* data, qbyte littleEndian);
qlong RESreadLong(const qbyte* data, qbyte littleEndian);
qshort RESdibColorCount(const qbyte* dib);
qlong RESdibColorTableSize(const qbyte* dib);
qlong RESdrawDib(void* context, qlong x, qlong y, qlong width, qlong height, const qbyte* dib, qlong srcX, qlong srcY,
    qlong srcWidth, qlong srcHeight, qulong rasterOp);
void RESdrawDibRect(
    void* context, const qbyte* dib, const qrect* source, const qrect* destination, qbyte useDestinationSize);
