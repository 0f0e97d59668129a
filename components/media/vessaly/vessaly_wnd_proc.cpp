// vessaly's entry procedure: the library and table queries, construct and
// destruct of the one object, and the field window's messages handed to
// its FadeField.

#include <iterator>
#include <new>

#include "component_entry.h"
#include "component_tables.h"
#include "fade_field.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "vx/win_messages.h"

namespace vessaly {

namespace {

using namespace components;

constexpr qshort kLibraryNameText = 1001;
constexpr qshort kObjectNameText = 2001;
constexpr qlong kObjectId = 2001;
constexpr qshort kStoreGroupText = 2010;

ECOmethodParam g_fadeToFillParameters[] = { { 8000, kTypeInteger, 0, 0 } };

ECOmethodEvent g_methods[] = {
    { 1, 6001, 0, 0, nullptr, 0, 0 },
    { 2, 6002, 0, 1, g_fadeToFillParameters, 0, 0 },
};

ECOmethodEvent g_events[] = {
    { 1, 5001, 0, 0, nullptr, 0, 0 },
};

// What the library answers alike with every other: names, tables, icon and
// store group.
const LibraryDescription g_library {
    .libraryNameText = kLibraryNameText,
    .objectNameText = kObjectNameText,
    .componentKind = kComponentKind,
    .properties = FadeField::propertyTable(),
    .events = g_events,
    .methods = g_methods,
    .firstConstantText = kFirstConstantText,
    .lastConstantText = kLastConstantText,
    .iconId = 1,
    .iconObjectId = kObjectId,
    .storeGroupText = kStoreGroupText,
};

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer = answerStandardMessage(g_library, message, wParam, info))
        return *answer;
    auto* field = objectOf<FadeField>(window, info);
    switch (message) {
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
        return field ? field->propertyMessage(message, info) : 0;
    case ECM_METHODCALL:
        if (field)
            field->methodCall(info);
        return 1;
    case ECM_OBJCONSTRUCT:
        return constructObject<FadeField>(window, info, window);
    case ECM_OBJDESTRUCT:
        return destructObject<FadeField>(window, info);
    case ECM_SETPRIMARYDATA:
        if (field)
            field->takePicture(info);
        return 0;
    case ECM_GETPRIMARYDATA:
    case ECM_CMPPRIMARYDATA:
    case ECM_PRIMARYDATALEN:
        return 0;
    case ECM_CANBECURRENT:
        // The picture takes no keys and draws no focus: Tab passes it by.
        return 0;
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

VX_COMPONENT_ENTRY(VESSALYWndProc, vessaly::entry)
