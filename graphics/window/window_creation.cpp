// Creating and destroying component windows, and the system operations on
// them that need nothing of the record.

#include "common/guarded.h"
#include "window_record.h"

#include "main_window.h"
#include "vx/win_input.h"

#include <cstring>
#include <new>

namespace {

// Other style bits do not reach the system window, though the record keeps the full style.
constexpr DWORD kSystemStyleMask = 0x5E301000; // child, visible, disabled, clip siblings/children, scroll bars, 0x1000

// Splits flags in two: the bits under the component mask become the type, the rest stay as flags.
// Returns null when memory runs out.
WNDrecord* newRecord(qulong style, qulong flags, WNDprocClass* proc, const WNDborderStruct* border)
{
    auto* record = new (std::nothrow) WNDrecord {};
    if (!record)
        return nullptr;
    if (border) {
        std::memcpy(&record->border, border, sizeof(WNDborderStruct));
    } else {
        record->border.type = kWNDborderNone;
        record->border.pen.width = 1;
        record->border.pen.pattern = 0;
    }
    record->proc = proc;
    record->style = style;
    record->flags = flags & ~kWNDcomponentMask;
    record->componentType = flags & kWNDcomponentMask;
    record->legacyMax[0] = 100;
    record->legacyMax[1] = 100;
    return record;
}

} // namespace

namespace wnd {

void freeRecord(HWND window, WNDrecord* record)
{
    if (!record)
        return;
    // The window's slot is emptied before the delete so that no later message reads a freed record
    // from it.
    if (window)
        SetWindowLongPtrW(window, 0, 0);
    WindowModule& m = module();
    // This is also the signal by which createComponentWindow learns that its record died during
    // creation.
    if (m.underConstruction == record)
        m.underConstruction = nullptr;
    delete record;
}

// Returns null on failure with no record left behind. The rectangle is inclusive, so the system
// gets right - left + 1 as the width.
HWND createComponentWindow(
    HWND parent, qulong style, qulong flags, WNDprocClass* proc, const qrect& rect, const WNDborderStruct* border)
{
    WindowModule& m = module();
    WNDrecord* record = newRecord(style, flags, proc, border);
    if (!record)
        return nullptr;
    DWORD systemStyle = style & kSystemStyleMask;
    if (legacyMode())
        systemStyle &= ~kWNDscrollBarStyles;
    DWORD exStyle = 0;
    if (record->flags & kWNDflagTransparent)
        exStyle |= WS_EX_TRANSPARENT;
    if (record->flags & kWNDflagLeftScrollBar)
        exStyle |= WS_EX_LEFTSCROLLBAR;
    // Ids count upwards and skip 0 when the counter wraps.
    if (++m.controlId == 0)
        m.controlId = 1;
    // A window created while another one is being created (from its
    // WM_CREATE) must not take the outer record.
    WNDrecord* const outer = m.underConstruction;
    const bool outerBound = m.constructionBound;
    // Published before the call because CreateWindowExW sends messages before it returns, when the
    // caller has no handle yet to attach the record to.
    m.underConstruction = record;
    m.constructionBound = false;
    const HWND window = CreateWindowExW(exStyle, u"VIMOX_CHILD", nullptr, systemStyle, rect.left, rect.top,
        rect.right - rect.left + 1, rect.bottom - rect.top + 1, parent,
        reinterpret_cast<HMENU>(static_cast<uintptr_t>(m.controlId)), m.module, nullptr);
    // A record that the window's destruction already freed is no longer
    // the one under construction.
    const bool recordAlive = m.underConstruction == record;
    // Put back before any return, so an outer creation finds its own record and bound state again.
    m.underConstruction = outer;
    m.constructionBound = outerBound;
    if (!window) {
        // Deleted here only if freeRecord has not already done so; otherwise it would be freed
        // twice.
        if (recordAlive)
            delete record;
        return nullptr;
    }
    // The window was destroyed while it was being created, so its handle is of no use to the
    // caller.
    if (!recordAlive)
        return nullptr;
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (reinterpret_cast<WNDrecord*>(GetWindowLongPtrW(window, 0)) != record)
        SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(record));
    record->flags |= kWNDflagReady;
    // The parent keeps a count of its transparent children; a parent without a record is skipped.
    if (record->flags & kWNDflagTransparent) {
        if (WNDrecord* parentRecord = recordOf(parent))
            ++parentRecord->transparentChildren;
    }
    if (systemStyle & WS_VISIBLE)
        InvalidateRect(window, nullptr, TRUE);
    return window;
}

} // namespace wnd

void* WNDcreateWindow(
    void* parent, qulong style, qulong flags, WNDprocClass* proc, qrect* rect, WNDborderStruct* border)
{
    return vxguard::guarded<void*>(nullptr, [&]() -> void* {
        // With no rectangle the window starts empty: -1 - 0 + 1 gives a width and height of 0.
        const qrect area = rect ? *rect : qrect { 0, 0, -1, -1 };
        // Bits 5 to 15 of the caller's flags are dropped and the plain component type is put in,
        // so this entry does not let a caller choose another type through them.
        const qulong plainFlags = (flags & 0x1F) | kWNDcomponentPlain | (flags & 0xFFFF0000);
        return wnd::createComponentWindow(wnd::resolveWindow(parent), style, plainFlags, proc, area, border);
    });
}

// The second argument is ignored; the result is that of the shorter overload.
void* WNDcreateWindow(
    void* parent, void*, qulong style, qulong flags, WNDprocClass* proc, qrect* rect, WNDborderStruct* border)
{
    return WNDcreateWindow(parent, style, flags, proc, rect, border);
}

qbool WNDdestroyWindow(void* window)
{
    return DestroyWindow(wnd::resolveWindow(window)) ? 1 : 0;
}

qbool WNDbringWindowToTop(void* window)
{
    return BringWindowToTop(wnd::resolveWindow(window)) ? 1 : 0;
}

qbool WNDisWindowVisible(void* window)
{
    return IsWindowVisible(wnd::resolveWindow(window)) ? 1 : 0;
}

void* WNDgetWindow(void* window, qulong relation)
{
    return GetWindow(wnd::resolveWindow(window), relation);
}

qbool WNDupdateWindow(void* window)
{
    return UpdateWindow(wnd::resolveWindow(window)) ? 1 : 0;
}

void WNDdragAcceptFiles(void* window, qbool accept)
{
    DragAcceptFiles(wnd::resolveWindow(window), accept ? TRUE : FALSE);
}

void WNDsetTopLevelParent(void* window, void* parent)
{
    // A null parent leaves the present owner in place rather than clearing it.
    if (!parent)
        return;
    // A top-level window's "parent" is its owner.
    SetWindowLongPtrW(
        wnd::resolveWindow(window), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(wnd::resolveWindow(parent)));
}
