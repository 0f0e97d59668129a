#pragma once

// The entropy decoding of a single-scan baseline (sequential, Huffman
// coded, 8-bit) picture, put in the place of libjpeg's own once
// jpeg_start_decompress has set the picture up. libjpeg still reads the
// markers, checks the tables and does everything after the coefficients
// (inverse DCT, upsampling, colour conversion).
//
// The coefficients are those libjpeg's decoder gives, bit for bit, for any
// data, corrupt or not: the same bytes are taken from the source at the
// same moments (six at a time while much data lies ahead, then one at a
// time near the end of the data), a marker met
// in the data ends it with zero bits and the same warning, a bad code gives
// a zero, and a block decoded again after a marker was met ahead keeps what
// the first attempt wrote there. What differs is the cost: one table
// look-up gives a code, its run and, when the value's bits follow within
// the look-up, the value itself, and six bytes without a 0xFF come in with
// one load.
//
// A picture with restart segments stays with libjpeg: the library decodes
// those one byte at a time throughout, and with corrupt data where exactly
// it stands in the source at each restart marker shows in its warnings;
// decoded whole MCUs at a time, such a picture would give the same pixels
// but not always the same warnings.

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace fennick {

// Takes the entropy decoding over for the rest of the picture when the
// picture is one this decoder handles, and says whether it did. Call it
// right after jpeg_start_decompress, before any scanline is read. Its
// memory comes from the picture's pool and goes with it; it uses the
// codec's client_data.
bool useFastHuffmanDecoder(j_decompress_ptr codec);

} // namespace fennick
