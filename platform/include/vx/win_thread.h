#pragma once

// Threads.

#include "vx/export.h"
#include "vx/win_types.h"

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_LOWEST (-2)

VX_PLATFORM_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
    LPVOID parameter, DWORD flags, LPDWORD threadId);
VX_PLATFORM_API DWORD ResumeThread(HANDLE thread);
VX_PLATFORM_API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
VX_PLATFORM_API BOOL SetThreadPriority(HANDLE thread, int priority);
VX_PLATFORM_API __attribute__((noreturn)) void ExitThread(DWORD exitCode);
VX_PLATFORM_API DWORD GetCurrentThreadId(void);
VX_PLATFORM_API DWORD GetCurrentProcessId(void);
// Waits on the platform clock: with a manual clock the clock moves on by
// the time asked and the call returns at once.
VX_PLATFORM_API void Sleep(DWORD milliseconds);
