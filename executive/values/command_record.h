#pragma once

// Command records: the byte form of a client method's commands, and the
// record object through which handlers read a command's parameters.
//
// A method's command bytes begin with one byte that is not read; records
// follow from offset 1 without gaps. A record is a 16-bit big-endian
// command number, a length byte L, then for L = 254 a 16-bit and for
// L = 255 a 32-bit big-endian data length (header 3, 5 or 7 bytes), then
// the data: the packed record of a row whose columns are the parameters
// (1 the main expression, 2 the option bits, 3 and 4 variable references,
// 5 a further calculation, 7 on further parameters).
//
// The bytes come from the server. Every length is checked against the
// method's end before anything is read: a record that does not fit is
// malformed and ends the method with an error, never a read past its block.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "common/qtypes.h"

// A bounded view of bytes owned by someone else.
struct ByteSpan {
    const qbyte* data = nullptr;
    qlong length = 0;
};

struct CommandHeader {
    qushort command = 0;
    qlong headerLength = 0;
    qlong dataLength = 0;
    qlong totalLength() const { return headerLength + dataLength; }
};

// The header of the record at offset in code[0..length); nullopt when the
// header or its data would run past the end.
std::optional<CommandHeader> readCommandHeader(const qbyte* code, qlong length, qlong offset);

// Raw parameter kinds: the 16-bit code in front of a raw column's bytes.
enum : qushort {
    kRawText = 0, // text with calculations in [ ]
    kRawCalculation = 1,
    kRawItemToken = 2,
    kRawPlainText = 16,
    kRawValueList = 62,
    kRawByte = 127,
};

// A raw parameter: its kind and bytes (kind 16 with no bytes when absent).
struct RawParameter {
    qushort kind = kRawPlainText;
    ByteSpan bytes;
    bool present = false;
};

// A cell of a packed row record: its tag and, for a cell that holds bytes,
// the bytes.
struct RowCell {
    qbyte tag = 0;
    ByteSpan bytes;
    bool empty = true;
};

// Reads the cells of a packed row record. Only the cell forms that command
// records carry are decoded into bytes (binary and character cells of
// variable size, 32-bit integers); every form is skipped correctly.
class PackedRowReader {
public:
    explicit PackedRowReader(ByteSpan record)
        : m_record(record)
    {
    }
    // The variable-size bytes of column n (from 1), or an empty span when
    // the column is empty or of another form; false when the record is
    // malformed before reaching it.
    bool variableBytes(qshort column, ByteSpan& out, bool& present) const;
    // The 32-bit integer of column n (0 when empty); false when malformed.
    bool integer(qshort column, qlong& out) const;
    // Column n (from 1) as it stands (an empty cell when the column is
    // empty); false when the record is malformed before reaching it.
    bool cell(qshort column, RowCell& out) const;
    // What variableBytes and integer give for a cell that cell returned.
    static void variableBytesOf(const RowCell& found, ByteSpan& out, bool& present);
    static qlong integerOf(const RowCell& found);

private:
    ByteSpan m_record;
};

// A value list: a count byte, then for each value a header (type code with
// a 1-byte length, or with the top bit set a 16-bit big-endian length) and
// its bytes. A length running past the end is cut to what remains.
class ValueList {
public:
    explicit ValueList(ByteSpan bytes)
        : m_bytes(bytes)
    {
    }
    qshort count() const { return m_bytes.length > 0 ? m_bytes.data[0] : 0; }
    // Value n (from 1): its type and bytes; false when there is none.
    bool value(qshort n, qbyte& type, ByteSpan& out) const;

private:
    ByteSpan m_bytes;
};

// A command record as decoded once for its method: the header and the
// cells of its first columns, each cell read on its first use. A loop's
// commands run again without reading their records again.
constexpr qshort kDecodedColumns = 12;
struct tDecodedCommand {
    CommandHeader header;
    // Per column from 1: 0 not read yet, 1 read, 2 the record is malformed
    // before it.
    qbyte cellState[kDecodedColumns] = {};
    RowCell cells[kDecodedColumns];
};

// The decoded records of one method's code, by offset. It belongs to the
// code and goes with it; it is made anew when the bytes it was made from
// move or change length, and whoever rewrites the bytes of a method in
// place must clear it.
class tCommandCache {
public:
    // The record at offset in code[0..length), decoded on first use; null
    // when its header is malformed or memory runs out (the caller then
    // reads the record itself).
    tDecodedCommand* find(const qbyte* code, qlong length, qlong offset)
    {
        if (code == m_code && length == m_length && offset >= 0 && offset < length) {
            if (tDecodedCommand* decoded = m_index[static_cast<size_t>(offset)])
                return decoded;
        }
        return decode(code, length, offset);
    }
    void clear();

private:
    tDecodedCommand* decode(const qbyte* code, qlong length, qlong offset);
    const qbyte* m_code = nullptr;
    qlong m_length = 0;
    // Per code offset: its record, null when not decoded.
    std::vector<tDecodedCommand*> m_index;
    // A deque keeps the records in place as more are added, so a command
    // keeps its record while the scanner decodes others.
    std::deque<tDecodedCommand> m_records;
};

// A command record in a method's code.
class tCommand {
public:
    tCommand(const qbyte* code, qlong codeLength, qlong offset, const CommandHeader& header);
    // A record decoded before: its cells are read from the decoded form,
    // and read into it on their first use.
    tCommand(const qbyte* code, qlong offset, tDecodedCommand& decoded)
        : m_code(code)
        , m_decoded(&decoded)
        , m_offset(offset)
        , m_header(decoded.header)
    {
    }

    qushort number() const { return m_header.command; }
    qlong offset() const { return m_offset; }
    const CommandHeader& header() const { return m_header; }
    // False when the record's data is malformed (a column could not be
    // reached); the handlers then fail the command.
    bool wellFormed() const { return m_wellFormed; }

    bool hasOption(qshort n);
    // The variable reference bytes of column 3 (first) or 4 (second).
    ByteSpan referenceBytes(bool second);
    // Column n + 6, or column 1 for n = 0.
    RawParameter rawParameter(qshort n);
    // Column 5: a further calculation (the title of a message box), held
    // in a cell of the calculation type (stored type 19); a cell of any
    // other type counts as absent.
    RawParameter titleParameter();
    static constexpr qbyte kStoredCalculation = 19;

private:
    ByteSpan data() const;
    // storedType: the cell's stored type it must have (0: any).
    RawParameter rawColumn(qshort column, qbyte storedType = 0);
    // Column n's cell (the decoded one, or read into scratch); null when
    // the record is malformed before it.
    const RowCell* cell(qshort column, RowCell& scratch)
    {
        if (m_decoded && column >= 1 && column <= kDecodedColumns) {
            // The cell is used in place: a copy read back at once in other
            // widths stalls the processor.
            const auto at = static_cast<size_t>(column - 1);
            if (m_decoded->cellState[at] == 1)
                return &m_decoded->cells[at];
        }
        return readCell(column, scratch);
    }
    const RowCell* readCell(qshort column, RowCell& scratch);
    const qbyte* m_code;
    tDecodedCommand* m_decoded = nullptr;
    qlong m_offset;
    CommandHeader m_header;
    qlong m_options = -1; // cached column 2; -1 until read
    bool m_wellFormed = true;
};
