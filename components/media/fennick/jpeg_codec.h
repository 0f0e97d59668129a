#pragma once

// The JPEG codec of the picture field, over the system's libjpeg: decodes a
// JPEG stream held in memory into a pixel map, and encodes a pixel map into
// a JPEG stream written to a C stream or to memory.
//
// Decoding gives a 32-bit map (blue, green, red, 255) for colour pictures
// and an 8-bit map with a colour table for greyscale pictures and for the
// colour-mapped output of fast mode. Every fatal libjpeg error (corrupt or
// empty data, an unsupported picture, a picture above the drawing layer's
// caps) gives null; nothing is shown to the user.

#include <cstdio>
#include <vector>

#include "common/qtypes.h"
#include "tulbgui/pixmap.h"

namespace fennick {

// Bits of the decode flags.
constexpr qlong kDecodeFast = 1; // integer DCT, one-pass ordered dithering to 256 colours
constexpr qlong kDecodeNoSmooth = 2; // no fancy upsampling

// A new pixel map that the caller deletes with GDIdeleteHPIXMAP, or null.
HPIXMAP decodeJpeg(const qbyte* stream, qlong length, qlong flags);

// Encodes a map of 8 (through its colour table), 24 or 32 bits with
// libjpeg's default settings; other depths are refused. The stream is
// flushed, not closed. False on any failure.
bool encodeJpeg(HPIXMAP map, std::FILE* stream);
// The same into memory: the JPEG bytes, empty on failure.
std::vector<qbyte> encodeJpegToMemory(HPIXMAP map);

// Warnings libjpeg reported during the last decode (a stream that ended
// early gives one); for tests.
int lastDecodeWarnings();

} // namespace fennick
