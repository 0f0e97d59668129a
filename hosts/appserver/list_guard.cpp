#include "appserver/list_guard.h"

#include "appserver/message_frame.h"
#include "common/byte_order.h"

#include <optional>

namespace appserver {

namespace {

constexpr int kNestingLimit = 24;

// Fixed data sizes of the stored types that kind-3 cells may carry.
size_t fixedSizeOf(uint8_t storedType)
{
    switch (storedType) {
    case 3:
    case 10:
        return 8;
    case 4:
    case 5:
    case 6:
    case 8:
        return 4;
    case 9:
    case 17:
    case 19:
    case 20:
        return 2;
    case 7:
    case 11:
        return 1;
    default:
        return 0;
    }
}

// The column information packed into column 1 of a definition's rows:
// subtype in bits 24-31, field type in bits 16-23, length in bits 0-15
// (65535 standing for the default length, 100,000,000).
struct ColumnInfo {
    uint32_t type = 21;
    uint32_t subtype = 0;
    size_t length = 0;
};

ColumnInfo unpackColumnInfo(uint32_t packed)
{
    ColumnInfo info;
    if (packed == 0)
        return info;
    info.type = (packed >> 16) & 0xFF;
    info.subtype = packed >> 24;
    info.length = packed & 0xFFFF;
    if (info.length == 0xFFFF)
        info.length = info.type == 21 || info.type == 28 ? 100000000 : 0;
    return info;
}

size_t compactLengthSize(size_t length)
{
    return length <= 253 ? 1 : length <= 65535 ? 3 : 5;
}

// The bytes a column's slot takes in a row of fixed layout (list type 3):
// its tag, then room for the longest text or binary value of the column
// with its compact length, or the fixed size of its stored type. 0 for a
// column that has no fixed size (lists, rows, pictures ...).
size_t slotSize(const ColumnInfo& info)
{
    constexpr uint32_t kShort = 0x20;
    constexpr uint32_t kDefault = 255;
    const bool isShort = info.subtype != kDefault && (info.subtype & kShort);
    switch (info.type) {
    case 21: // character
    case 28: // binary
        return 1 + compactLengthSize(info.length) + info.length;
    case 22: // boolean
        return 1 + 1;
    case 23: // date
        return 1 + 8;
    case 24: // long integer
        return 1 + 4;
    case 25: // number: short ones in 4 bytes
        return 1 + (isShort ? 4 : 8);
    case 26: // integer: short ones in 1 byte
        return 1 + (isShort ? 1 : 4);
    case 34: // calculation
    case 35: // constant
        return 1 + 2;
    default:
        return 0;
    }
}

class Walker {
public:
    ListPayloadCheck result;

    bool fail(std::string why)
    {
        if (result.problem.empty()) {
            result.problem = std::move(why);
            result.wellFormed = false;
        }
        return false;
    }

    bool compactLength(const uint8_t* bytes, size_t available, size_t& length, size_t& used)
    {
        if (available < 1)
            return fail("a compact length runs past its block");
        if (bytes[0] < 254) {
            length = bytes[0];
            used = 1;
        } else if (bytes[0] == 254) {
            if (available < 3)
                return fail("a compact length runs past its block");
            length = readU16BE(bytes + 1);
            used = 3;
        } else {
            if (available < 5)
                return fail("a compact length runs past its block");
            length = readU32BE(bytes + 1);
            used = 5;
        }
        return true;
    }

    // Cells from start to end; stops at the end tag, which must be present.
    bool cells(const uint8_t* bytes, size_t start, size_t end, int depth)
    {
        size_t at = start;
        while (at < end) {
            uint8_t tag = bytes[at++];
            uint8_t kind = tag >> 5;
            uint8_t stored = tag & 0x1F;
            if (stored == 0) {
                if (kind >= 3)
                    return true; // end tag
                at += 1; // a run of empty or null columns
                continue;
            }
            switch (kind) {
            case 0:
            case 1:
            case 2:
            case 6:
                break;
            case 3: {
                size_t size = fixedSizeOf(stored);
                if (size == 0)
                    return fail("a fixed-size cell of a variable stored type");
                at += size;
                break;
            }
            case 4: {
                size_t length = 0;
                size_t used = 0;
                if (at > end || !compactLength(bytes + at, end - at, length, used))
                    return false;
                at += used;
                if (length > end - at)
                    return fail("a cell runs past its row");
                if (!nested(stored, bytes + at, length, depth))
                    return false;
                at += length;
                break;
            }
            case 5:
                at += 4;
                break;
            default:
                result.listByAddress = true;
                return fail("a cell holds a list by address");
            }
        }
        return fail("a row has no end tag inside its record");
    }

    bool nested(uint8_t stored, const uint8_t* bytes, size_t length, int depth)
    {
        if (depth >= kNestingLimit)
            return fail("lists nest too deep");
        switch (stored) {
        case 14:
        case 21:
            return length == 0 || list(bytes, length, depth + 1);
        case 15:
            return definition(bytes, length, depth + 1);
        case 16:
            return row(bytes, 0, length, depth + 1);
        default:
            return true;
        }
    }

    // A packed row record from start to end: h, h header bytes, cells.
    bool row(const uint8_t* bytes, size_t start, size_t end, int depth)
    {
        if (start >= end)
            return fail("an empty row record");
        size_t cellsAt = start + 1 + bytes[start];
        if (cellsAt > end)
            return fail("a row header runs past its record");
        return cells(bytes, cellsAt, end, depth);
    }

    // The integer in the first cell of a packed record from start to end;
    // nullopt for a cell of another kind.
    static std::optional<uint32_t> firstInteger(const uint8_t* bytes, size_t start, size_t end)
    {
        if (start >= end)
            return std::nullopt;
        const size_t cellAt = start + 1 + bytes[start];
        if (cellAt >= end)
            return std::nullopt;
        const uint8_t tag = bytes[cellAt];
        const uint8_t kind = tag >> 5;
        const uint8_t stored = tag & 0x1F;
        const uint8_t* data = bytes + cellAt + 1;
        const size_t available = end - cellAt - 1;
        if (kind <= 1 || stored == 0)
            return 0; // empty, or a run of empty columns
        if (kind == 6)
            return 1;
        if (kind != 3)
            return std::nullopt;
        switch (stored) {
        case 7:
            return available >= 1 ? std::optional<uint32_t>(data[0]) : std::nullopt;
        case 17:
        case 20:
            return available >= 2
                ? std::optional<uint32_t>(static_cast<uint32_t>(static_cast<int16_t>(readU16BE(data))))
                : std::nullopt;
        case 4:
        case 6:
            return available >= 4 ? std::optional<uint32_t>(readU32BE(data)) : std::nullopt;
        default:
            return std::nullopt;
        }
    }

    // The columns of a flattened definition whose list holds row records
    // (list type 1), from column 1 of each; false when it does not read so.
    static bool definitionColumns(const uint8_t* bytes, size_t length, std::vector<ColumnInfo>& columns)
    {
        if (length <= 22)
            return true;
        const uint8_t* list = bytes + 22;
        const size_t listLength = length - 22;
        if (listLength < 32 || list[0] != 0x82 || list[1] != 1)
            return false;
        const size_t rowsAt = readU32BE(list + 4);
        const size_t count = readU32BE(list + 16);
        size_t extraAt = readU32BE(list + 28);
        if (extraAt == 0 || extraAt > listLength)
            extraAt = listLength;
        if (rowsAt < 32 || rowsAt + 4 > extraAt || count > 512)
            return false;
        size_t at = rowsAt + 4;
        for (size_t row = 0; row <= count; ++row) {
            if (at >= extraAt)
                return false;
            const size_t h = list[at];
            size_t recordLength = 0;
            if (h == 1)
                recordLength = 3;
            else if (h == 2 && at + 3 <= extraAt)
                recordLength = list[at + 2];
            else if (h == 3 && at + 4 <= extraAt)
                recordLength = readU16BE(list + at + 2);
            else if (h == 5 && at + 6 <= extraAt)
                recordLength = readU32BE(list + at + 2);
            if (recordLength < 3 || recordLength > extraAt - at)
                return false;
            if (row > 0) {
                const std::optional<uint32_t> packed = firstInteger(list, at, at + recordLength);
                if (!packed)
                    return false;
                columns.push_back(unpackColumnInfo(*packed));
            }
            at += recordLength;
        }
        return true;
    }

    // The rows of a list of fixed layout: each cell in its column's slot at
    // a position the definition fixes, the space after a cell unused.
    bool fixedLayoutRows(const uint8_t* bytes, size_t rowsAt, size_t extraAt, size_t rowSize,
        const std::vector<size_t>& slots, int depth)
    {
        for (size_t at = rowsAt; at + rowSize <= extraAt; at += rowSize) {
            if (bytes[at] != 1)
                return fail("a fixed-layout row without its one header byte");
            size_t slot = at + 2;
            for (size_t size : slots) {
                const uint8_t tag = bytes[slot];
                const uint8_t kind = tag >> 5;
                const uint8_t stored = tag & 0x1F;
                const size_t room = size - 1;
                switch (stored == 0 ? 0 : kind) {
                case 0:
                case 1:
                case 2:
                case 6:
                    break;
                case 3:
                    if (fixedSizeOf(stored) == 0 || fixedSizeOf(stored) > room)
                        return fail("a fixed-size cell does not fit its slot");
                    break;
                case 4: {
                    size_t length = 0;
                    size_t used = 0;
                    if (!compactLength(bytes + slot + 1, room, length, used))
                        return false;
                    if (length > room - used)
                        return fail("a cell runs past its slot");
                    if (!nested(stored, bytes + slot + 1 + used, length, depth))
                        return false;
                    break;
                }
                case 5:
                    if (room < 4)
                        return fail("a cell runs past its slot");
                    break;
                default:
                    result.listByAddress = true;
                    return fail("a cell holds a list by address");
                }
                slot += size;
            }
            if (bytes[at + rowSize - 1] != 0xE0)
                return fail("a fixed-layout row has no end tag at its end");
        }
        return true;
    }

    bool definition(const uint8_t* bytes, size_t length, int depth)
    {
        if (length < 22 || bytes[0] != 0x81)
            return fail("a row definition without its 0x81 header");
        size_t total = readU32BE(bytes + 4);
        if (total != length)
            return fail("a row definition length differs from its cell");
        return total == 22 || list(bytes + 22, total - 22, depth + 1);
    }

    bool list(const uint8_t* bytes, size_t length, int depth)
    {
        if (length < 32 || bytes[0] != 0x82 || readU16BE(bytes + 2) != 32)
            return fail("a list without its 0x82 header");
        uint8_t type = bytes[1];
        size_t rowsAt = readU32BE(bytes + 4);
        size_t total = readU32BE(bytes + 8);
        size_t rowSize = readU32BE(bytes + 12);
        size_t extraAt = readU32BE(bytes + 28);
        if (type > 4 || total != length || rowsAt < 32 || rowsAt > extraAt || extraAt > total)
            return fail("a list header does not match its bytes");
        if (rowsAt > 32 && !definition(bytes + 32, rowsAt - 32, depth))
            return false;
        switch (type) {
        case 3: {
            // Rows of fixed layout keep each cell in a slot of its own, laid
            // out by the definition; without one, or with a column that has
            // no fixed size, the rows are packed records as in type 0.
            std::vector<ColumnInfo> columns;
            std::vector<size_t> slots;
            size_t layoutSize = 3;
            bool laidOut = rowsAt > 32 && definitionColumns(bytes + 32, rowsAt - 32, columns);
            for (const ColumnInfo& column : columns) {
                const size_t size = slotSize(column);
                laidOut = laidOut && size > 0;
                slots.push_back(size);
                layoutSize += size;
            }
            if (laidOut) {
                if (layoutSize != rowSize)
                    return fail("a fixed-layout row size differs from its definition");
                if (!fixedLayoutRows(bytes, rowsAt, extraAt, rowSize, slots, depth))
                    return false;
                break;
            }
            [[fallthrough]];
        }
        case 0:
            if (rowSize == 0)
                return fail("a fixed-size list with row size 0");
            for (size_t at = rowsAt; at + rowSize <= extraAt; at += rowSize) {
                if (!row(bytes, at, at + rowSize, depth))
                    return false;
            }
            break;
        case 1:
        case 2: {
            size_t at = rowsAt + 4;
            while (at < extraAt) {
                size_t h = bytes[at];
                size_t recordLength = 0;
                if (h == 1)
                    recordLength = 3;
                else if (h == 2 && at + 3 <= extraAt)
                    recordLength = bytes[at + 2];
                else if (h == 3 && at + 4 <= extraAt)
                    recordLength = readU16BE(bytes + at + 2);
                else if ((h == 5 || h == 9) && at + 6 <= extraAt)
                    recordLength = readU32BE(bytes + at + 2);
                if (recordLength < 3 || recordLength > extraAt - at)
                    return fail("a row record of a list does not match its bytes");
                // Text rows carry their text after the empty record.
                if (!row(bytes, at, type == 2 ? at + 1 + h + 1 : at + recordLength, depth))
                    return false;
                at += recordLength;
            }
            break;
        }
        case 4:
            if (extraAt > rowsAt && !row(bytes, rowsAt, extraAt, depth))
                return false;
            break;
        }
        return extraAt == total || row(bytes, extraAt, total, depth);
    }
};

} // namespace

ListPayloadCheck checkListPayload(const std::vector<uint8_t>& payload)
{
    Walker walker;
    if (!payload.empty())
        walker.list(payload.data(), payload.size(), 0);
    return walker.result;
}

} // namespace appserver
