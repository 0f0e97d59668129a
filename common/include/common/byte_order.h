#pragma once

// Big-endian and little-endian stores and reads of stored bytes, for the
// records that travel or are kept byte by byte. Inline, so that code
// compiled outside the libraries that carry the memory handle module (the
// desktop externals' readers of list images) uses the same definitions.

#include "common/qtypes.h"

inline void writeU16BE(qushort value, void* destination)
{
    auto* bytes = static_cast<qbyte*>(destination);
    bytes[0] = static_cast<qbyte>(value >> 8);
    bytes[1] = static_cast<qbyte>(value);
}

inline void writeU32BE(qulong value, void* destination)
{
    auto* bytes = static_cast<qbyte*>(destination);
    bytes[0] = static_cast<qbyte>(value >> 24);
    bytes[1] = static_cast<qbyte>(value >> 16);
    bytes[2] = static_cast<qbyte>(value >> 8);
    bytes[3] = static_cast<qbyte>(value);
}

inline qushort readU16BE(const void* source)
{
    const auto* bytes = static_cast<const qbyte*>(source);
    return static_cast<qushort>((bytes[0] << 8) | bytes[1]);
}

inline qulong readU32BE(const void* source)
{
    const auto* bytes = static_cast<const qbyte*>(source);
    return (qulong(bytes[0]) << 24) | (qulong(bytes[1]) << 16) | (qulong(bytes[2]) << 8) | bytes[3];
}

inline void writeU16LE(qushort value, void* destination)
{
    auto* bytes = static_cast<qbyte*>(destination);
    bytes[0] = static_cast<qbyte>(value);
    bytes[1] = static_cast<qbyte>(value >> 8);
}

inline void writeU32LE(qulong value, void* destination)
{
    auto* bytes = static_cast<qbyte*>(destination);
    bytes[0] = static_cast<qbyte>(value);
    bytes[1] = static_cast<qbyte>(value >> 8);
    bytes[2] = static_cast<qbyte>(value >> 16);
    bytes[3] = static_cast<qbyte>(value >> 24);
}

inline qushort readU16LE(const void* source)
{
    const auto* bytes = static_cast<const qbyte*>(source);
    return static_cast<qushort>(bytes[0] | (bytes[1] << 8));
}

inline qulong readU32LE(const void* source)
{
    const auto* bytes = static_cast<const qbyte*>(source);
    return qulong(bytes[0]) | (qulong(bytes[1]) << 8) | (qulong(bytes[2]) << 16) | (qulong(bytes[3]) << 24);
}
