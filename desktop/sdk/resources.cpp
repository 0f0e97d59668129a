/*
 * Reads strings and bitmaps from a module's resources and draws device-independent bitmaps through
 * GDI. A DIB is handled as raw bytes: its header fields are read at fixed offsets, the colour
 * count gives the size of the colour table, and header plus table gives the start of the pixels.
 * Loading a bitmap joins these steps, since the resource is drawn into a newly created bitmap
 * through the temporary DC. Rectangles here include their right and bottom edges.
 */
#include "desktop/resources.h"

#include "common/byte_order.h"
#include "vx/win32.h"

#include <cstring>

qlong RESloadString(void* hinstance, qlong id, strxxx& s)
{
    if (!hinstance) {
        s.setLength(0);
        return 0;
    }
    // The buffer size is the maximum, so at most maximum - 1 characters
    // arrive and the terminator fits in the string's spare byte.
    const int n = LoadStringA(
        static_cast<HINSTANCE>(hinstance), static_cast<UINT>(id), reinterpret_cast<LPSTR>(s.chars()), s.maxLength());
    s.setLength(static_cast<qbyte>(n > 0 ? n : 0));
    return s.length();
}

qlong RESloadString(void* hinstance, qlong id, char* buffer, qlong size)
{
    // On these early returns the buffer is left untouched, so a caller must test for 0 before
    // reading it.
    if (!hinstance || !buffer || size <= 0)
        return 0;
    return LoadStringA(static_cast<HINSTANCE>(hinstance), static_cast<UINT>(id), buffer, size);
}

qshort RESreadShort(const qbyte* data, qbyte littleEndian)
{
    return static_cast<qshort>(littleEndian ? readU16LE(data) : readU16BE(data));
}

qlong RESreadLong(const qbyte* data, qbyte littleEndian)
{
    return static_cast<qlong>(littleEndian ? readU32LE(data) : readU32BE(data));
}

qshort RESdibColorCount(const qbyte* dib)
{
    if (!dib)
        return 0;
    qshort bits;
    // The 12-byte header stores width and height as 16-bit fields, so its bit count sits at offset
    // 10 instead of 14, and it has no field for the colours used.
    if (RESreadLong(dib, 1) == 12) {
        bits = RESreadShort(dib + 10, 1);
    } else {
        const qlong used = RESreadLong(dib + 32, 1);
        // A stored count wins over the depth. Zero means the full palette of that depth, so 8 bits
        // gives 256.
        if (used != 0)
            return static_cast<qshort>(used);
        bits = RESreadShort(dib + 14, 1);
        if (bits == 24)
            return static_cast<qshort>(RESreadLong(dib + 36, 1));
    }
    switch (bits) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

qlong RESdibColorTableSize(const qbyte* dib)
{
    if (!dib)
        return 0;
    // Table entries take three bytes after the 12-byte header and four after the others. An 8-bit
    // image with a 40-byte header and no stored count needs 256 * 4 = 1024 bytes.
    const qlong perEntry = RESreadLong(dib, 1) == 12 ? 3 : 4;
    return RESdibColorCount(dib) * perEntry;
}

qlong RESdrawDib(void* context, qlong x, qlong y, qlong width, qlong height, const qbyte* dib, qlong srcX, qlong srcY,
    qlong srcWidth, qlong srcHeight, qulong rasterOp)
{
    HDC dc = static_cast<HDC>(context);
    // Without a DIB the area is painted with the brush currently selected in the context, so the
    // raster operation must be one that needs no source.
    if (!dib)
        return PatBlt(dc, x, y, width, height, rasterOp);
    // For an 8-bit image with a 40-byte header and a full palette the pixels start at 40 + 1024 =
    // 1064.
    const qbyte* bits = dib + RESreadLong(dib, 1) + RESdibColorTableSize(dib);
    StretchDIBits(dc, x, y, width, height, srcX, srcY, srcWidth, srcHeight, bits,
        reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS, rasterOp);
    return 1;
}

void RESdrawDibRect(
    void* context, const qbyte* dib, const qrect* source, const qrect* destination, qbyte useDestinationSize)
{
    if (!dib || !destination)
        return;
    qlong dibWidth = 0;
    qlong dibHeight = 0;
    if (RESreadLong(dib, 1) == 40) {
        dibWidth = RESreadLong(dib + 4, 1);
        dibHeight = RESreadLong(dib + 8, 1);
        // A negative height marks rows stored from the top down; only its magnitude counts for the
        // size.
        if (dibHeight < 0)
            dibHeight = -dibHeight;
    }
    if (dibWidth == 0 || dibHeight == 0)
        return; // only the 40-byte header is drawn
    qlong width = dibWidth;
    qlong height = dibHeight;
    if (useDestinationSize) {
        // Both edges belong to the rectangle, hence the + 1: left 0 and right 9 make a width of
        // 10.
        width = destination->right - destination->left + 1;
        height = destination->bottom - destination->top + 1;
    }
    qlong sx = 0, sy = 0, sw = dibWidth, sh = dibHeight;
    if (source) {
        sx = source->left;
        sy = source->top;
        sw = source->right - source->left + 1;
        sh = source->bottom - source->top + 1;
    }
    RESdrawDib(context, destination->left, destination->top, width, height, dib, sx, sy, sw, sh, SRCCOPY);
}

void* RESloadBitMap(void* hinstance, qshort id)
{
    HMODULE module = static_cast<HMODULE>(hinstance);
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP));
    if (!resource)
        return nullptr;
    HGLOBAL data = LoadResource(module, resource);
    if (!data)
        return hinstance ? reinterpret_cast<void*>(LoadBitmapW(static_cast<HINSTANCE>(hinstance), MAKEINTRESOURCEW(id)))
                         : nullptr;
    const auto* dib = static_cast<const qbyte*>(LockResource(data));
    const DWORD size = SizeofResource(module, resource);
    // The order matters: null and short data are ruled out before the header's first field is
    // read.
    if (!dib || size < 40 || RESreadLong(dib, 1) != 40) {
        // A bitmap without the 40-byte info header cannot be drawn here.
        FreeResource(data);
        return nullptr;
    }
    const qlong width = RESreadLong(dib + 4, 1);
    qlong height = RESreadLong(dib + 8, 1);
    if (height < 0)
        height = -height;
    void* bitmap = GDIcreateBitmap(width, height, 0, nullptr);
    if (bitmap) {
        void* context = GDIgetTempDC();
        void* previous = GDIselectBitmap(context, bitmap);
        const qrect r { 0, 0, width - 1, height - 1 };
        RESdrawDibRect(context, dib, &r, &r, 0);
        // GDI lets a bitmap be selected into only one context at a time, so it must leave the
        // temporary one before the caller gets it.
        GDIselectBitmap(context, previous);
    }
    FreeResource(data);
    return bitmap;
}
