/*
 * Keeps a Sybase session on top of a call library that is loaded at run time. The constructor
 * prepares a context and a locale, logon puts a connection on that context, and the destructor
 * takes them down in reverse order. Statements register themselves here and borrow the context,
 * connection and locale, so the session has to tell them when it ends. Transaction control is
 * plain SQL taken from numbered module strings and run through a short-lived statement. Time-outs
 * and the locale are stored in the context, while two option bits are applied to the connection at
 * logon.
 */
#include "syb_session.h"
#include "syb_ids.h"

#include "syb_logon_deadline.h"
#include "syb_statement.h"
#include "syb_values.h"

#include "dam/dam_codes.h"
#include "dam/dam_values.h"

#include "vx/win_system.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Contexts, locales and the library's exit are process-wide: every
// session allocates and releases them under this one lock.
std::recursive_mutex& contextLock()
{
    // A function-local static is built on first use, so it exists before any session needs it.
    // Being recursive, it can be taken again by a thread that already holds it.
    static std::recursive_mutex lock;
    return lock;
}

// Goes to both cs_ctx_alloc and ct_init, so that the two calls cannot ask for different library
// behaviour.
constexpr CS_INT kVersion = 12501;
constexpr CS_INT kNoApiChecks = 9155;
constexpr CS_INT kFailOnTimeout = 9132;
// Means no limit in m_logonTimeout and m_queryTimeout. setTimeout turns a caller's 0 into it and
// the property getters turn it back into 0, so callers see 0 as unlimited.
constexpr CS_INT kNoLimit = -9999;
constexpr size_t kNameLength = 255;

// Each number serves twice: as the number of the session's own message and as the moduleString
// number of its text.
constexpr qlong kMessageLoggedOff = 20005;
constexpr qlong kMessageLogonTimeout = 20010;
constexpr qlong kMessageQueryTimeout = 20011;
constexpr qlong kMessageLogonDeadline = 20012;
// A log-on time-out beyond this many seconds (about 49 days) is no limit
// of ours.
constexpr qlong kLongestLogonSeconds = 4000000;

// The limit counts bytes: a 300-byte name keeps its first 255. Program and locale names pass
// through here.
std::string limited(std::string text)
{
    if (text.size() > kNameLength)
        text.resize(kNameLength);
    return text;
}

} // namespace

// A failed set-up does not throw. The reason stays in m_loadError and allocateConnection reports
// it at logon. m_messages gets the address of m_connection, not its value, so it sees connections
// made later.
SybSession::SybSession(EXTCompInfo* eci)
    : DamSession(eci)
    , m_messages(nullptr, &m_connection)
{
    setAllowsTransactions(1);
    setWidthMode(2);
    setEncoding(2);
    {
        // Covers loading, the context and the locale, and ends with this block, so the $clib()
        // expression below is evaluated without holding the lock.
        std::lock_guard<std::recursive_mutex> guard(contextLock());
        m_library = SybCtLibrary::load(m_loadError);
        if (m_library && m_library->cs_ctx_alloc(kVersion, &m_context) == CS_SUCCEED) {
            // Not every call library knows the option that turns off its
            // argument checks; without it the checks stay, which is harmless.
            CS_INT off = 0;
            m_library->cs_config(m_context, CS_SET, kNoApiChecks, &off, CS_UNUSED, nullptr);
            if (m_library->ct_init(m_context, kVersion) != CS_SUCCEED) {
                // A context that ct_init refused is of no use. Dropping it and storing null lets
                // allocateConnection and the destructor decide by the pointer alone.
                m_library->cs_ctx_drop(m_context);
                m_context = nullptr;
                m_loadError = "The CT-Library context could not be initialised";
            } else {
                // The library waits for a log-on reply as long as
                // $logontimeout reads (60 s) from the start: FreeTDS's own
                // default is no limit at all.
                CS_INT limit = static_cast<CS_INT>(m_logonTimeout);
                m_library->ct_config(m_context, CS_SET, CS_LOGIN_TIMEOUT, &limit, CS_UNUSED, nullptr);
            }
        } else {
            m_context = nullptr;
            // Written only when a library was loaded, so that a reason left by load itself is not
            // overwritten.
            if (m_library)
                m_loadError = "The CS-Library context could not be allocated";
        }
        if (m_context && m_library->cs_loc_alloc(m_context, &m_locale) == CS_SUCCEED) {
            m_library->cs_locale(m_context, CS_SET, m_locale, CS_LC_ALL, nullptr, CS_UNUSED, nullptr);
            char name[33] = {};
            CS_INT length = 0;
            // The buffer has 33 bytes but the library is told 32, so the last byte stays zero even
            // when the name fills the rest.
            if (m_library->cs_locale(m_context, CS_GET, m_locale, 2, name, 32, &length) == CS_SUCCEED)
                m_localeName = std::string(name, strnlen(name, 32));
        } else {
            // A session can go on without a locale; null tells the destructor and setLocale that
            // there is none to drop.
            m_locale = nullptr;
        }
    }
    // The member was first built without a library. Now that m_library is known it is replaced,
    // still watching the same connection pointer.
    m_messages = SybMessages(m_library, &m_connection);
    std::string program;
    if (damEvaluate(eci, "$clib().$name", program))
        m_programName = limited(program);
}

// The order matters: the connection goes before the context it was allocated from, and ct_exit has
// to run before cs_ctx_drop will release the context.
SybSession::~SybSession()
{
    logoff();
    dropConnection();
    // The session does not own its statements, and a statement's destructor calls back through its
    // session pointer, so those still registered are told first.
    for (SybStatement* statement : m_statements)
        statement->forgetSession();
    std::lock_guard<std::recursive_mutex> guard(contextLock());
    if (m_library && m_context) {
        if (m_locale)
            m_library->cs_loc_drop(m_context, m_locale);
        m_library->ct_exit(m_context, CS_FORCE_EXIT);
        m_library->cs_ctx_drop(m_context);
    }
    m_locale = nullptr;
    m_context = nullptr;
}

std::string SybSession::ownMessageText(qlong number)
{
    return moduleString(19999) + moduleString(number);
}

// Fails when string 2130 is empty. SybStatement::execute uses only the first byte of the
// placeholder and takes '@' if there is none.
bool SybSession::loadBindPlaceholder()
{
    setBindPlaceholder(moduleString(2130));
    return !bindPlaceholder().empty();
}

// Allocates a connection without opening it. After a true return the library, context and
// connection are all set, which logon and setRemotePassword rely on without testing again.
bool SybSession::allocateConnection()
{
    if (m_connection)
        return true;
    if (!m_library || !m_context) {
        m_messages.setOwnMessage(-1, m_loadError.empty() ? "The CT-Library context is missing" : m_loadError);
        return false;
    }
    if (m_library->ct_con_alloc(m_context, &m_connection) != CS_SUCCEED) {
        m_connection = nullptr;
        reportError(dam::kErrorBuffers);
        return false;
    }
    // CS_INIT makes the library queue its messages on the connection, where SybMessages can read
    // them after each call. A connection without that queue is not kept.
    if (m_library->ct_diag(m_connection, CS_INIT, CS_UNUSED, CS_UNUSED, nullptr) != CS_SUCCEED) {
        reportError(dam::kErrorBuffers);
        dropConnection();
        return false;
    }
    return true;
}

// Meant for a connection that is not open, since CT-Library refuses to drop an open one; logoff
// closes it first.
void SybSession::dropConnection()
{
    if (m_connection && m_library)
        m_library->ct_con_drop(m_connection);
    m_connection = nullptr;
    m_connected = false;
}

// Returns 1 when logged on and 0 on failure. User, password and the other log-on properties must
// be set before ct_connect, which sends them.
qlong SybSession::logon(const std::string& host, const std::string& user, const std::string& password)
{
    // Discards what a failed attempt left behind, including its queued messages.
    if (!m_connected)
        dropConnection();
    if (!allocateConnection())
        return 0;
    // The library uses one non-const buffer for getting and setting; with CS_SET it only reads,
    // hence the const_cast. The length is explicit, so no terminator is needed.
    auto set = [&](CS_INT property, const std::string& text) {
        return m_library->ct_con_props(m_connection, CS_SET, property, const_cast<char*>(text.data()),
                   static_cast<CS_INT>(text.size()), nullptr)
            == CS_SUCCEED;
    };
    char machine[33] = {};
    DWORD size = sizeof machine - 1;
    // A machine name that cannot be read is sent as empty and does not stop the log-on.
    if (!GetComputerNameA(machine, &size))
        machine[0] = 0;
    if (!set(CS_USERNAME, user) || !set(CS_PASSWORD, password) || !set(CS_APPNAME, m_programName)
        || !set(CS_HOSTNAME, std::string(machine, strnlen(machine, 32))))
        return 0;
    // Bit 2 of m_options asks for password encryption and bit 1 for failing on a time-out. A
    // refusal of the first is ignored, a refusal of the second ends the log-on.
    CS_BOOL encrypt = (m_options & 2) ? CS_TRUE : CS_FALSE;
    m_library->ct_con_props(m_connection, CS_SET, CS_SEC_ENCRYPTION, &encrypt, CS_UNUSED, nullptr);
    CS_BOOL failOnTimeout = (m_options & 1) ? CS_TRUE : CS_FALSE;
    if (m_library->ct_con_props(m_connection, CS_SET, kFailOnTimeout, &failOnTimeout, CS_UNUSED, nullptr) != CS_SUCCEED)
        return 0;
    // The connection stays allocated after a failure, so that its messages
    // can still be read; the next logon starts with a new one.
    bool connected = false;
    bool timedOut = false;
    {
        // $logontimeout bounds the log-on by our own deadline too: the
        // library's wait may outlast it without end (see the deadline).
        const uint32_t limit
            = m_logonTimeout > 0 && m_logonTimeout <= kLongestLogonSeconds ? static_cast<uint32_t>(m_logonTimeout) : 0;
        // The factor 1000 turns 60 into 60000. The largest accepted limit gives 4000000000, which
        // still fits in 32 unsigned bits; kNoLimit is negative and gives 0.
        SybLogonDeadline deadline(limit * 1000);
        connected
            = m_library->ct_connect(m_connection, const_cast<char*>(host.c_str()), static_cast<CS_INT>(host.size()))
            == CS_SUCCEED;
        // Read while the deadline still exists. It tells our own time-out from a refusal by the
        // server, which leaves its messages on the connection instead.
        timedOut = deadline.expired();
    }
    if (!connected) {
        if (timedOut)
            m_messages.setOwnMessage(kMessageLogonDeadline, ownMessageText(kMessageLogonDeadline));
        return 0;
    }
    // Set only after success, so the next logon recognises a failed connection and replaces it.
    m_connected = true;
    m_user = user;
    setTransactionModeField(2);
    return 1;
}

// A missing connection counts as dead, but a status that cannot be read counts as alive, so one
// failed query does not end the session.
bool SybSession::connectionIsDead() const
{
    if (!m_connection || !m_library)
        return true;
    CS_INT status = 0;
    if (m_library->ct_con_props(m_connection, CS_GET, CS_CON_STATUS, &status, CS_UNUSED, nullptr) != CS_SUCCEED)
        return false;
    return (status & CS_CONSTAT_DEAD) != 0;
}

// Tries an orderly close and forces it if that fails. The local state is cleared in either case,
// so the result is true whatever the server does.
bool SybSession::logoff()
{
    bool ok = true;
    if (m_connection && m_connected) {
        bool forced = connectionIsDead();
        if (!forced) {
            // ct_close without force fails while results are pending, so everything outstanding is
            // cancelled first.
            m_library->ct_cancel(m_connection, nullptr, CS_CANCEL_ALL);
            forced = m_library->ct_close(m_connection, CS_UNUSED) != CS_SUCCEED;
        }
        if (forced)
            m_library->ct_close(m_connection, CS_FORCE_CLOSE);
    }
    // Also reached with a connection that was allocated but not opened, as after a failed logon.
    if (m_connection && m_library)
        m_library->ct_con_drop(m_connection);
    m_connection = nullptr;
    m_connected = false;
    // The next logon may reach another server, so the cached version must not survive.
    m_serverVersion.reset();
    return ok;
}

void SybSession::logoffDeadConnection()
{
    // The connection is closed at once, so nothing more is sent on it; the
    // session logs off (statements, state) when the current call returns.
    if (m_connection && m_connected) {
        m_library->ct_close(m_connection, CS_FORCE_CLOSE);
        // m_connection stays set, so callers still on the stack do not find a null pointer. logoff
        // later sees m_connected false, skips the close and only drops the structure.
        m_connected = false;
    }
    m_serverVersion.reset();
    logoffLostConnection();
}

// The new statement adds itself to m_statements. An allocation that fails gives null rather than
// an exception, so the caller has to test for it.
DamStatement* SybSession::newStatement(const std::string& name, bool stripSpaces)
{
    return new (std::nothrow) SybStatement(name, this, stripSpaces);
}

bool SybSession::typeText(qlong type, qshort subtype, qlong length, std::string& text)
{
    return sybHostTypeText(type, subtype, length, text);
}

// The temporary statement brings its own command structure, which leaves the text and binds of the
// session's other statements alone.
bool SybSession::runText(const std::string& text)
{
    SybStatement statement("", this, false);
    return statement.runCommand(text);
}

// Runs the SQL that a change of mode needs but does not store the new mode. Going from 1 to 0 runs
// string 2151, from 0 to 1 string 2150, and from 0 to 2 nothing.
bool SybSession::setTransactionMode(qlong mode)
{
    const qlong current = transactionMode();
    if (mode == current)
        return true;
    if (mode == 1)
        return runText(moduleString(2150));
    if (mode == 0 || mode == 2) {
        // Only a transaction that the session began (manual mode) has
        // anything to commit; automatic and server modes hand over as they
        // are.
        return current == 1 ? runText(moduleString(2151)) : true;
    }
    return false;
}

// In manual mode a new transaction starts right after the commit. If the commit fails, the second
// command is not run and the old transaction is left as it is.
bool SybSession::commit()
{
    if (transactionMode() != 1)
        return true;
    return runText(moduleString(2151)) && runText(moduleString(2150));
}

// Works like commit, with string 2152 ending the transaction. Outside manual mode there is nothing
// of ours to undo.
bool SybSession::rollback()
{
    if (transactionMode() != 1)
        return true;
    return runText(moduleString(2152)) && runText(moduleString(2150));
}

void SybSession::resetSessionMessages()
{
    m_messages.reset();
}

// The message queue belongs to the connection and is shared with the statements. Once it is
// emptied, their reading positions are stale, so all of them start again.
void SybSession::resetErrors()
{
    m_messages.clearQueues();
    m_messages.reset();
    rereadStatementMessages(nullptr);
}

// A statement that has just reset itself passes itself as the exception; null reaches all
// statements.
void SybSession::rereadStatementMessages(const SybStatement* except)
{
    for (SybStatement* statement : m_statements)
        if (statement != except)
            statement->requestReread();
}

void SybSession::removeStatement(SybStatement* statement)
{
    m_statements.erase(std::remove(m_statements.begin(), m_statements.end(), statement), m_statements.end());
}

qlong SybSession::nextNativeError(qlong& code, std::string& text)
{
    return m_messages.next(code, text);
}

// Takes the server name and the password as parameters 1 and 2. Remote passwords go out with the
// log-on, so the call is refused once the session is logged on.
bool SybSession::setRemotePassword(EXTCompInfo* eci)
{
    auto server = damParameter(eci, 1);
    auto password = damParameter(eci, 2);
    if (!server || !password) {
        reportError(dam::kErrorMissingParameter);
        return false;
    }
    if (state() == 1) {
        m_messages.setOwnMessage(kMessageLoggedOff, ownMessageText(kMessageLoggedOff));
        return false;
    }
    // The password is attached to a connection structure, so one is needed even before logon. The
    // entry point is tested because a call library may lack it.
    if (!allocateConnection() || !m_library->ct_remote_pwd)
        return false;
    ffttype type = 0;
    server->getType(type);
    std::string serverName = damValueText(*server);
    std::string secret = damValueText(*password);
    const bool serverNull = server->isNull();
    const bool passwordNull = password->isNull();
    // A null value goes as a null pointer, which the library can tell from an empty string.
    const CS_RETCODE answer = m_library->ct_remote_pwd(m_connection, CS_SET, serverNull ? nullptr : serverName.data(),
        serverNull ? 0 : static_cast<CS_INT>(serverName.size()), passwordNull ? nullptr : secret.data(),
        passwordNull ? 0 : static_cast<CS_INT>(secret.size()));
    // Wipes the password copy before its memory is released. An ordinary memset could be removed
    // as a write that nobody reads.
    explicit_bzero(secret.data(), secret.size());
    return answer == CS_SUCCEED;
}

// An unknown method and a failed one both return false and leave result and hasResult alone.
bool SybSession::moduleMethodCall(qlong id, EXTCompInfo* eci, EXTfldval& result, bool& hasResult)
{
    bool ok = false;
    if (id == sybase::session::kSetRemotePassword) {
        ok = setRemotePassword(eci);
    } else if (id == sybase::session::kClearRemotePasswords) {
        ok = m_connection && m_library->ct_remote_pwd
            && m_library->ct_remote_pwd(m_connection, CS_CLEAR, nullptr, CS_UNUSED, nullptr, CS_UNUSED) == CS_SUCCEED;
    } else {
        return false;
    }
    if (!ok)
        return false;
    result.setLong(1);
    hasResult = true;
    return true;
}

// Rejects negative values with the given message. The stored field changes only after the library
// has accepted the limit, so the property does not show one that was refused.
bool SybSession::setTimeout(CS_INT property, qlong value, qlong message, qlong& stored)
{
    if (value < 0) {
        m_messages.setOwnMessage(message, ownMessageText(message));
        return false;
    }
    CS_INT limit = value == 0 ? kNoLimit : static_cast<CS_INT>(value);
    if (!m_library || !m_context
        || m_library->ct_config(m_context, CS_SET, property, &limit, CS_UNUSED, nullptr) != CS_SUCCEED)
        return false;
    stored = limit;
    return true;
}

// The new locale is filled and installed in the context before the old one is dropped, so a
// failure leaves the session with the locale it had.
bool SybSession::setLocale(const std::string& name)
{
    if (state() == 1 || !m_library || !m_context)
        return false;
    CS_LOCALE* locale = nullptr;
    if (m_library->cs_loc_alloc(m_context, &locale) != CS_SUCCEED)
        return false;
    std::lock_guard<std::recursive_mutex> guard(contextLock());
    if (m_library->cs_locale(m_context, CS_SET, locale, CS_LC_ALL, const_cast<char*>(name.c_str()),
            static_cast<CS_INT>(name.size()), nullptr)
            != CS_SUCCEED
        || m_library->cs_config(m_context, CS_SET, CS_LOC_PROP, locale, CS_UNUSED, nullptr) != CS_SUCCEED) {
        m_library->cs_loc_drop(m_context, locale);
        return false;
    }
    if (m_locale)
        m_library->cs_loc_drop(m_context, m_locale);
    m_locale = locale;
    m_localeName = name;
    return true;
}

namespace {

// Bytes 3 to 0 of the last client message number.
qlong clientByte(qlong number, int shift)
{
    // The unsigned cast keeps a set top bit from spreading during the shift. For 0x01020304 a
    // shift of 16 gives 2.
    return static_cast<qlong>((static_cast<uint32_t>(number) >> shift) & 0xFF);
}

} // namespace

// The static table is shared by all sessions, so the returned span stays valid. A read-only row
// has no setter, and a setter that returns false refuses the value.
std::span<const DamPropertyRow<SybSession>> SybSession::moduleRows()
{
    using Row = DamPropertyRow<SybSession>;
    constexpr qlong readOnly = dam::kPropertyReadOnly;
    static const Row rows[] = {
        { damProperty(sybase::session::kProgramName, kFftCharacter),
            [](SybSession& s, EXTfldval& v) { return dam::textValue(v, s.m_programName); },
            [](SybSession& s, EXTfldval& v) {
                s.m_programName = limited(damValueText(v));
                return true;
            } },
        { damProperty(sybase::session::kLogonTimeout, kFftInteger),
            [](SybSession& s, EXTfldval& v) {
                return dam::integerValue(v, s.m_logonTimeout == kNoLimit ? 0 : s.m_logonTimeout);
            },
            [](SybSession& s, EXTfldval& v) {
                return s.setTimeout(CS_LOGIN_TIMEOUT, v.getLong(), kMessageLogonTimeout, s.m_logonTimeout);
            } },
        { damProperty(sybase::session::kQueryTimeout, kFftInteger),
            [](SybSession& s, EXTfldval& v) {
                return dam::integerValue(v, s.m_queryTimeout == kNoLimit ? 0 : s.m_queryTimeout);
            },
            [](SybSession& s, EXTfldval& v) {
                return s.setTimeout(CS_TIMEOUT, v.getLong(), kMessageQueryTimeout, s.m_queryTimeout);
            } },
        { damProperty(sybase::session::kFailTimeout, kFftBoolean),
            [](SybSession& s, EXTfldval& v) { return dam::booleanValue(v, s.m_options & 1); },
            [](SybSession& s, EXTfldval& v) {
                // This option is applied to the live connection as well, so it needs one. The bit
                // is stored only after the library agrees, and logon applies it again.
                if (!s.m_connection) {
                    s.reportError(dam::kErrorNotLoggedOn);
                    return false;
                }
                const bool on = v.isTrue();
                CS_BOOL flag = on ? CS_TRUE : CS_FALSE;
                if (s.m_library->ct_con_props(s.m_connection, CS_SET, kFailOnTimeout, &flag, CS_UNUSED, nullptr)
                    != CS_SUCCEED)
                    return false;
                s.m_options = static_cast<qbyte>(on ? (s.m_options | 1) : (s.m_options & ~1));
                return true;
            } },
        { damProperty(sybase::session::kEncryptPassword, kFftBoolean),
            [](SybSession& s, EXTfldval& v) { return dam::booleanValue(v, s.m_options & 2); },
            [](SybSession& s, EXTfldval& v) {
                const bool on = v.isTrue();
                // Only bit 2 changes. It takes effect at the next logon, the one place that passes
                // it to the library.
                s.m_options = static_cast<qbyte>(on ? (s.m_options | 2) : (s.m_options & ~2));
                return true;
            } },
        { damProperty(sybase::session::kCtErrorLayer, kFftInteger, readOnly),
            [](SybSession& s, EXTfldval& v) {
                return dam::integerValue(v, clientByte(s.m_messages.lastClientNumber(), 24));
            } },
        { damProperty(sybase::session::kCtErrorOrigin, kFftInteger, readOnly),
            [](SybSession& s, EXTfldval& v) {
                return dam::integerValue(v, clientByte(s.m_messages.lastClientNumber(), 16));
            } },
        { damProperty(sybase::session::kCtErrorSeverity, kFftInteger, readOnly),
            [](SybSession& s, EXTfldval& v) {
                return dam::integerValue(v, clientByte(s.m_messages.lastClientNumber(), 8));
            } },
        { damProperty(sybase::session::kCtErrorNumber, kFftInteger, readOnly),
            [](SybSession& s, EXTfldval& v) {
                return dam::integerValue(v, clientByte(s.m_messages.lastClientNumber(), 0));
            } },
        { damProperty(sybase::session::kMoneyDps, kFftInteger),
            [](SybSession& s, EXTfldval& v) { return dam::integerValue(v, s.m_moneyDps); },
            [](SybSession& s, EXTfldval& v) {
                s.m_moneyDps = sybMoneyDecimals(v.getLong());
                return true;
            } },
        { damProperty(sybase::session::kLocale, kFftCharacter),
            [](SybSession& s, EXTfldval& v) { return dam::textValue(v, s.m_localeName); },
            [](SybSession& s, EXTfldval& v) { return s.setLocale(limited(damValueText(v))); } },
    };
    return rows;
}

// Asks the server once per log-on and caches the answer until logoff. A failed query is not
// cached, so the next call tries again.
bool SybSession::serverVersion(std::string& text)
{
    if (m_serverVersion) {
        text = *m_serverVersion;
        return true;
    }
    SybStatement statement("", this, false);
    if (!statement.firstValueText(moduleString(2200), text))
        return false;
    m_serverVersion = text;
    return true;
}

void SybSession::apiVersion(std::string& text)
{
    text = moduleString(2133);
}
