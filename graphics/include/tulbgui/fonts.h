#pragma once

// Fonts: the qfnt accessors, the process-wide registry of font names that
// qfnt numbers index, font handles from the font cache, and measuring.
//
// Font handles made here are released with GDIdeleteObject, never with the
// system's own delete: the cache keeps up to 24 fonts alive, released ones
// included, and hands the same handle out again for the same request.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Names of 48 characters or more are not registered.
constexpr int kGDIfontNameMax = 48;
// Fonts the cache keeps (the default font is not counted).
constexpr int kGDIfontCacheSize = 24;

// qfnt accessors. The setters store the low 8 bits; the getters give 0-255.
VX_EXPORT void GDIsetFontNumber(qfnt* font, qshort number);
VX_EXPORT qshort GDIgetFontNumber(qfnt* font);
VX_EXPORT void GDIfontSetSize(qfnt* font, qshort size);
VX_EXPORT void GDIfontSetExtra(qfnt* font, qshort extra);
VX_EXPORT qshort GDIfontGetSize(qfnt* font);
VX_EXPORT qshort GDIfontGetExtra(qfnt* font);

// Registers the name (length -1: up to the terminator), stores its number
// and sets the character set byte to 1. Names compare exactly; a name of
// 48 characters or more gets number 1 without being registered.
VX_EXPORT void GDIsetFontName(qfnt* font, qchar* name, qshort length);
// Copies at most max characters of the font's registered name, without a
// terminator; the count copied. 0 for a null font or an unknown number.
VX_EXPORT qshort GDIgetFontName(qfnt* font, qchar* out, qshort max);

// Font handles from the cache; style bits kGDIstyle*, 255 plain. The dc
// form sizes the font for that device (null: the screen at 96 DPI).
VX_EXPORT void* GDIcreateFont(qfnt* font, qbyte style);
VX_EXPORT void* GDIcreateDcFont(qfnt* font, qbyte style, void* dc);
// The same; the text mode is accepted for themed callers and not used.
VX_EXPORT void* GDIcreateFont(qfnt* font, qbyte style, eThemeTextMode mode);
VX_EXPORT void* GDIcreateDcFont(qfnt* font, qbyte style, void* dc, eThemeTextMode mode);

// Heights in pixels, extra line spacing included.
VX_EXPORT int GDIfontHeight(qfnt* font);
VX_EXPORT int GDIfontHeight(void* dc, qshort extra);
// As GDIfontHeight(qfnt*), in a memory context of its own.
VX_EXPORT int GDIfontHeightTS(qfnt* font);
VX_EXPORT int GDIfontPart(void* dc, eGDIfontPart part);
VX_EXPORT int GDIfontPart(qfnt* font, qbyte style, eGDIfontPart part);
// The TrueType bit of the font's metrics; the byte has no effect.
VX_EXPORT qbool GDIfontIsTrueType(qfnt* font, qbyte unused);
VX_EXPORT qbool GDIfontIsTrueType(void* dc, qbyte unused);
// True when every size renders differently: TrueType fonts, or bitmap
// fonts whose height at this size differs from one point smaller.
VX_EXPORT qbool GDIfontIsReal(qfnt* font);
VX_EXPORT qbool GDIfontIsReal(void* dc);
// Step the size to the next size that renders differently; true when the
// size was changed to such a size.
VX_EXPORT qbool GDIfontIncSize(qfnt* font);
VX_EXPORT qbool GDIfontDecSize(qfnt* font);

// Width of UTF-16 text in the context's font. Unless exact, italic text
// on a display is measured by drawing it, so that the overhang counts.
VX_EXPORT int GDIgetTextExtent(void* dc, qoschar* text, qshort length, qbool exact);
VX_EXPORT int GDIcharWidth(void* dc, qchar c);
VX_EXPORT int GDItextWidth(void* dc, qchar* text, qshort length);
// Widths in the font and style of a text textSpec.
VX_EXPORT int GDIcharWidth(qchar c, GDItextSpecStruct* textSpec);
VX_EXPORT int GDItextWidth(qchar* text, qshort length, GDItextSpecStruct* textSpec);
VX_EXPORT int GDItextWidthTS(qchar* text, qshort length, GDItextSpecStruct* textSpec);

// Draws at the context's current position and advances it. In option-click
// mode the option-click procedure gets the text instead.
VX_EXPORT void GDIdrawText(void* dc, qchar* text, qshort length);
