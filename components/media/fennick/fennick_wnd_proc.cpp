// fennick's entry procedure: the library and table queries, construct and
// destruct of the one object, and every message of a field window handed
// to its JpegField.

#include <new>

#include "component_entry.h"
#include "component_tables.h"
#include "jpeg_field.h"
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

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer = answerStandardMessage(g_library, message, wParam, info))
        return *answer;
    auto* field = objectOf<JpegField>(window, info);
    switch (message) {
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
        return field ? field->propertyMessage(message, info) : 0;
    case ECM_CONNECT:
        return kConnectFlags;
    case ECM_DISCONNECT:
    case 1031:
    case 0x240000:
    case 0x340000:
        return 1;
    case ECM_METHODCALL:
        if (field)
            field->methodCall(info);
        return 1;
    case ECM_OBJCONSTRUCT:
        // wParam tells whether the field is made for the design window.
        return constructObject<JpegField>(window, info, window, static_cast<qbyte>(wParam));
    case ECM_OBJDESTRUCT:
        return destructObject<JpegField>(window, info);
    case ECM_GETPICTEXTENT:
        if (!field)
            return 0;
        field->pictureExtent(reinterpret_cast<qrect*>(lParam));
        return 1;
    case ECM_SETPRIMARYDATA:
        if (!field)
            break;
        field->resetDataChange();
        return field->setPrimaryData(info, true);
    case ECM_GETPRIMARYDATA:
        if (!field)
            break;
        field->resetDataChange();
        return field->getPrimaryData(info);
    case ECM_CMPPRIMARYDATA:
        if (!field)
            break;
        return field->comparePrimaryData(info);
    case ECM_PRIMARYDATALEN:
        if (!field)
            break;
        return field->primaryDataLength(lParam);
    case 0x320000:
        if (field)
            return 1;
        break;
    case ECM_CANBECURRENT:
        // The picture takes no keys and draws no focus: Tab passes it by.
        return 0;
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
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

} // namespace fennick

VX_COMPONENT_ENTRY(FENNICKWndProc, fennick::entry)
