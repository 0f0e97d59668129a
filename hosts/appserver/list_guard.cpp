#include "appserver/list_guard.h"

#include "appserver/message_frame.h"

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
            length = readBigEndian16(bytes + 1);
            used = 3;
        } else {
            if (available < 5)
                return fail("a compact length runs past its block");
            length = readBigEndian32(bytes + 1);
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

    bool definition(const uint8_t* bytes, size_t length, int depth)
    {
        if (length < 22 || bytes[0] != 0x81)
            return fail("a row definition without its 0x81 header");
        size_t total = readBigEndian32(bytes + 4);
        if (total != length)
            return fail("a row definition length differs from its cell");
        return total == 22 || list(bytes + 22, total - 22, depth + 1);
    }

    bool list(const uint8_t* bytes, size_t length, int depth)
    {
        if (length < 32 || bytes[0] != 0x82 || readBigEndian16(bytes + 2) != 32)
            return fail("a list without its 0x82 header");
        uint8_t type = bytes[1];
        size_t rowsAt = readBigEndian32(bytes + 4);
        size_t total = readBigEndian32(bytes + 8);
        size_t rowSize = readBigEndian32(bytes + 12);
        size_t extraAt = readBigEndian32(bytes + 28);
        if (type > 4 || total != length || rowsAt < 32 || rowsAt > extraAt || extraAt > total)
            return fail("a list header does not match its bytes");
        if (rowsAt > 32 && !definition(bytes + 32, rowsAt - 32, depth))
            return false;
        switch (type) {
        case 0:
        case 3:
            // FIXME: rows of fixed layout (type 3) keep each cell in a slot
            // of its own; they are walked as if packed, which is exact for
            // type 0 only.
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
                    recordLength = readBigEndian16(bytes + at + 2);
                else if ((h == 5 || h == 9) && at + 6 <= extraAt)
                    recordLength = readBigEndian32(bytes + at + 2);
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
