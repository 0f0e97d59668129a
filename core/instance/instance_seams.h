#pragma once

// The narrow interface through which the instance and the protocol reach
// the parts of the runtime that sit around them: the method executive, the
// forms and objects, the result interpreter, the form cache, record and
// playback, the icon cache and the event queue. Each operation here is the
// whole contract the instance relies on; where the part behind it does not
// exist yet, the implementation does the least that keeps the instance and
// the protocol consistent and says so with a FIXME.

#include <memory>

#include "common/qtypes.h"
#include "tulbgui/gdi_types.h"
#include "tulbmain/tulb_instance.h"
#include "tulbmain/tulb_protocol.h"

struct fldval;
class lsttype;
class strxxx;
class tTULBobj;
class TULBexecLink;
class TULBformCache;
class TULBrequest;
struct IconPageCache;

// ---------------------------------------------------------------- executive
// The link to the executive, or null when it could not be loaded.
TULBexecLink* execLinkCreate(tTULBinst& inst);
void execLinkDestroy(TULBexecLink* link);
// Sends a request code; the executive's answer (0 without a link).
qlong execRequest(TULBexecLink* link, qlong code);
// Sends cTULBexecResume; true when the event of a resumed method
// was discarded (the block's result byte, not the answer).
bool execResume(TULBexecLink* link);

// ---------------------------------------------------------------- forms
// The front form's number, 0 without a form.
qlong frontFormNumber(tTULBinst& inst);
// Shows or hides the front form's object named "_progressbar_" (the first
// such object through its containers); false when the front form has none.
bool showProgressField(tTULBinst& inst, bool show);
// Unbinds and deletes every top form; the first form becomes null.
void deleteTopForms(tTULBinst& inst);
// The current field and the front form with its subforms append their
// changed-data rows.
void storeChangedData(tTULBinst& inst, TULBrequest& request);
// Appends row 5 for a subform object; keepPages first empties its form.
void appendSubformRow(TULBrequest& request, tTULBobj* subform, qbyte keepPages);
// The instance that owns a form, or null.
tTULBinst* instanceOfForm(tTULBform* form);

// What the result interpreter asks of the remote forms. A form is found
// among the top forms and the forms inside their subform objects.
tTULBform* findForm(tTULBinst& inst, qlong formNumber);
// The object of the form (or of its subforms) with the field number; null
// for none.
tTULBobj* findField(tTULBform* form, qlong fieldNumber);
// The object is a subform object (object type 4).
bool isSubformObject(tTULBobj* object);
// Opens a form of a row 4 as a new top form, or inside the subform target
// when one is given; the cells are read during the call. Null when the form
// cannot be made (the instance's last error says why, 0 for no reason).
tTULBform* openFormOfRow(tTULBinst& inst, tTULBobj* subformTarget, qlong formNumber, fldval& definition, fldval& values,
    fldval& definitions);
// Sets the form's instance variable values from their flattened row.
void setFormVariableValues(tTULBform* form, fldval& values);
// Sets a variable named by text or by identifier to a value from the
// server; false when the form has no such variable.
bool setFormVariable(tTULBform* form, fldval& variable, fldval& value);
// Sets a property (number or name) of the object, or of the form itself
// when object is null.
void setObjectProperty(tTULBform* form, tTULBobj* object, fldval& property, fldval& value);
// Row 11: the object (or, when null or a container, everything inside the
// form or the container) shows its variable; then the window is redrawn.
void refreshObjects(tTULBform* form, tTULBobj* object, bool showVariables, bool redraw);
// Sends a message to the object's window; its answer.
qlong sendToObject(tTULBobj* object, qlong message, qlong wParam, qlong lParam);
// Passes the object through the event path (no message), delivering the
// event when deliver is set.
void passObjectThroughEventPath(tTULBinst& inst, tTULBobj* object, bool deliver);
// Row 14 with an event record the server echoes: the record's object is
// resolved by identity and the message replayed. A button-down whose button
// is still down leaves its button-up in followUp (0 for none).
void replayEchoedEvent(
    tTULBinst& inst, const TULBeventRecord& record, qlong& followUpMessage, tTULBobj*& followUpObject);
// The top form with that number is flagged for closing; false when none.
bool flagTopFormForClosing(tTULBinst& inst, qlong formNumber);
// After the last row: the opened form is complete; the form to hide is
// hidden; flagged forms are closed; the form to bring to front (0 for
// none) is raised. True when the front form changed.
bool finishFormRows(tTULBinst& inst, tTULBform* opened, qlong bringToFront);
// Shows the new front form after closing or raising (event 77 when it
// handles it).
void showNewFrontForm(tTULBinst& inst);

// ---------------------------------------------------------------- results
// Interprets the rows of a result of the given type; the error number (0
// on success). Sets kept when the interpretation took over the list. A
// result that may open a form completes shortened rows from the cache.
qlong interpretResult(tTULBinst& inst, lsttype* rows, eTULBmess type, bool& kept, TULBformCache* cache = nullptr);
// The debug rows of a debugger result.
void interpretDebugRows(tTULBinst& inst, lsttype* rows);

// ---------------------------------------------------------------- form cache
// Opens the cache with a host parameter list, computing the class's cache
// key into the instance's cache key.
void formCacheOpen(tTULBinst& inst, lsttype* hostParameters);
// The same with the class's key computed before from the same parameters.
void formCacheOpenForKey(tTULBinst& inst, const str255& key);
// c4 of the first row 2 of the cached result of the class; false when the
// cache holds none.
bool formCacheRow2(tTULBinst& inst, fldval& c4);
// c2 of row 28 of the cached core data; false when there is none.
bool formCacheCoreDataId(tTULBinst& inst, qlong& id);
// The cache opened for the instance's key for one result: the result is
// interpreted with it and then stored (or its entry dropped) through it, so
// that one open (one index read, one eviction step) serves the answer. Null
// without a key.
std::unique_ptr<TULBformCache> formCacheForAnswer(tTULBinst& inst);
// Stores a result under the instance's cache key, or drops the entry,
// through the cache the result was interpreted with (a new one when null).
void formCacheStore(tTULBinst& inst, TULBformCache* cache, lsttype* result);
void formCacheDrop(tTULBinst& inst, TULBformCache* cache);
void formCacheClose(tTULBinst& inst);
// True when a control download holds the latest result back.
bool resultDeferred(tTULBinst& inst);

// ---------------------------------------------------------------- record and playback
void testModeDetect(tTULBinst& inst);
void testModeClose(tTULBinst& inst);
void testModeLogRequest(tTULBinst& inst, const qbyte* bytes, qlong length);
void testModeLogResponse(tTULBinst& inst, eTULBmess type, const qbyte* bytes, qlong length);

// ---------------------------------------------------------------- icons
IconPageCache* iconCacheCreate(tTULBinst& inst);
void iconCacheFree(IconPageCache* cache);
// The icon-drawing callback handed to the graphics library.
void drawInstanceIcon(void* dc, qlong iconNumber, qrect* rect, qcol color1, qcol color2, qbyte keepRect);

// ---------------------------------------------------------------- events
// Sends the next event waiting in the event queue.
void sendNextQueuedEvent(tTULBinst& inst);
// Replays (or, when discarded, drops) the deferred event.
void replayDeferredEvent(tTULBinst& inst, bool discarded);
// Sends a Return key to the pending key object.
void deliverPendingKey(tTULBinst& inst);
