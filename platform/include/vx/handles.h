#pragma once

// The process-wide handle table. Every handle the platform layer gives out
// is a 32-bit id: a slot index, a generation that changes each time the slot
// is reused, and the kind of object. A stale, forged or mistyped id is
// refused, so ids can travel in 32-bit fields and in stored data.
//
// Other libraries use the same table for their own objects (a list that is
// referred to from data, an instance handed to another process) through the
// generic functions below, with a kind of VX_HANDLE_KIND_USER or above.

#include "vx/export.h"
#include "vx/win_types.h"

enum VxHandleKind : uint32_t {
    VX_HANDLE_KIND_NONE = 0,
    VX_HANDLE_KIND_GLOBAL = 1,
    VX_HANDLE_KIND_FILE = 2,
    VX_HANDLE_KIND_FIND = 3,
    VX_HANDLE_KIND_EVENT = 4,
    VX_HANDLE_KIND_SEMAPHORE = 5,
    VX_HANDLE_KIND_MUTEX = 6,
    VX_HANDLE_KIND_THREAD = 7,
    VX_HANDLE_KIND_MODULE = 8,
    VX_HANDLE_KIND_RESOURCE = 9,
    VX_HANDLE_KIND_KEY = 10,
    // Drawing and window objects of the platform layer use 16 to 31.
    VX_HANDLE_KIND_PLATFORM_LAST = 31,
    // Kinds 32 to 62 belong to the libraries of the system.
    VX_HANDLE_KIND_USER = 32,
    VX_HANDLE_KIND_LAST = 62,
};

// Registers an object pointer under a new id of the given user kind;
// 0 when the table is full or the kind is not a user kind.
VX_PLATFORM_API uint32_t vxHandleRegister(uint32_t kind, void* object);
// The object of an id, or null when the id is not a live id of that kind.
VX_PLATFORM_API void* vxHandleLookup(uint32_t kind, uint32_t id);
// Removes an id; false when it was not a live id of that kind.
VX_PLATFORM_API BOOL vxHandleUnregister(uint32_t kind, uint32_t id);
// The kind of a live id, or VX_HANDLE_KIND_NONE.
VX_PLATFORM_API uint32_t vxHandleKindOf(uint32_t id);

// The number of live ids of a kind (VX_HANDLE_KIND_NONE: of every kind);
// tests use it to check that nothing is left behind.
VX_PLATFORM_API uint32_t vxHandleCountLive(uint32_t kind);

// Handles in pointer-sized types carry the id in their low 32 bits.
inline uint32_t vxHandleId(const void* handle)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}
inline HANDLE vxHandleFromId(uint32_t id)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id));
}

// Registry of live objects. Code that is handed a pointer and must decide
// whether it still names a live object (an instance, a list, a row) asks
// here before it reads the object's magic number.
VX_PLATFORM_API void vxLiveAdd(const void* object);
VX_PLATFORM_API void vxLiveRemove(const void* object);
VX_PLATFORM_API BOOL vxLiveContains(const void* object);
// The number of objects registered; tests use it to check that a library
// unloaded nothing it registered.
VX_PLATFORM_API uint32_t vxLiveCount(void);
