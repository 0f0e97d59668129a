// The exported instance interface. Every entry claims the runtime lock,
// accepts an instance only when it is live, and lets no exception out.

#include "tulbmain/tulb_instance.h"

#include <new>

#include "instance/control_download.h"
#include "instance/instance_seams.h"
#include "instance/playback.h"
#include "instance/request_protocol.h"
#include "instance/runtime_lock.h"
#include "instance/tulb_inst.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/lsttype.h"
#include "vx/win_module.h"

namespace {

// Runs body for a live instance under the runtime lock; fallback otherwise
// and when anything throws.
template <typename Result, typename Body> Result withInstance(tTULBinst* pointer, Result fallback, Body body)
{
    try {
        TULBclaim claim(nullptr);
        tTULBinst* inst = tTULBinst::fromOutside(pointer);
        if (!inst)
            return fallback;
        TULBclaim current(inst);
        return body(*inst);
    } catch (...) {
        return fallback;
    }
}

// tulbgui is linked to this library, so its handle holds for as long as
// this library is loaded: it is looked up once, not at every instance.
HMODULE graphicsModule()
{
    static const HMODULE module = GetModuleHandleW(u"tulbgui.dll");
    return module;
}

} // namespace

tTULBinst* TULB_Create(HINSTANCE hostModule, HWND hostWindow, const qchar* hostModulePath)
{
    try {
        TULBclaim claim(nullptr);
        GDIbmpCallbackProc iconProc = GDImakeBmpCallback(drawInstanceIcon, nullptr);
        HMODULE graphics = graphicsModule();
        GDI_init(hostModule, graphics, hostWindow, iconProc);
        WND_init(hostModule, graphics, hostWindow);
        return new (std::nothrow) tTULBinst(hostModule, hostWindow, hostModulePath);
    } catch (...) {
        return nullptr;
    }
}

void TULB_Delete(tTULBinst* pointer)
{
    try {
        TULBclaim claim(nullptr);
        if (tTULBinst* inst = tTULBinst::fromOutside(pointer)) {
            TULBclaim current(inst);
            delete inst;
        }
        GDI_term();
        WND_term();
    } catch (...) {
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
        if (inst.execLink()) {
            // Suspended client methods continue; the answer says whether the
            // event they ran for was discarded.
            const bool discarded = execResume(inst.execLink());
            // The queue is dispatched after every resume.
            sendNextQueuedEvent(inst);
            if (inst.forms().deferredEvent.bytes[20] && inst.exchange().state != kInstWaiting)
                replayDeferredEvent(inst, discarded);
        } else {
            sendNextQueuedEvent(inst);
        }
        if (inst.forms().pendingKeyObject && inst.exchange().state != kInstWaiting)
            deliverPendingKey(inst);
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
    }
}

void TULB_ReleaseCriticalSection()
{
    releaseRuntimeLock();
}
