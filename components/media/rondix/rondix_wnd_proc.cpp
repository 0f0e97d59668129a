// rondix's entry procedure: the library and table queries, construct and
// destruct of the tab bar, the end of the property load, and the window's
// messages handed to its TabPaneObject.

#include <iterator>
#include <new>

#include "component_common.h"
#include "tab_pane.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "tulbgui/window.h"

namespace rondix {

namespace {

constexpr qshort kLibraryNameText = 1001;
constexpr qshort kObjectNameText = 2001;
constexpr qlong kObjectId = 2001;
constexpr qshort kStoreGroupText = 3000;
constexpr qshort kDisplayNameText = 5000;
constexpr qshort kComponentKind = 129;
constexpr qlong kGetDisplayName = 0x210000;
constexpr qlong kGetDefaultSize = 0x270000;
constexpr qlong kNewDesignObject = 0x250000;
constexpr qlong kInspectorCanEdit = 0x2B0000;
constexpr qlong kInspectorAssign = 0x2C0000;
constexpr qlong kInspectorValue = 0x2D0000;

constexpr qlong kTypeHost = 0;
constexpr qlong kTypeCharacter = 21;
constexpr qlong kTypeBoolean = 22;
constexpr qlong kTypeInteger = 26;
constexpr qlong kTypeList = 29;
constexpr qlong kFlagHidden = 0x2000;
constexpr qlong kFlagHostConstants = 0x80000;
constexpr qlong kFlagOwnConstants = 0x10040000;

constexpr ECOproperty row(qlong id, qlong text, qlong type, qlong flags = 0, qlong first = 0, qlong last = 0)
{
    return ECOproperty {id, text, {type, flags, 0, first, last}};
}

ECOproperty g_properties[] = {
    row(-465, 0, kTypeHost),
    row(-466, 0, kTypeHost),
    row(-467, 0, kTypeHost),
    row(-721, 0, kTypeHost),
    row(-416, 0, kTypeHost),
    row(-464, 0, kTypeHost),
    row(-417, 0, kTypeHost),
    row(1, 4007, kTypeList, kFlagHidden),
    row(7, 4000, kTypeInteger),
    row(6, 4001, kTypeInteger),
    row(5, 4002, kTypeInteger, 0x61000000),
    row(2, 4003, kTypeCharacter, 0x400000),
    row(8, 4006, kTypeBoolean, 0x61000000),
    row(11, 4010, kTypeInteger, kFlagHostConstants, 450, 453),
    row(12, 4011, kTypeInteger, kFlagOwnConstants, 5001, 5003),
    row(13, 4012, kTypeInteger, 0x31000000),
    row(-887, 0, kTypeHost),
    row(3, 4004, kTypeCharacter, 0x400000),
    row(14, 4005, kTypeBoolean),
};

ECOmethodParam g_isTabEnabledParameters[] = {{9000, kTypeInteger, 0, 0}};
ECOmethodParam g_enableTabParameters[] = {{9000, kTypeInteger, 0, 0}, {9001, kTypeBoolean, 0, 0}};
ECOmethodEvent g_methods[] = {
    {1001, 8000, kTypeBoolean, 1, g_isTabEnabledParameters, 0, 0},
    {1002, 8001, 0, 2, g_enableTabParameters, 0, 0},
};

ECOmethodParam g_clickParameters[] = {{10000, kTypeInteger, 0, 0}};
ECOmethodEvent g_events[] = {
    {-5, 0, 0, 1, g_clickParameters, 0, 0},
};

[[maybe_unused]] const qfnt& g_fontsBuilt = components::staticFont(0);

constexpr int kExStyleIndex = -20;
constexpr qulong kExStyleButton = 0x40000;

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    ECOsetupCallbacks(window, info, nullptr);
    const HINSTANCE module = components::moduleHandle();
    auto* pane = static_cast<TabPaneObject*>(ECOfindObject(info, window, 0));
    switch (message) {
    case ECM_GETCOMPLIBINFO:
        return ECOreturnCompInfo(module, info, kLibraryNameText, 1);
    case ECM_GETCOMPID:
        return wParam == 1 ? ECOreturnCompID(module, info, kObjectNameText, kComponentKind) : 0;
    case ECM_GETPROPNAME:
        return ECOreturnProperties(module, info, g_properties, static_cast<qshort>(std::size(g_properties)));
    case ECM_GETEVENTNAME:
        return ECOreturnMethodEvents(module, info, g_events, static_cast<qshort>(std::size(g_events)));
    case ECM_GETMETHODNAME:
        return ECOreturnMethodEvents(module, info, g_methods, static_cast<qshort>(std::size(g_methods)));
    case ECM_GETCONSTNAME:
        return ECOreturnConstants(module, info, 5001, 5003);
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
        return pane ? pane->propertyMessage(message, info) : 0;
    case ECM_METHODCALL:
        return pane ? pane->methodCall(info) : 1;
    case ECM_OBJCONSTRUCT:
        WNDsetWindowLong(window, kExStyleIndex, WNDgetWindowLong(window, kExStyleIndex) | kExStyleButton);
        if (auto* made = new (std::nothrow) TabPaneObject(window))
            ECOinsertObject(info, window, made, 0);
        return 1;
    case ECM_OBJDESTRUCT:
        delete static_cast<TabPaneObject*>(ECOremoveObject(info, window, 0));
        return 1;
    case ECM_PROPERTYLOAD:
        if (wParam && pane)
            pane->propertyLoadEnded(info);
        return 1;
    case ECM_ISUNICODE:
        return 1;
    case ECM_GETVERSION:
        return 0;
    case ECM_GETCOMPICON:
        return info && info->compId == kObjectId ? ECOreturnIcon(module, info, 1) : 0;
    case kGetDisplayName:
        ECOsetCustomTabName(module, info, kDisplayNameText);
        return 1;
    case ECM_GETCOMPSTOREGROUP:
        ECOsetCustomTabName(module, info, kStoreGroupText);
        return 1;
    case kNewDesignObject:
        if (pane)
            pane->newDesignObject();
        break;
    case kInspectorCanEdit:
    case kInspectorAssign:
    case kInspectorValue:
        return pane ? pane->inspector(message, info) : 0;
    case kGetDefaultSize:
        if (lParam)
            *reinterpret_cast<qrect*>(lParam) = qrect {0, 0, 200, 30};
        return 1;
    default:
        if (pane) {
            bool handled = false;
            const qlong answer = pane->handleMessage(message, wParam, lParam, info, handled);
            if (handled)
                return answer;
        }
        break;
    }
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

} // namespace rondix

extern "C" VX_EXPORT qlong RondixWndProc(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // No exception leaves the library: a failure inside the tab bar answers 0.
    try {
        return rondix::entry(window, message, wParam, lParam, info);
    } catch (...) {
        return 0;
    }
}
