#pragma once

// The common file dialogs, as the library "COMDLG32.DLL" offers them
// (loaded by name, it maps to comdlg32.so, a thin shell over the entries
// here). Each dialog takes the next scripted answer of its kind
// (vx/scripted_ui.h); without one, when a host shows boxes (vx/modal_ui.h),
// it opens on the screen for the user. It logs what it showed: the title
// as caption, the filter as text (the description and pattern pairs joined
// by "|"), the answer's path as answer text, the dialog's flags.
//
// An answer IDOK with a text chooses that path (a name without a folder
// lies in the dialog's folder: lpstrInitialDir, else the user's file
// folder); any other answer, or none, cancels. The dialog checks a chosen
// path as it does a name the user typed before pressing Save or Open: a
// path longer than MAX_PATH - 1 units or than the caller's buffer holds
// (or with a name of more than 255 bytes), a missing folder with OFN_PATHMUSTEXIST and a missing file with
// OFN_FILEMUSTEXIST (open only) each show a message box ("... Path does
// not exist. ...") and keep the dialog open; with OFN_OVERWRITEPROMPT a
// save over an existing file asks "NAME already exists. Replace it?"
// (Yes/No, No by default), and No keeps it open too. The boxes take
// scripted message box answers and are logged as message boxes; a dialog
// kept open takes its next scripted answer (or stays on the screen for the
// user), and cancels when there is none. Unless OFN_NOCHANGEDIR is given,
// a chosen path leaves the process's current folder at the file's folder
// (the chosen folder for the folder chooser).
//
// The open dialog without OFN_EXPLORER is the classic dialog, which the
// system uses only to choose a folder (its hook hides the file controls):
// it answers from the folder queue (VX_UI_BROWSE_FOLDER), and the chosen
// folder comes back in the file buffer. Hooks and templates are not
// called.

#include <cstddef>

#include "vx/export.h"
#include "vx/scripted_ui.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;

// The size of the older form of the record (without the last three fields).
#define OPENFILENAME_SIZE_VERSION_400W offsetof(OPENFILENAMEW, pvReserved)

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_ENABLEHOOK 0x00000020u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_SHAREAWARE 0x00004000u
#define OFN_EXPLORER 0x00080000u
#define OFN_ENABLESIZING 0x00800000u

// Errors of CommDlgExtendedError.
#define CDERR_STRUCTSIZE 0x0001u
#define CDERR_INITIALIZATION 0x0002u
#define FNERR_BUFFERTOOSMALL 0x3003u

// The dialogs behind comdlg32's GetOpenFileNameW and GetSaveFileNameW.
VX_PLATFORM_API BOOL vxGetOpenFileNameW(LPOPENFILENAMEW dialog);
VX_PLATFORM_API BOOL vxGetSaveFileNameW(LPOPENFILENAMEW dialog);
// The error of the last dialog of this thread (0 after a cancel).
VX_PLATFORM_API DWORD vxCommDlgExtendedError(void);
