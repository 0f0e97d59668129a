#include "vx/win_memory.h"

#include "handle_table.h"
#include "vx/fault.h"
#include "vx/win_error.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

#define ERROR_NOT_LOCKED 158L

namespace vx {
namespace {

size_t pageSize()
{
    static const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Whole pages for a mapping of at least one byte.
size_t mappingBytesFor(SIZE_T bytes)
{
    const size_t page = pageSize();
    return (bytes ? (bytes + page - 1) / page : 1) * page;
}

// A movable block: the bytes may move whenever the block is reallocated,
// which is why callers hold the handle and lock it to reach them. Most
// blocks live on the heap. A block made as a mapping of its own stays one
// through every reallocation and is unmapped when freed, so that nothing
// done to its pages (advice, huge pages) reaches memory that the heap
// hands out later; whoever frees a block need not know which kind it is.
class GlobalBlock final : public KernelObject {
public:
    ~GlobalBlock() override
    {
        if (mappedBytes)
            munmap(data, mappedBytes);
        else
            std::free(data);
    }

    std::mutex mutex;
    unsigned char* data = nullptr;
    size_t size = 0;
    // The length of the block's own mapping; 0 for a block on the heap.
    size_t mappedBytes = 0;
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

// Moves a block's bytes to a mapping of newBytes, keeping what fits.
bool remapBlock(GlobalBlock& block, size_t newBytes)
{
    void* moved = mremap(block.data, block.mappedBytes, newBytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        return false;
    block.data = static_cast<unsigned char*>(moved);
    block.mappedBytes = newBytes;
    return true;
}

HGLOBAL allocate(UINT flags, SIZE_T bytes, bool ownMapping)
{
    if (!sizeAllowed(bytes))
        return nullptr;
    if (vxFaultShouldFail(VX_FAULT_ALLOC)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto block = std::make_shared<GlobalBlock>();
    if (ownMapping) {
        // Anonymous pages read as zero until written, so GMEM_ZEROINIT
        // costs nothing here.
        const size_t mapped = mappingBytesFor(bytes);
        void* pages = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages != MAP_FAILED) {
            block->data = static_cast<unsigned char*>(pages);
            block->mappedBytes = mapped;
        }
    } else {
        // A block of 0 bytes still gets an address, so that locking it works.
        block->data = static_cast<unsigned char*>(
            (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1));
    }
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

} // namespace
} // namespace vx

using namespace vx;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    return allocate(flags, bytes, false);
}

HGLOBAL vxGlobalAllocMapping(UINT flags, SIZE_T bytes)
{
    return allocate(flags, bytes, true);
}

BOOL vxGlobalPrepareWrite(HGLOBAL handle)
{
    auto block = blockOf(handle);
    if (!block)
        return FALSE;
    std::lock_guard lock(block->mutex);
    if (!block->mappedBytes)
        return FALSE;
    // Huge pages where the system has them, then every page made present
    // and writable in one call instead of a fault at each first write.
    // Where the system refuses either, the pages still come one by one on
    // first write, so the result is not an error.
    madvise(block->data, block->mappedBytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    madvise(block->data, block->mappedBytes, MADV_POPULATE_WRITE);
#endif
    return TRUE;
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
    // Bytes from here on are fresh pages of the system, already zero.
    size_t freshFrom = bytes;
    if (mayMove && block->mappedBytes) {
        const size_t mapped = mappingBytesFor(bytes);
        if (mapped > block->mappedBytes)
            freshFrom = block->mappedBytes;
        if (mapped != block->mappedBytes && !remapBlock(*block, mapped)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    } else if (mayMove) {
        auto* grown = static_cast<unsigned char*>(std::realloc(block->data, bytes ? bytes : 1));
        if (!grown) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        block->data = grown;
    }
    if ((flags & GMEM_ZEROINIT) && bytes > block->size)
        std::memset(block->data + block->size, 0, std::min(bytes, freshFrom) - block->size);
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
