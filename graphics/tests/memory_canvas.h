#pragma once

// A memory device context with a white 32-bit bitmap, for pixel probes in
// the drawing tests.

#include "vx/win32.h"

namespace test {

class MemoryCanvas {
public:
    MemoryCanvas(int width, int height)
        : m_width(width)
        , m_height(height)
    {
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateBitmap(width, height, 1, 32, nullptr);
        m_old = SelectObject(m_dc, m_bitmap);
        PatBlt(m_dc, 0, 0, width, height, WHITENESS);
    }
    ~MemoryCanvas()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;

    HDC dc() const { return m_dc; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The colour of a pixel, without its alpha byte.
    COLORREF at(int x, int y) const { return GetPixel(m_dc, x, y) & 0xFFFFFF; }

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};

} // namespace test
