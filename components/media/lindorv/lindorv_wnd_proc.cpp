// lindorv's entry procedure: the library and table queries, construct and
// destruct of the tree list field, and the window's messages handed to its
// TreeListObject.

#include <iterator>
#include <new>

#include "component_entry.h"
#include "component_tables.h"
#include "object_messages.h"
#include "tree_list.h"
#include "tulbgui/window.h"
#include "tulbmain/component_events.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "vx/win_messages.h"

namespace lindorv {

namespace {

using namespace components;

constexpr qshort kLibraryNameText = 1000;
constexpr qshort kObjectNameText = 2000;
constexpr qlong kObjectId = 2000;
constexpr qshort kStoreGroupText = 3000;

// The rows of the two scroll bars and of the default node icon take the
// texts of $vertscroll, $horzscroll and $defaultnodeicon, the properties
// their handlers serve.
ECOmethodParam g_findIdentParameters[] = { { 8000, kTypeInteger, 0, 0 }, { 8002, kTypeBoolean, 0, 0 } };
ECOmethodParam g_findTagParameters[] = { { 8001, kTypeCharacter, 0, 0 }, { 8002, kTypeBoolean, 0, 0 } };
ECOmethodParam g_countParameters[] = { { 8000, kTypeCharacter, kFlagParameter, 0 }, { 8001, kTypeBoolean, 0, 0 } };
ECOmethodParam g_namespaceParameters[] = { { 8003, kTypeList, 0, 0 } };
ECOmethodParam g_pathParameters[] = { { 8004, kTypeInteger, 0, 0 } };
ECOmethodEvent g_methods[] = {
    { 1, 9000, 0, 2, g_findIdentParameters, 0, 0 },
    { 2, 9001, 0, 2, g_findTagParameters, 0, 0 },
    { 3, 9002, 0, 2, g_countParameters, 0, 0 },
    { 4, 9003, 0, 1, g_namespaceParameters, kFlagHidden, 0 },
    { 5, 9004, 0, 1, g_pathParameters, kFlagHidden, 0 },
};

ECOmethodParam g_dropParameters[]
    = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 }, { 11002, kTypeFieldReference, 0, 0 } };
ECOmethodParam g_dragParameters[] = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 } };
ECOmethodParam g_willDropParameters[]
    = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 }, { 11003, kTypeFieldReference, 0, 0 } };
ECOmethodParam g_nodeParameters[] = { { 8000, kTypeInteger, 0, 0 }, { 8001, kTypeCharacter, 0, 0 } };
ECOmethodEvent g_events[] = {
    { kEventDrop, 0, 0, 3, g_dropParameters, 0, 0 },
    { kEventDragStart, 0, 0, 2, g_dragParameters, 0, 0 },
    { kEventCanDrop, 0, 0, 3, g_dropParameters, 0, 0 },
    { kEventDropAccepted, 0, 0, 3, g_willDropParameters, 0, 0 },
    { kEventDragEnd, 0, 0, 2, g_dragParameters, 0, 0 },
    { kEventNodeClick, 7000, 0, 2, g_nodeParameters, 0, 0 },
    { 2, 7001, 0, 2, g_nodeParameters, 0, 0 },
    { 3, 7002, 0, 2, g_nodeParameters, 0, 0 },
    { 4, 7003, 0, 2, g_nodeParameters, 0, 0 },
    { 5, 7004, 0, 2, g_nodeParameters, 0, 0 },
};

// What the library answers alike with every other: names, tables, icon and
// store group.
const LibraryDescription g_library {
    .libraryNameText = kLibraryNameText,
    .objectNameText = kObjectNameText,
    .componentKind = kComponentKind,
    .properties = TreeListObject::propertyTable(),
    .events = g_events,
    .methods = g_methods,
    .firstConstantText = 20000,
    .lastConstantText = 20010,
    .iconId = 1,
    .iconObjectId = kObjectId,
    .storeGroupText = kStoreGroupText,
    .storeGroupAnswersOne = true,
};

// The messages only the tree list answers. Without a tree, the mouse and
// scroll messages are answered 1 and go no further.
std::optional<qlong> ownMessage(
    TreeListObject* tree, HWND, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case ECM_CONNECT:
        return kConnectFlags;
    case ECM_OWNSBUILTINPROPERTY:
        return 0;
    case ECM_GETDATACHANGE:
        return 0;
    default:
        if (tree) {
            bool handled = false;
            const qlong answer = tree->viewMessage(message, wParam, lParam, info, handled);
            if (handled)
                return answer;
        } else if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP
            || message == WM_LBUTTONDBLCLK || message == WM_HSCROLL || message == WM_VSCROLL) {
            return 1;
        }
        break;
    }
    return std::nullopt;
}

const ObjectRoutes<TreeListObject> g_routes {
    .construct = [](HWND window, WPARAM,
                     EXTCompInfo* info) { return constructObject<TreeListObject>(window, info, window, info); },
    .methodCall = memberMethodCall<TreeListObject>,
    .setPrimaryData = memberSetPrimaryData<TreeListObject>,
    .getPrimaryData = memberGetPrimaryData<TreeListObject>,
    .comparePrimaryData = memberComparePrimaryData<TreeListObject>,
    .primaryDataLength = memberPrimaryDataLength<TreeListObject>,
    .own = ownMessage,
};

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    return routeObjectMessage(g_library, g_routes, window, message, wParam, lParam, info);
}

} // namespace

} // namespace lindorv

VX_COMPONENT_ENTRY(WebTreeWndProc, lindorv::entry)
