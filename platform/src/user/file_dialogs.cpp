// The common open, save and folder dialogs over the scripted answers (see
// vx/win_commdlg.h), shown on the screen when a host shows boxes.

#include "../utf.h"
#include "modal_box.h"
#include "scripted_ui.h"
#include "vx/data_folder.h"
#include "vx/win_commdlg.h"
#include "vx/window_host.h"

#include <algorithm>
#include <filesystem>
#include <fnmatch.h>
#include <string>
#include <unistd.h>
#include <vector>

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

std::u16string wide(LPCWSTR text)
{
    return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}

// The filter's (description, patterns) pairs.
std::vector<std::pair<std::u16string, std::u16string>> filterPairs(LPCWSTR filter)
{
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    if (!filter)
        return pairs;
    for (const char16_t* part = reinterpret_cast<const char16_t*>(filter); *part;) {
        std::u16string description(part);
        part += description.size() + 1;
        if (!*part)
            break;
        std::u16string patterns(part);
        part += patterns.size() + 1;
        pairs.emplace_back(std::move(description), std::move(patterns));
    }
    return pairs;
}

// The names of the folder's files that match one of the patterns
// ("*.txt;*.csv"), sorted, at most `limit`.
std::vector<std::string> matchingFiles(const std::string& folder, const std::u16string& patterns, size_t limit)
{
    std::vector<std::string> globs;
    const std::string all = vx::utf16ToUtf8(patterns.c_str(), static_cast<long>(patterns.size()));
    for (size_t at = 0; at <= all.size();) {
        size_t end = all.find(';', at);
        if (end == std::string::npos)
            end = all.size();
        std::string glob = all.substr(at, end - at);
        glob.erase(std::remove(glob.begin(), glob.end(), ' '), glob.end());
        if (!glob.empty())
            globs.push_back(glob == "*.*" ? "*" : glob);
        at = end + 1;
    }
    if (globs.empty())
        globs.push_back("*");
    std::vector<std::string> names;
    // The non-throwing forms throughout: a folder that cannot be read, or a
    // step that fails part way (an entry removed meanwhile, a read error),
    // ends the list with the names found so far.
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored))
            continue;
        const std::string name = it->path().filename().string();
        if (std::any_of(globs.begin(), globs.end(),
                [&name](const std::string& glob) { return fnmatch(glob.c_str(), name.c_str(), 0) == 0; }))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    if (names.size() > limit)
        names.resize(limit);
    return names;
}

// The dialog as a box on the screen: the folder and the files there that
// match the first file type as its text, the file name and the file type
// as fields, Open or Save and Cancel. A name without a folder is taken
// in the dialog's folder. IDOK with the path, or IDCANCEL.
int showOnScreen(int kind, LPOPENFILENAMEW dialog, const std::u16string& caption, std::u16string& path)
{
    std::string folder;
    if (dialog->lpstrInitialDir && *dialog->lpstrInitialDir) {
        const std::u16string given = wide(dialog->lpstrInitialDir);
        folder = vx::utf16ToUtf8(given.c_str(), static_cast<long>(given.size()));
    } else {
        // Without a folder of the caller's the dialog starts where the
        // user's own files are, never in the folder the program runs in.
        folder = vx::userFilesFolder();
    }
    const auto types = filterPairs(dialog->lpstrFilter);
    const size_t typeIndex
        = dialog->nFilterIndex >= 1 && dialog->nFilterIndex <= types.size() ? dialog->nFilterIndex - 1 : 0;
    std::u16string text = u"Folder: " + vx::utf8ToUtf16(folder);
    const std::vector<std::string> files = matchingFiles(folder, types.empty() ? u"*" : types[typeIndex].second, 12);
    if (!files.empty()) {
        text += u"\nFiles:";
        for (const std::string& name : files)
            text += u" " + vx::utf8ToUtf16(name);
    }
    vx::modal::Box box;
    box.kind = kind == VX_UI_SAVE_FILE ? "save file dialog" : "open file dialog";
    box.caption = !caption.empty() ? caption : (kind == VX_UI_SAVE_FILE ? u"Save As" : u"Open");
    box.text = text;
    box.centreButtons = false;
    box.fields.push_back({ u"File &name:", {}, wide(dialog->lpstrFile).substr(0, 259) });
    if (!types.empty()) {
        vx::modal::Field type { u"Files of &type:", {}, types[typeIndex].first };
        for (const auto& pair : types)
            type.choices.push_back(pair.first);
        box.fields.push_back(std::move(type));
    }
    box.buttons = { { kind == VX_UI_SAVE_FILE ? u"&Save" : u"&Open", IDOK }, { u"Cancel", IDCANCEL } };
    box.escapeResult = IDCANCEL;
    if (vx::modal::run(dialog->hwndOwner, box) != IDOK || box.fields[0].value.empty())
        return IDCANCEL;
    if (box.fields.size() > 1) {
        for (size_t i = 0; i < types.size(); ++i)
            if (types[i].first == box.fields[1].value)
                dialog->nFilterIndex = static_cast<DWORD>(i + 1);
    }
    path = box.fields[0].value;
    if (path.front() != u'/')
        path = vx::utf8ToUtf16(
            (std::filesystem::path(folder) / vx::utf16ToUtf8(path.c_str(), static_cast<long>(path.size()))).string());
    return IDOK;
}

BOOL showDialog(int kind, LPOPENFILENAMEW dialog)
{
    t_lastError = 0;
    if (!dialog
        || (dialog->lStructSize != sizeof(OPENFILENAMEW) && dialog->lStructSize != OPENFILENAME_SIZE_VERSION_400W)) {
        t_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!dialog->lpstrFile || dialog->nMaxFile == 0) {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    if (vx::scripted_ui::pumpWhileOpen())
        vxPumpUntilIdle();
    const std::u16string caption
        = dialog->lpstrTitle ? std::u16string(reinterpret_cast<const char16_t*>(dialog->lpstrTitle)) : u"";
    const std::u16string filter = describeFilter(dialog->lpstrFilter);
    auto answer = vx::scripted_ui::takeAnswer(kind);
    int result = answer ? answer->result : IDCANCEL;
    std::u16string path = answer ? answer->text : u"";
    if (!answer && vx::modal::hostWaits())
        result = showOnScreen(kind, dialog, caption, path);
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
    dialog->nFileExtension = static_cast<WORD>(
        dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash) ? 0 : dot + 1);
    return TRUE;
}

} // namespace

BOOL vxGetOpenFileNameW(LPOPENFILENAMEW dialog)
{
    try {
        const bool classic = dialog && !(dialog->Flags & OFN_EXPLORER);
        return showDialog(classic ? VX_UI_BROWSE_FOLDER : VX_UI_OPEN_FILE, dialog);
    } catch (...) {
        // Nothing leaves the call; a throw (out of memory) is the dialog's own initialization error.
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
}

BOOL vxGetSaveFileNameW(LPOPENFILENAMEW dialog)
{
    try {
        return showDialog(VX_UI_SAVE_FILE, dialog);
    } catch (...) {
        // Nothing leaves the call; a throw (out of memory) is the dialog's own initialization error.
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
}

DWORD vxCommDlgExtendedError(void)
{
    return t_lastError;
}
