/*
 * Reads, answers and sets the object properties that are kept in ObjectExtras or on the object's
 * window. readExtraAttributes fills the extras from the attribute row, and the get and set
 * functions then switch on the property id. Border type and sizeability are not stored in the
 * extras: they are read from and written to the window, so setting them fails for a windowless
 * object. Edge floats are stored in another bit coding than the property uses, and a pair of
 * functions converts between the two.
 */
#include "forms/object_extras.h"

#include "forms/object_border.h"
#include "forms/remote_form.h"
#include "forms/styles.h"
#include "tulbgui/borders.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/tulb_protocol.h"

namespace {

using tulb_form::kAttrBackgroundTheme;
using tulb_form::kAttrDrag;
using tulb_form::kAttrDragIcon;
using tulb_form::kAttrEdgeFloats;

constexpr qshort kPropDragSetting = -548;
constexpr qshort kPropEdgeFloats = -470;
constexpr qshort kPropSizeable = -438;
// Edge-float values with these bits name a window component type.
constexpr qlong kComponentTypeBits = 0xFFF0;

// A window component of the window layer: a type other than plain (0)
// and the plain-window marker (16).
bool isWindowComponent(tTULBobj& object)
{
    if (object.objectType() == kObjWindowless || !object.window())
        return false;
    const qulong type = WNDgetWindowLong(object.window(), kWNDlongComponentType);
    return type != 0 && type != 16;
}

qlong cellLong(lsttype& list, qshort column)
{
    if (column > list.colCnt() || list.rowCnt() < 1)
        return 0;
    fldval cell;
    if (list.getColVal(1, column, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

// The low 24 bits are the flags, the next four the setting and the top four the mode: 0x21004000
// gives flags 0x4000, setting 1 and mode 2.
void setDrag(ObjectExtras& extras, qulong packed)
{
    extras.dragFlags = packed & 0x00FFFFFF;
    extras.dragSetting = static_cast<qbyte>((packed >> 24) & 0x0F);
    extras.dragMode = static_cast<qbyte>((packed >> 28) & 0x0F);
}

} // namespace

// Each axis takes two bits of the result. Property 5 (1 and 4) is stored as 2 + 8 = 10, and
// property 10 (2 and 8) as 3 + 12 = 15.
qlong edgeFloatsOfProperty(qlong value)
{
    // Left wins over right, top over bottom: bit 0 alone makes the right
    // edge follow (2), bit 1 both edges (3).
    qlong stored = (value & 1) ? 2 : (value & 2) ? 3 : 0;
    stored += (value & 4) ? 8 : (value & 8) ? 12 : 0;
    return stored;
}

// Each pair of bits is compared whole, 3 before 2, and a stored 1 or 4 alone gives nothing. Stored
// 15 reads back as 2 + 8 = 10. A property value of 3 was stored as 2, so it reads back as 1.
qlong propertyOfEdgeFloats(qlong stored)
{
    qlong value = 0;
    if ((stored & 3) == 3)
        value |= 2;
    else if ((stored & 3) == 2)
        value |= 1;
    if ((stored & 12) == 12)
        value |= 8;
    else if ((stored & 12) == 8)
        value |= 4;
    return value;
}

// A column missing from the row reads as 0, so a short row gives drag mode 0. The text style is
// not read here, and a windowed object keeps the edge floats it has.
void readExtraAttributes(ObjectExtras& extras, lsttype& attributes, bool windowless)
{
    setDrag(extras, static_cast<qulong>(cellLong(attributes, kAttrDrag)));
    extras.dragIcon = cellLong(attributes, kAttrDragIcon);
    extras.backgroundTheme = cellLong(attributes, kAttrBackgroundTheme);
    // Bits 4-15 of column 21 are window component type bits, not floats.
    if (windowless)
        extras.edgeFloats = edgeFloatsOfProperty(cellLong(attributes, kAttrEdgeFloats) & 0x0F);
}

bool getExtraProperty(tTULBobj& object, qshort id, fldval& value)
{
    ObjectExtras& extras = object.m_extras;
    switch (id) {
    case kPropDragIconId:
        value.setLong(extras.dragIcon);
        return true;
    case kPropDragSetting:
        value.setLong(extras.dragSetting);
        return true;
    case kPropDropObjects:
        value.setLong(static_cast<qlong>(extras.dragFlags));
        return true;
    case kPropDragMode:
        value.setLong(extras.dragMode);
        return true;
    case kPropEdgeFloats:
        value.setLong(propertyOfEdgeFloats(extras.edgeFloats));
        return true;
    case kPropSizeable:
        // The boolean is passed as 2 for sizeable and 1 for not; an object that is no window
        // component gets 1.
        value.setBool(
            isWindowComponent(object) && (WNDgetWindowLong(object.window(), kWNDlongFlags) & kWNDflagSizeable) ? 2 : 1,
            0);
        return true;
    case kPropBorderType: {
        // The structure starts zeroed, so an object without a window of its own answers border
        // type 0.
        WNDborderStruct border {};
        if (object.objectType() != kObjWindowless && object.window())
            WNDgetBorderSpec(object.window(), &border);
        value.setLong(border.type);
        return true;
    }
    case kPropFieldStyle:
        value.setChar(extras.hasStyle ? extras.styleName : str255(), 0);
        return true;
    case kPropBackgroundTheme:
        value.setLong(extras.backgroundTheme);
        return true;
    default:
        return false;
    }
}

// A refusal, such as a border type for a windowless object, returns false with handled still true;
// only an unknown id clears handled. The caller needs both to tell the two cases apart.
bool setExtraProperty(tTULBobj& object, qshort id, fldval& value, bool& handled)
{
    ObjectExtras& extras = object.m_extras;
    handled = true;
    // The style property holds a name, which its own case reads as text, so it is not read as a
    // number here.
    const qlong number = id == kPropFieldStyle ? 0 : value.getLong();
    switch (id) {
    case kPropDragIconId:
        extras.dragIcon = number;
        return true;
    case kPropDragSetting:
        // Four bits are kept, the same width setDrag unpacks: 18 is stored as 2.
        extras.dragSetting = static_cast<qbyte>(number & 0x0F);
        return true;
    case kPropDropObjects:
        extras.dragFlags = static_cast<qulong>(number) & 0x00FFFFFF;
        return true;
    case kPropDragMode:
        extras.dragMode = static_cast<qbyte>(number & 0x0F);
        return true;
    case kPropEdgeFloats:
        // Bits in 0xFFF0 retype a windowed object's window instead.
        if (number & kComponentTypeBits) {
            if (object.objectType() == kObjWindowless || !object.window())
                return false;
            // Only the type bits are passed on: 0x35 asks for type 0x30, and its low bits 5 are
            // dropped. The stored edge floats stay as they were.
            return WNDchangeComponentId(object.window(), static_cast<qulong>(number & kComponentTypeBits)) != 0;
        }
        extras.edgeFloats = edgeFloatsOfProperty(number & 0x0F);
        return true;
    case kPropSizeable: {
        // Only window components can be sized by hand.
        if (!isWindowComponent(object))
            return false;
        // The other flags share this window value, so it is read, changed in one bit and written
        // back whole.
        const qulong flags = WNDgetWindowLong(object.window(), kWNDlongFlags);
        WNDsetWindowLong(
            object.window(), kWNDlongFlags, number != 0 ? (flags | kWNDflagSizeable) : (flags & ~kWNDflagSizeable));
        return true;
    }
    case kPropBackgroundTheme:
        extras.backgroundTheme = number;
        if (object.objectType() != kObjWindowless && object.window()) {
            WNDsetWindowLong(object.window(), kWNDlongUser, static_cast<qulong>(number));
            const bool clientOnly = object.fieldNumber() >= kClientOnlyFieldBase;
            // The object is told after the extras and the window both hold the new theme, so its
            // handler finds the same value in either place.
            object.proc(object.window(), kMsgColoursChanged, clientOnly ? 0x8000 : 0, 0, nullptr);
        }
        return true;
    case kPropBorderType:
        if (object.objectType() == kObjWindowless || !object.window())
            return false;
        setBorderType(object.window(), static_cast<qshort>(number));
        return true;
    case kPropFieldStyle: {
        str255 name;
        value.getText(name, qfalse);
        // The name is checked before anything is stored, so an unknown style leaves the previous
        // one in force.
        if (!styleExists(object.host(), name))
            return false;
        extras.styleName.set(name);
        extras.hasStyle = true;
        // The notice goes out last, when the new name and the flag are both in place.
        sendFontNotice(object);
        return true;
    }
    default:
        handled = false;
        return false;
    }
}
