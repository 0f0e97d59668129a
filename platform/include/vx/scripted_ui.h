#pragma once

// Modal user interface without a user. Message boxes and the dialogs of the
// layer cannot wait for a person in a headless run: a test or a host
// scripts their answers beforehand, one queue of answers per kind of
// dialog, and every dialog that was "shown" is logged with what it showed
// and what it answered. A dialog with no scripted answer takes its default
// (for a message box, its default button).
//
// While a dialog is "open" it can pump the caller's queue once, the way a
// real modal loop would let timers and posted messages through; a host
// turns that on with vxScriptedUiSetPumpWhileOpen.

#include "vx/export.h"
#include "vx/win_types.h"

// Kinds of dialog, one queue of answers each. Message boxes are handled
// here; the others are the dialogs that use the same queues (the job setup
// in vx/win_print.h, the popup menu in vx/win_menu.h). Each kind has its
// own number, so an answer queued for one is never taken by another.
#define VX_UI_MESSAGE_BOX 1
#define VX_UI_OPEN_FILE 2
#define VX_UI_SAVE_FILE 3
#define VX_UI_BROWSE_FOLDER 4
#define VX_UI_PRINT 5
#define VX_UI_JOB_SETUP 6
#define VX_UI_POPUP_MENU 7
#define VX_UI_KIND_LAST 15

// Queues an answer: a result code (IDOK, IDYES, ... for a message box) and,
// for dialogs that return text (a file name, a folder), the text; null
// for none. FALSE for an unknown kind.
VX_PLATFORM_API BOOL vxScriptAnswer(int kind, int result, LPCWSTR text);
VX_PLATFORM_API BOOL vxScriptMessageBoxAnswer(int result);
// Drops every queued answer of a kind (0: of all kinds).
VX_PLATFORM_API void vxScriptClearAnswers(int kind);
// The number of answers still queued for a kind.
VX_PLATFORM_API UINT vxScriptPendingAnswers(int kind);
// Whether an open dialog pumps the caller's messages once before it
// answers (off by default).
VX_PLATFORM_API void vxScriptedUiSetPumpWhileOpen(BOOL pump);

// One logged dialog. The texts are zero-terminated and cut to fit.
typedef struct VxShownDialog {
    int kind;
    UINT flags; // the type of a message box, the flags of other dialogs
    int result; // what the dialog answered
    WCHAR caption[128];
    WCHAR text[512];
    WCHAR answerText[260];
} VxShownDialog;

// The log counts every dialog since the last clear and keeps the latest
// 256 of them: an entry read by its index is FALSE once it was dropped.
VX_PLATFORM_API UINT vxScriptedUiLogCount(void);
VX_PLATFORM_API BOOL vxScriptedUiLogEntry(UINT index, VxShownDialog* entry);
VX_PLATFORM_API void vxScriptedUiLogClear(void);

// The message boxes in the log, in order (other kinds skipped), counted and
// kept the same way, apart from the other kinds.
VX_PLATFORM_API UINT vxMessageBoxLogCount(void);
VX_PLATFORM_API BOOL vxMessageBoxLogEntry(UINT index, VxShownDialog* entry);

// Beeps (MessageBeep) since the last clear: the count, and each beep's sound
// type in order (the first 4096 are kept).
VX_PLATFORM_API UINT vxBeepCount(void);
VX_PLATFORM_API BOOL vxBeepLogEntry(UINT index, UINT* type);
VX_PLATFORM_API void vxBeepLogClear(void);
