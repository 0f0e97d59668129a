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
#include "forms/key_message.h"
#include "forms/object_border.h"
#include "forms/picture.h"
#include "forms/styles.h"
#include "forms/subform.h"
#include "forms/tooltip.h"
#include "instance/executive_bridge.h"
#include "instance/request_protocol.h"
#include "instance/tulb_inst.h"
#include "tulbgui/backgrounds.h"
#include "tulbgui/borders.h"
#include "tulbgui/window.h"
#include "tulbmain/crb.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/qkey.h"
#include "vx/handles.h"
#include "vx/win_input.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace {

// Attribute row columns.
constexpr qshort kAttrVariable = 3;
constexpr qshort kAttrLeft = 4;
constexpr qshort kAttrTop = 5;
constexpr qshort kAttrWidth = 6;
constexpr qshort kAttrHeight = 7;
constexpr qshort kAttrFlags = 12;
constexpr qshort kAttrOptions = 13;
constexpr qshort kAttrLibrary = 45;
constexpr qshort kAttrComponent = 46;
constexpr qshort kAttrEvents = 49;
// Stored component properties begin here: a count and ids, then values.
constexpr qshort kAttrStoredProperties = 101;
constexpr qshort kAttrTooltip = 50;
constexpr qshort kAttrTextStyle = 47;

// Form attribute row columns.
constexpr qshort kFormLeft = 8;
constexpr qshort kFormRight = 9;
constexpr qshort kFormTop = 10;
constexpr qshort kFormBottom = 11;
constexpr qshort kFormStartField = 20;
constexpr qshort kFormDefaultName = 41;
constexpr qshort kFormCancelName = 42;
constexpr qshort kFormFlags = 43;
constexpr qshort kFormLiveName = 48;
constexpr qshort kFormSkinNumber = 50;
constexpr qshort kFormSkinMode = 51;

constexpr qshort kFormWindowOptions = 5;
// Window options (column 2 of the row in column 5).
constexpr qlong kFormOptionHorizontal = 1 << 3;
constexpr qlong kFormOptionVertical = 1 << 4;

// Asks a scrolled window for its step in pixels (0: the usual 8).
constexpr UINT kMessageScrollStep = 1078;
// A child window moved (to the parent object).
constexpr UINT kMessageChildMoved = 1040;
// Edge floats of windowless objects: the edges that follow a size change.
constexpr qlong kEdgeLeft = 1;
constexpr qlong kEdgeRight = 2;
constexpr qlong kEdgeTop = 4;
constexpr qlong kEdgeBottom = 8;

// Form definition columns.
constexpr qshort kDefAttributes = 3;
constexpr qshort kDefServerObjects = 4;
constexpr qshort kDefMethodTable = 5;

// Method table: a line's first and last class index, and the column of the
// method list of class index 0; a method line's columns.
constexpr qshort kMethodsFirstClass = 1;
constexpr qshort kMethodsLastClass = 2;
constexpr qshort kMethodsClassBase = 3;
constexpr qshort kMethodName = 1;
constexpr qshort kMethodNumber = 7;
constexpr qshort kMethodKind = 8;
constexpr qshort kMethodFirstId = 9;
constexpr qshort kMethodSecondId = 10;
// A subform form's own methods: line 1, every class index.
constexpr qshort kFormMethodsHighestClass = 999;

constexpr qulong kChildStyle = 0x46000000; // child, clip siblings, clip children
constexpr qulong kDisabledStyle = 0x08000000;

// Notices an object sends to its own window procedure.
constexpr qulong kNoticeEnabled = 1026;
constexpr qulong kNoticeDisabled = 1027;
constexpr qulong kNoticeColour = 1028;
// Sent by the plug-in's progress window: 0 disables, 1 enables again.
constexpr qulong kMessageEnableWindows = 1067;
constexpr qulong kNoticeFont = 1029;

qlong cellLong(lsttype& list, qlong row, qshort column)
{
    if (column > list.colCnt())
        return 0;
    fldval cell;
    if (list.getColVal(row, column, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

void cellText(lsttype& list, qlong row, qshort column, strxxx& out)
{
    out.set();
    if (column > list.colCnt())
        return;
    fldval cell;
    if (list.getColVal(row, column, fftCharacter, 0, cell) == 0)
        cell.getText(out, qfalse);
}

// A copy of the list or row held by a cell, null when none.
std::unique_ptr<lsttype> cellList(lsttype& list, qlong row, qshort column)
{
    if (column > list.colCnt())
        return nullptr;
    fldval cell;
    if (list.getColVal(row, column, fftList, 0, cell) != 0 || cell.kind != kStoreList || !cell.data.list)
        return nullptr;
    qshort err = 0;
    std::unique_ptr<lsttype> copy(new (std::nothrow) lsttype(*cell.data.list, &err));
    if (copy && err != 0)
        copy.reset();
    return copy;
}

// The stored component properties of an attribute row, as a row of their
// own (column 101 on), for the component's construction.
crbtype* storedPropertiesRow(lsttype& attributes)
{
    crbtype* row = CRBcreate();
    if (!row)
        return nullptr;
    for (qshort column = kAttrStoredProperties; column <= attributes.colCnt(); ++column) {
        const crbFieldInfo info = attributes.getColInfo(column);
        fldval cell;
        if (attributes.getColVal(1, column, info.type, info.subtype, cell) == 0)
            CRBsetData(row, column, &cell);
    }
    return row;
}

WNDborderStruct plainBorder()
{
    WNDborderStruct border {};
    border.pen.width = 1;
    border.value1 = border.value2 = border.value3 = 2;
    border.value4 = 0x80000034;
    return border;
}

} // namespace

// ---------------------------------------------------------------- objects

tTULBobj::tTULBobj(tTULBinst* inst, tTULBobj* parent, qlong type)
    : m_inst(inst)
    , m_parent(parent)
    , m_type(type)
{
    vxLiveAdd(this);
    if (parent)
        parent->m_children.push_back(this);
}

tTULBobj::~tTULBobj()
{
    forgetDragObject(this);
    forgetTooltipObject(this);
    if (m_inst) {
        dropEventsOf(*m_inst, this);
        if (m_inst->m_currentField == this)
            m_inst->m_currentField = nullptr;
        if (m_inst->m_pendingKeyObject == this)
            m_inst->m_pendingKeyObject = nullptr;
    }
    // Children first, so that their components are destructed before ours.
    while (!m_children.empty()) {
        tTULBobj* child = m_children.back();
        m_children.pop_back();
        child->m_parent = nullptr;
        delete child;
    }
    unbind();
    if (m_parent) {
        auto& siblings = m_parent->m_children;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (*it == this) {
                siblings.erase(it);
                break;
            }
        }
    }
    m_magic = 0;
    vxLiveRemove(this);
}

bool tTULBobj::isValid(const void* pointer)
{
    return pointer && vxLiveContains(pointer) && static_cast<const tTULBobj*>(pointer)->m_magic == kObjMagic;
}

bool tTULBobj::create(HWND parentWindow, lsttype& attributes)
{
    if (isSetup())
        return true;
    const qlong left = cellLong(attributes, 1, kAttrLeft);
    const qlong top = cellLong(attributes, 1, kAttrTop);
    const qlong width = cellLong(attributes, 1, kAttrWidth);
    const qlong height = cellLong(attributes, 1, kAttrHeight);
    const qlong flags = cellLong(attributes, 1, kAttrFlags);
    const qlong options = cellLong(attributes, 1, kAttrOptions);
    readExtraAttributes(m_extras, attributes, m_type == kObjWindowless);
    if (options & 0x08)
        m_state |= kObjStateBit7;
    cellText(attributes, 1, kAttrTooltip, m_tooltip);

    if (m_type == kObjWindowless) {
        // Drawn in its container's window, at its own rectangle there;
        // neither enabled nor active. With a component library its
        // component is made and draws through ECM_PAINTWINDOWLESS.
        m_window = parentWindow;
        m_rect = { left, top, left + width - 1, top + height - 1 };
        m_state &= static_cast<qbyte>(~(kObjStateEnabled | kObjStateActive));
        if (flags & 1)
            m_state |= kObjStateHidden;
        // Its component finds it by its field number.
        if (!m_registered)
            m_registered = registerComponentObject(this);
        attachComponent(attributes);
        m_state |= kObjStateSetup;
        if (m_binding)
            pushPrimaryData();
        if (parentWindow && !(flags & 1)) {
            RECT area { left, top, left + width, top + height };
            InvalidateRect(parentWindow, &area, TRUE);
        }
        return true;
    }

    if (!(flags & 2))
        m_state |= kObjStateActive;
    qulong style = kChildStyle;
    if (options & 0x200)
        style |= kDisabledStyle;
    else
        m_state |= kObjStateEnabled;
    if (flags & (1 << 13))
        style |= WS_HSCROLL;
    if (flags & (1 << 14))
        style |= WS_VSCROLL;
    qrect rect { left, top, left + width - 1, top + height - 1 };
    WNDborderStruct border = objectBorderOf(attributes);
    // Every message reaches the object's procedure: typed characters
    // (WM_CHAR) too, which the window layer does not route by itself.
    m_window = static_cast<HWND>(WNDcreateWindow(parentWindow, style, kWNDflagRouteAll, this, &rect, &border));
    if (!m_window)
        return false;
    m_registered = registerComponentObject(this);
    if (m_extras.backgroundTheme)
        WNDsetWindowLong(m_window, kWNDlongUser, static_cast<qulong>(m_extras.backgroundTheme));

    if (m_type == kObjComponentField)
        attachComponent(attributes);
    m_state |= kObjStateSetup;
    if (m_binding)
        pushPrimaryData();
    if (!(flags & 1))
        ShowWindow(m_window, SW_SHOW);
    return true;
}

void tTULBobj::attachComponent(lsttype& attributes)
{
    // Column 49 is a row whose column 2 lists the event ids: column 1 of
    // its rows, or the rows' values when it is a text list.
    if (auto eventRow = cellList(attributes, 1, kAttrEvents)) {
        if (auto events = cellList(*eventRow, 1, 2)) {
            const bool textList = events->listType() == listText;
            for (qlong row = 1; row <= events->rowCnt(); ++row)
                m_events.push_back(textList ? events->getRowValue(row) : cellLong(*events, row, 1));
        }
    }
    str255 variable;
    cellText(attributes, 1, kAttrVariable, variable);
    m_variableName.set(variable);
    tTULBform* owner = ownerForm();
    if (variable.length() && owner)
        m_binding = owner->variables().findByName(variable, 0);
    str255 library;
    str255 component;
    cellText(attributes, 1, kAttrLibrary, library);
    cellText(attributes, 1, kAttrComponent, component);
    if (library.length() && component.length()) {
        m_link = new (std::nothrow) tTULBcomp(this);
        if (m_link) {
            m_link->attach(library, component);
            // A text style: its looks before the component is made,
            // its stored property values after.
            const bool styled = useTextStyle(*this, cellLong(attributes, 1, kAttrTextStyle));
            if (styled)
                applyStyle(*this, m_extras.styleName, kStyleBeforeConstruct);
            crbtype* stored = storedPropertiesRow(attributes);
            m_link->construct(m_window, stored);
            if (stored)
                CRBdestroy(stored);
            if (styled)
                applyStyle(*this, m_extras.styleName, kStyleStoredValues);
        }
    }
}

void tTULBobj::unbind()
{
    if (m_link) {
        // A windowless component is told by its field number, not a window.
        if (m_window || m_type == kObjWindowless)
            m_link->destruct(m_type == kObjWindowless ? nullptr : m_window);
        m_link->detach();
        delete m_link;
        m_link = nullptr;
    }
    if (m_registered) {
        unregisterComponentObject(this);
        m_registered = false;
    }
    m_state &= static_cast<qbyte>(~kObjStateSetup);
    if (m_type != kObjWindowless && m_window) {
        HWND window = m_window;
        m_window = nullptr;
        WNDdestroyWindow(window);
    }
}

qlong tTULBobj::formNumber()
{
    return m_parent ? m_parent->formNumber() : 0;
}

HWND tTULBobj::partWindow(qlong)
{
    return m_window;
}

void tTULBobj::invalidateWindowless()
{
    if (!m_window)
        return;
    const POINT scrolled = scrollOffset(m_window);
    RECT own { m_rect.left - scrolled.x, m_rect.top - scrolled.y, m_rect.right + 1 - scrolled.x,
        m_rect.bottom + 1 - scrolled.y };
    InvalidateRect(m_window, &own, TRUE);
}

void tTULBobj::unbindWindowlessChildren(HWND window)
{
    // Their components go while the library is surely still there, as the
    // components of windowed children do with their windows.
    for (tTULBobj* child : m_children) {
        if (child->m_type == kObjWindowless && child->m_window == window) {
            child->unbind();
            child->m_window = nullptr;
        }
    }
}

void tTULBobj::followResize(qlong dx, qlong dy)
{
    const qlong floats = m_extras.edgeFloats;
    if (m_type != kObjWindowless || !(floats & 0x0F) || (dx == 0 && dy == 0))
        return;
    const bool shown = isVisible();
    if (shown)
        invalidateWindowless();
    if (floats & kEdgeLeft)
        m_rect.left += dx;
    if (floats & kEdgeRight)
        m_rect.right += dx;
    if (floats & kEdgeTop)
        m_rect.top += dy;
    if (floats & kEdgeBottom)
        m_rect.bottom += dy;
    if (shown)
        invalidateWindowless();
}

void tTULBobj::windowlessChildrenFollow(HWND window, LPARAM windowPos)
{
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(windowPos);
    if (!pos || (pos->flags & SWP_NOSIZE) || !window)
        return;
    RECT now {};
    if (!GetWindowRect(window, &now))
        return;
    const qlong dx = pos->cx - (now.right - now.left);
    const qlong dy = pos->cy - (now.bottom - now.top);
    for (tTULBobj* child : m_children) {
        if (child->m_type == kObjWindowless && child->m_window == window)
            child->followResize(dx, dy);
    }
}

void tTULBobj::paintPart(HWND window, const WNDpaintStruct& paint)
{
    if (!isVisible() || !m_link)
        return;
    WNDpaintStruct copy = paint;
    const POINT scrolled = scrollOffset(window);
    RECT own { m_rect.left - scrolled.x, m_rect.top - scrolled.y, m_rect.right + 1 - scrolled.x,
        m_rect.bottom + 1 - scrolled.y };
    RECT meet {};
    if (!IntersectRect(&meet, &own, &paint.paint))
        return;
    copy.paint = own;
    m_link->sendToComponent(window, ECM_PAINTWINDOWLESS, 0, reinterpret_cast<LPARAM>(&copy), nullptr, false);
}

void tTULBobj::paintWindowlessChildren(HWND window)
{
    WNDpaintStruct paint {};
    if (!WNDbeginPaint(window, &paint))
        return;
    for (tTULBobj* child : m_children) {
        if (child->m_type == kObjWindowless && child->m_window == window)
            child->paintPart(window, paint);
    }
    WNDendPaint(window, &paint);
}

POINT tTULBobj::scrollOffset(HWND window)
{
    POINT offset { 0, 0 };
    if (!window)
        return offset;
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    if (style & WS_HSCROLL)
        offset.x = GetScrollPos(window, SB_HORZ) * 8;
    if (style & WS_VSCROLL)
        offset.y = GetScrollPos(window, SB_VERT) * 8;
    return offset;
}

void tTULBobj::scrollIntoView(HWND window, RECT rect)
{
    if (!isSetup() || !m_parent)
        return;
    for (HWND w = window; w; w = GetParent(w)) {
        const LONG style = GetWindowLongW(w, GWL_STYLE);
        for (const int bar : { SB_VERT, SB_HORZ }) {
            if (!(style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)))
                continue;
            SCROLLINFO info {};
            info.cbSize = sizeof info;
            info.fMask = SIF_ALL;
            if (!GetScrollInfo(w, bar, &info))
                continue;
            const qlong minimum = info.nMin;
            const qlong position = info.nPos;
            const qlong page = static_cast<qlong>(info.nPage);
            const qlong start = bar == SB_VERT ? rect.top : rect.left;
            // Inclusive end, as the rectangles of objects are.
            const qlong end = (bar == SB_VERT ? rect.bottom : rect.right) - 1;
            const qlong first = minimum + (start + 8 * (position - minimum)) / 8;
            const qlong last = minimum + (end + 8 * (position - minimum)) / 8;
            qlong wanted = position;
            if (first < position)
                wanted = first;
            else if (last < position + page)
                wanted = position;
            else
                wanted = std::min(last + 1 - page, first);
            if (wanted == position)
                continue;
            const qulong message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
            m_parent->proc(w, message, 4, wanted, nullptr);
            m_parent->proc(w, message, 8, 0, nullptr);
            const qlong now = GetScrollPos(w, bar);
            const qlong moved = 8 * (position - now);
            if (bar == SB_VERT)
                OffsetRect(&rect, 0, moved);
            else
                OffsetRect(&rect, moved, 0);
        }
        HWND parent = GetParent(w);
        if (!parent)
            break;
        MapWindowPoints(w, parent, reinterpret_cast<LPPOINT>(&rect), 2);
    }
}

void tTULBobj::createChildren(lsttype& definition, qlong containerNumber, qlong base, qlong group)
{
    // Client-only objects (column 8) are numbered from 0x4000 on, server
    // objects (column 4) by their row. The low 16 bits of an object's
    // column 29 name its container by row, relative to the base; the high
    // bits are the page of the container it is shown on (0: the first).
    for (const qshort listColumn : { qshort { 8 }, qshort { 4 } }) {
        std::unique_ptr<lsttype> objects = cellList(definition, 1, listColumn);
        if (!objects)
            continue;
        const bool clientOnly = listColumn == 8;
        for (qlong row = 1; row <= objects->rowCnt(); ++row) {
            const qlong objectGroup = static_cast<qlong>(static_cast<qulong>(cellLong(*objects, row, 7)) >> 16);
            if (containerNumber != 0 && objectGroup != group)
                continue;
            std::unique_ptr<lsttype> attributes = cellList(*objects, row, 5);
            if (!attributes)
                continue;
            const qlong placement = cellLong(*attributes, 1, 29);
            const qlong container = base + (placement & 0xFFFF);
            if (container != containerNumber)
                continue;
            const qlong kind = cellLong(*attributes, 1, 2);
            tTULBobj* object = nullptr;
            if (clientOnly)
                object = kind == kKindPicture ? makePictureObject(m_inst, this)
                                              : new (std::nothrow) tTULBobj(m_inst, this, kObjWindowless);
            else if (kind == kKindSubform)
                object = makeSubformObject(m_inst, this);
            else if (kind == kKindContainer)
                object = makeContainerObject(m_inst, this);
            else
                object = new (std::nothrow) tTULBobj(m_inst, this, kObjComponentField);
            if (!object)
                continue;
            object->m_ident = cellLong(*objects, row, 1);
            object->m_fieldNumber = static_cast<qshort>(clientOnly ? kClientOnlyFieldBase + row : row);
            object->m_groupNumber = static_cast<qshort>(objectGroup);
            object->m_containerNumber = base + placement;
            if (clientOnly) {
                fldval extra;
                const crbFieldInfo info = objects->colCnt() >= 9 ? objects->getColInfo(9) : crbFieldInfo {};
                if (objects->colCnt() >= 9 && objects->getColVal(row, 9, info.type, info.subtype, extra) == 0
                    && extra.kind != kStoreEmpty && extra.kind != kStoreNull) {
                    object->m_extraValue.assign(extra);
                    object->m_extraValue.makeOwnCopy();
                }
            } else {
                cellText(*objects, row, 2, object->m_name);
            }
            if (!object->create(partWindow(object->m_containerNumber), *attributes)) {
                delete object;
                continue;
            }
            if (!clientOnly && kind == kKindContainer) {
                // The container's objects: its row is their container
                // number; the base is the row before its group's first.
                qlong first = row;
                for (qlong other = 1; other <= objects->rowCnt(); ++other) {
                    if (static_cast<qlong>(static_cast<qulong>(cellLong(*objects, other, 7)) >> 16) == objectGroup) {
                        first = other;
                        break;
                    }
                }
                object->createChildren(definition, row, first - 1, objectGroup);
                if (auto* box = dynamic_cast<tTULBcontainer*>(object))
                    box->setScrollRanges();
            }
        }
    }
}

bool tTULBobj::isLiveObject()
{
    if (m_type == kObjTopForm || m_type == kObjSubformForm)
        return false;
    tTULBform* form = ownerForm();
    return form && form->namedObject(form->m_liveName) == this;
}

tTULBform* tTULBobj::ownerForm()
{
    for (tTULBobj* o = this; o; o = o->m_parent) {
        if (o->m_type == kObjTopForm || o->m_type == kObjSubformForm)
            return static_cast<tTULBform*>(o);
    }
    return nullptr;
}

void* tTULBobj::form()
{
    return ownerForm();
}

bool tTULBobj::isOnFrontForm()
{
    tTULBobj* top = this;
    while (top->m_parent)
        top = top->m_parent;
    return m_inst && static_cast<void*>(m_inst->m_firstForm) == static_cast<void*>(top);
}

tTULBobj* tTULBobj::findByFieldNumber(qlong fieldNumber)
{
    for (tTULBobj* child : m_children) {
        if (child->m_fieldNumber == fieldNumber)
            return child;
        if (child->m_type == kObjContainer) {
            if (tTULBobj* inner = child->findByFieldNumber(fieldNumber))
                return inner;
        }
    }
    return nullptr;
}

tTULBobj* tTULBobj::findByIdent(qlong ident)
{
    for (tTULBobj* child : m_children) {
        if (child->m_ident == ident)
            return child;
        if (child->m_type == kObjContainer) {
            if (tTULBobj* inner = child->findByIdent(ident))
                return inner;
        }
    }
    return nullptr;
}

tTULBobj* tTULBobj::findByName(const strxxx& name)
{
    for (tTULBobj* child : m_children) {
        if (child->m_name.compare(name) == 0)
            return child;
        if (child->m_type == kObjContainer) {
            if (tTULBobj* inner = child->findByName(name))
                return inner;
        }
    }
    return nullptr;
}

void tTULBobj::pushPrimaryData()
{
    tTULBform* owner = ownerForm();
    if (!m_binding || !m_link || !owner)
        return;
    fldval value;
    if (!owner->variables().getValue(*m_binding, value))
        return;
    crbFieldInfo info {};
    info.type = value.type;
    info.subtype = value.subtype;
    m_link->setPrimaryData(value, info);
}

bool tTULBobj::storeDataChange()
{
    tTULBform* owner = ownerForm();
    if (!m_binding || !m_link || !owner)
        return false;
    fldval value;
    const qlong change = m_link->fetchDataChange(value);
    if (change < kIvarValueAltered)
        return false;
    if (!owner->variables().setValue(*m_binding, value))
        return false;
    owner->variables().setAltered(*m_binding, change, true);
    return true;
}

bool tTULBobj::canBeCurrent()
{
    if (m_type == kObjWindowless || !m_window || !IsWindowVisible(m_window) || !(m_state & kObjStateEnabled))
        return false;
    return proc(m_window, static_cast<qulong>(ECM_CANBECURRENT), (m_state & kObjStateActive) ? 1 : 0, 0, nullptr) != 0;
}

bool tTULBobj::acceptsMouse()
{
    if (m_type == kObjWindowless || !m_window || !IsWindowVisible(m_window) || !(m_state & kObjStateEnabled))
        return false;
    return proc(m_window, static_cast<qulong>(ECM_ACCEPTSMOUSE), (m_state & kObjStateActive) ? 1 : 0, 0, nullptr) != 0;
}

bool tTULBobj::askComponent(qlong message)
{
    m_state &= static_cast<qbyte>(~kObjStateValidated);
    if (!m_link)
        return false;
    const bool yes = m_link->sendToComponent(m_window, message, 0, 0, nullptr, false) != 0;
    if (yes && message == ECM_VALIDATEFIELD)
        m_state |= kObjStateValidated;
    return yes;
}

namespace {

// Notice 1025 with this wParam asks whether the object is effectively
// active; 1052 asks for the window's rectangle in its parent.
constexpr qulong kMessageNotice = 1025;
constexpr WPARAM kNoticeAskActive = 30005;
constexpr qulong kMessageRectInParent = 1052;
// wParam of the edit-menu messages 1038 and 1039.
constexpr WPARAM kEditMenuSelector = 2;

// In fat-client mode the host decides whether a form takes the mouse.
bool hostTakesMouse(tTULBinst* inst)
{
    if (!tulbFatClient() || !inst)
        return true;
    qlong answer = 1;
    hostRequest(*inst, cTULBhostAskMouse, &answer, 0, 0);
    return answer != 0;
}

// Tab past the end in fat-client mode: the front form's last object
// (backwards) or its field 1, else the field it names as its first.
tTULBobj* wrapAroundObject(tTULBinst& inst, bool backwards)
{
    tTULBform* form = tTULBobj::isValid(inst.m_firstForm) ? inst.m_firstForm : nullptr;
    if (!form)
        return nullptr;
    tTULBobj* target = nullptr;
    if (backwards) {
        for (tTULBobj* at = form; !at->children().empty();)
            target = at = at->children().back();
    } else {
        target = form->findByFieldNumber(1);
    }
    if (!target)
        target = form->findByFieldNumber(form->m_startField);
    return target;
}

} // namespace

qlong tTULBobj::proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo*)
{
    // Mouse under capture, drag steps, tooltips, border changes and the
    // colour query first.
    qlong taken = 0;
    if (dragAndTooltipMessage(*this, window, message, wParam, lParam, taken))
        return taken;
    switch (message) {
    case WM_DESTROY:
        unbindWindowlessChildren(window);
        if (window == m_window)
            m_window = nullptr;
        break;
    case WM_SHOWWINDOW:
        // Hidden by whoever: it can no longer be the current object.
        if (window == m_window && wParam == 0 && m_inst && m_inst->m_currentField == this)
            m_inst->m_currentField = nullptr;
        break;
    case WM_SETCURSOR:
        if (!acceptsMouse())
            return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
        if (!m_link) {
            WNDcheckCursor(window, static_cast<qshort>(LOWORD(lParam)));
            return 1;
        }
        break;
    case kMessageNotice:
        if (wParam == kNoticeAskActive)
            return isEffectivelyActive() ? 1 : 0;
        break;
    case kMessageRectInParent: {
        HWND parent = GetParent(window);
        if (!parent || !lParam)
            return 0;
        RECT rect {};
        GetWindowRect(window, &rect);
        MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&rect), 2);
        *reinterpret_cast<RECT*>(lParam) = rect;
        return 1;
    }
    case 161:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (!hostTakesMouse(m_inst))
            return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
        if (m_inst) {
            hostRequest(*m_inst, cTULBhostTakeFocus, nullptr, 0, 0);
            if (m_inst->m_currentField != this) {
                if (runEventPath(*m_inst, this, static_cast<UINT>(message), wParam, lParam, false, false))
                    return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
            }
        }
        if (message != 161 && !acceptsMouse())
            return 0;
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
        if (!hostTakesMouse(m_inst) || !acceptsMouse() || (m_inst && m_inst->m_currentField != this))
            return 0;
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: {
        // While a response is awaited no key reaches a component.
        if (m_inst && m_inst->m_state == kInstWaiting)
            return 1;
        if (!m_link)
            return 0;
        qkey key;
        if (message == WM_CHAR) {
            key = qkey(static_cast<unsigned int>(wParam), static_cast<qulong>(lParam));
            key.setCurrentKeyState();
        } else if (!keyOfMessage(wParam, lParam, key)) {
            return 1;
        }
        const qulong keyMessage = message == WM_KEYUP ? WM_KEYUP : WM_KEYDOWN;
        const qlong answer
            = m_link->sendToComponent(window, static_cast<qlong>(keyMessage), 0, reinterpret_cast<LPARAM>(&key), nullptr,
                false);
        if (answer == 0 || keyMessage != WM_KEYDOWN)
            return answer;
        const vchar v = key.getVChar();
        if ((v == vcReturn || v == vcEnter || v == vcEscape) && !m_keyGuard) {
            // The form (the nearest ancestor that is not a container)
            // handles Return, Enter and Escape.
            tTULBobj* handler = m_parent;
            while (handler && handler->m_type == kObjContainer)
                handler = handler->m_parent;
            if (handler && handler->m_window) {
                m_keyGuard = true;
                const qlong handled
                    = handler->proc(handler->m_window, WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&key), nullptr);
                m_keyGuard = false;
                return handled == 0 ? 0 : answer;
            }
        }
        if (v == vcTab && m_inst) {
            // Tab moves the focus to the next object of the front form that
            // can be current (Shift+Tab the previous), through the event
            // path as a focus change; at the end the key goes on.
            tTULBobj* before = m_inst->m_currentField;
            tTULBobj* next = nextObjectToVisit(*m_inst, key.isShift() != 0);
            if (!next && tulbFatClient())
                next = wrapAroundObject(*m_inst, key.isShift() != 0);
            runEventPath(*m_inst, next, 0, 0, 0, false, false);
            if (next)
                return 0;
            return (!m_inst->m_currentField || m_inst->m_currentField == before) ? 1 : 0;
        }
        // An edit key the component left: the command runs when the
        // object's edit menu has it enabled.
        if (const qlong command = editCommandOfKey(key)) {
            WNDeditMenuState state {};
            SendMessageW(window, static_cast<UINT>(kWNDmessageEditMenu), kEditMenuSelector,
                reinterpret_cast<LPARAM>(&state));
            if (state.enabled[command - 1]) {
                SendMessageW(window, static_cast<UINT>(kWNDmessageEditCommand), kEditMenuSelector, command);
                return 0;
            }
        }
        return answer;
    }
    case WM_WINDOWPOSCHANGED:
        // The parent hears of every move (its scroll ranges follow).
        if (window == m_window && m_type != kObjWindowless && m_parent && m_parent->m_window)
            m_parent->proc(m_parent->m_window, kMessageChildMoved, wParam, lParam, nullptr);
        break;
    case kMessageChildMoved:
        return 1;
    case 0x7009:
        // The keyboard follows the focus.
        if (wParam & 1) {
            m_state |= kObjStateFocus;
            WNDsetCapture(window, kWNDcaptureKeyboard);
        } else {
            m_state &= static_cast<qbyte>(~kObjStateFocus);
            if (WNDhasCapture(window, kWNDcaptureKeyboard))
                WNDreleaseCapture(kWNDcaptureKeyboard);
        }
        break;
    default:
        break;
    }
    if (!m_link)
        return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
    const qlong answer = m_link->sendToComponent(window, static_cast<qlong>(message), wParam, lParam, nullptr, false);
    // The drag handler watches presses for the start of a drag.
    if (message == WM_LBUTTONDOWN && tTULBobj::isValid(this))
        dragMouse(*this, window, message, wParam, lParam);
    return answer;
}

void tTULBobj::setEnabled(bool on)
{
    if (m_type == kObjWindowless || on == ((m_state & kObjStateEnabled) != 0))
        return;
    if (on)
        m_state |= kObjStateEnabled;
    else
        m_state &= static_cast<qbyte>(~kObjStateEnabled);
    if (!isSetup())
        return;
    if (m_window) {
        LONG style = GetWindowLongW(m_window, GWL_STYLE);
        style = on ? (style & ~static_cast<LONG>(WS_DISABLED)) : (style | static_cast<LONG>(WS_DISABLED));
        SetWindowLongW(m_window, GWL_STYLE, style);
    }
    notice(on ? kNoticeEnabled : kNoticeDisabled);
    if (!on && m_inst && m_inst->m_currentField == this)
        m_inst->m_currentField = nullptr;
    noticeDescendants();
}

namespace {

// Built-in property ids.
constexpr qshort kPropName = -1;
constexpr qshort kPropIdent = -25;
constexpr qshort kPropTooltip = -262;
constexpr qshort kPropLeft = -402;
constexpr qshort kPropTop = -401;
constexpr qshort kPropWidth = -404;
constexpr qshort kPropHeight = -403;
constexpr qshort kPropStateBit7 = -1177;
constexpr qshort kPropBackColour = -416;
constexpr qshort kPropBackPattern = -417;
constexpr qshort kPropVariable = -443;
constexpr qshort kPropVisible = -446;
constexpr qshort kPropForeColour = -464;
constexpr qshort kPropFontIndex = -465;
constexpr qshort kPropFontSize = -466;
constexpr qshort kPropFontStyle = -467;
constexpr qshort kPropJustification = -468;
constexpr qshort kPropActive = -506;
constexpr qshort kPropEnabled = -514;
constexpr qshort kPropTextColour = -721;
constexpr qshort kPropExtraValue = -1091;


} // namespace

RECT tTULBobj::rectInParent()
{
    RECT rect {};
    if (m_type == kObjWindowless)
        return RECT { m_rect.left, m_rect.top, m_rect.right + 1, m_rect.bottom + 1 };
    if (!m_window)
        return rect;
    GetWindowRect(m_window, &rect);
    MapWindowPoints(nullptr, GetParent(m_window), reinterpret_cast<LPPOINT>(&rect), 2);
    return rect;
}

void tTULBobj::notice(qulong message)
{
    if (!m_window)
        return;
    // The font notice carries a text look (or re-applies the
    // object's text style).
    if (message == kNoticeFont) {
        sendFontNotice(*this);
        return;
    }
    // A client-only object is told by its field number.
    const bool clientOnly = m_fieldNumber > 0x3FFF;
    proc(m_window, message, clientOnly ? 0x8000 : 0, 0, nullptr);
}

bool tTULBobj::isEffectivelyEnabled()
{
    if (m_type == kObjWindowless)
        return false;
    for (tTULBobj* o = this; o && o->m_parent; o = o->m_parent) {
        if (!(o->m_state & kObjStateEnabled))
            return false;
    }
    return (m_state & kObjStateEnabled) != 0;
}

bool tTULBobj::isEffectivelyActive()
{
    if (m_type == kObjWindowless)
        return false;
    for (tTULBobj* o = this; o && o->m_parent; o = o->m_parent) {
        if ((o->m_state & (kObjStateEnabled | kObjStateActive)) != (kObjStateEnabled | kObjStateActive))
            return false;
    }
    return (m_state & (kObjStateEnabled | kObjStateActive)) == (kObjStateEnabled | kObjStateActive);
}

bool tTULBobj::isVisible()
{
    if (m_type == kObjWindowless)
        return !(m_state & kObjStateHidden);
    return m_window && (GetWindowLongW(m_window, GWL_STYLE) & WS_VISIBLE) != 0;
}

void tTULBobj::setVisible(bool on)
{
    if (m_type == kObjWindowless) {
        if (on)
            m_state &= static_cast<qbyte>(~kObjStateHidden);
        else
            m_state |= kObjStateHidden;
        // It is drawn by the window it sits in: that window repaints it.
        invalidateWindowless();
        return;
    }
    if (m_window && isSetup())
        ShowWindow(m_window, on ? SW_SHOW : SW_HIDE);
    if (!on && m_inst && m_inst->m_currentField == this)
        m_inst->m_currentField = nullptr;
}

void tTULBobj::noticeDescendants()
{
    for (tTULBobj* child : m_children) {
        // A child disabled on its own stays disabled whatever its parents
        // do: it hears nothing, and neither do its descendants.
        if (!(child->m_state & kObjStateEnabled) && child->m_type != kObjWindowless)
            continue;
        if (child->m_type != kObjWindowless) {
            const bool on = child->isEffectivelyEnabled();
            child->notice(on ? kNoticeEnabled : kNoticeDisabled);
            if (!on && m_inst && m_inst->m_currentField == child)
                m_inst->m_currentField = nullptr;
        }
        child->noticeDescendants();
    }
}

bool tTULBobj::getProperty(qshort id, fldval& value)
{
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
        value.setBool(isEffectivelyEnabled() ? 2 : 1, 0); // 1 false, 2 true
        return true;
    case kPropActive:
        value.setBool(isEffectivelyActive() ? 2 : 1, 0);
        return true;
    case kPropVisible:
        value.setBool(isVisible() ? 2 : 1, 0);
        return true;
    case kPropStateBit7:
        value.setBool((m_state & kObjStateBit7) ? 2 : 1, 0);
        return true;
    case kPropForeColour:
        value.setLong(static_cast<qlong>(m_foreColour));
        return true;
    case kPropBackColour:
        value.setLong(static_cast<qlong>(m_backColour));
        return true;
    case kPropBackPattern:
        value.setLong(m_backPattern);
        return true;
    case kPropTextColour:
        value.setLong(static_cast<qlong>(m_textColour));
        return true;
    case kPropFontIndex:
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
    case kPropVariable:
        value.setChar(m_variableName, 0);
        return true;
    case kPropExtraValue:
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
        return m_link && m_link->getPropertyById(m_window, id, value);
    }
}

bool tTULBobj::setProperty(qshort id, fldval& value)
{
    if (id > 0)
        return m_link && m_link->setPropertyById(m_window, id, value);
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
            if (shown)
                invalidateWindowless();
            m_rect = { left, top, left + width - 1, top + height - 1 };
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
        noticeDescendants();
        return true;
    case kPropVisible:
        setVisible(number != 0);
        return true;
    case kPropStateBit7:
        if (number != 0)
            m_state |= kObjStateBit7;
        else
            m_state &= static_cast<qbyte>(~kObjStateBit7);
        return true;
    case kPropForeColour:
        m_foreColour = static_cast<qulong>(number);
        notice(kNoticeColour);
        return true;
    case kPropBackColour:
        m_backColour = static_cast<qulong>(number);
        notice(kNoticeColour);
        return true;
    case kPropBackPattern:
        m_backPattern = static_cast<qshort>(number);
        notice(kNoticeColour);
        return true;
    case kPropTextColour:
        m_textColour = static_cast<qulong>(number);
        notice(kNoticeFont);
        return true;
    case kPropFontIndex:
        m_fontIndex = static_cast<qshort>(number);
        notice(kNoticeFont);
        return true;
    case kPropFontSize:
        m_fontSize = static_cast<qshort>(number & 0x1FF);
        notice(kNoticeFont);
        return true;
    case kPropFontStyle:
        m_fontStyle = static_cast<qbyte>(number);
        notice(kNoticeFont);
        return true;
    case kPropJustification:
        m_justification = number;
        notice(kNoticeFont);
        return true;
    case kPropTooltip:
        value.getText(m_tooltip, qfalse);
        return true;
    case kPropVariable: {
        tTULBform* owner = ownerForm();
        str255 name;
        value.getText(name, qfalse);
        TULBivarRef* entry = owner ? owner->variables().findByName(name, 0) : nullptr;
        if (!entry)
            return false;
        m_binding = entry;
        m_variableName.set(name);
        pushPrimaryData();
        return true;
    }
    case kPropExtraValue:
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
        const bool set = setExtraProperty(*this, id, value, handled);
        if (handled)
            return set;
        return m_link && m_link->setPropertyById(m_window, id, value);
    }
    }
}

bool tTULBobj::hasEvent(qlong eventId)
{
    for (qlong id : m_events) {
        if (id == eventId)
            return true;
    }
    return false;
}

bool tTULBobj::variableInfo(strxxx& name, crbFieldInfo& info)
{
    tTULBform* owner = ownerForm();
    return owner && owner->variableInfo(name, info);
}

fldval* tTULBobj::variableCell(strxxx& name, bool changed)
{
    tTULBform* owner = ownerForm();
    return owner ? owner->variableCell(name, changed) : nullptr;
}

bool tTULBobj::raiseEvent(qlong eventId, const strxxx& eventName, lsttype* parameters, const qkey& key,
    bool executeNow)
{
    tTULBform* owner = ownerForm();
    if (!m_inst || !owner) {
        delete parameters;
        return false;
    }
    if (!queueEvent(*m_inst, owner, this, eventId, eventName, parameters, key))
        return false;
    if (executeNow)
        dispatchEvents(*m_inst, true);
    return true;
}

void tTULBobj::destroy()
{
    delete this;
}

HWND tTULBobj::createComponentField(HWND parent, crbtype* attributes, ComponentObject* owner)
{
    if (!parent || !attributes)
        return nullptr;
    // The row becomes a one-line list, which object creation reads: the
    // variable name, library, component and tooltip as text, every other
    // column as a number (the row keeps its cells untyped).
    auto isText = [](qshort column) {
        return column == kAttrVariable || column == kAttrLibrary || column == kAttrComponent || column == 50;
    };
    lsttype row(listOrdinary);
    const qshort columns = attributes->colCount();
    for (qshort column = 1; column <= columns; ++column) {
        if (row.addCol(isText(column) ? fftCharacter : fftInteger, 0, isText(column) ? 255 : 0, nullptr) == 0)
            return nullptr;
    }
    if (row.insertRow(0) != 0)
        return nullptr;
    for (qshort column = 1; column <= columns; ++column) {
        fldval cell;
        attributes->getValue(column, isText(column) ? fftCharacter : fftInteger, 0, cell);
        row.putColVal(1, column, cell);
    }
    // The new object belongs to the object of the parent window (this one
    // when the parent is its own window).
    tTULBobj* holder = formObjectOfWindow(parent);
    if (!holder)
        holder = this;
    auto* object = new (std::nothrow) tTULBobj(m_inst, holder, kObjComponentField);
    if (!object)
        return nullptr;
    object->m_owner = dynamic_cast<tTULBobj*>(owner);
    if (!object->create(parent, row)) {
        delete object;
        return nullptr;
    }
    return object->window();
}

namespace {

// The objects of a form in their order: depth first through containers
// and the forms of subforms.
void collectInOrder(tTULBobj* root, std::vector<tTULBobj*>& out)
{
    for (tTULBobj* child : root->children()) {
        out.push_back(child);
        if (child->objectType() == kObjContainer || child->objectType() == kObjSubformForm)
            collectInOrder(child, out);
    }
}

} // namespace

tTULBobj* nextObjectToVisit(tTULBinst& inst, bool backwards)
{
    tTULBform* front = tTULBobj::isValid(inst.m_firstForm) ? inst.m_firstForm : nullptr;
    if (!front)
        return nullptr;
    std::vector<tTULBobj*> order;
    collectInOrder(front, order);
    if (backwards)
        std::reverse(order.begin(), order.end());
    auto at = std::find(order.begin(), order.end(), inst.m_currentField);
    // Without a current field the search starts at the first object.
    auto from = at == order.end() ? order.begin() : at + 1;
    for (auto it = from; it != order.end(); ++it) {
        if ((*it)->canBeCurrent())
            return *it;
    }
    return nullptr;
}

tTULBobj* formObjectOfWindow(HWND window)
{
    for (HWND w = window; w; w = GetParent(w)) {
        ComponentObject* object = objectOfWindow(w);
        auto* candidate = dynamic_cast<tTULBobj*>(object);
        if (candidate && tTULBobj::isValid(candidate))
            return candidate;
    }
    return nullptr;
}

// ---------------------------------------------------------------- forms

tTULBform::tTULBform(tTULBinst* inst, tTULBobj* parent, qlong type)
    : tTULBobj(inst, parent, type)
    , m_variables(std::make_unique<InstanceVariables>(this))
{
}

tTULBform::~tTULBform()
{
    // Children go while the variables they are bound to still exist.
    while (!m_children.empty()) {
        tTULBobj* child = m_children.back();
        m_children.pop_back();
        child->m_parent = nullptr;
        delete child;
    }
    if (m_inst)
        releasePages(*m_inst, m_iconPages);
    if (m_inst && m_type == kObjTopForm) {
        for (tTULBform** link = &m_inst->m_firstForm; *link; link = &(*link)->m_nextForm) {
            if (*link == this) {
                *link = m_nextForm;
                break;
            }
        }
        if (m_inst->m_formToHide == this)
            m_inst->m_formToHide = nullptr;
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
    rect = { 0, 0, right - left, bottom - top };
    if (auto options = cellList(*attributes, 1, kFormWindowOptions))
        m_windowOptions = cellLong(*options, 1, 2);
    m_startField = cellLong(*attributes, 1, kFormStartField);
    m_formFlags = cellLong(*attributes, 1, kFormFlags);
    cellText(*attributes, 1, kFormDefaultName, m_defaultName);
    cellText(*attributes, 1, kFormCancelName, m_cancelName);
    cellText(*attributes, 1, kFormLiveName, m_liveName);
    m_skinNumber = cellLong(*attributes, 1, kFormSkinNumber);
    m_skinMode = cellLong(*attributes, 1, kFormSkinMode);
    return rect;
}

void tTULBform::keepMethodTable(lsttype& definition)
{
    m_methodTable.reset();
    if (executiveLoaded())
        m_methodTable = cellList(definition, 1, kDefMethodTable);
}

namespace {

// Searches the method list of one class index for a method of the kind
// with the number (non-zero) or else the name; its line, 0 when none.
qlong findMethodLine(lsttype& methods, qshort methodNumber, const strxxx* name, qshort kind)
{
    if (methodNumber == 0 && (!name || name->length() == 0))
        return 0;
    for (qlong line = 1; line <= methods.rowCnt(); ++line) {
        if (cellLong(methods, line, kMethodKind) != kind)
            continue;
        if (methodNumber != 0) {
            if (cellLong(methods, line, kMethodNumber) == methodNumber)
                return line;
            continue;
        }
        str255 lineName;
        cellText(methods, line, kMethodName, lineName);
        if (lineName.compare(*name, 1) == 0)
            return line;
    }
    return 0;
}

// Searches line (field number + 1) of a method table.
bool searchMethodTable(lsttype& table, qlong fieldNumber, qshort lowestClass, qshort highestClass,
    qshort methodNumber, const strxxx* name, qshort kind, qshort& classIndex, std::unique_ptr<lsttype>& methods,
    qlong& methodLine)
{
    const qlong line = fieldNumber + 1;
    if (fieldNumber < 0 || line > table.rowCnt())
        return false;
    const qlong first = std::max<qlong>(cellLong(table, line, kMethodsFirstClass), lowestClass);
    const qlong last = std::min<qlong>(cellLong(table, line, kMethodsLastClass), highestClass);
    for (qlong index = std::max<qlong>(first, 0); index <= last; ++index) {
        const qlong column = index + kMethodsClassBase;
        if (column > table.colCnt())
            break;
        methods = cellList(table, line, static_cast<qshort>(column));
        if (!methods)
            continue;
        methodLine = findMethodLine(*methods, methodNumber, name, kind);
        if (methodLine != 0) {
            classIndex = static_cast<qshort>(index);
            return true;
        }
    }
    return false;
}

} // namespace

bool tTULBform::findMethod(tTULBobj* object, qshort lowestClass, qshort highestClass, qshort methodNumber,
    const strxxx* name, qshort kind, method_info* info)
{
    tTULBform* found = this;
    qshort classIndex = 0;
    std::unique_ptr<lsttype> methods;
    qlong methodLine = 0;
    const qlong fieldNumber = object && object != this ? object->fieldNumber() : 0;
    bool hit = m_methodTable
        && searchMethodTable(*m_methodTable, fieldNumber, lowestClass, highestClass, methodNumber, name, kind,
            classIndex, methods, methodLine);
    if (!hit && object && object != this && object->objectType() == kObjSubformForm) {
        // A subform's own form's methods, on its own table's line 1.
        found = static_cast<tTULBform*>(object);
        hit = found->m_methodTable
            && searchMethodTable(*found->m_methodTable, 0, 0, kFormMethodsHighestClass, methodNumber, name, kind,
                classIndex, methods, methodLine);
    }
    if (!hit)
        return false;
    if (!info)
        return true;
    info->form = found;
    info->object = found == this ? object : nullptr;
    info->classIndex = classIndex;
    info->methodId1 = cellLong(*methods, methodLine, kMethodFirstId);
    info->methodId2 = cellLong(*methods, methodLine, kMethodSecondId);
    if (info->method) {
        // The method's line alone, as a row value.
        methods->setCurRow(methodLine);
        methods->setIsRow(qtrue);
        info->method->setList(methods.release(), qtrue, qtrue);
    }
    return true;
}

bool tTULBform::open(HWND parentWindow, qlong number, lsttype& definition, fldval* values, lsttype* definitions)
{
    m_formNumber = number;
    m_variables->setValues(values, definitions);
    keepMethodTable(definition);
    if (m_inst && m_iconPages.empty())
        m_iconPages = claimNewPages(*m_inst);
    qrect rect = readAttributes(definition);
    qulong style = kChildStyle;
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

void tTULBform::applySkin(qlong number, qbyte mode)
{
    if (!m_window)
        return;
    void* image = number != 0 ? WNDfindSkin(number) : nullptr;
    void* mask = nullptr;
    bool made = false;
    if (number != 0 && !image && m_inst) {
        EXTBMPref icon(number, 0, m_inst);
        if (!!icon) {
            image = icon.copyImage(ePicSizeOwn);
            mask = image ? icon.copyMask(ePicSizeOwn) : nullptr;
            made = image != nullptr;
        }
    }
    // A skin already registered under the number keeps its own bitmaps; new
    // copies belong to the skin list once they are registered.
    if (!WNDsetSkin(m_window, image, mask, image ? number : 0, mode) && made) {
        DeleteObject(static_cast<HGDIOBJ>(image));
        if (mask)
            DeleteObject(static_cast<HGDIOBJ>(mask));
    }
}

void tTULBform::enableWindows(bool enable)
{
    if (!m_window)
        return;
    // The live objects of this form and of the forms in its subforms.
    std::vector<tTULBobj*> live;
    std::vector<tTULBobj*> fields;
    std::function<void(tTULBobj*)> walk = [&](tTULBobj* object) {
        for (tTULBobj* child : object->children()) {
            if (child->objectType() == kObjComponentField)
                fields.push_back(child);
            if (child->objectType() == kObjSubformForm) {
                auto* inner = static_cast<tTULBform*>(child);
                if (tTULBobj* named = inner->namedObject(inner->m_liveName))
                    live.push_back(named);
            }
            walk(child);
        }
    };
    if (tTULBobj* named = namedObject(m_liveName))
        live.push_back(named);
    walk(this);
    if (live.empty()) {
        if (enable) {
            if (m_debugDisabledForm)
                EnableWindow(m_window, TRUE);
            m_debugDisabledForm = false;
        } else if (IsWindowEnabled(m_window)) {
            EnableWindow(m_window, FALSE);
            m_debugDisabledForm = true;
        }
        return;
    }
    if (enable) {
        for (HWND window : m_debugDisabled) {
            if (IsWindow(window))
                SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) & ~WS_DISABLED);
        }
        m_debugDisabled.clear();
        return;
    }
    if (!m_debugDisabled.empty())
        return; // collected once until enabled again
    for (tTULBobj* field : fields) {
        HWND window = field->window();
        if (!window || std::find(live.begin(), live.end(), field) != live.end())
            continue;
        const LONG style = GetWindowLongW(window, GWL_STYLE);
        if (style & WS_DISABLED)
            continue;
        SetWindowLongW(window, GWL_STYLE, style | WS_DISABLED);
        m_debugDisabled.push_back(window);
    }
}

void tTULBform::setScrollRanges()
{
    if (!m_window)
        return;
    const LONG style = GetWindowLongW(m_window, GWL_STYLE);
    const bool vertical = (m_windowOptions & kFormOptionVertical) || (style & WS_VSCROLL);
    const bool horizontal = (m_windowOptions & kFormOptionHorizontal) || (style & WS_HSCROLL);
    if (!vertical && !horizontal)
        return;
    const POINT scrolled = scrollOffset(m_window);
    qlong right = 0;
    qlong bottom = 0;
    for (tTULBobj* child : m_children) {
        RECT rect = child->rectInParent();
        // Children move with the scroll position; the range is of the
        // content.
        if (child->objectType() != kObjWindowless)
            OffsetRect(&rect, scrolled.x, scrolled.y);
        right = std::max<qlong>(right, rect.right - 1);
        bottom = std::max<qlong>(bottom, rect.bottom - 1);
    }
    RECT client {};
    GetClientRect(m_window, &client);
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    if (vertical) {
        info.nMax = static_cast<int>((bottom + 1) / 8);
        info.nPage = static_cast<UINT>(std::max<qlong>(1, (client.bottom - client.top + 1) / 8));
        SetScrollInfo(m_window, SB_VERT, &info, TRUE);
    }
    if (horizontal) {
        info.nMax = static_cast<int>((right + 1) / 8);
        info.nPage = static_cast<UINT>(std::max<qlong>(1, (client.right - client.left + 1) / 8));
        SetScrollInfo(m_window, SB_HORZ, &info, TRUE);
    }
}

bool tTULBform::scrollForm(HWND window, qulong message, WPARAM code, LPARAM position)
{
    if (!window)
        return false;
    const int bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(window, bar, &info))
        return false;
    // The window may ask for another step than 8 pixels.
    qlong step = static_cast<qlong>(SendMessageW(window, kMessageScrollStep, static_cast<WPARAM>(bar), 0));
    if (step <= 0)
        step = 8;
    RECT client {};
    GetClientRect(window, &client);
    const qlong extent = bar == SB_VERT ? client.bottom - client.top : client.right - client.left;
    const qlong pageUnits = std::max<qlong>(1, extent / step);
    qlong wanted = info.nPos;
    switch (code) {
    case 0:
        wanted -= 1;
        break;
    case 1:
        wanted += 1;
        break;
    case 2:
        wanted -= pageUnits;
        break;
    case 3:
        wanted += pageUnits;
        break;
    case 4:
    case 5:
        wanted = static_cast<qlong>(position);
        break;
    case 6:
        wanted = info.nMin;
        break;
    case 7:
        wanted = info.nMax;
        break;
    default:
        return false;
    }
    const qlong highest = std::max<qlong>(info.nMin, info.nMax - static_cast<qlong>(info.nPage) + 1);
    wanted = std::clamp<qlong>(wanted, info.nMin, highest);
    if (wanted == info.nPos)
        return true;
    SetScrollPos(window, bar, static_cast<int>(wanted), TRUE);
    const qlong moved = (info.nPos - wanted) * step;
    WNDscrollWindow(window, bar == SB_HORZ ? static_cast<int>(moved) : 0, bar == SB_VERT ? static_cast<int>(moved) : 0);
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
    case kDragMessage:
        // A form takes part in a drag as an object without a component:
        // as a parent, and as the window that scrolls for it.
        return static_cast<qbyte>(dragStep(*this, static_cast<qlong>(wParam), lParam));
    case ECM_CANBECURRENT:
    case ECM_ACCEPTSMOUSE:
        return 0;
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
    case kMessageEnableWindows:
        enableWindows(wParam != 0);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (scrollForm(window, message, wParam, lParam))
            return 0;
        return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
    case kNoticeColour:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_KEYDOWN: {
        if (!m_inst || m_inst->m_state == kInstWaiting)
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
        m_inst->m_pendingKeyObject = target;
        runEventPath(*m_inst, target, WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&key), false, false);
        return 0;
    }
    case WM_KEYUP:
    case 161:
        return 1;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (m_inst)
            hostRequest(*m_inst, cTULBhostTakeFocus, nullptr, 0, 0);
        return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
    case 0x7009:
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
constexpr qshort kFormPropVerticalBar = -410;
constexpr qshort kFormPropHorizontalBar = -409;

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
    if (gained)
        m_inst->m_flagsA |= kFlagsAHasFocus;
    else
        m_inst->m_flagsA &= static_cast<qbyte>(~kFlagsAHasFocus);
    tTULBobj* current = tTULBobj::isValid(m_inst->m_currentField) ? m_inst->m_currentField : nullptr;
    if (!current || current->ownerForm() != this || !current->window())
        return;
    SendMessageW(current->window(), 0x7009, gained ? 1 : 0, 0);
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
        value.setBool((m_inst->m_flagsC & kFlagsCReportCalcErrors) ? 2 : 1, 0);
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
        WNDsetWindowLong(m_window, kWNDlongSkinMode, value.kind == kStoreNull ? 0 : static_cast<qulong>(value.getLong()));
        InvalidateRect(m_window, nullptr, TRUE);
        return true;
    case kFormPropSkinNumber:
        applySkin(value.getLong(), static_cast<qbyte>(WNDgetWindowLong(m_window, kWNDlongSkinMode)));
        InvalidateRect(m_window, nullptr, TRUE);
        return true;
    case -404:
    case -403:
    case -402:
    case -401:
        // A form's place and size are the host's.
        return false;
    case kFormPropVerticalBar:
    case kFormPropHorizontalBar: {
        const qlong bit = id == kFormPropVerticalBar ? kFormOptionVertical : kFormOptionHorizontal;
        const int bar = id == kFormPropVerticalBar ? SB_VERT : SB_HORZ;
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
