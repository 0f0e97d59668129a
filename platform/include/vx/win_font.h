#pragma once

// Fonts and text of the drawing layer: logical fonts, text metrics,
// measuring, drawing and enumeration, with the names, values and record
// layouts of the interface they stand in for.
//
// Faces are TrueType files chosen through a font configuration that is
// part of the layer: the common Windows face names draw with the
// metric-compatible Liberation families, every other name with one fixed
// fallback family. Glyphs are hinted and drawn without antialiasing, so the
// same text gives the same pixels and metrics on every machine.

#include "vx/export.h"
#include "vx/win_gdi.h"
#include "vx/win_types.h"

// ---------------------------------------------------------------- logical fonts

#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_ULTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_DEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_ULTRABOLD 800
#define FW_HEAVY 900
#define FW_BLACK 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define MAC_CHARSET 77
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define HANGUL_CHARSET 129
#define JOHAB_CHARSET 130
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define OEM_CHARSET 255

#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define OUT_SCREEN_OUTLINE_PRECIS 9
#define OUT_PS_ONLY_PRECIS 10

#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define CLIP_MASK 0xf
#define CLIP_LH_ANGLES (1 << 4)
#define CLIP_TT_ALWAYS (2 << 4)
#define CLIP_DFA_DISABLE (4 << 4)
#define CLIP_EMBEDDED (8 << 4)

#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5

#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define MONO_FONT 8

#define FF_DONTCARE (0 << 4)
#define FF_ROMAN (1 << 4)
#define FF_SWISS (2 << 4)
#define FF_MODERN (3 << 4)
#define FF_SCRIPT (4 << 4)
#define FF_DECORATIVE (5 << 4)

typedef struct tagLOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;

// The 8-bit form, for GetObjectA; the face name is in the ANSI code page.
typedef struct tagLOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;

// lfHeight < 0: character (em) height in logical units; > 0: cell height
// (ascent + descent); 0: a default size. lfEscapement is in tenths of a
// degree, counter-clockwise; glyphs turn with the line (lfOrientation is
// taken to be the same). A weight of FW_SEMIBOLD or more draws bold.
VX_PLATFORM_API HFONT CreateFontIndirectW(const LOGFONTW* logFont);
VX_PLATFORM_API HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
    DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
    DWORD pitchAndFamily, LPCWSTR faceName);

// ---------------------------------------------------------------- metrics

#define TMPF_FIXED_PITCH 0x01 // set for a variable-pitch font
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08

typedef struct tagTEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;

typedef struct tagABC {
    int abcA;
    UINT abcB;
    int abcC;
} ABC, *PABC, *LPABC;

// Metrics of the font selected into the context, in its logical units.
VX_PLATFORM_API BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
// Copies the selected font's face name (at most count characters with the
// terminator); returns the characters copied with the terminator, or the
// length needed with it when name is null; 0 on error.
VX_PLATFORM_API int GetTextFaceW(HDC dc, int count, LPWSTR name);
VX_PLATFORM_API int GetTextCharset(HDC dc);
VX_PLATFORM_API BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
VX_PLATFORM_API BOOL GetTextExtentPointW(HDC dc, LPCWSTR text, int count, LPSIZE size);
// fit (may be null): how many characters fit within maxExtent; partial
// (may be null): the extent after each character.
VX_PLATFORM_API BOOL GetTextExtentExPointW(
    HDC dc, LPCWSTR text, int count, int maxExtent, INT* fit, INT* partial, LPSIZE size);
VX_PLATFORM_API BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, INT* widths);
VX_PLATFORM_API BOOL GetCharWidthW(HDC dc, UINT first, UINT last, INT* widths);
VX_PLATFORM_API BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, LPABC widths);

// ---------------------------------------------------------------- drawing

#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
#define TA_MASK (TA_BASELINE + TA_CENTER + TA_UPDATECP + TA_RTLREADING)

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_RTLREADING 0x0080
#define ETO_NUMERICSLOCAL 0x0400
#define ETO_NUMERICSLATIN 0x0800
#define ETO_IGNORELANGUAGE 0x1000
#define ETO_PDY 0x2000

// The previous alignment, or GDI_ERROR.
VX_PLATFORM_API UINT SetTextAlign(HDC dc, UINT align);
VX_PLATFORM_API UINT GetTextAlign(HDC dc);
// Extra space added after every character, in logical units; returns the
// previous value (0x80000000 on error).
VX_PLATFORM_API int SetTextCharacterExtra(HDC dc, int extra);
VX_PLATFORM_API int GetTextCharacterExtra(HDC dc);
// Spreads extra logical units over the break characters (spaces) of the
// following text lines; a count of 0 or less, or extra 0, turns it off.
VX_PLATFORM_API BOOL SetTextJustification(HDC dc, int breakExtra, int breakCount);

// Draws in the text colour; with the OPAQUE background mode the text cell
// is first filled in the background colour. The reference point is (x, y)
// or, with TA_UPDATECP, the current position, which then moves past the
// text. The text is not drawn with the ROP2 mode of the context.
VX_PLATFORM_API BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
// ETO_OPAQUE fills rect in the background colour, ETO_CLIPPED clips to it;
// dx gives the advance of each character (pairs of x and y with ETO_PDY).
VX_PLATFORM_API BOOL ExtTextOutW(
    HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);

// ---------------------------------------------------------------- enumeration

#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

#define NTM_ITALIC 0x00000001
#define NTM_BOLD 0x00000020
#define NTM_REGULAR 0x00000040
#define NTM_NONNEGATIVE_AC 0x00010000
#define NTM_PS_OPENTYPE 0x00020000
#define NTM_TT_OPENTYPE 0x00040000
#define NTM_MULTIPLEMASTER 0x00080000
#define NTM_TYPE1 0x00100000
#define NTM_DSIG 0x00200000

typedef struct tagNEWTEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
    DWORD ntmFlags;
    UINT ntmSizeEM;
    UINT ntmCellHeight;
    UINT ntmAvgWidth;
} NEWTEXTMETRICW, *PNEWTEXTMETRICW, *LPNEWTEXTMETRICW;

typedef struct tagFONTSIGNATURE {
    DWORD fsUsb[4];
    DWORD fsCsb[2];
} FONTSIGNATURE, *PFONTSIGNATURE, *LPFONTSIGNATURE;

typedef struct tagNEWTEXTMETRICEXW {
    NEWTEXTMETRICW ntmTm;
    FONTSIGNATURE ntmFontSig;
} NEWTEXTMETRICEXW;

typedef struct tagENUMLOGFONTW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
} ENUMLOGFONTW, *LPENUMLOGFONTW;

typedef struct tagENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
} ENUMLOGFONTEXW, *LPENUMLOGFONTEXW;

// The callback gets an ENUMLOGFONTEXW and a NEWTEXTMETRICEXW (ENUMLOGFONTW
// and NEWTEXTMETRICW from EnumFontFamiliesW) behind the declared types;
// returning 0 stops the enumeration.
typedef int(CALLBACK* FONTENUMPROCW)(
    const LOGFONTW* logFont, const TEXTMETRICW* metrics, DWORD fontType, LPARAM parameter);

// With an empty lfFaceName one call per family, else one per style of the
// named family; lfCharSet DEFAULT_CHARSET or ANSI_CHARSET. Returns the last
// value the callback returned (1 when it was never called).
VX_PLATFORM_API int EnumFontFamiliesExW(
    HDC dc, LPLOGFONTW logFont, FONTENUMPROCW callback, LPARAM parameter, DWORD flags);
// Null family: one call per family; else one per style of the family.
VX_PLATFORM_API int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW callback, LPARAM parameter);

#define FR_PRIVATE 0x10
#define FR_NOT_ENUM 0x20

// Fonts cannot be added at run time: the configured set is fixed. These
// fail with ERROR_CALL_NOT_IMPLEMENTED.
VX_PLATFORM_API int AddFontResourceExW(LPCWSTR fileName, DWORD flags, PVOID reserved);
VX_PLATFORM_API int AddFontResourceW(LPCWSTR fileName);
VX_PLATFORM_API BOOL RemoveFontResourceExW(LPCWSTR fileName, DWORD flags, PVOID reserved);
