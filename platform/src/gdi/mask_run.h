#pragma once

// A run of set pixels in one row of a 1-bit mask: the row and the columns
// from start up to (not including) end, counted from the mask's top-left.

#include <cstdint>
#include <vector>

namespace vx::gdi {

struct MaskRun {
    int32_t row = 0;
    int32_t start = 0;
    int32_t end = 0;
};

// The runs of a mask (rows of pitchBytes bytes, most significant bit
// first), row by row from the top and left to right in each row.
std::vector<MaskRun> maskRuns(const uint8_t* bits, int pitchBytes, int width, int height);

} // namespace vx::gdi
