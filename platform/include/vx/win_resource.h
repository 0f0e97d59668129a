#pragma once

// String and binary resources of a module (see vx/resource_file.h for where
// they live). A module without a resource blob simply has no resources.
// HINSTANCE null means the main program.
//
// Resources carry no language: FindResourceExW finds a resource whatever
// language it asks for.

#include "vx/export.h"
#include "vx/win_types.h"

// Integer resource ids travel in the name pointer, as values below 0x10000.
#define IS_INTRESOURCE(value) (((ULONG_PTR)(value) >> 16) == 0)
#define MAKEINTRESOURCEW(id) ((LPWSTR)(ULONG_PTR)(WORD)(id))
#define MAKEINTRESOURCEA(id) ((LPSTR)(ULONG_PTR)(WORD)(id))

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_HTML MAKEINTRESOURCEW(23)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

// Loads string `id` into `buffer`: at most max - 1 units are copied and
// terminated, and the number of units copied is returned (0 when the string
// is missing; the buffer then holds an empty text). With max 0 the function
// stores a pointer to the read-only text into *(LPCWSTR*)buffer and returns
// its full length; callers go by the length, though a 0 unit does follow
// the text.
VX_PLATFORM_API int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max);
// The same in the ANSI code page; there is no pointer form (max 0 gives 0).
VX_PLATFORM_API int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int max);

// Null with ERROR_RESOURCE_DATA_NOT_FOUND when the module has no resources,
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND when it has
// no such resource, ERROR_INVALID_HANDLE for a handle that is not a module.
// String resources are not reachable this way (use LoadStringW).
VX_PLATFORM_API HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
VX_PLATFORM_API HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
VX_PLATFORM_API HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
VX_PLATFORM_API HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
// A handle whose LockResource gives the resource's read-only data. It stays
// valid while the module is loaded and needs no freeing.
VX_PLATFORM_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
VX_PLATFORM_API LPVOID LockResource(HGLOBAL resourceData);
VX_PLATFORM_API DWORD SizeofResource(HMODULE module, HRSRC resource);
// Resources need no freeing: always FALSE, as on the platform this stands
// in for.
VX_PLATFORM_API BOOL FreeResource(HGLOBAL resourceData);
