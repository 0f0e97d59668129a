#pragma once

// The drawing layer: device contexts, bitmaps, pens, brushes, regions,
// palettes and the raster operations over 32-bit BGRA memory surfaces.
// Names, values and the pixel rules are those of the interface it stands in
// for: right and bottom edges are exclusive, LineTo leaves out its last
// pixel, a copy from a monochrome bitmap draws its 0 bits in the text
// colour and its 1 bits in the background colour.
// Everything is headless; a window's device context draws into the screen
// surface of the window layer.

#include "vx/export.h"
#include "vx/win_system.h"
#include "vx/win_types.h"

// ---------------------------------------------------------------- handles

VX_DECLARE_HANDLE(HDC);
VX_DECLARE_HANDLE(HBITMAP);
VX_DECLARE_HANDLE(HPEN);
VX_DECLARE_HANDLE(HBRUSH);
VX_DECLARE_HANDLE(HRGN);
VX_DECLARE_HANDLE(HPALETTE);
VX_DECLARE_HANDLE(HFONT);
// Any drawing object converts to HGDIOBJ.
typedef void* HGDIOBJ;

// ---------------------------------------------------------------- geometry

#ifndef VX_GEOMETRY_TYPES
#define VX_GEOMETRY_TYPES
typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINTS {
    SHORT x;
    SHORT y;
} POINTS, *PPOINTS, *LPPOINTS;
#endif

// Rectangle arithmetic. A rectangle whose right <= left or bottom <= top is
// empty; IntersectRect and UnionRect give an empty result as all zeros.
VX_PLATFORM_API BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
VX_PLATFORM_API BOOL SetRectEmpty(LPRECT rect);
VX_PLATFORM_API BOOL CopyRect(LPRECT destination, const RECT* source);
VX_PLATFORM_API BOOL IsRectEmpty(const RECT* rect);
VX_PLATFORM_API BOOL EqualRect(const RECT* a, const RECT* b);
VX_PLATFORM_API BOOL PtInRect(const RECT* rect, POINT point);
VX_PLATFORM_API BOOL OffsetRect(LPRECT rect, int dx, int dy);
VX_PLATFORM_API BOOL InflateRect(LPRECT rect, int dx, int dy);
VX_PLATFORM_API BOOL IntersectRect(LPRECT destination, const RECT* a, const RECT* b);
VX_PLATFORM_API BOOL UnionRect(LPRECT destination, const RECT* a, const RECT* b);
VX_PLATFORM_API BOOL SubtractRect(LPRECT destination, const RECT* a, const RECT* b);

// ---------------------------------------------------------------- colours

#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)
#define PALETTEINDEX(i) ((COLORREF)(0x01000000u | (DWORD)(WORD)(i)))
#define PALETTERGB(r, g, b) (0x02000000u | RGB(r, g, b))
#define DIBINDEX(n) ((COLORREF)(0x10FF0000u | (DWORD)(WORD)(n)))

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

typedef struct tagRGBTRIPLE {
    BYTE rgbtBlue;
    BYTE rgbtGreen;
    BYTE rgbtRed;
} RGBTRIPLE;

typedef struct tagPALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;

typedef struct tagLOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *PLOGPALETTE, *LPLOGPALETTE;

#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04

// ---------------------------------------------------------------- objects

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13
#define OBJ_COLORSPACE 14

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19
#define STOCK_LAST 19

VX_PLATFORM_API HGDIOBJ GetStockObject(int index);
// Selects a pen, brush, font or bitmap and returns the one it replaces; for
// a region it selects a copy as the clip region and returns the region type.
VX_PLATFORM_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// An object still selected into a device context is deleted when it is
// deselected or the context is deleted; stock objects are never deleted.
VX_PLATFORM_API BOOL DeleteObject(HGDIOBJ object);
VX_PLATFORM_API int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
VX_PLATFORM_API int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
VX_PLATFORM_API DWORD GetObjectType(HGDIOBJ object);
VX_PLATFORM_API HGDIOBJ GetCurrentObject(HDC dc, UINT type);
VX_PLATFORM_API BOOL GdiFlush(void);
VX_PLATFORM_API BOOL UnrealizeObject(HGDIOBJ object);

// ---------------------------------------------------------------- device contexts

// Device capability indices.
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMMARKERS 20
#define NUMFONTS 22
#define NUMCOLORS 24
#define PDEVICESIZE 26
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115
#define VREFRESH 116
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118
#define BLTALIGNMENT 119
#define SHADEBLENDCAPS 120
#define COLORMGMTCAPS 121

#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define DT_RASCAMERA 3
#define DT_CHARSTREAM 4
#define DT_METAFILE 5
#define DT_DISPFILE 6

#define RC_BITBLT 0x0001
#define RC_BANDING 0x0002
#define RC_SCALING 0x0004
#define RC_BITMAP64 0x0008
#define RC_GDI20_OUTPUT 0x0010
#define RC_GDI20_STATE 0x0020
#define RC_SAVEBITMAP 0x0040
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_BIGFONT 0x0400
#define RC_STRETCHBLT 0x0800
#define RC_FLOODFILL 0x1000
#define RC_STRETCHDIB 0x2000
#define RC_OP_DX_OUTPUT 0x4000
#define RC_DEVBITS 0x8000

#define CC_NONE 0
#define CC_CIRCLES 1
#define CC_PIE 2
#define CC_CHORD 4
#define CC_ELLIPSES 8
#define CC_WIDE 16
#define CC_STYLED 32
#define CC_WIDESTYLED 64
#define CC_INTERIORS 128
#define CC_ROUNDRECT 256
#define LC_NONE 0
#define LC_POLYLINE 2
#define LC_MARKER 4
#define LC_POLYMARKER 8
#define LC_WIDE 16
#define LC_STYLED 32
#define LC_WIDESTYLED 64
#define LC_INTERIORS 128
#define PC_NONE 0
#define PC_POLYGON 1
#define PC_RECTANGLE 2
#define PC_WINDPOLYGON 4
#define PC_SCANLINE 8
#define PC_WIDE 16
#define PC_STYLED 32
#define PC_WIDESTYLED 64
#define PC_INTERIORS 128
#define CP_NONE 0
#define CP_RECTANGLE 1
#define CP_REGION 2
#define SB_NONE 0
#define SB_CONST_ALPHA 1
#define SB_PIXEL_ALPHA 2
#define SB_PREMULT_ALPHA 4

// A memory context starts with a 1x1 monochrome bitmap selected; a null
// context makes one compatible with the screen.
VX_PLATFORM_API HDC CreateCompatibleDC(HDC dc);
VX_PLATFORM_API BOOL DeleteDC(HDC dc);
// A context that draws on the whole screen surface (null or "DISPLAY").
VX_PLATFORM_API HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* mode);
VX_PLATFORM_API HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* mode);
VX_PLATFORM_API int GetDeviceCaps(HDC dc, int index);
// The saved level (1 for the first save), 0 on error.
VX_PLATFORM_API int SaveDC(HDC dc);
// A positive level restores that saved state; a negative one counts back
// from the latest (-1 is the latest).
VX_PLATFORM_API BOOL RestoreDC(HDC dc, int savedLevel);

#define TRANSPARENT 1
#define OPAQUE 2

#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

#define ALTERNATE 1
#define WINDING 2

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

VX_PLATFORM_API COLORREF SetBkColor(HDC dc, COLORREF colour);
VX_PLATFORM_API COLORREF GetBkColor(HDC dc);
VX_PLATFORM_API int SetBkMode(HDC dc, int mode);
VX_PLATFORM_API int GetBkMode(HDC dc);
VX_PLATFORM_API COLORREF SetTextColor(HDC dc, COLORREF colour);
VX_PLATFORM_API COLORREF GetTextColor(HDC dc);
VX_PLATFORM_API int SetROP2(HDC dc, int mode);
VX_PLATFORM_API int GetROP2(HDC dc);
VX_PLATFORM_API int SetPolyFillMode(HDC dc, int mode);
VX_PLATFORM_API int GetPolyFillMode(HDC dc);
VX_PLATFORM_API int SetStretchBltMode(HDC dc, int mode);
VX_PLATFORM_API int GetStretchBltMode(HDC dc);
VX_PLATFORM_API BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous);
VX_PLATFORM_API BOOL GetBrushOrgEx(HDC dc, LPPOINT origin);
VX_PLATFORM_API COLORREF SetDCBrushColor(HDC dc, COLORREF colour);
VX_PLATFORM_API COLORREF GetDCBrushColor(HDC dc);
VX_PLATFORM_API COLORREF SetDCPenColor(HDC dc, COLORREF colour);
VX_PLATFORM_API COLORREF GetDCPenColor(HDC dc);
VX_PLATFORM_API COLORREF GetNearestColor(HDC dc, COLORREF colour);
VX_PLATFORM_API BOOL GetDCOrgEx(HDC dc, LPPOINT origin);

// ---------------------------------------------------------------- coordinates

#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8
#define MM_MIN MM_TEXT
#define MM_MAX MM_ANISOTROPIC

VX_PLATFORM_API int SetMapMode(HDC dc, int mode);
VX_PLATFORM_API int GetMapMode(HDC dc);
VX_PLATFORM_API BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous);
VX_PLATFORM_API BOOL GetWindowOrgEx(HDC dc, LPPOINT origin);
VX_PLATFORM_API BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT previous);
VX_PLATFORM_API BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous);
VX_PLATFORM_API BOOL GetViewportOrgEx(HDC dc, LPPOINT origin);
VX_PLATFORM_API BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT previous);
VX_PLATFORM_API BOOL SetWindowExtEx(HDC dc, int x, int y, LPSIZE previous);
VX_PLATFORM_API BOOL GetWindowExtEx(HDC dc, LPSIZE extent);
VX_PLATFORM_API BOOL SetViewportExtEx(HDC dc, int x, int y, LPSIZE previous);
VX_PLATFORM_API BOOL GetViewportExtEx(HDC dc, LPSIZE extent);
VX_PLATFORM_API BOOL ScaleViewportExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE previous);
VX_PLATFORM_API BOOL ScaleWindowExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE previous);
VX_PLATFORM_API BOOL LPtoDP(HDC dc, LPPOINT points, int count);
VX_PLATFORM_API BOOL DPtoLP(HDC dc, LPPOINT points, int count);

// ---------------------------------------------------------------- regions

#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR

#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define RGN_MIN RGN_AND
#define RGN_MAX RGN_COPY

#define RDH_RECTANGLES 1

typedef struct _RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
} RGNDATAHEADER, *PRGNDATAHEADER;

typedef struct _RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1];
} RGNDATA, *PRGNDATA, *LPRGNDATA;

VX_PLATFORM_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
VX_PLATFORM_API HRGN CreateRectRgnIndirect(const RECT* rect);
VX_PLATFORM_API HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
VX_PLATFORM_API HRGN CreateEllipticRgnIndirect(const RECT* rect);
VX_PLATFORM_API HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse, int heightEllipse);
VX_PLATFORM_API HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
VX_PLATFORM_API HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode);
// Returns the type of the result (NULLREGION, SIMPLEREGION, COMPLEXREGION)
// or ERROR. The destination may be one of the sources.
VX_PLATFORM_API int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);
VX_PLATFORM_API int OffsetRgn(HRGN region, int dx, int dy);
VX_PLATFORM_API BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
VX_PLATFORM_API BOOL PtInRegion(HRGN region, int x, int y);
VX_PLATFORM_API BOOL RectInRegion(HRGN region, const RECT* rect);
VX_PLATFORM_API BOOL EqualRgn(HRGN a, HRGN b);
VX_PLATFORM_API int GetRgnBox(HRGN region, LPRECT rect);
// The bytes needed when data is null or too small, else the bytes written.
VX_PLATFORM_API DWORD GetRegionData(HRGN region, DWORD size, LPRGNDATA data);
VX_PLATFORM_API HRGN ExtCreateRegion(const void* transform, DWORD size, const RGNDATA* data);
VX_PLATFORM_API BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
VX_PLATFORM_API BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
VX_PLATFORM_API BOOL InvertRgn(HDC dc, HRGN region);
VX_PLATFORM_API BOOL PaintRgn(HDC dc, HRGN region);

// ---------------------------------------------------------------- clipping

// A null region removes the clip region. Regions are in device units.
VX_PLATFORM_API int SelectClipRgn(HDC dc, HRGN region);
VX_PLATFORM_API int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
VX_PLATFORM_API int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
VX_PLATFORM_API int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
VX_PLATFORM_API int OffsetClipRgn(HDC dc, int dx, int dy);
// The bounds of what can be drawn, in logical units.
VX_PLATFORM_API int GetClipBox(HDC dc, LPRECT rect);
// 1 and a copy of the clip region in the given region, 0 when the context
// has none, -1 on error.
VX_PLATFORM_API int GetClipRgn(HDC dc, HRGN region);
VX_PLATFORM_API BOOL PtVisible(HDC dc, int x, int y);
VX_PLATFORM_API BOOL RectVisible(HDC dc, const RECT* rect);

// ---------------------------------------------------------------- pens and brushes

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_INDEXED 4
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6
#define BS_PATTERN8X8 7
#define BS_DIBPATTERN8X8 8

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

typedef struct tagLOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

typedef struct tagEXTLOGPEN {
    DWORD elpPenStyle;
    DWORD elpWidth;
    UINT elpBrushStyle;
    COLORREF elpColor;
    ULONG_PTR elpHatch;
    DWORD elpNumEntries;
    DWORD elpStyleEntry[1];
} EXTLOGPEN, *PEXTLOGPEN, *LPEXTLOGPEN;

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

VX_PLATFORM_API HPEN CreatePen(int style, int width, COLORREF colour);
VX_PLATFORM_API HPEN CreatePenIndirect(const LOGPEN* pen);
VX_PLATFORM_API HPEN ExtCreatePen(
    DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
VX_PLATFORM_API HBRUSH CreateSolidBrush(COLORREF colour);
VX_PLATFORM_API HBRUSH CreateHatchBrush(int hatch, COLORREF colour);
// The brush keeps its own copy of the bitmap's pixels.
VX_PLATFORM_API HBRUSH CreatePatternBrush(HBITMAP bitmap);
VX_PLATFORM_API HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
VX_PLATFORM_API HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage);
// A shared brush of a system colour; it cannot be deleted.
VX_PLATFORM_API HBRUSH GetSysColorBrush(int index);

// ---------------------------------------------------------------- bitmaps

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3

#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
#define CBM_INIT 0x04

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAPCOREHEADER {
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
} BITMAPCOREHEADER, *PBITMAPCOREHEADER, *LPBITMAPCOREHEADER;

#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
} BITMAPFILEHEADER, *PBITMAPFILEHEADER, *LPBITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagDIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *PDIBSECTION, *LPDIBSECTION;

// Monochrome (1 bit) and 32-bit bitmaps; other depths are kept as 32 bits
// (their initial bits converted). A zero size gives the stock 1x1
// monochrome bitmap.
VX_PLATFORM_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
VX_PLATFORM_API HBITMAP CreateBitmapIndirect(const BITMAP* bitmap);
// Monochrome for a memory context that holds a monochrome bitmap (as it
// does from the start), 32 bits otherwise.
VX_PLATFORM_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
VX_PLATFORM_API HBITMAP CreateDiscardableBitmap(HDC dc, int width, int height);
// A bitmap whose pixels live at *bits for its whole life, in the layout
// the header gives (1, 4, 8, 24 or 32 bits, BI_RGB; 32 bits also
// BI_BITFIELDS with the standard masks; bottom-up for a positive height).
// File mappings are not supported: a section handle fails with
// ERROR_CALL_NOT_IMPLEMENTED.
VX_PLATFORM_API HBITMAP CreateDIBSection(
    HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
VX_PLATFORM_API HBITMAP CreateDIBitmap(
    HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info, UINT usage);
VX_PLATFORM_API int GetDIBits(
    HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
VX_PLATFORM_API int SetDIBits(
    HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
VX_PLATFORM_API int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
    UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
VX_PLATFORM_API int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
    int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// Device-dependent rows: each row padded to an even number of bytes.
VX_PLATFORM_API LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
VX_PLATFORM_API LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits);
VX_PLATFORM_API BOOL SetBitmapDimensionEx(HBITMAP bitmap, int width, int height, LPSIZE previous);
VX_PLATFORM_API BOOL GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size);
VX_PLATFORM_API UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours);
VX_PLATFORM_API UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours);

// ---------------------------------------------------------------- palettes

VX_PLATFORM_API HPALETTE CreatePalette(const LOGPALETTE* palette);
VX_PLATFORM_API HPALETTE CreateHalftonePalette(HDC dc);
VX_PLATFORM_API HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
VX_PLATFORM_API UINT RealizePalette(HDC dc);
VX_PLATFORM_API UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour);
VX_PLATFORM_API UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries);
VX_PLATFORM_API UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
VX_PLATFORM_API BOOL ResizePalette(HPALETTE palette, UINT count);
VX_PLATFORM_API BOOL AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries);
VX_PLATFORM_API UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, LPPALETTEENTRY entries);

// ---------------------------------------------------------------- raster operations

#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
#define NOMIRRORBITMAP 0x80000000u
#define CAPTUREBLT 0x40000000u
#define MAKEROP4(fore, back) ((DWORD)((((back) << 8) & 0xFF000000u) | (fore)))

#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

typedef struct _BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;

#define GRADIENT_FILL_RECT_H 0x00000000
#define GRADIENT_FILL_RECT_V 0x00000001
#define GRADIENT_FILL_TRIANGLE 0x00000002

typedef USHORT COLOR16;
typedef struct _TRIVERTEX {
    LONG x;
    LONG y;
    COLOR16 Red;
    COLOR16 Green;
    COLOR16 Blue;
    COLOR16 Alpha;
} TRIVERTEX, *PTRIVERTEX;
typedef struct _GRADIENT_RECT {
    ULONG UpperLeft;
    ULONG LowerRight;
} GRADIENT_RECT, *PGRADIENT_RECT;
typedef struct _GRADIENT_TRIANGLE {
    ULONG Vertex1;
    ULONG Vertex2;
    ULONG Vertex3;
} GRADIENT_TRIANGLE, *PGRADIENT_TRIANGLE;

VX_PLATFORM_API BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
VX_PLATFORM_API BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, DWORD rop);
VX_PLATFORM_API BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
    int srcWidth, int srcHeight, DWORD rop);
// Foreground raster operation where the mask bit is 1, background where it
// is 0 (the high byte of the MAKEROP4 code). A null mask is a plain BitBlt.
VX_PLATFORM_API BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
    HBITMAP mask, int xMask, int yMask, DWORD rop);
VX_PLATFORM_API BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
    int srcWidth, int srcHeight, UINT transparent);
// Source-over with a premultiplied source.
VX_PLATFORM_API BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
    int srcWidth, int srcHeight, BLENDFUNCTION blend);
VX_PLATFORM_API BOOL GdiAlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
    int srcWidth, int srcHeight, BLENDFUNCTION blend);
VX_PLATFORM_API BOOL GradientFill(
    HDC dc, PTRIVERTEX vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode);
VX_PLATFORM_API BOOL GdiGradientFill(
    HDC dc, PTRIVERTEX vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode);

// ---------------------------------------------------------------- drawing

#define FLOODFILLBORDER 0
#define FLOODFILLSURFACE 1

#define AD_COUNTERCLOCKWISE 1
#define AD_CLOCKWISE 2

VX_PLATFORM_API COLORREF GetPixel(HDC dc, int x, int y);
// The colour actually set, or CLR_INVALID (-1) outside the clip.
VX_PLATFORM_API COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
VX_PLATFORM_API BOOL SetPixelV(HDC dc, int x, int y, COLORREF colour);
VX_PLATFORM_API BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
VX_PLATFORM_API BOOL LineTo(HDC dc, int x, int y);
VX_PLATFORM_API BOOL GetCurrentPositionEx(HDC dc, LPPOINT position);
VX_PLATFORM_API BOOL Polyline(HDC dc, const POINT* points, int count);
VX_PLATFORM_API BOOL PolylineTo(HDC dc, const POINT* points, int count);
VX_PLATFORM_API BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD polylines);
VX_PLATFORM_API BOOL Polygon(HDC dc, const POINT* points, int count);
VX_PLATFORM_API BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons);
VX_PLATFORM_API BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
VX_PLATFORM_API BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
VX_PLATFORM_API BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
VX_PLATFORM_API BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
VX_PLATFORM_API BOOL ArcTo(
    HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
VX_PLATFORM_API BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
VX_PLATFORM_API BOOL Chord(
    HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
VX_PLATFORM_API int SetArcDirection(HDC dc, int direction);
VX_PLATFORM_API int GetArcDirection(HDC dc);
// Fills with the brush (or a system colour index + 1 in the brush handle),
// left and top included, right and bottom left out; ignores the ROP2 mode.
VX_PLATFORM_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
VX_PLATFORM_API int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
VX_PLATFORM_API BOOL InvertRect(HDC dc, const RECT* rect);
// A dotted XOR frame: drawing it twice restores the pixels.
VX_PLATFORM_API BOOL DrawFocusRect(HDC dc, const RECT* rect);
VX_PLATFORM_API BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF colour, UINT type);
VX_PLATFORM_API BOOL FloodFill(HDC dc, int x, int y, COLORREF colour);

// ---------------------------------------------------------------- snapshots

// Writes the bitmap selected into a memory context (or the whole surface
// of a window or screen context) as a PNG file. The bytes are written as
// stored: RGB when every alpha byte is 0 (what plain drawing leaves), RGBA
// otherwise (premultiplied colours stay premultiplied).
VX_PLATFORM_API BOOL vxSnapshotPNG(HDC dc, LPCWSTR path);
VX_PLATFORM_API BOOL vxBitmapSnapshotPNG(HBITMAP bitmap, LPCWSTR path);
// Reads a PNG file into a top-down 32-bit DIB section, the bytes as the
// file has them (alpha 0 for files without alpha), so that a snapshot
// reads back equal; null when the file cannot be read.
VX_PLATFORM_API HBITMAP vxLoadPNGBitmap(LPCWSTR path);
