#pragma once

// Code page conversion between byte text and UTF-16. The ANSI code page is
// fixed to 1252 (CP_ACP, CP_THREAD_ACP and 1252 are the same table); the
// other code page is UTF-8.

#include "vx/export.h"
#include "vx/win_types.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_MACCP 2u
#define CP_THREAD_ACP 3u
#define CP_UTF7 65000u
#define CP_UTF8 65001u

#define MB_PRECOMPOSED 0x00000001u
#define MB_COMPOSITE 0x00000002u
#define MB_USEGLYPHCHARS 0x00000004u
#define MB_ERR_INVALID_CHARS 0x00000008u

#define WC_COMPOSITECHECK 0x00000200u
#define WC_DISCARDNS 0x00000010u
#define WC_SEPCHARS 0x00000020u
#define WC_DEFAULTCHAR 0x00000040u
#define WC_NO_BEST_FIT_CHARS 0x00000400u
#define WC_ERR_INVALID_CHARS 0x00000080u

// A negative source length means zero-terminated (the terminator is
// converted and counted). A destination size of 0 asks for the size needed.
VX_PLATFORM_API int MultiByteToWideChar(
    UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination, int destinationSize);
VX_PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
    int destinationSize, LPCSTR defaultChar, LPBOOL usedDefaultChar);
VX_PLATFORM_API UINT GetACP(void);
VX_PLATFORM_API UINT GetOEMCP(void);
VX_PLATFORM_API BOOL IsValidCodePage(UINT codePage);
