#pragma once

// Starting programs: processes from an argument vector (posix_spawn, never
// a shell), the program associated with a file (FindExecutableW, over
// xdg-mime and the desktop entries) and opening a file with its program
// (ShellExecuteW, over xdg-open).
//
// Tests switch to the recording launcher: it logs each argument vector and
// starts nothing; every "started" program gets a visible top-level window
// of its own and a made-up process id, and files dropped on that window
// (WM_DROPFILES) are logged too. Associations then come from a table the
// test sets, never from the machine.

#include "vx/export.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

// Starts argv[0] (searched in PATH when it has no slash) with the
// arguments; argv ends with a null. The process id in *processId. False
// when nothing was started.
VX_PLATFORM_API BOOL vxStartProcess(const char* const* argv, DWORD* processId);

// The path of the program associated with the file's type, into result
// (MAX_PATH units). Above 32 on success; 31 (no association) or 2 (file
// not found) otherwise.
VX_PLATFORM_API HINSTANCE FindExecutableW(LPCWSTR file, LPCWSTR directory, LPWSTR result);

// Opens the file with its associated program: the verbs "open" (or null)
// and "edit" run xdg-open; other verbs answer 31. Above 32 on success.
VX_PLATFORM_API HINSTANCE ShellExecuteW(
    HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show);

// The visible top-level window of a process this layer started, or null
// (the windows of real programs are not this layer's).
VX_PLATFORM_API HWND vxProcessMainWindow(DWORD processId);

// ---------------------------------------------------------------- recording launcher

VX_PLATFORM_API void vxLauncherRecord(BOOL on);
// For the recording launcher: files with this extension (".txt") belong to
// the program (a UTF-8 path); a null program removes the entry.
VX_PLATFORM_API void vxLauncherSetAssociation(const char* extension, const char* program);
// Started programs: the argument vector joined with '\n', UTF-8.
VX_PLATFORM_API UINT vxLauncherLogCount(void);
VX_PLATFORM_API BOOL vxLauncherLogEntry(UINT index, char* buffer, UINT size, DWORD* processId);
// Files dropped on the windows of started programs, UTF-8.
VX_PLATFORM_API UINT vxLauncherDropCount(void);
VX_PLATFORM_API BOOL vxLauncherDropEntry(UINT index, char* buffer, UINT size, DWORD* processId);
// Clears both logs and destroys the windows of the started programs.
VX_PLATFORM_API void vxLauncherReset(void);
