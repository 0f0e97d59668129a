#pragma once

// Loading libraries at run time, over the system's dynamic loader.
//
// Names: a library name of the other platform ("TULBEXEC.DLL") names our
// file in the same place: the base name is kept, the suffix becomes ".so",
// and case is ignored, so "TULBEXEC.DLL", "tulbexec", and "tulbexec.so" all
// find tulbexec.so. A name that already ends in ".so" (or holds ".so.") is
// taken as it is, and where the mapped name finds nothing, a file of exactly
// the given name is taken. A name with a folder ('\' or '/') looks only in that
// folder. A bare name first matches a library that is already loaded under
// that file name, then looks in the folder of vxplatform.so (the output
// folder, where every library of the system lies), then the main program's
// folder; never the current directory. The system's own library search is
// never used.
//
// Module handles are ids of the handle table, one per loaded file, with
// their own reference count: LoadLibrary adds one, FreeLibrary takes one
// away, and the last FreeLibrary unloads the file and retires the id.
// A library loaded through LoadLibrary that exports
// `extern "C" BOOL DllMain(HINSTANCE, DWORD, LPVOID)` is called with
// DLL_PROCESS_ATTACH when it is loaded and with DLL_PROCESS_DETACH before it
// is unloaded. Libraries linked into the program (never loaded through
// LoadLibrary) get a handle that lives as long as the process, through
// GetModuleHandle or vxThisModule(); their DllMain is never called.
//
// GetProcAddress finds only what the module itself defines, never a symbol
// of one of its dependencies.
//
// FIXME: DLL_PROCESS_DETACH is not sent for libraries still loaded when the
// process exits, and DLL_THREAD_ATTACH/DETACH are never sent.

#include "vx/export.h"
#include "vx/win_types.h"

#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

// Flags of LoadLibraryExW. The data-file flags give a handle that serves
// only the file's resources: no code runs, GetProcAddress finds nothing and
// GetModuleHandle does not see it. The search-path flag is accepted and
// changes nothing, since the search above already starts at the library's
// own folder.
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001u
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020u
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040u

// A procedure address, cast by the caller to the procedure's real type.
// Declared as taking and returning nothing (rather than returning INT_PTR)
// because that is the one function pointer type that g++ lets every caller
// cast to its own type without a -Wcast-function-type warning.
typedef void(WINAPI* FARPROC)();
typedef BOOL(WINAPI* VxDllMainProc)(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Failures: ERROR_MOD_NOT_FOUND when no file matches the name; when the
// file exists but the system loader refuses it (its message is written to
// stderr once per file and kept for vxLastLoadFailure), ERROR_ACCESS_DENIED
// when the file cannot be read, ERROR_MOD_NOT_FOUND when a library it needs
// is not there, ERROR_PROC_NOT_FOUND when a symbol it needs is in none of its
// libraries, else ERROR_BAD_EXE_FORMAT; ERROR_DLL_INIT_FAILED when DllMain
// refused the attach.
VX_PLATFORM_API HMODULE LoadLibraryW(LPCWSTR fileName);
// The name is in the ANSI code page.
VX_PLATFORM_API HMODULE LoadLibraryA(LPCSTR fileName);
// `file` must be null. Flags other than those above fail with
// ERROR_CALL_NOT_IMPLEMENTED.
VX_PLATFORM_API HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
VX_PLATFORM_API HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags);
// What the system loader said of the calling thread's last LoadLibrary
// that found its file and could not load it ("libmissing.so: cannot open
// shared object file: No such file or directory"): the name of a missing
// library, or why the file cannot be read. Empty after a load that failed
// otherwise (no such file) or succeeded. Valid until the thread's next
// LoadLibrary.
VX_PLATFORM_API LPCSTR vxLastLoadFailure(void);
// Takes one reference away; FALSE with ERROR_INVALID_HANDLE for a handle
// that is not a module. Freeing a handle that was never loaded through
// LoadLibrary (a linked library, the main program) succeeds and does nothing.
VX_PLATFORM_API BOOL FreeLibrary(HMODULE module);
// A procedure or variable that the module itself exports. Ordinals (names
// below 0x10000) are not supported. ERROR_PROC_NOT_FOUND when missing.
VX_PLATFORM_API FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// A module that is already loaded, without adding a reference; null gives
// the main program. ERROR_MOD_NOT_FOUND when no loaded module matches.
VX_PLATFORM_API HMODULE GetModuleHandleW(LPCWSTR moduleName);
VX_PLATFORM_API HMODULE GetModuleHandleA(LPCSTR moduleName);
// The module's full path (with '/' separators). A buffer that is too small
// receives the truncated, terminated path; the result is then `size` and
// the last error ERROR_INSUFFICIENT_BUFFER. Null module: the main program.
VX_PLATFORM_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
VX_PLATFORM_API DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// Thread notifications are never sent, so this has nothing to switch off.
VX_PLATFORM_API BOOL DisableThreadLibraryCalls(HMODULE module);

// The module (library or main program) that contains the address, or null
// when no loaded object contains it. Registers the module on first use
// without adding a reference.
VX_PLATFORM_API HMODULE vxModuleOfAddress(const void* address);

// The calling library's own module. The function is hidden in every object
// that includes this header, so each library (and the main program) has its
// own copy whose marker lies inside that library.
__attribute__((visibility("hidden"))) inline HMODULE vxThisModule()
{
    static const char marker = 0;
    return vxModuleOfAddress(&marker);
}
