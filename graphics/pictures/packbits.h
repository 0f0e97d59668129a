#pragma once

// The PackBits run-length code of colour pixel maps. A control byte n of 0
// to 127 is followed by n + 1 literal bytes; 0x81 to 0xFF by one byte
// repeated 257 - n times; 0x80 ends the stream.

#include "common/qtypes.h"

class handle;

namespace pictures {

// Codes count bytes into out (sized to count + 100, its length set to the
// coded length, the end byte included). False as soon as the coded bytes
// (without the end byte) outnumber the input: the code would not save
// space. False also when memory runs out.
bool packBitsEncode(const qbyte* bytes, qlong count, handle& out);

// Decodes a stream of streamLength bytes into out (sized to expected + 100,
// its length set to the bytes produced). Stops at 0x80, at the end of the
// stream, or when expected bytes have been produced. False when a run would
// write past the expected length or memory runs out.
bool packBitsDecode(const qbyte* stream, qlong streamLength, qlong expected, handle& out);

} // namespace pictures
