// The byte-level pieces of packed cells and row records (packed_cells.h).

#include "tulbmain/packed_cells.h"

#include "common/byte_order.h"

#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// Compact lengths.

qlong compactLengthSize(qlong length)
{
    // Lengths up to 253 are their own single byte, because 254 and 255 announce a two-byte or
    // four-byte length. A negative length gives 1, matching the zero that writeCompactLength
    // stores for it.
    if (length <= 253)
        return 1;
    if (length <= 65535)
        return 3;
    return 5;
}

// Writes the shortest form and returns its size; out needs room for compactLengthSize(length)
// bytes. A length of 300 becomes FE 01 2C.
qlong writeCompactLength(qlong length, qbyte* out)
{
    if (length < 0)
        length = 0;
    if (length <= 253) {
        out[0] = static_cast<qbyte>(length);
        return 1;
    }
    if (length <= 65535) {
        out[0] = 254;
        writeU16BE(static_cast<qushort>(length), out + 1);
        return 3;
    }
    out[0] = 255;
    writeU32BE(static_cast<qulong>(length), out + 1);
    return 5;
}

// Checks only that the length field itself fits; whether the bytes it counts are there is for the
// caller to test. On failure length and used are both 0.
bool readCompactLength(const qbyte* bytes, qlong available, qlong& length, qlong& used)
{
    length = 0;
    used = 0;
    if (!bytes || available < 1)
        return false;
    const qbyte first = bytes[0];
    if (first <= 253) {
        length = first;
        used = 1;
        return true;
    }
    if (first == 254) {
        if (available < 3)
            return false;
        length = readU16BE(bytes + 1);
        used = 3;
        return true;
    }
    if (available < 5)
        return false;
    const qulong value = readU32BE(bytes + 1);
    // A larger value would turn negative in a qlong.
    if (value > 0x7FFFFFFFu)
        return false;
    length = static_cast<qlong>(value);
    used = 5;
    return true;
}

bool readCompactLengthAt(const qbyte* block, qlong blockLength, qlong offset, qlong& length, qlong& used)
{
    if (offset < 0 || offset >= blockLength) {
        length = 0;
        used = 0;
        return false;
    }
    return readCompactLength(block + offset, blockLength - offset, length, used);
}

// ---------------------------------------------------------------------------
// Stored types.

qlong cellSize(const qbyte* bytes, qlong available)
{
    if (available < 1)
        return -1;
    qlong size = kCellTags.steps[bytes[0]].size;
    if (size == kCellStepFromLength) {
        qlong length = 0;
        qlong used = 0;
        // Comparing with the bytes left, instead of adding first, keeps a huge length from
        // overflowing the sum. A length byte of 5 gives 1 + 1 + 5 = 7.
        if (!readCompactLength(bytes + 1, available - 1, length, used) || length > available - 1 - used)
            return -1;
        size = 1 + used + length;
    } else if (size >= kCellStepMarks) {
        size = markedCellSize(static_cast<qbyte>(size));
    }
    return size <= available ? size : -1;
}

// ---------------------------------------------------------------------------
// Row records inside a list.

qlong rowHeaderSizeFor(qlong recordLength)
{
    // The header size counts the bytes after the first one: the flags byte and a length of 0, 1, 2
    // or 4 bytes.
    if (recordLength <= 3)
        return 1;
    if (recordLength <= 255)
        return 2;
    if (recordLength <= 65535)
        return 3;
    return 5;
}

qlong rowHeaderSizeForCells(qlong cellBytes)
{
    if (cellBytes <= 1)
        return 1; // only the end tag: the empty row 01 flags E0
    // The cells start after the size byte, the flags and the length, so the total is cellBytes + 3
    // or + 4. 252 cell bytes make 255 and fit a one-byte length; 253 need the two-byte one.
    if (cellBytes + 3 <= 255)
        return 2;
    if (cellBytes + 4 <= 65535)
        return 3;
    return 5;
}

// Leaves record[1], the flags, untouched. The header size must suit the length, since the casts
// cut it: 300 in one byte would be stored as 44. A header of 1 stores no length.
void writeRowBlockSize(qbyte* record, qlong headerSize, qlong recordLength)
{
    record[0] = static_cast<qbyte>(headerSize);
    switch (headerSize) {
    case 2:
        record[2] = static_cast<qbyte>(recordLength);
        break;
    case 3:
        writeU16BE(static_cast<qushort>(recordLength), record + 2);
        break;
    case 5:
    case kTextRowHeaderSize:
        writeU32BE(static_cast<qulong>(recordLength), record + 2);
        break;
    default:
        break;
    }
}

qlong readBlockLength(const qbyte* bytes)
{
    // Needs four readable bytes; a stored value above 0x7FFFFFFF comes out negative.
    return static_cast<qlong>(readU32BE(bytes));
}

void writeBlockLength(qlong length, qbyte* bytes)
{
    writeU32BE(static_cast<qulong>(length), bytes);
}

void writeDoubleLE(double value, qbyte* bytes)
{
    // Shifting an integer copy gives the same order on any machine: 1.0 is stored as six zero
    // bytes, F0, 3F.
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<qbyte>(bits & 0xFF);
        bits >>= 8;
    }
}

qlong readLongLE(const qbyte* bytes)
{
    // Each byte is widened to unsigned before its shift, so a top byte of 80 or more does not
    // shift into an int's sign bit. FE FF FF FF reads as -2.
    const qulong value = static_cast<qulong>(bytes[0]) | (static_cast<qulong>(bytes[1]) << 8)
        | (static_cast<qulong>(bytes[2]) << 16) | (static_cast<qulong>(bytes[3]) << 24);
    return static_cast<qlong>(value);
}

// The inverse of readLongLE: 258 is stored as 02 01 00 00.
void writeLongLE(qlong value, qbyte* bytes)
{
    const qulong bits = static_cast<qulong>(value);
    bytes[0] = static_cast<qbyte>(bits);
    bytes[1] = static_cast<qbyte>(bits >> 8);
    bytes[2] = static_cast<qbyte>(bits >> 16);
    bytes[3] = static_cast<qbyte>(bits >> 24);
}
