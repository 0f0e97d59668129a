#include "x11_window_watch.h"

#include <SDL_syswm.h>

#include <atomic>

namespace vx::browser::x11 {
namespace {

// One live window per process. SDL may make its X window anew (for its
// renderer), so the X id is read again each time it is asked for.
SDL_Window* g_watched = nullptr;
std::atomic<unsigned long> g_window { 0 };
std::atomic<bool> g_failed { false };
int (*g_previous)(Display*, XErrorEvent*) = nullptr;

// The X id of the watched window now, 0 when there is none.
unsigned long currentWindow()
{
    if (!g_watched)
        return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(g_watched, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    g_window = info.info.x11.window;
    return info.info.x11.window;
}

// A request that names a window which is gone (BadWindow, BadDrawable)
// is taken quietly: on the watched window it tells that the window was
// destroyed; on another (SDL, handling the events of the destroyed window,
// may ask about windows that went with it) it is a window that went away
// between the event and the request, which every X client meets and which
// is no reason to end the process. Every other error goes to the handler
// that was there.
int onError(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        const unsigned long window = g_window.load();
        if (window != 0 && error->resourceid == window)
            g_failed = true;
        return 0;
    }
    return g_previous ? g_previous(display, error) : 0;
}

} // namespace

void watch(SDL_Window* window)
{
    g_watched = window;
    g_failed = false;
    if (currentWindow() == 0) {
        g_watched = nullptr;
        return;
    }
    // Installed once: SDL's own handlers, set for a call and restored, come
    // back to it.
    static const bool installed = [] {
        g_previous = XSetErrorHandler(onError);
        return true;
    }();
    (void)installed;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void stopWatching()
{
    g_watched = nullptr;
}

void readyForDestroy(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return;
    // An UnmapNotify of the window at the head of the queue ends that wait
    // at once; for a window that is still there, the server's own comes
    // later, for a window SDL no longer knows, and is passed over.
    XEvent unmapped {};
    unmapped.xunmap.type = UnmapNotify;
    unmapped.xunmap.display = info.info.x11.display;
    unmapped.xunmap.event = info.info.x11.window;
    unmapped.xunmap.window = info.info.x11.window;
    XPutBackEvent(info.info.x11.display, &unmapped);
}

bool isDestroyed(const SDL_Event& event)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != DestroyNotify)
        return false;
    // The end of a window SDL made anew is not the end of this one.
    const unsigned long window = currentWindow();
    return window != 0 && x.xdestroywindow.window == window;
}

bool ringBell()
{
    if (!g_watched || g_failed.load())
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(g_watched, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return false;
    XBell(info.info.x11.display, 0);
    XFlush(info.info.x11.display);
    return true;
}

bool requestFailed()
{
    currentWindow();
    return g_failed.load();
}

} // namespace vx::browser::x11
