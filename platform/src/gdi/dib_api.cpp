// Transfers between device-independent bitmaps and bitmaps or contexts.

#include "bitmap.h"
#include "brush.h"
#include "common/guarded.h"
#include "dc.h"
#include "dib.h"
#include "metafile_recording.h"
#include "palette.h"
#include "raster.h"

#include "vx/win_error.h"

#include <algorithm>
#include <cstring>

using namespace vx::gdi;

namespace {

// The colour table GetDIBits writes for a depth: the bitmap's own when the
// depths match, else the default table.
std::vector<RGBQUAD> outputTable(const Surface& s, int bitsPerPixel)
{
    if (s.bitsPerPixel() == bitsPerPixel)
        return s.colours();
    return defaultColourTable(bitsPerPixel);
}

// A layout for `lines` rows of a DIB described by info, with the table
// given (GetDIBits fills the table itself).
std::optional<DibLayout> rowsLayout(const BITMAPINFO* info, int width, int lines, UINT usage, const Dc* dc)
{
    // Width, height and row size are replaced after parsing, while direction, depth and colours
    // stay as the header gives them. wrapDib finds the top row from the height, so a buffer
    // holding only some of the scans needs the count of those scans here, not the height of the
    // whole DIB.
    auto layout = parseDib(info, usage, dc);
    if (!layout)
        return std::nullopt;
    layout->width = width;
    layout->height = lines;
    layout->rowBytes = dibRowBytes(width, layout->bitsPerPixel);
    return layout;
}

// Both corners go through the mapping and the size is their difference, so a mapping that flips an
// axis gives blit a negative width or height.
int blitDib(Dc& dc, int xDest, int yDest, int destWidth, int destHeight, const Surface& source, int sourceX,
    int sourceY, int sourceWidth, int sourceHeight, DWORD rop)
{
    BlitRequest request;
    RECT r = { xDest, yDest, xDest + destWidth, yDest + destHeight };
    POINT a = toDevice(dc, r.left, r.top);
    POINT b = toDevice(dc, r.right, r.bottom);
    request.x = a.x;
    request.y = a.y;
    request.width = b.x - a.x;
    request.height = b.y - a.y;
    request.source = &source;
    request.sourceX = sourceX;
    request.sourceY = sourceY;
    request.sourceWidth = sourceWidth;
    request.sourceHeight = sourceHeight;
    request.sourceBackground = resolveColour(dc, dc.state().backgroundColour);
    request.rop = rop;
    request.stretchMode = dc.state().stretchMode;
    // Declared outside the branch because the request keeps a pointer to it that must still be
    // valid when blit runs.
    Paint pattern;
    if (rop3UsesPattern(rop3Index(rop))) {
        pattern = realizeBrush(dc, dc.state().brush.as<Brush>());
        request.pattern = &pattern;
    }
    blit(dc, request);
    return 1;
}

} // namespace

// Works in three ways: with no bits and a bit count of 0 it describes the bitmap in the header;
// with no bits and a depth it fills in header and colour table; with bits it also copies scans and
// returns how many. The caller's width and height are replaced by the bitmap's, and only the sign
// of the height counts, so the bits need room for rows of the bitmap's width.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage)
{
    return vxguard::guarded<int>(
        0,
        [&]() -> int {
            GdiLock lock(gdiMutex());
            auto context = findDc(dc);
            auto object = findBitmap(bitmap);
            if (!context || !object || !info) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            Surface& s = object->surface();
            BITMAPINFOHEADER& h = info->bmiHeader;
            // The fields below belong to BITMAPINFOHEADER, so the shorter core header is refused
            // here although parseDib reads it.
            if (h.biSize < sizeof(BITMAPINFOHEADER)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            if (!bits && h.biBitCount == 0) {
                // Describe the bitmap.
                if (object->isDibSection()) {
                    h = object->dibHeader();
                } else {
                    h.biWidth = s.width();
                    h.biHeight = s.height();
                    h.biPlanes = 1;
                    h.biBitCount = static_cast<WORD>(s.bitsPerPixel());
                    h.biCompression = BI_RGB;
                    h.biSizeImage = static_cast<DWORD>(dibRowBytes(s.width(), s.bitsPerPixel()) * s.height());
                    h.biXPelsPerMeter = 0;
                    h.biYPelsPerMeter = 0;
                    h.biClrUsed = 0;
                    h.biClrImportant = 0;
                }
                return s.height();
            }
            int depth = h.biBitCount;
            if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            bool bottomUp = h.biHeight >= 0;
            h.biWidth = s.width();
            h.biHeight = bottomUp ? s.height() : -s.height();
            h.biPlanes = 1;
            if (h.biCompression != BI_BITFIELDS || depth != 32)
                h.biCompression = BI_RGB;
            // This is the size of the whole bitmap, even if fewer scans are asked for: 10 pixels
            // at 24 bits take 30 bytes, padded to 32 per row.
            h.biSizeImage = static_cast<DWORD>(dibRowBytes(s.width(), depth) * s.height());
            std::vector<RGBQUAD> table;
            if (depth <= 8) {
                table = outputTable(s, depth);
                // The bitmap's own table may be shorter, so it is filled up with black; the caller
                // therefore needs room for every entry of the depth, 1024 bytes at 8 bits as
                // RGBQUADs.
                table.resize(size_t(1) << depth, RGBQUAD { 0, 0, 0, 0 });
                h.biClrUsed = 0;
                if (usage == DIB_PAL_COLORS) {
                    WORD* indices = reinterpret_cast<WORD*>(info->bmiColors);
                    for (size_t i = 0; i < table.size(); ++i)
                        indices[i] = static_cast<WORD>(i);
                } else {
                    std::memcpy(info->bmiColors, table.data(), table.size() * sizeof(RGBQUAD));
                }
            } else if (h.biCompression == BI_BITFIELDS) {
                DWORD* masks = reinterpret_cast<DWORD*>(info->bmiColors);
                masks[0] = 0x00FF0000u;
                masks[1] = 0x0000FF00u;
                masks[2] = 0x000000FFu;
            }
            if (!bits)
                return s.height();
            // Refusing a start past the last scan also keeps the unsigned subtraction below from
            // wrapping. The minimum is taken unsigned, so a huge line count is cut to the scans
            // left before it becomes an int.
            if (start >= static_cast<UINT>(s.height()))
                return 0;
            int n = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(s.height()) - start));
            if (n <= 0)
                return 0;
            // The layout covers just the n scans copied, so bits points at the first of them, not
            // at scan 0.
            DibLayout layout;
            layout.width = s.width();
            layout.height = n;
            layout.bottomUp = bottomUp;
            layout.bitsPerPixel = depth;
            layout.rowBytes = dibRowBytes(s.width(), depth);
            layout.colours = table;
            auto out = wrapDib(layout, bits);
            if (!out)
                return 0;
            // Scan lines count from the bottom of a bottom-up DIB.
            int firstRow = bottomUp ? s.height() - static_cast<int>(start) - n : static_cast<int>(start);
            // With 10 rows, start 2 and 3 scans, a bottom-up copy begins at row 5: rows 5 to 7
            // from the top are scans 4 to 2.
            convertPixels(s, 0, firstRow, *out, 0, 0, s.width(), n);
            return n;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    return vxguard::guarded<int>(
        0,
        [&]() -> int {
            GdiLock lock(gdiMutex());
            // The context only supplies the palette for DIB_PAL_COLORS, so it may be null, and a
            // handle that is not found does not fail the call.
            auto context = dc ? findDc(dc) : nullptr;
            auto object = findBitmap(bitmap);
            if (!object || !bits || !info || object->stock()) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            Surface& s = object->surface();
            auto full = parseDib(info, usage, context.get());
            if (!full || start >= static_cast<UINT>(full->height))
                return 0;
            int n = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(full->height) - start));
            // The header is read twice: full gives the height that start and direction refer to,
            // this layout the n rows that bits really hold.
            auto layout = rowsLayout(info, full->width, n, usage, context.get());
            auto in = layout ? wrapDib(*layout, bits) : nullptr;
            if (!in)
                return 0;
            // Row k of the given rows (from the top) is DIB row firstRow + k.
            int firstRow = full->bottomUp ? full->height - static_cast<int>(start) - n : static_cast<int>(start);
            // Rows and columns outside the bitmap are dropped. A bottom-up DIB of 10 rows with
            // start 0 and 4 lines has firstRow 6; on a bitmap of 8 rows, rows 6 and 7 are written
            // from given rows 0 and 1, and the call still returns 4.
            int width = std::min(s.width(), full->width);
            int top = std::max(firstRow, 0);
            int bottom = std::min(firstRow + n, s.height());
            if (top < bottom && width > 0)
                convertPixels(*in, 0, top - firstRow, s, 0, top, width, bottom - top);
            s.touch();
            return n;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

HBITMAP CreateDIBitmap(
    HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info, UINT usage)
{
    if (!header) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int width = header->biWidth;
    int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP bitmap = nullptr;
    {
        // The block ends the lock before SetDIBits, which takes it itself.
        GdiLock lock(gdiMutex());
        auto context = dc ? findDc(dc) : nullptr;
        if (dc && !context) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // The new bitmap has 1 or 32 bits whatever depth the header names; with a context, only a
        // memory context on a 1-bit surface gives the former.
        bool mono
            = context ? (context->isMemory() && context->surface()->bitsPerPixel() == 1) : header->biBitCount == 1;
        bitmap = CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
    }
    if (bitmap && (init & CBM_INIT) && bits && info) {
        // A failed fill deletes the bitmap, since the caller gets no handle to free it with.
        if (SetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bits, info, usage) == 0) {
            DeleteObject(bitmap);
            return nullptr;
        }
    }
    return bitmap;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
    UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    return vxguard::guarded<int>(
        0,
        [&]() -> int {
            GdiLock lock(gdiMutex());
            auto context = findDc(dc);
            if (!context || !bits || !info) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            auto full = parseDib(info, usage, context.get());
            if (!full || lines == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
                return 0;
            int n = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(full->height)));
            auto layout = rowsLayout(info, full->width, n, usage, context.get());
            auto in = layout ? wrapDib(*layout, bits) : nullptr;
            if (!in)
                return 0;
            int w = static_cast<int>(width);
            int h = static_cast<int>(height);
            // The source rectangle's corner is its lower left in a bottom-up
            // DIB; the given rows are scans startScan .. startScan + n - 1.
            int top = full->bottomUp ? static_cast<int>(startScan) + n - ySrc - h : ySrc - static_cast<int>(startScan);
            // Only the corner is mapped; width and height are taken as device pixels, so the
            // picture is not scaled by the mapping mode.
            POINT p = toDevice(*context, xDest, yDest);
            BlitRequest request;
            request.x = p.x;
            request.y = p.y;
            request.width = w;
            request.height = h;
            request.source = in.get();
            request.sourceX = xSrc;
            // In a bottom-up DIB, startScan 0, 10 lines, ySrc 2 and height 3 give row 5. The value
            // can be negative: startScan 4 with 2 lines, ySrc 0 and height 10 give -4.
            request.sourceY = top;
            request.sourceWidth = w;
            request.sourceHeight = h;
            request.sourceBackground = resolveColour(*context, context->state().backgroundColour);
            blit(*context, request);
            return n;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
    int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    // Recording comes before the checks, so a call that fails below has been passed to the
    // recorder too.
    if (metafile::recording())
        metafile::recordDibits(
            dc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, bits, info, usage, rop);
    try {
        GdiLock lock(gdiMutex());
        auto context = findDc(dc);
        if (!context || !info) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        auto layout = parseDib(info, usage, context.get());
        if (!layout)
            return 0;
        std::shared_ptr<Surface> in;
        // A raster operation without a source leaves in null, so null bits are accepted for it;
        // the header must still parse.
        if (rop3UsesSource(rop3Index(rop))) {
            in = wrapDib(*layout, bits);
            if (!in)
                return 0;
        }
        int top = layout->bottomUp ? layout->height - ySrc - srcHeight : ySrc;
        if (in) {
            blitDib(*context, xDest, yDest, destWidth, destHeight, *in, xSrc, top, srcWidth, srcHeight, rop);
        } else {
            // The operation reads no source; a 1x1 stand-in keeps the
            // copy path the same.
            auto empty = Surface::create(1, 1, 32);
            if (!empty)
                return 0;
            blitDib(*context, xDest, yDest, destWidth, destHeight, *empty, 0, 0, destWidth, destHeight, rop);
        }
        // The result is the height of the DIB, not the number of rows drawn.
        return layout->height;
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
