#pragma once

// Small fixtures for drawing tests: a memory context over a top-down
// 32-bit DIB section whose pixels the test reads directly, text dumps of
// pixels, and exact image comparison against golden PNG files.

#include "testsupport/wide_text.h"
#include "vx/win32.h"
#include "vx/win_gdi.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

inline bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream& operator<<(std::ostream& out, const RECT& r)
{
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace vxtest {

class Canvas {
public:
    // A memory context with a width x height 32-bit DIB section, filled
    // with the background colour.
    Canvas(int width, int height, COLORREF background = RGB(255, 255, 255));
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return m_dc; }
    HBITMAP bitmap() const { return m_bitmap; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // The colour of a pixel, read from memory (no clipping).
    COLORREF at(int x, int y) const;
    uint32_t raw(int x, int y) const { return m_bits[static_cast<size_t>(y) * m_width + x]; }
    void setRaw(int x, int y, uint32_t value) { m_bits[static_cast<size_t>(y) * m_width + x] = value; }
    void fill(COLORREF colour);
    // One string per row: '#' where the pixel has the colour, '.' elsewhere.
    std::vector<std::string> rows(COLORREF colour) const;
    // The box of the pixels that have the colour (right and bottom
    // exclusive); all zeros when none has it.
    RECT boxOf(COLORREF colour) const;

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    uint32_t* m_bits = nullptr;
};

// Compares a bitmap with golden/<name>.png of the test sources exactly. On
// a difference it writes <name>.actual.png, <name>.expected.png and
// <name>.diff.png into the test's data folder and says where. With
// VX_UPDATE_GOLDEN=1 in the environment it writes the golden file instead.
testing::AssertionResult matchesGolden(HBITMAP actual, const std::string& name);

// The folder tests may write to (VIMOX_DATA_DIR), created on demand.
std::string dataFolder();
using testsupport::widen;

} // namespace vxtest
