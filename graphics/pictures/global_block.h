#pragma once

// Ownership and locking of movable global memory blocks, the form in which
// device-independent bitmaps and pixel maps are handed around.

#include "common/qtypes.h"
#include "vx/win_memory.h"

#include <cstddef>

namespace pictures {

// Frees its block unless the block was released to a new owner.
class OwnedBlock {
public:
    OwnedBlock() = default;
    explicit OwnedBlock(HGLOBAL block)
        : m_block(block)
    {
    }
    ~OwnedBlock()
    {
        if (m_block)
            GlobalFree(m_block);
    }
    OwnedBlock(OwnedBlock&& other) noexcept
        : m_block(other.release())
    {
    }
    OwnedBlock& operator=(OwnedBlock&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;

    HGLOBAL get() const { return m_block; }
    explicit operator bool() const { return m_block != nullptr; }
    HGLOBAL release()
    {
        HGLOBAL block = m_block;
        m_block = nullptr;
        return block;
    }
    void reset(HGLOBAL block)
    {
        if (m_block)
            GlobalFree(m_block);
        m_block = block;
    }

private:
    HGLOBAL m_block = nullptr;
};

// Locks a block for the lifetime of the object. A handle that names no
// block gives a null pointer and size 0.
class BlockLock {
public:
    explicit BlockLock(HGLOBAL block)
        : m_block(block)
    {
        if (!block)
            return;
        m_data = static_cast<qbyte*>(GlobalLock(block));
        if (m_data)
            m_size = GlobalSize(block);
    }
    ~BlockLock()
    {
        if (m_data)
            GlobalUnlock(m_block);
    }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

    qbyte* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    HGLOBAL m_block = nullptr;
    qbyte* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace pictures
