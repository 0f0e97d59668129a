#pragma once

// The window layer: window classes, the window tree, geometry, per-thread
// message queues with sent and posted messages and timers, painting with
// update regions, scrolling and scroll bars, the clipboard and message
// boxes. Windows live in memory and draw on one screen surface; there is no
// display. Keyboard, mouse, cursors, the caret and hooks are in
// vx/win_input.h; what tests and hosts drive the layer with is in
// vx/window_host.h.
//
// Names, numbers, message orders and return values are those of the
// interface the layer stands in for. Window handles are ids from the
// platform's handle table and are never addresses.

#include "vx/export.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"
#include "vx/win_resource.h"
#include "vx/win_types.h"

// ---------------------------------------------------------------- handles and types

VX_DECLARE_HANDLE(HWND);
VX_DECLARE_HANDLE(HMENU);
VX_DECLARE_HANDLE(HICON);
typedef HICON HCURSOR;
typedef WORD ATOM;

#define HWND_DESKTOP ((HWND)0)
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HWND_BROADCAST ((HWND)0xFFFF)

#define MAKEINTATOM(i) ((LPWSTR)(ULONG_PTR)((WORD)(i)))
#define CW_USEDEFAULT ((int)0x80000000)

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef BOOL(CALLBACK* PROPENUMPROCW)(HWND, LPCWSTR, HANDLE);
typedef BOOL(CALLBACK* PROPENUMPROCEXW)(HWND, LPWSTR, HANDLE, ULONG_PTR);
typedef void(CALLBACK* SENDASYNCPROC)(HWND, UINT, ULONG_PTR, LRESULT);

// Thread error codes of the window layer.
#define ERROR_MESSAGE_SYNC_ONLY 1159L
#define ERROR_NOT_FOUND 1168L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_INVALID_CURSOR_HANDLE 1402L
#define ERROR_INVALID_HOOK_HANDLE 1404L
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_INVALID_ICON_HANDLE 1414L
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#define ERROR_INVALID_HOOK_FILTER 1426L
#define ERROR_INVALID_FILTER_PROC 1427L
#define ERROR_INVALID_THREAD_ID 1444L
#define ERROR_NO_SCROLLBARS 1447L
#define ERROR_INVALID_SCROLLBAR_RANGE 1448L
#define ERROR_INVALID_SHOWWIN_COMMAND 1449L

// ---------------------------------------------------------------- styles

#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_TILEDWINDOW WS_OVERLAPPEDWINDOW
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

#define WS_EX_DLGMODALFRAME 0x00000001u
#define WS_EX_NOPARENTNOTIFY 0x00000004u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_ACCEPTFILES 0x00000010u
#define WS_EX_TRANSPARENT 0x00000020u
#define WS_EX_MDICHILD 0x00000040u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_WINDOWEDGE 0x00000100u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_CONTEXTHELP 0x00000400u
#define WS_EX_RIGHT 0x00001000u
#define WS_EX_LEFT 0x00000000u
#define WS_EX_RTLREADING 0x00002000u
#define WS_EX_LTRREADING 0x00000000u
#define WS_EX_LEFTSCROLLBAR 0x00004000u
#define WS_EX_RIGHTSCROLLBAR 0x00000000u
#define WS_EX_CONTROLPARENT 0x00010000u
#define WS_EX_STATICEDGE 0x00020000u
#define WS_EX_APPWINDOW 0x00040000u
#define WS_EX_LAYERED 0x00080000u
#define WS_EX_NOINHERITLAYOUT 0x00100000u
#define WS_EX_LAYOUTRTL 0x00400000u
#define WS_EX_COMPOSITED 0x02000000u
#define WS_EX_NOACTIVATE 0x08000000u
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)
#define WS_EX_PALETTEWINDOW (WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST)

#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#define CS_OWNDC 0x0020u
#define CS_CLASSDC 0x0040u
#define CS_PARENTDC 0x0080u
#define CS_NOCLOSE 0x0200u
#define CS_SAVEBITS 0x0800u
#define CS_BYTEALIGNCLIENT 0x1000u
#define CS_BYTEALIGNWINDOW 0x2000u
#define CS_GLOBALCLASS 0x4000u
#define CS_DROPSHADOW 0x00020000u

// ---------------------------------------------------------------- structures

typedef struct tagWNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagWINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagNCCALCSIZE_PARAMS {
    RECT rgrc[3];
    PWINDOWPOS lppos;
} NCCALCSIZE_PARAMS, *LPNCCALCSIZE_PARAMS;

typedef struct tagMINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

typedef struct tagSTYLESTRUCT {
    DWORD styleOld;
    DWORD styleNew;
} STYLESTRUCT, *LPSTYLESTRUCT;

typedef struct tagWINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
} WINDOWPLACEMENT, *PWINDOWPLACEMENT, *LPWINDOWPLACEMENT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagSCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;

// ---------------------------------------------------------------- classes

// The class atom (0xC000 and up), or 0: ERROR_CLASS_ALREADY_EXISTS when the
// module already has a class of that name, ERROR_INVALID_PARAMETER for a
// bad size or a missing name or procedure.
VX_PLATFORM_API ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
VX_PLATFORM_API ATOM RegisterClassW(const WNDCLASSW* windowClass);
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
VX_PLATFORM_API BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
VX_PLATFORM_API BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSEXW windowClass);
VX_PLATFORM_API BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW windowClass);
VX_PLATFORM_API int GetClassNameW(HWND window, LPWSTR buffer, int size);

#define GCLP_MENUNAME (-8)
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCLP_HMODULE (-16)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCW_ATOM (-32)
#define GCLP_HICONSM (-34)

VX_PLATFORM_API ULONG_PTR GetClassLongPtrW(HWND window, int index);
VX_PLATFORM_API ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value);
VX_PLATFORM_API DWORD GetClassLongW(HWND window, int index);
VX_PLATFORM_API DWORD SetClassLongW(HWND window, int index, LONG value);

// ---------------------------------------------------------------- creation and the tree

// Creation sends WH_CBT HCBT_CREATEWND, WM_GETMINMAXINFO (windows that are
// neither child nor popup, or have WS_THICKFRAME), WM_NCCREATE,
// WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE and WM_PARENTNOTIFY, then
// shows a WS_VISIBLE window. Child windows are placed at the bottom of
// their siblings' z-order, others at the top.
VX_PLATFORM_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
#define CreateWindowW(className, windowName, style, x, y, width, height, parent, menu, instance, parameter)            \
    CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu, instance, parameter)
// WM_DESTROY goes to the window before its children, WM_NCDESTROY to the
// children first. Only the window's own thread may destroy it.
VX_PLATFORM_API BOOL DestroyWindow(HWND window);
VX_PLATFORM_API BOOL IsWindow(HWND window);
VX_PLATFORM_API BOOL IsChild(HWND parent, HWND window);
VX_PLATFORM_API HWND GetParent(HWND window);
VX_PLATFORM_API HWND SetParent(HWND window, HWND newParent);
VX_PLATFORM_API HWND GetDesktopWindow(void);
VX_PLATFORM_API HWND GetTopWindow(HWND window);

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6
VX_PLATFORM_API HWND GetWindow(HWND window, UINT relation);
#define GetNextWindow(window, relation) GetWindow(window, relation)

#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3
VX_PLATFORM_API HWND GetAncestor(HWND window, UINT flags);

// Top-level windows from the top of the z-order down.
VX_PLATFORM_API BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter);
// Every descendant, depth first, each level from the top of the z-order.
VX_PLATFORM_API BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM parameter);
VX_PLATFORM_API BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM parameter);
// Top-level windows; the class and title compare ignoring case.
VX_PLATFORM_API HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
VX_PLATFORM_API HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
VX_PLATFORM_API DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

// ---------------------------------------------------------------- window values

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_HINSTANCE GWLP_HINSTANCE
#define GWL_HWNDPARENT GWLP_HWNDPARENT
#define GWL_ID GWLP_ID
#define GWL_USERDATA GWLP_USERDATA

// Indices from 0 up address the class's extra window bytes; an index whose
// value would not fit in them fails with ERROR_INVALID_INDEX. Setting
// GWL_STYLE or GWL_EXSTYLE sends WM_STYLECHANGING and WM_STYLECHANGED; the
// frame is not recalculated (SetWindowPos with SWP_FRAMECHANGED does).
VX_PLATFORM_API LONG_PTR GetWindowLongPtrW(HWND window, int index);
VX_PLATFORM_API LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
VX_PLATFORM_API LONG GetWindowLongW(HWND window, int index);
VX_PLATFORM_API LONG SetWindowLongW(HWND window, int index, LONG value);
VX_PLATFORM_API WORD GetWindowWord(HWND window, int index);
VX_PLATFORM_API WORD SetWindowWord(HWND window, int index, WORD value);
VX_PLATFORM_API int GetDlgCtrlID(HWND window);
VX_PLATFORM_API HWND GetDlgItem(HWND dialog, int id);

VX_PLATFORM_API LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
VX_PLATFORM_API LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Properties: names compare ignoring case; MAKEINTATOM names are atoms.
VX_PLATFORM_API BOOL SetPropW(HWND window, LPCWSTR name, HANDLE data);
VX_PLATFORM_API HANDLE GetPropW(HWND window, LPCWSTR name);
VX_PLATFORM_API HANDLE RemovePropW(HWND window, LPCWSTR name);
// The last callback result, or -1 when the window has no properties.
VX_PLATFORM_API int EnumPropsW(HWND window, PROPENUMPROCW callback);
VX_PLATFORM_API int EnumPropsExW(HWND window, PROPENUMPROCEXW callback, LPARAM parameter);

// Through WM_GETTEXT / WM_SETTEXT for windows of this thread; the text of a
// window of another thread is read directly.
VX_PLATFORM_API int GetWindowTextW(HWND window, LPWSTR buffer, int size);
VX_PLATFORM_API int GetWindowTextLengthW(HWND window);
VX_PLATFORM_API BOOL SetWindowTextW(HWND window, LPCWSTR text);

// Returns whether the window was disabled before.
VX_PLATFORM_API BOOL EnableWindow(HWND window, BOOL enable);
VX_PLATFORM_API BOOL IsWindowEnabled(HWND window);
// True when the window and all its ancestors have WS_VISIBLE.
VX_PLATFORM_API BOOL IsWindowVisible(HWND window);
VX_PLATFORM_API BOOL IsIconic(HWND window);
VX_PLATFORM_API BOOL IsZoomed(HWND window);

// ---------------------------------------------------------------- showing, moving, sizing

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11
#define SW_MAX 11

// Returns whether the window was visible before. WM_SHOWWINDOW, then the
// change through SetWindowPos.
VX_PLATFORM_API BOOL ShowWindow(HWND window, int command);

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOCOPYBITS 0x0100u
#define SWP_NOOWNERZORDER 0x0200u
#define SWP_NOSENDCHANGING 0x0400u
#define SWP_NOCLIENTSIZE 0x0800u
#define SWP_NOCLIENTMOVE 0x1000u
#define SWP_DEFERERASE 0x2000u
#define SWP_ASYNCWINDOWPOS 0x4000u
#define SWP_STATECHANGED 0x8000u
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_NOREPOSITION SWP_NOOWNERZORDER

// WM_WINDOWPOSCHANGING (which may change the WINDOWPOS), WM_NCCALCSIZE when
// the size or the frame changes, then WM_WINDOWPOSCHANGED, all before it
// returns; DefWindowProcW turns the last into WM_SIZE and WM_MOVE. The
// moved window keeps the pixels it had where they stay visible; what is
// exposed is invalidated (erased at the next paint).
VX_PLATFORM_API BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
VX_PLATFORM_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
VX_PLATFORM_API BOOL BringWindowToTop(HWND window);
VX_PLATFORM_API BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);

// Screen coordinates.
VX_PLATFORM_API BOOL GetWindowRect(HWND window, LPRECT rect);
// (0, 0, width, height) of the client area.
VX_PLATFORM_API BOOL GetClientRect(HWND window, LPRECT rect);
VX_PLATFORM_API BOOL ClientToScreen(HWND window, LPPOINT point);
VX_PLATFORM_API BOOL ScreenToClient(HWND window, LPPOINT point);
// Client coordinates of one window to those of another (null: the screen).
// The low word is the horizontal offset, the high word the vertical one.
VX_PLATFORM_API int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// The deepest visible, enabled child window (or top-level window) under a
// screen point whose WM_NCHITTEST is not HTTRANSPARENT; windows of other
// threads are not asked.
VX_PLATFORM_API HWND WindowFromPoint(POINT point);

#define CWP_ALL 0x0000u
#define CWP_SKIPINVISIBLE 0x0001u
#define CWP_SKIPDISABLED 0x0002u
#define CWP_SKIPTRANSPARENT 0x0004u
// A point in the parent's client coordinates; the parent itself when no
// child is there but the point is inside it, null when it is outside.
VX_PLATFORM_API HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);
VX_PLATFORM_API HWND ChildWindowFromPoint(HWND parent, POINT point);
VX_PLATFORM_API HWND RealChildWindowFromPoint(HWND parent, POINT point);
// Grows a client rectangle to the window rectangle of the styles.
VX_PLATFORM_API BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
VX_PLATFORM_API BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);

// ---------------------------------------------------------------- focus and activation

VX_PLATFORM_API HWND SetFocus(HWND window);
VX_PLATFORM_API HWND GetFocus(void);
VX_PLATFORM_API HWND SetActiveWindow(HWND window);
VX_PLATFORM_API HWND GetActiveWindow(void);
VX_PLATFORM_API BOOL SetForegroundWindow(HWND window);
VX_PLATFORM_API HWND GetForegroundWindow(void);

// ---------------------------------------------------------------- messages

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_RAWINPUT 0x0400u
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_ALLEVENTS | QS_SENDMESSAGE)
#define PM_QS_INPUT (QS_INPUT << 16)
#define PM_QS_POSTMESSAGE ((QS_POSTMESSAGE | QS_HOTKEY | QS_TIMER) << 16)
#define PM_QS_PAINT (QS_PAINT << 16)
#define PM_QS_SENDMESSAGE (QS_SENDMESSAGE << 16)

#define MWMO_WAITALL 0x0001u
#define MWMO_ALERTABLE 0x0002u
#define MWMO_INPUTAVAILABLE 0x0004u

#define SMTO_NORMAL 0x0000u
#define SMTO_BLOCK 0x0001u
#define SMTO_ABORTIFHUNG 0x0002u
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008u

#define ISMEX_NOSEND 0x00000000u
#define ISMEX_SEND 0x00000001u
#define ISMEX_NOTIFY 0x00000002u
#define ISMEX_CALLBACK 0x00000004u
#define ISMEX_REPLIED 0x00000008u

// Calls the window procedure at once on this thread; a window of another
// thread gets the message when that thread next looks at its queue, and
// this thread waits for the answer, serving messages sent to it meanwhile.
VX_PLATFORM_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// 0 with ERROR_TIMEOUT when the other thread did not answer in time.
VX_PLATFORM_API LRESULT SendMessageTimeoutW(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout, DWORD_PTR* result);
// Does not wait for a window of another thread.
VX_PLATFORM_API BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
VX_PLATFORM_API BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// ERROR_INVALID_THREAD_ID when the thread has no message queue yet (a
// thread gets one with its first call to the window layer).
VX_PLATFORM_API BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
VX_PLATFORM_API void PostQuitMessage(int exitCode);

// Sent messages first, then posted messages, input, WM_QUIT, WM_PAINT
// (generated while a window of the thread has something to paint, parents
// before children) and WM_TIMER (one per due timer). WM_QUIT passes any
// filter. GetMessageW returns 0 for WM_QUIT and -1 for a bad window filter.
VX_PLATFORM_API BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
VX_PLATFORM_API BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT flags);
VX_PLATFORM_API LRESULT DispatchMessageW(const MSG* message);
// WM_KEYDOWN and WM_SYSKEYDOWN post WM_CHAR / WM_SYSCHAR for the characters
// ToUnicode gives; true when the message was a key message.
VX_PLATFORM_API BOOL TranslateMessage(const MSG* message);
// Waits until the queue has a message it did not have at the last look.
VX_PLATFORM_API BOOL WaitMessage(void);
// WAIT_OBJECT_0 + count when the queue holds a message of the kinds in the
// wake mask (QS_*), else as WaitForMultipleObjects.
VX_PLATFORM_API DWORD MsgWaitForMultipleObjects(
    DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);
VX_PLATFORM_API DWORD MsgWaitForMultipleObjectsEx(
    DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags);
// High word: kinds that arrived since the last call; low word: kinds queued.
VX_PLATFORM_API DWORD GetQueueStatus(UINT flags);
VX_PLATFORM_API BOOL GetInputState(void);
VX_PLATFORM_API LONG GetMessageTime(void);
VX_PLATFORM_API DWORD GetMessagePos(void);
VX_PLATFORM_API LPARAM GetMessageExtraInfo(void);
// True while a message sent by another thread is being handled.
VX_PLATFORM_API BOOL InSendMessage(void);
VX_PLATFORM_API DWORD InSendMessageEx(LPVOID reserved);
VX_PLATFORM_API BOOL ReplyMessage(LRESULT result);
// 0xC000 and up; the same name gives the same number (ignoring case).
VX_PLATFORM_API UINT RegisterWindowMessageW(LPCWSTR name);

// ---------------------------------------------------------------- timers

#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

// Timers run on the platform clock (vx/clock.h): with a manual clock they
// fire when a test steps it. A due timer gives one WM_TIMER, generated when
// the queue has nothing else; with a procedure, DispatchMessageW calls it.
// Without a window the result is a new timer id.
VX_PLATFORM_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
VX_PLATFORM_API BOOL KillTimer(HWND window, UINT_PTR id);

// ---------------------------------------------------------------- painting

#define RDW_INVALIDATE 0x0001u
#define RDW_INTERNALPAINT 0x0002u
#define RDW_ERASE 0x0004u
#define RDW_VALIDATE 0x0008u
#define RDW_NOINTERNALPAINT 0x0010u
#define RDW_NOERASE 0x0020u
#define RDW_NOCHILDREN 0x0040u
#define RDW_ALLCHILDREN 0x0080u
#define RDW_UPDATENOW 0x0100u
#define RDW_ERASENOW 0x0200u
#define RDW_FRAME 0x0400u
#define RDW_NOFRAME 0x0800u

// Update regions are kept in client coordinates. Without RDW_ALLCHILDREN
// or RDW_NOCHILDREN, children take part when the window lacks
// WS_CLIPCHILDREN.
VX_PLATFORM_API BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
VX_PLATFORM_API BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase);
VX_PLATFORM_API BOOL ValidateRect(HWND window, const RECT* rect);
VX_PLATFORM_API BOOL ValidateRgn(HWND window, HRGN region);
VX_PLATFORM_API BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
VX_PLATFORM_API int GetUpdateRgn(HWND window, HRGN region, BOOL erase);
VX_PLATFORM_API BOOL UpdateWindow(HWND window);
VX_PLATFORM_API BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
// Sends WM_NCPAINT and WM_ERASEBKGND as needed; the context is clipped to
// the update region and to the visible region of the client area.
VX_PLATFORM_API HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
VX_PLATFORM_API BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// Painting into the window and its children is held back until the lock
// ends; then the window is invalidated whole.
VX_PLATFORM_API BOOL LockWindowUpdate(HWND window);

#define DCX_WINDOW 0x00000001u
#define DCX_CACHE 0x00000002u
#define DCX_NORESETATTRS 0x00000004u
#define DCX_CLIPCHILDREN 0x00000008u
#define DCX_CLIPSIBLINGS 0x00000010u
#define DCX_PARENTCLIP 0x00000020u
#define DCX_EXCLUDERGN 0x00000040u
#define DCX_INTERSECTRGN 0x00000080u
#define DCX_EXCLUDEUPDATE 0x00000100u
#define DCX_INTERSECTUPDATE 0x00000200u
#define DCX_LOCKWINDOWUPDATE 0x00000400u
#define DCX_USESTYLE 0x00010000u
#define DCX_VALIDATE 0x00200000u

// Contexts over the screen surface: device (0, 0) at the client (or window)
// origin, drawing limited to the visible region. A null window gives the
// whole screen. Every context must go back through ReleaseDC.
VX_PLATFORM_API HDC GetDC(HWND window);
// The region of DCX_INTERSECTRGN / DCX_EXCLUDERGN is in screen coordinates
// and belongs to the caller.
VX_PLATFORM_API HDC GetDCEx(HWND window, HRGN clip, DWORD flags);
VX_PLATFORM_API HDC GetWindowDC(HWND window);
VX_PLATFORM_API int ReleaseDC(HWND window, HDC dc);
VX_PLATFORM_API HWND WindowFromDC(HDC dc);

// ---------------------------------------------------------------- scrolling

#define SW_SCROLLCHILDREN 0x0001u
#define SW_INVALIDATE 0x0002u
#define SW_ERASE 0x0004u
#define SW_SMOOTHSCROLL 0x0010u

// Moves the pixels of the client area on the screen surface and takes the
// exposed area as the update region (invalidated with SW_INVALIDATE).
VX_PLATFORM_API int ScrollWindowEx(
    HWND window, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updateRect, UINT flags);
VX_PLATFORM_API BOOL ScrollWindow(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip);
VX_PLATFORM_API BOOL ScrollDC(
    HDC dc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updateRect);

#define SIF_RANGE 0x0001u
#define SIF_PAGE 0x0002u
#define SIF_POS 0x0004u
#define SIF_DISABLENOSCROLL 0x0008u
#define SIF_TRACKPOS 0x0010u
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

#define ESB_ENABLE_BOTH 0x0000u
#define ESB_DISABLE_BOTH 0x0003u
#define ESB_DISABLE_LEFT 0x0001u
#define ESB_DISABLE_RIGHT 0x0002u
#define ESB_DISABLE_UP 0x0001u
#define ESB_DISABLE_DOWN 0x0002u
#define ESB_DISABLE_LTUP ESB_DISABLE_LEFT
#define ESB_DISABLE_RTDN ESB_DISABLE_RIGHT

// The scroll bars of a window (SB_HORZ, SB_VERT; SB_CTL controls do not
// exist here). Setting a range or page shows the bar when something can be
// scrolled and hides it otherwise, or with SIF_DISABLENOSCROLL keeps it
// shown and disabled; the style bits WS_HSCROLL / WS_VSCROLL follow and the
// frame is recalculated. The position is kept in min .. max - page + 1.
VX_PLATFORM_API int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
// As SetScrollInfo, but the window's style bits are left as they are: a
// bar the window does not show takes the range, page and position without
// being shown, and the frame is not recalculated. GetScrollInfo reports
// what was set.
VX_PLATFORM_API int vxSetScrollInfoKeepStyle(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
VX_PLATFORM_API BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
VX_PLATFORM_API int SetScrollPos(HWND window, int bar, int position, BOOL redraw);
VX_PLATFORM_API int GetScrollPos(HWND window, int bar);
VX_PLATFORM_API BOOL SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw);
VX_PLATFORM_API BOOL GetScrollRange(HWND window, int bar, int* minimum, int* maximum);
VX_PLATFORM_API BOOL ShowScrollBar(HWND window, int bar, BOOL show);
VX_PLATFORM_API BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows);

// ---------------------------------------------------------------- clipboard

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_METAFILEPICT 3
#define CF_SYLK 4
#define CF_DIF 5
#define CF_TIFF 6
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_PALETTE 9
#define CF_PENDATA 10
#define CF_RIFF 11
#define CF_WAVE 12
#define CF_UNICODETEXT 13
#define CF_ENHMETAFILE 14
#define CF_HDROP 15
#define CF_LOCALE 16
#define CF_DIBV5 17
#define CF_OWNERDISPLAY 0x0080
#define CF_DSPTEXT 0x0081
#define CF_DSPBITMAP 0x0082
#define CF_PRIVATEFIRST 0x0200
#define CF_PRIVATELAST 0x02FF
#define CF_GDIOBJFIRST 0x0300
#define CF_GDIOBJLAST 0x03FF

// One clipboard for the process. Data handles are memory blocks
// (GlobalAlloc), or an HBITMAP for CF_BITMAP, and belong to the clipboard
// once set. CF_TEXT, CF_OEMTEXT and CF_UNICODETEXT are made from each other,
// CF_DIB and CF_BITMAP likewise, when asked for.
VX_PLATFORM_API BOOL OpenClipboard(HWND owner);
VX_PLATFORM_API BOOL CloseClipboard(void);
VX_PLATFORM_API BOOL EmptyClipboard(void);
VX_PLATFORM_API HANDLE SetClipboardData(UINT format, HANDLE data);
VX_PLATFORM_API HANDLE GetClipboardData(UINT format);
VX_PLATFORM_API BOOL IsClipboardFormatAvailable(UINT format);
VX_PLATFORM_API int CountClipboardFormats(void);
VX_PLATFORM_API UINT EnumClipboardFormats(UINT format);
VX_PLATFORM_API UINT RegisterClipboardFormatW(LPCWSTR name);
VX_PLATFORM_API int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int size);
VX_PLATFORM_API HWND GetClipboardOwner(void);
VX_PLATFORM_API HWND GetOpenClipboardWindow(void);
VX_PLATFORM_API DWORD GetClipboardSequenceNumber(void);

// ---------------------------------------------------------------- message boxes

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_USERICON 0x00000080u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_HELP 0x00004000u
#define MB_NOFOCUS 0x00008000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000u
#define MB_TOPMOST 0x00040000u
#define MB_RIGHT 0x00080000u
#define MB_RTLREADING 0x00100000u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONMASK 0x000000F0u
#define MB_DEFMASK 0x00000F00u
#define MB_MODEMASK 0x00003000u
#define MB_MISCMASK 0x0000C000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// Nothing is shown: the answer is the next one scripted for message boxes
// (vx/scripted_ui.h), or else the default button of the type. Every call is
// recorded with its caption, text and type.
VX_PLATFORM_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
VX_PLATFORM_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
VX_PLATFORM_API BOOL MessageBeep(UINT type);

// ---------------------------------------------------------------- layered windows

#define LWA_COLORKEY 0x00000001u
#define LWA_ALPHA 0x00000002u
#define ULW_COLORKEY 0x00000001u
#define ULW_ALPHA 0x00000002u
#define ULW_OPAQUE 0x00000004u

// UpdateLayeredWindow gives a WS_EX_LAYERED window an image (from the source
// context, or the one it has) that is blended over the screen while the
// window shows: per-pixel premultiplied alpha (ULW_ALPHA with AC_SRC_ALPHA)
// times the constant alpha, a colour key or a plain copy; the covered
// pixels come back when it hides, moves or goes. A position or size moves
// the window first. SetLayeredWindowAttributes is not offered: FALSE with
// ERROR_CALL_NOT_IMPLEMENTED.
VX_PLATFORM_API BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags);
VX_PLATFORM_API BOOL UpdateLayeredWindow(HWND window, HDC screen, POINT* position, SIZE* size, HDC source,
    POINT* sourcePosition, COLORREF key, const BLENDFUNCTION* blend, DWORD flags);
