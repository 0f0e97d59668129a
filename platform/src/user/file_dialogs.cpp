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

// The folder the dialog shows and takes bare names in: the caller's, or
// the user's own file folder, never the folder the program runs in.
std::string dialogFolder(const OPENFILENAMEW& dialog)
{
    if (dialog.lpstrInitialDir && *dialog.lpstrInitialDir) {
        const std::u16string given = wide(dialog.lpstrInitialDir);
        return vx::utf16ToUtf8(given.c_str(), static_cast<long>(given.size()));
    }
    return vx::userFilesFolder();
}

// A name as the dialog took it: one without a folder lies in the dialog's
// folder.
std::u16string resolvedPath(const std::string& folder, const std::u16string& name)
{
    if (name.empty() || name.front() == u'/')
        return name;
    return vx::utf8ToUtf16(
        (std::filesystem::path(folder) / vx::utf16ToUtf8(name.c_str(), static_cast<long>(name.size()))).string());
}

// The longest path the dialogs hand back, without its terminating 0, and
// the longest name of one file or folder in it (bytes, as the file system
// counts them).
constexpr size_t kLongestPath = MAX_PATH - 1;
constexpr size_t kLongestName = 255;

// Whether the path can be handed back: within the longest path, its names
// within the longest name, and short enough for the caller's buffer (a
// name the caller could not take is refused here, while the user can still
// choose another, rather than ending the dialog with nothing).
bool validPath(const std::u16string& path, const OPENFILENAMEW& dialog)
{
    if (path.size() > kLongestPath || path.size() + 1 > dialog.nMaxFile || path.find(u'\0') != std::u16string::npos)
        return false;
    const std::string host = vx::utf16ToUtf8(path.c_str(), static_cast<long>(path.size()));
    for (size_t at = 0; at <= host.size();) {
        size_t end = host.find('/', at);
        if (end == std::string::npos)
            end = host.size();
        if (end - at > kLongestName)
            return false;
        at = end + 1;
    }
    return true;
}

void warn(HWND owner, const std::u16string& caption, const std::u16string& text)
{
    MessageBoxW(owner, reinterpret_cast<LPCWSTR>(text.c_str()), reinterpret_cast<LPCWSTR>(caption.c_str()),
        MB_OK | MB_ICONEXCLAMATION);
}

// Whether the dialog may end with the chosen path, checked as the user
// presses Open or Save: a name it cannot hand back, a folder or a file
// that the caller's flags ask for and that is missing, and, for a save over
// an existing file with OFN_OVERWRITEPROMPT, the user's No, each keep the
// dialog open, after a message box over `owner` says why. The boxes take
// scripted answers like any message box, so a headless run scripts the
// replace question (No is its default: a save never replaces a file
// unasked).
bool acceptPath(
    int kind, const OPENFILENAMEW& dialog, HWND owner, const std::u16string& caption, const std::u16string& path)
{
    const std::u16string shown = path.substr(path.find_last_of(u'/') + 1);
    if (!validPath(path, dialog)) {
        warn(owner, caption, path + u"\nThe file name is not valid or too long.");
        return false;
    }
    const std::filesystem::path host = vx::utf16ToUtf8(path.c_str(), static_cast<long>(path.size()));
    std::error_code error;
    const bool mustExist = kind == VX_UI_OPEN_FILE && (dialog.Flags & OFN_FILEMUSTEXIST);
    if ((dialog.Flags & OFN_PATHMUSTEXIST) || mustExist) {
        const std::filesystem::path folder = host.has_parent_path() ? host.parent_path() : host;
        if (!std::filesystem::is_directory(folder, error)) {
            warn(owner, caption, path + u"\nPath does not exist.\nCheck the path and try again.");
            return false;
        }
    }
    if (mustExist && !std::filesystem::exists(host, error)) {
        warn(owner, caption, shown + u"\nFile not found.\nCheck the file name and try again.");
        return false;
    }
    if (kind == VX_UI_SAVE_FILE && (dialog.Flags & OFN_OVERWRITEPROMPT) && std::filesystem::exists(host, error)) {
        const std::u16string question = shown + u" already exists. Replace it?";
        return MessageBoxW(owner, reinterpret_cast<LPCWSTR>(question.c_str()),
                   reinterpret_cast<LPCWSTR>(caption.c_str()), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2)
            == IDYES;
    }
    return true;
}

// Where the dialog stands as the user moves through it: the folder it
// shows and takes bare names in, and the filter a typed pattern set
// (empty: the chosen file type's).
struct DialogPlace {
    std::string folder;
    std::u16string pattern;
};

// What a name typed into the dialog (or scripted) asks for, as the
// system's file dialog reads it: nothing (empty or blank: the dialog stays
// open), a filter (a name with '*' or '?', in its folder when it names
// one), another folder ("..", or the name of a folder), a folder part that
// does not exist, or a file.
struct NameChoice {
    enum class Kind { Nothing, Filter, Folder, MissingFolder, File } kind = Kind::Nothing;
    std::string folder;
    std::u16string pattern;
    std::u16string path;
};

std::string hostPath(const std::u16string& path)
{
    return vx::utf16ToUtf8(path.c_str(), static_cast<long>(path.size()));
}

// A folder as the dialog shows it: "." and ".." taken out, no slash at the
// end (but the root's).
std::string folderShown(const std::string& folder)
{
    std::string shown = std::filesystem::path(folder).lexically_normal().string();
    while (shown.size() > 1 && shown.back() == '/')
        shown.pop_back();
    return shown;
}

// The path with the caller's default extension (lpstrDefExt) when its
// file name has none.
std::u16string withDefaultExtension(const OPENFILENAMEW& dialog, const std::u16string& path)
{
    std::u16string extension = wide(dialog.lpstrDefExt);
    while (!extension.empty() && extension.front() == u'.')
        extension.erase(0, 1);
    const std::u16string name = path.substr(path.find_last_of(u'/') + 1);
    if (extension.empty() || name.empty() || name.find(u'.') != std::u16string::npos)
        return path;
    return path + u"." + extension;
}

NameChoice readName(const OPENFILENAMEW& dialog, const std::string& folder, const std::u16string& typed)
{
    NameChoice choice;
    if (typed.find_first_not_of(u' ') == std::u16string::npos)
        return choice;
    std::error_code error;
    if (typed.find_first_of(u"*?") != std::u16string::npos) {
        const size_t slash = typed.find_last_of(u'/');
        choice.folder = folder;
        if (slash != std::u16string::npos) {
            choice.folder = folderShown(hostPath(resolvedPath(folder, typed.substr(0, slash + 1))));
            if (!std::filesystem::is_directory(choice.folder, error)) {
                choice.kind = NameChoice::Kind::MissingFolder;
                choice.path = typed;
                return choice;
            }
        }
        choice.kind = NameChoice::Kind::Filter;
        choice.pattern = typed.substr(slash == std::u16string::npos ? 0 : slash + 1);
        return choice;
    }
    const std::u16string path = resolvedPath(folder, typed);
    if (std::filesystem::is_directory(hostPath(path), error)) {
        choice.kind = NameChoice::Kind::Folder;
        choice.folder = folderShown(hostPath(path));
        return choice;
    }
    choice.kind = NameChoice::Kind::File;
    choice.path = withDefaultExtension(dialog, path);
    return choice;
}

// Takes a name the user gave that is no file: a pattern or a folder moves
// the dialog's place (and says so: true), a folder part that does not
// exist is refused with a message over `owner`; nothing happens for a blank
// name. The dialog stays open in every case.
bool moveTo(const NameChoice& choice, DialogPlace& place, HWND owner, const std::u16string& caption)
{
    switch (choice.kind) {
    case NameChoice::Kind::Filter:
        place.folder = choice.folder;
        place.pattern = choice.pattern;
        return true;
    case NameChoice::Kind::Folder:
        place.folder = choice.folder;
        return true;
    case NameChoice::Kind::MissingFolder:
        warn(owner, caption, choice.path + u"\nPath does not exist.\nCheck the path and try again.");
        return false;
    default:
        return false;
    }
}

// The box's text: the folder and the files there that match the filter.
std::u16string placeText(const std::string& folder, const std::u16string& patterns)
{
    std::u16string text = u"Folder: " + vx::utf8ToUtf16(folder);
    const std::vector<std::string> files = matchingFiles(folder, patterns, 12);
    if (!files.empty()) {
        text += u"\nFiles:";
        for (const std::string& name : files)
            text += u" " + vx::utf8ToUtf16(name);
    }
    return text;
}

// The dialog as a box on the screen: the folder and the files there that
// match the file type (or a typed pattern) as its text, the file name and
// the file type as fields, Open or Save and Cancel. A pattern typed as the
// name lists the files it matches, a folder's name (or "..") opens that
// folder, a blank name does nothing; the box stays open until it is
// cancelled or a file's name is accepted (acceptPath). IDOK with the path,
// or IDCANCEL.
int showOnScreen(
    int kind, LPOPENFILENAMEW dialog, const std::u16string& caption, DialogPlace& place, std::u16string& path)
{
    const auto types = filterPairs(dialog->lpstrFilter);
    const size_t typeIndex
        = dialog->nFilterIndex >= 1 && dialog->nFilterIndex <= types.size() ? dialog->nFilterIndex - 1 : 0;
    vx::modal::Box box;
    // The files listed: those of the typed pattern, else of the chosen type.
    const auto listing = [&] {
        std::u16string patterns = types.empty() ? u"*" : types[typeIndex].second;
        if (!place.pattern.empty())
            patterns = place.pattern;
        else if (box.fields.size() > 1)
            for (const auto& pair : types)
                if (pair.first == box.fields[1].value)
                    patterns = pair.second;
        return placeText(place.folder, patterns);
    };
    box.kind = kind == VX_UI_SAVE_FILE ? "save file dialog" : "open file dialog";
    box.caption = caption;
    box.centreButtons = false;
    box.fields.push_back({ u"File &name:", {}, wide(dialog->lpstrFile).substr(0, 259) });
    if (!types.empty()) {
        vx::modal::Field type { u"Files of &type:", {}, types[typeIndex].first };
        for (const auto& pair : types)
            type.choices.push_back(pair.first);
        box.fields.push_back(std::move(type));
    }
    box.text = listing();
    box.buttons = { { kind == VX_UI_SAVE_FILE ? u"&Save" : u"&Open", IDOK }, { u"Cancel", IDCANCEL } };
    box.escapeResult = IDCANCEL;
    box.accept = [&](HWND window, int answer) {
        if (answer != IDOK)
            return true;
        const NameChoice choice = readName(*dialog, place.folder, box.fields[0].value);
        if (choice.kind == NameChoice::Kind::File) {
            if (!acceptPath(kind, *dialog, window, caption, choice.path))
                return false;
            path = choice.path;
            return true;
        }
        if (moveTo(choice, place, window, caption)) {
            // A folder opened: its name goes from the field; a pattern
            // stays there, as the filter it now is.
            if (choice.kind == NameChoice::Kind::Folder)
                box.fields[0].value.clear();
            box.text = listing();
            vx::modal::relayout(window);
        }
        return false;
    };
    if (vx::modal::run(dialog->hwndOwner, box) != IDOK || path.empty())
        return IDCANCEL;
    if (box.fields.size() > 1) {
        for (size_t i = 0; i < types.size(); ++i)
            if (types[i].first == box.fields[1].value)
                dialog->nFilterIndex = static_cast<DWORD>(i + 1);
    }
    return IDOK;
}

// Without OFN_NOCHANGEDIR the process's current folder is left at the
// chosen file's folder (the chosen folder itself for the folder chooser),
// as the system's dialogs leave it; callers that must keep theirs pass the
// flag. A folder that cannot be entered leaves it unchanged.
void enterChosenFolder(int kind, const OPENFILENAMEW& dialog, const std::u16string& path)
{
    if (dialog.Flags & OFN_NOCHANGEDIR)
        return;
    const std::filesystem::path host = vx::utf16ToUtf8(path.c_str(), static_cast<long>(path.size()));
    const std::filesystem::path folder = kind == VX_UI_BROWSE_FOLDER ? host : host.parent_path();
    std::error_code error;
    if (!folder.empty())
        std::filesystem::current_path(folder, error);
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
    const std::u16string shownCaption = !caption.empty() ? caption : (kind == VX_UI_SAVE_FILE ? u"Save As" : u"Open");
    const std::u16string filter = describeFilter(dialog->lpstrFilter);
    DialogPlace place { dialogFolder(*dialog), {} };
    int result = IDCANCEL;
    std::u16string path;
    // Each scripted answer is a name the user chose; one the dialog
    // refuses, or one that is no file (blank, a pattern, a folder), leaves
    // it open for the next answer, or for the user when the host shows
    // boxes.
    for (;;) {
        auto answer = vx::scripted_ui::takeAnswer(kind);
        if (!answer) {
            result = IDCANCEL;
            path.clear();
            if (vx::modal::hostWaits())
                result = showOnScreen(kind, dialog, shownCaption, place, path);
            break;
        }
        result = answer->result;
        if (result == IDOK && kind != VX_UI_BROWSE_FOLDER) {
            const NameChoice choice = readName(*dialog, place.folder, answer->text);
            if (choice.kind != NameChoice::Kind::File) {
                moveTo(choice, place, dialog->hwndOwner, shownCaption);
                path.clear();
                continue;
            }
            path = choice.path;
        } else {
            path = resolvedPath(place.folder, answer->text);
        }
        if (result != IDOK || path.empty() || acceptPath(kind, *dialog, dialog->hwndOwner, shownCaption, path))
            break;
    }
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
    enterChosenFolder(kind, *dialog, path);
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
