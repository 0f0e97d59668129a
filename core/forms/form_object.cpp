#include "forms/form_object.h"

#include <algorithm>
#include <functional>
#include <new>

#include "components/component_calls.h"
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
#include "forms/remote_form.h"
#include "forms/styles.h"
#include "forms/subform.h"
#include "forms/tab_order.h"
#include "forms/tooltip.h"
#include "tulbgui/borders.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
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

using namespace form_definition;

tTULBobj::tTULBobj(FormHost* inst, tTULBobj* parent, qlong type)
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
    // A method search may have found this object (or this form).
    tTULBform::methodsChanged();
    forgetDragObject(this);
    forgetTooltipObject(this);
    if (m_inst) {
        dropEventsOf(*m_inst, this);
        m_inst->forms().forgetCurrent(this);
        m_inst->forms().chainState().forgetKeyObject(this);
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

namespace {

// The object and everything it owns: its children, and a subform's kept
// pages and the form it lends out while one is borrowed.
template <typename Visit> void forEachInTree(tTULBobj* object, Visit visit)
{
    visit(object);
    for (tTULBobj* child : object->children())
        forEachInTree(child, visit);
    if (object->objectType() == kObjSubformForm)
        static_cast<const tTULBsubform*>(object)->forEachKeptObject(
            [&visit](tTULBobj* kept) { forEachInTree(kept, visit); });
}

} // namespace

bool tTULBobj::treeInCall()
{
    if (!callsInProgress())
        return false;
    bool found = false;
    forEachInTree(this, [&found](tTULBobj* object) { found = found || objectInCall(object); });
    return found;
}

bool tTULBobj::isRetired() const
{
    for (const tTULBobj* object = this; object; object = object->m_parent)
        if (object->m_retired)
            return true;
    return false;
}

bool tTULBobj::retire(tTULBobj* object)
{
    if (!isValid(object))
        return false;
    if (!object->treeInCall()) {
        delete object;
        return false;
    }
    // Out of its parent now, so that nothing walking the form finds it;
    // hidden, as it would be gone; and forgotten by the event path.
    object->m_retired = true;
    if (tTULBobj* parent = object->m_parent) {
        auto& siblings = parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), object), siblings.end());
        object->m_parent = nullptr;
    }
    if (object->m_type == kObjWindowless)
        object->setVisible(false);
    else if (object->m_window)
        ShowWindow(object->m_window, SW_HIDE);
    if (FormHost* host = object->m_inst) {
        forEachInTree(object, [host](tTULBobj* inTree) {
            dropEventsOf(*host, inTree);
            host->forms().forgetCurrent(inTree);
            host->forms().chainState().forgetKeyObject(inTree);
        });
    }
    whenCallsReturn([object] {
        if (isValid(object))
            delete object;
    });
    return true;
}

bool tTULBobj::create(HWND parentWindow, lsttype& attributes)
{
    if (isSetup())
        return true;
    // The definition's numbers, kept in the window layer's range: a server
    // may send any.
    const qrect placed = object_geometry::objectRect(cellLong(attributes, 1, kAttrLeft),
        cellLong(attributes, 1, kAttrTop), cellLong(attributes, 1, kAttrWidth), cellLong(attributes, 1, kAttrHeight));
    const qlong flags = cellLong(attributes, 1, kAttrFlags);
    const qlong options = cellLong(attributes, 1, kAttrOptions);
    readExtraAttributes(m_extras, attributes, m_type == kObjWindowless);
    // The colours and pattern the definition gives; a column it leaves
    // empty keeps the field default.
    if (const auto colour = cellValueLong(attributes, 1, kAttrForeColour))
        m_foreColour = static_cast<qulong>(*colour);
    if (const auto colour = cellValueLong(attributes, 1, kAttrBackColour))
        m_backColour = static_cast<qulong>(*colour);
    if (const auto pattern = cellValueLong(attributes, 1, kAttrBackPattern))
        m_backPattern = static_cast<qshort>(*pattern);
    if (const auto colour = cellValueLong(attributes, 1, kAttrTextColour))
        m_textColour = static_cast<qulong>(*colour);
    // The font columns, read before the component is made, which asks the
    // object for its font, size, style and justification.
    if (const auto font = cellValueLong(attributes, 1, kAttrFont)) {
        const auto bits = static_cast<qulong>(*font);
        m_fontIndex = static_cast<qshort>((bits & 0xFFFF) + 1);
        m_fontSize = static_cast<qshort>((bits >> 16) & 0x1FF);
    }
    if (const auto style = cellValueLong(attributes, 1, kAttrFontStyle))
        m_fontStyle = static_cast<qbyte>(*style);
    if (const auto justification = cellValueLong(attributes, 1, kAttrJustification))
        m_justification = static_cast<qshort>(*justification);
    if (options & 0x08)
        m_state |= kObjStateNoScrollOnRedraw;
    cellText(attributes, 1, kAttrTooltip, m_tooltip);

    if (m_type == kObjWindowless) {
        // Drawn in its container's window, at its own rectangle there;
        // neither enabled nor active. With a component library its
        // component is made and draws through ECM_PAINTWINDOWLESS.
        m_window = parentWindow;
        m_rect = placed;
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
            RECT area { placed.left, placed.top, placed.right + 1, placed.bottom + 1 };
            InvalidateRect(parentWindow, &area, TRUE);
        }
        return true;
    }

    if (!(flags & 2))
        m_state |= kObjStateActive;
    qulong style = kWNDchildStyle;
    if (options & 0x200)
        style |= kDisabledStyle;
    else
        m_state |= kObjStateEnabled;
    if (flags & (1 << 13))
        style |= WS_HSCROLL;
    if (flags & (1 << 14))
        style |= WS_VSCROLL;
    qrect rect = placed;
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
        // A retired object's window may have gone with its old parent's
        // while it waited: its component is destructed all the same.
        if (m_window || m_type == kObjWindowless || m_retired)
            m_link->destruct(m_type == kObjWindowless ? nullptr : m_window);
        releaseComponentLink(m_link);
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
    return m_inst && static_cast<void*>(m_inst->forms().front()) == static_cast<void*>(top);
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

// In fat-client mode the host decides whether a form takes the mouse.
bool hostTakesMouse(FormHost* inst)
{
    if (!inst || !inst->fatClient())
        return true;
    qlong answer = 1;
    inst->hostRequest(cTULBhostAskMouse, &answer, 0, 0);
    return answer != 0;
}

// Tab past the end in fat-client mode: the front form's last object
// (backwards) or its field 1, else the field it names as its first.

} // namespace

qlong tTULBobj::proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo*)
{
    // The object stays while its procedure runs, whatever a loop inside it
    // does (retire).
    const ComponentCallScope inProgress(this, nullptr);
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
        if (window == m_window && wParam == 0 && m_inst)
            m_inst->forms().forgetCurrent(this);
        break;
    case WM_SETCURSOR:
        if (!acceptsMouse())
            return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
        if (!m_link) {
            WNDcheckCursor(window, static_cast<qshort>(LOWORD(lParam)));
            return 1;
        }
        break;
    case kMsgNotify:
        if (wParam == kNoticeAskActive)
            return isEffectivelyActive() ? 1 : 0;
        break;
    case kMsgRectInParent: {
        HWND parent = GetParent(window);
        if (!parent || !lParam)
            return 0;
        RECT rect {};
        GetWindowRect(window, &rect);
        MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&rect), 2);
        *reinterpret_cast<RECT*>(lParam) = rect;
        return 1;
    }
    case WM_NCLBUTTONDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (!hostTakesMouse(m_inst))
            return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
        if (m_inst) {
            m_inst->hostRequest(cTULBhostTakeFocus, nullptr, 0, 0);
            if (m_inst->forms().current() != this) {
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
        if (!hostTakesMouse(m_inst) || !acceptsMouse() || (m_inst && m_inst->forms().current() != this))
            return 0;
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: {
        // While a response is awaited no key reaches a component.
        if (m_inst && m_inst->waitingForServer())
            return 1;
        if (!m_link)
            return 0;
        qkey key;
        if (message == WM_CHAR) {
            key = qkey(static_cast<unsigned int>(wParam), static_cast<qulong>(lParam));
            key.setCurrentKeyState();
            // Tab, Return and Escape came as key-downs of their own (the
            // window layer makes a character of them as well): taken twice,
            // one Tab would move the focus on by two objects.
            const vchar virtualKey = key.getVChar();
            if (virtualKey == vcTab || virtualKey == vcReturn || virtualKey == vcEnter || virtualKey == vcEscape)
                return 0;
        } else if (!keyOfMessage(wParam, lParam, key)) {
            return 1;
        }
        const qulong keyMessage = message == WM_KEYUP ? WM_KEYUP : WM_KEYDOWN;
        const qlong answer = m_link->sendToComponent(
            window, static_cast<qlong>(keyMessage), 0, reinterpret_cast<LPARAM>(&key), nullptr, false);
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
            tTULBobj* before = m_inst->forms().current();
            tTULBobj* next = nextObjectToVisit(*m_inst, key.isShift() != 0);
            if (!next && m_inst && m_inst->fatClient())
                next = wrapAroundObject(*m_inst, key.isShift() != 0);
            const bool consumed = runEventPath(*m_inst, next, 0, 0, 0, false, false);
            if (next)
                return 0;
            // Past the last object the focus leaves the forms for the
            // host, once the field let go of it.
            if (!consumed && m_inst->forms().current() == before)
                leaveCurrentField(*m_inst);
            return (!m_inst->forms().current() || m_inst->forms().current() == before) ? 1 : 0;
        }
        // An edit key the component left: the command runs when the
        // object's edit menu has it enabled.
        if (const qlong command = editCommandOfKey(key)) {
            WNDeditMenuState state {};
            SendMessageW(
                window, static_cast<UINT>(kMsgEditMenuState), kEditMenuSelector, reinterpret_cast<LPARAM>(&state));
            if (state.enabled[command - 1]) {
                SendMessageW(window, static_cast<UINT>(kMsgEditCommand), kEditMenuSelector, command);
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
    case kMsgFocus:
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
    notice(on ? kMsgEnabled : kMsgDisabled);
    if (!on && m_inst)
        m_inst->forms().forgetCurrent(this);
    noticeDescendants();
}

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
    if (message == kMsgTextSpec) {
        sendFontNotice(*this);
        return;
    }
    // A client-only object is told by its field number.
    const bool clientOnly = m_fieldNumber >= kClientOnlyFieldBase;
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
    if (!on && m_inst)
        m_inst->forms().forgetCurrent(this);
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
            child->notice(on ? kMsgEnabled : kMsgDisabled);
            if (!on && m_inst)
                m_inst->forms().forgetCurrent(child);
        }
        child->noticeDescendants();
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

bool tTULBobj::raiseEvent(qlong eventId, const strxxx& eventName, lsttype* parameters, const qkey& key, bool executeNow)
{
    tTULBform* owner = ownerForm();
    // A retired object's form is closed, or it was removed: what it raises
    // now has nowhere to go.
    if (!m_inst || !owner || isRetired()) {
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
    retire(this);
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
