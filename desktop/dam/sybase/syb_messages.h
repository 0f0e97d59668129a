#pragma once

// The server and client messages of a CT-Library connection, read one at a
// time by index as native errors: server messages first, then client
// messages, then the module's own message when no other was found. A
// session and each of its statements keep a reader of their own.

#include "syb_ct_library.h"

#include "desktop/desktop_records.h"

#include <string>

class SybMessages {
public:
    static constexpr CS_INT kClient = 4700;
    static constexpr CS_INT kServer = 4701;

    SybMessages(const SybCtLibrary* library, CS_CONNECTION* const* connection)
        : m_library(library)
        , m_connection(connection)
    {
    }

    // 0 no message, 1 one message, 2 one message and more to read.
    qlong next(qlong& code, std::string& text);
    // Starts reading from the first message again (after a reset of the
    // session or of another statement).
    void requestReread() { m_reread = true; }
    // Forgets the current message, the own message and the stored client
    // number (the connection's queues are the session's to clear).
    void reset();
    void setOwnMessage(qlong number, std::string text)
    {
        m_ownNumber = number;
        m_ownText = std::move(text);
    }
    // The number of the last client message read: layer, origin, severity
    // and number in its four bytes.
    CS_INT lastClientNumber() const { return m_lastClientNumber; }

    // What the last command left: the highest server severity and whether
    // any message with a severity is queued.
    struct Summary {
        int count = 0;
        CS_INT highestSeverity = 0;
        bool clientMessage = false;
        CS_INT lastClientNumber = 0;
    };
    Summary summarize() const;
    // Empties both queues of the connection.
    void clearQueues() const;

private:
    // Finds the first message of severity above 0 after (type, index).
    bool find(CS_INT& type, CS_INT& index, CS_SERVERMSG* server, CS_CLIENTMSG* client) const;

    const SybCtLibrary* m_library;
    CS_CONNECTION* const* m_connection;
    CS_INT m_type = 0; // 0 none, kClient or kServer
    CS_INT m_index = 0;
    bool m_ownRead = false;
    bool m_reread = false;
    qlong m_ownNumber = 0;
    std::string m_ownText;
    CS_INT m_lastClientNumber = 0;
};
