#pragma once

// Rows of AlphaBlend between 32-bit surfaces without stretching. Every
// byte of a pixel (alpha included) is one channel, and all products are
// divided by 255 with rounding as mulDiv255 does, so that these rows give
// exactly what the general per-pixel path gives.

#include <cstddef>
#include <cstdint>

namespace vx::gdi {

// a * b / 255 rounded to nearest, exact for a, b in 0..255.
inline uint32_t mulDiv255(uint32_t a, uint32_t b)
{
    uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// Source-over with a premultiplied source scaled by a constant alpha:
// s' = s * constant / 255 per channel, then d = min(255, s' + d * (255 -
// alpha of s') / 255).
void blendPremultipliedRow(uint32_t* destination, const uint32_t* source, size_t count, uint32_t constant);

// A mix by a constant alpha alone: d = s * constant / 255 + d * (255 -
// constant) / 255 per channel.
void blendConstantRow(uint32_t* destination, const uint32_t* source, size_t count, uint32_t constant);

// The same, one pixel at a time: the reference the rows above must equal.
uint32_t blendPremultipliedPixel(uint32_t destination, uint32_t source, uint32_t constant);
uint32_t blendConstantPixel(uint32_t destination, uint32_t source, uint32_t constant);

} // namespace vx::gdi
