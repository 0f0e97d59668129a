#include "field_catalogue.h"

#include <iterator>

#include "button_area.h"
#include "button_field.h"
#include "check_box.h"
#include "combobox_field.h"
#include "component_tables.h"
#include "droplist_field.h"
#include "edit_field.h"
#include "heading_list_field.h"
#include "list_field.h"
#include "multi_line_edit_field.h"
#include "picture_field.h"
#include "radio_group.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_properties.h"

namespace fields {

namespace {

using namespace components;

// Data type codes of the table rows. The web client reads only the ids and
// names; the types and flags are carried for the desktop host.

// Row: id, text, type, flags, second flags, first and last constant.
ECOproperty g_commonProperties[] = {
    propertyRow(kPropFont, 4000), // $font
    propertyRow(kPropFontSize, 4001), // $fontsize
    propertyRow(kPropFontStyle, 4002), // $fontstyle
    propertyRow(kPropFieldStyle, 4003), // $fieldstyle
    propertyRow(kPropTextColor, 4004), // $textcolor
    propertyRow(kPropCursor, 4005), // $cursor
    propertyRow(kPropBackgroundTheme, 4006), // $backgroundtheme
    propertyRow(kPropDragMode, 4007), // $dragmode
    propertyRow(kPropDragIconId, 4008), // $dragiconid
    propertyRow(kPropDropObjects, 4009), // $dropobjects
    propertyRow(kPropNoDropCursor, 4010), // $nodropcursor
    propertyRow(kPropCanDropCursor, 4011), // $candropcursor
    propertyRow(kPropTooltip, 4012), // $tooltip
    propertyRow(5031, 0, kTypeInteger, kFlagHidden), // colours kept by the web client
};

// Event parameters: text, type, two flag words.
ECOmethodParam g_dropParams[]
    = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 }, { 11002, kTypeFieldReference, 0, 0 } };
ECOmethodParam g_dragParams[] = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 } };
ECOmethodParam g_willDropParams[]
    = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 }, { 11003, kTypeFieldReference, 0, 0 } };
ECOmethodParam g_lineParams[] = { { 10000, kTypeInteger, 0, 0 } };
ECOmethodParam g_headingParams[] = { { 10001, kTypeInteger, 0, 0 } };
ECOmethodParam g_mouseParams[] = { { 10002, kTypeInteger, 0, 0 }, { 10003, kTypeInteger, 0, 0 } };

// Every id is an event built into the web client, which supplies the names;
// an object answers the first rows of this table.
ECOmethodEvent g_events[] = {
    { kEventDrop, 0, 0, 3, g_dropParams, 0, 0 }, // a drop arrives
    { kEventDragStart, 0, 0, 2, g_dragParams, 0, 0 }, // a drag starts
    { kEventCanDrop, 0, 0, 3, g_dropParams, 0, 0 }, // may the data be dropped here
    { kEventDropAccepted, 0, 0, 3, g_willDropParams, 0, 0 }, // this object's data is about to be dropped
    { kEventDragEnd, 0, 0, 0, nullptr, 0, 0 }, // the drag has ended
    { kEventClick, 0, 0, 1, g_lineParams, 0, 0 }, // click
    { kEventDoubleClick, 0, 0, 1, g_lineParams, 0, 0 }, // double click
    { kEventHeaderClick, 0, 0, 1, g_headingParams, 0, 0 }, // heading click
};

ECOmethodEvent g_pictureEvents[] = {
    g_events[0],
    g_events[1],
    g_events[2],
    g_events[3],
    g_events[4],
    { kEventClick, 0, 0, 2, g_mouseParams, 0, 0 },
    { kEventDoubleClick, 0, 0, 2, g_mouseParams, 0, 0 },
};

ECOmethodEvent g_entryMethods[] = {
    { 1, 6000, kTypeBoolean, 0, nullptr, 0, 0 }, // $isshift
};

// The eleven objects' tables, in id order: every object lists the common
// rows first except the button area; the picture has its own click events
// with mouse coordinates, the others the first rows of the shared table;
// the two entry fields have $isshift.
components::ObjectTables object(FieldId id, std::span<ECOproperty> table, size_t events, qshort icon)
{
    components::ObjectTables out;
    out.objectId = id;
    if (id != kButtonArea)
        out.commonProperties = g_commonProperties;
    out.properties = table;
    out.events = id == kPicture ? std::span<ECOmethodEvent>(g_pictureEvents)
                                : std::span<ECOmethodEvent>(g_events).first(events);
    if (id == kSingleLineEdit || id == kMultiLineEdit)
        out.methods = g_entryMethods;
    out.iconId = icon;
    return out;
}

const components::ObjectTables g_catalogue[kFieldCount] = {
    object(kPushButton, pushButtonProperties(), 6, 1),
    object(kSingleLineEdit, singleLineEditProperties(), 5, 3),
    object(kCheckBox, checkBoxProperties(), 6, 2),
    object(kRadioGroup, radioGroupProperties(), 6, 4),
    object(kList, listProperties(), 7, 5),
    object(kDropList, droplistProperties(), 6, 6),
    object(kComboBox, comboBoxProperties(), 6, 7),
    object(kMultiLineEdit, multiLineEditProperties(), 5, 8),
    object(kHeadingList, headingListProperties(), 8, 9),
    object(kPicture, pictureProperties(), 7, 10),
    object(kButtonArea, buttonAreaProperties(), 7, 11),
};

} // namespace

std::span<const components::ObjectTables> objectTables()
{
    return g_catalogue;
}

} // namespace fields
