#include "vx/win_memory.h"

#include "futex_lock.h"
#include "handle_table.h"
#include "vx/fault.h"
#include "vx/win_error.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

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

// Mappings of freed blocks, kept for the next block of about their size.
// A new mapping costs a page fault (and the system zeroing the page) at
// the first write of each page, which for a picture of some megapixels
// costs about as much as decoding it; a program that shows picture after
// picture frees one large block and asks for the next of the same size,
// so the pages of the last one are handed over, still in place, and only
// zeroed when the caller asks for zeroed memory. What is kept is bounded
// (VX_GLOBAL_FREED_MAPPING_BYTES in at most kHeldMappings mappings, the
// oldest let go first) and is only ever a block's own mapping, never heap
// memory, so advice given for a block's pages reaches nothing but later
// blocks of the same kind. vxGlobalReleaseFreedMappings lets all go.
constexpr size_t kHeldMappings = 4;

// A mapping of a freed block.
struct KeptMapping {
    unsigned char* data = nullptr;
    size_t bytes = 0;
    // Every page was made present after huge pages were asked for (see
    // vxGlobalPrepareWrite), so a later block need not ask again.
    bool prepared = false;
};

class FreedMappings {
public:
    // Takes a mapping of at least `bytes` whole pages and at most twice
    // as many, the smallest held, cut down to `bytes`; a null one when
    // none fits.
    KeptMapping take(size_t bytes)
    {
        KeptMapping found {};
        {
            std::lock_guard lock(m_mutex);
            size_t best = m_count;
            for (size_t i = 0; i < m_count; ++i) {
                const size_t length = m_held[i].bytes;
                if (length >= bytes && length / 2 <= bytes && (best == m_count || length < m_held[best].bytes))
                    best = i;
            }
            if (best == m_count)
                return {};
            found = m_held[best];
            m_total -= found.bytes;
            std::copy(m_held.begin() + static_cast<ptrdiff_t>(best) + 1,
                m_held.begin() + static_cast<ptrdiff_t>(m_count), m_held.begin() + static_cast<ptrdiff_t>(best));
            --m_count;
        }
        // Shrinking in place never moves the mapping; should it fail, the
        // pages beyond are unmapped separately.
        if (found.bytes > bytes && mremap(found.data, found.bytes, bytes, 0) == MAP_FAILED)
            munmap(found.data + bytes, found.bytes - bytes);
        found.bytes = bytes;
        return found;
    }

    // Keeps a freed block's mapping, or unmaps it when it is too large to
    // keep; unmaps the oldest kept ones beyond the bound.
    void keep(const KeptMapping& mapping)
    {
        const size_t bytes = mapping.bytes;
        if (bytes > VX_GLOBAL_FREED_MAPPING_BYTES) {
            munmap(mapping.data, bytes);
            return;
        }
        std::array<KeptMapping, kHeldMappings> dropped {};
        size_t droppedCount = 0;
        {
            std::lock_guard lock(m_mutex);
            size_t first = 0;
            while (m_count - first == kHeldMappings || m_total + bytes > VX_GLOBAL_FREED_MAPPING_BYTES) {
                dropped[droppedCount++] = m_held[first];
                m_total -= m_held[first].bytes;
                ++first;
            }
            std::copy(m_held.begin() + static_cast<ptrdiff_t>(first), m_held.begin() + static_cast<ptrdiff_t>(m_count),
                m_held.begin());
            m_count -= first;
            m_held[m_count++] = mapping;
            m_total += bytes;
        }
        // Unmapped outside the lock: letting pages go takes a while.
        for (size_t i = 0; i < droppedCount; ++i)
            munmap(dropped[i].data, dropped[i].bytes);
    }

    void releaseAll()
    {
        std::array<KeptMapping, kHeldMappings> dropped {};
        size_t droppedCount = 0;
        {
            std::lock_guard lock(m_mutex);
            dropped = m_held;
            droppedCount = m_count;
            m_count = 0;
            m_total = 0;
        }
        for (size_t i = 0; i < droppedCount; ++i)
            munmap(dropped[i].data, dropped[i].bytes);
    }

private:
    FutexMutex m_mutex;
    // Oldest first.
    std::array<KeptMapping, kHeldMappings> m_held {};
    size_t m_count = 0;
    size_t m_total = 0;
};

// Constant-initialised and trivially destroyed: blocks freed by static
// destructors at process exit still find it.
constinit FreedMappings g_freedMappings;
static_assert(std::is_trivially_destructible_v<FreedMappings>);

// A movable block: the bytes may move whenever the block is reallocated,
// which is why callers hold the handle and lock it to reach them. Most
// blocks live on the heap. A block made as a mapping of its own stays one
// through every reallocation and is unmapped when freed (or kept for a
// later block of its kind, see above), so that nothing done to its pages
// (advice, huge pages) reaches memory that the heap hands out later;
// whoever frees a block need not know which kind it is.
class GlobalBlock final : public KernelObject {
public:
    ~GlobalBlock() override
    {
        if (mappedBytes)
            g_freedMappings.keep({ data, mappedBytes, prepared });
        else
            std::free(data);
    }

    FutexMutex mutex;
    unsigned char* data = nullptr;
    size_t size = 0;
    // The length of the block's own mapping; 0 for a block on the heap.
    size_t mappedBytes = 0;
    // Every page of the mapping is present and was asked for in huge pages.
    bool prepared = false;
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
        const size_t mapped = mappingBytesFor(bytes);
        if (const KeptMapping kept = g_freedMappings.take(mapped); kept.data) {
            // Pages of an earlier block: zeroing them in place is far
            // cheaper than faulting in fresh ones.
            if (flags & GMEM_ZEROINIT)
                std::memset(kept.data, 0, bytes);
            block->data = kept.data;
            block->mappedBytes = mapped;
            block->prepared = kept.prepared;
        } else {
            // Fresh anonymous pages read as zero until written, so
            // GMEM_ZEROINIT costs nothing here.
            void* pages = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (pages != MAP_FAILED) {
                block->data = static_cast<unsigned char*>(pages);
                block->mappedBytes = mapped;
            }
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

void vxGlobalReleaseFreedMappings(void)
{
    g_freedMappings.releaseAll();
}

BOOL vxGlobalPrepareWrite(HGLOBAL handle)
{
    auto block = blockOf(handle);
    if (!block)
        return FALSE;
    std::lock_guard lock(block->mutex);
    if (!block->mappedBytes)
        return FALSE;
    // Pages readied before, also as those of a freed block handed on, are
    // still in place: asking again walks every page for nothing.
    if (block->prepared)
        return TRUE;
    // Huge pages where the system has them, then every page made present
    // and writable in one call instead of a fault at each first write.
    // Where the system refuses either, the pages still come one by one on
    // first write, so the result is not an error.
    madvise(block->data, block->mappedBytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    madvise(block->data, block->mappedBytes, MADV_POPULATE_WRITE);
#endif
    block->prepared = true;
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
        if (mapped > block->mappedBytes) {
            // The pages it gains are not present yet.
            freshFrom = block->mappedBytes;
            block->prepared = false;
        }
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
