#pragma once

// Named text styles of the instance's styles list: one step sets an
// object's fonts, colours, border and stored property values.
//
// A style row: column 2 name, column 4 attribute mask, column 5 a list
// whose first row holds the values, column 9 binary data of 16-bit
// big-endian (property id, kind) pairs. The value row: column 1 non-zero
// for a usable style, 2 font name, 3 size, 4 style byte, 5 justification,
// 7 text colour, 8 foreground, 9 background, 10 pattern, 11 the window's
// user value, 12 border pen colour, 13 border type, 14 a row of stored
// property values (column i for pair i).

#include "common/qtypes.h"
#include "tulbgui/gdi_types.h"
#include "tulbmain/strxxx.h"

class FormHost;
class tTULBobj;

// Attribute bits of a style.
constexpr qulong kStyleFontName = 1u << 0;
constexpr qulong kStyleFontSize = 1u << 1;
constexpr qulong kStyleFontStyle = 1u << 2;
constexpr qulong kStyleJustification = 1u << 3;
constexpr qulong kStyleTextColour = 1u << 4;
constexpr qulong kStyleForeColour = 1u << 5;
constexpr qulong kStyleBackColour = 1u << 6;
constexpr qulong kStylePattern = 1u << 7;
constexpr qulong kStyleUserValue = 1u << 8;
constexpr qulong kStyleBorderColour = 1u << 9;
constexpr qulong kStyleBorderType = 1u << 10;
constexpr qulong kStyleStoredValues = 1u << 27;

// Every attribute of a style (a font notice re-applies the style so), and
// all but the stored property values (applied before the component is
// made; the values after).
constexpr qulong kStyleEverything = 0xFFFFFFF;
constexpr qulong kStyleBeforeConstruct = 0x7FFFFFF;

// The object's text style from a style number (a line of the styles list,
// 0 for none); false when there is no such line.
bool useTextStyle(tTULBobj& object, qlong number);

// The font notice (1029) of an object: its text style applied again, or
// without one (or when that applies nothing) its own text look
// sent with the notice.
void sendFontNotice(tTULBobj& object);
// Whether the instance has a style of that name.
bool styleExists(FormHost* inst, const strxxx& name);
// Applies the named style's attributes that the mask lets through; false
// when no usable style row of that name shares a bit with the mask.
bool applyStyle(tTULBobj& object, const strxxx& name, qulong mask);
// The object's own text look: the font of its font index (by the
// instance's fonts list), size, style byte, justification, text colour.
GDItextSpecStruct objectTextSpec(tTULBobj& object);
// The font name of a font number (1-based line of the fonts list).
void fontNameOf(FormHost* inst, qlong number, strxxx& name);
