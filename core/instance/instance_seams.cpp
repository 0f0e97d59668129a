/*
 * Connects the instance and protocol code to the forms, the result interpreter, the form cache,
 * test mode, icons and the event queue. Top forms are a chain from forms().firstForm through
 * m_nextForm whose head is the front form, and the functions that open, raise or delete forms keep
 * currentField and formToHide in step with it. finishFormRows closes and reorders forms and leaves
 * the form to hide in formToHide, where showNewFrontForm picks it up. Interpreted row lists end up
 * owned by the instance as lastResult. Storing and dropping cache entries go by session().cacheKey
 * and do nothing while it is missing or empty.
 */
#include "instance/instance_seams.h"
#include "components/icon_cache.h"
#include "instance/debugger_requests.h"
#include "instance/executive_bridge.h"
#include "instance/form_cache.h"
#include "instance/playback.h"
#include "instance/runtime_lock.h"
#include "tulbmain/extbmpref.h"

#include "components/component_link.h"
#include "forms/event_path.h"
#include "forms/event_queue.h"
#include "forms/remote_form.h"
#include "forms/request_list.h"
#include "forms/subform.h"
#include "instance/request_protocol.h"
#include "instance/result_interpreter.h"
#include "instance/tulb_inst.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

#include <map>
#include <memory>
#include <new>

// The host window's focus, passed on to a form (wParam bit 0).
constexpr UINT kMessageHostFocus = 0x7009;

// The executive seams (execLinkCreate, execLinkDestroy, execRequest) live
// in executive_bridge.cpp.

// ---------------------------------------------------------------- forms

namespace {

// Changed-data rows into a request list.
class RequestChangeSink : public IvarChangeSink {
public:
    RequestChangeSink(TULBrequest& request, tTULBinst& inst)
        : m_request(request)
        , m_inst(inst)
    {
    }
    bool addChange(qlong code, qlong formNumber, qlong identifier, fldval& value, fldval* selection) override
    {
        const qlong row = m_request.addRow(code);
        // Row 0 means that no row could be added, so no cell may be written to it.
        if (row == 0)
            return false;
        m_request.putLong(row, 2, formNumber);
        m_request.putLong(row, 3, identifier);
        // An item reference goes as the executive's text path of the item;
        // without the executive the value itself goes.
        fldval path;
        // The link is tested before it is used. A conversion that returns false also falls through
        // to sending the value itself, just as a missing link does.
        if (value.type == fftItemReference && m_inst.execLink()
            && execNotationPath(m_inst.execLink(), findForm(m_inst, formNumber), value, path))
            m_request.putValue(row, 4, path);
        else
            m_request.putValue(row, 4, value);
        if (selection)
            m_request.putValue(row, 5, *selection);
        // One check of the request's failure state after the last cell stands in for a check after
        // each put.
        return !m_request.failed();
    }

private:
    // Both are held by reference, so the sink must not outlive the request or the instance.
    // storeChangedData keeps it on the stack for a single call.
    TULBrequest& m_request;
    tTULBinst& m_inst;
};

// Turns a form pointer that is no longer valid into null, so that callers and chain walks have a
// single condition to test.
tTULBform* validForm(tTULBform* form)
{
    return tTULBobj::isValid(form) ? form : nullptr;
}

} // namespace

qlong frontFormNumber(tTULBinst& inst)
{
    tTULBform* form = validForm(inst.forms().firstForm);
    return form ? form->formNumber() : 0;
}

bool showProgressField(tTULBinst& inst, bool show)
{
    tTULBform* form = validForm(inst.forms().firstForm);
    if (!form)
        return false;
    static const qoschar kProgressName[] = u"_progressbar_";
    const str255 name(kProgressName, 0);
    tTULBobj* field = form->findByName(name);
    if (!field)
        return false;
    field->setVisible(show);
    return true;
}

void deleteTopForms(tTULBinst& inst)
{
    // Cleared before the first delete, so that it does not point into a form that is being
    // destroyed.
    inst.forms().currentField = nullptr;
    // The head is read afresh on each turn. The loop ends only because the destructor unlinks the
    // form, which moves firstForm on.
    while (inst.forms().firstForm) {
        tTULBform* form = inst.forms().firstForm;
        // The destructor takes the form out of the chain; a form that is no
        // longer valid is only unlinked.
        if (!tTULBobj::isValid(form)) {
            // The next link would have to be read from the invalid object, so the chain is cut
            // here instead of being followed.
            inst.forms().firstForm = nullptr;
            break;
        }
        delete form;
    }
    inst.forms().formToHide = nullptr;
    freeEventQueue(inst.forms());
}

void storeChangedData(tTULBinst& inst, TULBrequest& request)
{
    // The current field goes first, so that what it stores is in place before storeChanges
    // collects from the form. This happens even when there is no valid front form.
    if (tTULBobj::isValid(inst.forms().currentField))
        inst.forms().currentField->storeDataChange();
    tTULBform* form = validForm(inst.forms().firstForm);
    if (!form)
        return;
    RequestChangeSink sink(request, inst);
    form->storeChanges(sink);
}

// Any other object is ignored without a row being added. The type check must come first because
// the downcast is unchecked.
void appendSubformRow(TULBrequest& request, tTULBobj* subform, qbyte keepPages)
{
    if (isSubformObject(subform))
        static_cast<tTULBsubform*>(subform)->appendRequestRow(request, keepPages != 0);
}

tTULBinst* instanceOfForm(tTULBform* form)
{
    return validForm(form) ? form->instance() : nullptr;
}

// Walks from the front form backwards and searches each form's tree before going on, so the
// frontmost match wins if a number occurs twice. The walk ends at the first link that is not
// valid.
tTULBform* findForm(tTULBinst& inst, qlong formNumber)
{
    for (tTULBform* form = validForm(inst.forms().firstForm); form; form = validForm(form->m_nextForm)) {
        if (tTULBform* found = findFormInTree(form, formNumber))
            return found;
    }
    return nullptr;
}

tTULBobj* findField(tTULBform* form, qlong fieldNumber)
{
    return validForm(form) ? form->findByFieldNumber(fieldNumber) : nullptr;
}

bool isSubformObject(tTULBobj* object)
{
    return tTULBobj::isValid(object) && object->objectType() == kObjSubformForm;
}

// With a subform target the form is loaded into that object, and the chain and the hidden state of
// other forms stay as they are. Otherwise a new top form is built and linked in only after open
// has succeeded, so a failure leaves the chain unchanged, although currentField has been reset to
// null by then.
tTULBform* openFormOfRow(
    tTULBinst& inst, tTULBobj* subformTarget, qlong formNumber, fldval& definition, fldval& values, fldval& definitions)
{
    // Checked before anything is changed, so a row without a definition list leaves the focus and
    // the current field alone.
    if (definition.kind != kStoreList || !definition.data.list)
        return nullptr;
    if (subformTarget) {
        if (!isSubformObject(subformTarget))
            return nullptr;
        auto* subform = static_cast<tTULBsubform*>(subformTarget);
        lsttype* variableDefinitions = definitions.kind == kStoreList ? definitions.data.list : nullptr;
        fldval* variableValues = values.kind == kStoreEmpty ? nullptr : &values;
        if (!subform->openInSubform(formNumber, *definition.data.list, variableValues, variableDefinitions))
            return nullptr;
        // A negative start field names the object that takes the focus.
        if (subform->m_startField < 0) {
            // The sign is only a marker: an m_startField of -12 looks up field 12. The object goes
            // through the event path without a message and without delivery, and a field that is
            // not found is skipped.
            if (tTULBobj* start = subform->findByFieldNumber(-subform->m_startField))
                runEventPath(inst, start, 0, 0, 0, false, false);
        }
        return subform;
    }
    // SendMessageW returns only after the window has handled the message, so the field being left
    // is told while it is still the current field.
    if (tTULBobj::isValid(inst.forms().currentField) && (inst.forms().currentField->state() & kObjStateValidated))
        SendMessageW(inst.forms().currentField->window(), static_cast<UINT>(ECM_FIELDLEFT), 0, 0);
    inst.forms().currentField = nullptr;

    auto* form = new (std::nothrow) tTULBform(&inst, nullptr, kObjTopForm);
    if (!form)
        return nullptr;
    lsttype* variableDefinitions = definitions.kind == kStoreList ? definitions.data.list : nullptr;
    fldval* variableValues = values.kind == kStoreEmpty ? nullptr : &values;
    if (!form->open(inst.host().window, formNumber, *definition.data.list, variableValues, variableDefinitions)) {
        // The form has not been linked into the chain yet, so it has to be deleted here.
        delete form;
        return nullptr;
    }
    // The new form goes in front; the previous front form is hidden.
    if (tTULBform* previous = validForm(inst.forms().firstForm))
        ShowWindow(previous->window(), SW_HIDE);
    // The old head is linked behind the new form before firstForm is overwritten; the other order
    // would lose the rest of the chain.
    form->m_nextForm = inst.forms().firstForm;
    inst.forms().firstForm = form;

    // Without a matching start field the first child is taken. A form without children leaves
    // currentField null and the focus where it was.
    tTULBobj* start = form->findByFieldNumber(form->m_startField);
    if (!start && !form->children().empty())
        start = form->children().front();
    inst.forms().currentField = start;
    if (start && start->window())
        SetFocus(start->window());

    RECT client {};
    GetClientRect(form->window(), &client);
    // Packs left, top, right and bottom as four 32-bit values, low byte first, whatever the byte
    // order of the machine. A right edge of 640 (0x280) fills bytes 8 to 11 with 80 02 00 00. The
    // shift works on the unsigned value, so a sign bit is not dragged along.
    qbyte size[16];
    const qlong edges[4] = { client.left, client.top, client.right, client.bottom };
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b)
            size[i * 4 + b] = static_cast<qbyte>(static_cast<qulong>(edges[i]) >> (8 * b));
    }
    hostRequest(inst, cTULBhostSizeToForm, size, 16, 0);
    hostRequest(inst, cTULBhostShowWindow, form->window(), 0, 0);
    if (inst.forms().hostHasFocus)
        SendMessageW(form->window(), kMessageHostFocus, 1, 0);
    return form;
}

void setFormVariableValues(tTULBform* form, fldval& values)
{
    if (validForm(form))
        form->variables().setValues(&values, nullptr);
}

bool setFormVariable(tTULBform* form, fldval& variable, fldval& value)
{
    if (!validForm(form))
        return false;
    TULBivarRef* entry = nullptr;
    // Text is looked up as a name; every other type is read as a number.
    if (variable.type == fftCharacter) {
        str255 name;
        variable.getText(name, qfalse);
        entry = form->variables().findByName(name, 0);
    } else {
        entry = form->variables().findByNumber(variable.getLong());
    }
    // An unknown variable gives false before setFromServer is reached; otherwise the result is
    // that of setting the value.
    return entry && form->variables().setFromServer(*entry, value);
}

void setObjectProperty(tTULBform* form, tTULBobj* object, fldval& property, fldval& value)
{
    tTULBobj* target = object ? object : form;
    if (!tTULBobj::isValid(target))
        return;
    if (property.type == fftCharacter) {
        // Names are handled only by a component, so a named property on an object without a
        // component link changes nothing.
        if (target->componentLink())
            target->componentLink()->setPropertyByName(target->window(), property, value);
    } else {
        // The server names a property by number n: the object's property -n
        // (component properties travel as negative numbers).
        target->setProperty(static_cast<qshort>(-property.getLong()), value);
    }
    if (target->objectType() == kObjWindowless && target->window())
        InvalidateRect(target->window(), nullptr, TRUE);
}

void refreshObjects(tTULBform* form, tTULBobj* object, bool showVariables, bool redraw)
{
    // A single object that is not a container is handled alone, and form is not looked at.
    if (object && object->objectType() != kObjContainer) {
        if (showVariables)
            object->pushPrimaryData();
        if (redraw && object->window())
            InvalidateRect(object->window(), nullptr, TRUE);
        return;
    }
    // form is used only when object is null and must then not be null. The loop below reaches the
    // direct children of the root.
    tTULBobj* root = object ? object : form;
    if (showVariables) {
        for (tTULBobj* child : root->children())
            child->pushPrimaryData();
    }
    // InvalidateRect only marks the window for a later paint, by which time the children have
    // taken their new data.
    if (redraw && root->window())
        InvalidateRect(root->window(), nullptr, TRUE);
}

qlong sendToObject(tTULBobj* object, qlong message, qlong wParam, qlong lParam)
{
    if (!tTULBobj::isValid(object) || !object->window())
        return 0;
    // The detour through qulong makes a negative wParam widen with zeros on a 64-bit build: -1
    // arrives as 0xFFFFFFFF. lParam keeps its sign, and the answer is cut down to a qlong.
    return static_cast<qlong>(SendMessageW(object->window(), static_cast<UINT>(message),
        static_cast<WPARAM>(static_cast<qulong>(wParam)), static_cast<LPARAM>(lParam)));
}

void passObjectThroughEventPath(tTULBinst& inst, tTULBobj* object, bool deliver)
{
    runEventPath(inst, object, 0, 0, 0, deliver, false);
}

void replayEchoedEvent(
    tTULBinst& inst, const TULBeventRecord& record, qlong& followUpMessage, tTULBobj*& followUpObject)
{
    replayEcho(inst, record, followUpMessage, followUpObject);
}

// Only sets the flag on the first match; the form is deleted later by finishFormRows. Unlike
// findForm, this does not look inside subforms.
bool flagTopFormForClosing(tTULBinst& inst, qlong formNumber)
{
    for (tTULBform* form = validForm(inst.forms().firstForm); form; form = validForm(form->m_nextForm)) {
        if (form->formNumber() == formNumber) {
            form->m_closing = true;
            return true;
        }
    }
    return false;
}

bool finishFormRows(tTULBinst& inst, tTULBform* opened, qlong bringToFront)
{
    if (validForm(opened))
        opened->m_complete = true;
    // Done before the flagged forms are deleted, since the form to hide may be one of them.
    // Clearing the pointer afterwards also frees it for the raise further down.
    if (tTULBform* hide = validForm(inst.forms().formToHide))
        ShowWindow(hide->window(), SW_HIDE);
    inst.forms().formToHide = nullptr;

    // Kept only for the comparison at the end and not dereferenced, because the form may be
    // deleted below. A form opened by openFormOfRow is already the head at this point, so opening
    // alone does not count as a change of front form.
    tTULBform* front = inst.forms().firstForm;
    // Each delete changes the chain, so the search starts again from the head and never follows a
    // link of a deleted form.
    for (;;) {
        tTULBform* closing = nullptr;
        for (tTULBform* form = validForm(inst.forms().firstForm); form && !closing;
             form = validForm(form->m_nextForm)) {
            if (form->m_closing)
                closing = form;
        }
        if (!closing)
            break;
        // The current field is taken to belong to the front form, so it is reset only when that
        // form closes.
        if (closing == inst.forms().firstForm)
            inst.forms().currentField = nullptr;
        delete closing;
    }
    if (bringToFront) {
        // link points at the pointer that leads to the form, so the form can be unlinked without
        // keeping track of its predecessor. Raising B in A, B, C first gives A, C and then B, A,
        // C, with A left in formToHide. A form that is already in front is left as it is.
        for (tTULBform** link = &inst.forms().firstForm; *link; link = &(*link)->m_nextForm) {
            tTULBform* form = *link;
            if (form->formNumber() != bringToFront)
                continue;
            if (form != inst.forms().firstForm) {
                *link = form->m_nextForm;
                inst.forms().formToHide = inst.forms().firstForm;
                // The outgoing form keeps its current field, which is restored from
                // m_rememberedCurrent when that form is raised again.
                if (tTULBform* previous = validForm(inst.forms().firstForm))
                    previous->m_rememberedCurrent = inst.forms().currentField;
                form->m_nextForm = inst.forms().firstForm;
                inst.forms().firstForm = form;
                inst.forms().currentField = form->m_rememberedCurrent;
            }
            break;
        }
    }
    return inst.forms().firstForm != front;
}

void showNewFrontForm(tTULBinst& inst)
{
    tTULBform* form = validForm(inst.forms().firstForm);
    if (!form)
        return;
    // This branch leaves formToHide set, so the next finishFormRows hides that form. The event is
    // sent last, when the window is already visible and has been told about the host's focus.
    if (form->hasEvent(-77)) {
        // The form that handles coming to the front is shown and told; the
        // form behind stays until the server hides it.
        ShowWindow(form->window(), SW_SHOW);
        hostRequest(inst, cTULBhostShowWindow, form->window(), 0, 0);
        if (inst.forms().hostHasFocus)
            SendMessageW(form->window(), kMessageHostFocus, 1, 0);
        ECOsendEvent(form->window(), -77, nullptr, 0, 0);
        return;
    }
    // The new form is shown before the old one is hidden, so there is no moment with neither of
    // them visible.
    ShowWindow(form->window(), SW_SHOW);
    if (tTULBform* hide = validForm(inst.forms().formToHide))
        ShowWindow(hide->window(), SW_HIDE);
    inst.forms().formToHide = nullptr;
    hostRequest(inst, cTULBhostShowWindow, form->window(), 0, 0);
    if (inst.forms().hostHasFocus)
        SendMessageW(form->window(), kMessageHostFocus, 1, 0);
}

// ---------------------------------------------------------------- results

qlong interpretResult(tTULBinst& inst, lsttype* rows, eTULBmess type, bool& kept, TULBformCache* cache)
{
    // A null list counts as success, but it still replaces the stored result below.
    const qlong error = rows ? interpretResultRows(inst, *rows, type, cache) : 0;
    // The applied list stays on the instance until the next result, so that
    // the exchange can be followed from outside (hosts and tests).
    if (inst.exchange().lastResult != rows)
        delete inst.exchange().lastResult;
    // The instance now owns the list, even when an error is returned, so kept is always set and
    // the caller must not delete it. The comparison above guards against freeing a list that is
    // handed in a second time.
    inst.exchange().lastResult = rows;
    inst.exchange().lastResultType = type;
    kept = true;
    return error;
}

// Takes ownership of rows as interpretResult does, but has no flag to report it: the caller must
// not delete the list afterwards.
void interpretDebugRows(tTULBinst& inst, lsttype* rows)
{
    if (rows)
        applyDebugRows(inst, *rows);
    if (inst.exchange().lastResult != rows)
        delete inst.exchange().lastResult;
    inst.exchange().lastResult = rows;
    inst.exchange().lastResultType = cTULBmessDebugResult;
}

// ---------------------------------------------------------------- form cache

namespace {

// The cache a connect or open-form request keeps open while it is built
// (between formCacheOpen and formCacheClose), per instance.
std::map<tTULBinst*, std::unique_ptr<TULBformCache>>& requestCaches()
{
    // One map serves all instances, keyed by address. An entry lasts until formCacheClose erases
    // it or another open for the same instance replaces it.
    static std::map<tTULBinst*, std::unique_ptr<TULBformCache>> caches;
    return caches;
}

} // namespace

void formCacheOpen(tTULBinst& inst, lsttype* hostParameters)
{
    // Taken before the shared map is touched and held until the function returns.
    TULBclaim claim(&inst);
    if (!inst.session().cacheKey)
        inst.session().cacheKey = std::make_unique<str255>();
    // The key is reset first because the cache gets the instance's own string and computes the key
    // into it from the host parameters.
    inst.session().cacheKey->set();
    auto cache
        = std::unique_ptr<TULBformCache>(new (std::nothrow) TULBformCache(*inst.session().cacheKey, hostParameters));
    // A failed allocation stores a null cache, which is why formCacheRow2 tests the pointer as
    // well as the map entry.
    requestCaches()[&inst] = std::move(cache);
}

void formCacheOpenForKey(tTULBinst& inst, const str255& key)
{
    TULBclaim claim(&inst);
    if (!inst.session().cacheKey)
        inst.session().cacheKey = std::make_unique<str255>();
    inst.session().cacheKey->set(key);
    auto cache = std::unique_ptr<TULBformCache>(new (std::nothrow) TULBformCache(*inst.session().cacheKey, nullptr));
    requestCaches()[&inst] = std::move(cache);
}

bool formCacheRow2(tTULBinst& inst, fldval& c4)
{
    TULBclaim claim(&inst);
    auto found = requestCaches().find(&inst);
    return found != requestCaches().end() && found->second && found->second->cell(kResultCachedResult, 4, c4);
}

bool formCacheCoreDataId(tTULBinst& inst, qlong& id)
{
    TULBclaim claim(&inst);
    str255 key;
    // Uses a key and a cache of its own, so neither the instance's cache key nor the cache opened
    // for a request is disturbed. id is written only when the cell is found.
    formCacheCoreDataKey(inst.session().hostParameters, key);
    TULBformCache cache(key, nullptr);
    fldval cell;
    if (!cache.cell(kResultCoreData, 2, cell))
        return false;
    id = cell.getLong();
    return true;
}

std::unique_ptr<TULBformCache> formCacheForAnswer(tTULBinst& inst)
{
    TULBclaim claim(&inst);
    return formCacheForResult(inst.session().cacheKey.get());
}

namespace {

// The cache to store or drop through for the instance's key, which an
// interpretation may have changed: the one the result was interpreted with,
// pointed at the key's entry, or a new one when none was open.
TULBformCache* cacheForKey(TULBformCache* cache, str255& key, std::unique_ptr<TULBformCache>& own)
{
    if (cache) {
        cache->findEntry(key);
        return cache;
    }
    // own keeps the new cache alive in the caller's scope, and the returned pointer is only
    // borrowed from it. It is null when the allocation fails, and the caller then skips its work.
    own.reset(new (std::nothrow) TULBformCache(key, nullptr));
    return own.get();
}

} // namespace

void formCacheStore(tTULBinst& inst, TULBformCache* cache, lsttype* result)
{
    TULBclaim claim(&inst);
    if (!result || !inst.session().cacheKey || inst.session().cacheKey->length() == 0)
        return;
    // Works on a copy because the cache takes the key by non-const reference; a change made to it
    // there does not reach the instance's key.
    str255 key(*inst.session().cacheKey);
    std::unique_ptr<TULBformCache> own;
    if (TULBformCache* use = cacheForKey(cache, key, own))
        use->store(*result, key);
}

void formCacheDrop(tTULBinst& inst, TULBformCache* cache)
{
    TULBclaim claim(&inst);
    if (!inst.session().cacheKey || inst.session().cacheKey->length() == 0)
        return;
    str255 key(*inst.session().cacheKey);
    std::unique_ptr<TULBformCache> own;
    if (TULBformCache* use = cacheForKey(cache, key, own))
        use->drop();
}

void formCacheClose(tTULBinst& inst)
{
    TULBclaim claim(&inst);
    // Erasing destroys the cache while the claim is still held. Without an open cache this does
    // nothing, so a close needs no matching open.
    requestCaches().erase(&inst);
}

bool resultDeferred(tTULBinst& inst)
{
    return inst.exchange().deferredResult != nullptr;
}

// ---------------------------------------------------------------- record and playback

void testModeDetect(tTULBinst& inst)
{
    testModeStart(inst);
}

void testModeClose(tTULBinst& inst)
{
    testModeEnd(inst);
}

void testModeLogRequest(tTULBinst& inst, const qbyte* bytes, qlong length)
{
    testModeRequestSent(inst, bytes, length);
}

void testModeLogResponse(tTULBinst& inst, eTULBmess type, const qbyte* bytes, qlong length)
{
    testModeResponseReceived(inst, type, bytes, length);
}

// ---------------------------------------------------------------- icons

IconPageCache* iconCacheCreate(tTULBinst&)
{
    return iconPageCacheCreate();
}

void iconCacheFree(IconPageCache* cache)
{
    iconPageCacheFree(cache);
}

void drawInstanceIcon(void* dc, qlong iconNumber, qrect* rect, qcol, qcol, qbyte keepRect)
{
    // Styled text and icon drawing in the graphics library call this for an
    // icon of the current instance. The reference draws the page's own
    // colours; the two colours are not needed for that.
    if (!dc || !rect)
        return;
    // The callback has no instance parameter, so the icon is looked up through the current
    // instance.
    EXTBMPref icon(iconNumber, 0, currentInstance());
    if (!icon)
        return;
    // Without keepRect the caller's rectangle is changed: its top left corner stays and its size
    // becomes the icon's own. With left at 10 and an icon 16 wide, right becomes 26.
    if (!keepRect) {
        qrect size {};
        icon.getRect(&size, ePicSizeOwn);
        rect->right = rect->left + (size.right - size.left);
        rect->bottom = rect->top + (size.bottom - size.top);
    }
    icon.draw(dc, rect, ePicSizeOwn, ePicModeNormal, 0, 0xFFFFFFFFu, 0, 0, 0);
}

// ---------------------------------------------------------------- events

void sendNextQueuedEvent(tTULBinst& inst)
{
    dispatchEvents(inst, false);
}

void replayDeferredEvent(tTULBinst& inst, bool discarded)
{
    // Copied before the flag in byte 20 is cleared, because the test below needs the old value.
    // Clearing it ahead of the replay means that the event cannot be replayed twice and that one
    // deferred during the replay is not wiped out.
    const TULBeventRecord record = inst.forms().deferredEvent;
    inst.forms().deferredEvent.bytes[20] = 0;
    if (discarded) {
        inst.forms().pendingKeyObject = nullptr;
        return;
    }
    if (!record.bytes[20] || record.bytes[21] != 1)
        return;
    // The object is found again by identity; the message is rebuilt from
    // the record's message and wParam only.
    auto read32 = [&](int at) {
        // Reads 32 bits, low byte first: 01 02 00 00 gives 0x0201, which is WM_LBUTTONDOWN. Going
        // byte by byte also allows offsets such as 26 and 30, which are not multiples of four.
        return static_cast<qulong>(record.bytes[at]) | (static_cast<qulong>(record.bytes[at + 1]) << 8)
            | (static_cast<qulong>(record.bytes[at + 2]) << 16) | (static_cast<qulong>(record.bytes[at + 3]) << 24);
    };
    tTULBform* form = findForm(inst, static_cast<qlong>(read32(26)));
    tTULBobj* object = form ? form->findByIdent(static_cast<qlong>(read32(30))) : nullptr;
    // The form or the object may have gone since the event was deferred; the event is then
    // dropped.
    if (!object)
        return;
    const UINT message = static_cast<UINT>(read32(4));
    const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_KEYDOWN;
    // Only the three press messages are sent again. For any other, such as WM_MOUSEMOVE, the
    // object still goes through the event path with delivery, but with message and wParam 0.
    runEventPath(inst, object, press ? message : 0, press ? static_cast<WPARAM>(read32(8)) : 0, 0, true, true);
}

void deliverPendingKey(tTULBinst& inst)
{
    servePendingKey(inst);
}
