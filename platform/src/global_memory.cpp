#include "vx/win_memory.h"

#include "handle_table.h"
#include "vx/fault.h"
#include "vx/win_error.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#define ERROR_NOT_LOCKED 158L

namespace vx {
namespace {

// A movable block: the bytes may move whenever the block is reallocated,
// which is why callers hold the handle and lock it to reach them.
class GlobalBlock final : public KernelObject {
public:
    ~GlobalBlock() override { std::free(data); }

    std::mutex mutex;
    unsigned char* data = nullptr;
    size_t size = 0;
    UINT flags = 0;
    UINT locks = 0;
};

std::shared_ptr<GlobalBlock> blockOf(HGLOBAL handle)
{
    auto block = handles::get<GlobalBlock>(VX_HANDLE_KIND_GLOBAL, handle);
    if (!block)
        SetLastError(ERROR_INVALID_HANDLE);
    return block;
}

bool sizeAllowed(SIZE_T bytes)
{
    if (bytes > VX_GLOBAL_MAX_SIZE) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

} // namespace
} // namespace vx

using namespace vx;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    if (!sizeAllowed(bytes))
        return nullptr;
    if (vxFaultShouldFail(VX_FAULT_ALLOC)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto block = std::make_shared<GlobalBlock>();
    // A block of 0 bytes still gets an address, so that locking it works.
    block->data = static_cast<unsigned char*>(
        (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1));
    if (!block->data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block->size = bytes;
    block->flags = flags & (GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_DISCARDABLE);
    uint32_t id = handles::insert(VX_HANDLE_KIND_GLOBAL, block);
    if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return vxHandleFromId(id);
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags)
{
    auto block = blockOf(handle);
    if (!block)
        return nullptr;
    std::lock_guard lock(block->mutex);
    if (flags & GMEM_MODIFY) {
        block->flags
            = (block->flags & ~(GMEM_MOVEABLE | GMEM_DISCARDABLE)) | (flags & (GMEM_MOVEABLE | GMEM_DISCARDABLE));
        return handle;
    }
    if (!sizeAllowed(bytes))
        return nullptr;
    if (vxFaultShouldFail(VX_FAULT_ALLOC)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A locked block may only move when the caller says it may.
    bool mayMove = block->locks == 0 || (flags & GMEM_MOVEABLE);
    if (!mayMove && bytes > block->size) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (mayMove) {
        auto* grown = static_cast<unsigned char*>(std::realloc(block->data, bytes ? bytes : 1));
        if (!grown) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        block->data = grown;
    }
    if ((flags & GMEM_ZEROINIT) && bytes > block->size)
        std::memset(block->data + block->size, 0, bytes - block->size);
    block->size = bytes;
    return handle;
}

LPVOID GlobalLock(HGLOBAL handle)
{
    auto block = blockOf(handle);
    if (!block)
        return nullptr;
    std::lock_guard lock(block->mutex);
    if (block->locks < GMEM_LOCKCOUNT)
        ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL handle)
{
    auto block = blockOf(handle);
    if (!block)
        return FALSE;
    std::lock_guard lock(block->mutex);
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    --block->locks;
    if (block->locks == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL handle)
{
    auto block = blockOf(handle);
    if (!block)
        return 0;
    std::lock_guard lock(block->mutex);
    return block->size;
}

UINT GlobalFlags(HGLOBAL handle)
{
    auto block = blockOf(handle);
    if (!block)
        return GMEM_INVALID_HANDLE_FLAGS;
    std::lock_guard lock(block->mutex);
    return (block->flags & GMEM_DISCARDABLE) | block->locks;
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
    if (!handle)
        return nullptr;
    if (!handles::remove(VX_HANDLE_KIND_GLOBAL, vxHandleId(handle))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return handle;
    }
    return nullptr;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes)
{
    return GlobalAlloc(flags, bytes);
}

HLOCAL LocalReAlloc(HLOCAL handle, SIZE_T bytes, UINT flags)
{
    return GlobalReAlloc(handle, bytes, flags);
}

LPVOID LocalLock(HLOCAL handle)
{
    return GlobalLock(handle);
}

BOOL LocalUnlock(HLOCAL handle)
{
    return GlobalUnlock(handle);
}

SIZE_T LocalSize(HLOCAL handle)
{
    return GlobalSize(handle);
}

HLOCAL LocalFree(HLOCAL handle)
{
    return GlobalFree(handle);
}

BOOL IsBadWritePtr(LPVOID pointer, UINT_PTR bytes)
{
    return (!pointer && bytes) ? TRUE : FALSE;
}

BOOL IsBadReadPtr(LPCVOID pointer, UINT_PTR bytes)
{
    return (!pointer && bytes) ? TRUE : FALSE;
}
