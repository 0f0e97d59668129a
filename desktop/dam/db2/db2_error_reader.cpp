/*
 * Turns CLI diagnostics into a code and a text, holding one error ahead of the caller. read()
 * fetches one error and holds it; next() hands that out, clears it and reads again, so its answer
 * describes the following error. This relies on the CLI giving out each diagnostic once.
 */
#include "db2_error_reader.h"

#include "db2_cli.h"

namespace {

constexpr SQLSMALLINT kMessageCapacity = 1023;

bool succeeded(SQLRETURN status)
{
    return status == SQL_SUCCESS || status == SQL_SUCCESS_WITH_INFO;
}

} // namespace

void Db2ErrorReader::clear()
{
    m_code = 0;
    m_text.clear();
    m_held = false;
}

qlong Db2ErrorReader::read()
{
    struct Source {
        SQLHENV environment;
        SQLHDBC connection;
        SQLHSTMT statement;
        bool present;
    };
    // Each entry passes one handle and nulls for the others, so a call asks that handle alone.
    const Source sources[] = {
        { SQL_NULL_HENV, SQL_NULL_HDBC, statement, statement != SQL_NULL_HSTMT },
        { SQL_NULL_HENV, connection, SQL_NULL_HSTMT, connection != SQL_NULL_HDBC },
        { environment, SQL_NULL_HDBC, SQL_NULL_HSTMT, environment != SQL_NULL_HENV },
    };
    const Db2Cli* cli = db2Cli();
    if (!cli)
        return 0;
    for (const Source& source : sources) {
        if (!source.present)
            continue;
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[kMessageCapacity + 1] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN status = cli->error(source.environment, source.connection, source.statement, state, &native,
            message, kMessageCapacity, &length);
        if (status == SQL_NO_DATA)
            continue;
        if (!succeeded(status))
            return 0;
        // The text is the state, a colon and the message without its last
        // two characters (the carriage return and line feed that end the
        // CLI's messages).
        size_t messageLength = length < 0 ? 0 : static_cast<size_t>(length);
        if (messageLength > kMessageCapacity)
            messageLength = kMessageCapacity;
        messageLength = messageLength >= 2 ? messageLength - 2 : 0;
        m_text.assign(reinterpret_cast<const char*>(state), 5);
        m_text += ':';
        m_text.append(reinterpret_cast<const char*>(message), messageLength);
        // An error without a native code gets -1, so the code of a held error is never 0.
        m_code = native != 0 ? native : -1;
        m_held = true;
        return 2;
    }
    return 1;
}

qlong Db2ErrorReader::next(qlong& code, std::string& text)
{
    // With errors A and B pending, the first call hands out A and answers 2, the second hands out
    // B and answers 1; a third gives code 0, an empty text and 1.
    if (!m_held) {
        const qlong answer = read();
        if (answer != 2) {
            code = m_code;
            text = m_text;
            return answer;
        }
    }
    code = m_code;
    text = m_text;
    clear();
    return read();
}
