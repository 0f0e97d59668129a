#include "components/component_library.h"

#include <algorithm>
#include <new>

#include "common/utf16.h"
#include "components/component_calls.h"
#include "components/component_services.h"
#include "components/object_registry.h"
#include "tulbgui/chr.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/string_utilities.h"
#include "tulbmain/tulb_executive.h"
#include "vx/library_file.h"
#include "vx/win_error.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"

namespace {

// Strings of a component library.
constexpr UINT kEntryNameString = 31000;
using vx::kVersionString;
// Error texts of the runtime (communications error n is string 2000 + n).
constexpr qlong kLoadFailedText = 2004;
constexpr qlong kRefusedText = 2012;
// What a name that may not become a file name reports: the system's number
// for a missing module, as if the file were not there.
constexpr qlong kErrorModuleNotFound = 126;

// Newest first; process-wide, used on the user-interface thread only.
std::vector<tTULBlib*>& libraryList()
{
    static std::vector<tTULBlib*> list;
    return list;
}

void setAscii(strxxx& out, const char* text)
{
    out.set();
    out.setcset(kCsetStandard);
    for (; *text; ++text)
        out.concat(static_cast<qulong>(static_cast<unsigned char>(*text)), kCsetStandard);
}

void foldName(const strxxx& name, strxxx& key)
{
    key.set(name);
    for (qshort i = 1; i <= key.length(); ++i) {
        const qulong c = key[i];
        if (c >= 'A' && c <= 'Z')
            key[i] = c + ('a' - 'A');
    }
}

// A UTF-16 copy of a text, 0-terminated.
std::u16string toOs(const strxxx& text)
{
    std::u16string out;
    for (qshort i = 1; i <= text.length(); ++i) {
        const qulong c = text[i];
        if (c >= 0x10000 && c <= 0x10FFFF) {
            out.push_back(vxutf16::highSurrogate(c));
            out.push_back(vxutf16::lowSurrogate(c));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Parameter 0 of a finished call, or null.
tag_EXTParamInfo* resultParam(EXTCompInfo& info)
{
    for (tag_EXTParamInfo* entry = info.params; entry; entry = entry->next)
        if (entry->number == 0)
            return entry;
    return nullptr;
}

// Takes the list out of parameter 0: the library's list moves to the caller.
lsttype* takeListResult(EXTCompInfo& info)
{
    tag_EXTParamInfo* entry = resultParam(info);
    if (!entry || !entry->value || entry->value->type != fftList || entry->value->kind != kStoreList)
        return nullptr;
    fldval& cell = *entry->value;
    lsttype* list = cell.data.list;
    if (!list)
        return nullptr;
    if (cell.owned) {
        cell.owned = 0;
        cell.kind = kStoreEmpty;
        cell.data.list = nullptr;
        return list;
    }
    qshort err = 0;
    auto* copy = new (std::nothrow) lsttype(*list, &err);
    if (copy && err != 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// "click" becomes "evClick"; an empty name stays empty.
void prefixEventNames(lsttype& events)
{
    for (qlong row = 1; row <= events.rowCnt(); ++row) {
        fldval cell;
        events.getColVal(row, 2, fftCharacter, 0, cell);
        str255 text;
        cell.getText(text, qfalse);
        if (text.length() == 0)
            continue;
        text[1] = uppc(text[1], kCsetStandard);
        str255 named;
        setAscii(named, "ev");
        named.concat(text);
        fldval out;
        out.setChar(named, 0);
        events.putColVal(row, 2, out);
    }
}

// Each event's parameter names, as the first row with the event's id lists
// them.
void readEventParameters(tTULBcompDef& definition)
{
    lsttype* events = definition.events;
    if (!events)
        return;
    for (qlong row = 1; row <= events->rowCnt(); ++row) {
        fldval id;
        events->getColVal(row, 1, fftLongInteger, 0, id);
        const auto [entry, added] = definition.eventParameters.try_emplace(id.getLong());
        if (!added)
            continue;
        fldval cell;
        events->getColVal(row, 3, fftList, 0, cell);
        if (cell.type != fftList || cell.kind != kStoreList || !cell.data.list)
            continue;
        lsttype* parameters = cell.data.list;
        for (qlong number = 1; number <= parameters->rowCnt(); ++number) {
            fldval name;
            parameters->getColVal(number, 1, fftCharacter, 0, name);
            name.getText(entry->second.emplace_back(), qfalse);
        }
    }
}

void reportLoadFailure(ComponentServices* session, const tTULBlib& record)
{
    if (!session)
        return;
    str255 text;
    str255 libraryFile(record.name);
    str255 extension;
    setAscii(extension, ".DLL");
    libraryFile.concat(extension);
    if (record.refused) {
        rstr(kRefusedText, text);
        text.insertstr(libraryFile);
    } else {
        rstr(kLoadFailedText, text);
        text.insertstr(libraryFile);
        str80 number;
        stri(record.loadError, number);
        text.insertstr(number);
    }
    session->reportLibraryError(text);
}

// One library message with a fresh record: component id as given, no host
// module, no parameters. The record's parameters are left for the caller.
// A library-wide message names no window and no object: while it runs there
// is no object of the call, so that a component looking for the object of
// its window finds none, not the object of a call it interrupts (which may
// be another library's).
qlong libraryMessage(tTULBlib& record, EXTCompInfo& info, qlong message, WPARAM wParam, qlong compId)
{
    info = EXTCompInfo {};
    info.compId = compId;
    ComponentObject* previous = currentCallObject();
    setCurrentCallObject(nullptr);
    const qlong answer = sendToLibrary(record, nullptr, message, wParam, 0, &info);
    setCurrentCallObject(isRegisteredObject(previous) ? previous : nullptr);
    return answer;
}

void readObjectTables(tTULBlib& record)
{
    EXTCompInfo info {};
    const qlong count = libraryMessage(record, info, ECM_GETCOMPLIBINFO, 0, -1);
    freeAllParams(info);
    for (qlong index = 1; index <= count && index <= 0x7FFF; ++index) {
        auto definition = std::make_unique<tTULBcompDef>();
        libraryMessage(record, info, ECM_GETCOMPID, static_cast<WPARAM>(index), -1);
        definition->compId = info.compId;
        if (tag_EXTParamInfo* name = resultParam(info); name && name->value)
            name->value->getText(definition->name, qfalse);
        freeAllParams(info);

        const struct {
            qlong message;
            lsttype* tTULBcompDef::*list;
        } tables[] = {
            { ECM_GETEVENTNAME, &tTULBcompDef::events },
            { ECM_GETPROPNAME, &tTULBcompDef::properties },
            { ECM_GETMETHODNAME, &tTULBcompDef::methods },
        };
        for (const auto& table : tables) {
            if (libraryMessage(record, info, table.message, 0, definition->compId) != 0)
                (*definition).*table.list = takeListResult(info);
            freeAllParams(info);
        }
        if (definition->events)
            prefixEventNames(*definition->events);
        readEventParameters(*definition);
        record.objects.push_back(std::move(definition));
    }
}

// The library's constant prefix and constant list (component id 0) to the
// session's executive (request code 14); nothing when it lists none.
void sendLibraryConstants(tTULBlib& record, ComponentServices& session)
{
    if (!record.module || !session.hasExecutive())
        return;
    EXTCompInfo info {};
    str255 prefix;
    if (libraryMessage(record, info, ECM_CONSTPREFIX, 0, 0) != 0) {
        if (tag_EXTParamInfo* text = resultParam(info); text && text->value)
            text->value->getText(prefix, qfalse);
    }
    freeAllParams(info);
    std::unique_ptr<lsttype> constants;
    if (libraryMessage(record, info, ECM_GETCONSTNAME, 0, 0) != 0)
        constants.reset(takeListResult(info));
    freeAllParams(info);
    if (!constants)
        return;
    fldval value;
    value.setList(constants.get(), qfalse, qfalse);
    session.execConstants(value, prefix);
}

const tTULBcompDef* findDefinition(const tTULBlib& record, qlong compId)
{
    for (const auto& definition : record.objects)
        if (definition->compId == compId)
            return definition.get();
    return nullptr;
}

// The row of a table whose column 1 equals id, 0 when none.
qlong rowWithId(lsttype* table, qlong id)
{
    if (!table)
        return 0;
    for (qlong row = 1; row <= table->rowCnt(); ++row) {
        fldval cell;
        table->getColVal(row, 1, fftLongInteger, 0, cell);
        if (cell.getLong() == id)
            return row;
    }
    return 0;
}

} // namespace

tTULBcompDef::~tTULBcompDef()
{
    delete events;
    delete properties;
    delete methods;
}

tTULBlib::~tTULBlib()
{
    unloadLibrary(*this);
}

bool isBareLibraryName(const strxxx& name)
{
    if (name.length() < 1 || name.length() > 80)
        return false;
    for (qshort i = 1; i <= name.length(); ++i) {
        const qulong c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool makeModulePath(ComponentServices* session, const strxxx& name, const strxxx* extension, str255& path)
{
    WCHAR modulePath[MAX_PATH + 1] = {};
    const HMODULE host = session ? session->hostModule() : nullptr;
    const DWORD length = GetModuleFileNameW(host, modulePath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    qshort cut = 0;
    for (DWORD i = 0; i < length; ++i)
        if (modulePath[i] == u'\\' || modulePath[i] == u'/')
            cut = static_cast<qshort>(i + 1);
    path.set();
    path.set(reinterpret_cast<const qoschar*>(modulePath), cut, kCsetStandard);
    path.setcset(kCsetStandard);
    path.concat(name);
    if (extension) {
        path.concat(*extension);
    } else {
        str15 dll;
        setAscii(dll, ".DLL");
        path.concat(dll);
    }
    return true;
}

void readModuleVersion(const strxxx& path, strxxx& version)
{
    version.set();
    version.setcset(kCsetStandard);
    const std::u16string osPath = toOs(path);
    // A data-file load reads the resources without running any of the
    // file's code: a version check must not execute an unknown library.
    HMODULE module = LoadLibraryExW(reinterpret_cast<LPCWSTR>(osPath.c_str()), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return;
    WCHAR text[257] = {};
    const int n = LoadStringW(module, kVersionString, text, 257);
    FreeLibrary(module);
    if (n > 0)
        version.set(reinterpret_cast<const qoschar*>(text), static_cast<qshort>(n), kCsetStandard);
    version.setcset(kCsetStandard);
    normaliseVersion(version);
}

void normaliseVersion(strxxx& text)
{
    str255 marker;
    setAscii(marker, "%%TULB_VER%%");
    const qshort at = text.pos(marker);
    if (at > 0)
        text.deleet(at, static_cast<qshort>(text.length() - at + 1));
    str255 prefix;
    setAscii(prefix, "VER");
    if (text.length() >= 3 && text.ncompare(prefix, 3, 0) == 0)
        text.deleet(1, 3);
    while (text.length() > 0 && text[1] == ' ')
        text.deleet(1, 1);
    while (text.length() > 0 && text[text.length()] == ' ')
        text.deleet(text.length(), 1);
    const qshort blank = text.pos(static_cast<qulong>(' '));
    if (blank > 0)
        text[blank] = '.';
    if (text.length() == 0)
        setAscii(text, "0.0");
}

qlong sendToLibrary(tTULBlib& record, HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info,
    ComponentObject* object)
{
    if (!record.module || !record.proc)
        return 0;
    const ComponentCallScope inProgress(object, &record);
    EXTCompInfo spare {};
    EXTCompInfo* call = info ? info : &spare;
    call->librarySlot = record.librarySlot;
    const qlong answer = record.proc(window, message, wParam, lParam, call);
    record.librarySlot = call->librarySlot;
    if (!info)
        freeAllParams(spare);
    return answer;
}

bool loadLibrary(tTULBlib& record, ComponentServices* session, const strxxx& name, bool quiet)
{
    record.flags = 0;
    record.refused = false;
    record.loadError = 0;
    str255 path;
    if (!isBareLibraryName(name) || !makeModulePath(session, name, nullptr, path)) {
        // Never a file: a name from the server with a folder or a dot in it
        // could reach outside the plug-in's folder.
        record.loadError = kErrorModuleNotFound;
    } else {
        const std::u16string osPath = toOs(path);
        record.module = LoadLibraryW(reinterpret_cast<LPCWSTR>(osPath.c_str()));
        if (!record.module)
            record.loadError = static_cast<qlong>(GetLastError());
    }
    if (record.module) {
        // The library's window classes run its code too: their calls are
        // watched from the first library on.
        observeWindowProcedures();
        WCHAR entry[81] = {};
        const int n = LoadStringW(record.module, kEntryNameString, entry, 81);
        char narrow[81] = {};
        record.procName.set();
        for (int i = 0; i < n && i < 80; ++i) {
            narrow[i] = static_cast<char>(entry[i] & 0xFF);
            record.procName.concat(static_cast<qulong>(static_cast<unsigned char>(narrow[i])), kCsetStandard);
        }
        FARPROC address = n > 0 ? GetProcAddress(record.module, narrow) : nullptr;
        if (!address) {
            // No procedure, no message: the library is simply let go.
            FreeLibrary(record.module);
            record.module = nullptr;
            record.loadError = 0;
        } else {
            record.proc = reinterpret_cast<ECOentryProc>(address);
        }
    }
    if (record.module) {
        EXTCompInfo info {};
        record.flags |= static_cast<qulong>(libraryMessage(record, info, ECM_CONNECT, 0, -1));
        record.flags |= 1;
        freeAllParams(info);
        const qlong unicode = libraryMessage(record, info, ECM_ISUNICODE, 0, -1);
        freeAllParams(info);
        if ((unicode & 0xFF) == 0) {
            record.refused = true;
            unloadLibrary(record);
        }
    }
    if (!record.module) {
        record.proc = nullptr;
        if (!quiet)
            reportLoadFailure(session, record);
        return false;
    }
    if (quiet)
        return true;
    readObjectTables(record);
    // An executive that already has its task definitions declares the
    // library's constants at once; otherwise they go with the task
    // definitions (sendInstanceConstants).
    if (session && session->hasExecutive() && session->execRequest(cTULBexecTasksMissing) == 0)
        sendLibraryConstants(record, *session);
    return true;
}

void sendInstanceConstants(ComponentServices& session)
{
    if (!session.hasExecutive())
        return;
    // Over a copy: a library answering may make others load or unload.
    const std::vector<tTULBlib*> records = libraryList();
    for (tTULBlib* record : records)
        sendLibraryConstants(*record, session);
}

void unloadLibrary(tTULBlib& record)
{
    if (!record.module)
        return;
    EXTCompInfo info {};
    libraryMessage(record, info, ECM_DISCONNECT, 0, -1);
    freeAllParams(info);
    FreeLibrary(record.module);
    record.module = nullptr;
    record.proc = nullptr;
}

tTULBlib* acquireLibrary(ComponentServices* session, const strxxx& name, bool quiet)
{
    str80 key;
    foldName(name, key);
    auto& list = libraryList();
    for (tTULBlib* record : list) {
        if (record->key.compare(key) == 0) {
            // A release waiting for the library's code to return finds
            // the library held again and leaves it.
            ++record->refCount;
            return record;
        }
    }
    auto* record = new (std::nothrow) tTULBlib();
    if (!record)
        return nullptr;
    record->name.set(name);
    record->key.set(key);
    record->refCount = 1;
    try {
        list.insert(list.begin(), record);
    } catch (...) {
        // Out of memory: the record is freed and the library counts as not loaded.
        delete record;
        return nullptr;
    }
    loadLibrary(*record, session, name, quiet);
    return record;
}

namespace {

void freeRecord(tTULBlib* record)
{
    auto& list = libraryList();
    list.erase(std::remove(list.begin(), list.end(), record), list.end());
    delete record;
}

} // namespace

void releaseLibrary(tTULBlib* record)
{
    if (!record)
        return;
    if (--record->refCount > 0 || record->releasePending)
        return;
    if (!libraryInCall(record)) {
        freeRecord(record);
        return;
    }
    // Its code is on the stack: unloaded now, the library would be gone
    // under the return into it.
    record->releasePending = true;
    whenCallsReturn([record] {
        record->releasePending = false;
        if (record->refCount <= 0)
            freeRecord(record);
    });
}

tTULBlib* libraryOfModule(HMODULE module)
{
    if (!module)
        return nullptr;
    for (tTULBlib* record : libraryList())
        if (record->module == module)
            return record;
    return nullptr;
}

qlong componentId(const tTULBlib& record, const strxxx& objectName)
{
    for (const auto& definition : record.objects)
        if (definition->name.compare(objectName) == 0)
            return definition->compId;
    return 0;
}

qlong propertyOrMethodId(const tTULBlib& record, qlong compId, const strxxx& name, bool methods)
{
    const tTULBcompDef* definition = findDefinition(record, compId);
    if (!definition)
        return 0;
    lsttype* table = methods ? definition->methods : definition->properties;
    if (!table)
        return 0;
    str255 wanted(name);
    if (wanted.length() >= 3 && wanted[2] == ':' && wanted[3] == ':')
        wanted.deleet(2, 2);
    for (qlong row = 1; row <= table->rowCnt(); ++row) {
        fldval cell;
        table->getColVal(row, 2, fftCharacter, 0, cell);
        str255 text;
        cell.getText(text, qfalse);
        if (text.compare(wanted) == 0) {
            fldval id;
            table->getColVal(row, 1, fftLongInteger, 0, id);
            return id.getLong();
        }
    }
    return 0;
}

bool eventName(const tTULBlib& record, qlong compId, qlong eventId, strxxx& out)
{
    out.set();
    const tTULBcompDef* definition = findDefinition(record, compId);
    const qlong row = definition ? rowWithId(definition->events, eventId) : 0;
    if (!row)
        return false;
    fldval cell;
    definition->events->getColVal(row, 2, fftCharacter, 0, cell);
    cell.getText(out, qfalse);
    return true;
}

bool eventParameterName(const tTULBlib& record, qlong compId, qlong eventId, qlong number, strxxx& out)
{
    out.set();
    const tTULBcompDef* definition = findDefinition(record, compId);
    if (!definition)
        return false;
    const auto found = definition->eventParameters.find(eventId);
    if (found == definition->eventParameters.end() || number < 1 || number > static_cast<qlong>(found->second.size()))
        return false;
    out = found->second[static_cast<size_t>(number - 1)];
    return true;
}

void freeAllParams(EXTCompInfo& info)
{
    tag_EXTParamInfo* entry = info.params;
    info.params = nullptr;
    while (entry) {
        tag_EXTParamInfo* next = entry->next;
        delete entry->value;
        delete entry;
        entry = next;
    }
}

void freeAddedParams(EXTCompInfo& info)
{
    tag_EXTParamInfo** link = &info.params;
    while (tag_EXTParamInfo* entry = *link) {
        if (entry->owner & kECOparamAdded) {
            *link = entry->next;
            delete entry->value;
            delete entry;
        } else {
            link = &entry->next;
        }
    }
}
