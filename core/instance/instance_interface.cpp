// The exported instance interface. Every entry claims the runtime lock,
// accepts an instance only when it is live, and lets no exception out.

#include "common/guarded.h"
#include "tulbmain/tulb_instance.h"

#include <new>
#include <set>

#include "common/byte_order.h"
#include "components/component_calls.h"
#include "forms/event_path.h"
#include "forms/event_queue.h"
#include "forms/remote_form.h"
#include "instance/control_download.h"
#include "instance/executive_bridge.h"
#include "instance/playback.h"
#include "instance/request_protocol.h"
#include "instance/runtime_lock.h"
#include "instance/tulb_inst.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/lsttype.h"
#include "vx/win_module.h"

namespace {

// Runs body for a live instance under the runtime lock; fallback otherwise
// and when anything throws.
template <typename Result, typename Body> Result withInstance(tTULBinst* pointer, Result fallback, Body body)
{
    return vxguard::guarded<Result>(fallback, [&]() -> Result {
        TULBclaim claim(nullptr);
        tTULBinst* inst = tTULBinst::fromOutside(pointer);
        if (!inst)
            return fallback;
        TULBclaim current(inst);
        return body(*inst);
    });
}

// tulbgui is linked to this library, so its handle holds for as long as
// this library is loaded: it is looked up once, not at every instance.
HMODULE graphicsModule()
{
    static const HMODULE module = GetModuleHandleW(u"tulbgui.dll");
    return module;
}

// The icon-drawing callback handed to the graphics library: styled text
// and icon drawing call it for an icon of the current instance. The
// reference draws the page's own colours; the two colours are not needed
// for that.
void drawInstanceIcon(void* dc, qlong iconNumber, qrect* rect, qcol, qcol, qbyte keepRect)
{
    if (!dc || !rect)
        return;
    EXTBMPref icon(iconNumber, 0, currentInstance());
    if (!icon)
        return;
    if (!keepRect) {
        qrect size {};
        icon.getRect(&size, ePicSizeOwn);
        rect->right = rect->left + (size.right - size.left);
        rect->bottom = rect->top + (size.bottom - size.top);
    }
    icon.draw(dc, rect, ePicSizeOwn, ePicModeNormal, 0, 0xFFFFFFFFu, 0, 0, 0);
}

// Shows or hides the front form's object named "_progressbar_" (the first
// such object through its containers); false when the front form has none.
bool showProgressField(tTULBinst& inst, bool show)
{
    tTULBform* form = inst.forms().front();
    if (!tTULBobj::isValid(form))
        return false;
    static const qoschar kProgressName[] = u"_progressbar_";
    const str255 name(kProgressName, 0);
    tTULBobj* field = form->findByName(name);
    if (!field)
        return false;
    field->setVisible(show);
    return true;
}

// Replays (or, when discarded, drops) the press held back while the
// leaving field's method called the server.
void replayDeferredEvent(tTULBinst& inst, bool discarded)
{
    const TULBeventRecord record = inst.forms().chainState().takeDeferredEvent();
    if (discarded) {
        inst.forms().chainState().dropPendingKey();
        return;
    }
    if (!record.bytes[20] || record.bytes[21] != 1)
        return;
    // The object is found again by identity; the message is rebuilt from
    // the record's message and wParam only.
    tTULBform* form = inst.forms().findForm(static_cast<qlong>(readU32LE(record.bytes + 26)));
    tTULBobj* object = form ? form->findByIdent(static_cast<qlong>(readU32LE(record.bytes + 30))) : nullptr;
    if (!object)
        return;
    const UINT message = readU32LE(record.bytes + 4);
    const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_KEYDOWN;
    runEventPath(
        inst, object, press ? message : 0, press ? static_cast<WPARAM>(readU32LE(record.bytes + 8)) : 0, 0, true, true);
}

// Instances whose end has begun and that are not yet deleted. The host may
// end a page again while its first end is still under way (from inside a
// box that the end opened, or before code running under the end has
// returned): that second end finds the instance here and does nothing, so
// that it is neither deleted twice nor the window and drawing layers shut
// down twice. Used on the user-interface thread only.
std::set<const void*>& endingInstances()
{
    static std::set<const void*> instances;
    return instances;
}

void deleteEnded(tTULBinst* inst)
{
    {
        TULBclaim current(inst);
        delete inst;
    }
    endingInstances().erase(inst);
}

} // namespace

tTULBinst* TULB_Create(HINSTANCE hostModule, HWND hostWindow, const qchar* hostModulePath)
{
    return vxguard::guarded<tTULBinst*>(nullptr, [&]() -> tTULBinst* {
        TULBclaim claim(nullptr);
        GDIbmpCallbackProc iconProc = GDImakeBmpCallback(drawInstanceIcon, nullptr);
        HMODULE graphics = graphicsModule();
        GDI_init(hostModule, graphics, hostWindow, iconProc);
        WND_init(hostModule, graphics, hostWindow);
        return new (std::nothrow) tTULBinst(hostModule, hostWindow, hostModulePath);
    });
}

void TULB_Delete(tTULBinst* pointer)
{
    try {
        TULBclaim claim(nullptr);
        if (pointer && endingInstances().count(pointer))
            return;
        tTULBinst* inst = tTULBinst::fromOutside(pointer);
        if (inst)
            endingInstances().insert(inst);
        if (inst && callsInProgress()) {
            // Ended under code that is still running: a component's loop
            // (a dialog, a box) took the host's end of the page. The
            // instance ends now and sends nothing more; it, and the window
            // and drawing layers it holds, go once that code has returned,
            // as the forms of a form closed under its field's code go.
            {
                TULBclaim current(inst);
                inst->end();
            }
            whenCallsReturn([inst] {
                deleteEnded(inst);
                GDI_term();
                WND_term();
            });
            return;
        }
        if (inst)
            deleteEnded(inst);
        GDI_term();
        WND_term();
    } catch (...) {
        // Nothing leaves the entry; a throw during the tidy-up leaves the rest of it undone.
    }
}

TULBgenericProc TULB_MakeCommProc(TULBcommProc proc, void*)
{
    return reinterpret_cast<TULBgenericProc>(proc);
}

TULBgenericProc TULB_MakeCommErrorProc(TULBcommErrorProc proc, void*)
{
    return reinterpret_cast<TULBgenericProc>(proc);
}

void TULB_Connect(
    tTULBinst* pointer, TULBcommProc commProc, TULBcommErrorProc errorProc, EXTqlist* parameters, void* userData)
{
    withInstance(pointer, 0, [&](tTULBinst& inst) {
        inst.host().commProc = commProc;
        inst.host().errorProc = errorProc;
        inst.host().userData = userData;
        lsttype* list = parameters ? parameters->getLstPtr() : nullptr;
        connectInstance(inst, lsttype::isValidList(list) ? list : nullptr);
        return 0;
    });
}

void TULB_Disconnect(tTULBinst* pointer)
{
    withInstance(pointer, 0, [](tTULBinst& inst) {
        disconnectInstance(inst, 1);
        return 0;
    });
}

void TULB_CommsResult(tTULBinst* pointer, eTULBmess type, qbyte* bytes, qlong length, str255* serverText)
{
    withInstance(pointer, 0, [&](tTULBinst& inst) {
        if (receiveResponse(inst, type, bytes, length, serverText) != 0)
            reportLastError(inst);
        // A page being destroyed takes the answer its disconnect waits for
        // and runs nothing more: a client method resumed here (one that
        // loops for ever) would hold the destruction, and its page is
        // going.
        if (inst.exchange().closing)
            return 0;
        if (inst.execLink()) {
            // Suspended client methods continue; the answer says whether the
            // event they ran for was discarded.
            const bool discarded = execResume(inst.execLink());
            // The queue is dispatched after every resume.
            dispatchEvents(inst, false);
            if (inst.forms().chainState().hasDeferredEvent() && inst.exchange().state != kInstWaiting)
                replayDeferredEvent(inst, discarded);
        } else {
            dispatchEvents(inst, false);
        }
        if (inst.forms().chainState().pendingKeyObject() && inst.exchange().state != kInstWaiting)
            servePendingKey(inst);
        return 0;
    });
}

qbyte TULB_CommsStillWaiting(tTULBinst* pointer)
{
    return withInstance<qbyte>(
        pointer, 0, [](tTULBinst& inst) { return static_cast<qbyte>(inst.exchange().state == kInstWaiting ? 1 : 0); });
}

void TULB_GetDownloadInfo(tTULBinst* pointer, qchar* buffer, qshort capacity, qbyte* flag, qlong* count)
{
    withInstance(pointer, 0, [&](tTULBinst& inst) {
        controlDownloadInfo(inst, buffer, capacity, flag, count);
        return 0;
    });
}

void TULB_Playback(tTULBinst* pointer, qbyte start)
{
    withInstance(pointer, 0, [start](tTULBinst& inst) {
        playbackControl(inst, start != 0);
        return 0;
    });
}

qlong TULB_isTestMode(tTULBinst* pointer)
{
    return withInstance<qlong>(pointer, 0, [](tTULBinst& inst) {
        if (inst.testMode().playingBack)
            return static_cast<qlong>(2);
        return static_cast<qlong>(inst.testMode().recording ? 1 : 0);
    });
}

qbyte TULB_handleProgressField(tTULBinst* pointer, qbyte show)
{
    return withInstance<qbyte>(pointer, 0, [show](tTULBinst& inst) {
        // A form with its own progress field shows it in place of the
        // progress window while a request is outstanding.
        return static_cast<qbyte>(showProgressField(inst, show != 0) ? 1 : 0);
    });
}

qbyte TULB_isPlaybackComplete(tTULBinst* pointer)
{
    return withInstance<qbyte>(
        pointer, 0, [](tTULBinst& inst) { return static_cast<qbyte>(inst.testMode().playbackComplete ? 1 : 0); });
}

qbyte TULB_isPlaybackError(tTULBinst* pointer)
{
    return withInstance<qbyte>(
        pointer, 0, [](tTULBinst& inst) { return static_cast<qbyte>(inst.testMode().playbackError ? 1 : 0); });
}

qlong TULB_getPlaybackInstance(tTULBinst* pointer)
{
    return withInstance<qlong>(pointer, 0, [](tTULBinst& inst) { return inst.testMode().playbackInstance; });
}

qbyte TULB_isReconnect(tTULBinst* pointer)
{
    return withInstance<qbyte>(
        pointer, 0, [](tTULBinst& inst) { return static_cast<qbyte>(inst.testMode().reconnect ? 1 : 0); });
}

void TULB_AdjustContainer(HWND window, qlong widthChange, qlong heightChange)
{
    if (!window)
        return;
    try {
        TULBclaim claim(nullptr);
        qrect rect {};
        WNDgetWindowRect(window, &rect);
        rect.right += widthChange;
        rect.bottom += heightChange;
        // Through the window layer, so that a window component keeps its
        // docking and its parent lays out again.
        WNDsetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1,
            SWP_NOMOVE | SWP_NOZORDER);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the window its old size.
    }
}

void TULB_FatClientMsg(qlong code, qlong value)
{
    if (code == 1)
        setTulbFatClient(value != 0);
}

void TULB_ClaimCriticalSection(tTULBform* form)
{
    try {
        claimRuntimeLock(form ? instanceOfForm(form) : nullptr);
    } catch (...) {
        // Nothing leaves the entry; a throw leaves the lock unclaimed.
    }
}

void TULB_ReleaseCriticalSection()
{
    releaseRuntimeLock();
}
