// Postwright's exported entry XPOSTWRIGHT: the interface messages, the
// dispatch of the fourteen commands around the session block kept by the
// host under "POSTWRIGHT", the Simple MAPI binding and the three session
// commands (Logon, Logoff, Validate user name).

#include "postwright_session.h"

#include "vx/export.h"
#include "vx/win_memory.h"
#include "vx/win_module.h"
#include "vx/win_registry.h"
#include "vx/win_resource.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace postwright {

namespace {

// Receives the host's messages at XPOSTWRIGHT and carries out the commands of a mail session. A
// call goes to dispatch, which fetches the session block from the host's named memory, locks it,
// clears its text buffers, makes sure the MAPI functions are loaded and lets runCommand choose the
// command; the result goes back through the status slot. Entry 14 is handled in dispatch itself,
// since it creates or replaces the block the other commands depend on. The table of MAPI functions
// below is shared by all commands and is empty until loadMapi fills it.
MapiBinding g_binding;

constexpr char kMemoryName[] = "POSTWRIGHT";

// Stores the looked-up address even when it is null, so a failed lookup leaves a null pointer in
// the table and answers false.
template <typename Proc> bool resolve(Proc& proc, const char* name)
{
    FARPROC found = GetProcAddress(static_cast<HMODULE>(g_binding.module), name);
    proc = reinterpret_cast<Proc>(found);
    return found != nullptr;
}

// Builds the request for storing, fetching or removing the block. The name is counted by a length
// byte, so its terminator is left out: 10 characters for POSTWRIGHT.
NamedMemoryRecord memoryRecord(int16_t operation, void* block)
{
    NamedMemoryRecord record {};
    record.nameLength = static_cast<uint8_t>(sizeof kMemoryName - 1);
    std::memcpy(record.name, kMemoryName, sizeof kMemoryName - 1);
    record.operation = operation;
    record.block = block;
    return record;
}

// Wipes a session block (it held a password) and frees it.
void freeBlock(void* handle)
{
    if (handle == nullptr)
        return;
    if (void* data = GlobalLock(static_cast<HGLOBAL>(handle))) {
        // explicit_bzero is used because the compiler may drop a plain memset on memory that is
        // about to be freed.
        explicit_bzero(data, sizeof(PostwrightSession));
        GlobalUnlock(static_cast<HGLOBAL>(handle));
    }
    GlobalFree(static_cast<HGLOBAL>(handle));
}

// Takes the block out of the host's named memory before freeing it, so that no later fetch can
// return a freed handle. The caller must have unlocked the block and must not use it afterwards.
void endSession(void* handle, HostCallback callback)
{
    NamedMemoryRecord remove = memoryRecord(kMemRemove, nullptr);
    extNamedMemory(remove, callback);
    freeBlock(handle);
}

} // namespace

MapiBinding& binding()
{
    return g_binding;
}

// Answers 0 when every function was found, 2 when the library did not load and 4 when a function
// is missing. After a 4 the module stays loaded with a partly filled table, which bindingComplete
// reports as incomplete.
int loadMapi()
{
    // Lets go of an earlier binding, whole or partial, so that its module handle is not
    // overwritten and lost.
    if (g_binding.module != nullptr)
        unloadMapi();
    g_binding.module = LoadLibraryA("MAPI32.DLL");
    if (g_binding.module == nullptr)
        return 2;
    // The lookups stop at the first failure, and resolveName comes last. bindingComplete relies on
    // this order, so a new function belongs before it.
    if (!resolve(g_binding.logon, "MAPILogon") || !resolve(g_binding.logoff, "MAPILogoff")
        || !resolve(g_binding.sendMail, "MAPISendMail") || !resolve(g_binding.sendDocuments, "MAPISendDocuments")
        || !resolve(g_binding.findNext, "MAPIFindNext") || !resolve(g_binding.readMail, "MAPIReadMail")
        || !resolve(g_binding.saveMail, "MAPISaveMail") || !resolve(g_binding.deleteMail, "MAPIDeleteMail")
        || !resolve(g_binding.freeBuffer, "MAPIFreeBuffer") || !resolve(g_binding.address, "MAPIAddress")
        || !resolve(g_binding.details, "MAPIDetails") || !resolve(g_binding.resolveName, "MAPIResolveName"))
        return 4;
    return 0;
}

void unloadMapi()
{
    // The table is emptied before the library is released, leaving no pointer into unloaded code;
    // the module handle is saved first because the reset clears it too.
    void* module = g_binding.module;
    g_binding = MapiBinding {};
    if (module != nullptr)
        FreeLibrary(static_cast<HMODULE>(module));
}

bool bindingComplete()
{
    // Testing resolveName stands for testing the whole table: if MAPIReadMail were missing,
    // loadMapi would have stopped there and resolveName would still be null.
    return g_binding.module != nullptr && g_binding.resolveName != nullptr;
}

// An absent parameter reads as 0, so a caller that must tell it from a real zero has to ask has()
// first.
int32_t Command::number(int parameter) const
{
    return has(parameter) ? extGetNumber(slot(parameter), callback) : 0;
}

// The buffer must have room for maxLength characters plus a terminator. An absent parameter gives
// an empty string, and the last byte is set to zero whatever the host wrote.
void Command::text(int parameter, char* buffer, int32_t maxLength) const
{
    buffer[0] = '\0';
    if (has(parameter))
        extGetData(slot(parameter), kTypeCString, maxLength, buffer, callback);
    buffer[maxLength] = '\0';
}

std::string Command::text(int parameter, int32_t maxLength) const
{
    std::string buffer(static_cast<size_t>(maxLength) + 1, '\0');
    text(parameter, buffer.data(), maxLength);
    // Cuts the string at its first zero byte, so its size is the length of the text and not of the
    // buffer.
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// Reads the parameter as a field name of up to 50 characters and looks it up. The answer is 0 for
// an absent parameter, an empty name or an unknown field.
int32_t Command::field(int parameter) const
{
    const std::string name = text(parameter, 50);
    if (name.empty())
        return 0;
    const int32_t reference = extResolveField(name.c_str(), callback);
    // A reference whose low 16 bits are zero names no field: 0x30000 becomes 0, so callers need
    // only compare with 0.
    return (reference & 0xFFFF) == 0 ? 0 : reference;
}

// Reads the "#LN" field of the list, whose reference dispatch looks up before each command.
// Callers compare the result with the row they just added to learn whether the list really grew.
int32_t Command::lineCount(int32_t list) const
{
    double lines = 0;
    extGetListCell(list, 0, block.lineCountReference, kTypeNumber, 0, &lines, callback);
    return truncateHostNumber(lines);
}

void Command::setText(int parameter, const char* value) const
{
    extSetData(slot(parameter), kTypeCString, value, callback);
}

void Command::setNumber(int parameter, int32_t value) const
{
    extSetNumber(slot(parameter), value, callback);
}

int32_t logon(Command& command)
{
    PostwrightSession& block = command.block;
    // Loading comes before the parameter check, so without a usable MAPI library the answer is
    // kNoSession even when parameters are missing as well.
    if (loadMapi() != 0)
        return kNoSession;
    if (command.count < 1)
        return kMissingParameter;
    command.text(1, block.texts[0], 255);
    if (command.has(2))
        command.text(2, block.texts[1], 255);
    const bool existingSession = command.has(3) && command.number(3) != 0;
    // A non-zero third parameter lets MAPI join a session that already exists; otherwise a new one
    // is demanded.
    MAPI_FLAGS flags = existingSession ? 0 : MAPI_NEW_SESSION;

    char mapix[257] = {};
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows Messaging Subsystem", 0, KEY_READ, &key) == 0) {
        // One byte less than the buffer is offered, so a value that fills all 256 bytes still ends
        // at the zero in mapix[256].
        DWORD size = 256;
        DWORD type = 0;
        if (RegQueryValueExA(key, "MAPIX", nullptr, &type, reinterpret_cast<BYTE*>(mapix), &size) != 0)
            mapix[0] = '\0';
        RegCloseKey(key);
    }
    mapix[256] = '\0';
    // The value is text. "1" allows MAPI to show its logon dialog, while "0", an empty value or
    // one that is not a number does not.
    if (std::atoi(mapix) != 0)
        flags |= MAPI_LOGON_UI;

    // Without a user name both name and password are passed as null, so a password given alone is
    // not used.
    const bool named = block.texts[0][0] != '\0';
    LHANDLE session = 0;
    const MAPI_ULONG result
        = binding().logon(0, named ? block.texts[0] : nullptr, named ? block.texts[1] : nullptr, flags, 0, &session);
    // The password is needed only for the call above, so it is wiped at once, whether or not the
    // logon succeeded.
    explicit_bzero(block.texts[1], kTextSize);
    // After a failure the block stays stored with session 0, and dispatch answers kNoSession to
    // other commands until a logon succeeds.
    if (result != SUCCESS_SUCCESS)
        return static_cast<int32_t>(result);
    block.session = static_cast<uint32_t>(session);
    command.setText(1, block.texts[0]);
    return kDone;
}

int32_t logoff(Command& command, void* blockHandle)
{
    const MAPI_ULONG result = binding().logoff(command.block.session, 0, 0, 0);
    // A refused logoff changes nothing here: messages, binding and block all stay, and the command
    // can be repeated.
    if (result != SUCCESS_SUCCESS)
        return static_cast<int32_t>(result);
    // The messages go first, because freeing them needs the MAPI functions that unloadMapi takes
    // away. The block is unlocked and freed last, after which command.block must not be touched.
    releaseAllOutgoing();
    releaseAllRead();
    unloadMapi();
    GlobalUnlock(static_cast<HGLOBAL>(blockHandle));
    endSession(blockHandle, command.callback);
    return kDone;
}

int32_t validateUserName(Command& command)
{
    if (command.count < 1)
        return kMissingParameter;
    PostwrightSession& block = command.block;
    command.text(1, block.texts[0], 255);
    if (block.texts[0][0] == '\0')
        return kMissingParameter;
    // The optional second parameter names the field that receives the address found; a name that
    // resolves to nothing just leaves this step out.
    const int32_t longName = command.has(2) ? command.field(2) : 0;
    MapiRecipDesc* recipient = nullptr;
    const MAPI_ULONG result = binding().resolveName(block.session, 0, block.texts[0], 0, 0, &recipient);
    if (result != SUCCESS_SUCCESS)
        return static_cast<int32_t>(result);
    if (longName != 0 && recipient != nullptr)
        extSetData(longName, kTypeCString, recipient->lpszAddress ? recipient->lpszAddress : "", command.callback);
    // The recipient record belongs to MAPI and is given back only after its address was copied to
    // the host; the result of freeing it becomes the status.
    return static_cast<int32_t>(binding().freeBuffer(recipient));
}

namespace {

// Maps the host's entry number to a command. Entry 14 does not reach this switch, as dispatch
// handles it earlier.
int32_t runCommand(int entry, Command& command, void* blockHandle, bool& blockGone)
{
    switch (entry) {
    case 1:
        return disposeMessage(command);
    case 2:
        return deleteMessage(command);
    case 3:
        return saveEnclosure(command);
    case 4:
        return saveMessage(command);
    case 5:
        return getEnclosureList(command);
    case 6:
        return readMessage(command);
    case 7:
        return getMessageList(command);
    case 8:
        return sendMessage(command);
    case 9:
        return addEnclosures(command);
    case 10:
        return addressMessage(command);
    case 11:
        return createMessage(command);
    case 12:
        return validateUserName(command);
    case 13: {
        const int32_t status = logoff(command, blockHandle);
        // Logoff frees the block only when it succeeds, so only then must the caller leave out its
        // own unlock.
        blockGone = status == kDone;
        return status;
    }
    default:
        // Any other entry number runs nothing.
        return kDone;
    }
}

int32_t startLogon(HostCallback callback, int32_t count)
{
    // Zeroed memory matters here, as session 0 means "not logged on". The host keeps the movable
    // handle, so each use has to lock it to get an address.
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(PostwrightSession));
    if (handle == nullptr)
        return kNoMemory;
    NamedMemoryRecord store = memoryRecord(kMemStore, handle);
    extNamedMemory(store, callback);
    auto* block = static_cast<PostwrightSession*>(GlobalLock(handle));
    if (block == nullptr)
        return kNoMemory;
    Command command(callback, *block, count);
    const int32_t status = logon(command);
    explicit_bzero(block->texts[1], kTextSize);
    GlobalUnlock(handle);
    return status;
}

int32_t dispatch(HostCallback callback, int entry, int32_t count)
{
    NamedMemoryRecord fetch = memoryRecord(kMemFetch, nullptr);
    const int32_t found = extNamedMemory(fetch, callback);
    // Either the return value or the result in the record may report that the block was found.
    void* handle = (found == 1 || fetch.result == 1) ? fetch.block : nullptr;
    // A logon over an existing session closes the old one first, then starts again with a fresh
    // block.
    if (handle != nullptr && entry == 14) {
        auto* old = static_cast<PostwrightSession*>(GlobalLock(static_cast<HGLOBAL>(handle)));
        if (old != nullptr && old->session != 0) {
            // The library may have been reloaded since the old logon, leaving the table empty
            // although the block still holds a live session.
            if (!bindingComplete())
                loadMapi();
            if (bindingComplete())
                binding().logoff(old->session, 0, 0, 0);
        }
        if (old != nullptr)
            GlobalUnlock(static_cast<HGLOBAL>(handle));
        releaseAllOutgoing();
        releaseAllRead();
        unloadMapi();
        endSession(handle, callback);
        return startLogon(callback, count);
    }
    if (handle == nullptr)
        return entry == 14 ? startLogon(callback, count) : kNoSession;

    auto* block = static_cast<PostwrightSession*>(GlobalLock(static_cast<HGLOBAL>(handle)));
    if (block == nullptr)
        return kNoSession;
    // Clears what the last command left behind. Get message list depends on this, since its search
    // starts from an empty id in texts[1].
    for (auto& text : block->texts)
        std::memset(text, 0, kTextSize);
    block->lineCountReference = static_cast<int16_t>(extResolveField("#LN", callback));
    int32_t status = kNoSession;
    bool blockGone = false;
    // Session 0 is what a failed logon leaves, and it keeps the answer at kNoSession.
    if (block->session != 0) {
        // After the external was unloaded and loaded again the host still
        // holds the session, but this copy has no binding yet.
        if (bindingComplete() || loadMapi() == 0) {
            Command command(callback, *block, count);
            status = runCommand(entry, command, handle, blockGone);
        }
    }
    if (!blockGone)
        GlobalUnlock(static_cast<HGLOBAL>(handle));
    return status;
}

void describe(HostCallback callback, int entry)
{
    HostCallRecord* record = extGetCallRecord(callback);
    if (record == nullptr)
        return;
    int16_t kind = 0;
    // The field is copied out bytewise because its place in the byte array need not be aligned for
    // an int16_t.
    std::memcpy(&kind, record->bytes + kCallRecordKind, sizeof kind);
    std::string answer;
    if (kind == kDescribeParams) {
        char text[256] = {};
        // Entries 1 to 14 have their syntax texts at string ids 9300 to 9313.
        if (entry >= 1 && entry <= 14)
            LoadStringA(vxThisModule(), static_cast<UINT>(9299 + entry), text, sizeof text);
        const std::string syntax = text;
        const size_t open = syntax.find('(');
        if (open != std::string::npos) {
            const size_t colon = syntax.find(':');
            // Keeps the parameter list alone: "Name(a;b):x" gives "(a;b)". Without a colon after
            // the bracket, everything from the bracket on is kept.
            answer
                = colon == std::string::npos || colon < open ? syntax.substr(open) : syntax.substr(open, colon - open);
        }
    } else if (kind == kDescribeResult) {
        answer = "Return Code :";
    } else {
        return;
    }
    // The answer is stored behind a single length byte, which can count no further than 255.
    answer.resize(std::min<size_t>(answer.size(), 255));
    // The answer area runs from byte 10 to the end of the record.
    answer.resize(std::min<size_t>(answer.size(), sizeof record->bytes - kCallRecordAnswer - 2));
    record->bytes[kCallRecordAnswer] = static_cast<uint8_t>(answer.size());
    std::memcpy(record->bytes + kCallRecordAnswer + 1, answer.data(), answer.size());
    record->bytes[kCallRecordAnswer + 1 + answer.size()] = 0;
    record->bytes[kCallRecordCleared] = 0;
}

} // namespace
} // namespace postwright

// The one function the host calls, for every kind of message. Only the low 16 bits of the message
// number are used, so 0x10001 is handled as 1.
VX_EXTERN_C VX_EXPORT void XPOSTWRIGHT(
    int32_t message, void** instanceCell, HWND window, int32_t unused1, int32_t unused2, HostCallback callback)
{
    (void)instanceCell;
    (void)window;
    (void)unused1;
    (void)unused2;
    try {
        const int16_t kind = static_cast<int16_t>(message);
        // Load and unload end here, before anything is asked of the host through the callback.
        if (kind == kExtMsgLoad || kind == kExtMsgUnload || callback == nullptr)
            return;
        const int32_t count = extGetNumber(kSlotParamCount, callback);
        const int entry = extGetEntryNumber(callback);
        switch (kind) {
        case kExtMsgCall: {
            const int32_t status = postwright::dispatch(callback, entry, count);
            extSetNumber(kSlotStatus, status, callback);
            return;
        }
        case kExtMsgDescribe:
            postwright::describe(callback, entry);
            return;
        case kExtMsgSetCallFlag:
            if (HostCallRecord* record = extGetCallRecord(callback)) {
                const int16_t flag = 1;
                std::memcpy(record->bytes + kCallRecordFlag, &flag, sizeof flag);
            }
            return;
        case kExtMsgIgnored:
            extGetCallRecord(callback);
            return;
        default:
            return;
        }
    } catch (...) {
        // Nothing crosses into the host.
    }
}
