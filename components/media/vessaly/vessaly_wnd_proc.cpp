// vessaly's entry procedure: the library and table queries, construct and
// destruct of the one object, and the field window's messages handed to
// its FadeField.

#include <iterator>
#include <new>

#include "component_entry.h"
#include "component_tables.h"
#include "fade_field.h"
#include "object_messages.h"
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

// The field window's messages only the fade field answers.
std::optional<qlong> ownMessage(FadeField* field, HWND window, qlong message, WPARAM wParam, LPARAM, EXTCompInfo*)
{
    switch (message) {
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
    return std::nullopt;
}

qlong answerNoData(FadeField&, EXTCompInfo*)
{
    return 0;
}

// The field keeps no primary data: a new picture is taken and set answers
// 0 all the same.
const ObjectRoutes<FadeField> g_routes {
    .construct = constructWithWindow<FadeField>,
    .methodCall = [](FadeField& field, EXTCompInfo* info) -> qlong {
        field.methodCall(info);
        return 1;
    },
    .setPrimaryData = [](FadeField& field, EXTCompInfo* info) -> qlong {
        field.takePicture(info);
        return 0;
    },
    .getPrimaryData = answerNoData,
    .comparePrimaryData = answerNoData,
    .primaryDataLength = [](FadeField&, LPARAM) -> qlong { return 0; },
    .own = ownMessage,
};

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    return routeObjectMessage(g_library, g_routes, window, message, wParam, lParam, info);
}

} // namespace

} // namespace vessaly

VX_COMPONENT_ENTRY(VESSALYWndProc, vessaly::entry)
