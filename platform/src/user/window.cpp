#include "window.h"

#include "../utf.h"
#include "vx/win_system.h"

#include <algorithm>

namespace vx::user {
namespace {

WindowPtr makeRootWindow(const char16_t* className, bool isDesktop)
{
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->name = className;
    windowClass->procedure = DefWindowProcW;
    auto window = std::make_shared<Window>();
    window->windowClass = windowClass;
    window->procedure = DefWindowProcW;
    window->state = Window::State::Alive;
    window->threadId = 0;
    if (isDesktop) {
        window->isDesktop = true;
        window->style = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        RECT screen { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
        window->windowRect = screen;
        window->clientRect = screen;
        geometryChanged();
    } else {
        window->isMessageRoot = true;
        window->style = WS_POPUP | WS_CLIPSIBLINGS;
        window->windowRect = RECT { 0, 0, 100, 100 };
        window->clientRect = window->windowRect;
    }
    window->text = className;
    registerHandle(window);
    return window;
}

} // namespace

constinit FutexRecursiveMutex g_userMutex;

WindowPtr findWindow(HWND handle)
{
    if (!handle)
        return nullptr;
    auto object = handles::find(kWindowKind, vxHandleId(handle));
    if (!object)
        return nullptr;
    auto window = std::static_pointer_cast<Window>(std::move(object));
    if (!window->alive())
        return nullptr;
    return window;
}

WindowPtr windowOrError(HWND handle)
{
    auto window = findWindow(handle);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

Window* borrowWindow(HWND handle)
{
    if (!handle)
        return nullptr;
    auto* window = static_cast<Window*>(handles::findBorrowed(kWindowKind, vxHandleId(handle)));
    return window && window->alive() ? window : nullptr;
}

Window* borrowWindowOrError(HWND handle)
{
    auto* window = borrowWindow(handle);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

Window& desktop()
{
    static WindowPtr* window = new WindowPtr(makeRootWindow(u"#32769", true));
    return **window;
}

Window& messageRoot()
{
    static WindowPtr* window = new WindowPtr(makeRootWindow(u"Message", false));
    return **window;
}

bool registerHandle(const WindowPtr& window)
{
    uint32_t id = handles::insert(kWindowKind, window);
    if (id == 0)
        return false;
    window->handle = reinterpret_cast<HWND>(vxHandleFromId(id));
    return true;
}

void unregisterHandle(Window& window)
{
    if (window.handle)
        handles::remove(kWindowKind, vxHandleId(window.handle));
}

WindowPtr sharedFrom(Window* window)
{
    if (!window)
        return nullptr;
    auto object = handles::find(kWindowKind, vxHandleId(window->handle));
    if (!object)
        return nullptr;
    return std::static_pointer_cast<Window>(std::move(object));
}

bool isTopLevel(const Window& window)
{
    return window.parent && window.parent->isDesktop;
}

Window* topLevelOf(Window* window)
{
    while (window && window->parent && !window->parent->isDesktop && !window->parent->isMessageRoot)
        window = window->parent;
    return window;
}

bool isDescendant(const Window* ancestor, const Window* window)
{
    for (const Window* w = window ? window->parent : nullptr; w; w = w->parent) {
        if (w == ancestor)
            return true;
    }
    return false;
}

namespace {
uint64_t g_geometrySerial = 1;
} // namespace

uint64_t geometrySerial()
{
    return g_geometrySerial;
}

void geometryChanged()
{
    ++g_geometrySerial;
}

namespace {

// Adds count to the pending paints of every ancestor of the window; where
// marks arrive, a parent's scan starts no later than the child they come
// through (a scan that starts at the first child already does). The place
// the child was last seen at among its siblings is checked before use:
// siblings come and go.
void addPendingAbove(Window& window, int count)
{
    for (Window* child = &window; child->parent; child = child->parent) {
        Window& parent = *child->parent;
        parent.paintPending += count;
        if (count > 0 && parent.paintScanFrom != 0) {
            const auto& siblings = parent.children;
            const uint32_t place = child->indexInParent;
            const bool known = place < siblings.size() && siblings[place].get() == child;
            parent.paintScanFrom = known ? std::min(parent.paintScanFrom, place) : 0;
        }
    }
}

} // namespace

void markPaintPending(Window& window)
{
    if (window.paintMarked)
        return;
    window.paintMarked = true;
    ++window.paintPending;
    addPendingAbove(window, 1);
}

void unmarkPaintPending(Window& window)
{
    if (!window.paintMarked)
        return;
    window.paintMarked = false;
    --window.paintPending;
    addPendingAbove(window, -1);
}

void linkWindow(const WindowPtr& window, Window& parent, HWND insertAfter)
{
    geometryChanged();
    auto& list = parent.children;
    window->parent = &parent;
    auto position = list.begin();
    if (insertAfter == HWND_BOTTOM) {
        position = list.end();
    } else if (insertAfter && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
        auto after = std::find_if(
            list.begin(), list.end(), [&](const WindowPtr& sibling) { return sibling->handle == insertAfter; });
        position = after == list.end() ? list.begin() : after + 1;
    }
    if (parent.isDesktop) {
        // Topmost windows stay above the others.
        auto firstNormal
            = std::find_if(list.begin(), list.end(), [](const WindowPtr& w) { return !(w->exStyle & WS_EX_TOPMOST); });
        if (window->exStyle & WS_EX_TOPMOST) {
            if (position > firstNormal)
                position = firstNormal;
        } else if (position < firstNormal) {
            position = firstNormal;
        }
    }
    const auto index = static_cast<uint32_t>(position - list.begin());
    list.insert(position, window);
    window->indexInParent = index;
    parent.paintScanFrom = std::min(parent.paintScanFrom, index);
    if (window->paintPending > 0)
        addPendingAbove(*window, window->paintPending);
}

void unlinkWindow(Window& window)
{
    if (!window.parent)
        return;
    geometryChanged();
    if (window.paintPending > 0)
        addPendingAbove(window, -window.paintPending);
    auto& list = window.parent->children;
    const auto found = std::find_if(list.begin(), list.end(), [&](const WindowPtr& w) { return w.get() == &window; });
    if (found != list.end()) {
        window.parent->paintScanFrom
            = std::min(window.parent->paintScanFrom, static_cast<uint32_t>(found - list.begin()));
        list.erase(found);
    }
    window.parent = nullptr;
}

void collectDescendants(Window& window, std::vector<WindowPtr>& out)
{
    for (const auto& child : window.children) {
        out.push_back(child);
        collectDescendants(*child, out);
    }
}

bool reallyVisible(const Window& window)
{
    for (const Window* w = &window; w && !w->isDesktop; w = w->parent) {
        if (!(w->style & WS_VISIBLE) || w->isMessageRoot)
            return false;
    }
    return true;
}

POINT clientOrigin(const Window& window)
{
    POINT origin { 0, 0 };
    for (const Window* w = &window; w && !w->isDesktop; w = w->parent) {
        origin.x += w->clientRect.left;
        origin.y += w->clientRect.top;
    }
    return origin;
}

RECT offsetRect(RECT rect, int dx, int dy)
{
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
    return rect;
}

RECT screenWindowRect(const Window& window)
{
    if (window.isDesktop || !window.parent)
        return window.windowRect;
    POINT origin = clientOrigin(*window.parent);
    return offsetRect(window.windowRect, origin.x, origin.y);
}

RECT screenClientRect(const Window& window)
{
    if (window.isDesktop || !window.parent)
        return window.clientRect;
    POINT origin = clientOrigin(*window.parent);
    return offsetRect(window.clientRect, origin.x, origin.y);
}

RECT clientInWindow(const Window& window)
{
    return offsetRect(window.clientRect, -window.windowRect.left, -window.windowRect.top);
}

namespace {
char16_t foldCase(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 32);
    return c;
}
} // namespace

bool equalNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    // Names are mostly looked up as they were written: one block compare.
    if (a == b)
        return true;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    }
    return true;
}

std::u16string toU16(LPCWSTR text)
{
    return text ? std::u16string(text) : std::u16string();
}

std::string toUtf8(std::u16string_view text)
{
    return utf16ToUtf8(text.data(), static_cast<long>(text.size()));
}

} // namespace vx::user
