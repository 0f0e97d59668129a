#pragma once
// Postwright's shared pieces: the session block the host keeps under
// "POSTWRIGHT", the Simple MAPI binding, the statuses and one command call's
// access to its parameters.

#include "mapi/mapi.h"

#include "command_interface/command_interface.h"

#include <cstdint>
#include <string>

namespace postwright {

enum Status : int32_t {
    kDone = 0,
    kNoSession = 101,
    kNoMemory = 102,
    kMissingParameter = 103,
    kNoSuchField = 104,
};

constexpr size_t kTextSize = 256;

// The block the host keeps between calls (a movable block). The session
// handle is our library's small id, kept in 32 bits.
struct PostwrightSession {
    uint32_t session;
    int16_t lineCountReference;
    char texts[5][kTextSize];
};

struct MapiBinding {
    void* module = nullptr;
    LPMAPILOGON logon = nullptr;
    LPMAPILOGOFF logoff = nullptr;
    LPMAPISENDMAIL sendMail = nullptr;
    LPMAPISENDDOCUMENTS sendDocuments = nullptr;
    LPMAPIFINDNEXT findNext = nullptr;
    LPMAPIREADMAIL readMail = nullptr;
    LPMAPISAVEMAIL saveMail = nullptr;
    LPMAPIDELETEMAIL deleteMail = nullptr;
    LPMAPIFREEBUFFER freeBuffer = nullptr;
    LPMAPIADDRESS address = nullptr;
    LPMAPIDETAILS details = nullptr;
    LPMAPIRESOLVENAME resolveName = nullptr;
};

// The process-wide binding. load answers 0, 2 (no library) or 4 (an entry
// point missing).
MapiBinding& binding();
int loadMapi();
void unloadMapi();

// One command call: the parameter count and the slots.
class Command {
public:
    Command(HostCallback hostCallback, PostwrightSession& sessionBlock, int32_t parameterCount)
        : callback(hostCallback)
        , block(sessionBlock)
        , count(parameterCount)
    {
    }

    bool has(int parameter) const { return parameter <= count; }
    int32_t slot(int parameter) const { return kSlotParamCount + parameter; }
    int32_t number(int parameter) const;
    // Text of at most maxLength characters into a buffer of maxLength + 1.
    void text(int parameter, char* buffer, int32_t maxLength) const;
    std::string text(int parameter, int32_t maxLength = 255) const;
    // A field name (at most 50 characters) resolved to its reference; 0
    // when no such field exists.
    int32_t field(int parameter) const;
    int32_t lineCount(int32_t list) const;
    void setText(int parameter, const char* value) const;
    void setNumber(int parameter, int32_t value) const;

    HostCallback callback;
    PostwrightSession& block;
    int32_t count;
};

int32_t logon(Command& command);
int32_t logoff(Command& command, void* blockHandle);
int32_t validateUserName(Command& command);

int32_t createMessage(Command& command);
int32_t addressMessage(Command& command);
int32_t addEnclosures(Command& command);
int32_t sendMessage(Command& command);

int32_t getMessageList(Command& command);
int32_t readMessage(Command& command);
int32_t getEnclosureList(Command& command);
int32_t saveMessage(Command& command);
int32_t saveEnclosure(Command& command);
int32_t deleteMessage(Command& command);
int32_t disposeMessage(Command& command);

// Release every message still handed out (at Logoff and before a new
// Logon).
void releaseAllOutgoing();
void releaseAllRead();

} // namespace postwright
