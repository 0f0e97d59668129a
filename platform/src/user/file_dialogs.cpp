// The common open, save and folder dialogs over the scripted answers (see
// vx/win_commdlg.h).

#include "scripted_ui.h"
#include "vx/win_commdlg.h"
#include "vx/window_host.h"

#include <string>

namespace {

thread_local DWORD t_lastError __attribute__((tls_model("initial-exec"))) = 0;

// The filter's pairs, joined by "|" ("Text|*.txt|All|*.*").
std::u16string describeFilter(LPCWSTR filter)
{
    std::u16string text;
    if (!filter)
        return text;
    // The filter ends with an empty string: two 0 in a row.
    for (const char16_t* part = reinterpret_cast<const char16_t*>(filter); *part;) {
        std::u16string piece(part);
        if (!text.empty())
            text += u'|';
        text += piece;
        part += piece.size() + 1;
    }
    return text;
}

BOOL showDialog(int kind, LPOPENFILENAMEW dialog)
{
    t_lastError = 0;
    if (!dialog || (dialog->lStructSize != sizeof(OPENFILENAMEW) && dialog->lStructSize != OPENFILENAME_SIZE_VERSION_400W)) {
        t_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!dialog->lpstrFile || dialog->nMaxFile == 0) {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    if (vx::scripted_ui::pumpWhileOpen())
        vxPumpUntilIdle();
    const std::u16string caption = dialog->lpstrTitle ? std::u16string(reinterpret_cast<const char16_t*>(dialog->lpstrTitle)) : u"";
    const std::u16string filter = describeFilter(dialog->lpstrFilter);
    auto answer = vx::scripted_ui::takeAnswer(kind);
    int result = answer ? answer->result : IDCANCEL;
    std::u16string path = answer ? answer->text : u"";
    if (result == IDOK && path.empty())
        result = IDCANCEL;
    if (result == IDOK && path.size() + 1 > dialog->nMaxFile) {
        // The caller's buffer cannot hold the path: the dialog fails.
        t_lastError = FNERR_BUFFERTOOSMALL;
        result = IDCANCEL;
    }
    vx::scripted_ui::logShown(kind, dialog->Flags, result, caption, filter, result == IDOK ? path : u"");
    if (result != IDOK)
        return FALSE;
    std::copy(path.begin(), path.end(), reinterpret_cast<char16_t*>(dialog->lpstrFile));
    dialog->lpstrFile[path.size()] = 0;
    const size_t slash = path.find_last_of(u"/\\");
    dialog->nFileOffset = static_cast<WORD>(slash == std::u16string::npos ? 0 : slash + 1);
    const size_t dot = path.find_last_of(u'.');
    dialog->nFileExtension = static_cast<WORD>(dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash) ? 0 : dot + 1);
    return TRUE;
}

} // namespace

BOOL vxGetOpenFileNameW(LPOPENFILENAMEW dialog)
{
    try {
        const bool classic = dialog && !(dialog->Flags & OFN_EXPLORER);
        return showDialog(classic ? VX_UI_BROWSE_FOLDER : VX_UI_OPEN_FILE, dialog);
    } catch (...) {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
}

BOOL vxGetSaveFileNameW(LPOPENFILENAMEW dialog)
{
    try {
        return showDialog(VX_UI_SAVE_FILE, dialog);
    } catch (...) {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
}

DWORD vxCommDlgExtendedError(void)
{
    return t_lastError;
}
