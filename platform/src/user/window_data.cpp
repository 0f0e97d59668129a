// Values kept with a window: window longs and extra bytes, properties, the
// text, the enabled state.

#include "focus.h"
#include "message_queue.h"
#include "vx/win_error.h"
#include "vx/win_thread.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace vx;
using namespace vx::user;

namespace {

// The lock is let go on return, but the shared pointer keeps the Window object alive for messages
// sent outside it. The window may be destroyed meanwhile, so a later step that changes it may have
// to check alive() again.
WindowPtr lockedFind(HWND hwnd)
{
    UserLock lock;
    return windowOrError(hwnd);
}

// The caller holds the lock. ok is separate from the result because 0 is a valid value for these
// fields.
LONG_PTR readLong(const Window& window, int index, bool* ok)
{
    *ok = true;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window.procedure);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window.instance);
    case GWLP_HWNDPARENT:
        if (window.style & WS_CHILD)
            return window.parent ? reinterpret_cast<LONG_PTR>(window.parent->handle) : 0;
        return reinterpret_cast<LONG_PTR>(window.owner);
    case GWLP_ID:
        return static_cast<LONG_PTR>(window.id);
    // The style goes through LONG so that it is sign-extended: WS_POPUP, 0x80000000, comes back as
    // 0xFFFFFFFF80000000 in a 64-bit LONG_PTR.
    case GWL_STYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(window.style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(window.exStyle));
    case GWLP_USERDATA:
        return window.userData;
    default:
        *ok = false;
        return 0;
    }
}

bool extraInRange(const Window& window, int index, size_t size)
{
    // The sign is tested before the cast, which would turn -1 into a huge number. With 8 extra
    // bytes a LONG at index 4 fits (4 + 4 = 8), an 8-byte LONG_PTR there does not (4 + 8 = 12).
    return index >= 0 && static_cast<size_t>(index) + size <= window.extra.size();
}

// Sends its two messages outside its own lock scopes, since a window procedure may run for long or
// call back into these functions. The old value is read before WM_STYLECHANGING and is the one
// returned.
LONG_PTR setStyle(const WindowPtr& window, int index, LONG_PTR value)
{
    STYLESTRUCT style {};
    {
        UserLock lock;
        style.styleOld = index == GWL_STYLE ? window->style : window->exStyle;
    }
    style.styleNew = static_cast<DWORD>(value);
    sendToWindow(window, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&style));
    {
        // The handler of WM_STYLECHANGING gets a pointer to style and may rewrite styleNew, so the
        // value stored is what it left there, not the argument. It may also have destroyed the
        // window, in which case nothing is stored and WM_STYLECHANGED is not sent.
        UserLock lock;
        if (!window->alive())
            return 0;
        if (index == GWL_STYLE)
            window->style = style.styleNew;
        else
            window->exStyle = style.styleNew;
        geometryChanged();
        childChanged(*window);
    }
    sendToWindow(window, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&style));
    return static_cast<LONG_PTR>(static_cast<LONG>(style.styleOld));
}

LONG_PTR setLong(HWND hwnd, int index, LONG_PTR value, size_t extraSize)
{
    auto window = lockedFind(hwnd);
    if (!window)
        return 0;
    if (index == GWL_STYLE || index == GWL_EXSTYLE)
        return setStyle(window, index, value);
    UserLock lock;
    if (index >= 0) {
        if (!extraInRange(*window, index, extraSize)) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG_PTR previous = 0;
        // A 32-bit call touches four bytes and leaves those beside them alone. The old value is
        // sign-extended on return, so stored bytes FF FF FF FF come back as -1.
        if (extraSize == sizeof(LONG_PTR)) {
            std::memcpy(&previous, window->extra.data() + index, sizeof(previous));
            std::memcpy(window->extra.data() + index, &value, sizeof(value));
        } else {
            LONG previous32 = 0;
            LONG value32 = static_cast<LONG>(value);
            std::memcpy(&previous32, window->extra.data() + index, sizeof(previous32));
            std::memcpy(window->extra.data() + index, &value32, sizeof(value32));
            previous = previous32;
        }
        return previous;
    }
    bool ok = false;
    // The old value is read before the switch overwrites it. readLong also turns away unknown
    // indexes, so the switch below sees none.
    LONG_PTR previous = readLong(*window, index, &ok);
    if (!ok) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC:
        window->procedure = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_HINSTANCE:
        window->instance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GWLP_HWNDPARENT:
        if (!(window->style & WS_CHILD))
            window->owner = reinterpret_cast<HWND>(value);
        break;
    case GWLP_ID:
        window->id = static_cast<UINT_PTR>(value);
        break;
    case GWLP_USERDATA:
        window->userData = value;
        break;
    default:
        break;
    }
    // An old value of 0 looks like a failure to the caller; the cleared error tells the two apart.
    SetLastError(ERROR_SUCCESS);
    return previous;
}

// A property name as the caller gave it.
struct PropertyKey : AtomOrName {
    using AtomOrName::AtomOrName;

    bool matches(const Property& property) const
    {
        // An empty name marks a property that was set by atom, so an atom key looks at those alone
        // and a text key passes them over.
        if (isAtom)
            return property.name.empty() && property.atom == atom;
        return !property.name.empty() && equalNoCase(property.name, text);
    }
};

// The property of the window with the key, or null (lock held).
Property* findProperty(Window& window, const PropertyKey& key)
{
    for (auto& property : window.properties) {
        if (key.matches(property))
            return &property;
    }
    return nullptr;
}

} // namespace

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    if (!window)
        return 0;
    if (index >= 0) {
        if (!extraInRange(*window, index, sizeof(LONG_PTR))) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG_PTR value = 0;
        std::memcpy(&value, window->extra.data() + index, sizeof(value));
        return value;
    }
    bool ok = false;
    LONG_PTR value = readLong(*window, index, &ok);
    if (!ok)
        SetLastError(ERROR_INVALID_INDEX);
    return value;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    return guarded<LONG_PTR>(0, [&] { return setLong(hwnd, index, value, sizeof(LONG_PTR)); });
}

LONG GetWindowLongW(HWND hwnd, int index)
{
    if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT) {
        // Pointers do not fit in 32 bits; as on 64-bit systems, these need
        // GetWindowLongPtrW.
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // The range is checked for four bytes here: a window with 4 extra bytes may read a LONG at
    // index 0, which GetWindowLongPtrW would refuse as 0 + 8 > 4.
    if (index >= 0) {
        UserLock lock;
        auto* window = borrowWindowOrError(hwnd);
        if (!window)
            return 0;
        if (!extraInRange(*window, index, sizeof(LONG))) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG value = 0;
        std::memcpy(&value, window->extra.data() + index, sizeof(value));
        return value;
    }
    // Styles survive this cast unchanged, as their upper half is only the sign; user data and the
    // id keep their low 32 bits.
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value)
{
    if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return guarded<LONG>(0, [&] { return static_cast<LONG>(setLong(hwnd, index, value, sizeof(LONG))); });
}

WORD GetWindowWord(HWND hwnd, int index)
{
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    if (!window)
        return 0;
    if (!extraInRange(*window, index, sizeof(WORD))) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    WORD value = 0;
    std::memcpy(&value, window->extra.data() + index, sizeof(value));
    return value;
}

WORD SetWindowWord(HWND hwnd, int index, WORD value)
{
    UserLock lock;
    auto* window = borrowWindowOrError(hwnd);
    if (!window)
        return 0;
    if (!extraInRange(*window, index, sizeof(WORD))) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    WORD previous = 0;
    std::memcpy(&previous, window->extra.data() + index, sizeof(previous));
    std::memcpy(window->extra.data() + index, &value, sizeof(value));
    return previous;
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!procedure)
        return 0;
    return procedure(window, message, wParam, lParam);
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        UserLock lock;
        auto* window = borrowWindowOrError(hwnd);
        if (!window)
            return FALSE;
        const PropertyKey key(name);
        // A property found under the key is overwritten in place, so setting "a" twice leaves one
        // entry with the later handle.
        if (auto* found = findProperty(*window, key)) {
            found->data = data;
            return TRUE;
        }
        Property property;
        if (key.isAtom)
            property.atom = key.atom;
        else
            property.name = key.text;
        property.data = data;
        window->properties.push_back(std::move(property));
        return TRUE;
    });
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name)
{
    if (!name)
        return nullptr;
    UserLock lock;
    auto* window = borrowWindow(hwnd);
    if (!window)
        return nullptr;
    const auto* property = findProperty(*window, PropertyKey(name));
    return property ? property->data : nullptr;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name)
{
    if (!name)
        return nullptr;
    UserLock lock;
    auto* window = borrowWindow(hwnd);
    if (!window)
        return nullptr;
    const PropertyKey key(name);
    auto& list = window->properties;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (key.matches(*it)) {
            // Read before the erase, which ends the iterator. The handle is given back without
            // being closed; what it refers to stays the caller's concern.
            HANDLE data = it->data;
            list.erase(it);
            return data;
        }
    }
    return nullptr;
}

int EnumPropsExW(HWND hwnd, PROPENUMPROCEXW callback, LPARAM parameter)
{
    if (!callback)
        return -1;
    // The callbacks work from a copy, with the lock released, so they may add or remove properties
    // without upsetting the loop. What they change does not show in the running enumeration.
    std::vector<Property> snapshot;
    {
        UserLock lock;
        auto window = findWindow(hwnd);
        if (!window)
            return -1;
        snapshot = window->properties;
    }
    if (snapshot.empty())
        return -1;
    int result = -1;
    for (auto& property : snapshot) {
        // An atom travels as a small integer in place of the pointer. A text name points into the
        // copy, so it is gone when this call returns.
        LPWSTR name = property.name.empty() ? reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(property.atom))
                                            : property.name.data();
        // The last callback result is returned, and a 0 stops the walk. The starting value of -1
        // is what comes back when no callback ran.
        result = callback(hwnd, name, property.data, static_cast<ULONG_PTR>(parameter));
        if (!result)
            break;
    }
    return result;
}

namespace {
struct PlainEnum {
    PROPENUMPROCW callback;
};
BOOL CALLBACK plainEnumAdapter(HWND hwnd, LPWSTR name, HANDLE data, ULONG_PTR parameter)
{
    return reinterpret_cast<PlainEnum*>(parameter)->callback(hwnd, name, data);
}
} // namespace

int EnumPropsW(HWND hwnd, PROPENUMPROCW callback)
{
    if (!callback)
        return -1;
    // The adapter may live on the stack because EnumPropsExW makes its callbacks before it
    // returns.
    PlainEnum adapter { callback };
    return EnumPropsExW(hwnd, plainEnumAdapter, reinterpret_cast<LPARAM>(&adapter));
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    auto window = lockedFind(hwnd);
    if (!window) {
        buffer[0] = 0;
        return 0;
    }
    // On its own thread the window is asked by message, so its procedure may supply the text. For
    // a window of another thread the stored text is read instead, so the caller does not wait for
    // that thread to answer.
    if (window->threadId == GetCurrentThreadId())
        return static_cast<int>(
            sendToWindow(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
    UserLock lock;
    int count = std::min(static_cast<int>(window->text.size()), size - 1);
    std::memcpy(buffer, window->text.data(), static_cast<size_t>(count) * sizeof(WCHAR));
    buffer[count] = 0;
    return count;
}

int GetWindowTextLengthW(HWND hwnd)
{
    auto window = lockedFind(hwnd);
    if (!window)
        return 0;
    // Splits by thread in the same way as GetWindowTextW, so both take the text from the same
    // source. The stored length leaves out the terminator; a buffer needs one unit more.
    if (window->threadId == GetCurrentThreadId())
        return static_cast<int>(sendToWindow(window, WM_GETTEXTLENGTH, 0, 0));
    UserLock lock;
    return static_cast<int>(window->text.size());
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    auto window = lockedFind(hwnd);
    if (!window)
        return FALSE;
    return guarded<BOOL>(
        FALSE, [&] { return sendToWindow(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE; });
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    auto window = lockedFind(hwnd);
    if (!window)
        return FALSE;
    // The decisions are made under the lock and carried out after it, as SetFocus and WM_ENABLE
    // may run window procedures.
    bool wasDisabled = false;
    bool changed = false;
    bool dropFocus = false;
    {
        UserLock lock;
        wasDisabled = (window->style & WS_DISABLED) != 0;
        if (enable && wasDisabled) {
            window->style &= ~WS_DISABLED;
            changed = true;
        } else if (!enable && !wasDisabled) {
            window->style |= WS_DISABLED;
            changed = true;
            // Focus must not stay in a window that no longer takes input, be it the window itself
            // or one below it.
            auto focus = findWindow(focusWindow());
            dropFocus = focus && (focus == window || isDescendant(window.get(), focus.get()));
        }
    }
    if (dropFocus)
        SetFocus(nullptr);
    if (changed)
        sendToWindow(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    // The result tells the earlier state, not success: enabling a disabled window gives TRUE, and
    // enabling it again gives FALSE.
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    UserLock lock;
    auto* window = borrowWindow(hwnd);
    return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}
