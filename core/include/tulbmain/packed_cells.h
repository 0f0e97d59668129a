#pragma once

// The bytes of packed cells and row records, as lists store and flatten
// them: cell tags and stored types, compact lengths, cell sizes, the headers
// of row records inside a list, and the fixed-width integers and floating
// numbers of the flattened forms. Nothing here knows values or lists, so
// code outside the value library that reads a list's flattened bytes (the
// desktop externals) compiles the same definitions. The byte layouts are
// described in flattened_list.h.

#include "common/qtypes.h"

#include <bit>
#include <cstdint>
#include <cstring>

// Cell tags.
constexpr qbyte kCellEnd = 0xE0; // this and every further column empty
constexpr qbyte kCellKindEmpty0 = 0; // empty value (also a run of empty columns)
constexpr qbyte kCellKindEmpty = 1; // empty value (written for empties and integer 0)
constexpr qbyte kCellKindNull = 2; // null value (also a run of null columns)
constexpr qbyte kCellKindFixed = 3; // a fixed-size value follows
constexpr qbyte kCellKindVariable = 4; // compact length and bytes follow
constexpr qbyte kCellKindReserved = 5; // 4 bytes that read as an empty value
constexpr qbyte kCellKindOne = 6; // the integer 1
constexpr qbyte kCellKindListById = 7; // 0, then the 4-byte id of a list of this process

inline qbyte cellTag(qbyte kind, qbyte storedType)
{
    return static_cast<qbyte>((kind << 5) | (storedType & 0x1F));
}
inline qbyte cellKindOf(qbyte tag)
{
    return static_cast<qbyte>(tag >> 5);
}
inline qbyte cellStoredTypeOf(qbyte tag)
{
    return static_cast<qbyte>(tag & 0x1F);
}

// Stored types.
enum StoredType : qbyte {
    kStoredNone = 0,
    kStoredCharacter = 1,
    kStoredCharacterSet1 = 2,
    kStoredDouble = 3, // 8 bytes, little-endian IEEE double
    kStoredInteger = 4, // 4 bytes
    kStoredHundredths = 5, // 4 bytes: the number x 100, rounded
    kStoredLongInteger = 6,
    kStoredByte = 7,
    kStoredDate = 8, // 16-bit year, month, day
    kStoredTime = 9, // hour + 1, minute
    kStoredDateTime = 10, // 8 bytes, see row_packing.cpp
    kStoredBoolean = 11,
    kStoredBinary = 12,
    kStoredPicture = 13,
    kStoredList = 14,
    kStoredRowDefinition = 15,
    kStoredRow = 16,
    kStoredShort = 17,
    kStoredExecutive = 18,
    kStoredCalculation = 19,
    kStoredConstant = 20,
    kStoredSingleRowList = 21,
    kStoredObject = 22,
};

// The tag cell of a list held by id: kind 7, stored type 14.
constexpr qbyte kCellListById = 0xEE;
// The handle-table kind of lists that packed records refer to by id.
constexpr qulong kListIdHandleKind = 33; // VX_HANDLE_KIND_USER + 1

// Markers and header lengths of the flattened forms.
constexpr qbyte kFlatListMarker = 0x82;
constexpr qbyte kFlatRdefMarker = 0x81;
constexpr qlong kFlatListHeaderLength = 32;
constexpr qlong kFlatRdefHeaderLength = 22;

// Largest byte count that row stores and records may reach.
constexpr qlong kRowStoreLimit = 0x7F000000;
// Row size of a fixed-size list whose definition has a variable column.
constexpr qlong kRowSizeUnstorable = 2147483632;
// Row sizes of an empty row in list types 1 and 2.
constexpr qlong kEmptyRowSize = 3;
constexpr qlong kEmptyTextRowSize = 11;
// Header size of every text-list row.
constexpr qlong kTextRowHeaderSize = 9;
// Nesting of lists, rows and definitions that the readers accept.
constexpr int kFlatNestingLimit = 24;

// ---------------------------------------------------------------------------
// Compact lengths: one byte below 254; 254 and 16 bits; 255 and 32 bits.

qlong compactLengthSize(qlong length);
// Writes the compact length; returns the bytes written (1, 3 or 5).
qlong writeCompactLength(qlong length, qbyte* out);
// Reads a compact length from at most available bytes. False when the
// bytes end inside it or the 32-bit form is above 0x7FFFFFFF.
bool readCompactLength(const qbyte* bytes, qlong available, qlong& length, qlong& used);
// The same at an offset of a block, checked against the block's used length.
bool readCompactLengthAt(const qbyte* block, qlong blockLength, qlong offset, qlong& length, qlong& used);

// ---------------------------------------------------------------------------
// Stored types.

// The fixed data size of a stored type; 0 for the variable-size types and
// for codes without a fixed size.
qlong storedTypeSize(qshort storedType);
// Size of the cell at bytes (tag and data); -1 when it runs past available.
qlong cellSize(const qbyte* bytes, qlong available);

// ---------------------------------------------------------------------------
// Row records inside a list.

// Header size for a record of total length L (h = 1, 2, 3 or 5).
qlong rowHeaderSizeFor(qlong recordLength);
// Header size of a record whose cells (end tag included) take cellBytes.
qlong rowHeaderSizeForCells(qlong cellBytes);
// The total length a row record states in its header; -1 when the header
// is not one of the forms (h = 1, 2, 3, 5 or 9) or runs past available.
qlong rowBlockSize(const qbyte* record, qlong available);
// Writes h, keeps the flags byte, and writes the length field.
void writeRowBlockSize(qbyte* record, qlong headerSize, qlong recordLength);

// 32-bit big-endian length fields of the flattened headers.
qlong readBlockLength(const qbyte* bytes);
void writeBlockLength(qlong length, qbyte* bytes);

// 8-byte little-endian double and 32-bit little-endian value. Reading a
// double is inline: the cell readers read one per number cell.
inline double readDoubleLE(const qbyte* bytes)
{
    uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&bits, bytes, 8);
    } else {
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | bytes[i];
    }
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}
void writeDoubleLE(double value, qbyte* bytes);
qlong readLongLE(const qbyte* bytes);
void writeLongLE(qlong value, qbyte* bytes);
