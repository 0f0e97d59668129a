/*
 * Turns scripted mouse, wheel, key and character input into window messages. The vxInput functions
 * append events to one queue for the process, stamped with the key state and cursor of that
 * moment. takeInput works on the head of the queue: it claims the event, lets cook() find the
 * window and message on the thread that owns the window, then hands the message out or leaves it
 * for another call. Taking an event brings the readable key state up to it, so programs see keys
 * in step with their messages. The user lock guards the shared state and is released while
 * messages and hooks run.
 */
#include "input.h"
#include "common/guarded.h"

#include "focus.h"
#include "hooks.h"
#include "keyboard.h"
#include "vx/win_system.h"
#include "vx/win_thread.h"
#include "vx/win_time.h"
#include "vx/window_host.h"
#include "window_pos.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace vx::user::input {
namespace {

using KeyArray = std::array<BYTE, 256>;

// An event is first queued, then claimed by a thread, then cooked, with either a result or the
// dropped mark. Code that released the lock finds it again by serial, since the queue may have
// changed.
struct Event {
    enum class Kind { Mouse, Wheel, Key, Char };
    uint64_t serial = 0;
    Kind kind = Kind::Mouse;
    UINT message = 0; // WM_MOUSEMOVE, a client button message, WM_KEYDOWN/UP (or SYS), WM_CHAR
    WPARAM wParam = 0; // virtual key, character or wheel delta
    LPARAM keyData = 0;
    POINT point { 0, 0 };
    DWORD time = 0;
    KeyArray state {}; // the key state after the event
    // Filled when the event's window is known.
    DWORD thread = 0;
    // Nonzero while a thread works on the event with the lock released; it keeps other threads
    // off.
    DWORD cookingThread = 0;
    bool cooked = false;
    bool dropped = false;
    MSG result {};
};

// All guarded by the user lock.
struct State {
    std::deque<Event> events;
    uint64_t nextSerial = 1;
    KeyArray injected {}; // as the scripted input left it
    KeyArray taken {}; // as the taken input left it
    // Runs ahead of cursor, which follows as mouse events are taken.
    POINT injectedCursor { 0, 0 };
    POINT cursor { 0, 0 };
    bool clipped = false;
    RECT clip { 0, 0, 0, 0 };
    // Double clicks.
    HWND lastDownWindow = nullptr;
    UINT lastDownMessage = 0;
    DWORD lastDownTime = 0;
    POINT lastDownPoint { 0, 0 };
};

State& state()
{
    static auto* instance = new State;
    return *instance;
}

// Lock held. Right and bottom are exclusive: on a screen 1024 wide, x = 2000 becomes 1023 and x =
// -5 becomes 0. The std::max keeps the upper limit from falling below the lower one, which
// std::clamp does not allow.
POINT clampToScreen(POINT p)
{
    State& s = state();
    RECT bounds { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    if (s.clipped)
        bounds = s.clip;
    p.x = std::clamp(
        static_cast<int>(p.x), static_cast<int>(bounds.left), std::max<int>(bounds.left, bounds.right - 1));
    p.y = std::clamp(static_cast<int>(p.y), static_cast<int>(bounds.top), std::max<int>(bounds.top, bounds.bottom - 1));
    return p;
}

// Callers update the injected state first, because it is copied into the event here. Numbering and
// appending under one lock keeps the serials in queue order.
void push(Event event)
{
    {
        UserLock lock;
        State& s = state();
        event.serial = s.nextSerial++;
        event.time = GetTickCount();
        event.state = s.injected;
        event.point = s.injectedCursor;
        s.events.push_back(event);
    }
    // The thread that will take the event is not known yet, so all of them have to look.
    wakeAllQueues();
}

// Lock held. The pointer is good only until the lock is released, as another thread may then
// remove the event.
Event* findEvent(uint64_t serial)
{
    for (auto& event : state().events) {
        if (event.serial == serial)
            return &event;
    }
    return nullptr;
}

// Tests the down bit 0x80 and ignores the toggle bit. Left button with Shift gives MK_LBUTTON |
// MK_SHIFT, 1 + 4 = 5.
WPARAM mouseKeys(const KeyArray& keys)
{
    WPARAM flags = 0;
    if (keys[VK_LBUTTON] & 0x80)
        flags |= MK_LBUTTON;
    if (keys[VK_RBUTTON] & 0x80)
        flags |= MK_RBUTTON;
    if (keys[VK_MBUTTON] & 0x80)
        flags |= MK_MBUTTON;
    if (keys[VK_SHIFT] & 0x80)
        flags |= MK_SHIFT;
    if (keys[VK_CONTROL] & 0x80)
        flags |= MK_CONTROL;
    return flags;
}

bool isButtonDown(UINT message)
{
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

// The thread that should take the event, without sending anything (lock
// held); 0 when nobody takes it.
DWORD threadOfEvent(const Event& event, WindowPtr* window)
{
    WindowPtr target;
    switch (event.kind) {
    case Event::Kind::Mouse:
        // Without a capture this finds no window, and cook() goes by the cursor position instead.
        target = findWindow(captureWindow());
        break;
    case Event::Kind::Wheel:
    case Event::Kind::Key:
    case Event::Kind::Char:
        target = findWindow(focusWindow());
        if (!target)
            target = findWindow(activeWindow());
        break;
    }
    if (window)
        *window = target;
    return target ? target->threadId : 0;
}

// Lock held. The event stays queued until takeInput removes it, so its key state still takes
// effect.
void finishDropped(uint64_t serial)
{
    if (Event* e = findEvent(serial)) {
        e->cooked = true;
        e->dropped = true;
        e->cookingThread = 0;
    }
}

// Decides the window and message of an event on the calling thread, with
// the messages that go with it. Lock not held.
void cook(uint64_t serial)
{
    Event event;
    const DWORD self = GetCurrentThreadId();
    WindowPtr direct;
    {
        UserLock lock;
        Event* e = findEvent(serial);
        if (!e)
            return;
        // Works on a copy, since the queued event may vanish while messages are sent unlocked.
        event = *e;
        threadOfEvent(event, &direct);
    }
    MSG result {};
    result.time = event.time;
    result.pt = event.point;
    bool drop = false;
    if (event.kind == Event::Kind::Mouse) {
        WindowPtr window = direct;
        LRESULT hit = HTCLIENT;
        if (!window) {
            // This first lookup only settles which thread owns the window. The second one, made on
            // that thread, supplies the hit-test code used below.
            PointHit found = windowFromScreenPoint(event.point, false);
            if (found.window && found.window->threadId != self) {
                UserLock lock;
                if (Event* e = findEvent(serial)) {
                    // Passes the event on: the owner is noted and the claim given up, but it stays
                    // uncooked, so the owning thread does the work.
                    e->thread = found.window->threadId;
                    e->cookingThread = 0;
                }
                return;
            }
            found = windowFromScreenPoint(event.point, true);
            window = found.window;
            hit = found.hitTest;
        } else if (window->threadId != self) {
            UserLock lock;
            if (Event* e = findEvent(serial)) {
                e->thread = window->threadId;
                e->cookingThread = 0;
            }
            return;
        }
        if (!window) {
            UserLock lock;
            finishDropped(serial);
            return;
        }
        // With a capture, hit testing, activation and WM_SETCURSOR are skipped, and the position
        // counts as client area.
        const bool captured = direct != nullptr;
        WindowPtr top;
        bool topDisabled = false;
        HWND active = nullptr;
        {
            UserLock lock;
            Window* t = topLevelOf(window.get());
            top = sharedFrom(t);
            topDisabled = t && (t->style & WS_DISABLED);
            active = activeWindow();
        }
        // Nothing but WM_SETCURSOR with HTERROR reaches a window under a disabled top-level
        // window; the event itself is dropped.
        if (!captured && (topDisabled || hit == HTERROR)) {
            sendToWindow(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window->handle),
                MAKELPARAM(static_cast<WORD>(HTERROR), event.message));
            UserLock lock;
            finishDropped(serial);
            return;
        }
        // A press in an inactive top-level window asks the window first. MA_ACTIVATE activates and
        // lets the press through, MA_ACTIVATEANDEAT activates and drops it, MA_NOACTIVATEANDEAT
        // only drops it, and other answers let it through without activation.
        if (!captured && isButtonDown(event.message) && top && top->parent && top->parent->isDesktop
            && top->handle != active) {
            LRESULT answer = sendToWindow(window, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top->handle),
                MAKELPARAM(static_cast<WORD>(hit), event.message));
            if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT)
                activate(top, true);
            drop = answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT;
        }
        if (!captured)
            sendToWindow(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window->handle),
                MAKELPARAM(static_cast<WORD>(hit), event.message));
        UserLock lock;
        // The handlers called above may have destroyed the window.
        if (!window->alive())
            drop = true;
        const bool client = captured || hit == HTCLIENT;
        UINT message = event.message;
        if (isButtonDown(message)) {
            State& s = state();
            // Presses outside the client area can pair up whatever the class style; client presses
            // need CS_DBLCLKS.
            const bool doubleClicks = !client || (window->windowClass && (window->windowClass->style & CS_DBLCLKS));
            // The metric is the full size of the area, so half of it counts to each side: with a
            // width of 4, the second press may be 2 pixels off, but not 3.
            const bool near = std::abs(event.point.x - s.lastDownPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2
                && std::abs(event.point.y - s.lastDownPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
            // The unsigned subtraction also holds when the tick counter wraps: 0x10 - 0xFFFFFFF0
            // is 0x20, or 32 ms.
            if (doubleClicks && s.lastDownWindow == window->handle && s.lastDownMessage == message && near
                && event.time - s.lastDownTime <= GetDoubleClickTime()) {
                message += 2; // WM_xBUTTONDOWN + 2 is WM_xBUTTONDBLCLK
                // A third press must start afresh, so four quick presses arrive as down, double,
                // down, double.
                s.lastDownWindow = nullptr;
            } else {
                s.lastDownWindow = window->handle;
                s.lastDownMessage = message;
                s.lastDownTime = event.time;
                s.lastDownPoint = event.point;
            }
        }
        result.hwnd = window->handle;
        if (client) {
            POINT origin = clientOrigin(*window);
            result.message = message;
            result.wParam = mouseKeys(event.state);
            // Relative to the client origin: the screen point (130, 90) with the origin at (100,
            // 50) gives (30, 40). Under capture the values can be negative, so receivers have to
            // read the two words as signed.
            result.lParam = MAKELPARAM(event.point.x - origin.x, event.point.y - origin.y);
        } else {
            // Non-client messages lie in the same order as client ones: WM_LBUTTONDOWN gives 0x201
            // - 0x200 + 0xA0 = 0xA1, WM_NCLBUTTONDOWN. Their coordinates stay relative to the
            // screen.
            result.message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
            result.wParam = static_cast<WPARAM>(hit);
            result.lParam = MAKELPARAM(event.point.x, event.point.y);
        }
        // The queue may have been reset during the messages; the result is then discarded.
        if (Event* e = findEvent(serial)) {
            e->thread = self;
            e->cooked = true;
            e->dropped = drop;
            e->cookingThread = 0;
            e->result = result;
        }
        return;
    }
    // From here on nothing is sent, so the lock can be held to the end.
    UserLock lock;
    if (!direct) {
        finishDropped(serial);
        return;
    }
    if (direct->threadId != self) {
        if (Event* e = findEvent(serial)) {
            e->thread = direct->threadId;
            e->cookingThread = 0;
        }
        return;
    }
    result.hwnd = direct->handle;
    switch (event.kind) {
    case Event::Kind::Wheel:
        result.message = WM_MOUSEWHEEL;
        // The delta goes into the high word as a signed 16-bit value: -120 is stored as 0xFF88.
        result.wParam = MAKEWPARAM(mouseKeys(event.state), static_cast<WORD>(static_cast<SHORT>(event.wParam)));
        result.lParam = MAKELPARAM(event.point.x, event.point.y);
        break;
    case Event::Kind::Key: {
        UINT message = event.message;
        // A key pressed between two clicks makes them two single clicks:
        // a click, Tab and a click back on the field Tab left is a press on
        // that field, never a double click of the first.
        if (message == WM_KEYDOWN)
            state().lastDownWindow = nullptr;
        // Without a focus window, keys reach the active window as system keys.
        if (!focusWindow() && message == WM_KEYDOWN)
            message = WM_SYSKEYDOWN;
        else if (!focusWindow() && message == WM_KEYUP)
            message = WM_SYSKEYUP;
        result.message = message;
        result.wParam = event.wParam;
        result.lParam = event.keyData;
        break;
    }
    default:
        result.message = WM_CHAR;
        result.wParam = event.wParam;
        result.lParam = 1;
        break;
    }
    if (Event* e = findEvent(serial)) {
        e->thread = self;
        e->cooked = true;
        e->cookingThread = 0;
        e->result = result;
    }
}

bool isKeyMessage(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

// Takes the head event out of the queue and brings the state up to it
// (lock held).
void removeHead(uint64_t serial)
{
    State& s = state();
    // Does nothing when the event is no longer at the head, for example after a reset.
    if (s.events.empty() || s.events.front().serial != serial)
        return;
    s.taken = s.events.front().state;
    // Key, wheel and character events carry a position too, but do not move the readable cursor.
    if (s.events.front().kind == Event::Kind::Mouse)
        s.cursor = s.events.front().point;
    s.events.pop_front();
}

// Updates the injected key state and then derives the message from it. The key indexes a 256-byte
// array without a check here; the callers limit it to 1 to 254.
void pushKey(UINT virtualKey, bool down, bool forceExtended)
{
    Event event;
    event.kind = Event::Kind::Key;
    {
        UserLock lock;
        KeyArray& keys = state().injected;
        const UINT generic = keyboard::genericKey(virtualKey);
        const bool wasDown = (keys[virtualKey] & 0x80) != 0;
        // Read before the update below, because releasing Alt clears the bit.
        const bool altBefore = (keys[VK_MENU] & 0x80) != 0;
        // The toggle bit flips only when an up key goes down, not on repeats: a first press turns
        // 0x00 into 0x81, the release leaves 0x01, and the next press gives 0x80.
        auto setKey = [&](UINT key) {
            if (down) {
                if (!(keys[key] & 0x80))
                    keys[key] ^= 0x01;
                keys[key] |= 0x80;
            } else {
                keys[key] &= static_cast<BYTE>(~0x80);
            }
        };
        setKey(virtualKey);
        if (generic != virtualKey) {
            setKey(generic);
        } else if (virtualKey == VK_SHIFT || virtualKey == VK_CONTROL || virtualKey == VK_MENU) {
            // A generic Shift, Control or Alt counts as its left key.
            setKey(virtualKey == VK_SHIFT ? VK_LSHIFT : virtualKey == VK_CONTROL ? VK_LCONTROL : VK_LMENU);
        }
        // The generic key is down while either side is.
        if (generic != virtualKey) {
            const UINT left = generic == VK_SHIFT ? VK_LSHIFT : generic == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
            const UINT right = generic == VK_SHIFT ? VK_RSHIFT : generic == VK_CONTROL ? VK_RCONTROL : VK_RMENU;
            // With both Shift keys down, releasing the left one has just cleared VK_SHIFT; the
            // right one sets it again here.
            if ((keys[left] | keys[right]) & 0x80)
                keys[generic] |= 0x80;
        }
        const bool alt = (keys[VK_MENU] & 0x80) != 0;
        const bool control = (keys[VK_CONTROL] & 0x80) != 0;
        // Alt makes a system key unless Control is down as well, so Ctrl+Alt combinations, which
        // AltGr produces, remain ordinary keys.
        bool system = (alt && !control) || generic == VK_F10;
        // The release of Alt has already cleared its bit, so the earlier state is needed to make
        // it WM_SYSKEYUP.
        if (generic == VK_MENU)
            system = !control && (altBefore || alt);
        bool extended = false;
        const UINT scan = keyboard::scanCode(virtualKey, &extended);
        // Starts with a repeat count of 1 and the scan code in bits 16 to 23. With scan code 0x1E,
        // not extended and without Alt, a fresh press gives 0x001E0001 and the release 0xC01E0001.
        LPARAM data = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
        if (extended || forceExtended)
            data |= 1 << 24;
        if (alt)
            data |= 1 << 29;
        if (wasDown || !down)
            data |= 1 << 30;
        if (!down)
            data |= static_cast<LPARAM>(1u << 31);
        // Going through DWORD keeps bit 31 from spreading into the upper half where LPARAM is
        // wider.
        event.keyData = static_cast<LPARAM>(static_cast<DWORD>(data));
        // A left or right key is reported as the generic one; the side can still be read from the
        // key state.
        event.wParam = generic;
        event.message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    }
    push(event);
}

} // namespace

// Input is handed out strictly in order: a head event that belongs to another thread or fails the
// filter blocks those behind it. The loop goes on past dropped events and keys a hook threw away,
// up to the limit of its counter.
bool takeInput(ThreadQueue& queue, HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* message)
{
    for (int guard = 0; guard < 10000; ++guard) {
        uint64_t serial = 0;
        bool needCook = false;
        {
            UserLock lock;
            State& s = state();
            if (s.events.empty())
                return false;
            Event& head = s.events.front();
            serial = head.serial;
            if (head.cookingThread && head.cookingThread != queue.threadId)
                return false;
            if (!head.cooked) {
                if (head.thread && head.thread != queue.threadId)
                    return false;
                // Claimed under the lock, so no other thread cooks the same event. A nested call
                // on this thread, from a handler that reads messages during cook(), is let
                // through.
                head.cookingThread = queue.threadId;
                head.thread = 0;
                needCook = true;
            }
        }
        if (needCook)
            cook(serial);
        MSG result {};
        {
            UserLock lock;
            Event* head = findEvent(serial);
            if (!head)
                continue;
            if (!head->cooked) {
                if (head->thread && head->thread != queue.threadId) {
                    // cook() found that the window belongs to another thread, which may be asleep,
                    // so it is woken.
                    if (auto other = queueOf(head->thread))
                        wake(*other);
                    return false;
                }
                continue;
            }
            // The window can be destroyed between cooking and taking.
            if (head->dropped || !findWindow(head->result.hwnd)) {
                removeHead(serial);
                continue;
            }
            if (head->thread != queue.threadId)
                return false;
            result = head->result;
            const bool inRange
                = (filterMin == 0 && filterMax == 0) || (result.message >= filterMin && result.message <= filterMax);
            // The event stays cooked, so a later call with another filter gets the same result
            // without the messages being sent again.
            if (!inRange || !matchesWindowFilter(filter, result.hwnd))
                return false;
            // Peeking leaves the event queued and does not run the keyboard hook.
            if (!remove) {
                *message = result;
                return true;
            }
            removeHead(serial);
        }
        // The next event may belong to a thread that gave up because of this one.
        wakeAllQueues();
        // The event has already been removed, so a key that the hook throws away still counts in
        // the key state.
        if (isKeyMessage(result.message) && callHooks(WH_KEYBOARD, HC_ACTION, result.wParam, result.lParam))
            continue; // a hook threw the key away
        *message = result;
        return true;
    }
    return false;
}

bool anyEvents()
{
    return !state().events.empty();
}

// Lock held. An event without a known owner counts for every thread, so true does not promise that
// takeInput will deliver a message.
bool hasInputFor(DWORD threadId)
{
    for (const auto& event : state().events) {
        if (!event.thread || event.thread == threadId)
            return true;
    }
    return false;
}

POINT cursorPosition()
{
    return state().cursor;
}

// Gives out the live array, not a copy: writing through the pointer changes the state that
// programs read.
BYTE* keyState()
{
    return state().taken.data();
}

// Otherwise a new window that gets the same handle value could have its first press taken for a
// double click.
void forgetWindow(HWND window)
{
    State& s = state();
    if (s.lastDownWindow == window)
        s.lastDownWindow = nullptr;
}

} // namespace vx::user::input

using namespace vx;
using namespace vx::user;
using namespace vx::user::input;

void vxInputMouseMove(int x, int y)
{
    try {
        {
            UserLock lock;
            state().injectedCursor = clampToScreen(POINT { x, y });
        }
        Event event;
        event.kind = Event::Kind::Mouse;
        event.message = WM_MOUSEMOVE;
        push(event);
    } catch (...) {
        // Nothing leaves the call; an event that cannot be queued (out of memory) is dropped.
    }
}

void vxInputMouseButton(int button, BOOL down)
{
    // Both tables are indexed by the button number, so their order has to match the VX_MOUSE
    // values.
    static constexpr UINT kKeys[] = { VK_LBUTTON, VK_RBUTTON, VK_MBUTTON };
    static constexpr UINT kDown[] = { WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN };
    if (button < VX_MOUSE_LEFT || button > VX_MOUSE_MIDDLE)
        return;
    try {
        {
            UserLock lock;
            BYTE& key = state().injected[kKeys[button]];
            if (down) {
                if (!(key & 0x80))
                    key ^= 0x01;
                key |= 0x80;
            } else {
                key &= static_cast<BYTE>(~0x80);
            }
        }
        Event event;
        event.kind = Event::Kind::Mouse;
        // The release message directly follows the press: WM_LBUTTONDOWN 0x201 + 1 is
        // WM_LBUTTONUP.
        event.message = kDown[button] + (down ? 0 : 1);
        push(event);
    } catch (...) {
        // Nothing leaves the call; an event that cannot be queued (out of memory) is dropped.
    }
}

// The move comes first so that both button events carry the new position. Two quick calls at one
// point can produce a double click.
void vxInputMouseClick(int x, int y, int button)
{
    vxInputMouseMove(x, y);
    vxInputMouseButton(button, TRUE);
    vxInputMouseButton(button, FALSE);
}

void vxInputMouseWheel(int delta)
{
    try {
        Event event;
        event.kind = Event::Kind::Wheel;
        event.message = WM_MOUSEWHEEL;
        event.wParam = static_cast<WPARAM>(static_cast<SHORT>(delta));
        push(event);
    } catch (...) {
        // Nothing leaves the call; an event that cannot be queued (out of memory) is dropped.
    }
}

void vxInputKey(UINT virtualKey, BOOL down)
{
    if (virtualKey == 0 || virtualKey > 254)
        return;
    try {
        pushKey(virtualKey, down != FALSE, false);
    } catch (...) {
        // Nothing leaves the call; an event that cannot be queued (out of memory) is dropped.
    }
}

// Sets the extended bit whatever the key table says, which tells apart keys that share a virtual
// key, such as the Enter key of the number pad.
void vxInputExtendedKey(UINT virtualKey, BOOL down)
{
    if (virtualKey == 0 || virtualKey > 254)
        return;
    try {
        pushKey(virtualKey, down != FALSE, true);
    } catch (...) {
        // Nothing leaves the call; an event that cannot be queued (out of memory) is dropped.
    }
}

// Queues WM_CHAR alone: there are no key messages, and the key state stays as it was.
void vxInputChar(WCHAR character)
{
    try {
        Event event;
        event.kind = Event::Kind::Char;
        event.message = WM_CHAR;
        event.wParam = character;
        push(event);
    } catch (...) {
        // Nothing leaves the call; an event that cannot be queued (out of memory) is dropped.
    }
}

// Cursor, clip and serial counter are kept. As serials go on counting, a thread still cooking an
// old event cannot mistake a new one for it.
void vxInputReset(void)
{
    UserLock lock;
    State& s = state();
    s.events.clear();
    s.injected.fill(0);
    s.taken.fill(0);
    s.lastDownWindow = nullptr;
}

BOOL SetCursorPos(int x, int y)
{
    return vxguard::guarded<BOOL>(
        FALSE,
        [&]() -> BOOL {
            {
                UserLock lock;
                State& s = state();
                s.injectedCursor = clampToScreen(POINT { x, y });
                // Unlike scripted moves, this changes the readable cursor at once; GetCursorPos
                // need not wait until the queued WM_MOUSEMOVE is taken.
                s.cursor = s.injectedCursor;
            }
            Event event;
            event.kind = Event::Kind::Mouse;
            event.message = WM_MOUSEMOVE;
            push(event);
            return TRUE;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    UserLock lock;
    *point = state().cursor;
    return TRUE;
}

BOOL ClipCursor(const RECT* rect)
{
    UserLock lock;
    State& s = state();
    if (!rect) {
        s.clipped = false;
        return TRUE;
    }
    RECT screen { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    RECT clip { std::max(rect->left, screen.left), std::max(rect->top, screen.top), std::min(rect->right, screen.right),
        std::min(rect->bottom, screen.bottom) };
    // A rectangle that lies wholly off the screen or is empty is refused, and the earlier clip
    // stays in force.
    if (clip.right <= clip.left || clip.bottom <= clip.top)
        return FALSE;
    s.clipped = true;
    s.clip = clip;
    // Both positions are pulled inside at once, without queuing a mouse move.
    s.injectedCursor = clampToScreen(s.injectedCursor);
    s.cursor = clampToScreen(s.cursor);
    return TRUE;
}

BOOL GetClipCursor(LPRECT rect)
{
    if (!rect)
        return FALSE;
    UserLock lock;
    State& s = state();
    *rect = s.clipped ? s.clip : RECT { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    return TRUE;
}

// Looks only at mouse input that is already available and removes it on the way; when that runs
// out, the answer is FALSE. The point is in client coordinates.
BOOL DragDetect(HWND window, POINT point)
{
    const int dx = GetSystemMetrics(SM_CXDRAG);
    const int dy = GetSystemMetrics(SM_CYDRAG);
    MSG m {};
    while (PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
        if (m.message == WM_LBUTTONUP)
            return FALSE;
        if (m.message == WM_MOUSEMOVE) {
            POINT p = m.pt;
            ScreenToClient(window, &p);
            // The distance has to exceed the limit: with a limit of 4, a move of 4 is no drag yet,
            // but 5 is.
            if (std::abs(p.x - point.x) > dx || std::abs(p.y - point.y) > dy)
                return TRUE;
        }
    }
    return FALSE;
}
