#pragma once

// zlib inflation of data that the server sent compressed.

#include "common/qtypes.h"
#include "vx/export.h"

// Largest unpacked size accepted: the caller sizes the destination from a
// length that came with the data, so it is capped here as well.
constexpr qlong kGDIuncompressMaxSize = 256 * 1024 * 1024;

// Inflates a zlib stream into dest. destLength is the capacity on the way
// in and the bytes made on the way out. False for bad arguments, a capacity
// above the cap, a stream that does not fit, or corrupt data (destLength is
// then 0).
VX_EXPORT qbool GDIuncompress(qbyte* dest, qlong& destLength, qbyte* source, qlong sourceLength);
