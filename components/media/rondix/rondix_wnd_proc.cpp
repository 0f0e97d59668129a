// rondix's entry procedure: the library and table queries, construct and
// destruct of the tab bar, the end of the property load, and the window's
// messages handed to its TabPaneObject.

#include <iterator>
#include <new>

#include "component_common.h"
#include "component_entry.h"
#include "component_tables.h"
#include "object_messages.h"
#include "tab_pane.h"
#include "tulbgui/window.h"
#include "tulbmain/component_events.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "vx/win_user.h"

namespace rondix {

namespace {

using namespace components;

constexpr qshort kLibraryNameText = 1001;
constexpr qshort kObjectNameText = 2001;
constexpr qlong kObjectId = 2001;
constexpr qshort kStoreGroupText = 3000;
constexpr qshort kDisplayNameText = 5000;

ECOmethodParam g_isTabEnabledParameters[] = { { 9000, kTypeInteger, 0, 0 } };
ECOmethodParam g_enableTabParameters[] = { { 9000, kTypeInteger, 0, 0 }, { 9001, kTypeBoolean, 0, 0 } };
// The ids 1001 and 1002 are compared again in TabPaneObject::methodCall, so a change has to be
// made in both places. The fourth field counts the entries of the parameter array beside it.
ECOmethodEvent g_methods[] = {
    { 1001, 8000, kTypeBoolean, 1, g_isTabEnabledParameters, 0, 0 },
    { 1002, 8001, 0, 2, g_enableTabParameters, 0, 0 },
};

ECOmethodParam g_clickParameters[] = { { 10000, kTypeInteger, 0, 0 } };
// The one integer is the 1-based tab number that TabPaneObject::mouse sends when the button is
// released over the pressed tab.
ECOmethodEvent g_events[] = {
    { kEventClick, 0, 0, 1, g_clickParameters, 0, 0 },
};

// What the library answers alike with every other: names, tables, icon and
// store group.
const LibraryDescription g_library {
    .libraryNameText = kLibraryNameText,
    .objectNameText = kObjectNameText,
    .componentKind = kComponentKind,
    .properties = TabPaneObject::propertyTable(),
    .events = g_events,
    .methods = g_methods,
    .firstConstantText = 5001,
    .lastConstantText = 5003,
    .iconId = 1,
    .iconObjectId = kObjectId,
    .storeGroupText = kStoreGroupText,
    .storeGroupAnswersOne = true,
};

// The messages only the tab pane answers.
std::optional<qlong> ownMessage(
    TabPaneObject* pane, HWND, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // A value returned from a case is the message's answer; a break ends in nullopt, which leaves
    // the message to the caller.
    switch (message) {
    case ECM_PROPERTYLOAD:
        if (wParam && pane)
            pane->propertyLoadEnded(info);
        return 1;
    case ECM_GETDISPLAYNAME:
        ECOsetCustomTabName(moduleHandle(), info, kDisplayNameText);
        return 1;
    case ECM_NEWDESIGNOBJECT:
        // This only sets the new object's properties; the break then leaves the message
        // unanswered.
        if (pane)
            pane->newDesignObject();
        break;
    case kMsgInspectorCanEdit:
    case kMsgInspectorAssign:
    case kMsgInspectorValue:
        // Without an object there is nothing to inspect, and 0 is also what inspector() gives for
        // a property it does not handle.
        return pane ? pane->inspector(message, info) : 0;
    case ECM_GETDEFAULTSIZE:
        if (lParam)
            *reinterpret_cast<qrect*>(lParam) = qrect { 0, 0, 200, 30 };
        return 1;
    default:
        if (pane) {
            // The flag, not the returned number, decides: the pane can act on a message and still
            // leave it open, as it does with kMsgColoursChanged.
            bool handled = false;
            const qlong answer = pane->handleMessage(message, wParam, lParam, info, handled);
            if (handled)
                return answer;
        }
        break;
    }
    return std::nullopt;
}

const ObjectRoutes<TabPaneObject> g_routes {
    .construct =
        [](HWND window, WPARAM, EXTCompInfo* info) {
            // The tab bar takes clicks as a button does.
            WNDsetWindowLong(window, GWL_EXSTYLE, WNDgetWindowLong(window, GWL_EXSTYLE) | kWNDflagInvalidateOnSize);
            // The last argument goes to the TabPaneObject constructor, which at once reads the
            // host's properties through that window.
            return constructObject<TabPaneObject>(window, info, window);
        },
    .methodCall = memberMethodCall<TabPaneObject>,
    .own = ownMessage,
};

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    return routeObjectMessage(g_library, g_routes, window, message, wParam, lParam, info);
}

} // namespace

} // namespace rondix

VX_COMPONENT_ENTRY(RondixWndProc, rondix::entry)
