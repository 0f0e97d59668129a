#pragma once

// Exact comparison of a drawn image with a committed golden PNG file. On a
// difference the actual, expected and difference images are written to
// the test's data folder; VX_UPDATE_GOLDEN=1 writes the golden file
// instead.

#include "vx/win_gdi.h"

#include <gtest/gtest.h>

#include <string>

namespace golden {

// Compares the bitmap with <folder>/<name>.png.
testing::AssertionResult matches(HBITMAP actual, const std::string& folder, const std::string& name);

} // namespace golden
