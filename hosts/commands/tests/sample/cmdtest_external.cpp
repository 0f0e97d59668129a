// A small command external for the host's tests: each command exercises one
// part of the command interface.
#include "command_interface/command_interface.h"

#include "vx/export.h"
#include "vx/win_memory.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr const char* kMemoryName = "CMDTEST";

// Starts a named memory request. It zeroes the whole record, so the operation and the block must
// be set after this call. The length excludes the terminating zero and has to fit in one byte.
void setNamedMemoryName(NamedMemoryRecord& record)
{
    std::memset(&record, 0, sizeof record);
    record.nameLength = static_cast<uint8_t>(std::strlen(kMemoryName));
    std::memcpy(record.name, kMemoryName, record.nameLength);
}

// Runs the command with the given entry number; the tests call these numbers directly. Results and
// statuses go back through the callback, and a command that sets none leaves it unset.
void runCommand(int32_t number, HostCallback callback)
{
    switch (number) {
    case 1: {
        // Longer than the 254 characters the host keeps of a name.
        const std::string name(300, 'n');
        extSetNumber(kSlotResult, extResolveField(name.c_str(), callback), callback);
        break;
    }
    case 2:
        extSetNumber(kSlotResult, extGetNumber(kSlotFirstParam, callback), callback);
        break;
    case 3: {
        char text[64] = {};
        // Asks for 63 characters in a zeroed buffer of 64, which leaves room for the terminating
        // zero.
        extGetData(kSlotFirstParam, kTypeCString, 63, text, callback);
        // Not freed here, because the host's named memory keeps the block for command 4, even
        // after the library is unloaded and loaded again.
        HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 64);
        std::memcpy(GlobalLock(block), text, sizeof text);
        NamedMemoryRecord record;
        setNamedMemoryName(record);
        record.operation = kMemStore;
        record.block = block;
        extSetShort(kSlotStatus, extNamedMemory(record, callback) == 1 ? 0 : 7, callback);
        break;
    }
    case 4: {
        NamedMemoryRecord record;
        setNamedMemoryName(record);
        record.operation = kMemFetch;
        // A fetch that succeeds but yields no block counts as nothing stored, and gives 7 as well.
        if (extNamedMemory(record, callback) != 1 || record.block == nullptr) {
            extSetShort(kSlotStatus, 7, callback);
            break;
        }
        extSetData(kSlotResult, kTypeCString, GlobalLock(record.block), callback);
        GlobalUnlock(record.block);
        extSetShort(kSlotStatus, 0, callback);
        break;
    }
    case 5: {
        std::thread other([callback] { extSetShort(kSlotStatus, 99, callback); });
        // Joining here makes the foreign callback happen while the command is still running.
        other.join();
        break;
    }
    case 6: {
        char name[128] = {};
        extGetData(kSlotFirstParam, kTypeCString, 127, name, callback);
        // The low 16 bits are the field number, and 0 means that the name is unknown.
        const int32_t field = extResolveField(name, callback) & 0xFFFF;
        if (field == 0) {
            extSetShort(kSlotStatus, 1, callback);
            break;
        }
        char value[128] = {};
        extGetData(kSlotFirstParam + 1, kTypeCString, 127, value, callback);
        extSetData(field, kTypeCString, value, callback);
        extSetShort(kSlotStatus, 0, callback);
        break;
    }
    case 7: {
        // Reads a value through a movable handle and hands it back as a
        // binary handle, reversed.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
        extGetData(kSlotFirstParam, kTypeTextHandle, 0x7FFFFFFF, block, callback);
        // Locked only after the read, since resizing can move the memory and would leave an
        // earlier pointer stale.
        auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
        uint32_t length = 0;
        std::memcpy(&length, bytes, 4);
        // Swaps from both ends inward. For length 4 it swaps bytes 0 and 3, then 1 and 2, and
        // stops at low 2, high 2. Testing low + 1 < high avoids subtracting from a length of 0.
        for (uint32_t low = 0, high = length; low + 1 < high; ++low, --high)
            std::swap(bytes[4 + low], bytes[4 + high - 1]);
        GlobalUnlock(block);
        extSetData(kSlotResult, kTypeBinaryHandle, block, callback);
        GlobalFree(block);
        break;
    }
    case 8: {
        // Two lines through op 41 and 42 in the columns named by parameters
        // 2 and 3 (resolved with op 28), a third from the column fields (op
        // 43 operation 1), then the line count read back with op 40 row 0.
        char names[2][64] = {};
        extGetData(kSlotFirstParam + 1, kTypeCString, 63, names[0], callback);
        extGetData(kSlotFirstParam + 2, kTypeCString, 63, names[1], callback);
        const int32_t first = extResolveField(names[0], callback) & 0xFFFF;
        const int32_t second = extResolveField(names[1], callback) & 0xFFFF;
        // Emptied first, so that the lines written below are exactly 1 to 3.
        extListOp(kListEmpty, kSlotFirstParam, 0, callback);
        extSetListCell(kSlotFirstParam, 1, first, kTypeCString, "one", callback);
        extSetListNumber(kSlotFirstParam, 2, second, 2.0, callback);
        extListOp(kListStoreLine, kSlotFirstParam, 3, callback);
        // Row 0 asks for the number of lines, and the count comes out as 3 even when the first
        // name is no column of the list.
        extSetNumber(kSlotResult, extGetListNumber(kSlotFirstParam, 0, first, callback), callback);
        break;
    }
    case 9: {
        // The cell at the row of parameter 2 in the column named by
        // parameter 3, or given by number when it is a number, as text.
        const int32_t row = extGetNumber(kSlotFirstParam + 1, callback);
        char name[64] = {};
        extGetData(kSlotFirstParam + 2, kTypeCString, 63, name, callback);
        // A name that starts with a digit is passed on as a plain number without being resolved,
        // so the tests can ask for column "1".
        const int32_t column
            = (name[0] >= '0' && name[0] <= '9') ? std::atoi(name) : extResolveField(name, callback) & 0xFFFF;
        // Zeroed, so that a cell that yields nothing is returned as an empty text.
        char cell[64] = {};
        extGetListCell(kSlotFirstParam, row, column, kTypeCString, 63, cell, callback);
        extSetData(kSlotResult, kTypeCString, cell, callback);
        break;
    }
    default:
        break;
    }
}

} // namespace

// The single entry point for the host's messages: load and unload set and clear the instance cell,
// a call runs a command, and describe fills the call record.
extern "C" VX_EXPORT void CmdTest(int32_t message, void** instanceCell, HWND, int32_t, int32_t, HostCallback callback)
{
    // Compares only the low 16 bits of the message.
    const int16_t kind = static_cast<int16_t>(message);
    if (kind == kExtMsgLoad) {
        *instanceCell = reinterpret_cast<void*>(uintptr_t(0x5151));
    } else if (kind == kExtMsgUnload) {
        *instanceCell = nullptr;
    } else if (kind == kExtMsgCall) {
        // The entry number is not among the arguments, so it is asked for through the callback.
        runCommand(extGetEntryNumber(callback), callback);
    } else if (kind == kExtMsgDescribe) {
        HostCallRecord* record = extGetCallRecord(callback);
        if (record != nullptr) {
            record->bytes[kCallRecordCleared] = 0;
            // Copies a length byte of 3 and three characters, without the terminating zero. The
            // literal is split because a, b and c are hex digits and would otherwise be read as
            // part of the \x03 escape.
            std::memcpy(record->bytes + kCallRecordAnswer,
                "\x03"
                "abc",
                4);
        }
    }
}
