#pragma once

// Scripted runs of the browser stand-in: a run script of steps (click,
// type, key, wait for the server's answer, pause, named snapshot) played
// against the first page window, and an HTML page that shows the
// snapshots in order with their captions.
//
// Script lines (blank lines and lines starting with # are skipped):
//   click X Y [right]        a click at X, Y of the page window's client area
//   type TEXT                each character of TEXT (UTF-8) as a typed character
//   key NAME                 a key press and release: tab, return, escape,
//                            space, backspace, delete, left, right, up, down,
//                            home, end
//   wait                     until the plug-in's requests since the last wait
//                            are answered and the page is quiet again
//   pause MS                 runs the loop for MS milliseconds
//   snapshot NAME CAPTION    writes NAME.png and adds it to the page
//   dump                     prints the page's window tree to standard error

#include "browser.h"

#include <functional>
#include <string>
#include <vector>

namespace vx::browser {

struct ScriptStep {
    enum class Kind { Click, Type, Key, Wait, Pause, Snapshot, Dump };
    Kind kind = Kind::Wait;
    int x = 0;
    int y = 0;
    bool rightButton = false;
    std::string text;    // Type: the text; Snapshot: the caption
    std::string name;    // Snapshot: the file name without .png
    unsigned key = 0;    // Key: the virtual key
    uint32_t milliseconds = 0;
    int line = 0;
};

// Reads a script; false with the line and reason in error.
bool parseRunScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

struct SnapshotRecord {
    std::string file;    // NAME.png, inside the output folder
    std::string caption;
    std::vector<std::string> messages; // message boxes shown since the last snapshot
};

struct ScriptRunOptions {
    std::string outputFolder;
    // How long one wait may take before the run fails.
    uint32_t waitTimeoutMilliseconds = 20000;
    // How long the page must stay without a new request to count as quiet.
    uint32_t quietMilliseconds = 300;
    // Called after each step (a live window shows the step); false ends
    // the run.
    std::function<bool()> afterStep {};
};

// Plays the steps against the browser's first page window, writing each
// snapshot into the output folder and then index.html. Message boxes the
// plug-in shows are passed in through noteMessage (the caller's
// messageBoxShown) and listed under the next snapshot. False with the
// reason when a step failed (a wait that timed out, a snapshot that could
// not be written, no page window).
class ScriptRunner {
public:
    ScriptRunner(Browser& browser, ScriptRunOptions options);
    bool run(const std::vector<ScriptStep>& steps, std::string& error);
    void noteMessage(const std::string& text) { m_messages.push_back(text); }
    const std::vector<SnapshotRecord>& snapshots() const { return m_snapshots; }
    // Writes index.html into the output folder; false when it cannot.
    bool writeIndex(std::string& error) const;

private:
    bool waitForAnswers(std::string& error);
    size_t finishedRequests() const;
    size_t openedRequests() const;
    size_t pendingRequests() const;

    Browser& m_browser;
    ScriptRunOptions m_options;
    size_t m_finishedAtLastWait = 0;
    std::vector<std::string> m_messages;
    std::vector<SnapshotRecord> m_snapshots;
};

} // namespace vx::browser
