// travin's entry procedure: the library of one object, the masked entry
// field (2501). The standard entry answers the library and table queries
// from the description below and the library's string table (the tables
// for the masked entry field only); construct makes the field object of the
// window, destruct takes it back; every other message goes to the window's
// object, or to the web client's default procedure when the window has
// none.

#include <new>
#include <optional>

#include "component_common.h"
#include "component_entry.h"
#include "component_tables.h"
#include "masked_edit_field.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"

namespace fields {

namespace {

using namespace components;

constexpr qshort kLibraryNameText = 1000;
constexpr qshort kStoreGroupText = 3000;
constexpr qshort kIcon = 1;

// The rows every field lists first; their texts are 4100-4112 here.
ECOproperty g_commonProperties[] = {
    propertyRow(kPropFont, 4100), // $font
    propertyRow(kPropFontSize, 4101), // $fontsize
    propertyRow(kPropFontStyle, 4102), // $fontstyle
    propertyRow(kPropFieldStyle, 4103), // $fieldstyle
    propertyRow(kPropTextColor, 4104), // $textcolor
    propertyRow(kPropCursor, 4105), // $cursor
    propertyRow(kPropBackgroundTheme, 4106), // $backgroundtheme
    propertyRow(kPropDragMode, 4107), // $dragmode
    propertyRow(kPropDragIconId, 4108), // $dragiconid
    propertyRow(kPropDropObjects, 4109), // $dropobjects
    propertyRow(kPropNoDropCursor, 4110), // $nodropcursor
    propertyRow(kPropCanDropCursor, 4111), // $candropcursor
    propertyRow(kPropTooltip, 4112), // $tooltip
    propertyRow(5031, 0, kTypeInteger, kFlagHidden), // colours kept by the web client
};

// The drag events, built into the web client, which supplies their names.
ECOmethodParam g_dropParams[]
    = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 }, { 11002, kTypeFieldReference, 0, 0 } };
ECOmethodParam g_dragParams[] = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 } };
ECOmethodParam g_willDropParams[]
    = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 }, { 11003, kTypeFieldReference, 0, 0 } };
ECOmethodEvent g_events[] = {
    { kEventDrop, 0, 0, 3, g_dropParams, 0, 0 }, // a drop arrives
    { kEventDragStart, 0, 0, 2, g_dragParams, 0, 0 }, // a drag starts
    { kEventCanDrop, 0, 0, 3, g_dropParams, 0, 0 }, // may the data be dropped here
    { kEventDropAccepted, 0, 0, 3, g_willDropParams, 0, 0 }, // this object's data is about to be dropped
    { kEventDragEnd, 0, 0, 0, nullptr, 0, 0 }, // the drag has ended
};

ObjectTables describeMaskedEdit()
{
    ObjectTables object;
    object.objectId = kMaskedEditId;
    object.commonProperties = g_commonProperties;
    object.properties = maskedEditProperties();
    object.events = g_events;
    object.iconId = kIcon;
    return object;
}

const ObjectTables g_objects[] = { describeMaskedEdit() };

const LibraryDescription g_library
    = describeObjectsLibrary(kLibraryNameText, kStoreGroupText, kComponentKind, kMaskedEditId, g_objects);

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer = answerStandardMessage(g_library, message, wParam, info))
        return *answer;
    switch (message) {
    case ECM_DISCONNECT:
        return 1;
    case ECM_CONNECT:
        return kConnectFlags;
    case ECM_OBJCONSTRUCT:
        if (!info || info->compId != kMaskedEditId)
            return 1;
        return installField(new (std::nothrow) MaskedEditField(window), window, info);
    case ECM_OBJDESTRUCT:
        return removeField(window, info);
    default:
        break;
    }
    if (auto* object = static_cast<FieldObject*>(ECOfindObject(info, window, 0)))
        return object->handleMessage(window, message, wParam, lParam, info);
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

} // namespace fields

VX_COMPONENT_ENTRY(MaskWndProc, fields::entry)
