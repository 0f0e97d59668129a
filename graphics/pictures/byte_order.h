#pragma once

// Readers and writers of 16- and 32-bit fields in stored bytes. Picture
// headers from the server are big-endian; device-independent bitmap headers
// and bitmap descriptions are little-endian (the order of the system that
// first wrote them). Fields are always read byte by byte, never by copying
// a struct, so alignment and host order never matter.

#include "common/qtypes.h"

namespace pictures {

inline qushort readBE16(const qbyte* p)
{
    return static_cast<qushort>((p[0] << 8) | p[1]);
}

inline qshort readBE16s(const qbyte* p)
{
    return static_cast<qshort>(readBE16(p));
}

inline qulong readBE32(const qbyte* p)
{
    return (static_cast<qulong>(p[0]) << 24) | (static_cast<qulong>(p[1]) << 16) | (static_cast<qulong>(p[2]) << 8)
        | static_cast<qulong>(p[3]);
}

inline qushort readLE16(const qbyte* p)
{
    return static_cast<qushort>(p[0] | (p[1] << 8));
}

inline qulong readLE32(const qbyte* p)
{
    return static_cast<qulong>(p[0]) | (static_cast<qulong>(p[1]) << 8) | (static_cast<qulong>(p[2]) << 16)
        | (static_cast<qulong>(p[3]) << 24);
}

inline qlong readLE32s(const qbyte* p)
{
    return static_cast<qlong>(readLE32(p));
}

inline void writeBE16(qbyte* p, qushort value)
{
    p[0] = static_cast<qbyte>(value >> 8);
    p[1] = static_cast<qbyte>(value);
}

inline void writeBE32(qbyte* p, qulong value)
{
    p[0] = static_cast<qbyte>(value >> 24);
    p[1] = static_cast<qbyte>(value >> 16);
    p[2] = static_cast<qbyte>(value >> 8);
    p[3] = static_cast<qbyte>(value);
}

inline void writeLE16(qbyte* p, qushort value)
{
    p[0] = static_cast<qbyte>(value);
    p[1] = static_cast<qbyte>(value >> 8);
}

inline void writeLE32(qbyte* p, qulong value)
{
    p[0] = static_cast<qbyte>(value);
    p[1] = static_cast<qbyte>(value >> 8);
    p[2] = static_cast<qbyte>(value >> 16);
    p[3] = static_cast<qbyte>(value >> 24);
}

} // namespace pictures
