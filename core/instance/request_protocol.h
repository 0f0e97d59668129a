#pragma once

// Sending requests and receiving responses: one request outstanding at a
// time, connect, reconnect and disconnect, the open-form queue, host
// requests and the reporting of communications errors. Everything here runs
// inside the runtime lock.

#include <memory>

#include "common/qtypes.h"
#include "forms/request_list.h"
#include "tulbmain/tulb_instance.h"

class lsttype;
class strxxx;
class str255;
class tTULBobj;

// The result of a send while a request is outstanding: nothing was sent.
constexpr qlong kSendOutstanding = 4;

// The client version as major x 65536 + minor, from string resource 31020
// ("VER 7 15 ..." gives 7.15); computed once per process.
qlong clientVersion();

// A new request list with its header row.
std::unique_ptr<TULBrequest> newRequest(tTULBinst& inst, bool withFormNumber, bool withVersion);
// The current field and the front form with its subforms append their
// changed-data rows.
void storeChangedData(tTULBinst& inst, TULBrequest& request);

// Sends a request (type below 100): 0 or an error number; 4 (nothing sent)
// while another request is outstanding.
qlong sendRequest(tTULBinst& inst, eTULBmess type, TULBrequest* request, qbyte flag);
// The same for a request the caller has no further use for: its list is
// kept as the last request as it is, without a copy.
qlong sendRequest(tTULBinst& inst, eTULBmess type, std::unique_ptr<TULBrequest> request, qbyte flag);
// Passes a host request (type 101 and above); the last error (1 when the
// host refused it).
qlong hostRequest(tTULBinst& inst, eTULBmess type, void* pointer, qlong length, qbyte flag);
// Takes a response (or transport message 98 or 99); the last error.
qlong receiveResponse(tTULBinst& inst, eTULBmess type, const qbyte* bytes, qlong length, const str255* serverText);
// Shows the last error's text through the error callback; nothing for 0
// or an empty text. A "$" in the text takes the argument.
void reportLastError(tTULBinst& inst, const strxxx* argument = nullptr);

// Sends the connect (or, after an earlier successful connect, reconnect)
// request with the host parameters; the list is copied.
void connectInstance(tTULBinst& inst, lsttype* parameters);
// Frees the rows kept from the last connect; when the library leaves the
// process.
void connectRowsTerm();
// Sends the disconnect request with the flag byte.
void disconnectInstance(tTULBinst& inst, qbyte flag);
// Asks for another form (a subform when subform is given). While a response
// is being interpreted the request waits in the open-form queue. A saved
// list is copied.
void openForm(tTULBinst& inst, const strxxx& className, tTULBobj* subform, qbyte keepPages, lsttype* saved);
// Empties the open-form queue.
void freeOpenFormQueue(tTULBinst& inst);
