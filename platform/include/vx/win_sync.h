#pragma once

// Critical sections, events, semaphores, mutexes and waits.

#include "vx/export.h"
#include "vx/win_types.h"

// A recursive lock. The record only points at the lock itself, so it can be
// copied into place before InitializeCriticalSection like the original.
typedef struct _CRITICAL_SECTION {
    void* lock;
    LONG recursionCount;
    DWORD owningThread;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

VX_PLATFORM_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
VX_PLATFORM_API void DeleteCriticalSection(LPCRITICAL_SECTION section);
VX_PLATFORM_API void EnterCriticalSection(LPCRITICAL_SECTION section);
VX_PLATFORM_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
VX_PLATFORM_API void LeaveCriticalSection(LPCRITICAL_SECTION section);
// Sleeps until at least `count` threads of the process are blocked in
// EnterCriticalSection or timeoutMs of real time has passed (INFINITE: no
// limit); TRUE when they are. A test sees another thread wait for a section
// this way without polling.
VX_PLATFORM_API BOOL vxAwaitCriticalSectionWaiters(LONG count, DWORD timeoutMs);

VX_PLATFORM_API HANDLE CreateEventW(
    LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
VX_PLATFORM_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
VX_PLATFORM_API BOOL SetEvent(HANDLE event);
VX_PLATFORM_API BOOL ResetEvent(HANDLE event);
VX_PLATFORM_API BOOL PulseEvent(HANDLE event);

VX_PLATFORM_API HANDLE CreateSemaphoreW(
    LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name);
VX_PLATFORM_API HANDLE CreateSemaphoreA(
    LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCSTR name);
VX_PLATFORM_API BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

VX_PLATFORM_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
VX_PLATFORM_API BOOL ReleaseMutex(HANDLE mutex);

// Waits on events, semaphores, mutexes and threads. Time-outs run on the
// platform clock, so with a manual clock they pass when a test steps it.
VX_PLATFORM_API DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
VX_PLATFORM_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);
// Sleeps until at least `count` threads are blocked in a wait on the object
// or timeoutMs of real time has passed (INFINITE: no limit; a manual clock
// neither stretches nor shortens it). TRUE when they are. A thread counts
// from the moment its wait can no longer miss a signal or pulse, so a test
// that pulses after this knows the pulse finds them waiting. FALSE with
// ERROR_INVALID_HANDLE for a handle that is not waited on.
VX_PLATFORM_API BOOL vxAwaitObjectWaiters(HANDLE object, LONG count, DWORD timeoutMs);

// Closes a handle of any kind.
VX_PLATFORM_API BOOL CloseHandle(HANDLE object);

VX_PLATFORM_API LONG InterlockedIncrement(LONG volatile* value);
VX_PLATFORM_API LONG InterlockedDecrement(LONG volatile* value);
VX_PLATFORM_API LONG InterlockedExchange(LONG volatile* target, LONG value);
VX_PLATFORM_API LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
