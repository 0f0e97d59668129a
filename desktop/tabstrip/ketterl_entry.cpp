// ketterl's component procedure: the library and object descriptions, the
// construction and destruction of tab strips, and every other message
// handed to the tab strip of the window.
#include "tab_strip.h"
#include "tabstrip_adapter.h"

#include <new>

namespace {

constexpr qlong kTabStripObject = 1001;

const ECOproperty kProperties[] = {
    { kPropTabNames, 2000, kFftCharacter, 0, 0, 0, 0 },
    { kPropCurTab, 2001, kFftInteger, 0, 0, 0, 0 },
    { kPropTabVisible, 2002, kFftBoolean, 0, 0, 0, 0 },
    { kPropTabEnabled, 2003, kFftBoolean, 0, 0, 0, 0 },
    { kPropChildFrameHwnd, 2005, kFftInteger, 0x800, 0, 0, 0 },
    { kPropTabProps, 2004, kFftCharacter, kFlagHidden, 0, 0, 0 },
};

const ECOmethodParam kTabClickParams[] = { { 4000, kFftInteger, 0, 0 } };
const ECOmethodEvent kEvents[] = {
    { kEventTabClick, 5000, 0, 1, kTabClickParams, 0, 0 },
};

qlong entry(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    ECOsetupCallbacks(window, eci, nullptr);
    void* module = ECOglobals().moduleInstance;
    const qlong objectId = eci ? eci->mCompId : 0;
    switch (message) {
    case ECM_GETCOMPLIBINFO:
        ECOreturnCompInfo(module, eci, 1000, 1);
        return 1;
    case ECM_GETCOMPID:
        if ((wParam & 0xFFFF) != 1)
            return 0;
        ECOreturnCompID(module, eci, static_cast<qshort>(kTabStripObject), 129);
        return 129;
    case ECM_GETPROPNAME:
        return objectId == kTabStripObject && ECOreturnProperties(module, eci, kProperties, 6) ? 1 : 0;
    case ECM_GETEVENTNAME:
        return objectId == kTabStripObject && ECOreturnMethodEvents(module, eci, kEvents, 1) ? 1 : 0;
    case ECM_GETMETHODNAME:
    case ECM_GETSTATICOBJECT:
    case ECM_CANBECURRENT:
        return 0;
    case ECM_CONNECT:
    case ECM_DISCONNECT:
        WNDdefWindowProc(window, message, wParam, lParam, eci);
        return 1;
    case ECM_GETCOMPICON:
        return objectId == kTabStripObject && ECOreturnIcon(module, eci, static_cast<qshort>(kTabStripObject)) ? 1 : 0;
    case ECM_OBJCONSTRUCT:
        if (objectId == kTabStripObject && ketterlFindObject(eci, reinterpret_cast<intptr_t>(window), 0) == nullptr) {
            auto* strip = new (std::nothrow) TabStrip(window);
            if (strip != nullptr && !ketterlInsertObject(eci, reinterpret_cast<intptr_t>(window), strip, 0))
                delete strip;
        }
        return 1;
    case ECM_OBJDESTRUCT:
        if (objectId == kTabStripObject)
            delete static_cast<TabStrip*>(ketterlRemoveObject(eci, reinterpret_cast<intptr_t>(window), 0));
        return 0;
    case ECM_GETVERSION:
        return 1;
    default:
        break;
    }
    if (window != nullptr) {
        // Window messages come without a component record's object id:
        // the strip registered for the window takes them.
        if (auto* strip = static_cast<TabStrip*>(ketterlFindObject(eci, reinterpret_cast<intptr_t>(window), 0));
            strip != nullptr && (objectId == kTabStripObject || message < 0x10000))
            return strip->wndProc(window, message, wParam, lParam, eci);
    }
    return WNDdefWindowProc(window, message, wParam, lParam, eci);
}

} // namespace

VX_DESKTOP_ENTRY(KetterlWndProc)
{
    try {
        return entry(window, message, wParam, lParam, eci);
    } catch (...) {
        // Nothing reaches the host; a throw (out of memory) answers 0, not handled.
        return 0;
    }
}
