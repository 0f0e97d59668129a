#pragma once

// wobrel's vocabulary: the eleven objects and their property, event and
// method tables. The names and
// help texts live in the library's string table; the tables hold their
// resource ids.

#include <span>

#include "common/qtypes.h"
#include "component_entry.h"
#include "tulbmain/extcomp.h"

namespace fields {

// Object ids: the string ids of the object names.
enum FieldId : qlong {
    kPushButton = 2000,
    kSingleLineEdit = 2001,
    kCheckBox = 2002,
    kRadioGroup = 2003,
    kList = 2004,
    kDropList = 2005,
    kComboBox = 2006,
    kMultiLineEdit = 2007,
    kHeadingList = 2008,
    kPicture = 2009,
    kButtonArea = 2010,
};
constexpr qlong kFirstFieldId = kPushButton;
constexpr qlong kLastFieldId = kButtonArea;
constexpr qlong kFieldCount = kLastFieldId - kFirstFieldId + 1;

constexpr bool isFieldId(qlong id)
{
    return id >= kFirstFieldId && id <= kLastFieldId;
}

// The library name, the object-count answer and the flag word of connect.
constexpr qshort kLibraryNameText = 1000;
constexpr qshort kStoreGroupText = 3000;
constexpr qlong kFirstConstantText = 20000;
constexpr qlong kLastConstantText = 20005;

// The tables of the eleven objects, in id order.
std::span<const components::ObjectTables> objectTables();

} // namespace fields

namespace fields {
// Whether connect found a system of major version 4 or later.
bool windowsFourOrLater();
} // namespace fields
