#pragma once

// The drawing entry points tell the metafile recorder what they are asked
// to do when their context is a recording context. A recording context is
// an ordinary memory context as well (attributes, selections and mapping
// behave as usual, and what it draws lands in its 1x1 bitmap); the calls
// below add the records. They cost one atomic read while no recording
// context exists.

#include "metafile_format.h"

#include <atomic>

namespace vx::gdi::metafile {

extern std::atomic<int> g_recordingContexts;

inline bool recording()
{
    return g_recordingContexts.load(std::memory_order_relaxed) != 0;
}

inline Record op(Op kind, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0, int32_t e = 0, int32_t f = 0)
{
    Record r;
    r.op = kind;
    r.a = a;
    r.b = b;
    r.c = c;
    r.d = d;
    r.e = e;
    r.f = f;
    return r;
}

// Adds a record when the context records (before the call changes it).
void record(HDC dc, Record record);
void recordColour(HDC dc, Op kind, COLORREF colour);
void recordSelect(HDC dc, HGDIOBJ object);
void recordDelete(HGDIOBJ object);
void recordPoints(HDC dc, Op kind, const POINT* points, int count);
void recordPolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons);
void recordText(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
void recordFill(HDC dc, const RECT& rect, HBRUSH brush);
void recordBlit(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcWidth,
    int srcHeight, DWORD rop);
void recordDibits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
    int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// A recording context that is deleted without being closed.
void forgetContext(HDC dc);

} // namespace vx::gdi::metafile
