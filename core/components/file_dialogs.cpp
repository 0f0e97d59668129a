// The open, save and folder dialogs for component libraries. The dialog
// library is loaded by name only while a dialog is shown.

#include "tulbmain/extres.h"

#include <string>
#include <vector>

#include "common/guarded.h"
#include "common/utf16.h"
#include "tulbmain/strxxx.h"
#include "vx/win_commdlg.h"
#include "vx/win_module.h"
#include "vx/win_system.h"

namespace {

// The kind picks both the library function and the flags in showDialog. Save gets
// GetSaveFileNameW, while open and folder share GetOpenFileNameW and differ by their flags alone.
enum DialogKind : qbyte { kDialogOpen = 0, kDialogSave = 1, kDialogFolder = 2 };

// Handed to the dialog hook as the record's custom data.
struct DialogContext {
    HWND parent;
    qbyte kind;
};

// Characters the file buffer and the filter hold.
constexpr size_t kBufferUnits = 255;

// Both library functions take the same record and give the same result, so one pointer type serves
// either name.
typedef BOOL(WINAPI* FileDialogProc)(LPOPENFILENAMEW dialog);

// Characters of a strxxx are counted from 1. The limit is tested before each character, so a final
// character above 0xFFFF, which takes two units, can pass it by one: with a maximum of 254 and 253
// units held, the result has 255.
std::u16string toUnits(const strxxx& text, size_t maximum)
{
    std::u16string out;
    for (qshort i = 1; i <= text.length() && out.size() < maximum; ++i) {
        const qulong c = text[i];
        if (c >= 0x10000 && c <= 0x10FFFF) {
            out.push_back(vxutf16::highSurrogate(c));
            out.push_back(vxutf16::lowSurrogate(c));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// "desc|pattern|..." as the dialog's 0-separated pairs, ending with an
// empty string. A bare pattern is its own description; a pair whose pattern
// is in single quotes is left out.
std::u16string buildFilter(const strxxx& text)
{
    std::u16string filter = toUnits(text, kBufferUnits);
    std::u16string out;
    if (!filter.empty()) {
        // A filter without a bar is doubled, so "*.lbs" becomes "*.lbs|*.lbs" and the pair loop
        // below sees a description and a pattern.
        if (filter.find(u'|') == std::u16string::npos)
            filter += u"|" + filter;
        // The closing bar lets the search below end the last piece like the others. "All|*.*"
        // becomes "All|*.*|" and gives the pieces "All" and "*.*".
        filter += u'|';
        std::vector<std::u16string> pieces;
        size_t start = 0;
        for (size_t bar = filter.find(u'|'); bar != std::u16string::npos; bar = filter.find(u'|', start)) {
            pieces.push_back(filter.substr(start, bar - start));
            start = bar + 1;
        }
        // Pieces are taken two at a time. An odd piece at the end has no pattern and is dropped,
        // which also covers the empty piece left when the text already ended with a bar.
        for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
            const std::u16string& pattern = pieces[i + 1];
            // The size test keeps a pattern of one lone quote from counting as both its opening
            // and its closing quote.
            if (pattern.size() >= 2 && pattern.front() == u'\'' && pattern.back() == u'\'')
                continue;
            out += pieces[i];
            out.push_back(0);
            out += pattern;
            out.push_back(0);
        }
    }
    // Each pattern already ends with a 0, so this second one marks the end of the list. "All|*.*"
    // ends up as All, 0, *.*, 0, 0.
    out.push_back(0);
    return out;
}

// The hook has nothing to lay out: the layer's dialogs have no window, and
// its folder chooser answers the folder itself.
UINT_PTR CALLBACK dialogHook(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Shows one dialog and puts the answer in path. The record holds pointers into local strings, so
// these must stay alive and unchanged until the dialog function returns. False covers a missing
// library or function as well as a dialog left without a choice.
qbool showDialog(
    qbyte kind, HWND parent, const strxxx& title, const strxxx* filter, strxxx& path, const strxxx* initialFolder)
{
    HMODULE library = LoadLibraryW(reinterpret_cast<LPCWSTR>(u"COMDLG32.DLL"));
    if (!library)
        return qfalse;
    auto proc = reinterpret_cast<FileDialogProc>(
        GetProcAddress(library, kind == kDialogSave ? "GetSaveFileNameW" : "GetOpenFileNameW"));
    if (!proc) {
        FreeLibrary(library);
        return qfalse;
    }
    DialogContext context { parent, kind };
    OPENFILENAMEW dialog {};
    // The low byte of GetVersion is the major Windows version. Versions up to 4 know a shorter
    // record and must be given its size; later ones get the full size and, further down, a
    // resizable dialog.
    const bool newForm = (GetVersion() & 0xFF) > 4;
    dialog.lStructSize = newForm ? sizeof(OPENFILENAMEW) : static_cast<DWORD>(OPENFILENAME_SIZE_VERSION_400W);
    dialog.hwndOwner = parent;
    dialog.lCustData = reinterpret_cast<LPARAM>(&context);
    const std::u16string filterUnits = filter ? buildFilter(*filter) : std::u16string(1, u'\0');
    // An empty filter text leaves the filter pointer null, so the dialog shows no file types.
    if (filter && filter->length() > 0) {
        dialog.lpstrFilter = reinterpret_cast<LPCWSTR>(filterUnits.c_str());
        dialog.nFilterIndex = 1;
    }
    // The incoming path becomes the suggested name. It must be copied here, before path is cleared
    // below.
    std::u16string buffer = toUnits(path, kBufferUnits - 1);
    // The buffer gets 256 units while the dialog is told of 255, so the last unit is spare and can
    // hold a terminator whatever the dialog writes.
    buffer.resize(kBufferUnits + 1, 0);
    dialog.lpstrFile = reinterpret_cast<LPWSTR>(buffer.data());
    dialog.nMaxFile = kBufferUnits;
    const std::u16string titleUnits = toUnits(title, kBufferUnits);
    dialog.lpstrTitle = reinterpret_cast<LPCWSTR>(titleUnits.c_str());
    const std::u16string folderUnits = initialFolder ? toUnits(*initialFolder, kBufferUnits) : std::u16string();
    if (initialFolder)
        dialog.lpstrInitialDir = reinterpret_cast<LPCWSTR>(folderUnits.c_str());
    switch (kind) {
    case kDialogOpen:
        dialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER;
        break;
    case kDialogSave:
        dialog.Flags = OFN_OVERWRITEPROMPT | OFN_EXPLORER;
        break;
    default:
        dialog.Flags = OFN_SHAREAWARE | OFN_HIDEREADONLY;
        break;
    }
    if (newForm)
        dialog.Flags |= OFN_ENABLESIZING;
    dialog.Flags |= OFN_ENABLEHOOK;
    dialog.lpfnHook = dialogHook;
    // From here on a cancelled or failed dialog leaves path empty. The earlier returns, for a
    // library or function that can't be found, leave it as the caller passed it.
    path.set();
    const BOOL chosen = proc(&dialog);
    FreeLibrary(library);
    if (!chosen)
        return qfalse;
    // The folder kind answers in the file buffer too: the layer's folder
    // chooser puts the chosen folder there.
    buffer.back() = 0;
    // The text is read up to the first 0, so what remains of a longer suggested name behind it
    // doesn't count.
    path.set(reinterpret_cast<const qoschar*>(buffer.c_str()), kCsetStandard);
    path.setcset(kCsetStandard);
    return qtrue;
}

// The text is emptied and given its character set before the resource string is read into it.
void loadText(HINSTANCE module, qlong id, str255& out)
{
    out.set();
    out.setcset(kCsetStandard);
    RESloadString(module, id, out);
}

using vxguard::guarded;

} // namespace

// This form takes the title and filter as string numbers in the module's resources, loads both and
// then works like the form with ready texts.
qbool ECOloadFileDialog(
    HINSTANCE module, HWND parent, qlong titleId, qlong filterId, strxxx& path, strxxx* initialFolder, qlong)
{
    return guarded<qbool>(qfalse, [&] {
        str255 title;
        str255 filter;
        loadText(module, titleId, title);
        loadText(module, filterId, filter);
        return showDialog(kDialogOpen, parent, title, &filter, path, initialFolder);
    });
}

// The texts come ready from the caller, so the module handle isn't needed and has no name here.
qbool ECOloadFileDialog(
    HINSTANCE, HWND parent, strxxx& title, strxxx& filter, strxxx& path, strxxx* initialFolder, qlong)
{
    return guarded<qbool>(qfalse, [&] { return showDialog(kDialogOpen, parent, title, &filter, path, initialFolder); });
}

qbool ECOsaveFileDialog(
    HINSTANCE module, HWND parent, qlong titleId, qlong filterId, strxxx& path, strxxx* initialFolder, qlong)
{
    return guarded<qbool>(qfalse, [&] {
        str255 title;
        str255 filter;
        loadText(module, titleId, title);
        loadText(module, filterId, filter);
        return showDialog(kDialogSave, parent, title, &filter, path, initialFolder);
    });
}

qbool ECOsaveFileDialog(
    HINSTANCE, HWND parent, strxxx& title, strxxx& filter, strxxx& path, strxxx* initialFolder, qlong)
{
    return guarded<qbool>(qfalse, [&] { return showDialog(kDialogSave, parent, title, &filter, path, initialFolder); });
}

// A folder choice has no file types: the null filter makes showDialog leave the filter fields at
// zero.
qbool ECOgetDirectoryDialog(HINSTANCE module, HWND parent, qlong titleId, strxxx& path, strxxx* initialFolder, qlong)
{
    return guarded<qbool>(qfalse, [&] {
        str255 title;
        loadText(module, titleId, title);
        return showDialog(kDialogFolder, parent, title, nullptr, path, initialFolder);
    });
}

qbool ECOgetDirectoryDialog(HINSTANCE, HWND parent, strxxx& title, strxxx& path, strxxx* initialFolder, qlong)
{
    return guarded<qbool>(
        qfalse, [&] { return showDialog(kDialogFolder, parent, title, nullptr, path, initialFolder); });
}
