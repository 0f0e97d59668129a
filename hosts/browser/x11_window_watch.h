#pragma once

// The live window on an X display, watched for its end by another client
// (xdotool's windowclose, another program's XDestroyWindow). Xlib would
// leave the browser to its default error handler, which ends the process
// at the first request on the gone window (SDL's input, drawing and
// destroy all make one); here the window's end is noticed and its errors
// are taken quietly, so that the run ends as a close ends it. Kept apart
// from the window's code, whose Windows names Xlib's macros would clash
// with.

#include <SDL.h>

namespace vx::browser::x11 {

// Watches the window when it is on an X display: its destruction events
// reach the event queue as SDL_SYSWMEVENT, and errors of requests on a
// window that is gone (this one, or one that went with it) no longer end
// the process. Nothing on other video drivers.
void watch(SDL_Window* window);

// Ends the watch before the window is destroyed; errors of requests on
// its X window, which may be gone, are still taken.
void stopWatching();

// Readies the window for SDL_DestroyWindow: SDL's destroy of a window it
// shows waits for the X server's UnmapNotify of it, which never comes for
// a window that is already gone (another client destroyed it, or a window
// of another client it was taken into). Nothing on other video drivers.
void readyForDestroy(SDL_Window* window);

// Whether the event is the watched window's destruction.
bool isDestroyed(const SDL_Event& event);

// Whether a request on the watched window failed because it is gone.
bool requestFailed();

// Rings the display's bell for the watched window (XBell at the base
// volume), as a refused key does in a desktop's own windows; returns
// whether it rang. Called on the thread that made the window, which is
// the one that uses its display; nothing on other video drivers.
bool ringBell();

} // namespace vx::browser::x11
