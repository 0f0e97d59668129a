#pragma once

// What tests and host programs drive the window layer with: scripted mouse
// and key input, running the queue until it is idle, snapshots of windows,
// a text dump of the window tree and a recorder of the messages that reach
// window procedures.

#include "vx/export.h"
#include "vx/win_input.h"
#include "vx/win_user.h"

// ---------------------------------------------------------------- scripted input

// Buttons of vxInputMouseButton.
#define VX_MOUSE_LEFT 0
#define VX_MOUSE_RIGHT 1
#define VX_MOUSE_MIDDLE 2

// Input is queued in order, in screen coordinates, and reaches the window
// under the point (or the capture, or for keys the focus window) when that
// window's thread takes it from its queue: hit testing (WM_NCHITTEST),
// WM_MOUSEACTIVATE, WM_SETCURSOR and double clicks happen then, as for real
// input. A position outside ClipCursor's rectangle is pulled into it.
VX_PLATFORM_API void vxInputMouseMove(int x, int y);
VX_PLATFORM_API void vxInputMouseButton(int button, BOOL down);
// Moves to the point, then presses and releases the button.
VX_PLATFORM_API void vxInputMouseClick(int x, int y, int button);
VX_PLATFORM_API void vxInputMouseWheel(int delta);
// A key press or release (WM_KEYDOWN / WM_KEYUP, or WM_SYSKEYDOWN /
// WM_SYSKEYUP with Alt and for F10); TranslateMessage makes the characters.
VX_PLATFORM_API void vxInputKey(UINT virtualKey, BOOL down);
// The same with the extended-key bit (bit 24 of lParam) set, as for the
// numeric keypad's Enter, which is VK_RETURN extended.
VX_PLATFORM_API void vxInputExtendedKey(UINT virtualKey, BOOL down);
// A character as WM_CHAR to the focus window, without a key.
VX_PLATFORM_API void vxInputChar(WCHAR character);
// Posts WM_DROPFILES with an HDROP of the paths to the window, or to its
// nearest ancestor with WS_EX_ACCEPTFILES; the point is in the window's
// client coordinates. FALSE when no window accepts files.
VX_PLATFORM_API BOOL vxInputDropFiles(HWND window, POINT point, const LPCWSTR* paths, UINT count);
// A press that the layer follows in a loop of its own until the button is
// released (on a scroll bar's arrow, track or thumb) waits there for the
// input that comes after it. While none is queued and the button is still
// down, the loop calls the host's wait procedure: a host with a live
// window passes the window's input on and waits a little; a test steps
// the clock and queues the next move or the release. The procedure
// answers FALSE when nothing more will come, which ends the press as a
// release would. Without a procedure the loop ends once the queued input
// is used up. Null clears it; one procedure serves the process.
typedef BOOL (*VxInputWaitProc)(void* context);
VX_PLATFORM_API void vxInputSetWaitHost(VxInputWaitProc wait, void* context);
// Drops input that no thread has taken yet and releases every key and
// button (tests call it between cases).
VX_PLATFORM_API void vxInputReset(void);

// ---------------------------------------------------------------- procedure calls

// Watches the calls of window procedures that the message queues make (a
// dispatched message, a message sent on the window's own thread): enter is
// called on that thread before each call, with the window and the module
// that registered its class (null for a class of no module), and leave
// after it with enter's answer. A runtime that loads libraries of window
// procedures learns so which library's code is running, and keeps it (and
// what its windows stand for) until the procedure has returned. Both null
// removes the observer; one observer serves the process.
typedef void* (*VxProcedureEnterProc)(HWND window, HINSTANCE classModule);
typedef void (*VxProcedureLeaveProc)(void* token);
VX_PLATFORM_API void vxSetProcedureObserver(VxProcedureEnterProc enter, VxProcedureLeaveProc leave);

// ---------------------------------------------------------------- running

// Takes and dispatches (with TranslateMessage) every message of the calling
// thread's queue, including generated WM_PAINT and due timers, until none
// is left. A WM_QUIT stops it and stays queued. Returns the number of
// messages dispatched.
VX_PLATFORM_API UINT vxPumpUntilIdle(void);

// Code that runs long on a thread without taking that thread's messages (a
// client method that never ends holds the loop thread) asks now and then
// whether the host wants it to give the thread back: the host's procedure
// answers TRUE once the run is ending (its window was closed, a stop
// signal came), and the running code then stops as soon as it can. Null
// clears it; one procedure serves the process. The procedure is called on
// the busy thread.
typedef BOOL (*VxBusyCheckProc)(void* context);
VX_PLATFORM_API void vxSetBusyCheckHost(VxBusyCheckProc check, void* context);
// The host's answer; FALSE when no procedure is set.
VX_PLATFORM_API BOOL vxBusyShouldStop(void);

// ---------------------------------------------------------------- the system's clipboard

// A host that shows its windows on a real display puts the display's
// clipboard behind the layer's, so that text copied here can be pasted in
// other programs and the other way round, as one clipboard serves a whole
// system. Without a host (headless) the clipboard is the process's own.
// Text goes both ways, as UTF-8 with line feeds for line ends (CR LF in
// the layer's text formats): CloseClipboard after a change hands the new
// text (empty when no text format is left) to setText; OpenClipboard,
// and IsClipboardFormatAvailable and CountClipboardFormats while the
// clipboard is closed, ask getText first, and text that another program
// put there since replaces the layer's contents as that program's copy
// (the previous owner gets WM_DESTROYCLIPBOARD). getText returns a block
// from malloc, which the layer frees, or null for none. The procedures are
// called on the thread that uses the clipboard, with no lock of the layer
// held.
typedef struct VxClipboardHost {
    void (*setText)(void* context, const char* text);
    char* (*getText)(void* context);
    void* context;
} VxClipboardHost;
// The host is copied; null clears it. One host serves the process.
VX_PLATFORM_API void vxClipboardSetHost(const VxClipboardHost* host);

// The sound of a beep. A window system behind the layer (the live window)
// rings its own bell for each MessageBeep; the beep is counted as well
// (vx/scripted_ui.h) with a host or without. ring is called on the thread
// that beeps, with no lock of the layer held, with the beep's sound type.
typedef struct VxBeepHost {
    void (*ring)(void* context, UINT type);
    void* context;
} VxBeepHost;
// The host is copied; null clears it (headless: beeps are only counted).
VX_PLATFORM_API void vxBeepSetHost(const VxBeepHost* host);

// ---------------------------------------------------------------- looking at windows

// Writes the window and its children as they are on the screen surface
// (the window rectangle) to a PNG file.
VX_PLATFORM_API BOOL vxWindowSnapshotPNG(HWND window, LPCWSTR path);
// Writes the whole screen surface to a PNG file.
VX_PLATFORM_API BOOL vxScreenSnapshotPNG(LPCWSTR path);
// A text dump of the window and its descendants (null: every top-level
// window), one line per window indented two spaces per level:
//   Class "text" id=N style=0x... ex=0x... rect=(l,t)-(r,b) visible enabled
// where the rectangle is the window rectangle in its parent's client
// coordinates. UTF-8. Returns the length of the whole text without the
// terminator; at most size - 1 bytes and a terminator are written.
VX_PLATFORM_API DWORD vxDumpWindowTree(HWND window, char* buffer, DWORD size);
// The name of a message ("WM_PAINT"), or null for one without a name.
VX_PLATFORM_API const char* vxMessageName(UINT message);

// ---------------------------------------------------------------- message recorder

#define VX_RECORDED_SENT 0x0001u // sent (SendMessageW or by the layer)
#define VX_RECORDED_POSTED 0x0002u // dispatched from the queue
#define VX_RECORDED_OTHER_THREAD 0x0004u

typedef struct VxRecordedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD flags;
} VxRecordedMessage;

// Records every message the layer delivers to a window procedure, in
// order, from every thread, until stopped. Start clears the record.
VX_PLATFORM_API void vxMessageRecorderStart(void);
VX_PLATFORM_API void vxMessageRecorderStop(void);
VX_PLATFORM_API UINT vxMessageRecorderCount(void);
VX_PLATFORM_API BOOL vxMessageRecorderGet(UINT index, VxRecordedMessage* entry);
