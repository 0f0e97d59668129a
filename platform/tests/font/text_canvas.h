/*
 * Gives the font tests a drawing surface whose pixels they can read directly. TextCanvas selects a
 * bitmap into a memory context, so text drawn through dc() lands in the memory that pixel(),
 * count(), boxOf() and art() read. Callers clear() between drawings, since ink otherwise adds up.
 * The free functions make a font and query whichever font is selected in a context.
 */
#pragma once

// A small white 32-bit memory context to draw text into and read back.

#include "vx/win_error.h"
#include "vx/win_font.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace fonttest {

// Pixels are 0x00RRGGBB in memory (BGRA bytes).
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;
// Red sits in the high colour byte here, whereas RGB(255, 0, 0) as a COLORREF is 0x000000FF; the
// two forms must not be mixed.
constexpr uint32_t kRed = 0x00FF0000;

// Starts inside out so that the first pixel found sets all four edges. A single pixel at (3, 5)
// gives left 3, top 5, right 4, bottom 6, so width and height are 1.
struct Box {
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN; // exclusive
    int bottom = INT_MIN; // exclusive
    bool empty() const { return right <= left; }
    // The empty check also keeps the starting extremes from being subtracted, which would
    // overflow.
    int width() const { return empty() ? 0 : right - left; }
    int height() const { return empty() ? 0 : bottom - top; }
};

class TextCanvas {
public:
    TextCanvas(int width, int height)
        : m_width(width)
        , m_height(height)
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        // The bitmap owns the pixel memory, so m_bits is valid only as long as m_bitmap exists.
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_bits = static_cast<uint32_t*>(bits);
        m_previous = SelectObject(m_dc, m_bitmap);
        clear();
        SetBkMode(m_dc, TRANSPARENT);
        SetTextColor(m_dc, RGB(0, 0, 0));
    }
    ~TextCanvas()
    {
        // The bitmap must be out of the context before it is deleted.
        SelectObject(m_dc, m_previous);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    // A copy would release the same context and bitmap twice.
    TextCanvas(const TextCanvas&) = delete;
    TextCanvas& operator=(const TextCanvas&) = delete;

    bool valid() const { return m_dc && m_bits; }
    HDC dc() const { return m_dc; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    void clear()
    {
        for (int i = 0; i < m_width * m_height; ++i)
            m_bits[i] = kWhite;
    }
    // The mask drops the unused high byte so that only the colour is compared. The coordinates
    // must lie inside the canvas.
    uint32_t pixel(int x, int y) const { return m_bits[y * m_width + x] & 0x00FFFFFF; }

    // The bounds of the pixels of a colour.
    Box boxOf(uint32_t colour) const
    {
        Box box;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                if (pixel(x, y) != colour)
                    continue;
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
        return box;
    }
    int count(uint32_t colour) const
    {
        int n = 0;
        for (int i = 0; i < m_width * m_height; ++i)
            n += (m_bits[i] & 0x00FFFFFF) == colour ? 1 : 0;
        return n;
    }
    // The pixels as text: '#' for black, '.' for white, 'o' for others.
    std::string art() const
    {
        std::string text;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                uint32_t p = pixel(x, y);
                text += p == kBlack ? '#' : p == kWhite ? '.' : 'o';
            }
            // The last row ends with a newline too, so expected pictures need one there.
            text += '\n';
        }
        return text;
    }

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    uint32_t* m_bits = nullptr;
};

// A font made from the usual fields; the caller deletes it.
inline HFONT makeFont(const char16_t* face, int height, int weight = FW_NORMAL, bool italic = false, int escapement = 0,
    bool underline = false)
{
    // The angle, in tenths of a degree, serves as both escapement and orientation, so glyphs turn
    // with their baseline: 900 is a quarter turn.
    return CreateFontW(height, 0, escapement, escapement, weight, italic, underline, FALSE, DEFAULT_CHARSET,
        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

inline std::u16string faceOf(HDC dc)
{
    char16_t name[LF_FACESIZE] = {};
    int copied = GetTextFaceW(dc, LF_FACESIZE, name);
    return copied > 0 ? std::u16string(name) : std::u16string();
}

inline SIZE extentOf(HDC dc, const std::u16string& text)
{
    // Starts at -1 so that an unfilled result cannot pass for a real extent.
    SIZE size { -1, -1 };
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

} // namespace fonttest
