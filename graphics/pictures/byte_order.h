#pragma once

// The pictures' names for reading and writing 16- and 32-bit fields in
// stored bytes, over the shared byte-order helpers. Picture headers from the
// server are big-endian; device-independent bitmap headers and bitmap
// descriptions are little-endian (the order of the system that first wrote
// them). Fields are always read byte by byte, never by copying a struct, so
// alignment and host order never matter.

#include "common/byte_order.h"
#include "common/qtypes.h"

namespace pictures {

inline qushort readBE16(const qbyte* p)
{
    return readU16BE(p);
}

inline qshort readBE16s(const qbyte* p)
{
    return static_cast<qshort>(readU16BE(p));
}

inline qulong readBE32(const qbyte* p)
{
    return readU32BE(p);
}

inline qushort readLE16(const qbyte* p)
{
    return readU16LE(p);
}

inline qulong readLE32(const qbyte* p)
{
    return readU32LE(p);
}

inline qlong readLE32s(const qbyte* p)
{
    return static_cast<qlong>(readU32LE(p));
}

inline void writeBE16(qbyte* p, qushort value)
{
    writeU16BE(value, p);
}

inline void writeBE32(qbyte* p, qulong value)
{
    writeU32BE(value, p);
}

inline void writeLE16(qbyte* p, qushort value)
{
    writeU16LE(value, p);
}

inline void writeLE32(qbyte* p, qulong value)
{
    writeU32LE(value, p);
}

} // namespace pictures
