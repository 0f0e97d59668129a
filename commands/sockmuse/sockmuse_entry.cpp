// Sockmuse's exported entry: fetches the "SOCKMUSE" block from the host on
// every call, dispatches the 46 commands by entry number, and keeps the
// process-wide state (logging flag, id table, closing lock).

#include "sockmuse_commands.h"

#include "command_interface/command_interface.h"

#include "vx/export.h"
#include "vx/win_memory.h"

#include <cstring>

using namespace sockmuse;

namespace {

uint8_t* fetchBlock(HostCallback callback)
{
    NamedMemoryRecord record;
    std::memset(&record, 0, sizeof record);
    static const char kName[] = "SOCKMUSE";
    record.nameLength = static_cast<uint8_t>(sizeof kName - 1);
    std::memcpy(record.name, kName, sizeof kName - 1);
    record.operation = kMemFetch;
    if (extNamedMemory(record, callback) != 1 || record.block == nullptr)
        return nullptr;
    // The host-side component allocates the block fixed: its address stays
    // after the unlock.
    auto* block = static_cast<uint8_t*>(GlobalLock(record.block));
    GlobalUnlock(record.block);
    return block;
}

} // namespace

extern "C" VX_EXPORT void AboutSockmuse(int32_t message, void** cell, HWND window, int32_t, int32_t,
                                        HostCallback callback)
{
    try {
        switch (static_cast<int16_t>(message)) {
        case kExtMsgLoad:
            processLoad();
            return;
        case kExtMsgUnload:
            processUnload();
            return;
        case kExtMsgCall: {
            if (callback == nullptr)
                return;
            uint8_t* block = fetchBlock(callback);
            if (block == nullptr) {
                extSetShort(kSlotStatus, kStatusNoBlock, callback);
                return;
            }
            Command command(callback, block, window);
            command.run(extGetEntryNumber(callback));
            return;
        }
        default:
            return;
        }
    } catch (...) {
        // Nothing crosses the entry.
    }
    (void)cell;
}
