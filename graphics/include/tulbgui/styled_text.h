#pragma once

// Styled and justified text. A line of styled text carries its own
// formatting as escape sequences inside the characters: the escape
// character 27, a code character and, for most codes, a parameter. So one
// qchar string can be stored, sent and drawn as it is.
//
// A parameter is binary or hexadecimal by flag kJstHexParameters of the
// request:
// - binary: N characters whose low bytes make an N-byte little-endian
//   value (first character = lowest byte);
// - hexadecimal: hexadecimal digits ended by '#', whatever N would be.
//
// Any other code, a sequence cut short or a hexadecimal parameter not
// ended by '#' ends the text there; the result is then false and what was
// drawn before stays.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

constexpr qchar kJstEscape = 27;
constexpr qchar kJstTab = 9;

// Codes after the escape character (parameter sizes N in bytes).
enum eJstCode : qchar {
    kJstColor = 1, // 4: text colour (qcol)
    kJstStyle = 2, // 1: style byte; the font is remade in that style
    kJstAlignLeft = 3, // 4: left-align the following runs, x = origin + value
    kJstAlignCentre = 4, // 4: centre them, x = origin + value
    kJstAlignRight = 5, // 4: right-align them, x = origin + value
    kJstIcon = 6, // 2 + 4: icon number of the library's own icons, then (binary only) x from the origin
    kJstColumn = 7, // 2: go to column n (the tab character goes to the next one)
    kJstHostIcon = 8, // 4: icon of the host, sized by the host
    kJstHostIconBox = 9, // 4: icon of the host in a 32 x 32 box centred on the line
    kJstPicture = 10, // 4: bitmap handle; one 16 x 16 cell drawn 15 x 15 in a 32-wide box
    kJstAngle = 11, // 2: angle in degrees (signed)
    kJstNoEffect = 12, // 2 + 2: two values without effect
    kJstPictureCell = 13, // 4: cell of the next picture: low 16 bits column, high 16 bits row
};

// Flags of GDIdrawTextStruct.
constexpr qbyte kJstHexParameters = 0x01;
constexpr qbyte kJstNoEllipsis = 0x02;
constexpr qbyte kJstNoColumns = 0x04; // no column clipping or placement

// Column justification bytes.
constexpr qbyte kJstColumnLeft = 0;
constexpr qbyte kJstColumnRight = 1;
constexpr qbyte kJstColumnCentre = 2;
constexpr qbyte kJstColumnHidden = 14; // placed like 0, not drawn
constexpr qbyte kJstColumnSpecJst = 15; // the text style's justification

#pragma pack(push, 1)

// One request of the styled-text engine.
struct GDIdrawTextStruct {
    void* dc; // null when only measuring
    qlong x; // in: start; out: the position after the text
    qlong y; // the top of the line
    qchar* text;
    qushort length;
    GDItextSpecStruct* textSpec; // font, style, justification, colour
    // Column c runs from columnStops[c] to columnStops[c + 1]: one more
    // entry than there are columns.
    qshort* columnStops;
    // Positive: columns without a right limit after the last stop.
    // Negative: |count| columns; text beyond the last one is not drawn and
    // texts are cut with an ellipsis at their column's right edge.
    qshort columnCount;
    qbyte flags; // kJst* flags above
    qulong reserved; // no effect
    qbyte* columnJst; // one byte per column, or null
    // The device whose resolution the positions are meant for and for which
    // fonts are sized; may be null.
    void* referenceDc;
};
static_assert(sizeof(GDIdrawTextStruct) == 65);

#pragma pack(pop)

// Draws the styled text: sets the context's text colour to the textSpec's
// colour, draws, writes back x (and y), and puts the context's font and
// clip back. False when the text held a malformed escape sequence.
VX_EXPORT qbool GDIdrawTextJst(GDIdrawTextStruct* request);
// The width in pixels of the styled text, measured from x = 0 without
// drawing; the request is not changed. Without a context it measures in
// the reference context or the temporary context. A request that belongs
// to a drawing in progress leaves that drawing's font, style, colour,
// alignment and clip as they were.
VX_EXPORT qlong GDItextWidthJst(GDIdrawTextStruct* request);
// Widens each byte to one character, the way binary parameters are
// written; the number of characters written.
VX_EXPORT qlong GDIaddDataToJstText(qbyte* bytes, qlong length, qchar* out);
// Switches the colour escapes on (initially) or off. While off, colour
// escapes change the current colour but not the context's text colour.
VX_EXPORT void GDIuseStyledTextColors(qbyte on);

// Plain text at (x, y), the top of the text at y, on a transparent
// background: justification 1 ends the text at x, 2 centres it on x, 4
// draws it with right-to-left reading order, anything else starts it at x.
// The current position moves to the end of the text. In option-click mode
// the option-click procedure gets (dc, x, y, text, length) instead.
VX_EXPORT void GDIdrawText(void* dc, int x, int y, qchar* text, qshort length, qjst jst);

// Fits the text into the inclusive rectangle in the context's font: when it
// is too wide, characters are dropped from the end until they fit with
// "...", and as many dots as fit below maximum are written after them;
// length becomes the characters kept plus the dots. The rectangle is then
// placed by the justification (0 right = left + width, 1 left = right -
// width, 2 centred). With draw set, the text is drawn at the rectangle's
// top-left, clipped to it (one pixel more on the left). Returns the number
// of characters kept.
VX_EXPORT qshort GDItextBox(void* dc, qrect& rect, qchar* text, qshort& length, qshort maximum, qjst jst, qbyte draw);
