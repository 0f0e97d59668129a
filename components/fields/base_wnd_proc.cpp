// wobrel's entry procedure: the standard entry answers the library and table
// queries from the catalogue (object index i is object 1999 + i);
// construct makes the field object of the window, destruct takes
// it back; every other message goes to the window's object, or to the web
// client's default procedure when the window has none.

#include <new>
#include <optional>

#include "button_area.h"
#include "check_box.h"
#include "combobox_field.h"
#include "component_common.h"
#include "component_entry.h"
#include "droplist_field.h"
#include "edit_field.h"
#include "field_catalogue.h"
#include "field_object.h"
#include "heading_list_field.h"
#include "list_field.h"
#include "multi_line_edit_field.h"
#include "picture_field.h"
#include "push_button.h"
#include "radio_group.h"
#include "tulbmain/edit_menu.h"
#include "vx/win_system.h"

namespace fields {

namespace {

using namespace components;

// Set on connect when the system's major version is 4 or later; the push
// button reads it.
qbyte g_windowsFourOrLater = 0;

// The object of a field id, null when memory runs out: the window then has
// no object and gets the default answers.
FieldObject* createField(qlong componentId, HWND window)
{
    switch (componentId) {
    case kPushButton:
        return new (std::nothrow) PushButton(window);
    case kCheckBox:
        return new (std::nothrow) CheckBox(window);
    case kRadioGroup:
        return new (std::nothrow) RadioGroup(window);
    case kSingleLineEdit:
        return new (std::nothrow) EditField(window);
    case kMultiLineEdit:
        return new (std::nothrow) MultiLineEditField(window);
    case kPicture:
        return new (std::nothrow) PictureField(window);
    case kButtonArea:
        return new (std::nothrow) ButtonArea(window);
    case kList:
        return new (std::nothrow) ListField(window);
    case kDropList:
        return new (std::nothrow) DroplistField(window);
    case kComboBox:
        return new (std::nothrow) ComboboxField(window);
    case kHeadingList:
        return new (std::nothrow) HeadingListField(window);
    default:
        return nullptr;
    }
}

const LibraryDescription g_library {
    .libraryNameText = kLibraryNameText,
    .objectCount = static_cast<qshort>(kFieldCount),
    .objectNameText = static_cast<qshort>(kFirstFieldId),
    .componentKind = static_cast<qshort>(kComponentKind),
    .objectNameByIndex = true,
    .objects = objectTables(),
    .firstConstantText = kFirstConstantText,
    .lastConstantText = kLastConstantText,
    .storeGroupText = kStoreGroupText,
};

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer = answerStandardMessage(g_library, message, wParam, info))
        return *answer;
    switch (message) {
    case ECM_DISCONNECT:
        return 1;
    case ECM_CONNECT:
        g_windowsFourOrLater = (GetVersion() & 0xFF) >= 4 ? 1 : 0;
        return kConnectFlags;
    case ECM_OBJCONSTRUCT:
        return info && isFieldId(info->compId) ? installField(createField(info->compId, window), window, info) : 1;
    case ECM_OBJDESTRUCT:
        return removeField(window, info);
    default:
        break;
    }
    if (info && info->compId == kHeadingList && HeadingListField::inspectorHook(message, info))
        return 1;
    if (auto* object = objectOf<FieldObject>(window, info))
        return object->handleMessage(window, message, wParam, lParam, info);
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

bool windowsFourOrLater()
{
    return g_windowsFourOrLater != 0;
}

} // namespace fields

VX_COMPONENT_ENTRY(BaseWndProc, fields::entry)
