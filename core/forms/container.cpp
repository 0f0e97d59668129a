/*
 * Builds and runs a pane with one child window per page, of which the current one is shown.
 * Creation reads the attribute row, makes a window for each page line, collects the idents of the
 * shared objects and shows page 1. From then on the window procedure serves the container's window
 * and its page windows alike. Properties and built-in methods change the current page, the scroll
 * bars, or the page an object sits on. Pages are numbered from 1, and page n is entry n - 1 of the
 * window list.
 */
#include "forms/container.h"

#include <algorithm>
#include <new>

#include "forms/form_definition.h"
#include "forms/form_host.h"
#include "tulbgui/borders.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/tulb_executive.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace {

// The container's own row (attribute column 3): c1 flags, c8 the pages
// (one line each), c10 the shared objects' idents.
constexpr qshort kAttrContainerRow = 3;
constexpr qshort kRowFlags = 1;
constexpr qshort kRowPages = 8;
constexpr qshort kRowShared = 10;

// Both bits are read from the container's row and can be changed later through the scroll bar
// properties; setScrollRanges applies them to the pages.
constexpr qlong kFlagVerticalBars = 1 << 25;
constexpr qlong kFlagHorizontalBars = 1 << 26;

constexpr qshort kPropPage = -865;
constexpr qshort kPropVerticalPosition = -499;
constexpr qshort kPropHorizontalPosition = -498;

// Page windows follow the container's size on both axes.
constexpr qulong kPageFloat = 10;

constexpr qlong kMethodPage = -937;
constexpr qlong kMethodShared = -936;
// Container numbers: the container's row in the low half, the page in the
// high half.
constexpr qlong kContainerRowMask = 0xFFFF;
// For example, container number 0x00020005 is row 5 on page 2.
constexpr int kPageShift = 16;

// Copies the list held in row 1 of the given column, so that the caller owns it and can use it
// after the local cell is gone. Null covers a column that is not there, a cell that holds no list,
// and a failed copy. Used twice in a row by create: for the container's row, then for the page
// list inside that row.
std::unique_ptr<lsttype> cellList(lsttype& list, qshort column)
{
    if (column > list.colCnt())
        return nullptr;
    fldval cell;
    if (list.getColVal(1, column, fftList, 0, cell) != 0 || cell.kind != kStoreList || !cell.data.list)
        return nullptr;
    qshort err = 0;
    std::unique_ptr<lsttype> copy(new (std::nothrow) lsttype(*cell.data.list, &err));
    // The constructor reports failure through err, not by a null pointer, so a list that was
    // allocated but not filled has to be dropped here.
    if (copy && err != 0)
        copy.reset();
    return copy;
}

// A missing or unreadable cell gives 0, which for the flags means neither scroll bar.
qlong cellLong(lsttype& list, qshort column)
{
    if (column > list.colCnt())
        return 0;
    fldval cell;
    if (list.getColVal(1, column, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

// The value of parameter n in the caller's chain, null when absent.
fldval* parameter(tag_EXTParamInfo* params, qbyte number)
{
    // The count bounds the walk at 256 entries, so a chain that links back on itself still ends.
    int guard = 0;
    for (tag_EXTParamInfo* entry = params; entry && guard < 256; entry = entry->next, ++guard) {
        if (entry->number == number)
            return entry->value;
    }
    return nullptr;
}

} // namespace

// Uses the instance's shared request block: the reference goes in, the owner comes back in the
// object field, and the block is cleared again before returning. The claim lasts until the
// function returns, so it covers the request and the clearing.
tTULBobj* objectOfItemReference(FormHost* inst, fldval& reference)
{
    if (!inst || reference.type != fftItemReference)
        return nullptr;
    TULBexecBlock* block = inst->execBlock();
    if (!block)
        return nullptr;
    FormHostClaim claim(*inst);
    // The executive fills form and object only when it finds the owner.
    block->value = &reference;
    // Cleared before the request, because an owner left from an earlier one would otherwise pass
    // for the answer when nothing is found.
    block->form = nullptr;
    block->object = nullptr;
    block->resultByte = 0;
    const qlong answer = inst->execSend(cTULBexecItemOwner);
    tTULBobj* object = answer != 0 && block->resultByte != 0 ? block->object : nullptr;
    // The block outlives this call, so it must not keep a pointer to the caller's reference or to
    // an object that may be deleted later.
    block->value = nullptr;
    block->form = nullptr;
    block->object = nullptr;
    return tTULBobj::isValid(object) ? object : nullptr;
}

// The type check is what makes the cast below valid. On false the result is left untouched, since
// callMethod rejects an unknown id before writing to it.
bool callBuiltInMethod(tTULBobj* object, qlong id, tag_EXTParamInfo* params, fldval& result)
{
    if (!tTULBobj::isValid(object) || object->objectType() != kObjContainer)
        return false;
    return static_cast<tTULBcontainer*>(object)->callMethod(id, params, result);
}

tTULBcontainer::tTULBcontainer(FormHost* inst, tTULBobj* parent)
    : tTULBobj(inst, parent, kObjContainer)
{
}

tTULBcontainer::~tTULBcontainer()
{
    // The page windows go with the container's window; the children, made
    // in them, are deleted first by the object's destructor.
    m_pages.clear();
}

// Gives null when memory runs out. The new object has no pages until create has run.
tTULBobj* makeContainerObject(FormHost* inst, tTULBobj* parent)
{
    return new (std::nothrow) tTULBcontainer(inst, parent);
}

// The base class goes first, as the page windows need the container's window as their parent. A
// missing row or page list is no failure: the container then has no pages, and its objects go
// straight into its own window. A second call changes nothing and answers true.
bool tTULBcontainer::create(HWND parentWindow, lsttype& attributes)
{
    if (isSetup())
        return true;
    if (!tTULBobj::create(parentWindow, attributes))
        return false;
    std::unique_ptr<lsttype> row = cellList(attributes, kAttrContainerRow);
    if (row)
        m_containerFlags = cellLong(*row, kRowFlags);
    // The pages scroll, not the container.
    const LONG style = GetWindowLongW(m_window, GWL_STYLE);
    if (style & (WS_HSCROLL | WS_VSCROLL))
        SetWindowLongW(m_window, GWL_STYLE, style & ~static_cast<LONG>(WS_HSCROLL | WS_VSCROLL));

    std::unique_ptr<lsttype> pages = row ? cellList(*row, kRowPages) : nullptr;
    // Only the number of lines matters here; what they hold is not read.
    const qlong count = pages ? pages->rowCnt() : 0;
    RECT client {};
    GetClientRect(m_window, &client);
    for (qlong page = 1; page <= count; ++page) {
        // The edges of a qrect are inclusive, unlike those of a RECT: a client area 200 wide gives
        // right = 199.
        qrect rect { client.left, client.top, client.right - 1, client.bottom - 1 };
        WNDborderStruct border {};
        border.type = kWNDborderPen;
        border.pen.width = 1;
        HWND window = static_cast<HWND>(WNDcreateWindow(m_window, kWNDchildStyle, kPageFloat, this, &rect, &border));
        // Stopping at the first failure keeps the list without gaps, so a page's number still
        // matches its position; the container just has fewer pages.
        if (!window)
            break;
        m_pages.push_back(window);
    }

    // The shared objects: whole 32-bit big-endian idents only; a ragged
    // tail is not an ident.
    if (row && kRowShared <= row->colCnt()) {
        fldval cell;
        if (row->getColVal(1, kRowShared, fftBinary, 0, cell) == 0 && cell.type == fftBinary) {
            qlong length = 0;
            const qbyte* bytes = cell.getData(length);
            // Ten bytes give two idents and leave two bytes unused; 00 00 01 02 reads as 258. Each
            // byte is widened before its shift, because a plain int moved up 24 bits could run
            // into the sign bit.
            for (qlong at = 0; bytes && at + 4 <= length; at += 4) {
                m_shared.push_back(static_cast<qlong>((static_cast<qulong>(bytes[at]) << 24)
                    | (static_cast<qulong>(bytes[at + 1]) << 16) | (static_cast<qulong>(bytes[at + 2]) << 8)
                    | static_cast<qulong>(bytes[at + 3])));
            }
        }
    }
    // Quiet, so that building a form does not ask for the focus. Without pages this does nothing
    // and the current page stays 0.
    showPage(1, true);
    return true;
}

HWND tTULBcontainer::partWindow(qlong containerNumber)
{
    if (m_pages.empty())
        return m_window;
    // The page is in the high half of the container number; none given is
    // the first page.
    const qlong page = static_cast<qlong>(static_cast<qulong>(containerNumber) >> 16);
    // Container number 0x00030001 gives page 3. A page that does not exist falls back to the first
    // one, so the caller gets a usable parent window.
    HWND window = pageWindow(page);
    return window ? window : m_pages.front();
}

void tTULBcontainer::showPage(qlong page, bool quiet)
{
    // Looked up before anything is hidden, so a bad page number leaves the present page showing.
    HWND next = pageWindow(page);
    if (!next)
        return;
    if (HWND current = pageWindow(m_currentPage))
        ShowWindow(current, SW_HIDE);
    m_currentPage = page;
    // The shared objects move while both pages are hidden, so they appear together with the new
    // page. Idents that find no object, or one that is not a direct child, are skipped.
    for (const qlong ident : m_shared) {
        tTULBobj* object = findByIdent(ident);
        if (!object || object->m_parent != this)
            continue;
        // A windowless object has no window to reparent; recording the page it is drawn in is
        // enough.
        if (object->objectType() == kObjWindowless)
            object->m_window = next;
        else if (object->window())
            SetParent(object->window(), next);
    }
    ShowWindow(next, SW_SHOW);
    if (!quiet && m_inst)
        m_inst->hostRequest(cTULBhostTakeFocus, nullptr, 0, 0);
}

// Measures the children of all pages together and gives each page the same range, in steps of 8
// pixels. With a client width of 400 and a child reaching to 784, the content is 800 wide: the
// maximum is 99, the page size 50, and the last position 50, which is 400 pixels.
void tTULBcontainer::setScrollRanges()
{
    if (!m_window || m_pages.empty())
        return;
    RECT content {};
    // Starting from the client area keeps the range from being smaller than what is visible.
    GetClientRect(m_window, &content);
    if (!m_children.empty()) {
        for (tTULBobj* child : m_children) {
            RECT rect {};
            if (child->objectType() == kObjWindowless) {
                rect = child->rectInParent();
            } else if (child->window()) {
                GetWindowRect(child->window(), &rect);
                MapWindowPoints(nullptr, m_window, reinterpret_cast<LPPOINT>(&rect), 2);
                // Children move with their page's scroll position.
                const POINT scrolled = scrollOffset(GetParent(child->window()));
                // Adding the scroll distance back makes the extent independent of the current
                // position: a child made at 300 on a page scrolled by 80 is found at 220 and
                // counted at 300.
                OffsetRect(&rect, scrolled.x, scrolled.y);
            } else {
                continue;
            }
            UnionRect(&content, &content, &rect);
        }
        content.right += 16;
        content.bottom += 16;
    }
    RECT client {};
    GetClientRect(m_window, &client);
    for (HWND page : m_pages) {
        SCROLLINFO info {};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE;
        const bool horizontal = (m_containerFlags & kFlagHorizontalBars) != 0;
        const bool vertical = (m_containerFlags & kFlagVerticalBars) != 0;
        info.nMin = 0;
        info.nMax = horizontal ? static_cast<int>((content.right - content.left) / 8 - 1) : 0;
        info.nPage = static_cast<UINT>(std::max<LONG>(1, (client.right - client.left) / 8));
        SetScrollInfo(page, SB_HORZ, &info, TRUE);
        // SetScrollInfo removes a bar that has nothing to scroll, so visibility is set after it,
        // from the flag alone.
        ShowScrollBar(page, SB_HORZ, horizontal ? TRUE : FALSE);
        info.nMax = vertical ? static_cast<int>((content.bottom - content.top) / 8 - 1) : 0;
        info.nPage = static_cast<UINT>(std::max<LONG>(1, (client.bottom - client.top) / 8));
        SetScrollInfo(page, SB_VERT, &info, TRUE);
        ShowScrollBar(page, SB_VERT, vertical ? TRUE : FALSE);
    }
}

// The window argument tells the container's own window from a page. Few messages reach the base
// class; the rest end here or in DefWindowProcW.
qlong tTULBcontainer::proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case WM_PAINT:
        paintWindowlessChildren(window);
        return 0;
    case WM_ERASEBKGND:
        // The container's own window and its pages.
        eraseBackground(window, reinterpret_cast<HDC>(wParam));
        // Tells Windows that the background is done, so it does not erase it again.
        return 1;
    case ECM_CANBECURRENT:
    case ECM_ACCEPTSMOUSE:
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (tTULBform::scrollForm(window, message, wParam, lParam))
            return 0;
        break;
    case kMsgColoursChanged:
        if (m_window)
            InvalidateRect(m_window, nullptr, TRUE);
        if (HWND page = pageWindow(m_currentPage))
            InvalidateRect(page, nullptr, TRUE);
        return 1;
    case WM_NCLBUTTONDOWN:
    case WNDM_BORDERCHANGING:
        return 1;
    case form_definition::kMessageChildMoved:
        setScrollRanges();
        return 1;
    case WM_WINDOWPOSCHANGING:
        // The windowless children of the page shown (or of the container
        // itself, without pages) follow its size change.
        if (isSetup() && (window == pageWindow(m_currentPage) || (window == m_window && m_pages.empty())))
            windowlessChildrenFollow(window, lParam);
        break;
    case WM_WINDOWPOSCHANGED:
        if (window == m_window && isSetup()) {
            setScrollRanges();
            // The parent gets the same message a moved child sends, so a container around this one
            // measures its content again too.
            if (m_parent && m_parent->window())
                m_parent->proc(m_parent->window(), form_definition::kMessageChildMoved, wParam, lParam, nullptr);
        }
        break;
    case WM_DESTROY:
        // A page window is going away. Its windowless children are unbound first, then its handle
        // is dropped, which lowers the number of every later page by one.
        if (window != m_window) {
            unbindWindowlessChildren(window);
            m_pages.erase(std::remove(m_pages.begin(), m_pages.end(), window), m_pages.end());
            return 0;
        }
        return tTULBobj::proc(window, message, wParam, lParam, info);
    case kMsgEnabled:
    case kMsgDisabled:
    case kMsgTextSpec:
        return tTULBobj::proc(window, message, wParam, lParam, info);
    default:
        break;
    }
    return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
}

bool tTULBcontainer::getProperty(qshort id, fldval& value)
{
    switch (id) {
    case kPropPage:
        value.setLong(m_currentPage);
        return true;
    case kPropVerticalPosition:
    case kPropHorizontalPosition: {
        // Page 1 answers for all. Setting a position goes to every page, but a scroll message is
        // handled for its own window only, so other pages may stand elsewhere.
        HWND first = pageWindow(1);
        value.setLong(first ? GetScrollPos(first, id == kPropVerticalPosition ? SB_VERT : SB_HORZ) : 0);
        return true;
    }
    case kPropVertScroll:
        value.setBool((m_containerFlags & kFlagVerticalBars) ? 2 : 1, 0);
        return true;
    case kPropHorzScroll:
        value.setBool((m_containerFlags & kFlagHorizontalBars) ? 2 : 1, 0);
        return true;
    default:
        return tTULBobj::getProperty(id, value);
    }
}

bool tTULBcontainer::setProperty(qshort id, fldval& value)
{
    switch (id) {
    case kPropPage:
        // A page number out of range is ignored, yet the property still counts as handled.
        showPage(value.getLong(), false);
        return true;
    case kPropVerticalPosition:
    case kPropHorizontalPosition: {
        const qulong message = id == kPropVerticalPosition ? WM_VSCROLL : WM_HSCROLL;
        for (HWND page : m_pages)
            tTULBform::scrollForm(page, message, 4, value.getLong());
        return true;
    }
    case kPropVertScroll:
    case kPropHorzScroll: {
        const qlong bit = id == kPropVertScroll ? kFlagVerticalBars : kFlagHorizontalBars;
        m_containerFlags = value.getLong() != 0 ? (m_containerFlags | bit) : (m_containerFlags & ~bit);
        // The ranges depend on the flag just changed, so they are worked out again at once.
        setScrollRanges();
        return true;
    }
    default:
        return tTULBobj::setProperty(id, value);
    }
}

// The list holds idents, not pointers, so an entry may outlast its object; showPage skips such
// entries.
bool tTULBcontainer::isShared(const tTULBobj& object) const
{
    return std::find(m_shared.begin(), m_shared.end(), object.m_ident) != m_shared.end();
}

// Goes by the window the object is in now, not by its container number, so a shared object reports
// the page it was last moved to.
qlong tTULBcontainer::pageOf(tTULBobj& object)
{
    HWND window = object.window();
    if (!window)
        return 0;
    // A windowless object is drawn in its page; any other sits in it.
    HWND page = object.objectType() == kObjWindowless ? window : GetParent(window);
    for (size_t n = 0; n < m_pages.size(); ++n) {
        if (m_pages[n] == page)
            return static_cast<qlong>(n + 1);
    }
    return 0;
}

// Changes only where the object sits. Its container number is left to callMethod, which updates it
// for a page move but not for sharing.
bool tTULBcontainer::moveToPage(tTULBobj& object, qlong page)
{
    HWND target = pageWindow(page);
    if (!target)
        return false;
    if (object.objectType() == kObjWindowless) {
        // The old page must be invalidated before the window is overwritten, or the object's image
        // would stay there.
        if (object.m_window)
            InvalidateRect(object.m_window, nullptr, TRUE);
        object.m_window = target;
        InvalidateRect(target, nullptr, TRUE);
        return true;
    }
    // SetParent returns the previous parent, and null when it fails.
    return object.window() && SetParent(object.window(), target) != nullptr;
}

// The return value says only whether the id is known; the outcome is in the result, which is set
// to 0 first so that each early exit answers 0.
bool tTULBcontainer::callMethod(qlong id, tag_EXTParamInfo* params, fldval& result)
{
    if (id != kMethodPage && id != kMethodShared)
        return false;
    result.setLong(0);
    fldval* reference = parameter(params, 1);
    tTULBobj* object = reference ? objectOfItemReference(m_inst, *reference) : nullptr;
    if (!object || object->m_parent != this)
        return true;
    fldval* value = parameter(params, 2);
    if (id == kMethodPage) {
        if (!value) {
            result.setLong(pageOf(*object));
            return true;
        }
        const qlong page = value->getLong();
        // A shared object follows the shown page, so it cannot be given one of its own.
        if (isShared(*object) || !pageWindow(page))
            return true;
        const bool moved = moveToPage(*object, page);
        // Updated only after a successful move, so the number keeps naming the object's real page:
        // 0x00010004 moved to page 3 becomes 0x00030004.
        if (moved) {
            // The container's row stays; the page is the new one.
            object->m_containerNumber = (object->m_containerNumber & kContainerRowMask) | (page << kPageShift);
        }
        result.setLong(moved ? 1 : 0);
        return true;
    }
    const bool shared = isShared(*object);
    if (!value) {
        result.setLong(shared ? 1 : 0);
        return true;
    }
    const bool share = value->getLong() != 0;
    // Already in the wanted state counts as success, and keeps an ident from being added twice.
    if (share == shared) {
        result.setLong(1);
        return true;
    }
    bool moved = false;
    if (share) {
        // The container number is left alone here; it is what brings the object back when sharing
        // ends.
        m_shared.push_back(object->m_ident);
        moved = moveToPage(*object, m_currentPage);
    } else {
        m_shared.erase(std::remove(m_shared.begin(), m_shared.end(), object->m_ident), m_shared.end());
        m_shared.shrink_to_fit();
        // Back to the page it was made on (0 there is the first page, as
        // where it was made).
        const qlong page = static_cast<qlong>(static_cast<qulong>(object->m_containerNumber) >> kPageShift);
        // Number 0x00020004 returns to page 2. Number 4 has page 0, which moveToPage would refuse,
        // so 1 is used.
        moved = moveToPage(*object, page == 0 ? 1 : page);
    }
    result.setLong(moved ? 1 : 0);
    return true;
}
