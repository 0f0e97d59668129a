// VIMOXQT3's entry procedure: the library and table queries, construct and
// destruct of the movie field, and the window's messages handed to its
// MovieField.

#include <iterator>
#include <new>

#include "component_common.h"
#include "component_entry.h"
#include "component_tables.h"
#include "movie_field.h"
#include "object_messages.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "vx/win_messages.h"

namespace vimoxqt3 {

namespace {

using namespace components;

constexpr qshort kLibraryNameText = 1001;
constexpr qshort kObjectNameText = 2000;
constexpr qlong kObjectId = 2000;
constexpr qshort kStoreGroupText = 2010;
constexpr qshort kDisplayNameText = 22000;

ECOmethodParam g_textParameters[] = { { 25900, 21, 0, 0 } };
ECOmethodEvent g_events[] = {
    { 1, 26000, 0, 1, g_textParameters, 0, 0 },
};

// What the library answers alike with every other: names, tables, icon and
// store group.
const LibraryDescription g_library {
    .libraryNameText = kLibraryNameText,
    .objectNameText = kObjectNameText,
    .componentKind = kComponentKind,
    .properties = movieProperties(),
    .events = g_events,
    .firstConstantText = 23000,
    .lastConstantText = 23026,
    .iconId = 1,
    .iconObjectId = kObjectId,
    .storeGroupText = kStoreGroupText,
    .storeGroupAnswersOne = true,
};

// The messages only the movie field answers.
std::optional<qlong> ownMessage(
    MovieField* field, HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case ECM_CONNECT:
        return kConnectFlags;
    case ECM_DISCONNECT:
    case kMsgHostWindowNotice:
        return 1;
    case ECM_GETDISPLAYNAME:
        ECOsetCustomTabName(moduleHandle(), info, kDisplayNameText);
        return 1;
    case WM_PAINT:
        if (field)
            return field->paint();
        break;
    case WM_WINDOWPOSCHANGED:
        if (field) {
            const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!position || (position->flags & 0x3) != 0x3 || (position->flags & 0x20))
                field->layout();
            return 1;
        }
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
        return field ? field->key(message, lParam) : 1;
    case kMsgEditMenuState:
        if (wParam == 2 && lParam) {
            // The load-from-file entry of the edit-menu record.
            reinterpret_cast<qbyte*>(lParam)[0] = WNDsendMessage(window, kMsgNotify, kNoticeAskActive, 0) ? 1 : 0;
            return 1;
        }
        break;
    case kTextMessage:
        return field ? field->textChanged(reinterpret_cast<const char*>(lParam), static_cast<int32_t>(wParam)) : 0;
    default:
        break;
    }
    return std::nullopt;
}

// Without a field, compare answers that the data differs.
const ObjectRoutes<MovieField> g_routes {
    .construct = constructWithWindow<MovieField>,
    .setPrimaryData = memberSetPrimaryData<MovieField>,
    .getPrimaryData = memberGetPrimaryData<MovieField>,
    .comparePrimaryData = memberComparePrimaryData<MovieField>,
    .primaryDataLength = memberPrimaryDataLength<MovieField>,
    .compareWithoutObject = 2,
    .own = ownMessage,
};

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    return routeObjectMessage(g_library, g_routes, window, message, wParam, lParam, info);
}

} // namespace

} // namespace vimoxqt3

VX_COMPONENT_ENTRY(QTimeWndProc, vimoxqt3::entry)
