/*
 * Hides the host's untyped variadic callback behind typed calls, so that an opcode's argument
 * order and widths are settled in one place. Commands pass the callback on each call, and nothing
 * is kept between calls. Numbers reach the host as the address of a double and come back the same
 * way, cut to 32 bits by truncateHostNumber, while other data goes through caller buffers. The
 * compiler can't check arguments behind the ellipsis, so a wrong type or order here shows up only
 * at run time.
 */
#include "command_interface/command_interface.h"

#include "vx/win_memory.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

void toLengthPrefixed(const char* text, uint8_t out[255])
{
    size_t length = 0;
    // The limit makes out[254] the last byte written, which just fits the 255-byte array. Longer
    // text is cut silently, and bytes past the text stay unset: "Name" gives 4, 'N', 'a', 'm',
    // 'e'.
    while (length < kMaxFieldName && text[length] != '\0') {
        out[1 + length] = static_cast<uint8_t>(text[length]);
        ++length;
    }
    out[0] = static_cast<uint8_t>(length);
}

int32_t truncateHostNumber(double value)
{
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    // The range is tested while the value is still a double, because casting an out-of-range
    // double to int32_t is undefined. Infinities end in these two branches as well. So
    // 3000000000.0 gives 2147483647, and -3.9 passes through as -3.
    if (truncated >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (truncated <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(truncated);
}

int32_t extResolveField(const char* name, HostCallback callback)
{
    uint8_t prefixed[255];
    toLengthPrefixed(name, prefixed);
    return callback(kCbResolveField, prefixed);
}

int32_t extGetNumber(int32_t slot, HostCallback callback)
{
    // Stays 0 when the host writes nothing, so the caller then gets 0 and not stack garbage.
    double value = 0;
    callback(kCbGetNumber, slot, &value);
    return truncateHostNumber(value);
}

int32_t extGetPointer(int32_t slot, HostCallback callback)
{
    return extGetNumber(slot, callback);
}

int32_t extGetTypedNumber(int32_t slot, HostCallback callback)
{
    double value = 0;
    // The 8 stands where extGetTypedData passes maxLength and matches the size of the double that
    // receives the value.
    callback(kCbGetTypedData, slot, int32_t(kTypeNumber), int32_t(8), &value);
    return truncateHostNumber(value);
}

void extSetData(int32_t slot, int32_t type, const void* data, HostCallback callback)
{
    callback(kCbSetData, slot, type, data);
}

void extSetShort(int32_t slot, int16_t value, HostCallback callback)
{
    // The host is given an address, so the value must first be widened to a real double. Each
    // int16_t is exact in that form.
    double number = value;
    callback(kCbSetNumber, slot, &number);
}

void extSetNumber(int32_t slot, int32_t value, HostCallback callback)
{
    double number = value;
    callback(kCbSetNumber, slot, &number);
}

void extSetDouble(int32_t slot, double value, HostCallback callback)
{
    callback(kCbSetNumber, slot, &value);
}

void extGetData(int32_t slot, int32_t type, int32_t maxLength, void* buffer, HostCallback callback)
{
    callback(kCbGetData, slot, type, maxLength, buffer);
}

void extGetTypedData(int32_t slot, int32_t type, int32_t maxLength, void* buffer, HostCallback callback)
{
    callback(kCbGetTypedData, slot, type, maxLength, buffer);
}

void extGetListCell(
    int32_t list, int32_t row, int32_t column, int32_t type, int32_t maxLength, void* buffer, HostCallback callback)
{
    // This opcode takes the row and the length limit together, as a two-element array in this
    // order, after the buffer. The array lives on the stack and is valid only during the call.
    int32_t rowAndLength[2] = { row, maxLength };
    callback(kCbGetListCell, list, column, type, buffer, rowAndLength);
}

int32_t extGetListNumber(int32_t list, int32_t row, int32_t column, HostCallback callback)
{
    double value = 0;
    callback(kCbGetListNumber, list, row, column, &value);
    return truncateHostNumber(value);
}

void extSetListCell(int32_t list, int32_t row, int32_t column, int32_t type, const void* data, HostCallback callback)
{
    callback(kCbSetListCell, list, row, column, type, data);
}

void extSetListNumber(int32_t list, int32_t row, int32_t column, double value, HostCallback callback)
{
    callback(kCbSetListNumber, list, row, column, &value);
}

void extListOp(int32_t operation, int32_t list, int32_t count, HostCallback callback)
{
    callback(kCbListOp, operation, list, count);
}

int32_t extGetFieldInfo(FieldInfoRecord& record, HostCallback callback)
{
    // Cleared first, so that a host that leaves the length alone yields an empty name.
    record.nameLength = 0;
    callback(kCbGetFieldInfo, &record);
    // The host fills the characters and the length; the text is terminated
    // here so that the caller may use it as a C string.
    const size_t length = record.nameLength < sizeof record.name ? record.nameLength : sizeof record.name - 1;
    // A length of 255 was reduced to 254 above, so the terminator then replaces the last character
    // and stays inside the array.
    record.name[length] = '\0';
    return record.result;
}

int32_t extNamedMemory(NamedMemoryRecord& record, HostCallback callback)
{
    callback(kCbNamedMemory, &record);
    return record.result;
}

int32_t extGetEntryNumber(HostCallback callback)
{
    int32_t number = 0;
    callback(kCbGetEntryNumber, &number);
    return number;
}

HostCallRecord* extGetCallRecord(HostCallback callback)
{
    // Remains null when the host supplies no record, so callers must test the result.
    HostCallRecord* record = nullptr;
    callback(kCbGetCallRecord, &record);
    return record;
}

void extReadFieldText(int32_t field, int32_t maxLength, char* buffer, HostCallback callback)
{
    callback(kCbReadFieldText, field, maxLength, buffer);
}

void extGetCountedData(CountedDataRecord& record, HostCallback callback)
{
    record.value = 0;
    callback(kCbGetCountedData, &record);
}

std::string readSlotBytes(int32_t slot, int32_t type, bool typed, HostCallback callback)
{
    std::string bytes;
    // The four zeroed bytes read as length 0 if the host writes nothing, which gives an empty
    // string.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
    if (block == nullptr)
        throw std::bad_alloc();
    // Both calls pass the block's handle, not a memory address, and the largest int32_t as the
    // limit.
    if (typed)
        extGetTypedData(slot, type, 0x7FFFFFFF, block, callback);
    else
        extGetData(slot, type, 0x7FFFFFFF, block, callback);
    // Asked only after the callback, since the block may have been resized through its handle.
    const SIZE_T size = GlobalSize(block);
    const auto* data = static_cast<const uint8_t*>(GlobalLock(block));
    if (data != nullptr && size >= 4) {
        uint32_t length = 0;
        std::memcpy(&length, data, 4);
        // The stated length is held to what the block really contains: a size of 10 with a length
        // of 50 copies 6 bytes.
        if (length > size - 4)
            length = static_cast<uint32_t>(size - 4);
        bytes.assign(reinterpret_cast<const char*>(data) + 4, length);
    }
    if (data != nullptr)
        GlobalUnlock(block);
    GlobalFree(block);
    return bytes;
}
