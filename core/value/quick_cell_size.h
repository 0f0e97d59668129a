#pragma once

// cellSize for the scans over packed records, with the common cells (runs
// and end tags, fixed values, variable values with a one-byte length)
// measured inline and the rest left to cellSize.

#include "common/qtypes.h"
#include "tulbmain/packed_cells.h"

namespace quickcell {

// The fixed data sizes of the stored types a tag can name (5 bits).
struct FixedSizes {
    qbyte size[32];
    FixedSizes()
    {
        for (qshort stored = 0; stored < 32; ++stored)
            size[stored] = static_cast<qbyte>(storedTypeSize(stored));
    }
};
inline const FixedSizes kFixedSizes;

inline qlong quickCellSize(const qbyte* bytes, qlong available)
{
    if (available < 2)
        return cellSize(bytes, available);
    const qbyte tag = bytes[0];
    const qbyte kind = cellKindOf(tag);
    const qbyte stored = cellStoredTypeOf(tag);
    qlong size = 0;
    if (stored == kStoredNone)
        size = kind <= kCellKindNull ? 2 : 1;
    else if (kind == kCellKindFixed)
        size = 1 + kFixedSizes.size[stored];
    else if (kind == kCellKindVariable && bytes[1] <= 253)
        size = 2 + bytes[1];
    else
        return cellSize(bytes, available);
    return size <= available ? size : -1;
}

} // namespace quickcell
