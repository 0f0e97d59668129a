// Window values of component windows (WNDgetWindowLong / WNDsetWindowLong),
// procedure objects and direct messages.

#include "common/guarded.h"
#include "window_record.h"

#include "frame_hooks.h"

namespace {

// The flags that WNDsetWindowLong(-20) takes on any window: bits 16-24,
// 26, 29 and 30 (never the ready flag).
constexpr qulong kSettableFlags = 0x65FF0000;

// SWP_FRAMECHANGED makes Windows work out the client area anew although size and position stay as
// they are; a changed style or border inset would otherwise not reach the frame until the next
// resize.
void recalculateFrame(HWND window)
{
    SetWindowPos(
        window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Merges value into the flags bit group by bit group, then brings the extended style, the layout
// and the grow box into line. A plain component gets its old flags back without the component
// bits, other types get 0.
qulong setFlags(HWND window, WNDrecord* record, qulong value)
{
    const qulong old = record->flags;
    const bool plain = record->componentType == kWNDcomponentPlain;
    // The parent keeps a count of its transparent children, so it moves only when the bit flips;
    // setting the same value twice must not count the child twice.
    if ((old ^ value) & kWNDflagTransparent) {
        if (const HWND parent = wnd::componentParent(window)) {
            WNDrecord* parentRecord = wnd::recordOf(parent);
            parentRecord->transparentChildren += (value & kWNDflagTransparent) ? 1 : -1;
        }
    }
    qulong flags = old;
    if (plain)
        flags = (flags & ~kWNDfloatMask) | (value & kWNDfloatMask);
    // Bits outside the mask survive. On a component that is not plain, old flags 0x80020000 and
    // value 0x00010000 give 0x80010000: bit 31 stays, bit 17 is cleared and bit 16 is taken over.
    flags = (flags & ~kSettableFlags) | (value & kSettableFlags);
    record->flags = flags;
    DWORD exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
    exStyle = (flags & kWNDflagTransparent) ? (exStyle | WS_EX_TRANSPARENT) : (exStyle & ~WS_EX_TRANSPARENT);
    exStyle = (flags & kWNDflagLeftScrollBar) ? (exStyle | WS_EX_LEFTSCROLLBAR) : (exStyle & ~WS_EX_LEFTSCROLLBAR);
    SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG>(exStyle));
    // Only the step from suspended to not suspended lays out. The new flags are already stored, so
    // the layout no longer finds itself suspended.
    if ((old & kWNDflagLayoutSuspended) && !(flags & kWNDflagLayoutSuspended))
        wnd::frames::relayout(window);
    if ((old ^ flags) & kWNDflagShowsGrowBox) {
        // The style change and the layout can run window code, so the record is looked up again
        // instead of using the pointer passed in.
        if (const WNDrecord* current = wnd::recordOf(window))
            wnd::toObject(current, window, WNDM_GROWBOX, 2, 0);
    }
    return plain ? (old & ~kWNDcomponentMask) : 0;
}

// In legacy mode the scroll bar bits live in the record and are kept out of the window's real
// style. The result joins both, so callers see one style in either mode.
qulong setStyle(HWND window, WNDrecord* record, qulong value)
{
    const qulong previous = static_cast<qulong>(GetWindowLongW(window, GWL_STYLE));
    qulong oldBars = previous & kWNDscrollBarStyles;
    if (wnd::legacyMode()) {
        // The layer keeps the scroll bars itself in legacy mode.
        oldBars = record->style & kWNDscrollBarStyles;
        record->style = (record->style & ~kWNDscrollBarStyles) | (value & kWNDscrollBarStyles);
        value &= ~kWNDscrollBarStyles;
    }
    SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(value));
    // In legacy mode value has lost its scroll bar bits by now, so the new ones come from the
    // record.
    const qulong newBars = wnd::legacyMode() ? (record->style & kWNDscrollBarStyles) : (value & kWNDscrollBarStyles);
    if (oldBars != newBars) {
        // The relayout is marked before the frame is recalculated, because SetWindowPos sends its
        // messages before it returns and their handlers can then see the mark.
        if (WNDrecord* current = wnd::recordOf(window)) {
            current->pending |= kWNDpendingRelayout;
            current->relayoutTarget = window;
        }
        recalculateFrame(window);
    }
    return wnd::legacyMode() ? (previous | oldBars) : previous;
}

} // namespace

// A window without a record and an unknown index both give 0, which a caller cannot tell from a
// stored 0.
qulong WNDgetWindowLong(void* windowArgument, int index)
{
    return vxguard::guarded<qulong>(0, [&]() -> qulong {
        const HWND window = wnd::resolveWindow(windowArgument);
        const WNDrecord* record = wnd::recordOf(window);
        if (!record)
            return 0;
        switch (index) {
        case kWNDlongNoBorderInset:
            return (record->state & kWNDstateNoBorderInset) ? 1 : 0;
        case kWNDlongSkinMode:
            return record->skinMode;
        case kWNDlongSkinKey:
            return static_cast<qulong>(wnd::frames::skinKey(window));
        case kWNDlongUser:
            return static_cast<qulong>(record->userValue);
        case kWNDlongComponentType:
            return record->componentType;
        case kWNDlongFlags:
            return record->flags & ~kWNDcomponentMask;
        case kWNDlongStyle: {
            qulong style = static_cast<qulong>(GetWindowLongW(window, GWL_STYLE));
            if (wnd::legacyMode())
                style |= record->style & kWNDscrollBarStyles;
            return style;
        }
        default:
            // -28 and -25 are written here and read elsewhere.
            return 0;
        }
    });
}

qulong WNDsetWindowLong(void* windowArgument, int index, qulong value)
{
    return vxguard::guarded<qulong>(0, [&]() -> qulong {
        const HWND window = wnd::resolveWindow(windowArgument);
        WNDrecord* record = wnd::recordOf(window);
        if (!record)
            return 0;
        switch (index) {
        case kWNDlongNoBorderInset: {
            const bool on = value != 0;
            // Both sides are reduced to true or false first: value 5 on a window whose bit is set
            // changes nothing, and the XOR below runs only when the bit must flip.
            if (on != ((record->state & kWNDstateNoBorderInset) != 0)) {
                record->state ^= kWNDstateNoBorderInset;
                recalculateFrame(window);
            }
            return 0;
        }
        case kWNDlongExtra: {
            const qulong previous = record->extraValue;
            record->extraValue = value;
            return previous;
        }
        case kWNDlongSkinMode:
            record->skinMode = static_cast<qbyte>(value);
            return 0;
        // Shares its storage with kWNDlongUser but does not repaint.
        case kWNDlongUserQuiet: {
            const qulong previous = static_cast<qulong>(record->userValue);
            record->userValue = static_cast<qlong>(value);
            return previous;
        }
        case kWNDlongUser: {
            const qulong previous = static_cast<qulong>(record->userValue);
            record->userValue = static_cast<qlong>(value);
            if (previous != value)
                WNDinvalidateRect(window, nullptr);
            return previous;
        }
        case kWNDlongFlags:
            return setFlags(window, record, value);
        case kWNDlongStyle:
            return setStyle(window, record, value);
        default:
            return 0;
        }
    });
}

WNDprocClass* WNDgetProcInst(void* window)
{
    const WNDrecord* record = wnd::recordOf(wnd::resolveWindow(window));
    return record ? record->proc : nullptr;
}

// Only the pointer is replaced; the previous object is neither deleted nor returned, so a caller
// that needs it must fetch it first with WNDgetProcInst.
void WNDsetProcInst(void* window, WNDprocClass* proc)
{
    if (WNDrecord* record = wnd::recordOf(wnd::resolveWindow(window)))
        record->proc = proc;
}

// Calls the window procedure directly and returns its result. WNDsetScrollRange uses this to
// report a clamped position.
qlong WNDsendMessage(void* windowArgument, qulong message, WPARAM wParam, LPARAM lParam)
{
    const HWND window = wnd::resolveWindow(windowArgument);
    const bool scroll = message == WM_HSCROLL || message == WM_VSCROLL;
    WNDrecord* record = scroll ? wnd::recordOf(window) : nullptr;
    // The direct bit makes the scroll handling take the position from
    // wParam as given.
    const bool wasDirect = record && (record->layoutBits & kWNDlayoutDirectScroll);
    if (record)
        record->layoutBits |= kWNDlayoutDirectScroll;
    const LRESULT result = WNDmainWindowProc(window, message, wParam, lParam);
    // A nested scroll message finds the bit set and leaves it, so the outermost call clears it.
    // The handler may have destroyed the window, hence the fresh lookup; the old pointer is only
    // tested for null.
    if (record && !wasDirect) {
        if (WNDrecord* current = wnd::recordOf(window))
            current->layoutBits &= ~kWNDlayoutDirectScroll;
    }
    return static_cast<qlong>(result);
}
