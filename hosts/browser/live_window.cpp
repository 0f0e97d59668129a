// The live window of the browser stand-in: the page window's pixels in an
// SDL2 window, and the window's mouse and keys passed on as the platform's
// scripted input.

#include "live_window.h"

#include "page_parameters.h"
#include "x11_window_watch.h"

#include "vx/screen_view.h"
#include "vx/win_sync.h"
#include "vx/window_host.h"
#include "vxhost/host_messages.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace vx::browser {
namespace {

// Pixels are copied again at least this often, whatever the change count
// says, so drawing that does not count as a change still shows.
constexpr uint64_t kRefreshMilliseconds = 250;
constexpr int kWheelDelta = 120;

// The virtual key of a key that makes no character, 0 for others.
unsigned controlKey(SDL_Keycode key)
{
    switch (key) {
    case SDLK_RETURN:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_END:
        return VK_END;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    default:
        break;
    }
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + static_cast<unsigned>(key - SDLK_F1);
    return 0;
}

// The virtual key of a key that makes a character, when it has one of its
// own (space, letters, digits), else 0.
unsigned characterKey(SDL_Keycode key)
{
    if (key == SDLK_SPACE)
        return VK_SPACE;
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + static_cast<unsigned>(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return '0' + static_cast<unsigned>(key - SDLK_0);
    return 0;
}

// Alt+F4: where a window manager runs, it takes the keys and closes the
// window; the live window does the same when they reach it.
bool isCloseKey(const SDL_Event& event)
{
    return event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F4 && (event.key.keysym.mod & KMOD_ALT) != 0;
}

// The display's clipboard behind the platform's (vxClipboardSetHost):
// what the page copies can be pasted in other programs, and what they
// copy in the page. SDL answers other programs' requests for the text
// while the window takes its events.
void setSystemClipboardText(void*, const char* text)
{
    SDL_SetClipboardText(text);
}

char* systemClipboardText(void*)
{
    char* text = SDL_GetClipboardText();
    if (!text)
        return nullptr;
    // The platform frees the text with free, SDL's own with SDL_free.
    char* copy = strdup(text);
    SDL_free(text);
    return copy;
}

// The display's bell for a beep (vxBeepSetHost). The display's connection
// belongs to the thread that opened the window; a beep of another thread
// is only counted.
std::thread::id g_displayThread;

void ringDisplayBell(void*, UINT)
{
    if (std::this_thread::get_id() == g_displayThread)
        x11::ringBell();
}

} // namespace

} // namespace vx::browser

// Sanitized builds: the session bus library that SDL's input-method support
// loads keeps a buffer it never frees; the leak checker is told to ignore
// it, quietly (the runtime looks these hooks up; other builds never call
// them).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

namespace vx::browser {

std::unique_ptr<LiveWindow> LiveWindow::open(Browser& browser, std::string& error)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        error = "no display (DISPLAY is not set)";
        return nullptr;
    }
    if (browser.instances().empty() || !browser.instances().front()->window()) {
        error = "no page window to show";
        return nullptr;
    }
    // The window's pixels go to the display as they are (XShm on X11):
    // a GL surface of a software renderer would take threads of its own
    // for every showing.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open the display: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<LiveWindow> live(new LiveWindow(browser));
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    live->pageRect(left, top, width, height);
    // The page's title, as a browser shows it: the <title> text, else the
    // page's address, then the program's name.
    const BrowserOptions& options = browser.options();
    std::string title = !options.pageTitle.empty() ? options.pageTitle
        : options.pageUrl != "about:blank"         ? options.pageUrl
                                                   : std::string();
    title = title.empty() ? std::string("vxbrowser") : title + " - vxbrowser";
    live->m_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(width, 1),
        std::max(height, 1), SDL_WINDOW_SHOWN);
    if (!live->m_window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    // Destroyed by another client, the window ends the run as a close does.
    x11::watch(live->m_window);
    SDL_StartTextInput();
    const VxClipboardHost clipboard { setSystemClipboardText, systemClipboardText, nullptr };
    vxClipboardSetHost(&clipboard);
    // A refusal beeps where the person hears it: the display's bell.
    g_displayThread = std::this_thread::get_id();
    const VxBeepHost bell { ringDisplayBell, nullptr };
    vxBeepSetHost(&bell);
    std::cerr << "vxbrowser: the window's title is \"" << vxhost::printable(title) << '"' << std::endl;
    live->reportRequests();
    live->present(true);
    // The loop wakes for the display's events: a thread watches its
    // connection (an X display's; another display is looked at when the
    // window is due to be shown again).
    live->m_displayReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SDL_SysWMinfo system;
    SDL_VERSION(&system.version);
    if (live->m_displayReady && SDL_GetWindowWMInfo(live->m_window, &system) == SDL_TRUE
        && system.subsystem == SDL_SYSWM_X11 && system.info.x11.display && ::pipe2(live->m_stopWatch, O_CLOEXEC) == 0) {
        const int connection = ConnectionNumber(system.info.x11.display);
        LiveWindow* watched = live.get();
        live->m_watcher = std::thread([watched, connection] { watched->watchDisplay(connection); });
    }
    // The window stays live whenever the browser's loop runs: during the
    // waits of a run script too.
    LiveWindow* window = live.get();
    browser.setLoopHook([window] { return window->loopTurn(); }, live->m_displayReady);
    return live;
}

LiveWindow::~LiveWindow()
{
    m_browser.setLoopHook(nullptr);
    if (m_watcher.joinable()) {
        const char stop = 0;
        if (::write(m_stopWatch[1], &stop, 1) < 0) {
            // The pipe is ours and open: the write does not fail.
        }
        {
            std::lock_guard lock(m_watchLock);
            m_armed = true;
        }
        m_watchArmed.notify_one();
        m_watcher.join();
    }
    for (const int end : m_stopWatch)
        if (end >= 0)
            ::close(end);
    if (m_displayReady)
        CloseHandle(m_displayReady);
    vxClipboardSetHost(nullptr);
    vxBeepSetHost(nullptr);
    // Release what the page still holds down, so no key stays pressed.
    for (unsigned key = 0; key < m_keysDown.size(); ++key)
        if (m_keysDown[key])
            vxInputKey(key, FALSE);
    x11::stopWatching();
    if (m_window) {
        x11::readyForDestroy(m_window);
        SDL_DestroyWindow(m_window);
    }
    // SDL stays initialised until the process ends: SDL_Quit would unload
    // the display libraries it opened and leave their memory behind.
}

bool LiveWindow::pageRect(int& left, int& top, int& width, int& height) const
{
    if (m_browser.instances().empty())
        return false;
    RECT rect {};
    if (!GetWindowRect(m_browser.instances().front()->window(), &rect))
        return false;
    left = rect.left;
    top = rect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    return width > 0 && height > 0;
}

bool LiveWindow::update(bool takeInput)
{
    if (m_updating)
        return !m_closed;
    m_updating = true;
    SDL_Event event;
    while (!m_closed && SDL_PollEvent(&event))
        handle(event, takeInput);
    if (x11::requestFailed())
        m_closed = true;
    if (!m_closed) {
        reportRequests();
        present(false);
    }
    m_updating = false;
    return !m_closed;
}

uint32_t liveWindowWait(uint64_t now, uint64_t shownAt, bool caret, uint64_t blink, bool eventsQueued)
{
    if (eventsQueued)
        return 0;
    uint64_t due = shownAt + kRefreshMilliseconds;
    if (caret && blink > 0)
        due = std::min(due, (now / blink + 1) * blink);
    return due > now ? static_cast<uint32_t>(std::min<uint64_t>(due - now, kRefreshMilliseconds)) : 0;
}

DWORD LiveWindow::loopTurn()
{
    RECT caret {};
    const bool caretShown = vxScreenCaret(&caret) != FALSE;
    const uint64_t blink = std::max<uint64_t>(GetCaretBlinkTime(), 1);
    // The loop wakes for its own timers too (the plug-in's, many a
    // second): the display is looked at only when it has events, the page
    // drew, the caret moved, or the window is due to be shown again.
    const bool caretMoved = caret.left != m_seenCaret.left || caret.top != m_seenCaret.top
        || caret.right != m_seenCaret.right || caret.bottom != m_seenCaret.bottom;
    if (m_watcher.joinable() && !m_displayWoke.exchange(false) && !m_closed && !caretMoved
        && vxScreenChangeCount() == m_shownChangeCount) {
        const uint32_t wait = liveWindowWait(SDL_GetTicks64(), m_shownAt, caretShown, blink, false);
        if (wait > 0 && m_nextBlink > SDL_GetTicks64())
            return wait;
    }
    m_seenCaret = caret;
    update(m_takeInput);
    if (m_closed)
        return 0;
    SDL_PumpEvents();
    const bool queued = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
    armWatch();
    const uint64_t now = SDL_GetTicks64();
    m_nextBlink = caretShown ? (now / blink + 1) * blink : ~uint64_t(0);
    return liveWindowWait(now, m_shownAt, caretShown, blink, queued);
}

void LiveWindow::updateAndWait(bool takeInput)
{
    const bool takenBefore = m_takeInput;
    m_takeInput = takeInput;
    const DWORD wait = loopTurn();
    m_takeInput = takenBefore;
    HANDLE wakes[1] { m_displayReady };
    MsgWaitForMultipleObjects(m_displayReady ? 1 : 0, m_displayReady ? wakes : nullptr, FALSE, wait, QS_ALLINPUT);
}

void LiveWindow::armWatch()
{
    {
        std::lock_guard lock(m_watchLock);
        m_armed = true;
    }
    m_watchArmed.notify_one();
}

void LiveWindow::watchDisplay(int connection)
{
    for (;;) {
        {
            std::unique_lock lock(m_watchLock);
            m_watchArmed.wait(lock, [this] { return m_armed; });
            m_armed = false;
        }
        pollfd ends[2] = { { connection, POLLIN, 0 }, { m_stopWatch[0], POLLIN, 0 } };
        int ready = 0;
        do {
            ready = ::poll(ends, 2, -1);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0 || ends[1].revents != 0)
            return;
        m_displayWoke = true;
        SetEvent(m_displayReady);
        // A connection that is gone stays readable: one wake says so.
        if (ends[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return;
    }
}

bool LiveWindow::closeNoticed()
{
    if (m_closed || m_updating)
        return m_closed;
    SDL_PumpEvents();
    // The window's own events (its close, a part to draw again) are taken
    // as update takes them.
    SDL_Event event;
    while (!m_closed && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_SYSWMEVENT) == 1)
        handle(event, false);
    if (x11::requestFailed())
        m_closed = true;
    if (m_closed)
        return true;
    // Input stays queued for the page, which takes it once it has the
    // loop again; only Alt+F4 among the keys pressed closes the window now.
    const int pressed = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    if (pressed > 0) {
        std::vector<SDL_Event> keys(static_cast<size_t>(pressed));
        const int seen = SDL_PeepEvents(keys.data(), pressed, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
        m_closed = std::any_of(keys.begin(), keys.begin() + std::max(seen, 0), isCloseKey);
    }
    return m_closed;
}

void LiveWindow::run(bool timed, uint32_t milliseconds, bool takeInput, const std::function<bool()>& stop)
{
    const uint64_t deadline = SDL_GetTicks64() + milliseconds;
    const bool takenBefore = m_takeInput;
    m_takeInput = takeInput;
    // The loop calls loopTurn whenever it has nothing at hand and waits for
    // what comes next in between.
    const auto ends = [&] { return m_closed || (stop && stop()) || (timed && SDL_GetTicks64() >= deadline); };
    if (update(takeInput) && !m_browser.quitRequested() && !ends()) {
        if (timed)
            m_browser.runUntil(ends, milliseconds);
        else
            m_browser.runUntilQuit(ends);
    }
    m_takeInput = takenBefore;
}

void LiveWindow::handle(const SDL_Event& event, bool takeInput)
{
    switch (event.type) {
    case SDL_QUIT:
        m_closed = true;
        return;
    case SDL_SYSWMEVENT:
        if (x11::isDestroyed(event))
            m_closed = true;
        return;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            m_closed = true;
        else if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
            present(true);
        return;
    default:
        break;
    }
    if (isCloseKey(event)) {
        m_closed = true;
        return;
    }
    if (!takeInput)
        return;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    if (!pageRect(left, top, width, height))
        return;
    switch (event.type) {
    case SDL_MOUSEMOTION:
        vxInputMouseMove(left + event.motion.x, top + event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int button = -1;
        if (event.button.button == SDL_BUTTON_LEFT)
            button = VX_MOUSE_LEFT;
        else if (event.button.button == SDL_BUTTON_RIGHT)
            button = VX_MOUSE_RIGHT;
        else if (event.button.button == SDL_BUTTON_MIDDLE)
            button = VX_MOUSE_MIDDLE;
        if (button < 0)
            break;
        vxInputMouseMove(left + event.button.x, top + event.button.y);
        vxInputMouseButton(button, event.type == SDL_MOUSEBUTTONDOWN ? TRUE : FALSE);
        break;
    }
    case SDL_MOUSEWHEEL: {
        const int steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (steps != 0)
            vxInputMouseWheel(steps * kWheelDelta);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        handleKey(event);
        break;
    case SDL_TEXTINPUT: {
        // The text of a key that went as a key: TranslateMessage made it.
        if (m_dropNextText) {
            m_dropNextText = false;
            break;
        }
        for (char16_t unit : utf8ToUtf16(event.text.text))
            vxInputChar(static_cast<WCHAR>(unit));
        break;
    }
    default:
        break;
    }
}

void LiveWindow::handleKey(const SDL_Event& event)
{
    const bool down = event.type == SDL_KEYDOWN;
    const SDL_Keycode key = event.key.keysym.sym;
    m_dropNextText = false;
    if (event.key.keysym.sym == SDLK_KP_ENTER) {
        sendKey(VK_RETURN, down, true);
        return;
    }
    if (const unsigned control = controlKey(key)) {
        sendKey(control, down);
        return;
    }
    const unsigned character = characterKey(key);
    if (!character)
        return; // its character comes as text
    if (!down) {
        if (m_keysDown[character])
            sendKey(character, false);
        return;
    }
    const bool modified = (event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT)) != 0;
    if (character == VK_SPACE || modified) {
        sendKey(character, true);
        m_dropNextText = true;
    }
}

void LiveWindow::sendKey(unsigned virtualKey, bool down, bool extended)
{
    if (virtualKey >= m_keysDown.size())
        return;
    m_keysDown[virtualKey] = down;
    if (extended)
        vxInputExtendedKey(virtualKey, down ? TRUE : FALSE);
    else
        vxInputKey(virtualKey, down ? TRUE : FALSE);
}

void LiveWindow::present(bool force)
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    if (!pageRect(left, top, width, height))
        return;
    const uint64_t now = SDL_GetTicks64();
    const uint64_t changes = vxScreenChangeCount();
    const bool moved = left != m_shownLeft || top != m_shownTop || width != m_shownWidth || height != m_shownHeight;
    // The caret blinks: shown for one blink time, hidden for the next.
    RECT caret {};
    const uint64_t blink = std::max<uint64_t>(GetCaretBlinkTime(), 1);
    if (!vxScreenCaret(&caret) || (now / blink) % 2 != 0)
        caret = RECT {};
    const bool caretMoved = caret.left != m_shownCaret.left || caret.top != m_shownCaret.top
        || caret.right != m_shownCaret.right || caret.bottom != m_shownCaret.bottom;
    if (!force && !moved && !caretMoved && changes == m_shownChangeCount && now - m_shownAt < kRefreshMilliseconds)
        return;
    VxScreenView view {};
    if (!vxScreenView(&view))
        return;
    if (width != m_shownWidth || height != m_shownHeight)
        SDL_SetWindowSize(m_window, width, height);
    SDL_Surface* target = SDL_GetWindowSurface(m_window);
    if (!target)
        return;
    // The part of the page window that lies on the screen.
    const int x0 = std::max(left, 0);
    const int y0 = std::max(top, 0);
    const int x1 = std::min(left + width, view.width);
    const int y1 = std::min(top + height, view.height);
    if (x1 <= x0 || y1 <= y0 || x0 - left != 0 || y0 - top != 0 || x1 - x0 != width || y1 - y0 != height)
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    if (x1 > x0 && y1 > y0) {
        // The screen's pixels are 32-bit 0x00RRGGBB values: XRGB8888.
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<BYTE*>(view.pixels + static_cast<ptrdiff_t>(y0) * view.stride + static_cast<ptrdiff_t>(x0) * 4),
            x1 - x0, y1 - y0, 32, view.stride, SDL_PIXELFORMAT_RGB888);
        if (source) {
            SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
            SDL_Rect place { x0 - left, y0 - top, x1 - x0, y1 - y0 };
            SDL_BlitSurface(source, nullptr, target, &place);
            SDL_FreeSurface(source);
        }
    }
    drawCaret(target, caret, left, top);
    SDL_UpdateWindowSurface(m_window);
    m_shownCaret = caret;
    m_shownChangeCount = view.changeCount;
    m_shownAt = now;
    m_shownLeft = left;
    m_shownTop = top;
    m_shownWidth = width;
    m_shownHeight = height;
}

void LiveWindow::drawCaret(SDL_Surface* target, const RECT& caret, int left, int top)
{
    // The caret inverts what is under it, as on a system's screen; only a
    // 32-bit surface is drawn on (the usual window surface).
    SDL_Rect area { static_cast<int>(caret.left) - left, static_cast<int>(caret.top) - top,
        static_cast<int>(caret.right - caret.left), static_cast<int>(caret.bottom - caret.top) };
    SDL_Rect bounds { 0, 0, target->w, target->h };
    SDL_Rect inside {};
    if (area.w <= 0 || area.h <= 0 || target->format->BytesPerPixel != 4 || !SDL_IntersectRect(&area, &bounds, &inside)
        || SDL_LockSurface(target) != 0)
        return;
    const Uint32 colourBits = target->format->Rmask | target->format->Gmask | target->format->Bmask;
    for (int y = inside.y; y < inside.y + inside.h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(
            static_cast<Uint8*>(target->pixels) + static_cast<ptrdiff_t>(y) * target->pitch);
        for (int x = inside.x; x < inside.x + inside.w; ++x)
            row[x] ^= colourBits;
    }
    SDL_UnlockSurface(target);
}

void LiveWindow::reportRequests()
{
    size_t started = 0;
    size_t waiting = 0;
    for (const auto& instance : m_browser.instances()) {
        started += instance->startedRequests();
        waiting += instance->pendingRequests();
    }
    const std::pair<size_t, size_t> answeredWaiting { started - waiting, waiting };
    if (answeredWaiting != m_reportedRequests) {
        // Said on standard error as it happens, so a watcher learns of the
        // page's progress without asking the display again and again.
        std::cerr << "vxbrowser: the page's requests: answered " << answeredWaiting.first << ", waiting "
                  << answeredWaiting.second << std::endl;
        m_reportedRequests = answeredWaiting;
    }
}

} // namespace vx::browser
