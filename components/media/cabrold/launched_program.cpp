#include "launched_program.h"

#include <cstring>
#include <list>

#include "vx/path.h"
#include "vx/win_input.h"
#include "vx/win_memory.h"
#include "vx/win_messages.h"
#include "vx/win_module.h"
#include "vx/win_shell.h"
#include "vx/win_user.h"

namespace cabrold {

namespace {

struct LaunchedProgram {
    std::string program;
    DWORD processId = 0;
};

// Newest first; lives until the library is unloaded.
std::list<LaunchedProgram>& launched()
{
    static std::list<LaunchedProgram> programs;
    return programs;
}

bool launch(LaunchedProgram& record, const std::string& file)
{
    // An argument vector: no shell ever reads the file's name.
    const char* argv[] = { record.program.c_str(), file.c_str(), nullptr };
    return vxStartProcess(argv, &record.processId) != FALSE;
}

// Drops the file on the program's window: a drop-files record followed by
// the path in UTF-16 and two zero units. The block belongs to the
// receiving window once posted.
bool handOver(LaunchedProgram& record, const std::string& file)
{
    HWND window = vxProcessMainWindow(record.processId);
    if (!window)
        return launch(record, file);
    const std::u16string path = vx::pathFromHost(file);
    const SIZE_T size = sizeof(DROPFILES) + (path.size() + 2) * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block)
        return false;
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    DROPFILES header {};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    std::memcpy(bytes, &header, sizeof header);
    // The block is zero-filled with room for the name's terminator and the list's.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the zeroed block ends the list
    std::memcpy(bytes + sizeof header, path.data(), path.size() * sizeof(char16_t));
    GlobalUnlock(block);
    SetForegroundWindow(window);
    if (!PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
        GlobalFree(block);
        return false;
    }
    return true;
}

} // namespace

bool launchOrHandOver(const std::string& file)
{
    WCHAR program[MAX_PATH] = {};
    const std::u16string wide = vx::pathFromHost(file);
    if (reinterpret_cast<intptr_t>(FindExecutableW(reinterpret_cast<LPCWSTR>(wide.c_str()), nullptr, program)) <= 32)
        return false;
    const std::string path = vx::pathToHost(std::u16string_view(reinterpret_cast<const char16_t*>(program)));
    for (LaunchedProgram& record : launched()) {
        if (record.program == path)
            return handOver(record, file);
    }
    launched().push_front(LaunchedProgram { path, 0 });
    if (launch(launched().front(), file))
        return true;
    launched().pop_front();
    return false;
}

bool startHostingProgram(const std::string& file)
{
    // The running program's own file, not the first word of its command
    // line, which a search path could send elsewhere.
    WCHAR program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    const std::string path = vx::pathToHost(std::u16string_view(reinterpret_cast<const char16_t*>(program), length));
    // The file is a document for the program to open, named by the
    // program's page option: as the program's first word it would be taken
    // for the plug-in library and loaded, running whatever a server wrote
    // into it.
    DWORD processId = 0;
    const char* argv[] = { path.c_str(), "--page", file.c_str(), nullptr };
    return vxStartProcess(argv, &processId) != FALSE;
}

bool openWithShell(const std::string& file, bool edit)
{
    const std::u16string wide = vx::pathFromHost(file);
    const auto answer = ShellExecuteW(
        nullptr, edit ? u"edit" : u"open", reinterpret_cast<LPCWSTR>(wide.c_str()), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<intptr_t>(answer) > 32;
}

} // namespace cabrold
