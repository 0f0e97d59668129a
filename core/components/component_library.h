#pragma once

// Component libraries: finding, loading, probing, sharing and unloading the
// libraries that hold form components, and the object tables they answer.
//
// A library is named by the server. Only a bare name (letters, digits and
// underscores) is ever turned into a file: the file lies in the host
// module's folder as the name followed by ".DLL" (the platform layer maps
// that to our file and ignores case). Any other name fails as a missing
// library before the file system is asked. Records are keyed by the
// case-folded name, so that two spellings of one file share one record and
// one reference count: a second record would disconnect and unload a
// library that the first still uses.

#include <map>
#include <memory>
#include <vector>

#include "common/qtypes.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/strxxx.h"
#include "vx/win_types.h"

class ComponentObject;
class ComponentServices;
class lsttype;

// One object that a library offers, with its three tables exactly as the
// library returned them (event names with "ev" in front). Owns the lists.
struct tTULBcompDef {
    qlong compId = 0;
    str80 name;
    lsttype* events = nullptr;
    lsttype* properties = nullptr;
    lsttype* methods = nullptr;
    // The names of each event's parameters by event id, read once when the
    // events table is made: the table keeps an event's parameter list packed
    // in its row, and raising an event names each of its parameters. An
    // event whose row holds no parameter list has no names.
    std::map<qlong, std::vector<str255>> eventParameters;

    tTULBcompDef() = default;
    ~tTULBcompDef();
    tTULBcompDef(const tTULBcompDef&) = delete;
    tTULBcompDef& operator=(const tTULBcompDef&) = delete;
};

// One loaded (or failed) library, process-wide.
class tTULBlib {
public:
    qshort refCount = 0;
    HMODULE module = nullptr; // null while not loaded
    ECOentryProc proc = nullptr;
    qlong loadError = 0; // system error number of the last failed load
    qlong librarySlot = 0; // EXTCompInfo's library slot, kept between calls
    std::vector<std::unique_ptr<tTULBcompDef>> objects;
    qulong flags = 0; // bit 0 connected, ORed with the connect answer
    str80 procName;
    str80 name; // as first asked for
    str80 key; // the case-folded name
    bool refused = false; // answered 0 to ECM_ISUNICODE
    // The last reference went while the library's code was running: the
    // record is unloaded and freed once that code has returned, unless it
    // was acquired again by then.
    bool releasePending = false;

    ~tTULBlib();
};

// The record of that name, created and loaded when there is none; one
// reference is added. A record whose load failed is returned too (its
// module is null). Null only when memory runs out. A quiet load (the
// method executive) reads no object tables and reports nothing.
tTULBlib* acquireLibrary(ComponentServices* session, const strxxx& name, bool quiet = false);
// Takes one reference away; the last unlinks, unloads and frees the record,
// at once, or once the library's code has returned when a call into it is
// in progress (the library stays in the list meanwhile, and a library
// acquired again by then stays).
void releaseLibrary(tTULBlib* record);
// The loaded library of a module handle, null when none is.
tTULBlib* libraryOfModule(HMODULE module);
// Builds the path, loads and probes; unless quiet, reads the object tables
// and reports a failure to the session. True when the library is loaded.
bool loadLibrary(tTULBlib& record, ComponentServices* session, const strxxx& name, bool quiet);
// ECM_DISCONNECT and FreeLibrary when loaded.
void unloadLibrary(tTULBlib& record);
// Hands the constants of every loaded library (ECM_CONSTPREFIX and
// ECM_GETCONSTNAME) to the session's executive; nothing without one.
void sendInstanceConstants(ComponentServices& session);
// 0 when not loaded; else the entry procedure's answer, with the library's
// slot carried in and out of the record. The call counts as a call into
// the library for the object (none for a library-wide message) while it
// runs (component_calls.h).
qlong sendToLibrary(tTULBlib& record, HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info,
    ComponentObject* object = nullptr);

// Searches of the object tables (0 or false when nothing matches).
qlong componentId(const tTULBlib& record, const strxxx& objectName);
qlong propertyOrMethodId(const tTULBlib& record, qlong compId, const strxxx& name, bool methods);
bool eventName(const tTULBlib& record, qlong compId, qlong eventId, strxxx& out);
bool eventParameterName(const tTULBlib& record, qlong compId, qlong eventId, qlong number, strxxx& out);

// True for a name that may become a file name: 1 to 80 letters, digits or
// underscores.
bool isBareLibraryName(const strxxx& name);
// The folder of the session's host module (of the program without a
// session), then the name, then the extension (".DLL" when extension is
// null). False when the module's path cannot be read.
bool makeModulePath(ComponentServices* session, const strxxx& name, const strxxx* extension, str255& path);
// String 31020 of the file, read without running its code, normalised; an
// unreadable file leaves the text empty.
void readModuleVersion(const strxxx& path, strxxx& version);
// A version text as modules carry it, cut to major.minor: "VER 7 15
// %%TULB_VER%%" gives "7.15"; an empty text gives "0.0".
void normaliseVersion(strxxx& text);

// Frees the parameter entries of a record and their values; the record's
// chain becomes empty.
void freeAllParams(EXTCompInfo& info);
// Frees the entries added by the component (owner flag 0x40) and their
// values; the caller's entries stay, in order.
void freeAddedParams(EXTCompInfo& info);
