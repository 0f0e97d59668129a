#pragma once

// Keyboard and mouse input of the window layer: key states and the US
// keyboard layout, mouse capture and the cursor position, the caret,
// cursors and icons, thread hooks and dropped files. Input itself comes
// from the scripted input of vx/window_host.h and travels through the
// message queues as real input would.

#include "vx/export.h"
#include "vx/win_user.h"

// ---------------------------------------------------------------- virtual keys

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_XBUTTON1 0x05
#define VK_XBUTTON2 0x06
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_SLEEP 0x5F
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_F13 0x7C
#define VK_F14 0x7D
#define VK_F15 0x7E
#define VK_F16 0x7F
#define VK_F17 0x80
#define VK_F18 0x81
#define VK_F19 0x82
#define VK_F20 0x83
#define VK_F21 0x84
#define VK_F22 0x85
#define VK_F23 0x86
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_OEM_8 0xDF
#define VK_OEM_102 0xE2
#define VK_PROCESSKEY 0xE5
#define VK_PACKET 0xE7
#define VK_ATTN 0xF6

// ---------------------------------------------------------------- keyboard

// Flags in the high word of a key message's lParam.
#define KF_EXTENDED 0x0100
#define KF_DLGMODE 0x0800
#define KF_MENUMODE 0x1000
#define KF_ALTDOWN 0x2000
#define KF_REPEAT 0x4000
#define KF_UP 0x8000

// The state of keys and mouse buttons as the input taken from the queues
// left it: high bit set while down, low bit toggled by each press. Scripted
// input reaches this state when the application takes it from its queue, so
// a loop that polls GetAsyncKeyState while pumping messages sees the
// scripted presses and releases in their order.
VX_PLATFORM_API SHORT GetKeyState(int virtualKey);
VX_PLATFORM_API SHORT GetAsyncKeyState(int virtualKey);
VX_PLATFORM_API BOOL GetKeyboardState(LPBYTE state);
VX_PLATFORM_API BOOL SetKeyboardState(LPBYTE state);

#define MAPVK_VK_TO_VSC 0
#define MAPVK_VSC_TO_VK 1
#define MAPVK_VK_TO_CHAR 2
#define MAPVK_VSC_TO_VK_EX 3

// The US keyboard layout.
VX_PLATFORM_API UINT MapVirtualKeyW(UINT code, UINT mapType);
// Characters of a key with the given key state: the count written, 0 for
// none.
VX_PLATFORM_API int ToUnicode(
    UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int size, UINT flags);
// Low byte the virtual key, high byte 1 shift, 2 control, 4 alt; -1 when no
// key gives the character.
VX_PLATFORM_API SHORT VkKeyScanW(WCHAR character);

// ---------------------------------------------------------------- mouse

// The window that gets all mouse input, as client messages, until released.
// WM_CAPTURECHANGED goes to the window that loses it.
VX_PLATFORM_API HWND SetCapture(HWND window);
VX_PLATFORM_API BOOL ReleaseCapture(void);
VX_PLATFORM_API HWND GetCapture(void);
// Moves the cursor at once and queues a mouse move there.
VX_PLATFORM_API BOOL SetCursorPos(int x, int y);
VX_PLATFORM_API BOOL GetCursorPos(LPPOINT point);
VX_PLATFORM_API BOOL ClipCursor(const RECT* rect);
VX_PLATFORM_API BOOL GetClipCursor(LPRECT rect);
VX_PLATFORM_API BOOL DragDetect(HWND window, POINT point);

// ---------------------------------------------------------------- caret

// One caret at a time; it is not drawn on the screen surface.
VX_PLATFORM_API BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
VX_PLATFORM_API BOOL DestroyCaret(void);
VX_PLATFORM_API BOOL ShowCaret(HWND window);
VX_PLATFORM_API BOOL HideCaret(HWND window);
VX_PLATFORM_API BOOL SetCaretPos(int x, int y);
VX_PLATFORM_API BOOL GetCaretPos(LPPOINT point);
VX_PLATFORM_API UINT GetCaretBlinkTime(void);
VX_PLATFORM_API BOOL SetCaretBlinkTime(UINT milliseconds);

// ---------------------------------------------------------------- cursors and icons

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZE MAKEINTRESOURCEW(32640)
#define IDC_ICON MAKEINTRESOURCEW(32641)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)

#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

// System bitmaps of LoadBitmapW with a null instance.
#define OBM_BTSIZE 32761
#define OBM_SIZE 32766

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000u
#define LR_MONOCHROME 0x00000001u
#define LR_LOADFROMFILE 0x00000010u
#define LR_DEFAULTSIZE 0x00000040u
#define LR_CREATEDIBSECTION 0x00002000u
#define LR_SHARED 0x00008000u

#define DI_MASK 0x0001u
#define DI_IMAGE 0x0002u
#define DI_NORMAL 0x0003u
#define DI_COMPAT 0x0004u
#define DI_DEFAULTSIZE 0x0008u

typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

// A null instance gives the shared system cursors and icons (IDC_*, IDI_*);
// a module gives its RT_GROUP_CURSOR / RT_CURSOR (RT_GROUP_ICON / RT_ICON)
// resource. Shared cursors and icons are never destroyed.
VX_PLATFORM_API HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
VX_PLATFORM_API HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// A module's RT_BITMAP resource (a packed DIB), or with a null instance the
// system bitmaps OBM_SIZE and OBM_BTSIZE (the size grip).
VX_PLATFORM_API HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
VX_PLATFORM_API HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);
VX_PLATFORM_API HCURSOR CreateCursor(
    HINSTANCE instance, int xHotspot, int yHotspot, int width, int height, const void* andPlane, const void* xorPlane);
// The icon keeps copies of the bitmaps; GetIconInfo hands out new copies
// that the caller deletes.
VX_PLATFORM_API HICON CreateIconIndirect(PICONINFO info);
VX_PLATFORM_API BOOL GetIconInfo(HICON icon, PICONINFO info);
VX_PLATFORM_API HICON CopyIcon(HICON icon);
VX_PLATFORM_API BOOL DestroyCursor(HCURSOR cursor);
VX_PLATFORM_API BOOL DestroyIcon(HICON icon);
VX_PLATFORM_API BOOL DrawIconEx(
    HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker, UINT flags);
VX_PLATFORM_API BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// The cursor shown; nothing is drawn, tests read it back with GetCursor.
VX_PLATFORM_API HCURSOR SetCursor(HCURSOR cursor);
VX_PLATFORM_API HCURSOR GetCursor(void);
VX_PLATFORM_API int ShowCursor(BOOL show);

// ---------------------------------------------------------------- hooks

VX_DECLARE_HANDLE(HHOOK);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

#define WH_MSGFILTER (-1)
#define WH_JOURNALRECORD 0
#define WH_JOURNALPLAYBACK 1
#define WH_KEYBOARD 2
#define WH_GETMESSAGE 3
#define WH_CALLWNDPROC 4
#define WH_CBT 5
#define WH_SYSMSGFILTER 6
#define WH_MOUSE 7
#define WH_DEBUG 9
#define WH_SHELL 10
#define WH_FOREGROUNDIDLE 11
#define WH_CALLWNDPROCRET 12
#define WH_KEYBOARD_LL 13
#define WH_MOUSE_LL 14

#define HC_ACTION 0
#define HC_NOREMOVE 3

#define HCBT_MOVESIZE 0
#define HCBT_MINMAX 1
#define HCBT_QS 2
#define HCBT_CREATEWND 3
#define HCBT_DESTROYWND 4
#define HCBT_ACTIVATE 5
#define HCBT_CLICKSKIPPED 6
#define HCBT_KEYSKIPPED 7
#define HCBT_SYSCOMMAND 8
#define HCBT_SETFOCUS 9

typedef struct tagCBT_CREATEWNDW {
    LPCREATESTRUCTW lpcs;
    HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;

typedef struct tagCBTACTIVATESTRUCT {
    BOOL fMouse;
    HWND hWndActive;
} CBTACTIVATESTRUCT, *LPCBTACTIVATESTRUCT;

// WH_KEYBOARD (key messages as they are taken from the queue; a non-zero
// answer throws the message away), WH_CBT (HCBT_CREATEWND, HCBT_DESTROYWND,
// HCBT_ACTIVATE, HCBT_SETFOCUS; non-zero refuses) and WH_GETMESSAGE. A
// thread id of 0 hooks every thread. Other kinds fail with
// ERROR_INVALID_HOOK_FILTER.
VX_PLATFORM_API HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
VX_PLATFORM_API BOOL UnhookWindowsHookEx(HHOOK hook);
VX_PLATFORM_API LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------- dropped files

VX_DECLARE_HANDLE(HDROP);

// The memory block behind an HDROP: this header, then the paths, each
// zero-terminated, ending with an empty one.
typedef struct _DROPFILES {
    DWORD pFiles;
    POINT pt;
    BOOL fNC;
    BOOL fWide;
} DROPFILES, *LPDROPFILES;

VX_PLATFORM_API void DragAcceptFiles(HWND window, BOOL accept);
// Index 0xFFFFFFFF gives the count; a null buffer the length of a path.
VX_PLATFORM_API UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
// The drop point in client coordinates; true when it is in the client area.
VX_PLATFORM_API BOOL DragQueryPoint(HDROP drop, LPPOINT point);
VX_PLATFORM_API void DragFinish(HDROP drop);
