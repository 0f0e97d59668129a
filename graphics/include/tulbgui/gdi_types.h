#pragma once

// The drawing types of the system, shared by every library that draws or
// measures through tulbgui. Records that travel between libraries or live in
// data keep their packed byte layouts; the static_asserts pin them.

#include "common/qtypes.h"
#include "vx/export.h"

// A region handle of the platform's drawing layer. The drawing layer declares
// the same handle type, so this header compiles with or without it.
struct HRGN__;
typedef struct HRGN__* HRGN;

// A rectangle whose right and bottom edges are inclusive: its width is
// right - left + 1. Services that hand one to the system add 1 to right and
// bottom; services that take one back subtract 1.
struct qrect {
    qlong left;
    qlong top;
    qlong right;
    qlong bottom;
};
static_assert(sizeof(qrect) == 16);

struct qpoint {
    qlong x;
    qlong y;
};
static_assert(sizeof(qpoint) == 8);

// Wraps one region of the drawing layer. A wrapper made by the region
// creators is freed with GDIdeleteRgn, which deletes the region and the
// wrapper. A wrapper may also live on the stack: it starts without a region
// (the empty region), the region services make one when they first store
// into it, and its destructor deletes it.
struct qrgn {
    HRGN rgn = nullptr;

    qrgn() = default;
    VX_EXPORT ~qrgn();
    qrgn(const qrgn&) = delete;
    qrgn& operator=(const qrgn&) = delete;
};

// A colour value: 0x00BBGGRR when bit 31 is clear; with bit 31 set, the low
// 16 bits index the colour table (indexes above 56 count as 30).
typedef qulong qcol;

// Justification of text (0 left, 1 right, 2 centre, ...).
typedef qlong qjst;

// Drawing mode of lines: the system's raster operation code (ROP2).
typedef qlong qdmd;

#pragma pack(push, 1)

// A font as the system passes it around: 7 packed bytes.
struct qfnt {
    qshort number; // 1-based index into the font registry; 0: no name
    qbyte size; // points; 0: the default size
    qbyte extra; // additional line spacing in points
    qbyte charset; // set to 1 (default character set) when named
    qbyte pitchAndFamily; // LOGFONT encoding
    qbyte zero;
};
static_assert(sizeof(qfnt) == 7);

// Style bits of a text textSpec and of the font constructors.
constexpr qbyte kGDIstyleBold = 0x01;
constexpr qbyte kGDIstyleItalic = 0x02;
constexpr qbyte kGDIstyleUnderline = 0x04;
constexpr qbyte kGDIstylePlain = 255;

// Font, style, justification and colour of a run of text.
struct GDItextSpecStruct {
    qfnt fnt;
    qbyte style;
    qjst jst;
    qcol textColor;
};
static_assert(sizeof(GDItextSpecStruct) == 16);

// A pen description: width, pattern (15 no pen, 16 grey, 19 dotted, 18 and
// 20 to 26 dash patterns drawn by the library, anything else solid), colour.
struct qpen {
    qlong width;
    qushort pattern;
    qcol color;
    qbyte zero;
};
static_assert(sizeof(qpen) == 11);

#pragma pack(pop)

// One colour table entry in device-independent bitmap order.
struct qColorEntry {
    qbyte blue;
    qbyte green;
    qbyte red;
    qbyte flags;
};
static_assert(sizeof(qColorEntry) == 4);

// Font metric selector of GDIfontPart; any other value gives 0. The type
// is fixed because callers pass any 32-bit value.
enum eGDIfontPart : int {
    eGDIfontAscent = 0,
    eGDIfontDescent = 1,
    eGDIfontExternalLeading = 2,
    eGDIfontAscentDescent = 3,
    eGDIfontAscentDescentLeading = 4,
    eGDIfontWidestChar = 5,
};

// How text of a themed control is drawn; the font constructors that take
// it ignore it. Fixed type: callers pass any 32-bit value.
enum eThemeTextMode : int {
    eThemeTextNormal = 0,
    eThemeTextThemed = 1,
};

// Called instead of drawing text while option-click mode is on: the context,
// the position the text would be drawn at, the text and its length.
typedef void (*GDIoptionClickProc)(void* dc, qlong x, qlong y, qchar* text, qshort length);

// Draws an icon of the host by its number into the rectangle, with two
// colours. Kind 0 lets the host size the rectangle to the icon (right and
// bottom moved); any other kind keeps the rectangle. Given to GDI_init.
typedef void (*GDIbmpCallbackProc)(void* dc, qlong iconNumber, qrect* rect, qcol color1, qcol color2, qbyte kind);
