/*
 * Decides what happens when a message lands on an object of a form and the focus has to move there
 * first. The field being left is validated and stored, then the leave and enter events run
 * locally, travel to the server in one request, or wait behind an outstanding one. A message that
 * has to wait is packed into a fixed byte record, and such a record is later turned back into
 * focus and window messages by looking the object up by its numbers. The focus chain of the form
 * host holds the state shared between these steps: current object, deferred event and pending key.
 */
#include "forms/event_path.h"

#include "forms/form_definition.h"
#include "forms/form_host.h"
#include "forms/key_message.h"
#include "forms/remote_form.h"
#include "forms/request_list.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/qkey.h"
#include "vx/win_input.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace {

// While set, runEventPath serves the pending key and returns, so a replayed message raises no
// second round of events.
bool g_replaying = false;

// Tells a form that its current field lost the focus.

void put32(qbyte* at, qulong value)
{
    // Native (little-endian) order, as the record travels.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<qbyte>(value >> (8 * i));
}

// Bytes 01 02 00 00 give 0x0201, which is 513, WM_LBUTTONDOWN. Each byte is widened before the
// shift, as a byte promoted to int could reach the sign bit when shifted by 24.
qulong get32(const qbyte* at)
{
    return static_cast<qulong>(at[0]) | (static_cast<qulong>(at[1]) << 8) | (static_cast<qulong>(at[2]) << 16)
        | (static_cast<qulong>(at[3]) << 24);
}

bool isKeyMessage(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP;
}

tTULBobj* valid(tTULBobj* object)
{
    return tTULBobj::isValid(object) ? object : nullptr;
}

// An event row (12 for the target, 13 for the field being left).
void appendEventRow(TULBrequest& request, qlong code, tTULBobj* object, const TULBeventRecord& record, qlong keys)
{
    // Row number 0 means that no row was made; the event is then left out of the request.
    const qlong row = request.addRow(code);
    if (!row)
        return;
    request.putLong(row, 2, object->formNumber());
    request.putLong(row, 3, object->fieldNumber());
    fldval bytes;
    bytes.setData(fftBinary, record.bytes, sizeof(record.bytes), 0);
    request.putValue(row, 4, bytes);
    request.putLong(row, 5, keys);
}

// Message 0 stands for a mere focus change and delivers nothing. With completeClick, a left press
// whose button is already up by the time the procedure returns gets its release at once.
void deliver(tTULBobj* target, UINT message, WPARAM wParam, LPARAM lParam, bool completeClick)
{
    if (!target->window() || message == 0)
        return;
    target->proc(target->window(), message, wParam, lParam, nullptr);
    if (completeClick && message == WM_LBUTTONDOWN && !(GetAsyncKeyState(VK_LBUTTON) & 0x8000))
        target->proc(target->window(), WM_LBUTTONUP, wParam, lParam, nullptr);
}

} // namespace

// A plain switch, not a counter: an inner off would end an outer replay too. Every early return in
// replayEcho therefore comes before the switch is turned on or after it is off.
void setReplayingEcho(bool on)
{
    g_replaying = on;
}

// Layout: window at 0, message at 4, wParam at 8, lParam or packed key at 12, form number at 26,
// ident at 30; the rest stays zero.
TULBeventRecord makeEventRecord(tTULBobj* object, UINT message, WPARAM wParam, LPARAM lParam)
{
    TULBeventRecord record {};
    put32(record.bytes, static_cast<qulong>(reinterpret_cast<uintptr_t>(object->window())));
    put32(record.bytes + 4, message);
    put32(record.bytes + 8, static_cast<qulong>(wParam));
    qulong fourth = static_cast<qulong>(lParam);
    if (isKeyMessage(message)) {
        // Never a pointer: the key's value and flags.
        qkey key(vcNone, 0, 0, 0);
        fourth = keyOfMessage(wParam, lParam, key) ? packedKey(key) : 0;
    }
    put32(record.bytes + 12, fourth);
    // replayEcho ignores a record whose byte 21 is not 1; with byte 20 at zero it moves the focus
    // but delivers no message.
    record.bytes[20] = 1;
    record.bytes[21] = 1;
    put32(record.bytes + 26, static_cast<qulong>(object->formNumber()));
    put32(record.bytes + 30, static_cast<qulong>(object->ident()));
    return record;
}

// True when the object already was or now becomes the current one, false when it is not valid; in
// that case the old field stays current. A validated current field gets ECM_FIELDLEFT first, even
// if the focus then stays on it.
bool setCurrentField(FormHost& inst, tTULBobj* object)
{
    tTULBobj* current = valid(inst.forms().current());
    if (current && (current->state() & kObjStateValidated))
        current->proc(current->window(), static_cast<qulong>(ECM_FIELDLEFT), 0, 0, nullptr);
    if (object == current && current)
        return true;
    if (!valid(object))
        return false;
    // The old field and its form hear of the loss before the chain is changed.
    if (current) {
        if (current->window())
            SendMessageW(current->window(), kMsgFocus, 0, 0);
        if (tTULBform* form = current->ownerForm())
            SendMessageW(form->window(), kMsgFormFocusChanged, 0, 0);
    }
    inst.forms().makeCurrentOnFront(object);
    if (inst.forms().chainState().hostHasFocus() && object->window())
        SendMessageW(object->window(), kMsgFocus, 1, 0);
    if (object->window())
        SetFocus(object->window());
    // The new current object is scrolled into view in its window and the
    // windows around it.
    if (object->window() && object->objectType() != kObjWindowless) {
        if (HWND parent = GetParent(object->window()))
            object->scrollIntoView(parent, object->rectInParent());
    }
    return true;
}

// Unlike setCurrentField, this sends no ECM_FIELDLEFT and leaves the chain without a current
// object.
void leaveCurrentField(FormHost& inst)
{
    tTULBobj* current = valid(inst.forms().current());
    if (!current)
        return;
    if (current->window())
        SendMessageW(current->window(), kMsgFocus, 0, 0);
    if (tTULBform* form = current->ownerForm())
        SendMessageW(form->window(), kMsgFormFocusChanged, 0, 0);
    inst.forms().makeCurrentOnFront(nullptr);
}

void servePendingKey(FormHost& inst)
{
    tTULBobj* pending = valid(inst.forms().chainState().pendingKeyObject());
    if (!pending || inst.waitingForServer())
        return;
    // Dropped before the call, so that a procedure coming back here does not serve the same key
    // twice.
    inst.forms().chainState().dropPendingKey();
    if (pending->window())
        pending->proc(pending->window(), WM_KEYDOWN, VK_RETURN, 0, nullptr);
}

// False means the path ran to its end: a valid target was offered the focus and, with deliverIt,
// its message, unless a pending key took precedence. True means the message went no further here:
// refused, deferred, covered by a request, or met during a replay.
bool runEventPath(
    FormHost& inst, tTULBobj* target, UINT message, WPARAM wParam, LPARAM lParam, bool deliverIt, bool completeClick)
{
    if (g_replaying) {
        servePendingKey(inst);
        return true;
    }
    qkey key;
    // Taken before any event method runs, so both event rows carry the same key state.
    key.setCurrentKeyState();
    const qlong keys = key.getKeyStateValue();
    target = valid(target);
    tTULBobj* current = valid(inst.forms().current());

    bool targetEvent = false;
    bool leaveEvent = false;
    const bool focusChanging = inst.forms().chainState().focusChanging();
    // These cases skip validating and storing the field being left. Every deferral below comes
    // after that stage, so a deferred event implies that it has already been passed.
    if (deliverIt || focusChanging || inst.forms().chainState().hasDeferredEvent()) {
        targetEvent = target && target->hasEvent(kEventEnter);
    } else {
        // A null target also counts as leaving: the current field is still validated and stored.
        if (current && current != target) {
            if (!current->askComponent(static_cast<qlong>(ECM_VALIDATEFIELD))) {
                // The field keeps the focus; nothing is sent.
                inst.forms().chainState().dropPendingKey();
                return true;
            }
            // Storing may lead back into this function; the mark makes such an inner call skip the
            // leave stage.
            inst.forms().chainState().beginFocusChange();
            if (current->storeDataChange()) {
                current->pushPrimaryData();
                if (current->window())
                    InvalidateRect(current->window(), nullptr, TRUE);
            }
            leaveEvent = current->hasEvent(kEventLeave);
            inst.forms().chainState().endFocusChange();
        }
        targetEvent = target && target->hasEvent(kEventEnter);
    }

    // The executive may run client methods for both events (request code
    // 3); without one it answers 0 and both are left for the server.
    bool waitForServerCall = false;
    if (leaveEvent && current) {
        bool discarded = false;
        if (inst.execEvent(
                static_cast<tTULBform*>(current->form()), current, -kEventLeave, nullptr, nullptr, key, &discarded)) {
            // Handled locally, so no leave row goes to the server.
            leaveEvent = false;
            // A server method that the method called is now outstanding:
            // the target's message waits for its response.
            waitForServerCall = inst.waitingForServer()
                && (inst.pendingRequestType() == cTULBmessMethodCall || inst.pendingRequestType() == cTULBmessDebug);
        }
        if (discarded) {
            // The method keeps the focus where it is: the message goes.
            inst.forms().chainState().dropPendingKey();
            return true;
        }
    }
    if (target && waitForServerCall) {
        // Replayed on its target after the next response.
        inst.forms().chainState().deferEvent(makeEventRecord(target, message, wParam, lParam));
        return true;
    }
    // No discard flag is passed, so unlike the leave method, the enter method cannot cancel the
    // message here.
    if (targetEvent && target
        && inst.execEvent(
            static_cast<tTULBform*>(target->form()), target, -kEventEnter, nullptr, nullptr, key, nullptr))
        targetEvent = false;
    if (target && (targetEvent || leaveEvent)) {
        if (inst.waitingForServer()) {
            // One request at a time: the message waits for the response.
            inst.forms().chainState().deferEvent(makeEventRecord(target, message, wParam, lParam));
            return true;
        }
        std::unique_ptr<TULBrequest> request = inst.newRequest(true, false);
        inst.storeChangedData(*request);
        const TULBeventRecord record = makeEventRecord(target, message, wParam, lParam);
        // The field being left has no message of its own, so its record carries message 0 and
        // serves to name the object.
        if (leaveEvent && current)
            appendEventRow(*request, cTULBrowFieldEvent, current, makeEventRecord(current, 0, 0, 0), keys);
        // With both events open, only the leave row travels now and the target's record is
        // deferred; with the enter event alone, the record goes in the request itself. The focus
        // has not moved yet on this branch.
        if (targetEvent) {
            if (leaveEvent)
                inst.forms().chainState().deferEvent(record);
            else
                appendEventRow(*request, cTULBrowObjectEvent, target, record, keys);
        }
        inst.sendRequest(cTULBmessEvent, request.get(), 0);
        return true;
    }

    if (target) {
        setCurrentField(inst, target);
        // A pending key replaces the message: it is served just below instead.
        if (deliverIt && !inst.forms().chainState().pendingKeyObject())
            deliver(target, message, wParam, lParam, completeClick);
    }
    servePendingKey(inst);
    return false;
}

// The follow-up pair stays 0 and null unless a press was replayed while its button is still held;
// the caller then receives the release that is still owed and its object.
void replayEcho(FormHost& inst, const TULBeventRecord& record, qlong& followUpMessage, tTULBobj*& followUpObject)
{
    followUpMessage = 0;
    followUpObject = nullptr;
    // Only by identity: the form number and the ident name the object;
    // window, pointer and lParam of the record are never used.
    if (record.bytes[21] != 1)
        return;
    tTULBform* form = inst.findForm(static_cast<qlong>(get32(record.bytes + 26)));
    tTULBobj* object = form ? form->findByIdent(static_cast<qlong>(get32(record.bytes + 30))) : nullptr;
    if (!valid(object))
        return;
    setCurrentField(inst, object);
    const UINT message = static_cast<UINT>(get32(record.bytes + 4));
    UINT release = 0;
    switch (message) {
    case WM_NCLBUTTONDOWN:
        release = WM_NCLBUTTONUP;
        break;
    case WM_LBUTTONDOWN:
        release = WM_LBUTTONUP;
        break;
    case WM_RBUTTONDOWN:
        release = WM_RBUTTONUP;
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        break;
    case WM_KEYDOWN:
    case WM_KEYUP: {
        // The key from its packed value and flags, handed on as the
        // runtime's own key message.
        if (!record.bytes[20] || !object->window())
            return;
        // The low 24 bits are the value and the top 8 the flags: 0x0200000D splits into value 13
        // and flags 2.
        const qulong packed = get32(record.bytes + 12);
        const qulong value = packed & 0x00FFFFFF;
        const qulong flags = packed >> 24;
        const qbyte shift = (flags & kKeyShift) ? 1 : 0;
        const qbyte alt = (flags & kKeyAlt) ? 1 : 0;
        const qbyte control = (flags & kKeyControl) ? 1 : 0;
        // The argument type picks the constructor, so the cast to vchar is what makes the second
        // form a virtual key.
        qkey key = (flags & kKeyPrintable) ? qkey(value, shift, alt, control)
                                           : qkey(static_cast<vchar>(value), shift, alt, control);
        if (!key.getPChar() && !key.getVChar())
            return;
        setReplayingEcho(true);
        // The key lives on this stack frame, so its address is good only during this direct call.
        object->proc(object->window(), message, 0, reinterpret_cast<LPARAM>(&key), nullptr);
        setReplayingEcho(false);
        return;
    }
    default:
        return;
    }
    if (!record.bytes[20] || !object->window())
        return;
    // 161 is WM_NCLBUTTONDOWN, which is delivered even to objects that do not accept the mouse.
    if (message != 161 && !object->acceptsMouse())
        return;
    setReplayingEcho(true);
    // Parameters made here: no key or button flags, the window's origin.
    object->proc(object->window(), message, 0, 0, nullptr);
    if (release) {
        const int button = release == WM_RBUTTONUP ? VK_RBUTTON : VK_LBUTTON;
        // A replayed 513 is followed at once by 514 if the left button is up by now; otherwise 514
        // is handed to the caller.
        if (!(GetAsyncKeyState(button) & 0x8000)) {
            object->proc(object->window(), release, 0, 0, nullptr);
        } else {
            followUpMessage = static_cast<qlong>(release);
            followUpObject = object;
        }
    }
    setReplayingEcho(false);
}
