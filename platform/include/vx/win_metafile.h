#pragma once

// Metafiles: recording contexts that keep the drawing calls made on them
// instead of drawing, in the 16-bit Windows form or the enhanced form, and
// the players that draw a metafile again. Both live in memory only (a file
// name is refused).

#include "vx/win_gdi.h"

VX_DECLARE_HANDLE(HMETAFILE);
VX_DECLARE_HANDLE(HENHMETAFILE);

typedef struct tagMETAFILEPICT {
    LONG mm;
    LONG xExt;
    LONG yExt;
    HMETAFILE hMF;
} METAFILEPICT, *LPMETAFILEPICT;

VX_PLATFORM_API HDC CreateMetaFileW(LPCWSTR file);
VX_PLATFORM_API HMETAFILE CloseMetaFile(HDC dc);
VX_PLATFORM_API BOOL DeleteMetaFile(HMETAFILE metafile);
// The metafile's bytes; with a null buffer the size needed.
VX_PLATFORM_API UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, LPVOID buffer);
// A metafile from bytes; null (ERROR_INVALID_DATA) when a record is
// malformed, so a broken metafile is refused before anything is drawn.
VX_PLATFORM_API HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data);
// Plays the records on the context with its own mapping; the context's
// state is the same afterwards.
VX_PLATFORM_API BOOL PlayMetaFile(HDC dc, HMETAFILE metafile);

// The frame, when given, is in 0.01 mm; else it is the bounds of what is
// drawn. The reference context's measures are the screen's.
VX_PLATFORM_API HDC CreateEnhMetaFileW(HDC reference, LPCWSTR file, const RECT* frame, LPCWSTR description);
VX_PLATFORM_API HENHMETAFILE CloseEnhMetaFile(HDC dc);
VX_PLATFORM_API BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
VX_PLATFORM_API UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, LPBYTE buffer);
VX_PLATFORM_API HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data);
// Plays the records so that the picture's frame fills the rectangle
// (logical units of the context, right and bottom exclusive).
VX_PLATFORM_API BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect);
