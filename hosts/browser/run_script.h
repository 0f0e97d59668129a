#pragma once

// Scripted runs of the browser stand-in: a run script of steps (click,
// type, key, wait for the server's answer, pause, named snapshot, answer
// a box) played against the first page window, and an HTML page that
// shows the snapshots in order with their captions.
//
// Script lines (blank lines and lines starting with # are skipped):
//   click X Y [right]        a click at X, Y of the page window's client area
//   press X Y                the pointer to X, Y and the left button down there
//   move X Y                 the pointer to X, Y (a drag while the button is down)
//   release                  the left button up where the pointer is
//   type TEXT                each character of TEXT (UTF-8) as a typed character
//   key NAME                 a key press and release: tab, return, escape,
//                            space, backspace, delete, left, right, up, down,
//                            home, end, pageup, pagedown; shift+NAME holds
//                            Shift down around it
//   wait                     until the plug-in's requests since the last wait
//                            are answered and the page is quiet again (a
//                            click, type or key step before the first wait
//                            waits so for the page's first answer, and fails
//                            when the page asks the server for nothing);
//                            after an end step, at once: an ended page asks
//                            for nothing more
//   pause MS                 runs the loop for MS milliseconds
//   snapshot NAME CAPTION    writes NAME.png and adds it to the page
//   dump                     prints the page's window tree to standard error
//   answer BUTTON            clicks the button of that text (without its '&'
//                            mark, any case: OK, Cancel, Yes, No, Retry, ...)
//                            in the open box: a message box, a dialog, or a
//                            popup menu (its item of that text); a dialog
//                            that refuses the answer stays open, and the
//                            steps after it play in the box it shows
//   answer BUTTON if open    the same when a box is open; nothing when none is
//                            (a script that runs both with and without a box,
//                            as a page started again after an update)
//   set FIELD = VALUE        fills the field of that label (without '&' and
//                            the trailing ':', any case) in the open dialog:
//                            a text field takes the text, a choice field
//                            chooses the choice of that text
//   end                      ends the page as a browser's tab close does, at
//                            once, inside whatever loop is running (a box, a
//                            dialog, a held press): NPP_Destroy, then the
//                            page window destroyed. The steps after it that
//                            need the page fail; pause and wait still run the
//                            loop, and a box the page left open is answered
//                            as ever. An end played inside a box that the
//                            page's own end shows calls NPP_Destroy again (as
//                            a browser that destroys a page twice does) and
//                            leaves the window to the first end
//
// Boxes (message boxes and dialogs) open on the screen during a run and
// wait for an answer: the steps after the one that opened a box play
// while it is open (a snapshot shows it), and an answer step ends it.
//
// A press that the window layer follows in a loop of its own until the
// release (on a scroll bar's arrow, track or thumb) takes the steps after
// it as that loop waits for input, the way it takes a live window's
// events: a move, type, key, click or release step queues its input and
// lets the loop run; a pause lets it run that long (a held arrow repeats
// on the clock meanwhile); snapshot and dump play as ever. wait, answer
// and set need the page's own loop and fail the run inside such a press.
// When the script ends, or a step fails, while a box is open, the box is
// closed with its cancel answer (or its default button) and the run fails
// naming the box: a scripted run never waits for a person.

#include "browser.h"

#include <functional>
#include <string>
#include <vector>

namespace vx::browser {

struct ScriptStep {
    enum class Kind { Click, Press, Move, Release, Type, Key, Wait, Pause, Snapshot, Dump, Answer, Set, End };
    Kind kind = Kind::Wait;
    int x = 0;
    int y = 0;
    bool rightButton = false;
    bool onlyIfOpen = false; // Answer: nothing when no box is open
    std::string text; // Type: the text; Snapshot: the caption; Answer: the button; Set: the value
    std::string name; // Snapshot: the file name without .png; Set: the field
    unsigned key = 0; // Key: the virtual key
    bool shift = false; // Key: Shift held down around it
    uint32_t milliseconds = 0;
    int line = 0;
};

// Reads a script; false with the line and reason in error.
bool parseRunScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

struct SnapshotRecord {
    std::string file; // NAME.png, inside the output folder
    std::string caption;
    std::vector<std::string> messages; // message boxes shown since the last snapshot
    size_t messagesLeftOut = 0; // those shown after the first kMessagesKept
    std::string openBox; // the box on the screen when the snapshot was taken
};

struct ScriptRunOptions {
    std::string outputFolder;
    // How long one wait may take before the run fails: as long as the
    // browser's transfer deadline, since a wait lasts at least a transfer
    // and a slow but live server must not fail the run before it.
    uint32_t waitTimeoutMilliseconds = 120000;
    // How long the page must stay without a new request to count as quiet.
    uint32_t quietMilliseconds = 300;
    // How long the loop runs after each step, so that a person at a live
    // window sees it.
    uint32_t stepShownMilliseconds = 0;
    // Asked after each step and while a held press waits (a live window
    // takes its own events and shows the page); false ends the run.
    std::function<bool()> windowOpen {};
    // Called while a box is open and the script has no step left: a live
    // window lets a person answer it (the call takes input and waits a
    // little). Null: the box is closed and the run fails.
    std::function<void()> personAnswers {};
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
    // Whether run() is playing its steps.
    bool playing() const { return m_steps != nullptr; }
    // Called while a box waits for its answer (the host's wait procedure,
    // vx/modal_ui.h): plays the next step; with none left, lets a person
    // answer or closes the box and fails the run.
    void waitInBox(HWND box);
    // Called while a press that the window layer follows waits for the
    // input after it (the host's procedure of vxInputSetWaitHost): lets
    // the loop run out the time the last step asked for, else plays the
    // next step. False when no step is left or the run failed, which ends
    // the press.
    bool waitInHeldPress();
    // Keeps the first kMessagesKept texts until the next snapshot and counts
    // the rest: a long run without snapshots holds no list that grows.
    void noteMessage(const std::string& text);
    static constexpr size_t kMessagesKept = 100;
    const std::vector<SnapshotRecord>& snapshots() const { return m_snapshots; }
    // Writes index.html into the output folder; false when it cannot.
    bool writeIndex(std::string& error) const;

private:
    bool play(const ScriptStep& step, std::string& error);
    // Lets the page run for a time: the browser's loop runs it, or, inside
    // a held press, the press's own loop, through waitInHeldPress.
    void letRun(uint32_t milliseconds);
    // Runs the browser's loop out to the end of the time asked for last.
    void finishLetRun();
    bool waitForAnswers(std::string& error);
    // Before the first input step: the form comes with the server's first
    // answer, so a click before it would meet an empty page and be lost.
    bool awaitPage(std::string& error);
    size_t finishedRequests() const;
    size_t openedRequests() const;
    size_t pendingRequests() const;
    // Every page has ended (an end step): none of them asks for anything more.
    bool pagesEnded() const;

    Browser& m_browser;
    ScriptRunOptions m_options;
    size_t m_finishedAtLastWait = 0;
    bool m_inputSinceWait = false; // an input step (click, key, answer, ...) ran since the last wait
    bool m_pageAnswered = false; // the server has answered the page once
    const std::vector<ScriptStep>* m_steps = nullptr;
    size_t m_next = 0;
    // While a held press's loop plays the steps (waitInHeldPress).
    bool m_inHeldPress = false;
    // The platform clock's tick until which the last step lets the page run.
    ULONGLONG m_runUntil = 0;
    std::string m_failure;
    std::vector<std::string> m_messages;
    size_t m_messagesLeftOut = 0;
    std::vector<SnapshotRecord> m_snapshots;
};

} // namespace vx::browser
