/*
 * Runs a form nested in an object of an outer form and swaps that inner form when its class name
 * changes. A new name makes the host open a form, whose children openInSubform builds from the
 * definition. With pages kept, savePage moves the leaving form's children, variables and method
 * table into a page, and restorePage brings them back without a new request. A search by form
 * number can borrow a kept page for a moment; such subforms stand in one shared list that
 * returnBorrowedPages empties. Children belong either to the current form or to one page, and are
 * deleted through retire.
 */
#include "forms/subform.h"

#include <algorithm>
#include <new>

#include "forms/event_queue.h"
#include "forms/form_definition.h"
#include "forms/form_host.h"
#include "forms/request_list.h"
#include "tulbgui/backgrounds.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/tulb_executive.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace {

// Attribute row columns a subform reads.
constexpr qshort kAttrData = 11;
constexpr qshort kAttrClassName = 28;

constexpr qlong kOptionThemed = 1 << 11;
constexpr qlong kOptionKeepPages = 1 << 26;
constexpr qlong kFlagsScrollBars = (1 << 13) | (1 << 14);

// Subform properties.
constexpr qshort kPropKeepPages = -1042;
constexpr qshort kPropData = -579;
constexpr qshort kPropClassName = -539;
constexpr qshort kPropThemed = -536;

// A child moved: its parent object recomputes what depends on it.

qlong cellLong(lsttype& list, qshort column)
{
    // A missing column or a failed read counts as 0, so an absent options value turns no option
    // on.
    if (column > list.colCnt())
        return 0;
    fldval cell;
    if (list.getColVal(1, column, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

void putLong(lsttype& list, qshort column, qlong value)
{
    if (column > list.colCnt())
        return;
    fldval cell;
    cell.setLong(value);
    list.putColVal(1, column, cell);
}

// The class name of column 28: a character value as it stands, or bytes
// whose first is a marker and the rest the name in UTF-8.
bool readClassName(lsttype& attributes, str255& out)
{
    out.set();
    if (kAttrClassName > attributes.colCnt())
        return false;
    // The column is read with its own type and subtype, since character and binary values are both
    // accepted and told apart below.
    const crbFieldInfo info = attributes.getColInfo(kAttrClassName);
    fldval cell;
    if (attributes.getColVal(1, kAttrClassName, info.type, info.subtype, cell) != 0)
        return false;
    if (cell.type == fftCharacter) {
        cell.getText(out, qfalse);
        return out.length() > 0;
    }
    if (cell.type != fftBinary)
        return false;
    qlong length = 0;
    qbyte* bytes = cell.getData(length);
    // One byte would be the marker alone with no name behind it. Of 6 bytes, the first is skipped
    // and the other 5 become the name.
    if (!bytes || length < 2)
        return false;
    out.setUtf8(bytes + 1, length - 1);
    return out.length() > 0;
}

} // namespace

tTULBsubform::tTULBsubform(FormHost* inst, tTULBobj* parent)
    : tTULBform(inst, parent, kObjSubformForm)
{
}

namespace {

// Subforms whose kept page is borrowed by a lookup.
std::vector<tTULBsubform*>& borrowers()
{
    // Raw pointers shared by all subforms. borrowPage adds one, returnPage and dropPages take it
    // off, and the destructor runs dropPages, so that no deleted subform stays listed.
    static std::vector<tTULBsubform*> list;
    return list;
}

} // namespace

tTULBsubform::~tTULBsubform()
{
    // Kept objects stand outside m_children, so they have to be retired here. After unbind the
    // lists are already empty and this does nothing more.
    dropPages();
}

tTULBobj* makeSubformObject(FormHost* inst, tTULBobj* parent)
{
    return new (std::nothrow) tTULBsubform(inst, parent);
}

bool tTULBsubform::create(HWND parentWindow, lsttype& attributes)
{
    // A second call leaves the finished object alone, so the form of its class is not requested
    // twice.
    if (isSetup())
        return true;
    const qlong options = cellLong(attributes, form_definition::kAttrOptions);
    // The scroll bar bits are cleared in the attribute row itself, and before tTULBobj::create
    // gets that row: flags of 0x6005 reach it as 0x0005.
    if (options & kOptionThemed) {
        m_subformFlags |= kSubformThemed;
        // A themed subform has no scroll bars of its own.
        putLong(attributes, form_definition::kAttrFlags,
            cellLong(attributes, form_definition::kAttrFlags) & ~kFlagsScrollBars);
    }
    if (options & kOptionKeepPages)
        m_subformFlags |= kSubformKeepPages;
    if (!tTULBobj::create(parentWindow, attributes))
        return false;
    showThemed();
    // The subform is a form of its own: its state is a form's.
    m_state |= kObjStateEnabled | kObjStateActive;
    str255 name;
    if (readClassName(attributes, name)) {
        m_className.set(name);
        // appendRequestRow reads the data back through getProperty, so it is stored before the
        // form is asked for.
        if (kAttrData <= attributes.colCnt()) {
            const crbFieldInfo info = attributes.getColInfo(kAttrData);
            fldval data;
            if (attributes.getColVal(1, kAttrData, info.type, info.subtype, data) == 0) {
                fldval property;
                property.assign(data);
                setProperty(kPropData, property);
            }
        }
        // Marks the first form as asked for by the subform itself: openInSubform then leaves the
        // window at the size the object was given. It is set before the call, so that the answer
        // finds it however soon it comes.
        m_subformFlags |= kSubformRequestedItself;
        if (m_inst)
            m_inst->openForm(m_className, this, 0, nullptr);
    }
    return true;
}

void tTULBsubform::unbind()
{
    // The pages sit in a private list of this class, out of the base class's reach, so they are
    // dropped here.
    dropPages();
    tTULBform::unbind();
}

void tTULBsubform::showThemed()
{
    // Themed, the subform's background is that of the form around it (its
    // colours, pattern and skin, lined up with it); otherwise its own theme.
    if (m_window) {
        const qulong kind
            = (m_subformFlags & kSubformThemed) ? kWNDbackgroundParent : static_cast<qulong>(m_extras.backgroundTheme);
        WNDsetWindowLong(m_window, kWNDlongUserQuiet, kind);
    }
}

qlong tTULBsubform::proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // The outer object hears of the move first. DefWindowProcW then turns the message into WM_SIZE
    // and WM_MOVE, which come back here and go on to the form's own handling.
    if (message == WM_WINDOWPOSCHANGED && window == m_window && m_parent && m_parent->window()) {
        m_parent->proc(m_parent->window(), form_definition::kMessageChildMoved, wParam, lParam, nullptr);
        return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
    }
    return tTULBform::proc(window, message, wParam, lParam, info);
}

bool tTULBsubform::getProperty(qshort id, fldval& value)
{
    switch (id) {
    case kPropKeepPages:
        value.setBool((m_subformFlags & kSubformKeepPages) ? 2 : 1, 0);
        return true;
    case kPropData:
        // Empty data no longer tells its type, so the flag bit supplies it: an empty character
        // value that was set reads back as empty character and not as empty binary.
        if (m_data.kind == kStoreEmpty)
            value.setEmpty((m_subformFlags & kSubformDataCharacter) ? fftCharacter : fftBinary, 0);
        else
            value.assign(m_data);
        return true;
    case kPropClassName:
        value.setChar(m_className, 0);
        return true;
    case kPropThemed:
        value.setBool((m_subformFlags & kSubformThemed) ? 2 : 1, 0);
        return true;
    case form_definition::kPropWidth:
    case form_definition::kPropHeight:
    case form_definition::kPropLeft:
    case form_definition::kPropTop:
        return tTULBobj::getProperty(id, value);
    default:
        return tTULBform::getProperty(id, value);
    }
}

bool tTULBsubform::setProperty(qshort id, fldval& value)
{
    switch (id) {
    case kPropKeepPages:
        // Any value other than 0 turns the bit on. To turn it off, ~0x04 is cut back to a byte,
        // 0xFB, which leaves the other flags as they are.
        if (value.getLong() != 0)
            m_subformFlags |= kSubformKeepPages;
        else
            m_subformFlags &= static_cast<qbyte>(~kSubformKeepPages);
        return true;
    case kPropData:
        // The type is noted before the value is stored, because an empty or null value resets
        // m_data and only the bit is left to tell what it was.
        if (value.type == fftCharacter)
            m_subformFlags |= kSubformDataCharacter;
        else
            m_subformFlags &= static_cast<qbyte>(~kSubformDataCharacter);
        if (value.kind == kStoreEmpty || value.kind == kStoreNull)
            m_data.reset();
        else
            m_data.assign(value);
        // The data is held for later requests, so it must not depend on storage of the caller's
        // value.
        m_data.makeOwnCopy();
        return true;
    case kPropClassName: {
        str255 name;
        value.getText(name, qfalse);
        setClassName(name);
        return true;
    }
    case kPropThemed:
        if (value.getLong() != 0)
            m_subformFlags |= kSubformThemed;
        else
            m_subformFlags &= static_cast<qbyte>(~kSubformThemed);
        showThemed();
        if (m_window)
            InvalidateRect(m_window, nullptr, TRUE);
        return true;
    case form_definition::kPropWidth:
    case form_definition::kPropHeight:
    case form_definition::kPropLeft:
    case form_definition::kPropTop:
        // A subform object is placed and sized like any object.
        return tTULBobj::setProperty(id, value);
    default:
        return tTULBform::setProperty(id, value);
    }
}

// With pages kept, the current form is saved and a page of the new class is used if there is one.
// Without them the kept pages are dropped, and the current form's objects stay until openInSubform
// empties the form. The host is asked only when no page was brought back.
void tTULBsubform::setClassName(const str255& name)
{
    std::unique_ptr<TULBrequest> request;
    const bool keepPages = (m_subformFlags & kSubformKeepPages) != 0;
    if (keepPages) {
        // With pages kept an empty name changes nothing: the form, its class name and its pages
        // stay.
        if (name.length() == 0)
            return;
        if (m_inst) {
            // Changed data is gathered while the form is still the current one, before savePage
            // moves its variables away.
            request = m_inst->newRequest(false, true);
            m_inst->storeChangedData(*request);
        }
        savePage();
    } else {
        dropPages();
    }
    // Only now, since savePage writes m_className into the page as the class of the form that
    // leaves. Set earlier, the page would be filed under the new name.
    m_className.set(name);
    if (keepPages && restorePage(name))
        return;
    if (!m_inst)
        return;
    m_inst->openForm(m_className, this, keepPages ? 1 : 0, request ? request->list() : nullptr);
    // Client methods wait while the subform's form is on its way.
    m_inst->execRequest(cTULBexecStop);
}

// The order matters: emptyForm clears the number and makes new variables, so both are filled after
// it. The window is sized before the children are made in it, and the scroll ranges are set once
// the children exist.
bool tTULBsubform::openInSubform(qlong number, lsttype& definition, fldval* values, lsttype* definitions)
{
    emptyForm();
    m_formNumber = number;
    m_variables->setValues(values, definitions);
    keepMethodTable(definition);
    const qrect rect = readAttributes(definition);
    // Skipped for the form that create asked for. Otherwise the border is the outer size less the
    // client size: a form 300 wide in a window 204 wide with 200 inside gives 300 + 204 - 200 =
    // 304.
    if (!(m_subformFlags & kSubformRequestedItself) && m_window) {
        // The window takes the form's size, its border added.
        RECT outer {};
        RECT client {};
        GetWindowRect(m_window, &outer);
        GetClientRect(m_window, &client);
        const int width = static_cast<int>(rect.right - rect.left) + (outer.right - outer.left) - client.right;
        const int height = static_cast<int>(rect.bottom - rect.top) + (outer.bottom - outer.top) - client.bottom;
        SetWindowPos(m_window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    }
    setIncomplete();
    createChildren(definition, 0, 0, 0);
    setScrollRanges();
    if (m_parent && m_parent->objectType() == kObjContainer && m_parent->window())
        m_parent->proc(m_parent->window(), form_definition::kMessageChildMoved, 0, 0, nullptr);
    if (m_window)
        InvalidateRect(m_window, nullptr, TRUE);
    // The exemption from sizing holds for one form; the next one opened here sizes the window.
    m_subformFlags &= static_cast<qbyte>(~kSubformRequestedItself);
    // Ends the wait that setClassName began with cTULBexecStop.
    if (m_inst)
        m_inst->execRequest(cTULBexecContinue);
    return true;
}

void tTULBsubform::appendRequestRow(TULBrequest& request, bool keepPages)
{
    // The form is emptied before the row is filled, so column 4 then carries form number 0 and not
    // the number of a form that is now a page.
    if (keepPages)
        emptyForm();
    const qlong row = request.addRow(5);
    if (!row)
        return;
    request.putLong(row, 2, m_parent ? m_parent->formNumber() : 0);
    request.putLong(row, 3, m_fieldNumber);
    request.putLong(row, 4, m_formNumber);
    fldval data;
    getProperty(kPropData, data);
    request.putValue(row, 5, data);
    request.putLong(row, 6, (m_subformFlags & kSubformKeepPages) ? 1 : 0);
}

bool tTULBsubform::storeChanges(IvarChangeSink& sink)
{
    bool any = false;
    // Each page is asked even after one had changes. Stopping at the first would leave the changes
    // of later pages out of the sink.
    for (auto& page : m_pages) {
        if (page->variables && page->variables->storeChanges(page->formNumber, sink))
            any = true;
    }
    if (tTULBform::storeChanges(sink))
        any = true;
    return any;
}

// Moves the shown form into a page without deleting anything: the children stay alive, hidden,
// with this subform still as their parent, and the page takes over their ownership. The subform is
// left with number 0, no children and new variables.
void tTULBsubform::savePage()
{
    if (m_formNumber == 0 && m_children.empty())
        return;
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
        if ((*it)->formNumber == m_formNumber) {
            // The page of the same form is replaced: its objects go.
            std::unique_ptr<TULBsubformPage> replaced = std::move(*it);
            // Taken off the list before its objects are retired, so that nothing run by a deletion
            // finds the page. The loop has to end afterwards, as erase makes the iterator invalid.
            m_pages.erase(it);
            retireObjects(*replaced);
            break;
        }
    }
    auto page = std::make_unique<TULBsubformPage>();
    saveFormIdentity(*page);
    if (m_inst)
        dropEventsOf(*m_inst, this);
    for (tTULBobj* child : m_children) {
        if (child->objectType() != kObjWindowless && child->window()) {
            // The type is noted only when the switch to a plain window worked, so restorePage
            // changes back just those components.
            const qulong type = WNDgetWindowLong(child->window(), kWNDlongComponentType);
            if (type != 0 && type != kWNDcomponentPlain && WNDchangeComponentId(child->window(), kWNDcomponentPlain))
                page->componentIds.emplace_back(child, type);
        }
        // Read before the child is hidden; afterwards every child would count as hidden and none
        // would be shown again with the page.
        const bool shown = child->isVisible();
        if (shown)
            child->setVisible(false);
        if (m_inst)
            m_inst->forms().forgetCurrent(child);
        page->children.emplace_back(child, shown);
    }
    m_children.clear();
    page->variables = std::move(m_variables);
    page->methodTable = std::move(m_methodTable);
    methodsChanged();
    m_variables = std::make_unique<InstanceVariables>(this);
    m_pages.push_back(std::move(page));
    m_formNumber = 0;
    setStartField(0);
    m_formFlags = 0;
    m_defaultName.set();
    m_cancelName.set();
    m_liveName.set();
}

bool tTULBsubform::restorePage(const str255& className)
{
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
        TULBsubformPage& page = **it;
        if (!(page.className == className))
            continue;
        // The page is still in m_pages here. emptyForm touches only the current form, so the page
        // can be emptied step by step until erase destroys it.
        emptyForm();
        restoreFormIdentity(page);
        m_variables = std::move(page.variables);
        if (!m_variables)
            m_variables = std::make_unique<InstanceVariables>(this);
        // The page's client methods come back with it; what a method search
        // found on the form it leaves no longer holds.
        m_methodTable = std::move(page.methodTable);
        methodsChanged();
        // The types go back before the children are shown, so that a component does not appear as
        // a plain window first.
        for (const auto& [child, type] : page.componentIds) {
            if (child->window())
                WNDchangeComponentId(child->window(), type);
        }
        page.componentIds.clear();
        for (auto& kept : page.children) {
            m_children.push_back(kept.first);
            if (kept.second)
                kept.first->setVisible(true);
        }
        page.children.clear();
        m_pages.erase(it);
        setScrollRanges();
        if (m_window)
            InvalidateRect(m_window, nullptr, TRUE);
        return true;
    }
    return false;
}

void tTULBsubform::emptyForm()
{
    if (m_inst)
        dropEventsOf(*m_inst, this);
    // Each child leaves the list and loses its parent before retire, so the subform no longer
    // reaches it even when its deletion has to wait for running component code.
    while (!m_children.empty()) {
        tTULBobj* child = m_children.back();
        m_children.pop_back();
        child->m_parent = nullptr;
        retire(child);
    }
    m_variables = std::make_unique<InstanceVariables>(this);
    m_formNumber = 0;
    setStartField(0);
    m_formFlags = 0;
    m_defaultName.set();
    m_cancelName.set();
    m_liveName.set();
}

void tTULBsubform::dropPages()
{
    // Off the borrowers' list first, because the lender that returnPage would need is about to go.
    auto& list = borrowers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Out of the subform first, so that nothing deleted here is found
    // through it meanwhile.
    std::unique_ptr<TULBsubformPage> lender = std::move(m_lender);
    std::vector<std::unique_ptr<TULBsubformPage>> pages = std::move(m_pages);
    m_pages.clear();
    m_borrowedShown.clear();
    if (lender)
        retireObjects(*lender);
    for (auto& page : pages)
        retireObjects(*page);
}

void tTULBsubform::retireObjects(TULBsubformPage& page)
{
    std::vector<std::pair<tTULBobj*, bool>> children = std::move(page.children);
    page.children.clear();
    for (auto& kept : children) {
        kept.first->m_parent = nullptr;
        retire(kept.first);
    }
}

void tTULBsubform::saveFormIdentity(TULBsubformPage& page) const
{
    page.formNumber = m_formNumber;
    page.className.set(m_className);
    page.defaultName.set(m_defaultName);
    page.cancelName.set(m_cancelName);
    page.liveName.set(m_liveName);
    page.startField = startField();
    page.formFlags = m_formFlags;
    page.windowOptions = m_windowOptions;
}

void tTULBsubform::restoreFormIdentity(const TULBsubformPage& page)
{
    m_formNumber = page.formNumber;
    m_className.set(page.className);
    m_defaultName.set(page.defaultName);
    m_cancelName.set(page.cancelName);
    m_liveName.set(page.liveName);
    setStartField(page.startField);
    m_formFlags = page.formFlags;
    m_windowOptions = page.windowOptions;
}

// Unlike savePage this hides nothing, drops no events and changes no component type. It leaves
// m_variables null and the old form number in place, so putCurrent has to follow before the form
// is used again.
std::unique_ptr<TULBsubformPage> tTULBsubform::takeCurrent()
{
    auto page = std::make_unique<TULBsubformPage>();
    saveFormIdentity(*page);
    page->variables = std::move(m_variables);
    page->methodTable = std::move(m_methodTable);
    methodsChanged();
    for (tTULBobj* child : m_children)
        page->children.emplace_back(child, child->isVisible());
    m_children.clear();
    return page;
}

void tTULBsubform::putCurrent(TULBsubformPage& page)
{
    restoreFormIdentity(page);
    m_variables = std::move(page.variables);
    m_methodTable = std::move(page.methodTable);
    methodsChanged();
    if (!m_variables)
        m_variables = std::make_unique<InstanceVariables>(this);
    for (auto& kept : page.children)
        m_children.push_back(kept.first);
    page.children.clear();
}

bool tTULBsubform::hasPage(qlong formNumber) const
{
    return std::any_of(
        m_pages.begin(), m_pages.end(), [formNumber](const auto& page) { return page->formNumber == formNumber; });
}

bool tTULBsubform::borrowPage(qlong formNumber)
{
    // A page borrowed earlier goes back first. It is then in m_pages for the search below, and
    // m_lender is free; otherwise the shown form held there would be overwritten.
    if (m_lender)
        returnPage();
    auto it = std::find_if(
        m_pages.begin(), m_pages.end(), [formNumber](const auto& page) { return page->formNumber == formNumber; });
    if (it == m_pages.end())
        return false;
    // The shown form's current field stays current: nothing of the page
    // takes the focus.
    std::unique_ptr<TULBsubformPage> page = std::move(*it);
    m_pages.erase(it);
    m_lender = takeCurrent();
    // Copied here because putCurrent clears the page's list, while returnPage still needs the
    // flags.
    m_borrowedShown = page->children;
    putCurrent(*page);
    borrowers().push_back(this);
    return true;
}

void tTULBsubform::returnPage()
{
    auto& list = borrowers();
    // Removed even when there is no lender, since returnBorrowedPages loops until the list is
    // empty.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (!m_lender)
        return;
    // The borrowed page goes back with the objects it shows once restored,
    // the lender's objects as they were.
    std::unique_ptr<TULBsubformPage> page = takeCurrent();
    // takeCurrent saw the borrowed objects hidden, as they are while kept. A child that was shown
    // before it was kept thus reads false here and gets its true back. Objects made during the
    // borrowing are not in m_borrowedShown and keep what takeCurrent saw.
    for (auto& child : page->children) {
        for (const auto& was : m_borrowedShown) {
            if (was.first == child.first)
                child.second = was.second;
        }
    }
    m_borrowedShown.clear();
    std::unique_ptr<TULBsubformPage> lender = std::move(m_lender);
    // putCurrent appends to m_children, which takeCurrent has just emptied. In the other order the
    // objects of both forms would be mixed.
    putCurrent(*lender);
    m_pages.push_back(std::move(page));
}

namespace {

tTULBform* findInTree(tTULBform* root, qlong formNumber, bool borrow)
{
    if (!tTULBobj::isValid(root))
        return nullptr;
    if (root->formNumber() == formNumber)
        return root;
    if (borrow && root->objectType() == kObjSubformForm) {
        auto* subform = static_cast<tTULBsubform*>(root);
        // After borrowPage the subform itself is the form with that number, so root is the answer.
        if (subform->hasPage(formNumber) && subform->borrowPage(formNumber))
            return root;
    }
    // Depth first through containers and subforms.
    std::vector<tTULBobj*> pending(root->children().rbegin(), root->children().rend());
    // Pushed in reverse, children come off in their order: A, B, C go on as C, B, A. A container's
    // children go on top and are visited before its next sibling.
    while (!pending.empty()) {
        tTULBobj* object = pending.back();
        pending.pop_back();
        if (object->objectType() == kObjSubformForm) {
            if (tTULBform* found = findInTree(static_cast<tTULBform*>(object), formNumber, borrow))
                return found;
        } else if (object->objectType() == kObjContainer) {
            pending.insert(pending.end(), object->children().rbegin(), object->children().rend());
        }
    }
    return nullptr;
}

} // namespace

bool isSubformObject(tTULBobj* object)
{
    return tTULBobj::isValid(object) && object->objectType() == kObjSubformForm && !object->isRetired();
}

tTULBform* findFormInTree(tTULBform* root, qlong formNumber)
{
    // The forms shown first; a kept page only when none has the number.
    if (tTULBform* found = findInTree(root, formNumber, false))
        return found;
    return findInTree(root, formNumber, true);
}

void returnBorrowedPages()
{
    // Each return takes the subform off the list.
    while (!borrowers().empty()) {
        // Copied out of the list before the call, because returnPage removes the entry. A subform
        // that is no longer valid is only taken off.
        tTULBsubform* subform = borrowers().back();
        if (tTULBobj::isValid(subform))
            subform->returnPage();
        else
            borrowers().pop_back();
    }
}

bool storeSubformChanges(tTULBobj* root, IvarChangeSink& sink)
{
    bool any = false;
    for (tTULBobj* child : root->children()) {
        if (child->objectType() == kObjSubformForm) {
            // The call is virtual and reaches the subform's own storeChanges, so its kept pages
            // are stored along with its current form.
            if (static_cast<tTULBform*>(child)->storeChanges(sink))
                any = true;
        } else if (child->objectType() == kObjContainer) {
            if (storeSubformChanges(child, sink))
                any = true;
        }
    }
    return any;
}
