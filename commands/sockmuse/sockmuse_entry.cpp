// Sockmuse's exported entry: fetches the "SOCKMUSE" block from the host on
// every call, dispatches the 46 commands by entry number, and keeps the
// process-wide state (logging flag, id table, closing lock).

#include "sockmuse_commands.h"

#include "command_interface/command_interface.h"

#include "vx/export.h"
#include "vx/win_memory.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace sockmuse;

namespace {

// The entry strings: entry n is string 49 + n.
constexpr int kFirstStringId = 50;
constexpr int kEntryCount = 46;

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

// Answers the host's describe request: the parameter syntax of an entry
// (its string from the first "(" through the last ")"), or "Err code:" for
// the result. A string without both brackets leaves the answer as it was.
void describe(HostCallback callback)
{
    HostCallRecord* record = extGetCallRecord(callback);
    if (record == nullptr)
        return;
    record->bytes[kCallRecordCleared] = 0;
    int16_t kind = 0;
    std::memcpy(&kind, record->bytes + kCallRecordKind, sizeof kind);
    std::string answer;
    if (kind == kDescribeParams) {
        const int entry = extGetEntryNumber(callback);
        char text[256] = {};
        if (entry >= 1 && entry <= kEntryCount)
            LoadStringA(vxThisModule(), static_cast<UINT>(kFirstStringId - 1 + entry), text, sizeof text);
        const std::string syntax = text;
        const size_t open = syntax.find('(');
        const size_t close = syntax.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            return;
        answer = syntax.substr(open, close - open + 1);
    } else {
        answer = "Err code:";
    }
    // The answer is a length byte and the characters from byte 11 on.
    answer.resize(std::min<size_t>(answer.size(), sizeof record->bytes - kCallRecordAnswer - 1));
    record->bytes[kCallRecordAnswer] = static_cast<uint8_t>(answer.size());
    std::memcpy(record->bytes + kCallRecordAnswer + 1, answer.data(), answer.size());
}

} // namespace

extern "C" VX_EXPORT void AboutSockmuse(
    int32_t message, void** cell, HWND window, int32_t, int32_t, HostCallback callback)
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
        case kExtMsgDescribe:
            if (callback != nullptr)
                describe(callback);
            return;
        case kExtMsgSetCallFlag:
            if (callback == nullptr)
                return;
            if (HostCallRecord* record = extGetCallRecord(callback)) {
                const int16_t flag = 1;
                std::memcpy(record->bytes + kCallRecordFlag, &flag, sizeof flag);
            }
            return;
        default:
            return;
        }
    } catch (...) {
        // Nothing crosses the entry.
    }
    (void)cell;
}
