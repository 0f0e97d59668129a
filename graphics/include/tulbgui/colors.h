#pragma once

// Colour values (qcol) and their resolution through the colour table.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Colour-table entries that components offer by name.
constexpr qcol kBlack = 0x8000001E;
constexpr qcol kDarkBlue = 0x8000001F;
constexpr qcol kDarkGreen = 0x80000020;
constexpr qcol kDarkCyan = 0x80000021;
constexpr qcol kDarkRed = 0x80000022;
constexpr qcol kDarkMagenta = 0x80000023;
constexpr qcol kDarkYellow = 0x80000024;
constexpr qcol kDarkGray = 0x80000025;
constexpr qcol kBlue = 0x80000026;
constexpr qcol kGreen = 0x80000027;
constexpr qcol kCyan = 0x80000028;
constexpr qcol kRed = 0x80000029;
constexpr qcol kMagenta = 0x8000002A;
constexpr qcol kYellow = 0x8000002B;
constexpr qcol kGray = 0x8000002C;
constexpr qcol kWhite = 0x8000002D;

// Bit 31 marks a colour-table index in the low 16 bits.
constexpr qcol kColorTableFlag = 0x80000000;
constexpr int kColorTableSize = 57;

// Rebuilds the colour table from the current system colours.
VX_EXPORT void GDIupdateColorTable();
// A system colour: RGB values come back palette-relative (0x02000000
// added); table indexes give the table's entry (indexes above 56 count as
// 30, black).
VX_EXPORT qulong GDIgetRealColor(qcol color);

// Set the resolved colour; return the previous system colour.
VX_EXPORT qulong GDIsetBkColor(void* dc, qcol color);
VX_EXPORT qulong GDIsetTextColor(void* dc, qcol color);
VX_EXPORT qulong GDIgetBkColor(void* dc);
VX_EXPORT qulong GDIgetTextColor(void* dc);
VX_EXPORT qulong GDIgetPixel(void* dc, int x, int y);
VX_EXPORT void GDIsetPixel(void* dc, int x, int y, qcol color);
