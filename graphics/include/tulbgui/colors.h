#pragma once

// Colour values (qcol) and their resolution through the colour table.

#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// System colours of the colour table, each under one name wherever the
// window layer, the runtime or a component draws with it.
constexpr qcol kColorWindow = 0x80000005;
constexpr qcol kColorWindowText = 0x80000008;
constexpr qcol kColorHighlight = 0x8000000D;
constexpr qcol kColorHighlightText = 0x8000000E;
constexpr qcol kColorGreyText = 0x80000011;
constexpr qcol kColorButtonText = 0x80000012;
constexpr qcol kColor3dDarkShadow = 0x80000015;
constexpr qcol kColor3dLight = 0x80000016;
constexpr qcol kColorActiveCaption = 0x80000002;
constexpr qcol kColorMenu = 0x80000004;
constexpr qcol kColor3dFace = 0x8000000F;
constexpr qcol kColor3dShadow = 0x80000010;
constexpr qcol kColor3dHighlight = 0x80000014;
constexpr qcol kColorInfoText = 0x80000017;
constexpr qcol kColorInfoBack = 0x80000018;
// Entries after the named colours below. Entry 49 stands for "the default
// colour" wherever a component or a theme stores one (drawn, it is black);
// 51 to 54 are the button face, shadow, highlight and light of the 3D
// colour set.
constexpr qcol kColorDefault = 0x80000031;
constexpr qcol kColorButtonFace = 0x80000033;
constexpr qcol kColorButtonShadow = 0x80000034;
constexpr qcol kColorButtonHighlight = 0x80000035;
constexpr qcol kColorEmbossLight = 0x80000036;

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
