#pragma once

// Relaunching the browser after a control download: the updater program
// named by the runtime is started with the browser's own program, the
// runtime's arguments and the page address, and the browser's windows are
// closed. The page address is read back from the browser through a
// JavaScript URL, whose answer arrives as a stream.
//
// Programs are started only through an argument vector, never through a
// shell, so nothing in an argument or the page address is interpreted.

#include "common/qtypes.h"
#include "npapi/vx_npapi.h"
#include "vx/win32.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace nptulb {

// The record the runtime hands over with the relaunch request.
struct RelaunchRecord {
    int16_t count; // arguments used, at most 10
    const qchar* arguments[10];
    const qchar* program;
    const char16_t* url; // set while the program is started, else null
};

enum BrowserKind : int {
    kBrowserExplorer = 1,
    kBrowserNetscape = 2,
    kBrowserOther = 4,
    kBrowserOpera = 5,
};

// The kind of a browser from its program file name.
BrowserKind browserKind(std::string_view programPath);

// The argument vector: the program, the browser's program, each argument,
// then "-u" and the page address when one is known.
std::vector<std::string> relaunchArguments(const std::string& program, const std::string& browserProgram,
    const std::vector<std::string>& arguments, const std::string& pageUrl);

// Starts a program detached, without a shell, in a session of its own. False
// when it cannot start. The program's descriptor 3 is a pipe to this
// process, which waits (five seconds of the platform clock at most) until
// the program closes it or ends: the updater closes it once it holds what
// it needs of the browser that is about to end. `started`, when given,
// receives its process id; a watcher thread collects its exit status.
bool startProgram(const std::vector<std::string>& argv, pid_t* started = nullptr);
// The wait of startProgram on the read end of descriptor 3's pipe: what the
// program writes is dropped, and the wait ends when the program closes it
// or ends, or when the ready wait has passed in all.
void waitForProgramReady(int descriptor);
// How long startProgram waits for descriptor 3 in all (5000 ms); tests
// shorten it.
void setProgramReadyWait(int milliseconds);

// The page address out of the bytes of a JavaScript answer: UTF-16 for
// Opera, UTF-8 otherwise, up to the first zero character. Only http and
// https addresses are kept.
std::string pageUrlFromAnswer(const std::vector<uint8_t>& bytes, BrowserKind kind);

class Relaunch {
public:
    // inMessageBox is the process's message-box byte, set around the box.
    Relaunch(const NPNetscapeFuncs* browser, NPP npp, HINSTANCE module, volatile uint8_t* inMessageBox);

    // Handles the relaunch request. True when it was taken on.
    bool start(const RelaunchRecord& record);
    // True while the page address is being read back.
    bool waitingForPageUrl() const { return m_waiting; }
    // The JavaScript answer arrived (its bytes); starts the program.
    void pageUrlArrived(const std::vector<uint8_t>& bytes);

private:
    void finish(const std::string& pageUrl);

    const NPNetscapeFuncs* m_browser;
    NPP m_npp;
    HINSTANCE m_module;
    volatile uint8_t* m_inMessageBox;
    BrowserKind m_kind = kBrowserOther;
    std::string m_program;
    std::vector<std::string> m_arguments;
    bool m_waiting = false;
};

// Posts a close request to every visible window of the thread, the active
// one last.
void closeBrowserWindows();

} // namespace nptulb
