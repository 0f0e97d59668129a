// The global operator new and delete of the test program, over malloc and
// free, with the failures of failing_new.h. The shared libraries the
// program loads reach operator new through the dynamic linker, which finds
// the program's own definition first, so their allocations fail too.

#include "failing_new.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that only the thread that opened the window sees its
// failures. Plain values: reading them allocates nothing.
thread_local bool t_armed = false;
// Allocations that may still succeed in the open window before the failures begin.
thread_local uint64_t t_succeeding = 0;
thread_local uint64_t t_failed = 0;

// Decides the fate of one allocation and counts it. With 2 set to succeed, the first two calls
// take the count to 0, and the third and later ones fail until the window closes.
bool mustFail()
{
    if (!t_armed)
        return false;
    if (t_succeeding > 0) {
        --t_succeeding;
        return false;
    }
    ++t_failed;
    return true;
}

// Asks for at least one byte, because malloc(0) may return null, which callers would take for a
// failure.
void* allocate(std::size_t size) noexcept
{
    if (mustFail())
        return nullptr;
    return std::malloc(size ? size : 1);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept
{
    if (mustFail())
        return nullptr;
    void* block = nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    // posix_memalign needs an alignment that is a multiple of the pointer size, so a smaller one
    // is raised: 4 becomes 8 where pointers have 8 bytes.
    if (posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align, size ? size : 1) != 0)
        return nullptr;
    return block;
}

// Throws at the first null, without calling a new-handler or trying again.
void* allocateOrThrow(std::size_t size)
{
    if (void* block = allocate(size))
        return block;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    if (void* block = allocateAligned(size, alignment))
        return block;
    throw std::bad_alloc();
}

} // namespace

namespace failingnew {

// The counters belong to the calling thread, so the window must be closed on the thread that
// opened it. Opening another one on that thread overwrites the counts of the first.
AllocationFailures::AllocationFailures(uint64_t succeeding)
{
    t_succeeding = succeeding;
    t_failed = 0;
    t_armed = true;
}

// Disarms the thread and tells whether any allocation was made to fail. The answer is kept in
// m_injected, so a further call returns it again although the counter has been reset.
bool AllocationFailures::close()
{
    if (m_open) {
        t_armed = false;
        m_injected = t_failed != 0;
        t_failed = 0;
        m_open = false;
    }
    return m_injected;
}

} // namespace failingnew

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}

// Goes straight to the helper that returns null, since an exception leaving a noexcept function
// would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, alignment);
}

// Blocks from malloc and from posix_memalign are both released with free, so all forms of delete
// can share this body and ignore size and alignment.
void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

// Called by the language when a constructor throws after the matching nothrow new.
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
