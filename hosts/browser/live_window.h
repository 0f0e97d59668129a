#pragma once

// The live window: with a display, the browser stand-in shows its first
// page window in a real window (SDL2) and passes the real mouse and keys
// on as the platform's input, so a page can be watched and used by hand.
// The pixels come from the platform's screen surface, copied again only
// when its change count moved (and at least a few times a second); the
// caret of the window that has one (vxScreenCaret) is drawn over them,
// blinking.
//
// Input goes through the same path as a run script's: mouse moves, buttons
// and the wheel as vxInputMouse*, keys that make no character (Tab,
// Return, Escape, Backspace, arrows, Home, End, Page Up/Down, Insert,
// Delete, F1-F12, Shift, Ctrl, Alt) as vxInputKey, and typed text as
// vxInputChar, one call per character. Space, and letters and digits with
// Ctrl or Alt held, go as keys, and the text the display makes of them is
// dropped: the platform's TranslateMessage makes their characters, so
// each character arrives once.
//
// The clipboard is the display's: the live window puts it behind the
// platform's (vxClipboardSetHost), so text copied in a field can be
// pasted in another program and the other way round.
//
// The title is the page's: its <title> text (else its address) and
// " - vxbrowser", or "vxbrowser" alone. How far the page's requests are goes
// to standard error as it changes ("vxbrowser: the page's requests:
// answered A, waiting W"). Closing the window, from the window manager or
// with Alt+F4, ends the run, also while a client method holds the page
// (closeNoticed); SIGINT and SIGTERM end it too.

#include "browser.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

struct SDL_Surface;
struct SDL_Window;
union SDL_Event;

namespace vx::browser {

// How long the browser's loop may wait for messages, at `now` (ms), before
// the live window must be shown again: not at all while the display has
// events queued; else until the pixels are due for their refresh (the
// last showing at `shownAt`) or, while a caret shows, until it blinks
// (every `blink` ms). The loop's own timers and the display's events end
// the wait sooner.
uint32_t liveWindowWait(uint64_t now, uint64_t shownAt, bool caret, uint64_t blink, bool eventsQueued);

class LiveWindow {
public:
    // Opens the window over the browser's first page window; null with the
    // reason when there is no display (DISPLAY unset) or SDL cannot open
    // one.
    static std::unique_ptr<LiveWindow> open(Browser& browser, std::string& error);
    ~LiveWindow();
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    // Takes the window's events and shows what changed. With takeInput the
    // mouse and keys go to the page; without (while a script plays) only
    // closing counts. False once the window was closed.
    bool update(bool takeInput);
    // Runs the browser's loop and the window together until the window is
    // closed, the page quits, the stop condition holds or, when timed, the
    // time is up.
    void run(bool timed, uint32_t milliseconds, bool takeInput, const std::function<bool()>& stop = nullptr);
    bool closed() const { return m_closed; }
    // Takes the window's events and shows what changed, as update does,
    // then waits for the next message of the thread, the display's next
    // event or the time the window is due to be shown again (a box that
    // waits for the person at the window).
    void updateAndWait(bool takeInput);
    // Asked while the page holds the loop thread (a client method that
    // never ends): takes the window's own events and looks for Alt+F4
    // among the keys not yet taken, leaving the rest of the input queued.
    // True once the window was closed.
    bool closeNoticed();

private:
    explicit LiveWindow(Browser& browser)
        : m_browser(browser)
    {
    }
    // What the browser's loop calls when it has no message at hand: the
    // window's events and pixels, then how long the loop may wait.
    DWORD loopTurn();
    // The thread that watches the display's connection: it signals
    // m_displayReady when there is something to read, then waits until the
    // loop has taken it (m_armed) before it looks again.
    void watchDisplay(int connection);
    void armWatch();
    void handle(const SDL_Event& event, bool takeInput);
    void handleKey(const SDL_Event& event);
    void sendKey(unsigned virtualKey, bool down, bool extended = false);
    bool pageRect(int& left, int& top, int& width, int& height) const;
    void present(bool force);
    // Inverts the caret's pixels (screen rectangle, empty for none) on the
    // window's surface, whose top-left is the screen point (left, top).
    static void drawCaret(SDL_Surface* target, const RECT& caret, int left, int top);
    // Writes the counts of the page's requests when they changed.
    void reportRequests();

    Browser& m_browser;
    SDL_Window* m_window = nullptr;
    bool m_closed = false;
    // Whether the mouse and keys go to the page when the browser's loop
    // calls update (inside run with takeInput).
    bool m_takeInput = false;
    bool m_updating = false;
    bool m_dropNextText = false;
    std::array<bool, 256> m_keysDown {};
    uint64_t m_shownChangeCount = ~uint64_t(0);
    RECT m_shownCaret {};
    uint64_t m_shownAt = 0;
    int m_shownLeft = 0;
    int m_shownTop = 0;
    int m_shownWidth = 0;
    int m_shownHeight = 0;
    std::pair<size_t, size_t> m_reportedRequests { ~size_t(0), ~size_t(0) };
    HANDLE m_displayReady = nullptr;
    std::thread m_watcher;
    int m_stopWatch[2] = { -1, -1 };
    std::mutex m_watchLock;
    std::condition_variable m_watchArmed;
    bool m_armed = false;
    std::atomic<bool> m_displayWoke { false };
    // The caret as last looked at, and when it blinks next (never while
    // none shows).
    RECT m_seenCaret {};
    uint64_t m_nextBlink = 0;
};

} // namespace vx::browser
