#pragma once

// wobrel's vocabulary: the eleven objects, their property, event and method
// tables, and the answers to the library and table queries. The names and
// help texts live in the library's string table; the tables hold their
// resource ids.

#include "common/qtypes.h"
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
constexpr qlong kComponentKind = 129;
constexpr qlong kConnectFlags = 13;
constexpr qlong kFirstConstantText = 20000;
constexpr qlong kLastConstantText = 20005;

// Answers of the table queries for the info's component id; false when the
// id is not one of the eleven (the caller then gives the default answer).
bool returnProperties(HINSTANCE module, EXTCompInfo* info, qlong& answer);
bool returnEvents(HINSTANCE module, EXTCompInfo* info, qlong& answer);
bool returnMethods(HINSTANCE module, EXTCompInfo* info, qlong& answer);
// The icon number of the object in the component store, 0 for none.
qshort iconNumber(qlong componentId);

} // namespace fields

namespace fields {
// Whether connect found a system of major version 4 or later.
bool windowsFourOrLater();
} // namespace fields
