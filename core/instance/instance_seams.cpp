#include "instance_seams.h"
#include "../components/icon_cache.h"
#include "runtime_lock.h"
#include "tulbmain/extbmpref.h"

#include "request_list.h"
#include "result_interpreter.h"
#include "tulb_inst.h"
#include "tulbmain/lsttype.h"

// ---------------------------------------------------------------- executive

TULBexecLink* execLinkCreate(tTULBinst&)
{
    // FIXME: the executive bridge is not built: creating the link loads the
    // method executive for the first instance and sends it request code 1.
    // Until then every instance runs without an executive.
    return nullptr;
}

void execLinkDestroy(TULBexecLink*)
{
    // FIXME: the executive bridge frees the link; the last link unloads the
    // executive.
}

qlong execRequest(TULBexecLink* link, qlong)
{
    if (!link)
        return 0;
    // FIXME: request codes go through the link's request block.
    return 0;
}

// ---------------------------------------------------------------- forms

qlong frontFormNumber(tTULBinst& inst)
{
    if (!inst.m_firstForm)
        return 0;
    // FIXME: the remote forms give the front form's number.
    return 0;
}

void deleteTopForms(tTULBinst& inst)
{
    // FIXME: each top form is unbound and deleted by the remote forms.
    inst.m_firstForm = nullptr;
    inst.m_formToHide = nullptr;
    inst.m_currentField = nullptr;
}

void storeChangedData(tTULBinst&, TULBrequest&)
{
    // FIXME: the current field stores its changed data, then the front form
    // and its subforms append rows 18, 19, 32 and 33 (remote forms).
}

void appendSubformRow(TULBrequest&, tTULBobj*, qbyte)
{
    // FIXME: row 5 of a subform object (form number, field number, the
    // subform's form number, data value and keep-pages flag) comes with the
    // form objects.
}

tTULBinst* instanceOfForm(tTULBform*)
{
    // FIXME: a form knows its instance once remote forms exist; until then
    // a claim for a form enters the lock without an instance.
    return nullptr;
}

tTULBform* findForm(tTULBinst&, qlong)
{
    // FIXME: the remote forms search the top forms and their subform
    // objects; until they exist no form is ever found.
    return nullptr;
}

tTULBobj* findField(tTULBform*, qlong)
{
    return nullptr;
}

bool isSubformObject(tTULBobj*)
{
    return false;
}

tTULBform* openFormOfRow(tTULBinst&, tTULBobj*, qlong, fldval&, fldval&, fldval&)
{
    // FIXME: the remote forms open the form from its definition. Without
    // them the form row fails without an error of its own.
    return nullptr;
}

void setFormVariableValues(tTULBform*, fldval&)
{
}

bool setFormVariable(tTULBform*, fldval&, fldval&)
{
    return false;
}

void setObjectProperty(tTULBform*, tTULBobj*, fldval&, fldval&)
{
}

void refreshObjects(tTULBform*, tTULBobj*, bool, bool)
{
}

qlong sendToObject(tTULBobj*, qlong, qlong, qlong)
{
    return 0;
}

void passObjectThroughEventPath(tTULBinst&, tTULBobj*, bool)
{
    // FIXME: the event path of the form objects.
}

void replayEchoedEvent(tTULBinst&, const TULBeventRecord&, qlong& followUpMessage, tTULBobj*& followUpObject)
{
    // FIXME: an echo is resolved by form number and ident once form objects
    // exist; until then it names no object and is ignored.
    followUpMessage = 0;
    followUpObject = nullptr;
}

bool flagTopFormForClosing(tTULBinst&, qlong)
{
    return false;
}

bool finishFormRows(tTULBinst& inst, tTULBform*, qlong)
{
    inst.m_formToHide = nullptr;
    return false;
}

void showNewFrontForm(tTULBinst&)
{
}

// ---------------------------------------------------------------- results

qlong interpretResult(tTULBinst& inst, lsttype* rows, eTULBmess type, bool& kept)
{
    const qlong error = rows ? interpretResultRows(inst, *rows, type) : 0;
    // The applied list stays on the instance until the next result, so that
    // the exchange can be followed from outside (hosts and tests).
    if (inst.m_lastResult != rows)
        delete inst.m_lastResult;
    inst.m_lastResult = rows;
    inst.m_lastResultType = type;
    kept = true;
    return error;
}

void interpretDebugRows(tTULBinst& inst, lsttype* rows)
{
    // FIXME: debug rows belong to the debugger support of record and
    // playback; kept like any other result until then.
    if (inst.m_lastResult != rows)
        delete inst.m_lastResult;
    inst.m_lastResult = rows;
    inst.m_lastResultType = cTULBmessDebugResult;
}

// ---------------------------------------------------------------- form cache

void formCacheOpen(tTULBinst& inst, lsttype*)
{
    // FIXME: the form cache computes the class's cache key from the host
    // parameters; without it the key stays empty.
    if (!inst.m_cacheKey)
        inst.m_cacheKey = std::make_unique<str255>();
    inst.m_cacheKey->set();
}

bool formCacheRow2(tTULBinst&, fldval&)
{
    // FIXME: the form cache answers c4 of row 2 of the cached result.
    return false;
}

bool formCacheCoreDataId(tTULBinst&, qlong&)
{
    // FIXME: the form cache answers row 28 of the cached core data.
    return false;
}

void formCacheStore(tTULBinst&, lsttype*)
{
    // FIXME: the form cache stores the completed result under the key.
}

void formCacheDrop(tTULBinst&)
{
    // FIXME: the form cache drops the entry of the key.
}

void formCacheClose(tTULBinst&)
{
}

bool resultDeferred(tTULBinst& inst)
{
    return inst.m_deferredResult != nullptr;
}

// ---------------------------------------------------------------- record and playback

void testModeDetect(tTULBinst&)
{
    // FIXME: record and playback look for their flag files beside the host
    // module; without them the instance is never in a test mode.
}

void testModeClose(tTULBinst&)
{
}

void testModeLogRequest(tTULBinst&, const qbyte*, qlong)
{
    // FIXME: the message log of record mode.
}

void testModeLogResponse(tTULBinst&, eTULBmess, const qbyte*, qlong)
{
    // FIXME: the message log of record mode.
}

// ---------------------------------------------------------------- icons

void* iconCacheCreate(tTULBinst&)
{
    return iconPageCacheCreate();
}

void iconCacheFree(void* cache)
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
    EXTBMPref icon(iconNumber, 0, currentInstance());
    if (!icon)
        return;
    if (!keepRect) {
        qrect size {};
        icon.getRect(&size, ePicSizeOwn);
        rect->right = rect->left + (size.right - size.left);
        rect->bottom = rect->top + (size.bottom - size.top);
    }
    icon.draw(dc, rect, ePicSizeOwn, ePicModeNormal, 0, 0xFFFFFFFFu, 0, 0, 0);
}

// ---------------------------------------------------------------- events

void sendNextQueuedEvent(tTULBinst&)
{
    // FIXME: the event queue sends its next event.
}

void replayDeferredEvent(tTULBinst& inst, bool discarded)
{
    if (discarded)
        inst.m_pendingKeyObject = nullptr;
    // FIXME: otherwise the deferred event's object is resolved again and
    // the event replayed through the event path.
    inst.m_deferredEvent.bytes[20] = 0;
}

void deliverPendingKey(tTULBinst& inst)
{
    // FIXME: the pending key object receives WM_KEYDOWN with a Return key
    // through its window procedure (form objects).
    inst.m_pendingKeyObject = nullptr;
}
