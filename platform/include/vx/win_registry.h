#pragma once

// Settings: a registry of keys and values, and INI profile files.
//
// The registry lives in one readable text file, registry.txt in the
// settings folder (see vx/data_folder.h). It is read on first use and
// rewritten whole, through a temporary file and a rename, after every
// change. Key and value names compare without regard to case. Registry
// functions return their error code instead of setting the thread error.
//
// INI files are UTF-8 text; a relative file name is taken inside the
// settings folder, and the profile functions without "Private" use win.ini
// there.

#include "vx/export.h"
#include "vx/win_types.h"

typedef LONG LSTATUS;
typedef DWORD REGSAM;

#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

// The predefined keys are fixed small values, as in the original; they can
// never equal a handle table id, whose kind bits are 10 for keys.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)(LONG)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)(LONG)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)(LONG)0x80000002)
#define HKEY_USERS ((HKEY)(ULONG_PTR)(LONG)0x80000003)

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x00020019u
#define KEY_WRITE 0x00020006u
#define KEY_EXECUTE 0x00020019u
#define KEY_ALL_ACCESS 0x000F003Fu

#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_OPTION_VOLATILE 0x00000001u
#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

VX_PLATFORM_API LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
VX_PLATFORM_API LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
VX_PLATFORM_API LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
    REGSAM desired, LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result, LPDWORD disposition);
VX_PLATFORM_API LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
    REGSAM desired, LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result, LPDWORD disposition);
// With data null and a size pointer the size is answered; a buffer that is
// too small gives ERROR_MORE_DATA and the size needed.
VX_PLATFORM_API LSTATUS RegQueryValueExW(
    HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
// Text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) come in code page 1252.
VX_PLATFORM_API LSTATUS RegQueryValueExA(
    HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
VX_PLATFORM_API LSTATUS RegSetValueExW(
    HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
VX_PLATFORM_API LSTATUS RegSetValueExA(
    HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
VX_PLATFORM_API LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED otherwise).
VX_PLATFORM_API LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Subkeys come sorted by name, values in the order they were created.
VX_PLATFORM_API LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
    LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime);
VX_PLATFORM_API LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
    LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
VX_PLATFORM_API LSTATUS RegCloseKey(HKEY key);

// Drops the registry held in memory: the next call reads the file again.
// Open key handles stay valid; they name their key by path.
VX_PLATFORM_API void vxSettingsReload(void);

// INI profiles.
VX_PLATFORM_API DWORD GetPrivateProfileStringW(
    LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size, LPCWSTR fileName);
VX_PLATFORM_API UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
VX_PLATFORM_API BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
VX_PLATFORM_API DWORD GetProfileStringW(
    LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size);
VX_PLATFORM_API UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue);
VX_PLATFORM_API BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value);
