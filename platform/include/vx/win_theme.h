#pragma once

// The visual-style library ("UxTheme.dll", our uxtheme.so), which callers
// load by name and whose functions they look up one by one. It draws one
// flat, light theme of our own, unlike the classic look. It is themed only
// while the visual-style setting is on (vx/system_settings.h): otherwise
// IsAppThemed answers FALSE and OpenThemeData null, as on a system that
// runs without visual styles.

#include "vx/win_gdi.h"
#include "vx/win_user.h"

typedef HANDLE HTHEME;
typedef int32_t HRESULT;

#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057)
#endif

// Sizes of GetThemePartSize.
typedef enum THEMESIZE { TS_MIN = 0, TS_TRUE = 1, TS_DRAW = 2 } THEMESIZE;

// Colour properties of GetThemeColor.
#define TMT_BORDERCOLOR 3801
#define TMT_FILLCOLOR 3802
#define TMT_TEXTCOLOR 3803

typedef BOOL (*IsAppThemedProc)(void);
typedef BOOL (*IsThemeActiveProc)(void);
typedef HTHEME (*OpenThemeDataProc)(HWND window, LPCWSTR classList);
typedef HRESULT (*CloseThemeDataProc)(HTHEME theme);
typedef HRESULT (*DrawThemeBackgroundProc)(
    HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip);
typedef HRESULT (*GetThemeColorProc)(HTHEME theme, int part, int state, int property, COLORREF* colour);
typedef HRESULT (*GetThemeBackgroundContentRectProc)(
    HTHEME theme, HDC dc, int part, int state, const RECT* bounds, RECT* content);
typedef HRESULT (*GetThemePartSizeProc)(
    HTHEME theme, HDC dc, int part, int state, const RECT* rect, THEMESIZE size, SIZE* result);
