#pragma once

// Control download: before a form opens, the component libraries it uses
// and the client's own core modules are compared with the versions the
// server announces (result row 29). Missing or older files are listed to
// the user; on consent they are asked for one by one (type 17 with row 30),
// arrive zlib-packed in result row 31 and are written into the plug-in's
// folder. The result whose form needed them is held back meanwhile and
// interpreted once the last file arrived.
//
// A downloaded library is code that runs in the browser, so it is taken
// only from a server the client checked: the loopback local server, or an
// https server whose certificate the plug-in verified (the host answers
// host request 116 for the result that carries the file). From any other
// connection (plain http, where anyone on the path can change the bytes)
// it is taken only when its SHA-256 digest is one the user listed for that
// module in the settings ([TrustedControls] in platform.ini); otherwise it
// is refused with error 6 and the reason, nothing is written, and the page
// goes on without it. Then integrity: bare module names, sizes, an ELF
// shared object for this machine whose version string (read without loading
// it) is the announced one. Each file is written to
// a temporary file in the same folder and renamed over the target only
// when complete, so a failure never leaves the old library deleted. Core
// modules go to the "vimoxnew" side folder and the host is asked to run
// its updater (host request 109); nothing loaded is ever replaced.

#include "common/qtypes.h"

class lsttype;
class tTULBinst;
class TULBformCache;

// The control check pass over a connect, reconnect or open-form result
// (nothing is held back yet): finds the session, the form row and the
// control versions and runs the control check. The instance's last error:
// 9 when the user declined (a disconnect was sent). deferred is set when
// the result is held back for a download.
qlong controlCheckPass(tTULBinst& inst, lsttype& rows, qlong type, TULBformCache* cache, bool& deferred);

// Result row 31: writes the file, asks for the next one or, after the last
// (or a failure), interprets the held-back result.
void controlFileArrived(tTULBinst& inst, lsttype& rows, qlong row);

// TULB_GetDownloadInfo: the module being fetched (at most capacity - 1
// characters and a 0), 1 in last for the last file, and the total.
void controlDownloadInfo(tTULBinst& inst, qchar* buffer, qshort capacity, qbyte* last, qlong* total);
