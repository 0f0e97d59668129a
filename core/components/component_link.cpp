/*
 * Binds a form object to one component of a library and carries messages, properties, method calls
 * and data between the two. attach must come first, because it sets the library and component id
 * that the other calls read. sendToComponent then fills the call record, claims the runtime lock
 * and passes the message to the library, or to a drawn placeholder when no library is loaded.
 * Parameters travel as a chain of entries with mixed owners, which ComponentCall sorts out when it
 * is destroyed. Destruct and release wait while the component's code for the object runs, so that
 * the link is still there when that code returns.
 */
#include "components/component_link.h"

#include <new>

#include "components/component_calls.h"
#include "components/component_library.h"
#include "components/component_services.h"
#include "components/object_registry.h"
#include "handles/handle.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/styled_text.h"
#include "tulbgui/window.h"
#include "tulbmain/component_object.h"
#include "tulbmain/crb.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/tulb_protocol.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace {

// Column of the attribute row that lists the stored property ids; their
// values follow it in the same order.
using tulb_form::kAttrStoredProperties;
// Colour-table entries of the placeholder.
constexpr qcol kPlaceholderBackground = kColorWindow;
constexpr qcol kPlaceholderText = kColorWindowText;
// Stock brush 4 is fill pattern 0, which paints in the text colour.
constexpr int kSolidTextColourBrush = 4;

void appendText(str255& out, const strxxx& text)
{
    if (text.length() == 0) {
        for (const char c : { '?', '?', '?' })
            out.concat(static_cast<qulong>(c), kCsetStandard);
    } else {
        out.concat(text);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// One call.

ComponentCall::~ComponentCall()
{
    // The chain is taken off the record before it is walked, so the record never points at freed
    // entries.
    tag_EXTParamInfo* entry = info.params;
    info.params = nullptr;
    while (entry) {
        tag_EXTParamInfo* next = entry->next;
        bool ours = false;
        // An entry counts as the runtime's by its address in m_own, not by its owner flag. Only
        // the values of other entries are deleted here.
        for (tag_EXTParamInfo* own : m_own)
            ours = ours || own == entry;
        if (!ours)
            delete entry->value;
        delete entry;
        entry = next;
    }
}

// Null means that memory ran out; the chain is then as it was before.
tag_EXTParamInfo* ComponentCall::add(qlong id, fldval* value, qbyte number)
{
    auto* entry = new (std::nothrow) tag_EXTParamInfo {};
    if (!entry)
        return nullptr;
    try {
        // The entry is noted as the runtime's before it is linked, so a failure here leaves
        // nothing to take back out of the chain.
        m_own.push_back(entry);
    } catch (...) {
        // Out of memory: the entry is freed and the caller gets none.
        delete entry;
        return nullptr;
    }
    entry->id = id;
    entry->value = value;
    entry->number = number;
    // Walking the links rather than the entries lets an empty chain and a filled one take the same
    // path; the new entry goes last, which keeps the order of the add calls.
    tag_EXTParamInfo** link = &info.params;
    while (*link)
        link = &(*link)->next;
    *link = entry;
    return entry;
}

// The entries that the link's methods add carry number 1, so an entry numbered 0 is the
// component's answer. It lives only as long as this call.
tag_EXTParamInfo* ComponentCall::result()
{
    for (tag_EXTParamInfo* entry = info.params; entry; entry = entry->next)
        if (entry->number == 0)
            return entry;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The link.

tTULBcomp::~tTULBcomp()
{
    detach();
}

// The old reference is given back before the new one is taken, so attaching the same library again
// can unload and reload it when this link held the last reference. A library that failed to load
// still leaves a record here, whose name the placeholder shows.
void tTULBcomp::attach(const strxxx& libraryName, const strxxx& componentName)
{
    detach();
    m_name.set(componentName);
    ComponentServices* session = m_object ? ComponentServices::of(m_object->instance()) : nullptr;
    m_library = acquireLibrary(session, libraryName);
    m_compId = m_library ? ::componentId(*m_library, componentName) : 0;
}

// A second call finds no library and releases nothing, which lets the destructor follow an
// explicit detach.
void tTULBcomp::detach()
{
    if (m_library) {
        releaseLibrary(m_library);
        m_library = nullptr;
    }
    m_compId = 0;
}

// The library gets the call record filled anew on each send, so callers only supply parameters.
// Without a loaded library the placeholder's answer is returned, which is 0 for property and
// method messages.
qlong tTULBcomp::sendToComponent(
    HWND window, qlong message, WPARAM wParam, LPARAM lParam, ComponentCall* call, bool objectCall)
{
    if (!m_library || !m_library->module)
        return placeholder(window, message, wParam, lParam);
    // A message without parameters still needs a record, and the spare one also frees whatever
    // entries the component adds to it.
    ComponentCall spare;
    ComponentCall& active = call ? *call : spare;
    EXTCompInfo& info = active.info;
    ComponentServices* session = m_object ? ComponentServices::of(m_object->instance()) : nullptr;
    info.hostModule = session ? session->hostModule() : nullptr;
    info.object = m_object;
    info.form = m_object ? m_object->form() : nullptr;
    info.compId = m_compId;
    // A windowless object has no window of its own, so its field number travels in the window
    // argument: field 12 arrives as window value 12. The caller's window is dropped.
    if (m_object && m_object->objectType() == kObjectTypeWindowless) {
        window = reinterpret_cast<HWND>(static_cast<intptr_t>(m_object->fieldNumber()));
        if (objectCall)
            wParam += kECOwindowlessFlag;
    }
    // The claim is released when the function returns, after the previous call object has been put
    // back.
    ComponentServicesClaim claim(session);
    ComponentObject* previous = currentCallObject();
    setCurrentCallObject(m_object);
    const qlong answer = sendToLibrary(*m_library, window, message, wParam, lParam, &info, m_object);
    // The previous object comes back: a component may call into another
    // object's component from inside its own call.
    setCurrentCallObject(isRegisteredObject(previous) ? previous : nullptr);
    return answer;
}

qlong tTULBcomp::placeholder(HWND window, qlong message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND: {
        RECT client {};
        // Answering 1 without drawing still reports the background as dealt with.
        if (!window || !GetClientRect(window, &client))
            return 1;
        void* dc = reinterpret_cast<void*>(wParam);
        // A RECT ends one past its last pixel while a qrect includes it, so a client area 100 wide
        // runs from 0 to 99.
        qrect rect { client.left, client.top, client.right - 1, client.bottom - 1 };
        // The brush paints in the text colour, so that colour is switched to the background for
        // the fill and put back afterwards.
        const qulong previous = GDIsetTextColor(dc, kPlaceholderBackground);
        GDIfillRect(dc, &rect, GDIgetStockBrush(kSolidTextColourBrush));
        GDIsetTextColor(dc, previous);
        return 1;
    }
    case WM_PAINT: {
        // A windowless object paints into the paint record that lParam
        // points to; a window paints between begin-paint and end-paint.
        const bool windowless = m_object && m_object->objectType() == kObjectTypeWindowless;
        PAINTSTRUCT paint {};
        void* dc = nullptr;
        RECT client {};
        // A windowless object's device context belongs to whoever sent the message, so it is used
        // here without being ended.
        if (windowless) {
            const auto* record = reinterpret_cast<const WNDpaintStruct*>(lParam);
            if (!record || !record->dc)
                return 0;
            dc = record->dc;
            client = record->paint;
        } else {
            if (!window)
                return 0;
            HDC osDc = BeginPaint(window, &paint);
            if (!osDc)
                return 0;
            dc = reinterpret_cast<void*>(osDc);
            GetClientRect(window, &client);
        }
        qrect rect { client.left, client.top, client.right - 1, client.bottom - 1 };
        GDIframeRect(dc, &rect);
        // The text starts two pixels inside the frame: a client area at 0,0 puts it at 2,2.
        rect.left += 2;
        rect.top += 2;
        rect.right -= 2;
        rect.bottom -= 2;
        str255 text;
        text.setcset(kCsetStandard);
        if (m_library)
            appendText(text, m_library->name);
        else
            appendText(text, str15());
        text.concat(static_cast<qulong>(':'), kCsetStandard);
        text.concat(static_cast<qulong>(':'), kCsetStandard);
        appendText(text, m_name);
        const qulong previous = GDIsetTextColor(dc, kPlaceholderText);
        // Characters are counted from 1, so the text's first character is at index 1.
        GDIdrawText(dc, rect.left, rect.top, &text[1], text.length(), 0);
        GDIsetTextColor(dc, previous);
        if (!windowless)
            EndPaint(window, &paint);
        return 0;
    }
    default:
        if (message == ECM_ISOPAQUE)
            return m_object && m_object->isOpaque() ? 1 : 0;
        return 0;
    }
}

// The order matters to the component: it is constructed first, then told that loading begins
// (ECM_PROPERTYLOAD with 0), given each stored property, and told that loading has ended (the same
// message with 1).
void tTULBcomp::construct(HWND window, crbtype* attributes)
{
    // Several calls, with the link's members read between them: the link
    // stays for all of them (releaseComponentLink).
    const ComponentCallScope inProgress(m_object, nullptr);
    sendToComponent(window, ECM_OBJCONSTRUCT, 0, 0, nullptr, true);
    sendToComponent(window, ECM_PROPERTYLOAD, 0, 0, nullptr, true);
    // A row without the column holds no stored properties; reading the
    // column would grow the row to it first.
    if (attributes && crbtype::isValid(attributes) && attributes->colCount() >= kAttrStoredProperties) {
        // The bytes read below point into this value, so it has to stay in scope for the whole
        // loop.
        fldval list;
        attributes->getValue(kAttrStoredProperties, fftCharacterArgument, 0, list);
        qlong length = 0;
        const qbyte* bytes = list.type == fftBinary ? list.getData(length) : nullptr;
        // A 32-bit big-endian count, then that many 32-bit big-endian ids;
        // a count the data cannot hold is cut to what it holds.
        const qlong count = bytes && length >= 4 ? static_cast<qlong>(readU32BE(bytes)) : 0;
        // Id i lies at byte 4 * i and its value i columns after the list. With 12 bytes of data
        // and a count of 5, ids 1 and 2 at offsets 4 and 8 are read, and the loop stops at 3
        // because 16 exceeds 12. The column limit keeps the sum within what a row can hold.
        for (qlong i = 1; i <= count && 4 + 4 * i <= length && kAttrStoredProperties + i <= kListMaxColumns; ++i) {
            const qlong id = static_cast<qlong>(readU32BE(bytes + static_cast<ptrdiff_t>(i) * 4));
            fldval value;
            attributes->getValue(static_cast<qshort>(kAttrStoredProperties + i), fftCharacterArgument, 0, value);
            // A fresh call for each property frees the entries the component added to it; the
            // value itself outlives the call, being declared before it.
            ComponentCall call;
            if (call.add(id, &value, 1))
                sendToComponent(window, ECM_SETPROPERTY, 0, 0, &call, true);
        }
    }
    // This send does not ask for the windowless flag, so wParam arrives as exactly 1 for a
    // windowless object too.
    sendToComponent(window, ECM_PROPERTYLOAD, 1, 0, nullptr, false);
}

// While one destruct is waiting, a further request does nothing, so the component is not told
// twice.
void tTULBcomp::destruct(HWND window)
{
    if (m_destructPending)
        return;
    if (!objectInCall(m_object)) {
        sendToComponent(window, ECM_OBJDESTRUCT, 0, 0, nullptr, true);
        return;
    }
    // The component's code for the object is running: its object is
    // destructed once that code has returned (releaseComponentLink keeps
    // the link until then).
    m_destructPending = true;
    whenCallsReturn([this, window] { destructNow(window); });
}

void tTULBcomp::destructNow(HWND window)
{
    if (!m_destructPending)
        return;
    // Cleared before the message goes out, so that a repeated run of this function stops at the
    // check above.
    m_destructPending = false;
    // The object may be gone by now, or no longer registered: the call names
    // no object, and the component's look-ups of its data find this link.
    ComponentObject* object = isRegisteredObject(m_object) ? m_object : nullptr;
    if (object) {
        sendToComponent(window, ECM_OBJDESTRUCT, 0, 0, nullptr, true);
        return;
    }
    if (!m_library || !m_library->module)
        return;
    // sendToComponent would read through m_object, which may be freed, so the record is built here
    // with the component id alone.
    ComponentCall call;
    call.info.compId = m_compId;
    ComponentObject* previous = currentCallObject();
    setCurrentCallObject(nullptr);
    // The link is published only for the length of the call, and the earlier one is put back so
    // that nested calls keep theirs.
    tTULBcomp* previousLink = setRetiredLinkOfCall(this);
    sendToLibrary(*m_library, window, ECM_OBJDESTRUCT, 0, 0, &call.info);
    setRetiredLinkOfCall(previousLink);
    setCurrentCallObject(isRegisteredObject(previous) ? previous : nullptr);
}

// Callers must drop their pointer after this, whether the link is deleted now or later.
void releaseComponentLink(tTULBcomp* link)
{
    if (!link)
        return;
    // A destruct waiting for the component's code runs first (it was put
    // off first); the link goes after it.
    if (link->destructPending() || objectInCall(link->object())) {
        whenCallsReturn([link] { delete link; });
        return;
    }
    delete link;
}

// True only when the component answers other than 0; the value stays the caller's.
bool tTULBcomp::setPropertyById(HWND window, qlong id, fldval& value)
{
    ComponentCall call;
    if (!call.add(id, &value, 1))
        return false;
    return sendToComponent(window, ECM_SETPROPERTY, 0, 0, &call, true) != 0;
}

bool tTULBcomp::setPropertyByName(HWND window, fldval& name, fldval& value)
{
    str255 text;
    name.getText(text, qfalse);
    // Id 0 stands for an unknown name, and then no message is sent.
    const qlong id = m_library ? propertyOrMethodId(*m_library, m_compId, text, false) : 0;
    return id != 0 && setPropertyById(window, id, value);
}

// Once the message is sent, out is written whatever the answer: with the component's value, or
// with an empty character value when it gave none. If no entry can be made, out stays untouched.
bool tTULBcomp::getPropertyById(HWND window, qlong id, fldval& out)
{
    ComponentCall call;
    if (!call.add(id, nullptr, 1))
        return false;
    const qlong answer = sendToComponent(window, ECM_GETPROPERTY, 0, 0, &call, true);
    tag_EXTParamInfo* result = call.result();
    // The value has to be taken before the call is destroyed, since its destructor deletes it.
    if (result && result->value)
        out.assign(*result->value);
    else
        out.setEmpty(fftCharacter, 0);
    return answer != 0;
}

bool tTULBcomp::getPropertyByName(HWND window, fldval& name, fldval& out)
{
    str255 text;
    name.getText(text, qfalse);
    const qlong id = m_library ? propertyOrMethodId(*m_library, m_compId, text, false) : 0;
    return id != 0 && getPropertyById(window, id, out);
}

bool tTULBcomp::callMethod(HWND window, qlong number, fldval* name, tag_EXTParamInfo* params, fldval& result)
{
    // Methods called by number come in negated, so -5 asks for method id 5. A name, when given,
    // replaces the number.
    qlong id = -number;
    if (name) {
        str255 text;
        name->getText(text, qfalse);
        id = m_library ? propertyOrMethodId(*m_library, m_compId, text, true) : 0;
        if (id == 0)
            return false;
    }
    ComponentCall call;
    // The caller's entries stay the caller's, however the call ends (memory
    // running out inside it throws past the code below); what the
    // component added is freed once.
    struct CallersParams {
        ComponentCall& call;
        bool given;
        CallersParams(ComponentCall& made, bool byCaller)
            : call(made)
            , given(byCaller)
        {
        }
        CallersParams(const CallersParams&) = delete;
        CallersParams& operator=(const CallersParams&) = delete;
        ~CallersParams()
        {
            if (!given)
                return;
            // This runs before the call's own destructor, as callers is declared after call.
            // Emptying the chain then keeps that destructor from deleting the caller's entries.
            freeAddedParams(call.info);
            call.info.params = nullptr;
        }
    } callers(call, params != nullptr);
    tag_EXTParamInfo* first = params;
    // The method id travels in the first entry, so a call without parameters gets one entry with
    // no value. For a given chain, the id in the caller's first entry is overwritten.
    if (!first) {
        first = call.add(id, nullptr, 1);
        if (!first)
            return false;
    } else {
        call.info.params = params;
    }
    first->id = id;
    const qlong answer = sendToComponent(window, ECM_METHODCALL, 0, 0, &call, true);
    // Without a value from the component, result keeps what it held.
    if (tag_EXTParamInfo* answerParam = call.result(); answerParam && answerParam->value)
        result.assign(*answerParam->value);
    return answer != 0;
}

void tTULBcomp::setPrimaryData(fldval& value, const crbFieldInfo& info)
{
    ComponentCall call;
    if (!call.add(0, &value, 1))
        return;
    // The type goes in the upper 16 bits and the subtype below: type 2 with subtype 5 gives
    // 0x20005.
    const LPARAM lParam = (static_cast<LPARAM>(info.type) << 16) | info.subtype;
    sendToComponent(m_object ? m_object->window() : nullptr, ECM_SETPRIMARYDATA, 0, lParam, &call, true);
}

// The component is first asked what changed; only answers 2 to 5 are followed by a request for the
// data. Any other answer is returned with out unchanged, as is the placeholder's 0.
qlong tTULBcomp::fetchDataChange(fldval& out)
{
    // Two calls are made with the members read between them, so the object counts as in a call
    // throughout.
    const ComponentCallScope inProgress(m_object, nullptr);
    HWND window = m_object ? m_object->window() : nullptr;
    const qlong answer = sendToComponent(window, ECM_GETDATACHANGE, 0, 0, nullptr, false);
    if (answer >= 2 && answer <= 5 && m_library && m_library->module) {
        // Straight to the library: the runtime lock is already held by the
        // caller that collects the changes.
        ComponentCall call;
        ComponentServices* session = m_object ? ComponentServices::of(m_object->instance()) : nullptr;
        call.info.hostModule = session ? session->hostModule() : nullptr;
        call.info.object = m_object;
        call.info.form = m_object ? m_object->form() : nullptr;
        call.info.compId = m_compId;
        if (m_object && m_object->objectType() == kObjectTypeWindowless)
            window = reinterpret_cast<HWND>(static_cast<intptr_t>(m_object->fieldNumber()));
        sendToLibrary(*m_library, window, ECM_GETPRIMARYDATA, 0, 0, &call.info, m_object);
        if (tag_EXTParamInfo* result = call.result(); result && result->value) {
            // The component's value is deleted with the call at the end of this block, so out is
            // given data that no longer depends on it.
            fldval copy;
            copy.assignRef(*result->value);
            copy.makeOwnCopy();
            out.assign(copy);
        }
    }
    return answer;
}

bool tTULBcomp::eventName(qlong eventId, strxxx& out) const
{
    // The leading colons pick the library search; without them the name would find this member.
    return m_library && ::eventName(*m_library, m_compId, eventId, out);
}

bool tTULBcomp::eventParameterName(qlong eventId, qlong number, strxxx& out) const
{
    return m_library && ::eventParameterName(*m_library, m_compId, eventId, number, out);
}
