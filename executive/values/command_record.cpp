/*
 * Reads commands straight from a method's byte code: a header, then data laid out as a packed row
 * of tagged cells. readCommandHeader checks the bounds first, tCommand then views that stretch of
 * code, and PackedRowReader walks its cells from the start to reach a column. Where a command has
 * a decoded record, cells already looked up are kept there, so the walk is not repeated. Results
 * are spans into the code rather than copies, so the code bytes must outlive them.
 */
#include "values/command_record.h"

#include "tulbmain/packed_cells.h"

namespace {

qulong readBig(const qbyte* bytes, int count)
{
    qulong value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// A compact length at bytes[at]: one byte up to 253, 254 and a 16-bit or
// 255 and a 32-bit big-endian length. False when it runs past the end.
bool readCompactLength(ByteSpan bytes, qlong& at, qlong& out)
{
    if (at >= bytes.length)
        return false;
    const qbyte first = bytes.data[at++];
    // The bytes 254, 1, 44 give 1 * 256 + 44 = 300, while a first byte of 200 is itself the
    // length.
    int extra = first == 254 ? 2 : first == 255 ? 4 : 0;
    if (extra == 0) {
        out = first;
        return true;
    }
    if (bytes.length - at < extra)
        return false;
    const qulong value = readBig(bytes.data + at, extra);
    at += extra;
    // A larger value would not fit the signed length and could pass later bounds checks as a
    // negative number.
    if (value > 0x7FFFFFFFu)
        return false;
    out = static_cast<qlong>(value);
    return true;
}

} // namespace

std::optional<CommandHeader> readCommandHeader(const qbyte* code, qlong length, qlong offset)
{
    // The smallest header is a two-byte command number and one length byte. Comparing length -
    // offset, rather than offset + 3, keeps a large offset from overflowing.
    if (!code || offset < 0 || length - offset < 3)
        return std::nullopt;
    const qbyte* at = code + offset;
    CommandHeader header;
    header.command = static_cast<qushort>(readBig(at, 2));
    const qbyte lengthByte = at[2];
    if (lengthByte == 254) {
        if (length - offset < 5)
            return std::nullopt;
        header.headerLength = 5;
        header.dataLength = static_cast<qlong>(readBig(at + 3, 2));
    } else if (lengthByte == 255) {
        if (length - offset < 7)
            return std::nullopt;
        const qulong data = readBig(at + 3, 4);
        if (data > 0x7FFFFFFFu)
            return std::nullopt;
        header.headerLength = 7;
        header.dataLength = static_cast<qlong>(data);
    } else {
        header.headerLength = 3;
        header.dataLength = lengthByte;
    }
    // The branches above have established that the header fits, so the subtraction cannot go below
    // zero.
    if (header.dataLength > length - offset - header.headerLength)
        return std::nullopt;
    return header;
}

// Cells differ in width, so a column is found only by stepping over those before it. False means
// malformed data; a column that is merely absent gives true with an empty cell. Cells after the
// requested one are not checked.
bool PackedRowReader::cell(qshort column, RowCell& out) const
{
    out = RowCell {};
    if (column < 1)
        return true;
    const ByteSpan& record = m_record;
    if (record.length < 1)
        return true; // a record without data reads as empty columns
    // The first byte counts the header bytes that follow it: with 3 there, the cells start at
    // offset 4.
    qlong at = 1 + record.data[0]; // skip the row header
    if (at > record.length)
        return false;
    qshort current = 1;
    while (at < record.length) {
        const qbyte tag = record.data[at++];
        const qbyte kind = cellKindOf(tag);
        const qbyte storedType = cellStoredTypeOf(tag);
        if (storedType == kStoredNone) {
            if (kind >= kCellKindFixed)
                return true; // end tag: this and every further column is empty
            if (at >= record.length)
                return false;
            const qbyte run = record.data[at++];
            if (run == 0)
                return false;
            // With current 3 and a run of 4, columns 3 to 6 are empty: column 5 ends here, while
            // column 8 goes on with current 7.
            if (column < current + run)
                return true;
            current = static_cast<qshort>(current + run);
            continue;
        }
        RowCell found;
        found.tag = tag;
        switch (kind) {
        // These kinds have no bytes after the tag. The tag is still handed out, since integerOf
        // can take a value from the kind alone.
        case kCellKindEmpty0:
        case kCellKindEmpty:
        case kCellKindNull:
        case kCellKindOne:
            break;
        case kCellKindFixed: {
            const qlong size = storedTypeSize(storedType);
            // Without a known size the start of the next cell cannot be found, so the row is
            // rejected.
            if (size == 0 || record.length - at < size)
                return false;
            found.bytes = { record.data + at, size };
            found.empty = false;
            at += size;
            break;
        }
        case kCellKindVariable: {
            qlong size = 0;
            if (!readCompactLength(record, at, size) || size > record.length - at)
                return false;
            found.bytes = { record.data + at, size };
            found.empty = false;
            at += size;
            break;
        }
        case kCellKindReserved:
            // The four bytes are stepped over to keep later columns aligned; the cell itself reads
            // as empty.
            if (record.length - at < 4)
                return false;
            at += 4;
            break;
        default: // kind 7: a list held by address never travels
            return false;
        }
        if (current == column) {
            out = found;
            return true;
        }
        ++current;
    }
    return false; // no end tag
}

// A variable cell of length zero is present with an empty span, which differs from a cell of
// another kind.
void PackedRowReader::variableBytesOf(const RowCell& found, ByteSpan& out, bool& present)
{
    out = {};
    present = false;
    if (cellKindOf(found.tag) == kCellKindVariable) {
        out = found.bytes;
        present = true;
    }
}

// Four-byte and two-byte values are signed, single bytes are not: FF FF reads -1, but FF alone
// reads 255. Anything unrecognised reads 0.
qlong PackedRowReader::integerOf(const RowCell& found)
{
    const qbyte kind = found.tag >> 5;
    if (kind == 6)
        return 1;
    if (kind == 3 && found.bytes.length == 4)
        return static_cast<qlong>(readBig(found.bytes.data, 4));
    if (kind == 3 && found.bytes.length == 2)
        return static_cast<int16_t>(readBig(found.bytes.data, 2));
    if (kind == 3 && found.bytes.length == 1)
        return found.bytes.data[0];
    return 0;
}

bool PackedRowReader::variableBytes(qshort column, ByteSpan& out, bool& present) const
{
    RowCell found;
    out = {};
    present = false;
    if (!cell(column, found))
        return false;
    variableBytesOf(found, out, present);
    return true;
}

bool PackedRowReader::integer(qshort column, qlong& out) const
{
    RowCell found;
    out = 0;
    if (!cell(column, found))
        return false;
    out = integerOf(found);
    return true;
}

// Entries follow the first byte and are walked in order. The top bit of an entry's header selects
// a two-byte length and the other seven bits are its type: 81 01 2C is type 1 with 300 bytes.
bool ValueList::value(qshort n, qbyte& type, ByteSpan& out) const
{
    out = {};
    type = 0;
    if (n < 1 || n > count())
        return false;
    qlong at = 1;
    for (qshort i = 1; i <= n; ++i) {
        if (at >= m_bytes.length)
            return false;
        const qbyte header = m_bytes.data[at++];
        qlong size = 0;
        if (header & 0x80) {
            if (m_bytes.length - at < 2) {
                // A cut-off length makes this entry empty and moves to the end, so asking for a
                // later entry fails.
                at = m_bytes.length;
            } else {
                size = static_cast<qlong>(readBig(m_bytes.data + at, 2));
                at += 2;
            }
        } else if (at < m_bytes.length) {
            size = m_bytes.data[at++];
        }
        // A length running past the end is cut to what remains.
        if (size > m_bytes.length - at)
            size = m_bytes.length - at;
        if (i == n) {
            type = header & 0x7F;
            out = { m_bytes.data + at, size };
            return true;
        }
        at += size;
    }
    return false;
}

// Records are kept by offset for one code buffer at a time. The buffer is recognised by address
// and length alone, so bytes changed in place need a clear() first. Moving to another buffer
// discards all records, and pointers returned earlier must not be used after that.
tDecodedCommand* tCommandCache::decode(const qbyte* code, qlong length, qlong offset)
{
    if (!code || offset < 0 || offset >= length)
        return nullptr;
    try {
        if (code != m_code || length != m_length) {
            clear();
            m_index.assign(static_cast<size_t>(length), nullptr);
            m_code = code;
            m_length = length;
        }
        tDecodedCommand*& slot = m_index[static_cast<size_t>(offset)];
        if (slot)
            return slot;
        const auto header = readCommandHeader(code, length, offset);
        // The slot stays null, so a malformed header is examined again on the next call.
        if (!header)
            return nullptr;
        tDecodedCommand& decoded = m_records.emplace_back();
        decoded.header = *header;
        // The index keeps this address, which relies on m_records not moving its elements as it
        // grows.
        slot = &decoded;
        return slot;
    } catch (...) {
        // Out of memory: the records are read as they stand.
        clear();
        return nullptr;
    }
}

void tCommandCache::clear()
{
    // decode refuses null code, so after this reset its next valid call rebuilds the index.
    m_code = nullptr;
    m_length = 0;
    m_index.clear();
    m_records.clear();
}

tCommand::tCommand(const qbyte* code, qlong, qlong offset, const CommandHeader& header)
    : m_code(code)
    , m_offset(offset)
    , m_header(header)
{
}

ByteSpan tCommand::data() const
{
    // readCommandHeader checked that the data lies inside the code.
    return { m_code + m_offset + m_header.headerLength, m_header.dataLength };
}

// The result points either at scratch or into the decoded record, so scratch must live as long as
// the result is used.
const RowCell* tCommand::readCell(qshort column, RowCell& scratch)
{
    if (!m_decoded || column < 1 || column > kDecodedColumns)
        return PackedRowReader(data()).cell(column, scratch) ? &scratch : nullptr;
    const auto at = static_cast<size_t>(column - 1);
    // 0 means not looked up yet, 1 found and 2 malformed; failures are remembered too.
    qbyte& state = m_decoded->cellState[at];
    if (state == 0)
        state = PackedRowReader(data()).cell(column, m_decoded->cells[at]) ? 1 : 2;
    return state == 1 ? &m_decoded->cells[at] : nullptr;
}

// Options are numbered from 1 at the lowest bit: a stored 5 sets options 1 and 3.
bool tCommand::hasOption(qshort n)
{
    if (m_header.dataLength == 0 || n < 1 || n > 32)
        return false;
    if (m_options == -1) {
        qlong options = 0;
        RowCell scratch;
        if (const RowCell* found = cell(2, scratch)) {
            options = PackedRowReader::integerOf(*found);
        } else {
            m_wellFormed = false;
            options = 0;
        }
        // -1 marks options not read yet, so a stored -1 is kept as 0 and counts as no options.
        m_options = options == -1 ? 0 : options;
    }
    return (static_cast<qulong>(m_options) >> (n - 1)) & 1u;
}

// An empty result can mean an absent reference or a malformed row; only the latter clears
// m_wellFormed.
ByteSpan tCommand::referenceBytes(bool second)
{
    ByteSpan out;
    bool present = false;
    if (m_header.dataLength == 0)
        return out;
    RowCell scratch;
    if (const RowCell* found = cell(second ? 4 : 3, scratch))
        PackedRowReader::variableBytesOf(*found, out, present);
    else
        m_wellFormed = false;
    return out;
}

RawParameter tCommand::rawParameter(qshort n)
{
    // Parameter 0 is in column 1, and the others start at column 7, so parameter 2 is in column 8.
    return rawColumn(n == 0 ? 1 : static_cast<qshort>(n + 6));
}

RawParameter tCommand::titleParameter()
{
    // Only a column of the calculation type holds one; any other counts
    // as absent.
    return rawColumn(5, kStoredCalculation);
}

RawParameter tCommand::rawColumn(qshort column, qbyte storedType)
{
    RawParameter raw;
    if (m_header.dataLength == 0)
        return raw;
    ByteSpan bytes;
    bool present = false;
    RowCell scratch;
    const RowCell* found = cell(column, scratch);
    if (!found) {
        m_wellFormed = false;
        return raw;
    }
    // A storedType of 0 accepts any column. A mismatch is an absent parameter and leaves
    // m_wellFormed alone.
    if (storedType != 0 && (found->tag & 0x1F) != storedType)
        return raw;
    PackedRowReader::variableBytesOf(*found, bytes, present);
    if (!present || bytes.length < 2)
        return raw;
    // The cell opens with a two-byte kind: 0, 2, 65, 66 gives kind 2 and the two bytes 65, 66.
    raw.kind = static_cast<qushort>(readBig(bytes.data, 2));
    raw.bytes = { bytes.data + 2, bytes.length - 2 };
    raw.present = true;
    return raw;
}
