#include "forms/remote_form.h"

#include <algorithm>
#include <functional>
#include <new>

#include "components/component_link.h"
#include "components/edit_menu.h"
#include "components/icon_cache.h"
#include "components/object_registry.h"
#include "forms/container.h"
#include "forms/drag.h"
#include "forms/event_path.h"
#include "forms/event_queue.h"
#include "forms/form_definition.h"
#include "forms/form_host.h"
#include "forms/key_message.h"
#include "forms/object_border.h"
#include "forms/object_geometry.h"
#include "forms/picture.h"
#include "forms/styles.h"
#include "forms/subform.h"
#include "forms/tab_order.h"
#include "forms/tooltip.h"
#include "tulbgui/borders.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/crb.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/qkey.h"
#include "vx/win_input.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

using namespace form_definition;

// ---------------------------------------------------------------- forms

tTULBform::tTULBform(FormHost* inst, tTULBobj* parent, qlong type)
    : tTULBobj(inst, parent, type)
    , m_variables(std::make_unique<InstanceVariables>(this))
{
}

tTULBform::~tTULBform()
{
    // The form's window is hidden before its children go: each child's
    // window, hidden as it is destroyed, would otherwise uncover its place
    // and have the siblings there drawn again, walking every field laid
    // over that place, only for the form's window to go with them all
    // (thousands of fields on a few places took the square of their number).
    // Hidden once, the form uncovers its own place once.
    if (m_window && !m_children.empty() && IsWindowVisible(m_window))
        ShowWindow(m_window, SW_HIDE);
    // Children go while the variables they are bound to still exist, the
    // oldest first: each field's window was put on top as it was made, so
    // the window layer takes each one from the end of its lists of
    // siblings, where the newest first would be taken from their fronts.
    // They leave the form's list at once, so that nothing the closing runs
    // walks the fields still to go.
    std::vector<tTULBobj*> children;
    children.swap(m_children);
    for (tTULBobj* child : children) {
        child->m_parent = nullptr;
        delete child;
    }
    if (m_inst)
        releasePages(*m_inst, m_iconPages);
    if (m_inst && m_type == kObjTopForm) {
        m_inst->forms().unlink(this);
    }
}

qrect tTULBform::readAttributes(lsttype& definition)
{
    std::unique_ptr<lsttype> attributes = cellList(definition, 1, kDefAttributes);
    qrect rect { 0, 0, 0, 0 };
    m_windowOptions = 0;
    if (!attributes)
        return rect;
    const qlong left = cellLong(*attributes, 1, kFormLeft);
    const qlong right = cellLong(*attributes, 1, kFormRight);
    const qlong top = cellLong(*attributes, 1, kFormTop);
    const qlong bottom = cellLong(*attributes, 1, kFormBottom);
    // The server's numbers, kept in the window layer's range: it may send
    // any.
    rect = { 0, 0, object_geometry::spanBetween(left, right), object_geometry::spanBetween(top, bottom) };
    if (auto options = cellList(*attributes, 1, kFormWindowOptions))
        m_windowOptions = cellLong(*options, 1, 2);
    setStartField(cellLong(*attributes, 1, kFormStartField));
    m_formFlags = cellLong(*attributes, 1, kFormFlags);
    cellText(*attributes, 1, kFormDefaultName, m_defaultName);
    cellText(*attributes, 1, kFormCancelName, m_cancelName);
    cellText(*attributes, 1, kFormLiveName, m_liveName);
    m_skinNumber = cellLong(*attributes, 1, kFormSkinNumber);
    m_skinMode = cellLong(*attributes, 1, kFormSkinMode);
    return rect;
}

bool tTULBform::open(HWND parentWindow, qlong number, lsttype& definition, fldval* values, lsttype* definitions)
{
    m_formNumber = number;
    m_variables->setValues(values, definitions);
    keepMethodTable(definition);
    if (m_inst && m_iconPages.empty())
        m_iconPages = claimNewPages(*m_inst);
    qrect rect = readAttributes(definition);
    qulong style = kWNDchildStyle;
    // The scroll bars take room of their own: the window grows by them.
    const qlong barRoom = (GetSystemMetrics(SM_CXVSCROLL) + GetSystemMetrics(SM_CYHSCROLL)) / 2 - 1;
    if (m_windowOptions & kFormOptionVertical) {
        style |= WS_VSCROLL;
        rect.right += barRoom;
    }
    if (m_windowOptions & kFormOptionHorizontal) {
        style |= WS_HSCROLL;
        rect.bottom += barRoom;
    }
    WNDborderStruct border = plainBorder();
    m_window = static_cast<HWND>(WNDcreateWindow(parentWindow, style, 0, this, &rect, &border));
    if (!m_window)
        return false;
    applySkin(m_skinNumber, static_cast<qbyte>(m_skinMode));
    m_registered = registerComponentObject(this);
    m_state |= kObjStateSetup | kObjStateEnabled | kObjStateActive;
    createChildren(definition, 0, 0, 0);
    setScrollRanges();
    ShowWindow(m_window, SW_SHOW);
    return true;
}

tTULBobj* tTULBform::namedObject(const str255& name)
{
    if (name.length() == 0)
        return nullptr;
    fldval text;
    text.setChar(name, 0);
    qbool numeric = qfalse;
    const qlong ident = text.getLong(&numeric);
    if (numeric && ident != 0)
        return findByIdent(ident);
    for (tTULBobj* child : m_children) {
        if (child->name() == name)
            return child;
    }
    return nullptr;
}

qlong tTULBform::proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo*)
{
    switch (message) {
    case WM_DESTROY:
        unbindWindowlessChildren(window);
        return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
    case kMsgDrag:
        // A form takes part in a drag as an object without a component:
        // as a parent, and as the window that scrolls for it.
        return static_cast<qbyte>(dragStep(*this, static_cast<qlong>(wParam), lParam));
    case ECM_CANBECURRENT:
    case ECM_ACCEPTSMOUSE:
        return 0;
    case WM_MOUSEMOVE:
        // The pointer on the form itself: a tip of the object it left goes.
        tooltipMouse(*this, window, message, wParam, lParam);
        return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
    case WM_PAINT:
        if (window == m_window) {
            paintWindowlessChildren(window);
            return 0;
        }
        return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
    case WM_ERASEBKGND:
        if (window != m_window)
            return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
        eraseBackground(window, reinterpret_cast<HDC>(wParam));
        return 1;
    case kMsgEnableWindows:
        enableWindows(wParam != 0);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (scrollForm(window, message, wParam, lParam))
            return 0;
        return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
    case kMsgColoursChanged:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_KEYDOWN: {
        if (!m_inst || m_inst->waitingForServer())
            return 1;
        qkey key;
        if (!keyOfMessage(wParam, lParam, key))
            return 1;
        const vchar v = key.getVChar();
        if (v != vcReturn && v != vcEnter && v != vcEscape)
            return 1;
        tTULBobj* target = namedObject(v == vcEscape ? m_cancelName : m_defaultName);
        if (!target || !target->window() || !IsWindowEnabled(target->window()) || !IsWindowVisible(target->window()))
            return 1;
        if (v == vcEscape) {
            // The cancel object gets a Return key of its own.
            qkey returnKey(vcReturn, 0, 0, 0);
            return target->proc(target->window(), WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&returnKey), nullptr);
        }
        m_inst->forms().chainState().holdKeyFor(target);
        runEventPath(*m_inst, target, WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&key), false, false);
        return 0;
    }
    case WM_KEYUP:
    case WM_NCLBUTTONDOWN:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (m_inst)
            m_inst->hostRequest(cTULBhostTakeFocus, nullptr, 0, 0);
        return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
    case kMsgFocus:
        hostFocus((wParam & 1) != 0);
        return 0;
    default:
        return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
    }
}

namespace {

constexpr qshort kFormPropNumber = -25;
// Whether calculation errors of the form's client methods are reported: the
// session option the connect result gave the instance.
constexpr qshort kFormPropReportCalcErrors = -1139;
constexpr qshort kFormPropDefault = -980;
constexpr qshort kFormPropCancel = -985;
constexpr qshort kFormPropLive = -1045;
constexpr qshort kFormPropSkinMode = -1055;
constexpr qshort kFormPropSkinNumber = -1054;

} // namespace

void tTULBform::hostFocus(bool gained)
{
    if (!m_inst)
        return;
    HWND focus = GetFocus();
    // The host window losing the focus to a window of its own form (the
    // current field taking it below) is no loss for the instance.
    if (!gained && focus && (focus == m_window || IsChild(m_window, focus)))
        return;
    m_inst->forms().chainState().noteHostFocus(gained);
    tTULBobj* current = tTULBobj::isValid(m_inst->forms().current()) ? m_inst->forms().current() : nullptr;
    if (!current && gained && m_inst->forms().front() == this) {
        // The focus comes in with no object current: the first object that
        // can take it takes it, through the event path; the last one when a
        // Shift+Tab brought the focus round from the other end.
        const bool backwards = GetKeyState(VK_TAB) < 0 && GetKeyState(VK_SHIFT) < 0;
        if (tTULBobj* first = nextObjectToVisit(*m_inst, backwards))
            runEventPath(*m_inst, first, 0, 0, 0, false, false);
        return;
    }
    if (!current || current->ownerForm() != this || !current->window())
        return;
    // A press takes the focus for the host window while the current field
    // holds it (the field's window is inside the host's): the field never
    // lost it and hears nothing, as a window that keeps the focus does. A
    // second focus-in would select an entry's whole text under a right
    // click, and the edit menu's Paste would replace it all.
    if (!gained || !current->hasFocus())
        SendMessageW(current->window(), kMsgFocus, gained ? 1 : 0, 0);
    // Typed characters go to the focus window: the current field takes the
    // keyboard focus from the host window.
    if (gained && GetFocus() != current->window())
        SetFocus(current->window());
}

bool tTULBform::getProperty(qshort id, fldval& value)
{
    switch (id) {
    case kFormPropReportCalcErrors:
        if (!m_inst)
            return false;
        value.setBool(m_inst->reportsCalcErrors() ? 2 : 1, 0);
        return true;
    case kFormPropNumber:
        value.setLong(m_formNumber);
        return true;
    case kFormPropDefault:
        value.setChar(m_defaultName, 0);
        return true;
    case kFormPropCancel:
        value.setChar(m_cancelName, 0);
        return true;
    case kFormPropLive:
        value.setChar(m_liveName, 0);
        return true;
    case kFormPropSkinMode:
        value.setLong(static_cast<qlong>(WNDgetWindowLong(m_window, kWNDlongSkinMode)));
        return true;
    case kFormPropSkinNumber:
        value.setLong(static_cast<qlong>(WNDgetWindowLong(m_window, kWNDlongSkinKey)));
        return true;
    default:
        return tTULBobj::getProperty(id, value);
    }
}

bool tTULBform::setProperty(qshort id, fldval& value)
{
    switch (id) {
    case kFormPropDefault:
        value.getText(m_defaultName, qfalse);
        return true;
    case kFormPropCancel:
        value.getText(m_cancelName, qfalse);
        return true;
    case kFormPropLive:
        value.getText(m_liveName, qfalse);
        return true;
    case kFormPropSkinMode:
        // A null mode is taken as 0.
        WNDsetWindowLong(
            m_window, kWNDlongSkinMode, value.kind == kStoreNull ? 0 : static_cast<qulong>(value.getLong()));
        InvalidateRect(m_window, nullptr, TRUE);
        return true;
    case kFormPropSkinNumber:
        applySkin(value.getLong(), static_cast<qbyte>(WNDgetWindowLong(m_window, kWNDlongSkinMode)));
        InvalidateRect(m_window, nullptr, TRUE);
        return true;
    case kPropWidth:
    case kPropHeight:
    case kPropLeft:
    case kPropTop:
        // A form's place and size are the host's.
        return false;
    case kPropVertScroll:
    case kPropHorzScroll: {
        const qlong bit = id == kPropVertScroll ? kFormOptionVertical : kFormOptionHorizontal;
        const int bar = id == kPropVertScroll ? SB_VERT : SB_HORZ;
        const bool on = value.getLong() != 0;
        m_windowOptions = on ? (m_windowOptions | bit) : (m_windowOptions & ~bit);
        if (m_window)
            ShowScrollBar(m_window, bar, on ? TRUE : FALSE);
        if (on)
            setScrollRanges();
        return true;
    }
    default:
        return tTULBobj::setProperty(id, value);
    }
}

bool tTULBform::variableInfo(strxxx& name, crbFieldInfo& info)
{
    TULBivarRef* entry = m_variables->findByName(name, 0);
    if (!entry)
        return false;
    fldval value;
    if (!m_variables->getValue(*entry, value))
        return false;
    info = crbFieldInfo {};
    info.type = value.type;
    info.subtype = value.subtype;
    return true;
}

fldval* tTULBform::variableCell(strxxx& name, bool changed)
{
    TULBivarRef* entry = m_variables->findByName(name, 0);
    if (!entry)
        return nullptr;
    fldval* cell = m_variables->cellOf(*entry, changed);
    // Changed by a component, as a field's own change: it goes to the server
    // with the next request even when the server tracks it not yet.
    if (cell && changed)
        m_variables->setAltered(*entry, kIvarValueAltered, true);
    return cell;
}

bool tTULBform::storeChanges(IvarChangeSink& sink)
{
    // The form's own variables, then those of the forms in its subforms.
    bool any = m_variables->storeChanges(m_formNumber, sink);
    if (storeSubformChanges(this, sink))
        any = true;
    return any;
}
