/*
 * Walks the message queues of a connection through ct_diag, which hands messages out by an index
 * counted from 1. next() keeps the reading position and asks find() for the message after it,
 * while summarize() scans both queues separately and leaves that position alone. Messages of
 * severity 0 are passed over in both. The connection is looked up through a pointer at each call,
 * and while it is null the queues count as empty.
 */
#include "syb_messages.h"

#include <cstring>
#include <memory>

namespace {

// The length is held between 0 and CS_MAX_MSG, and a zero byte ends the text sooner. A text of A,
// line feed, B with length 3 gives "AB".
std::string withoutLineFeeds(const char* text, CS_INT length)
{
    std::string out;
    if (length < 0)
        length = 0;
    if (length > CS_MAX_MSG)
        length = CS_MAX_MSG;
    for (CS_INT i = 0; i < length && text[i] != 0; ++i)
        if (text[i] != '\n')
            out += text[i];
    return out;
}

} // namespace

void SybMessages::reset()
{
    m_type = 0;
    m_index = 0;
    m_ownRead = false;
    m_reread = false;
    m_ownNumber = 0;
    m_ownText.clear();
    m_lastClientNumber = 0;
}

// Moves type and index on to the client queue even when it then finds nothing, so next() passes
// copies and stores them only on success.
bool SybMessages::find(CS_INT& type, CS_INT& index, CS_SERVERMSG* server, CS_CLIENTMSG* client) const
{
    if (!m_library || !*m_connection)
        return false;
    if (type != kClient) {
        for (CS_INT i = type == kServer ? index + 1 : 1;; ++i) {
            std::memset(server, 0, sizeof *server);
            if (m_library->ct_diag(*m_connection, CS_GET, kServer, i, server) != CS_SUCCEED)
                break;
            if (server->severity != 0) {
                type = kServer;
                index = i;
                return true;
            }
        }
        type = kClient;
        index = 0;
    }
    for (CS_INT i = index + 1;; ++i) {
        std::memset(client, 0, sizeof *client);
        if (m_library->ct_diag(*m_connection, CS_GET, kClient, i, client) != CS_SUCCEED)
            return false;
        if (client->severity != 0) {
            index = i;
            return true;
        }
    }
}

qlong SybMessages::next(qlong& code, std::string& text)
{
    if (m_reread) {
        m_type = 0;
        m_index = 0;
        m_ownRead = false;
        m_reread = false;
    }
    auto server = std::make_unique<CS_SERVERMSG>();
    auto client = std::make_unique<CS_CLIENTMSG>();
    CS_INT type = m_type;
    CS_INT index = m_index;
    if (find(type, index, server.get(), client.get())) {
        m_type = type;
        m_index = index;
        if (type == kServer) {
            code = server->msgnumber;
            text = withoutLineFeeds(server->text, server->textlen);
        } else {
            code = client->msgnumber;
            text = withoutLineFeeds(client->msgstring, client->msgstringlen);
            m_lastClientNumber = client->msgnumber;
        }
        // The peek overwrites both buffers, so code and text are taken before it. With server
        // severities 0, 10 and 16 and no client message, the first call reads index 2 and returns
        // 2, the second reads index 3 and returns 1.
        CS_INT peekType = type;
        CS_INT peekIndex = index;
        return find(peekType, peekIndex, server.get(), client.get()) ? 2 : 1;
    }
    // The module's own message stands when the connection had none.
    if (m_type == 0 && m_ownNumber != 0 && !m_ownRead) {
        // Handed out once, until a reread or reset() clears the mark.
        m_ownRead = true;
        code = m_ownNumber;
        text = m_ownText;
        return 1;
    }
    return 0;
}

SybMessages::Summary SybMessages::summarize() const
{
    Summary summary;
    if (!m_library || !*m_connection)
        return summary;
    auto server = std::make_unique<CS_SERVERMSG>();
    for (CS_INT i = 1; m_library->ct_diag(*m_connection, CS_GET, kServer, i, server.get()) == CS_SUCCEED; ++i) {
        if (server->severity == 0)
            continue;
        ++summary.count;
        if (server->severity > summary.highestSeverity)
            summary.highestSeverity = server->severity;
    }
    auto client = std::make_unique<CS_CLIENTMSG>();
    for (CS_INT i = 1; m_library->ct_diag(*m_connection, CS_GET, kClient, i, client.get()) == CS_SUCCEED; ++i) {
        if (client->severity == 0)
            continue;
        ++summary.count;
        summary.clientMessage = true;
        summary.lastClientNumber = client->msgnumber;
    }
    return summary;
}

// Leaves the reading position as it was: a reader that had reached index 3 would look from index 4
// on until reset() or requestReread().
void SybMessages::clearQueues() const
{
    if (!m_library || !*m_connection)
        return;
    m_library->ct_diag(*m_connection, CS_CLEAR, kClient, CS_UNUSED, nullptr);
    m_library->ct_diag(*m_connection, CS_CLEAR, kServer, CS_UNUSED, nullptr);
}
