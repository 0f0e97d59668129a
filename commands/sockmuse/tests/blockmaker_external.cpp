// Stand-in for the host-side component that owns the "SOCKMUSE" block: it
// creates the block zero-filled with the tag 'A' in every session slot,
// fills the supplied fields, and stores it in the host's named memory, which
// outlives this library's unload. dropBlock removes and frees it.
#include "sockmuse_block.h"

#include "command_interface/command_interface.h"

#include "vx/export.h"
#include "vx/win_memory.h"

#include <arpa/inet.h>

#include <cstring>

using namespace sockmuse;

namespace {

void nameRecord(NamedMemoryRecord& record, int16_t operation)
{
    std::memset(&record, 0, sizeof record);
    record.nameLength = 8;
    std::memcpy(record.name, "SOCKMUSE", 8);
    record.operation = operation;
}

void put32(uint8_t* block, size_t offset, uint32_t value)
{
    std::memcpy(block + offset, &value, 4);
}

void makeBlock(HostCallback callback)
{
    HGLOBAL handle = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, kBlockSize);
    auto* block = static_cast<uint8_t*>(GlobalLock(handle));
    for (size_t index = 0; index < kSessionSlots; ++index)
        block[kOffSessions + index * kSessionSlotSize + 4] = 'A';
    put32(block, kOffNetwork, inet_addr("127.0.0.1"));
    put32(block, kOffNetwork + 4, inet_addr("127.255.255.255"));
    put32(block, kOffNetwork + 8, inet_addr("127.0.0.1"));
    put32(block, kOffNetwork + 12, inet_addr("127.0.0.1"));
    std::strcpy(reinterpret_cast<char*>(block + kOffDomain), "localdomain");
    put32(block, kOffVersion, 2);
    put32(block, kOffVersion + 4, 2);
    std::strcpy(reinterpret_cast<char*>(block + kOffVersionText), "POSIX sockets");
    put32(block, kOffMessageNumber, 0x0400 + 77);
    GlobalUnlock(handle);
    NamedMemoryRecord record;
    nameRecord(record, kMemStore);
    record.block = handle;
    extNamedMemory(record, callback);
    extSetShort(kSlotStatus, 0, callback);
}

void dropBlock(HostCallback callback)
{
    NamedMemoryRecord record;
    nameRecord(record, kMemFetch);
    if (extNamedMemory(record, callback) == 1 && record.block != nullptr) {
        void* block = record.block;
        nameRecord(record, kMemRemove);
        extNamedMemory(record, callback);
        GlobalFree(block);
    }
    extSetShort(kSlotStatus, 0, callback);
}

} // namespace

extern "C" VX_EXPORT void SockmuseBlock(int32_t message, void**, HWND, int32_t, int32_t, HostCallback callback)
{
    if (message != kExtMsgCall || callback == nullptr)
        return;
    const int32_t entry = extGetEntryNumber(callback);
    if (entry == 1)
        makeBlock(callback);
    else if (entry == 2)
        dropBlock(callback);
}
