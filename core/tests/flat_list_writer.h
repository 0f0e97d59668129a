#pragma once

// Flattened lists, definitions and row records written byte by byte, apart
// from the library's own writer, so that tests can hand the reader forms
// the writer never makes (a cell written with a length, a record without
// end tag, a run of 0 columns) and check what it reads from them.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace flatwriter {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

inline void set32(Bytes& out, size_t at, uint32_t value)
{
    out[at] = static_cast<uint8_t>(value >> 24);
    out[at + 1] = static_cast<uint8_t>(value >> 16);
    out[at + 2] = static_cast<uint8_t>(value >> 8);
    out[at + 3] = static_cast<uint8_t>(value);
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Cells.
inline Bytes integerCell(int32_t value) // kind 3, stored type 4
{
    Bytes out { 0x64 };
    put32(out, static_cast<uint32_t>(value));
    return out;
}

inline Bytes doubleBytes(double value) // little-endian IEEE double
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    Bytes out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return out;
}

inline Bytes doubleCell(double value) // kind 3, stored type 3
{
    return concat({ { 0x63 }, doubleBytes(value) });
}

// Kind 4 of stored type t: a length below 254, then the bytes.
inline Bytes variableCell(uint8_t storedType, const Bytes& data)
{
    return concat({ { static_cast<uint8_t>(0x80 | storedType), static_cast<uint8_t>(data.size()) }, data });
}

inline Bytes textCell(const std::string& bytes) // stored type 1
{
    return variableCell(1, Bytes(bytes.begin(), bytes.end()));
}

// A row record inside a list: header size 2 (flags 0, the record's length
// in one byte), the cells, and the end tag 0xE0 unless endTag is false.
inline Bytes listRecord(const Bytes& cells, bool endTag = true)
{
    Bytes out { 2, 0, 0 };
    out.insert(out.end(), cells.begin(), cells.end());
    if (endTag)
        out.push_back(0xE0);
    out[2] = static_cast<uint8_t>(out.size());
    return out;
}

// A text-list row: header size 9 (flags, length, the 32-bit value in
// little-endian order), the end tag, then the text's bytes.
inline Bytes textRecord(const std::string& text, int32_t value, uint8_t endTag = 0xE0)
{
    Bytes out { 9, 0, 0, 0, 0, 0 };
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    out.push_back(endTag);
    out.insert(out.end(), text.begin(), text.end());
    set32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

// Packed column information: type in bits 16-23, subtype in 24-31, length
// in 0-15.
inline int32_t columnInfo(uint8_t type, uint8_t subtype, uint16_t length = 0)
{
    return static_cast<int32_t>((static_cast<uint32_t>(subtype) << 24) | (static_cast<uint32_t>(type) << 16) | length);
}

// A flattened list of type 1 or 2 with rows 1..n (row 0 is written here);
// the definition is put after the header when given.
inline Bytes flatList(
    uint8_t type, const std::vector<Bytes>& rows, const Bytes& definition = {}, const Bytes& extraRow = {})
{
    Bytes rowsPart { 0, 0, 0, 0 };
    if (type == 2) {
        const Bytes empty = textRecord("", 0);
        rowsPart.insert(rowsPart.end(), empty.begin(), empty.end());
    } else {
        rowsPart.insert(rowsPart.end(), { 1, 0, 0xE0 });
    }
    for (const Bytes& row : rows)
        rowsPart.insert(rowsPart.end(), row.begin(), row.end());
    const uint32_t rowsOffset = static_cast<uint32_t>(32 + definition.size());
    const uint32_t extraOffset = rowsOffset + static_cast<uint32_t>(rowsPart.size());
    const uint32_t total = extraOffset + static_cast<uint32_t>(extraRow.size());
    Bytes out { 0x82, type, 0, 32 };
    put32(out, rowsOffset);
    put32(out, total);
    put32(out, type == 2 ? 11 : 3);
    put32(out, static_cast<uint32_t>(rows.size()));
    put32(out, 1000000000);
    put32(out, rows.empty() ? 0 : 1);
    put32(out, extraOffset);
    return concat({ out, definition, rowsPart, extraRow });
}

// A flattened definition: one row per column with its packed information
// and its name (bytes as given).
inline Bytes flatDefinition(const std::vector<std::pair<int32_t, std::string>>& columns)
{
    std::vector<Bytes> rows;
    rows.reserve(columns.size());
    for (const auto& [info, name] : columns)
        rows.push_back(listRecord(concat({ integerCell(info), textCell(name) })));
    const Bytes list = flatList(1, rows);
    const uint32_t total = static_cast<uint32_t>(22 + list.size());
    Bytes out { 0x81, 0, 0, 22 };
    put32(out, total);
    put32(out, total);
    put32(out, total);
    out.push_back(0);
    out.push_back(0);
    put32(out, total);
    return concat({ out, list });
}

} // namespace flatwriter
