#include "handles/handle.h"
#include "handles/handle_pages.h"

#include "vx/handles.h"
#include "vx/win_memory.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace {

// Bytes that a block may have beyond what its user asked for before a
// shrink reallocates it.
constexpr qlong kShrinkSlack = 256;
// The global block is larger than the allocated size by this spare.
constexpr SIZE_T kSpareBytes = 4;

// Called when an allocation fails; a place for a debugger breakpoint.
void noteAllocationFailure()
{
}

} // namespace

void qHandleInfo::clear()
{
    allocSize = 0;
    len = 0;
    data = nullptr;
    block = nullptr;
}

void qHandleInfo::lock()
{
    data = block ? static_cast<qbyte*>(GlobalLock(block)) : nullptr;
}

void qHandleInfo::unlock()
{
    if (block)
        GlobalUnlock(block);
    data = nullptr;
}

void qHandleInfo::release()
{
    if (!block)
        return;
    unlock();
    GlobalFree(block);
    block = nullptr;
}

bool qHandleInfo::reallocate(qlong size, UINT flags)
{
    if (size < 0 || static_cast<SIZE_T>(size) + kSpareBytes > VX_GLOBAL_MAX_SIZE)
        return false;
    const SIZE_T bytes = static_cast<SIZE_T>(size) + kSpareBytes;
    if (!block) {
        clear();
        for (int attempt = 0; attempt < 2 && !block; ++attempt)
            block = GlobalAlloc(GMEM_MOVEABLE | flags, bytes);
        if (!block) {
            noteAllocationFailure();
            return false;
        }
        allocSize = size;
        lock();
        return true;
    }
    unlock();
    HGLOBAL resized = nullptr;
    for (int attempt = 0; attempt < 2 && !resized; ++attempt)
        resized = GlobalReAlloc(block, bytes, GMEM_MOVEABLE | flags);
    const qlong oldSize = allocSize;
    if (resized) {
        block = resized;
        allocSize = size;
    } else {
        noteAllocationFailure();
    }
    lock();
    // The old spare bytes become user bytes when the block grows: zero them
    // too, so that every byte the user did not write reads as zero.
    if (resized && (flags & GMEM_ZEROINIT) && size > oldSize && data)
        std::memset(data + oldSize, 0, kSpareBytes);
    return resized != nullptr;
}

bool handle::setSize(qlong size, UINT flags)
{
    if (size <= 0) {
        if (mInfo) {
            mInfo->release();
            delete mInfo;
            mInfo = nullptr;
        }
        return true;
    }
    bool fresh = false;
    if (!mInfo) {
        mInfo = new (std::nothrow) qHandleInfo;
        if (!mInfo)
            return false;
        mInfo->clear();
        fresh = true;
    }
    if (mInfo->allocSize >= size && mInfo->allocSize - size <= kShrinkSlack && mInfo->block)
        return true;
    if (mInfo->reallocate(size, flags))
        return true;
    if (fresh) {
        // No block exists, so the handle stays empty.
        delete mInfo;
        mInfo = nullptr;
    }
    return false;
}

bool handle::setSizeZeroed(qlong size)
{
    return setSize(size, GMEM_ZEROINIT);
}

bool handle::copy(handle& other)
{
    if (&other == this)
        return true;
    setSize(0);
    qHandleInfo* source = other.mInfo;
    if (!source || !source->block || source->allocSize <= 0)
        return true;
    if (!setSize(source->allocSize))
        return false;
    std::memcpy(mInfo->data, source->data, static_cast<size_t>(source->allocSize));
    mInfo->len = source->len;
    return true;
}

void handle::adopt(qHandleInfo* info)
{
    if (info == mInfo)
        return;
    setSize(0);
    mInfo = info;
}

qHandleInfo* handle::detach()
{
    qHandleInfo* info = mInfo;
    mInfo = nullptr;
    return info;
}

bool setSizeOwnPages(handle& block, qlong size)
{
    if (size <= 0 || block.info())
        return block.setSize(size);
    if (static_cast<SIZE_T>(size) + kSpareBytes > VX_GLOBAL_MAX_SIZE)
        return false;
    auto* info = new (std::nothrow) qHandleInfo;
    if (!info)
        return false;
    info->clear();
    for (int attempt = 0; attempt < 2 && !info->block; ++attempt)
        info->block = vxGlobalAllocMapping(GMEM_MOVEABLE, static_cast<SIZE_T>(size) + kSpareBytes);
    if (!info->block) {
        noteAllocationFailure();
        delete info;
        return false;
    }
    info->allocSize = size;
    info->lock();
    block.adopt(info);
    return true;
}

void* checkedAlloc(qlong n)
{
    if (n < 0) {
        noteAllocationFailure();
        return nullptr;
    }
    void* block = std::calloc(static_cast<size_t>(n) + kSpareBytes, 1);
    if (!block)
        noteAllocationFailure();
    return block;
}

void checkedFree(void* pointer)
{
    std::free(pointer);
}

bool isWritablePtr(const void* pointer, qshort)
{
    // Only objects that registered themselves as live are trusted: a stale
    // or foreign pointer is refused before anything reads through it.
    return pointer && vxLiveContains(pointer);
}

void fillBytes(void* pointer, qlong n, qbyte value)
{
    if (pointer && n > 0)
        std::memset(pointer, value, static_cast<size_t>(n));
}

void fillLongs(void* pointer, qlong n, qulong value)
{
    if (!pointer || n <= 0)
        return;
    auto* words = static_cast<qulong*>(pointer);
    for (qlong i = 0; i < n; ++i)
        words[i] = value;
}

void moveBytes(const void* source, void* destination, qlong n)
{
    if (!source || !destination || source == destination || n <= 0)
        return;
    const auto* from = static_cast<const qbyte*>(source);
    auto* to = static_cast<qbyte*>(destination);
    // Disjoint areas and moves to lower addresses come out the same as a
    // copy from the first byte up, which memmove does in bulk. A move up
    // into its own source repeats the first bytes, as a copy upwards does.
    if (std::less<const qbyte*>()(to, from) || !std::less<const qbyte*>()(to, from + n)) {
        std::memmove(to, from, static_cast<size_t>(n));
        return;
    }
    for (qlong i = 0; i < n; ++i)
        to[i] = from[i];
}

void moveBytesBack(const void* source, void* destination, qlong n)
{
    if (!source || !destination || source == destination || n <= 0)
        return;
    const auto* from = static_cast<const qbyte*>(source);
    auto* to = static_cast<qbyte*>(destination);
    // The mirror of moveBytes: memmove gives what a copy from the last byte
    // down gives unless the move is down into its own source.
    if (std::less<const qbyte*>()(from, to) || !std::less<const qbyte*>()(from, to + n)) {
        std::memmove(to, from, static_cast<size_t>(n));
        return;
    }
    for (qlong i = n - 1; i >= 0; --i)
        to[i] = from[i];
}

namespace {

template <typename T> qlong scan(qbool equal, qlong count, T key, const T* pointer)
{
    if (!pointer || count == 0)
        return count;
    if (count > 0) {
        for (qlong i = 0; i < count; ++i) {
            if ((pointer[i] == key) == (equal != 0))
                return i;
        }
        return count;
    }
    for (qlong i = 0; i > count; --i) {
        if ((pointer[i] == key) == (equal != 0))
            return i;
    }
    return count;
}

} // namespace

qlong scanChars(qbool equal, qlong count, qchar key, const qchar* pointer)
{
    return scan(equal, count, key, pointer);
}

qlong scanBytes(qbool equal, qlong count, qbyte key, const qbyte* pointer)
{
    return scan(equal, count, key, pointer);
}
