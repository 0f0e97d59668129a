#pragma once

// Modal boxes on the screen. By default the layer's modal boxes (message
// boxes, the file dialogs, a printing component's job setup) show nothing:
// they take a scripted answer or their default (vx/scripted_ui.h). A host
// that has a user, a live window or a run script turns them on with
// vxModalSetHost: a box without a scripted answer then opens as a real
// window on the screen surface (caption, icon, text, fields, buttons),
// centred over the window it belongs to, and takes the mouse and the keys
// like any window while the other windows of the thread are disabled:
//   Tab, Shift+Tab   move the focus over the fields and buttons
//   Enter            presses the focused button, or the default button
//                    when a field has the focus
//   Escape           the box's cancel answer (Cancel; OK for a box with
//                    only OK; nothing for a box without either)
//   Space            presses the focused button
//   Left, Right      move between buttons
//   Up, Down, click  step a choice field through its choices
// A text field edits as a single-line entry: typing replaces the
// selection; Left, Right, Home, End (with Shift they select), Ctrl+A,
// Backspace, Delete, Ctrl+C, Ctrl+X and Ctrl+V; a press places the caret
// and a drag selects, a double click selects a word (and a drag from it
// whole words), a drag held past the field's edge goes on selecting on the
// platform clock; the text scrolls to keep the caret in view and is
// clipped to the field. A popup menu (vx/win_menu.h) shown on the screen
// is a box of the kind "popup menu" whose buttons are its items.
// While it waits, the box runs the thread's messages and calls the host's
// wait procedure whenever there are none: the host plays its script there,
// or passes the live window's input on; it should wait a little (run its
// own loop) before it returns. The box ends when a button is pressed, the
// host ends it, or WM_QUIT arrives (which is posted again).

#include "vx/export.h"
#include "vx/win_user.h"

typedef void (*VxModalWaitProc)(HWND box, void* context);

// Sets (or, with null, clears) the wait procedure of the process: with one
// set, boxes show; without, they answer at once as scripted.
VX_PLATFORM_API void vxModalSetHost(VxModalWaitProc wait, void* context);

// The innermost box of the calling thread that is still waiting for its
// answer; null when none is.
VX_PLATFORM_API HWND vxModalActiveBox(void);

// What a box shows, in UTF-8: its kind ("message box", "open file
// dialog", "save file dialog", "job setup dialog", "popup menu"), caption
// and text (a menu's: its items, greyed ones marked " [grey]") as
//   message box "Caption": text
// The length without the terminator; at most size - 1 bytes and a 0 are
// written. 0 for a window that is not an open box.
VX_PLATFORM_API DWORD vxModalDescribe(HWND box, char* buffer, DWORD size);

// The texts of the box's buttons without their '&' marks, separated by
// "|" (UTF-8, written as vxModalDescribe writes).
VX_PLATFORM_API DWORD vxModalButtons(HWND box, char* buffer, DWORD size);

// The screen rectangle of the button whose text, without '&' marks and
// ignoring case, is `text`; FALSE when the box has none.
VX_PLATFORM_API BOOL vxModalButtonRect(HWND box, LPCWSTR text, RECT* rect);

// Sets the field whose label, without '&' marks, a trailing ':' and
// ignoring case, is `label`: a text field takes the value, a choice field
// chooses the choice of that text (ignoring case). FALSE when the box has
// no such field or the choice field no such choice.
VX_PLATFORM_API BOOL vxModalSetField(HWND box, LPCWSTR label, LPCWSTR value);

// How many answers the open box was given (a button pressed, Enter,
// Escape, Space, an access letter), whether its dialog took them or kept
// itself open; 0 for a window that is not an open box. A host that
// presses a button sees by it that the box took the press even when the
// box stays as it was (a file dialog given an empty name).
VX_PLATFORM_API UINT vxModalAnswerCount(HWND box);

// Whether boxes show (a host wait procedure is set).
VX_PLATFORM_API BOOL vxModalShows(void);

// A dialog of another library shown as a box: text fields and choice
// fields under an optional text, and buttons. A library's dialog that is
// modelled over the scripted answers calls vxModalRunDialog when no
// answer is scripted and vxModalShows is TRUE.
typedef struct VxDialogField {
    LPCWSTR label;
    // The choices separated by '\n'; null or empty for a text field.
    LPCWSTR choices;
    // In: the first text or choice; out: what was entered or chosen.
    WCHAR value[260];
} VxDialogField;

typedef struct VxDialogButton {
    LPCWSTR text; // '&' marks the access letter
    int result;
} VxDialogButton;

typedef struct VxDialog {
    LPCWSTR kind; // how descriptions name it: "job setup dialog"
    LPCWSTR caption;
    LPCWSTR text; // may be null
    VxDialogField* fields;
    UINT fieldCount;
    const VxDialogButton* buttons;
    UINT buttonCount;
    UINT defaultButton;
    int escapeResult; // what Escape answers; 0: nothing
} VxDialog;

// Shows the dialog over the owner's top-level window until a button ends
// it and returns that button's result; the fields' values are updated. 0
// when the dialog has no buttons or is null.
VX_PLATFORM_API int vxModalRunDialog(HWND owner, VxDialog* dialog);

// Ends an open box with its cancel answer, or its default button when
// Escape does nothing in it. FALSE for a window that is not an open box.
VX_PLATFORM_API BOOL vxModalEnd(HWND box);
