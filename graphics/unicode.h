#pragma once

// Helpers shared by the text converters of this library.

#include <cstdlib>

#include "tulbgui/chr.h"

// Written for a code point above 0x10FFFF, which UTF-16 cannot hold.
constexpr qoschar kUtf16Unencodable = 0x0001;

// UTF-16 units for a code point: 2 for 0x10000 to 0x10FFFF, else 1.
inline qlong utf16UnitsOf(qchar codePoint)
{
    return (codePoint >= 0x10000 && codePoint <= 0x10FFFF) ? 2 : 1;
}

// Writes 1 or 2 units; above 0x10FFFF the single unit 0x0001.
qlong encodeUtf16(qchar codePoint, qoschar* out);

inline qoschar swapUnit(qoschar unit)
{
    return static_cast<qoschar>((unit >> 8) | (unit << 8));
}

inline qulong swap32(qulong value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// The process-wide encoding mode: non-zero when byte text is UTF-8.
qbyte encodingMode();

// The buffer for a result of `units` target units: the converter's inline
// buffer when it fits, else a malloc block that the converter then owns.
// Null (and not owned) when the heap is exhausted or the size is absurd.
template <class Unit> Unit* chooseResultBuffer(Unit* inlineBuffer, qlonglong units, qbool& owned)
{
    owned = qfalse;
    if (units <= kChrInlineUnits)
        return inlineBuffer;
    if (units > 0x7FFFFFFF)
        return nullptr;
    Unit* block = static_cast<Unit*>(std::malloc(sizeof(Unit) * static_cast<size_t>(units)));
    owned = block ? qtrue : qfalse;
    return block;
}
