/*
 * Acts on a given window as a separate X client. Each function opens its own connection, sends its
 * requests, waits with XSync until the server has processed them, and closes the connection. The
 * results tell that the display opened and, for the close message, that it was sent, not how the
 * window's client reacted.
 */
#include "window_manager_close.h"

#include <X11/Xlib.h>

namespace browsertest {

bool sendWindowManagerClose(const std::string& display, unsigned long window)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    const bool sent = XSendEvent(connection, window, False, NoEventMask, &event) != 0;
    XSync(connection, False);
    XCloseDisplay(connection);
    return sent;
}

bool destroyFromOutside(const std::string& display, unsigned long window)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return false;
    XDestroyWindow(connection, window);
    XSync(connection, False);
    XCloseDisplay(connection);
    return true;
}

bool reparentAndDestroyTheParent(const std::string& display, unsigned long window)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return false;
    const Window parent = XCreateSimpleWindow(
        connection, DefaultRootWindow(connection), 0, 0, 800, 600, 0, 0, WhitePixel(connection, 0));
    XMapWindow(connection, parent);
    XReparentWindow(connection, window, parent, 10, 10);
    XSync(connection, False);
    XDestroyWindow(connection, parent);
    XSync(connection, False);
    XCloseDisplay(connection);
    return true;
}

} // namespace browsertest
