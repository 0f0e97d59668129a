#pragma once

// Movable memory blocks and the small byte helpers that the value code
// rests on. A block stays locked for its whole life, so its data pointer is
// valid until the block is reallocated (which refreshes it) or freed.

#include "common/byte_order.h"
#include "common/qtypes.h"
#include "vx/win_types.h"

// One movable block. The global block is 4 bytes larger than the
// allocated size, a spare that lets readers look one word past the end.
struct qHandleInfo {
    qlong allocSize; // bytes the block can hold
    qlong len; // bytes in use; kept by the block's user
    qbyte* data; // locked address of the bytes
    HGLOBAL block; // the movable global block

    void clear();
    // Reallocates (or first allocates) to size bytes, keeping the bytes that
    // fit. A failure leaves the old block, its size and its bytes in place.
    bool reallocate(qlong size, UINT flags);
    void release();
    void lock();
    void unlock();
};

// A growable byte buffer: a pointer to its block record, null while no
// block exists. It frees nothing by itself: its owner sets the size to 0.
class handle {
public:
    handle() = default;

    // Size 0 or less frees the block. The block is reallocated only when it
    // is too small or more than 256 bytes too large. The used length is not
    // changed (a new block starts at 0).
    bool setSize(qlong size, UINT flags);
    bool setSize(qlong size) { return setSize(size, 0); }
    // The same, with new bytes zeroed.
    bool setSizeZeroed(qlong size);
    // Frees this block, then copies the other's bytes and used length.
    bool copy(handle& other);

    qHandleInfo* info() const { return mInfo; }
    qbyte* data() const { return mInfo ? mInfo->data : nullptr; }
    qlong allocSize() const { return mInfo ? mInfo->allocSize : 0; }
    qlong len() const { return mInfo ? mInfo->len : 0; }
    void setLen(qlong length)
    {
        if (mInfo)
            mInfo->len = length;
    }
    // Takes over a block record (for instance one handed over by another
    // library); the previous block, if any, is freed.
    void adopt(qHandleInfo* info);
    // Gives the block record away; the handle is empty afterwards.
    qHandleInfo* detach();

private:
    qHandleInfo* mInfo = nullptr;
};

// A position inside a block.
struct handleRef {
    qHandleInfo* info = nullptr;
    qlong offsetBytes = 0;

    handleRef offset(qlong n) const { return handleRef { info, offsetBytes + n }; }
    qbyte* ptr() const { return info && info->data ? info->data + offsetBytes : nullptr; }
};

// Blocks are always locked, so the lock guard has nothing to do.
class handleLock {
public:
    explicit handleLock(const handle&) { }
    explicit handleLock(qHandleInfo*) { }
};

// calloc of n + 4 bytes (zeroed, 4 spare bytes); null when memory runs out.
void* checkedAlloc(qlong n);
void checkedFree(void* pointer);
// Whether the pointer names a live object of the system (a list, a row,
// an instance) that may be trusted; n is the size the caller will touch.
bool isWritablePtr(const void* pointer, qshort n);

void fillBytes(void* pointer, qlong n, qbyte value);
void fillLongs(void* pointer, qlong n, qulong value);
// Copies from the first byte upwards: for disjoint areas and for moves
// towards lower addresses.
void moveBytes(const void* source, void* destination, qlong n);
// Copies from the last byte downwards: for moves towards higher addresses.
void moveBytesBack(const void* source, void* destination, qlong n);
// Index of the first element that equals key (equal set) or differs from
// it (equal clear). A negative count scans backwards from pointer and gives
// 0, -1, -2, ...; no hit, a null pointer or count 0 give count.
qlong scanChars(qbool equal, qlong count, qchar key, const qchar* pointer);
qlong scanBytes(qbool equal, qlong count, qbyte key, const qbyte* pointer);
