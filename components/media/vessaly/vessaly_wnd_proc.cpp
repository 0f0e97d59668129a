// vessaly's entry procedure: the library and table queries, construct and
// destruct of the one object, and the field window's messages handed to
// its FadeField.

#include <iterator>
#include <new>

#include "component_common.h"
#include "fade_field.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "vx/win_messages.h"

namespace vessaly {

namespace {

constexpr qshort kLibraryNameText = 1001;
constexpr qshort kObjectNameText = 2001;
constexpr qlong kObjectId = 2001;
constexpr qshort kStoreGroupText = 2010;
constexpr qshort kComponentKind = 129;
constexpr qlong kFirstConstantText = 7000;
constexpr qlong kLastConstantText = 7034;

constexpr qlong kTypeBoolean = 22;
constexpr qlong kTypeInteger = 26;
constexpr qlong kTypePicture = 27;
constexpr qlong kFlagDataName = 0x1000;
constexpr qlong kFlagColour = 0x01000000;
constexpr qlong kFlagOwnConstants = 0x10040000;

constexpr ECOproperty row(qlong id, qlong type, qlong flags = 0, qlong first = 0, qlong last = 0)
{
    return ECOproperty {id, 4000 + id, {type, flags, 0, first, last}};
}

ECOproperty g_properties[] = {
    row(1, kTypeInteger, kFlagOwnConstants, kFirstConstantText, kLastConstantText),
    row(2, kTypeBoolean),
    row(3, kTypeInteger),
    row(4, kTypeInteger, kFlagColour),
    row(5, kTypeBoolean),
    row(6, kTypeInteger, kFlagColour),
    row(7, kTypeInteger),
    row(8, kTypeInteger),
    row(9, kTypePicture, kFlagDataName),
    row(10, kTypeBoolean),
    row(11, kTypeInteger),
};

ECOmethodParam g_fadeToFillParameters[] = {{8000, kTypeInteger, 0, 0}};

ECOmethodEvent g_methods[] = {
    {1, 6001, 0, 0, nullptr, 0, 0},
    {2, 6002, 0, 1, g_fadeToFillParameters, 0, 0},
};

ECOmethodEvent g_events[] = {
    {1, 5001, 0, 0, nullptr, 0, 0},
};

[[maybe_unused]] const qfnt& g_fontsBuilt = components::staticFont(0);

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    ECOsetupCallbacks(window, info, nullptr);
    const HINSTANCE module = components::moduleHandle();
    auto* field = static_cast<FadeField*>(ECOfindObject(info, window, 0));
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
        return ECOreturnConstants(module, info, kFirstConstantText, kLastConstantText);
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
        return field ? field->propertyMessage(message, info) : 0;
    case ECM_GETCOMPICON:
        return info && info->compId == kObjectId ? ECOreturnIcon(module, info, 1) : 0;
    case ECM_METHODCALL:
        if (field)
            field->methodCall(info);
        return 1;
    case ECM_OBJCONSTRUCT:
        if (auto* made = new (std::nothrow) FadeField(window))
            ECOinsertObject(info, window, made, 0);
        return 1;
    case ECM_OBJDESTRUCT:
        delete static_cast<FadeField*>(ECOremoveObject(info, window, 0));
        return 1;
    case ECM_SETPRIMARYDATA:
        if (field)
            field->takePicture(info);
        return 0;
    case ECM_GETPRIMARYDATA:
    case ECM_CMPPRIMARYDATA:
    case ECM_PRIMARYDATALEN:
    case ECM_GETVERSION:
        return 0;
    case ECM_ISUNICODE:
        return 1;
    case ECM_GETCOMPSTOREGROUP:
        return ECOsetCustomTabName(module, info, kStoreGroupText);
    case WM_PAINT:
        if (field && field->paint())
            return 1;
        break;
    case WM_ERASEBKGND:
        if (!ECOisDesign(window))
            return 1;
        break;
    case WM_WINDOWPOSCHANGED:
        if (field)
            field->rebuildDissolveRegions();
        break;
    case WM_TIMER:
        if (field && wParam == kFadeTimer) {
            field->timerTick();
            return 1;
        }
        break;
    default:
        break;
    }
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

} // namespace vessaly

extern "C" VX_EXPORT qlong VESSALYWndProc(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // No exception leaves the library: a failure inside the field answers 0.
    try {
        return vessaly::entry(window, message, wParam, lParam, info);
    } catch (...) {
        return 0;
    }
}
