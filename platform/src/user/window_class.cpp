/*
 * Keeps one process-wide list of window class records and serves the Win32 calls that register,
 * look up, remove, read and change them. RegisterClassW and GetClassInfoW convert their structure
 * and pass it to the Ex forms. Records are held by shared_ptr, so a window keeps its class even
 * after the list drops it. The user lock guards the list and the records, and findClass leaves
 * taking it to its caller. Window creation copies the procedure and the extra byte count from the
 * record, so later changes to these reach new windows only.
 */
#include "window_class.h"

#include "atoms.h"
#include "vx/win_error.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vx::user {
namespace {

// Guarded by the user lock.
std::vector<std::shared_ptr<WindowClass>>& classes()
{
    // The list is allocated once and never freed, so it stays usable while static objects are
    // destroyed at process exit.
    static auto* list = new std::vector<std::shared_ptr<WindowClass>>;
    return *list;
}

bool matchesName(const WindowClass& windowClass, const AtomOrName& name)
{
    if (name.isAtom)
        return windowClass.atom == name.atom;
    return equalNoCase(windowClass.name, name.text);
}

// The menu and class name pointers lead into the record itself, so they hold only as long as the
// record lives and its strings stay unchanged. cbSize is left as the caller set it.
void fillInfo(const WindowClass& c, WNDCLASSEXW& info)
{
    info.style = c.style;
    info.lpfnWndProc = c.procedure;
    info.cbClsExtra = static_cast<int>(c.extra.size());
    info.cbWndExtra = c.windowExtraBytes;
    info.hInstance = c.instance;
    info.hIcon = c.icon;
    info.hCursor = c.cursor;
    info.hbrBackground = c.background;
    info.lpszMenuName = c.menuName;
    info.lpszClassName = c.name.c_str();
    info.hIconSm = c.smallIcon;
}

// The class of a window (lock held).
WindowClass* classOfWindow(HWND window)
{
    auto* w = borrowWindowOrError(window);
    return w ? w->windowClass.get() : nullptr;
}

} // namespace

std::shared_ptr<WindowClass> findClass(LPCWSTR name, HINSTANCE instance)
{
    if (!name)
        return nullptr;
    std::shared_ptr<WindowClass> global;
    std::shared_ptr<WindowClass> any;
    const AtomOrName key(name);
    // An exact instance match ends the search at once; the fallbacks keep the first hit in
    // registration order. With A (instance 1, not global) and B (instance 2, CS_GLOBALCLASS) under
    // one name, a lookup from instance 3 leaves any at A and global at B, and B is returned.
    for (const auto& c : classes()) {
        if (!matchesName(*c, key))
            continue;
        if (c->instance == instance)
            return c;
        if ((c->style & CS_GLOBALCLASS) && !global)
            global = c;
        if (!any)
            any = c;
    }
    return global ? global : any;
}

std::vector<std::shared_ptr<WindowClass>> classesOwnedBy(const ClassOwnerTest& owned)
{
    UserLock lock;
    std::vector<std::shared_ptr<WindowClass>> picked;
    for (const auto& c : classes()) {
        // The test runs with the user lock held. The copies in picked keep the records alive until
        // the caller lets them go.
        if (owned(c->procedure, c->instance))
            picked.push_back(c);
    }
    return picked;
}

void forgetClasses(const std::vector<std::shared_ptr<WindowClass>>& picked)
{
    if (picked.empty())
        return;
    UserLock lock;
    auto& list = classes();
    // Records are compared by pointer, not by name, so a class registered under the same name
    // since the pick stays. The window count is not asked, unlike in UnregisterClassW.
    std::erase_if(list, [&](const std::shared_ptr<WindowClass>& c) {
        return std::find(picked.begin(), picked.end(), c) != picked.end();
    });
}

} // namespace vx::user

using namespace vx;
using namespace vx::user;

ATOM RegisterClassExW(const WNDCLASSEXW* info)
{
    // Both extra sizes may be 0 to 40000 bytes. The negative check has to come before the later
    // casts to size_t, where -1 would become a huge allocation.
    if (!info || info->cbSize != sizeof(WNDCLASSEXW) || !info->lpfnWndProc || !info->lpszClassName
        || info->cbClsExtra < 0 || info->cbWndExtra < 0 || info->cbClsExtra > 40000 || info->cbWndExtra > 40000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return guarded<ATOM>(0, [&]() -> ATOM {
        UserLock lock;
        std::u16string name;
        // A class given by atom is turned into its text first, so the duplicate check and the
        // stored name work the same way for both forms.
        if (IS_INTRESOURCE(info->lpszClassName)) {
            name = atoms::name(static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(info->lpszClassName)));
        } else {
            name = info->lpszClassName;
        }
        if (name.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // The same name may be registered by different instances. findClass would not do here,
        // since it falls back to classes of other instances.
        for (const auto& c : classes()) {
            if (equalNoCase(c->name, name) && c->instance == info->hInstance) {
                SetLastError(ERROR_CLASS_ALREADY_EXISTS);
                return 0;
            }
        }
        auto c = std::make_shared<WindowClass>();
        // The atom is added only after the checks have passed, so a refused registration adds
        // none.
        c->atom = atoms::add(name);
        if (!c->atom) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        c->name = name;
        c->style = info->style;
        c->procedure = info->lpfnWndProc;
        c->windowExtraBytes = info->cbWndExtra;
        c->instance = info->hInstance;
        c->icon = info->hIcon;
        c->smallIcon = info->hIconSm;
        c->cursor = info->hCursor;
        c->background = info->hbrBackground;
        if (info->lpszMenuName && !IS_INTRESOURCE(info->lpszMenuName)) {
            // The text is copied because the caller's buffer need not outlast the call. menuName
            // points into that copy, so the record must stay where it is and menuNameText must not
            // change afterwards.
            c->menuNameText = info->lpszMenuName;
            c->menuName = c->menuNameText.c_str();
        } else {
            c->menuName = info->lpszMenuName;
        }
        c->extra.assign(static_cast<size_t>(info->cbClsExtra), 0);
        classes().push_back(c);
        return c->atom;
    });
}

ATOM RegisterClassW(const WNDCLASSW* info)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex {};
    ex.cbSize = sizeof(ex);
    ex.style = info->style;
    ex.lpfnWndProc = info->lpfnWndProc;
    ex.cbClsExtra = info->cbClsExtra;
    ex.cbWndExtra = info->cbWndExtra;
    ex.hInstance = info->hInstance;
    ex.hIcon = info->hIcon;
    ex.hCursor = info->hCursor;
    ex.hbrBackground = info->hbrBackground;
    ex.lpszMenuName = info->lpszMenuName;
    ex.lpszClassName = info->lpszClassName;
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance)
{
    UserLock lock;
    auto& list = classes();
    const AtomOrName key(className);
    for (auto it = list.begin(); it != list.end(); ++it) {
        // Only the exact instance counts here; unlike in findClass there is no fallback to a
        // global class or to another module's.
        if (!matchesName(**it, key) || (*it)->instance != instance)
            continue;
        // create raises this count and release lowers it, so a class in use stays listed.
        if ((*it)->windows > 0) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
        list.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSEXW info)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UserLock lock;
    auto c = findClass(className, instance);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    fillInfo(*c, *info);
    // The atom serves as the true result: RegisterClassExW lists no class whose atom is 0.
    return c->atom;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW info)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WNDCLASSEXW ex {};
    ex.cbSize = sizeof(ex);
    BOOL result = GetClassInfoExW(instance, className, &ex);
    if (result) {
        info->style = ex.style;
        info->lpfnWndProc = ex.lpfnWndProc;
        info->cbClsExtra = ex.cbClsExtra;
        info->cbWndExtra = ex.cbWndExtra;
        info->hInstance = ex.hInstance;
        info->hIcon = ex.hIcon;
        info->hCursor = ex.hCursor;
        info->hbrBackground = ex.hbrBackground;
        info->lpszMenuName = ex.lpszMenuName;
        info->lpszClassName = ex.lpszClassName;
    }
    return result;
}

int GetClassNameW(HWND window, LPWSTR buffer, int size)
{
    UserLock lock;
    auto c = classOfWindow(window);
    if (!c || !buffer || size <= 0) {
        if (c)
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // One unit is kept for the terminator. "Button" with size 4 gives min(6, 3) = 3: "But" is
    // stored, then the null, and 3 is returned.
    int count = std::min(static_cast<int>(c->name.size()), size - 1);
    std::memcpy(buffer, c->name.data(), static_cast<size_t>(count) * sizeof(WCHAR));
    buffer[count] = 0;
    return count;
}

ULONG_PTR GetClassLongPtrW(HWND window, int index)
{
    UserLock lock;
    auto c = classOfWindow(window);
    if (!c)
        return 0;
    if (index >= 0) {
        // With 12 extra bytes and an 8-byte LONG_PTR, index 4 is the last that fits (4 + 8 = 12);
        // index 5 is refused. The memcpy below allows for an index that is not aligned.
        if (static_cast<size_t>(index) + sizeof(LONG_PTR) > c->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG_PTR value = 0;
        std::memcpy(&value, c->extra.data() + index, sizeof(value));
        return static_cast<ULONG_PTR>(value);
    }
    switch (index) {
    case GCLP_MENUNAME:
        return reinterpret_cast<ULONG_PTR>(c->menuName);
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(c->background);
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(c->cursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(c->icon);
    case GCLP_HICONSM:
        return reinterpret_cast<ULONG_PTR>(c->smallIcon);
    case GCLP_HMODULE:
        return reinterpret_cast<ULONG_PTR>(c->instance);
    case GCL_CBWNDEXTRA:
        return static_cast<ULONG_PTR>(c->windowExtraBytes);
    case GCL_CBCLSEXTRA:
        return c->extra.size();
    case GCLP_WNDPROC:
        return reinterpret_cast<ULONG_PTR>(c->procedure);
    case GCL_STYLE:
        return c->style;
    case GCW_ATOM:
        return c->atom;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value)
{
    UserLock lock;
    auto c = classOfWindow(window);
    if (!c)
        return 0;
    // This call takes the user lock a second time on the same thread, so the lock must be
    // recursive. It also sets the error for an index out of range, which is why the range check
    // below returns 0 without setting one.
    ULONG_PTR previous = GetClassLongPtrW(window, index);
    if (index >= 0) {
        if (static_cast<size_t>(index) + sizeof(LONG_PTR) > c->extra.size())
            return 0;
        std::memcpy(c->extra.data() + index, &value, sizeof(value));
        return previous;
    }
    switch (index) {
    case GCLP_HBRBACKGROUND:
        c->background = reinterpret_cast<HBRUSH>(value);
        break;
    case GCLP_HCURSOR:
        c->cursor = reinterpret_cast<HCURSOR>(value);
        break;
    case GCLP_HICON:
        c->icon = reinterpret_cast<HICON>(value);
        break;
    case GCLP_HICONSM:
        c->smallIcon = reinterpret_cast<HICON>(value);
        break;
    case GCLP_HMODULE:
        c->instance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GCL_CBWNDEXTRA:
        c->windowExtraBytes = static_cast<int>(value);
        break;
    case GCLP_WNDPROC:
        c->procedure = reinterpret_cast<WNDPROC>(value);
        break;
    case GCL_STYLE:
        c->style = static_cast<UINT>(value);
        break;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return previous;
}

DWORD GetClassLongW(HWND window, int index)
{
    // Extra bytes are read here with a 4-byte range: with 4 extra bytes index 0 is valid for a
    // DWORD, while the pointer-sized call would refuse it.
    if (index >= 0) {
        UserLock lock;
        auto c = classOfWindow(window);
        if (!c)
            return 0;
        if (static_cast<size_t>(index) + sizeof(DWORD) > c->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        DWORD value = 0;
        std::memcpy(&value, c->extra.data() + index, sizeof(value));
        return value;
    }
    return static_cast<DWORD>(GetClassLongPtrW(window, index));
}

DWORD SetClassLongW(HWND window, int index, LONG value)
{
    if (index >= 0) {
        UserLock lock;
        auto c = classOfWindow(window);
        if (!c)
            return 0;
        if (static_cast<size_t>(index) + sizeof(DWORD) > c->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        DWORD previous = 0;
        std::memcpy(&previous, c->extra.data() + index, sizeof(previous));
        std::memcpy(c->extra.data() + index, &value, sizeof(value));
        return previous;
    }
    return static_cast<DWORD>(SetClassLongPtrW(window, index, value));
}
