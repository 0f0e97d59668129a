#pragma once

// Movable global memory blocks.

#include "vx/export.h"
#include "vx/win_types.h"

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_NOCOMPACT 0x0010u
#define GMEM_NODISCARD 0x0020u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY 0x0080u
#define GMEM_DISCARDABLE 0x0100u
#define GMEM_NOT_BANKED 0x1000u
#define GMEM_SHARE 0x2000u
#define GMEM_DDESHARE 0x2000u
#define GMEM_LOCKCOUNT 0x00FFu
#define GMEM_INVALID_HANDLE_FLAGS 0x8000u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// Blocks hold at most this many bytes: sizes travel in 32-bit fields.
#define VX_GLOBAL_MAX_SIZE 0x7FFFFFF0u
// Freed mappings of blocks of their own kept for later blocks hold at most
// this many bytes: room for the pixels of a 12-megapixel picture and a
// smaller one beside it.
#define VX_GLOBAL_FREED_MAPPING_BYTES 0x4000000u

VX_PLATFORM_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
VX_PLATFORM_API HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);
VX_PLATFORM_API LPVOID GlobalLock(HGLOBAL block);
VX_PLATFORM_API BOOL GlobalUnlock(HGLOBAL block);
VX_PLATFORM_API SIZE_T GlobalSize(HGLOBAL block);
VX_PLATFORM_API UINT GlobalFlags(HGLOBAL block);
VX_PLATFORM_API HGLOBAL GlobalFree(HGLOBAL block);

// A movable block that is a mapping of its own: page-aligned, zero-filled
// with GMEM_ZEROINIT, kept a mapping by GlobalReAlloc and taken back by
// GlobalFree. For large blocks whose pages are advised (see below), so
// that the advice never reaches heap memory. A freed block's mapping is
// kept for a later block of about its size (pages already in place), up
// to VX_GLOBAL_FREED_MAPPING_BYTES in all, and unmapped beyond that.
VX_PLATFORM_API HGLOBAL vxGlobalAllocMapping(UINT flags, SIZE_T bytes);
// Readies every page of a block made by vxGlobalAllocMapping to be written
// at once: huge pages where the system has them, all pages present before
// the first write. Changes no byte; asks nothing of the system again for
// pages readied before (also those of a freed block handed on). FALSE,
// doing nothing, for any other block.
VX_PLATFORM_API BOOL vxGlobalPrepareWrite(HGLOBAL block);
// Unmaps every kept mapping of freed blocks (when the last user of large
// blocks goes).
VX_PLATFORM_API void vxGlobalReleaseFreedMappings(void);

VX_PLATFORM_API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
VX_PLATFORM_API HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags);
VX_PLATFORM_API LPVOID LocalLock(HLOCAL block);
VX_PLATFORM_API BOOL LocalUnlock(HLOCAL block);
VX_PLATFORM_API SIZE_T LocalSize(HLOCAL block);
VX_PLATFORM_API HLOCAL LocalFree(HLOCAL block);

// Always FALSE for a non-null pointer: there is no cheap writable-memory
// probe here. Code that must recognise live objects uses vxLiveContains.
VX_PLATFORM_API BOOL IsBadWritePtr(LPVOID pointer, UINT_PTR bytes);
VX_PLATFORM_API BOOL IsBadReadPtr(LPCVOID pointer, UINT_PTR bytes);
