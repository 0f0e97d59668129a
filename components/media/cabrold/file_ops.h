#pragma once

// The file operations component: a push button that performs a file
// action when clicked (or at once for the "Now" actions), and methods that
// give client methods file access without dialogs. Paths that the server
// names are confined to the user's file folder; files the user picked in a
// dialog may be anywhere.

#include <optional>
#include <span>
#include <string>

#include "common/qtypes.h"
#include "property_rows.h"
#include "tulbgui/colors.h"
#include "tulbgui/gdi_types.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "vx/win_types.h"

namespace cabrold {

// Result codes of the methods and of FileError.
constexpr qlong kCodeOk = 0;
constexpr qlong kCodeEmptyPath = 1;
constexpr qlong kCodeCancelled = -1;
constexpr qlong kCodeNotFound = -43;
constexpr qlong kCodeRefused = -54;
constexpr qlong kCodeExists = -48;
constexpr qlong kCodeBadAction = 999;

// The user's file folder: [Files] Folder= in <settings>/platform.ini, else
// "files" in the data folder (created owner-only when missing).
std::string userFilesFolder();
// A server-given path as a host path inside the user's file folder: a
// relative path is taken inside it; the folder part is resolved with
// links and ".." and must stay inside; the leaf must not be "..", nor a
// link. Empty when the path leaves the folder or holds a control character
// or a quote: every file method takes a name by this one rule.
std::string confinedPath(const std::u32string& path);
// The code for a path that confinedPath refused: -43 when only a folder on
// the way is missing, else -54.
qlong refusalCode(const std::u32string& path);
// The code of a failed system call's errno.
qlong codeOfErrno(int error);

class FileOpsObject {
public:
    FileOpsObject(HWND window, EXTCompInfo* info);

    qlong propertyMessage(qlong message, EXTCompInfo* info);
    qlong methodCall(EXTCompInfo* info);
    qlong setPrimaryData(EXTCompInfo* info);
    qlong getPrimaryData(EXTCompInfo* info);
    qlong comparePrimaryData(EXTCompInfo* info);
    qlong primaryDataLength(LPARAM lParam);
    void propertyLoad(bool ended) { m_loading = !ended; }
    qlong handleMessage(qlong message, WPARAM wParam, LPARAM lParam, bool& handled);

    // The control's properties, declared once: the table cabrold reports
    // (propertyTable) and the answers to can-assign, get and set.
    static const components::PropertyRow<FileOpsObject> kPropertyRows[];
    static std::span<ECOproperty> propertyTable();

private:
    template <std::u32string FileOpsObject::*Text, size_t Longest>
    static constexpr components::PropertyRow<FileOpsObject> textRow(qlong id, qlong name, qlong type, qlong flags);
    template <qlong FileOpsObject::*Number, qlong (*Rule)(qlong)>
    static constexpr components::PropertyRow<FileOpsObject> numberRow(
        ECOproperty row, components::Listed listed = components::Listed::Yes);
    // Redraws after a set; answers 1.
    qlong redrawn();
    qlong setReadPath(const std::u32string& path);
    qlong perform();
    qlong readFile(const std::string& hostPath, bool entire);
    qlong writeFile(const std::string& hostPath, EXTfldval& value, bool entire);
    qlong listFolder(const std::u32string& path, EXTfldval& result, bool confined);
    bool osOperation(const std::u32string& path, const std::u32string& operation, bool createProcess);
    std::u32string dialogFilter() const;
    void raise(qlong eventId, EXTfldval* values, qshort count);
    void raiseError(qlong code);
    void raiseFileEvent(qlong eventId, const std::u32string& path, bool withData);
    void paint();

    HWND m_window;
    tqappfile* m_app = nullptr;
    std::u32string m_text;
    std::u32string m_title;
    std::u32string m_fileName;
    bool m_fileNameFromDialog = false;
    std::u32string m_readPath;
    std::u32string m_creator;
    std::u32string m_type;
    qcol m_backColor = kColorButtonFace;
    qlong m_border = 0;
    qlong m_buttonStyle = 1;
    qlong m_action = 0;
    qlong m_iconId = 0;
    std::u32string m_typeList;
    GDItextSpecStruct m_textSpec {};
    EXTfldval m_fileData;
    qlong m_writeEncoding = 1548;
    qlong m_readEncoding = 1548;
    bool m_enabled = true;
    bool m_design = false;
    bool m_pressed = false;
    bool m_dataChanged = false;
    bool m_loading = false;
    bool m_useFileName = false;
    bool m_captured = false;
    bool m_focused = false;
};

} // namespace cabrold
