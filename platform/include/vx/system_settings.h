#pragma once

// Settings of the system the layer stands in for: which version it reports
// and whether its visual styles (our own flat theme) are on. Both come from
// the [System] section of <settings>/platform.ini, read at the first
// question:
//
//   [System]
//   Version=6.1        ; major.minor; 5.1 when missing or unreadable
//   VisualStyles=1     ; 0 (the default) draws the classic look
//
// Tests and hosts set them directly instead; a value set wins over the
// file until vxSystemSettingsReload.

#include "vx/export.h"
#include "vx/win_types.h"

// The version GetVersion and GetVersionExW/A report. Known versions carry
// their build and service pack (5.1: 2600 SP3, 6.0: 6002 SP2, 6.1: 7601
// SP1); others report build 0 and no service pack. FALSE for a major
// version of 0 or above 255, or a minor above 255.
VX_PLATFORM_API BOOL vxSystemSetVersion(DWORD major, DWORD minor);
// Visual styles on or off: IsAppThemed, IsThemeActive and OpenThemeData of
// the theme library answer by it.
VX_PLATFORM_API void vxVisualStylesSetEnabled(BOOL enabled);
VX_PLATFORM_API BOOL vxVisualStylesEnabled(void);
// Forgets values set and read; the next question reads the file again.
VX_PLATFORM_API void vxSystemSettingsReload(void);
