#pragma once

// Glue between packed DIBs and the drawing layer's bitmaps and contexts,
// shared by the bitmap, pixel-map and picture drawing services.

#include "dib.h"
#include "tulbgui/gdi_types.h"
#include "vx/win_gdi.h"

namespace pictures {

// A memory context with a bitmap selected, both released (the bitmap only
// when owned) when the object goes.
class MemoryDc {
public:
    explicit MemoryDc(HBITMAP bitmap, bool ownsBitmap = false, HDC compatible = nullptr);
    ~MemoryDc();
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;

    HDC dc() const { return m_dc; }
    HBITMAP bitmap() const { return m_bitmap; }
    // False when the bitmap could not be selected (for instance because
    // another context holds it).
    explicit operator bool() const { return m_dc && m_bitmap && m_previous; }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    bool m_owns = false;
};

// A DIB header with room for a full colour table, passed to the drawing
// layer (never a cast of stored bytes).
struct DibInfoBuffer {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];

    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// Fills a header for a bottom-up DIB of the size and depth (BI_RGB).
void fillDibInfo(DibInfoBuffer& buffer, qlong width, qlong height, qulong bits, qulong colors);

// A new DIB section with the DIB's pixels: palette DIBs keep their depth
// and table, deeper ones become 32 bits (alpha kept from 32-bit DIBs, else
// 255). With premultiply, blue, green and red are multiplied by alpha/255.
HBITMAP sectionFromDib(const DibLayout& layout, const qbyte* dib, bool thirtyTwoBits, bool premultiply);

// Width, height and depth of a bitmap; false for anything else.
bool bitmapSize(HGDIOBJ bitmap, qlong& width, qlong& height, qulong& bits);

// A new bottom-up DIB of the bitmap's pixels at the depth (1, 8, 24 or
// 32); palette depths get the table the drawing layer gives. Null for
// anything that is not a bitmap.
HGLOBAL bitmapToDib(HGDIOBJ bitmap, qulong bits);

// Alpha blending goes through the image library's entry, which GDI_init
// loads by name (version 5 or later, more than 15 bits per pixel); without
// it alpha drawing reports false.
bool hasAlphaSupport();

// Copies the source part of a 32-bit bitmap into a section, multiplies
// each pixel by its alpha and blends it into the destination. False when
// alpha is not supported or the drawing layer refuses.
bool alphaBlendBitmap(HDC destination, HBITMAP bitmap, const RECT& source, const RECT& target);

// The screen's pixels per inch, read once.
int screenDpiX();
int screenDpiY();

} // namespace pictures
