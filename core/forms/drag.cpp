#include "forms/drag.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "components/component_link.h"
#include "forms/form_host.h"

#include "forms/event_queue.h"
#include "forms/remote_form.h"
#include "forms/styles.h"
#include "forms/tab_order.h"
#include "forms/tooltip.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/colors.h"
#include "tulbgui/drag_bitmap.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/image_effects.h"
#include "tulbgui/window.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/crb.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/qkey.h"
#include "tulbmain/string_utilities.h"
#include "tulbmain/tooltip_record.h"
#include "tulbmain/tulb_executive.h"
#include "vx/handles.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"

namespace {

constexpr int kStartDistance = 3;
// Auto-scroll does not repeat faster than this, in ticks.
constexpr qulong kScrollInterval = 7;
// The drag image's fill colour (made transparent) and text size.
constexpr qcol kImageFill = kWhite;
constexpr qshort kImageTextSize = 12;
// The alpha of what is drawn on an alpha drag image, the mask value that
// draws an image by its own alpha, and the colour that keeps other pixels.
constexpr qbyte kImageAlpha = 127;
void* const kImageAlphaMask = reinterpret_cast<void*>(2);
constexpr qulong kKeepColour = kColorDefault;
// Cursor ids of the window layer: the arrow and the no-drop cursor.
constexpr qulong kCursorDrop = 1;
constexpr qulong kCursorNoDrop = 17;

// The warning for drag methods that run only on the server: none yet in
// this drag, pending (a drag event found such a method), shown.
constexpr qbyte kWarningNone = 0;
constexpr qbyte kWarningPending = 1;
constexpr qbyte kWarningShown = 2;
// Its text among the runtime's strings.
constexpr qlong kServerOnlyDragMethod = 2911;

// The record and what it points to, freed together.
struct DragHolder {
    tTULBdrag record {};
    fldval type;
    fldval value;
    HRGN outline = nullptr;
};

struct DragState {
    DragHolder* drag = nullptr;
    bool pressed = false;
    POINT pressScreen {};
    POINT pressClient {};
    bool dropping = false;
    bool scrollArmed = false;
    HWND scrollWindow = nullptr;
    tTULBobj* scrollObject = nullptr;
    qulong lastScroll = 0;
    qbyte warning = kWarningNone;
};

DragState& state()
{
    static DragState s;
    return s;
}

tTULBobj* live(void* pointer)
{
    return tTULBobj::isValid(pointer) ? static_cast<tTULBobj*>(pointer) : nullptr;
}

bool liveRecord(const tTULBdrag* record)
{
    DragState& s = state();
    return record && s.drag && &s.drag->record == record && record->magic == kDragRecordMagic;
}

// A step to an object through its window procedure, the component first.
// Windowed objects get it as a window message, so that it is seen as any
// message is; windowless ones directly.
qlong sendStep(tTULBobj* object, qlong step, const void* lParam)
{
    if (!live(object) || !object->window())
        return 0;
    const LPARAM parameter = reinterpret_cast<LPARAM>(lParam);
    if (object->objectType() != kObjWindowless && formObjectOfWindow(object->window()) == object)
        return SendMessageW(object->window(), static_cast<UINT>(kMsgDrag), static_cast<WPARAM>(step), parameter);
    return object->proc(object->window(), static_cast<qulong>(kMsgDrag), static_cast<WPARAM>(step), parameter, nullptr);
}

// Request codes of a drag event: the debugger is off while the event's
// method runs and on again after it.
constexpr qbyte kDebuggerOff = 0;
constexpr qbyte kDebuggerOn = 1;

void switchDebugger(FormHost& host, qbyte on)
{
    TULBexecBlock* block = host.execBlock();
    if (!block)
        return;
    FormHostClaim claim(host);
    block->firstByte = on;
    host.execSend(cTULBexecDebuggerOn);
}

// An item reference to the object, made by the executive; false when it
// could not be made (the cell is then left empty).
bool objectItem(FormHost& host, tTULBobj& object, fldval& item)
{
    TULBexecBlock* block = host.execBlock();
    if (!block)
        return false;
    FormHostClaim claim(host);
    block->value = &item;
    block->form = static_cast<tTULBform*>(object.form());
    block->object = &object;
    block->resultByte = 0;
    const qlong answer = host.execSend(cTULBexecItemForObject);
    block->value = nullptr;
    return answer != 0 && block->resultByte != 0;
}

void addParameter(lsttype& list, const char* name, fldval& value, qulong valueId = 0)
{
    if (list.addRow() != 0)
        return;
    const qlong row = list.rowCnt();
    str31 text;
    text.setcset(kCsetStandard);
    for (const char* c = name; *c; ++c)
        text.concat(static_cast<qulong>(static_cast<unsigned char>(*c)), kCsetStandard);
    fldval cell;
    cell.setChar(text, 0);
    list.putColVal(row, 1, cell);
    list.putColVal(row, 2, value);
    if (valueId != 0) {
        fldval id;
        id.setLong(static_cast<qlong>(valueId));
        list.putColVal(row, 3, id);
    }
}

// The event's parameter rows (column 1 the name, column 2 the value):
// pDragType and pDragValue, and for the events at a target or the drop the
// other object as an item reference. pDragValue refers to the record's
// value (column 3, valueId, registered here; the caller withdraws it when
// the event is over), so that a method's assignment to it changes what is
// dropped. Null for the end event, which has none, or when the list cannot
// be made.
std::unique_ptr<lsttype> dragParameters(FormHost& host, qlong eventId, tTULBdrag& record, qulong& valueId)
{
    valueId = 0;
    if (eventId == kEventDragEnd)
        return nullptr;
    qshort err = 0;
    auto list = std::unique_ptr<lsttype>(new (std::nothrow) lsttype(listOrdinary, &err));
    if (!list || err != 0)
        return nullptr;
    str31 column;
    column.setcset(kCsetStandard);
    column.concat(static_cast<qulong>('n'), kCsetStandard);
    list->addCol(fftCharacter, 0, kDefaultColumnLength, &column);
    column.set();
    column.concat(static_cast<qulong>('v'), kCsetStandard);
    // Values keep their own types: a column of no type converts nothing.
    list->addCol(fftNone, 0, kDefaultColumnLength, &column);
    column.set();
    column.concat(static_cast<qulong>('r'), kCsetStandard);
    list->addCol(fftInteger, 0, 0, &column);
    fldval type;
    type.setLong(record.dragType ? record.dragType->getLong() : 0);
    addParameter(*list, "pDragType", type);
    fldval value;
    if (record.dragValue) {
        value.assignRef(*record.dragValue);
        valueId = vxHandleRegister(kTULBeventValueHandleKind, record.dragValue);
    } else {
        value.setEmpty(fftCharacter, 0);
    }
    addParameter(*list, "pDragValue", value, valueId);
    // The drop-accepted event goes to the source and names the target; the
    // events at the target name the source.
    tTULBobj* other = live(eventId == kEventDropAccepted ? record.target : record.source);
    if (other && eventId != kEventDragStart) {
        fldval item;
        if (objectItem(host, *other, item))
            addParameter(*list, eventId == kEventDropAccepted ? "pDropField" : "pDragField", item);
    }
    return list;
}

// A drag event on an object, offered to its client event method. When a
// method ran, the answer is whether it kept the event (a discarded event
// answers false). When none ran, an object with a method for the event
// (one that runs on the server only) answers false, and the drag shows
// the warning for it once it ends; without such a method, or without the
// executive, the answer is true. For the drop-accepted and end events the
// source decides.
bool dragEvent(tTULBobj* object, qlong eventId, tTULBdrag* record)
{
    if (!live(object) || !liveRecord(record))
        return true;
    FormHost* inst = object->host();
    if (!inst || !inst->execBlock())
        return true;
    tTULBobj* decides = object;
    if (eventId == kEventDropAccepted || eventId == kEventDragEnd)
        decides = live(record->source) ? live(record->source) : object;
    const bool hasMethod = decides->hasEvent(eventId);

    switchDebugger(*inst, kDebuggerOff);
    qulong valueId = 0;
    std::unique_ptr<lsttype> parameters = dragParameters(*inst, eventId, *record, valueId);
    qkey key;
    key.setCurrentKeyState();
    bool discarded = false;
    bool answer = true;
    const bool ran = inst->execEvent(
        static_cast<tTULBform*>(object->form()), object, -eventId, nullptr, parameters.get(), key, &discarded);
    if (ran) {
        // The method may have stopped for the server: it goes on now, and
        // a discard by it, at once or when it resumed, refuses the step.
        inst->execRequest(cTULBexecContinue);
        const bool resumedDiscard = inst->execResume();
        answer = !(discarded || resumedDiscard);
        dispatchEvents(*inst, false);
    } else if (hasMethod) {
        answer = false;
        DragState& s = state();
        if (s.warning == kWarningNone)
            s.warning = kWarningPending;
    }
    parameters.reset();
    if (valueId != 0)
        vxHandleUnregister(kTULBeventValueHandleKind, valueId);
    switchDebugger(*inst, kDebuggerOn);
    return answer;
}

// The warning for drag events whose methods run only on the server, once
// per drag, through the instance's error callback.
void showPendingWarning(FormHost* inst)
{
    DragState& s = state();
    if (s.warning != kWarningPending)
        return;
    s.warning = kWarningShown;
    if (!inst)
        return;
    str255 text;
    rstr(kServerOnlyDragMethod, text);
    if (text.length() == 0)
        return;
    inst->showErrorText(text);
}

void freeDrag()
{
    DragState& s = state();
    DragHolder* holder = s.drag;
    s.drag = nullptr;
    if (!holder)
        return;
    holder->record.magic = 0;
    if (holder->record.image)
        DeleteObject(static_cast<HGDIOBJ>(holder->record.image));
    if (holder->record.imageMask && holder->record.imageMask != kImageAlphaMask)
        DeleteObject(static_cast<HGDIOBJ>(holder->record.imageMask));
    if (holder->record.savedScreen)
        DeleteObject(static_cast<HGDIOBJ>(holder->record.savedScreen));
    if (holder->outline)
        DeleteObject(holder->outline);
    delete holder;
}

qrect imageRectAt(const tTULBdrag& record, qpoint point)
{
    const qlong left = point.x + record.imageOffset.x;
    const qlong top = point.y + record.imageOffset.y;
    return qrect { left, top, left + record.imageRect.right, top + record.imageRect.bottom };
}

// The outline moved by the distance from the start, as an inverting frame
// on the screen: drawing it twice removes it.
void toggleOutline(tTULBdrag& record)
{
    if (!record.outline || !*record.outline)
        return;
    HRGN moved = CreateRectRgn(0, 0, 0, 0);
    if (!moved)
        return;
    CombineRgn(moved, *record.outline, nullptr, RGN_COPY);
    OffsetRgn(moved, record.currentPoint.x - record.startPoint.x, record.currentPoint.y - record.startPoint.y);
    HDC screen = GetDC(nullptr);
    if (screen) {
        HBRUSH brush = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        const int old = SetROP2(screen, R2_NOT);
        FrameRgn(screen, moved, brush, 2, 2);
        SetROP2(screen, old);
        ReleaseDC(nullptr, screen);
    }
    DeleteObject(moved);
}

// The highlight of a target: an inverting frame two pixels wide around
// its window's client area.
void toggleHighlight(tTULBobj& target)
{
    HWND window = target.window();
    if (!window)
        return;
    HDC dc = GetDC(window);
    if (!dc)
        return;
    RECT client {};
    GetClientRect(window, &client);
    for (int i = 0; i < 2; ++i) {
        RECT edges[4] = {
            { client.left + i, client.top + i, client.right - i, client.top + i + 1 },
            { client.left + i, client.bottom - i - 1, client.right - i, client.bottom - i },
            { client.left + i, client.top + i + 1, client.left + i + 1, client.bottom - i - 1 },
            { client.right - i - 1, client.top + i + 1, client.right - i, client.bottom - i - 1 },
        };
        for (RECT& edge : edges)
            InvertRect(dc, &edge);
    }
    ReleaseDC(window, dc);
}

void hideImage(tTULBdrag& record)
{
    if (record.flags & kDragFlagShown)
        sendStep(live(record.source), kDragHideImage, &record);
}

// The drag text: the value as characters, cut to 80 with "..." after.
void dragText(tTULBdrag& record, str255& text)
{
    text.set();
    if (!record.dragValue || record.dragValue->kind == kStoreEmpty || record.dragValue->kind == kStoreNull)
        return;
    if (record.dragValue->type != fftCharacter)
        return;
    str255 whole;
    record.dragValue->getText(whole, qfalse);
    if (whole.length() > kDragTextLimit) {
        text.copy(whole, 1, kDragTextLimit);
        text.concat(static_cast<qulong>('.'), 2);
        text.concat(static_cast<qulong>('.'), 2);
        text.concat(static_cast<qulong>('.'), 2);
    } else {
        text.set(whole);
    }
}

// Step 1: the drag image from the drag text and the object's drag icon (the
// icon at the left, the text right of it), or the outline of the source
// frame window when there is neither.
void buildImage(tTULBobj& source, tTULBdrag& record)
{
    str255 text;
    dragText(record, text);
    int iconWidth = 0;
    int iconHeight = 0;
    EXTBMPref icon(source.m_extras.dragIcon, 0, source.host() ? source.host()->instance() : nullptr);
    if (source.m_extras.dragIcon != 0 && !!icon) {
        qrect cell {};
        icon.getRect(&cell, ePicSizeOwn);
        if (cell.right >= cell.left && cell.bottom >= cell.top) {
            iconWidth = cell.right - cell.left + 1;
            iconHeight = cell.bottom - cell.top + 1;
        }
    }
    if (text.length() == 0 && iconWidth == 0) {
        RECT frame {};
        HWND window = record.sourceFrame ? record.sourceFrame : source.window();
        if (window && GetWindowRect(window, &frame) && record.outline) {
            *record.outline = CreateRectRgn(frame.left, frame.top, frame.right, frame.bottom);
        }
        return;
    }
    GDItextSpecStruct textLook {};
    str255 font;
    fontNameOf(source.host(), 1, font);
    if (font.length())
        GDIsetFontName(&textLook.fnt, &font[1], font.length());
    GDIfontSetSize(&textLook.fnt, kImageTextSize);
    textLook.textColor = kColorWindowText;
    if (source.window())
        source.proc(source.window(), kMsgGetTextSpec, 0, reinterpret_cast<LPARAM>(&textLook), nullptr);
    const int textWidth = text.length() ? GDItextWidth(&text[1], text.length(), &textLook) : 0;
    const int textHeight = text.length() ? GDIfontHeight(&textLook.fnt) : 0;
    const int height = std::max(textHeight, iconHeight);
    const int width = iconWidth + textWidth + 5;
    record.imageRect = qrect { 0, 0, width - 1, height - 1 };
    // Below and right of the cursor; an icon alone stands left of it,
    // centred on it.
    record.imageOffset = text.length() ? qpoint { 8, 8 } : qpoint { -(iconWidth + 3), -(height / 2) };
    // An icon with an alpha channel (or text alone, where the display
    // blends) gives a 32-bit image drawn half transparent; anything else a
    // screen bitmap drawn through a mask.
    const bool alpha = GDIhasAlphaSupport() && (iconWidth ? icon.isAlpha() != 0 : true);
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = nullptr;
    if (alpha) {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    } else if (screen) {
        bitmap = CreateCompatibleBitmap(screen, width, height);
    }
    HBITMAP saved = screen ? CreateCompatibleBitmap(screen, width, height) : nullptr;
    if (screen)
        ReleaseDC(nullptr, screen);
    if (!bitmap || !saved) {
        if (bitmap)
            DeleteObject(bitmap);
        if (saved)
            DeleteObject(saved);
        record.imageRect = qrect {};
        return;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    RECT all { 0, 0, width, height };
    const COLORREF fill = GDIgetRealColor(kImageFill);
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    void* textFont = GDIcreateFont(&textLook.fnt, textLook.style);
    void* oldFont = textFont ? GDIselectObject(dc, textFont) : nullptr;
    GDIsetTextColor(dc, textLook.textColor);
    SetBkMode(dc, TRANSPARENT);
    if (iconWidth) {
        const int top = (height - iconHeight) / 2;
        qrect place { 0, top, iconWidth - 1, top + iconHeight - 1 };
        icon.draw(dc, &place, ePicSizeOwn, ePicModeNormal, 0, static_cast<qulong>(-1), 0, 0, 0);
    }
    if (text.length()) {
        MoveToEx(dc, iconWidth + 4, (height - textHeight) / 2, nullptr);
        GDIdrawText(dc, &text[1], text.length());
    }
    if (textFont) {
        GDIselectObject(dc, oldFont);
        GDIdeleteObject(textFont);
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    if (alpha) {
        // The fill colour becomes fully transparent, everything drawn on it
        // half so; the image then draws by its own alpha.
        void* blended = GDIreplaceColors(bitmap, fill, 0, 0, kImageAlpha, qfalse, kKeepColour);
        if (blended) {
            DeleteObject(bitmap);
            record.image = blended;
            record.imageMask = kImageAlphaMask;
            record.savedScreen = saved;
            record.flags |= kDragFlagImageUsed;
            return;
        }
    }
    // The fill colour is the mask: a monochrome bitmap of where it is not.
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    if (mask) {
        HDC from = CreateCompatibleDC(nullptr);
        HDC to = CreateCompatibleDC(nullptr);
        HGDIOBJ oldFrom = SelectObject(from, bitmap);
        HGDIOBJ oldTo = SelectObject(to, mask);
        SetBkColor(from, fill);
        BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
        DeleteDC(from);
        DeleteDC(to);
    }
    record.image = bitmap;
    record.imageMask = mask;
    record.savedScreen = saved;
    record.flags |= kDragFlagImageUsed;
}

void showImage(tTULBdrag& record)
{
    if (record.flags & kDragFlagImageUsed) {
        qrect place = imageRectAt(record, record.currentPoint);
        GDIdragBitmapFromScreen(record.savedScreen, &place);
        GDIdragBitmapToScreen(record.image, record.imageMask, &place);
    } else {
        toggleOutline(record);
    }
    record.flags |= kDragFlagShown;
}

void hideImageNow(tTULBdrag& record)
{
    if (record.flags & kDragFlagImageUsed) {
        qrect place = imageRectAt(record, record.currentPoint);
        GDIdragBitmapToScreen(record.savedScreen, nullptr, &place);
    } else {
        toggleOutline(record);
    }
    record.flags = static_cast<qbyte>(record.flags & ~kDragFlagShown);
}

void moveImage(tTULBdrag& record)
{
    qrect from = imageRectAt(record, record.previousPoint);
    qrect to = imageRectAt(record, record.currentPoint);
    GDIdragBitmapMove(record.image, record.imageMask, record.savedScreen, &from, &to);
}

// Step 13 on an object: which edge zone of its window the point is in, and
// scrolling one line there when armed and due.
qlong autoScroll(tTULBobj& object, const qpoint* point)
{
    HWND window = object.window();
    if (!point || !window || object.objectType() == kObjWindowless)
        return 0;
    RECT frame {};
    GetWindowRect(window, &frame);
    RECT inner = frame;
    sendStep(&object, kDragScrollRect, &inner);
    const POINT at { point->x, point->y };
    int zone = 0;
    if (at.x >= frame.left && at.x < frame.right) {
        if (at.y >= inner.bottom && at.y < frame.bottom)
            zone = 4;
        else if (at.y < inner.top && at.y >= frame.top)
            zone = 3;
    }
    if (!zone && at.y >= frame.top && at.y < frame.bottom) {
        if (at.x >= inner.right && at.x < frame.right)
            zone = 2;
        else if (at.x < inner.left && at.x >= frame.left)
            zone = 1;
    }
    if (!zone)
        return 0;
    const int bar = zone >= 3 ? SB_VERT : SB_HORZ;
    if (!(GetWindowLongW(window, GWL_STYLE) & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)))
        return 0;
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(window, bar, &info))
        return 0;
    const bool back = zone == 1 || zone == 3;
    const int end = info.nMax - static_cast<int>(info.nPage) + 1;
    if ((back && info.nPos <= info.nMin) || (!back && info.nPos >= end))
        return 0;
    DragState& s = state();
    if (s.scrollArmed && s.drag && ticksNow() - s.lastScroll >= kScrollInterval) {
        tTULBdrag& record = s.drag->record;
        hideImage(record);
        tTULBobj* target = live(record.target);
        const bool highlighted = (record.flags & kDragFlagHighlighted) != 0;
        if (target && highlighted)
            sendStep(target, kDragUnhighlight, &record);
        // One line, by the form's scroll handling for that window.
        const int before = GetScrollPos(window, bar);
        tTULBobj* form = object.ownerForm();
        if (form && form->window())
            form->proc(window, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, back ? SB_LINEUP : SB_LINEDOWN, 0, nullptr);
        const int moved = GetScrollPos(window, bar) - before;
        if (record.sourceFrame == window) {
            if (bar == SB_VERT)
                record.grabPoint.y -= 8 * moved;
            else
                record.grabPoint.x -= 8 * moved;
        }
        if (target && highlighted)
            sendStep(target, kDragHighlight, &record);
        s.lastScroll = ticksNow();
    }
    return 1;
}

bool startDrag(tTULBobj& source, HWND window)
{
    DragState& s = state();
    s.warning = kWarningNone;
    auto* holder = new (std::nothrow) DragHolder();
    if (!holder)
        return false;
    tTULBdrag& record = holder->record;
    record.magic = kDragRecordMagic;
    record.startTicks = ticksNow();
    record.dragType = &holder->type;
    record.dragValue = &holder->value;
    holder->type.setLong(source.m_extras.dragMode);
    holder->value.setEmpty(fftCharacter, 0);
    record.outline = &holder->outline;
    record.dropCursor = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(kCursorDrop));
    record.noDropCursor = reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(kCursorNoDrop));
    record.source = &source;
    record.startPoint = record.currentPoint = record.previousPoint = qpoint { s.pressScreen.x, s.pressScreen.y };
    // The drag record is current while the steps run, so that the objects
    // asked can find it.
    s.drag = holder;
    sendStep(&source, kDragSourceFrame, &record);
    HWND frame = record.sourceFrame ? record.sourceFrame : window;
    POINT grab = s.pressScreen;
    ScreenToClient(frame, &grab);
    record.grabPoint = qpoint { grab.x, grab.y };
    record.imageOffset = qpoint { -grab.x, -grab.y };
    sendStep(&source, kDragSetValue, &record);
    if (!liveRecord(&record) || !dragEvent(&source, kEventDragStart, &record)) {
        freeDrag();
        showPendingWarning(source.host());
        return false;
    }
    closeTooltip(false);
    sendStep(&source, kDragBuildImage, &record);
    if (!liveRecord(&record) || (record.endFlags & kDragEndCancelled)) {
        freeDrag();
        showPendingWarning(source.host());
        return false;
    }
    sendStep(live(source.parentObject()), kDragStarted, &record);
    // The window that took the press holds the mouse: for a field made of
    // several windows (a grid's panes, a cell's editor) that is not always
    // the object's own window, and the release must come back to it.
    if (window)
        WNDsetCapture(window, kWNDcaptureMouse);
    return true;
}

// The object under the point (or an ancestor's) that accepts the record.
tTULBobj* searchTarget(tTULBdrag& record, HWND under, bool& allowed)
{
    allowed = false;
    for (HWND window = under; window;) {
        tTULBobj* object = formObjectOfWindow(window);
        if (!object)
            break;
        if (sendStep(object, kDragCanDrop, &record)) {
            allowed = true;
            return object;
        }
        if (!sendStep(object, kDragSearchParent, &record) || !sendStep(object, kDragSearchParent2, &record))
            break;
        window = object->window() ? GetParent(object->window()) : nullptr;
    }
    tTULBobj* object = under ? formObjectOfWindow(under) : nullptr;
    if (object && sendStep(object, kDragDropAnyway, &record)) {
        allowed = true;
        return object;
    }
    return nullptr;
}

void track(POINT screen)
{
    DragState& s = state();
    if (!s.drag)
        return;
    tTULBdrag& record = s.drag->record;
    const bool moved = screen.x != record.currentPoint.x || screen.y != record.currentPoint.y;
    if (!moved) {
        qpoint at { screen.x, screen.y };
        if (s.scrollArmed) {
            tTULBobj* scroller = live(s.scrollObject);
            if (!scroller || !sendStep(scroller, kDragAutoScroll, &at)) {
                s.scrollArmed = false;
                return;
            }
        } else {
            tTULBobj* scroller = nullptr;
            for (HWND window = WindowFromPoint(screen); window && !scroller;) {
                tTULBobj* object = formObjectOfWindow(window);
                if (!object)
                    break;
                if (sendStep(object, kDragMayAutoScroll, &record) && sendStep(object, kDragAutoScroll, &at))
                    scroller = object;
                window = object->window() ? GetParent(object->window()) : nullptr;
            }
            if (!scroller)
                return;
            s.scrollArmed = true;
            s.scrollObject = scroller;
            s.scrollWindow = scroller->window();
            s.lastScroll = ticksNow();
        }
    } else {
        s.scrollArmed = false;
        record.flags |= kDragFlagCursorMoved;
    }

    // The target search.
    HWND under = WindowFromPoint(screen);
    const qlong hit = under ? SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) : 0;
    record.searchPoint = qpoint { screen.x, screen.y };
    record.searchHitCode = hit;
    bool allowed = false;
    tTULBobj* target = searchTarget(record, under, allowed);
    if (!liveRecord(&record))
        return;
    tTULBobj* old = live(record.target);
    const bool hitChanged = old && record.targetHitCode != hit;
    if (old && (old != target || !allowed || hitChanged)) {
        hideImage(record);
        sendStep(old, kDragUnhighlight, &record);
        record.flags |= kDragFlagTargetChanged;
        if (!allowed) {
            record.target = nullptr;
            record.targetWindow = nullptr;
        }
    }
    if (allowed && target && (target != old || hitChanged)) {
        hideImage(record);
        record.target = target;
        record.targetWindow = target->window();
        record.targetHitCode = hit;
        sendStep(target, kDragHighlight, &record);
    }
    if (!liveRecord(&record))
        return;
    WNDsetCursor(static_cast<qulong>(
        reinterpret_cast<uintptr_t>(live(record.target) ? record.dropCursor : record.noDropCursor)));
    tTULBobj* source = live(record.source);
    record.previousPoint = record.currentPoint;
    if ((record.flags & kDragFlagShown) && (record.flags & kDragFlagImageUsed)) {
        record.currentPoint = qpoint { screen.x, screen.y };
        sendStep(source, kDragMoveImage, &record);
    } else {
        hideImage(record);
        record.currentPoint = qpoint { screen.x, screen.y };
        sendStep(source, kDragShowImage, &record);
    }
}

// A release while dragging: the drop, or with the right button the end
// without one. The answer 0 asks the object to hand the press on.
qlong drop(tTULBobj& object, HWND window, qulong message, LPARAM lParam)
{
    DragState& s = state();
    tTULBdrag& record = s.drag->record;
    s.scrollArmed = false;
    WNDreleaseCapture(kWNDcaptureMouse);
    if (message != WM_LBUTTONUP)
        record.endFlags |= kDragEndCancelled;
    record.endFlags |= kDragEndEnded;
    POINT screen { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
    ClientToScreen(window, &screen);
    tTULBobj* source = live(record.source);
    sendStep(source ? live(source->parentObject()) : nullptr, kDragEnded, &record);
    s.dropping = true;
    if (liveRecord(&record)) {
        record.previousPoint = record.currentPoint;
        record.currentPoint = qpoint { screen.x, screen.y };
        sendStep(source, kDragDrop, &record);
    }
    const bool moved = liveRecord(&record) && (record.flags & kDragFlagCursorMoved);
    freeDrag();
    s.dropping = false;
    s.pressed = false;
    WNDcheckCursor(window, HTCLIENT);
    if (moved || message != WM_LBUTTONUP) {
        showPendingWarning(object.host());
        return 1;
    }
    // A press and release without moving: the component gets its press
    // again, in the window that took it (which held the mouse since), so
    // that it can act on it as a click. It comes in the form in which every
    // press reaches components here (button and modifier bits, the point
    // packed in window coordinates), not as addresses of a key and a point,
    // which the fields would read as a point.
    if (object.componentLink() && window) {
        qkey key;
        key.setCurrentKeyState();
        WPARAM bits = MK_LBUTTON;
        if (key.isShift())
            bits |= MK_SHIFT;
        if (key.isControl())
            bits |= MK_CONTROL;
        object.componentLink()->sendToComponent(
            window, WM_LBUTTONDOWN, bits, MAKELPARAM(s.pressClient.x, s.pressClient.y), nullptr, false);
    }
    return 0;
}

// Step 2 on the source: the drop itself.
void dropOnTarget(tTULBobj& source, tTULBdrag& record)
{
    hideImage(record);
    record.flags |= kDragFlagLeaving;
    tTULBobj* target = live(record.target);
    if (target)
        sendStep(target, kDragUnhighlight, &record);
    if (!(record.endFlags & kDragEndCancelled) && target && liveRecord(&record)
        && sendStep(target, kDragCanDrop, &record) && liveRecord(&record)
        && dragEvent(&source, kEventDropAccepted, &record) && liveRecord(&record)) {
        const bool accepted = dragEvent(target, kEventDrop, &record);
        if (liveRecord(&record) && accepted && live(target)) {
            // The outline is not the target's to keep.
            HRGN* outline = record.outline;
            record.outline = nullptr;
            sendStep(target, kDragDropped, &record);
            if (liveRecord(&record))
                record.outline = outline;
        }
    }
    if (liveRecord(&record)) {
        dragEvent(&source, kEventDragEnd, &record);
        record.target = nullptr;
        record.targetWindow = nullptr;
    }
}

} // namespace

void forgetDragObject(tTULBobj* object)
{
    DragState& s = state();
    if (s.scrollObject == object) {
        s.scrollArmed = false;
        s.scrollObject = nullptr;
    }
    if (!s.drag)
        return;
    tTULBdrag& record = s.drag->record;
    if (record.target == object) {
        record.target = nullptr;
        record.targetWindow = nullptr;
    }
    if (record.source == object && !s.dropping) {
        WNDreleaseCapture(kWNDcaptureMouse);
        freeDrag();
        s.pressed = false;
    }
}

qlong dragStep(tTULBobj& object, qlong step, LPARAM lParam)
{
    auto* record = reinterpret_cast<tTULBdrag*>(lParam);
    const bool valid = liveRecord(record);
    ObjectExtras& extras = object.m_extras;
    switch (step) {
    case kDragBuildImage:
        if (valid)
            buildImage(object, *record);
        return 1;
    case kDragDrop:
        if (valid)
            dropOnTarget(object, *record);
        return 1;
    case kDragDropped:
        return 1;
    case kDragCanDrop:
        if (!object.isEffectivelyEnabled() || !(extras.dragFlags & kDragAcceptsDrops))
            return 0;
        return dragEvent(&object, kEventCanDrop, record) ? 1 : 0;
    case kDragHighlight:
    case kDragUnhighlight: {
        if (!valid)
            return 1;
        const bool on = (record->flags & kDragFlagHighlighted) != 0;
        if (on != (step == kDragHighlight)) {
            toggleHighlight(object);
            record->flags ^= kDragFlagHighlighted;
        }
        return 1;
    }
    case kDragShowImage:
        if (valid && !(record->flags & kDragFlagShown))
            showImage(*record);
        return 1;
    case kDragHideImage:
        if (valid && (record->flags & kDragFlagShown))
            hideImageNow(*record);
        return 1;
    case kDragMoveImage:
        if (valid)
            moveImage(*record);
        return 1;
    case kDragCanStartAtPress:
    case kDragCanStartOnMove:
        return object.isEffectivelyEnabled() && extras.dragMode != 0 ? 1 : 0;
    case kDragDropAnyway:
        return 0;
    case kDragScrollRect:
        if (lParam)
            InflateRect(reinterpret_cast<RECT*>(lParam), -8, -8);
        return 1;
    case kDragAutoScroll:
        return autoScroll(object, reinterpret_cast<const qpoint*>(lParam));
    case kDragSetValue:
        if (valid && record->dragType)
            record->dragType->setLong(extras.dragMode);
        return 0;
    case kDragSearchParent:
        return 1;
    case kDragSearchParent2:
        return extras.dragMode == 3 || extras.dragMode == 4 || !object.isEffectivelyEnabled() ? 1 : 0;
    case kDragSourceFrame:
        if (valid)
            record->sourceFrame = object.window();
        return 1;
    case kDragMayAutoScroll:
        return valid && (record->flags & kDragFlagNoAutoScroll) ? 0 : 1;
    case kDragStarted:
    case kDragEnded:
        sendStep(live(object.parentObject()), step, record);
        return 0;
    default:
        return 0;
    }
}

bool dragMouse(tTULBobj& object, HWND window, qulong message, WPARAM, LPARAM lParam)
{
    DragState& s = state();
    const POINT client { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
    POINT screen = client;
    ClientToScreen(window, &screen);
    switch (message) {
    case WM_LBUTTONDOWN: {
        if (s.dropping || s.drag)
            return false;
        s.pressed = true;
        s.pressScreen = screen;
        s.pressClient = client;
        qpoint press { client.x, client.y };
        if (sendStep(&object, kDragCanStartAtPress, &press))
            return startDrag(object, window);
        return false;
    }
    case WM_NULL:
    case WM_MOUSEMOVE:
        if (s.dropping)
            return false;
        if (s.drag) {
            track(screen);
            return true;
        }
        if (s.pressed) {
            if (std::abs(screen.x - s.pressScreen.x) > kStartDistance
                || std::abs(screen.y - s.pressScreen.y) > kStartDistance) {
                s.pressed = false;
                qpoint press { s.pressClient.x, s.pressClient.y };
                if (sendStep(&object, kDragCanStartOnMove, &press))
                    return startDrag(object, window);
            }
        }
        return false;
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        if (s.drag && !s.dropping)
            return drop(object, window, message, lParam) != 0;
        if (message == WM_LBUTTONUP)
            s.pressed = false;
        return false;
    default:
        return false;
    }
}

bool dragAndTooltipMessage(tTULBobj& object, HWND window, qulong message, WPARAM wParam, LPARAM lParam, qlong& answer)
{
    answer = 0;
    tTULBcomp* link = object.componentLink();
    switch (message) {
    case kMsgDrag:
        // The component first; -1 leaves the step to the object.
        if (link) {
            answer = link->sendToComponent(window, static_cast<qlong>(message), wParam, lParam, nullptr, false);
            if (answer != -1)
                return true;
        }
        answer = static_cast<qbyte>(dragStep(object, static_cast<qlong>(wParam), lParam));
        return true;
    case kMsgTooltip:
        answer = link ? link->sendToComponent(window, static_cast<qlong>(message), wParam, lParam, nullptr, false) : 0;
        if (answer == 0)
            answer = tooltipBaseAnswer(object, window, wParam, reinterpret_cast<tTULBtip*>(lParam));
        return true;
    case kMessageTooltipRect: {
        RECT rect {};
        if (!lParam || !tooltipRect(rect))
            return true;
        *reinterpret_cast<RECT*>(lParam) = rect;
        answer = 1;
        return true;
    }
    case WNDM_BORDERCHANGING:
        // A new border (the border-type property, a style) may proceed.
        answer = 1;
        return true;
    case WNDM_COLORQUERY: {
        // The colours a border of the window is painted with.
        auto* query = reinterpret_cast<WNDcolorQuery*>(lParam);
        if (!query)
            return true;
        fldval value;
        if (object.getProperty(-416, value))
            query->background = static_cast<qulong>(value.getLong());
        if (object.getProperty(-464, value))
            query->foreground = static_cast<qulong>(value.getLong());
        if (object.getProperty(-417, value))
            query->pattern = static_cast<qushort>(value.getLong());
        query->themeKind = static_cast<qulong>(object.m_extras.backgroundTheme);
        answer = 1;
        return true;
    }
    case WM_NULL:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        // While the window holds the capture the drag handler sees the
        // mouse first.
        if (WNDhasCapture(window, kWNDcaptureMouse) && dragMouse(object, window, message, wParam, lParam))
            return true;
        break;
    default:
        break;
    }
    if (message == WM_MOUSEMOVE || message == WM_TIMER) {
        if (tooltipMouse(object, window, message, wParam, lParam))
            return true;
    } else {
        tooltipCloser(message);
    }
    return false;
}
