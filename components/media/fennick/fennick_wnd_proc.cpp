// fennick's entry procedure: the library and table queries, construct and
// destruct of the one object, and every message of a field window handed
// to its JpegField.

#include <new>

#include "component_entry.h"
#include "component_tables.h"
#include "jpeg_field.h"
#include "object_messages.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"

namespace fennick {

namespace {

using namespace components;

constexpr qshort kLibraryNameText = 1001;
constexpr qshort kObjectNameText = 2001;
constexpr qlong kObjectId = 2001;
constexpr qshort kStoreGroupText = 3001;
constexpr qlong kConnectFlags = 9;

ECOmethodParam g_writeJpegParameters[] = { { 7000, 21, 0, 0 } };

ECOmethodEvent g_methods[] = {
    { -1001, 4500, 0, 0, nullptr, kFlagHidden | 0x10000000, 0 },
    { 1, 4501, kTypeBoolean, 1, g_writeJpegParameters, 0, 0 },
};

// What the library answers alike with every other: names, tables, icon and
// store group.
const LibraryDescription g_library {
    .libraryNameText = kLibraryNameText,
    .objectNameText = kObjectNameText,
    .componentKind = kComponentKind,
    .properties = JpegField::propertyTable(),
    .methods = g_methods,
    .iconId = 1,
    .iconObjectId = kObjectId,
    .storeGroupText = kStoreGroupText,
};

// The messages only the picture field answers.
std::optional<qlong> ownMessage(JpegField* field, HWND, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case ECM_CONNECT:
        return kConnectFlags;
    case ECM_DISCONNECT:
    case kMsgHostWindowNotice:
    case kMsgHostNotice:
    case kMsgHostRequest:
        return 1;
    case ECM_GETPICTEXTENT:
        if (!field)
            return 0;
        field->pictureExtent(reinterpret_cast<qrect*>(lParam));
        return 1;
    case kMsgHostFieldQuery:
        if (field)
            return 1;
        break;
    case ECM_GETDATACHANGE:
        if (!field)
            break;
        return field->dataChangeState();
    default:
        if (field) {
            qlong answer = 0;
            if (field->handleMessage(message, wParam, lParam, info, answer))
                return answer;
        }
        break;
    }
    return std::nullopt;
}

// Setting and getting the data start the data change afresh; without a
// field the primary data messages go to the default procedure.
const ObjectRoutes<JpegField> g_routes {
    .construct =
        [](HWND window, WPARAM wParam, EXTCompInfo* info) {
            // wParam tells whether the field is made for the design window.
            return constructObject<JpegField>(window, info, window, static_cast<qbyte>(wParam));
        },
    .methodCall = [](JpegField& field, EXTCompInfo* info) -> qlong {
        field.methodCall(info);
        return 1;
    },
    .setPrimaryData =
        [](JpegField& field, EXTCompInfo* info) {
            field.resetDataChange();
            return field.setPrimaryData(info, true);
        },
    .getPrimaryData =
        [](JpegField& field, EXTCompInfo* info) {
            field.resetDataChange();
            return field.getPrimaryData(info);
        },
    .comparePrimaryData = memberComparePrimaryData<JpegField>,
    .primaryDataLength = memberPrimaryDataLength<JpegField>,
    .primaryDataWithoutObject = std::nullopt,
    .own = ownMessage,
};

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    return routeObjectMessage(g_library, g_routes, window, message, wParam, lParam, info);
}

} // namespace

} // namespace fennick

VX_COMPONENT_ENTRY(FENNICKWndProc, fennick::entry)
