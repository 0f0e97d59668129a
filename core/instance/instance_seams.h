#pragma once

// The narrow interface through which the instance and the protocol reach
// the parts of the runtime that sit around them: the method executive, the
// forms and objects, the result interpreter, the form cache, record and
// playback, the icon cache and the event queue. Each operation here is the
// whole contract the instance relies on; where the part behind it does not
// exist yet, the implementation does the least that keeps the instance and
// the protocol consistent and says so with a FIXME.

#include "tulbgui/gdi_types.h"
#include "common/qtypes.h"
#include "tulbmain/tulb_instance.h"

class fldval;
class lsttype;
class strxxx;
class tTULBobj;
class TULBexecLink;
class TULBrequest;

// ---------------------------------------------------------------- executive
// Request codes the instance sends to the executive.
constexpr qlong kExecStart = 1;
constexpr qlong kExecResume = 4;
constexpr qlong kExecHasTasks = 5;
constexpr qlong kExecServerError = 16;

// The link to the executive, or null when it could not be loaded.
TULBexecLink* execLinkCreate(tTULBinst& inst);
void execLinkDestroy(TULBexecLink* link);
// Sends a request code; the executive's answer (0 without a link).
qlong execRequest(TULBexecLink* link, qlong code);

// ---------------------------------------------------------------- forms
// The front form's number, 0 without a form.
qlong frontFormNumber(tTULBinst& inst);
// Unbinds and deletes every top form; the first form becomes null.
void deleteTopForms(tTULBinst& inst);
// The current field and the front form with its subforms append their
// changed-data rows.
void storeChangedData(tTULBinst& inst, TULBrequest& request);
// Appends row 5 for a subform object; keepPages first empties its form.
void appendSubformRow(TULBrequest& request, tTULBobj* subform, qbyte keepPages);
// The instance that owns a form, or null.
tTULBinst* instanceOfForm(tTULBform* form);

// ---------------------------------------------------------------- results
// Interprets the rows of a result of the given type; the error number (0
// on success). Sets kept when the interpretation took over the list.
qlong interpretResult(tTULBinst& inst, lsttype* rows, eTULBmess type, bool& kept);
// The debug rows of a debugger result.
void interpretDebugRows(tTULBinst& inst, lsttype* rows);

// ---------------------------------------------------------------- form cache
// Opens the cache with a host parameter list, computing the class's cache
// key into the instance's cache key.
void formCacheOpen(tTULBinst& inst, lsttype* hostParameters);
// c4 of the first row 2 of the cached result of the class; false when the
// cache holds none.
bool formCacheRow2(tTULBinst& inst, fldval& c4);
// c2 of row 28 of the cached core data; false when there is none.
bool formCacheCoreDataId(tTULBinst& inst, qlong& id);
// Stores a result under the instance's cache key, or drops the entry.
void formCacheStore(tTULBinst& inst, lsttype* result);
void formCacheDrop(tTULBinst& inst);
void formCacheClose(tTULBinst& inst);
// True when a control download holds the latest result back.
bool resultDeferred(tTULBinst& inst);

// ---------------------------------------------------------------- record and playback
void testModeDetect(tTULBinst& inst);
void testModeClose(tTULBinst& inst);
void testModeLogRequest(tTULBinst& inst, const qbyte* bytes, qlong length);
void testModeLogResponse(tTULBinst& inst, eTULBmess type, const qbyte* bytes, qlong length);

// ---------------------------------------------------------------- icons
void* iconCacheCreate(tTULBinst& inst);
void iconCacheFree(void* cache);
// The icon-drawing callback handed to the graphics library.
void drawInstanceIcon(void* dc, qlong iconNumber, qrect* rect, qcol color1, qcol color2, qbyte keepRect);

// ---------------------------------------------------------------- events
// Sends the next event waiting in the event queue.
void sendNextQueuedEvent(tTULBinst& inst);
// Replays (or, when discarded, drops) the deferred event.
void replayDeferredEvent(tTULBinst& inst, bool discarded);
// Sends a Return key to the pending key object.
void deliverPendingKey(tTULBinst& inst);
