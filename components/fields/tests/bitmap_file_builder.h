#pragma once

// Bitmap files for the tests of the picture field's file loading.

#include <cstddef>
#include <vector>

#include "common/qtypes.h"

namespace fieldtest {

// A 24-bit bitmap file of the size, all one colour (blue, green, red bytes).
inline std::vector<qbyte> bitmapFile(int width, int height)
{
    const int stride = ((width * 24 + 31) / 32) * 4;
    const int image = stride * height;
    std::vector<qbyte> file(14 + 40 + static_cast<size_t>(image));
    auto put32 = [&](size_t at, qulong v) {
        for (int i = 0; i < 4; ++i)
            file[at + static_cast<size_t>(i)] = static_cast<qbyte>(v >> (8 * i));
    };
    auto put16 = [&](size_t at, qushort v) {
        file[at] = static_cast<qbyte>(v);
        file[at + 1] = static_cast<qbyte>(v >> 8);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<qulong>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<qulong>(width));
    put32(22, static_cast<qulong>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, static_cast<qulong>(image));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            qbyte* pixel = &file[54 + static_cast<size_t>(y * stride + x * 3)];
            pixel[0] = 0;
            pixel[1] = 200;
            pixel[2] = 0;
        }
    return file;
}

} // namespace fieldtest
