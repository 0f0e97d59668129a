// The common dialog library that callers load by name ("COMDLG32.DLL").
// It holds no dialogs of its own: each entry hands its record to the
// window layer's dialogs, which answer from the scripted answers.

#include "vx/win_commdlg.h"

VX_PLATFORM_API BOOL GetOpenFileNameW(LPOPENFILENAMEW dialog)
{
    return vxGetOpenFileNameW(dialog);
}

VX_PLATFORM_API BOOL GetSaveFileNameW(LPOPENFILENAMEW dialog)
{
    return vxGetSaveFileNameW(dialog);
}

VX_PLATFORM_API DWORD CommDlgExtendedError(void)
{
    return vxCommDlgExtendedError();
}
