/*
 * Answers and changes the properties of a form field by number. Positive ids go straight to the
 * field's component. Other ids are matched against the built-in ones, then the extras kept beside
 * the object, and last the component. A change is stored in the object first and then, where the
 * display depends on it, announced through a notice, a repaint or a window move. False means that
 * nobody took the id or that the change was refused.
 */
#include "forms/form_object.h"

#include "components/component_link.h"
#include "forms/form_definition.h"
#include "forms/form_host.h"
#include "forms/object_border.h"
#include "forms/object_geometry.h"
#include "forms/remote_form.h"
#include "forms/styles.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/crb.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "vx/win_user.h"

using namespace form_definition;

namespace {

// Built-in property ids.
constexpr qshort kPropName = -1;
constexpr qshort kPropIdent = -25;
constexpr qshort kPropVisible = -446;
constexpr qshort kPropExtraValue = -1091;

} // namespace

bool tTULBobj::getProperty(qshort id, fldval& value)
{
    // With no component linked, a positive id answers false and the value is left as it came.
    if (id > 0)
        return m_link && m_link->getPropertyById(m_window, id, value);
    const RECT rect = rectInParent();
    switch (id) {
    case kPropName:
        value.setChar(m_name, 0);
        return true;
    case kPropIdent:
        value.setLong(m_ident);
        return true;
    case kPropLeft:
        value.setLong(rect.left);
        return true;
    case kPropTop:
        value.setLong(rect.top);
        return true;
    case kPropWidth:
        value.setLong(rect.right - rect.left);
        return true;
    case kPropHeight:
        value.setLong(rect.bottom - rect.top);
        return true;
    case kPropEnabled:
        // This is the effective state, not the object's own flag, so it need not match what was
        // last set through setProperty. The active state below is read the same way.
        value.setBool(isEffectivelyEnabled() ? 2 : 1, 0); // 1 false, 2 true
        return true;
    case kPropActive:
        value.setBool(isEffectivelyActive() ? 2 : 1, 0);
        return true;
    case kPropVisible:
        value.setBool(isVisible() ? 2 : 1, 0);
        return true;
    case kPropDisableScrollOnRedraw:
        value.setBool((m_state & kObjStateNoScrollOnRedraw) ? 2 : 1, 0);
        return true;
    case kPropForeColor:
        // Colours are kept unsigned but travel as signed numbers, so one with its top bit set
        // reads as negative. The cast back in setProperty restores the same bits.
        value.setLong(static_cast<qlong>(m_foreColour));
        return true;
    case kPropBackColor:
        value.setLong(static_cast<qlong>(m_backColour));
        return true;
    case kPropBackPattern:
        value.setLong(m_backPattern);
        return true;
    case kPropTextColor:
        value.setLong(static_cast<qlong>(m_textColour));
        return true;
    case kPropFont:
        value.setLong(m_fontIndex);
        return true;
    case kPropFontSize:
        value.setLong(m_fontSize);
        return true;
    case kPropFontStyle:
        value.setLong(m_fontStyle);
        return true;
    case kPropJustification:
        value.setLong(m_justification);
        return true;
    case kPropTooltip:
        value.setChar(m_tooltip, 0);
        return true;
    case kPropDataName:
        value.setChar(m_variableName, 0);
        return true;
    case kPropExtraValue:
        // An extra value that holds nothing is answered as an empty character value, so the caller
        // gets a typed result.
        if (m_extraValue.kind == kStoreEmpty)
            value.setEmpty(fftCharacter, 0);
        else
            value.assign(m_extraValue);
        return true;
    default:
        // Drag settings, edge floats, border type, text style and the
        // background theme are kept beside the object (object_extras).
        if (getExtraProperty(*this, id, value))
            return true;
        // The component is asked last, so it cannot override an id answered above.
        return m_link && m_link->getPropertyById(m_window, id, value);
    }
}

// The name and the ident have no case of their own here, so setting them falls through to the
// extras and then to the component.
bool tTULBobj::setProperty(qshort id, fldval& value)
{
    if (id > 0)
        return m_link && m_link->setPropertyById(m_window, id, value);
    // Taken before anything changes: the geometry cases replace one of its four values and keep
    // the other three.
    const RECT rect = rectInParent();
    const qlong number = value.getLong();
    switch (id) {
    case kPropLeft:
    case kPropTop:
    case kPropWidth:
    case kPropHeight: {
        if (!m_window)
            return false;
        // Width and height move the right or bottom edge; left and top move
        // the object and keep its size.
        qlong left = rect.left;
        qlong top = rect.top;
        qlong width = rect.right - rect.left;
        qlong height = rect.bottom - rect.top;
        // For an object from 10 to 110 across, setting left to 30 gives 30 to 130, while setting
        // width to 50 gives 10 to 60.
        if (id == kPropLeft)
            left = number;
        else if (id == kPropTop)
            top = number;
        else if (id == kPropWidth)
            width = number;
        else
            height = number;
        if (m_type == kObjWindowless) {
            // Its own rectangle in the window it is drawn in; that window
            // stays as it is.
            const bool shown = isVisible();
            // Invalidated once with the old rectangle and once with the new, so that the area left
            // behind is repainted as well as the area now covered. The first call must come before
            // m_rect changes.
            if (shown)
                invalidateWindowless();
            m_rect = object_geometry::objectRect(left, top, width, height);
            if (shown)
                invalidateWindowless();
            return true;
        }
        MoveWindow(m_window, left, top, width, height, TRUE);
        return true;
    }
    case kPropEnabled:
        setEnabled(number != 0);
        return true;
    case kPropActive:
        if (number != 0)
            m_state |= kObjStateActive;
        else
            m_state &= static_cast<qbyte>(~kObjStateActive);
        // Sent after the flag has changed, so that whatever the descendants work out from it uses
        // the new value.
        noticeDescendants();
        return true;
    case kPropVisible:
        setVisible(number != 0);
        return true;
    case kPropDisableScrollOnRedraw:
        // Only this bit changes: a state of 0x03 becomes 0x83 when set and returns to 0x03 when
        // cleared.
        if (number != 0)
            m_state |= kObjStateNoScrollOnRedraw;
        else
            m_state &= static_cast<qbyte>(~kObjStateNoScrollOnRedraw);
        return true;
    case kPropForeColor:
        m_foreColour = static_cast<qulong>(number);
        // The new value must be stored before the notice goes out, because a receiver that reads
        // the property back during the notice has to find it. The same order holds for the cases
        // below.
        notice(kMsgColoursChanged);
        return true;
    case kPropBackColor:
        m_backColour = static_cast<qulong>(number);
        notice(kMsgColoursChanged);
        return true;
    case kPropBackPattern:
        m_backPattern = static_cast<qshort>(number);
        notice(kMsgColoursChanged);
        return true;
    case kPropTextColor:
        m_textColour = static_cast<qulong>(number);
        // The text colour is announced with the font settings, not with the other two colours.
        notice(kMsgTextSpec);
        return true;
    case kPropFont:
        m_fontIndex = static_cast<qshort>(number);
        notice(kMsgTextSpec);
        return true;
    case kPropFontSize:
        // Only the low nine bits are kept, so sizes run from 0 to 511: 512 becomes 0 and 520
        // becomes 8.
        m_fontSize = static_cast<qshort>(number & 0x1FF);
        notice(kMsgTextSpec);
        return true;
    case kPropFontStyle:
        m_fontStyle = static_cast<qbyte>(number);
        notice(kMsgTextSpec);
        return true;
    case kPropJustification:
        m_justification = number;
        notice(kMsgTextSpec);
        return true;
    case kPropTooltip:
        value.getText(m_tooltip, qfalse);
        return true;
    case kPropDataName: {
        tTULBform* owner = ownerForm();
        str255 name;
        value.getText(name, qfalse);
        // The name is looked up among the owning form's variables. An unknown name, or an object
        // without a form, fails here with the old binding and name still in place.
        TULBivarRef* entry = owner ? owner->variables().findByName(name, 0) : nullptr;
        if (!entry)
            return false;
        m_binding = entry;
        m_variableName.set(name);
        // Must follow the new binding, since it sends the bound variable's value: the component
        // then shows the new variable at once.
        pushPrimaryData();
        return true;
    }
    case kPropExtraValue:
        // Null clears the value just as empty does, so a null is not remembered as one.
        if (value.kind == kStoreEmpty || value.kind == kStoreNull)
            m_extraValue.reset();
        else
            m_extraValue.assign(value);
        m_extraValue.makeOwnCopy();
        return true;
    default: {
        // Drag settings, edge floats, border type, text style and the
        // background theme are kept beside the object (object_extras).
        bool handled = false;
        // The handled flag tells an id the extras do not know from one they refused: a refusal
        // returns false at once, and only an unknown id goes on to the component.
        const bool set = setExtraProperty(*this, id, value, handled);
        if (handled)
            return set;
        return m_link && m_link->setPropertyById(m_window, id, value);
    }
    }
}
