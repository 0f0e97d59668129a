#pragma once

// Run-length coded packed DIBs (8 bits: compression 1, 4 bits: compression
// 2), decoded into a plain bottom-up DIB of the same depth and colour table
// so that every other reader sees only uncompressed rows.

#include "common/qtypes.h"
#include "global_block.h"

#include <cstddef>

namespace pictures {

constexpr qulong kDibCompressionRle8 = 1;
constexpr qulong kDibCompressionRle4 = 2;

// True when the block starts with an info header naming run-length coding.
bool isRunLengthDib(const qbyte* dib, size_t size);

// A new plain DIB with the decoded pixels, or null when the header or the
// coded data is malformed (cut short inside a run or an escape, a depth
// that does not match the code, a top-down height) or memory runs out.
// Pixels that no run sets are index 0; runs and deltas that reach past the
// end of a line or the last line are clipped there.
HGLOBAL decodeRunLengthDib(const qbyte* dib, size_t size);

} // namespace pictures
