// A CT-Library and CS-Library stand-in over SQLite: the calls that ulbrest
// makes, with the interface's own numbers, types and result sequences, so
// that tests run the module against a "server" without one. Each server
// name is a SQLite database under the test data folder. Commands run whole
// at ct_send; their results are kept and handed out by ct_results,
// ct_fetch and ct_get_data. Server and client messages queue per
// connection and are read by index with ct_diag.

#include "vxct_control.h"

#include "ctlib_state.h"

// C linkage keeps the plain function names that callers link to, and default visibility exports
// them even when the library is built with symbols hidden.
#define VXCT_EXPORT extern "C" __attribute__((visibility("default")))

namespace vxct {

std::mutex g_lock;
std::string g_log;
// Holds the text whose pointer vxct_log hands out, apart from g_log, so that later log lines
// cannot move it under the reader.
std::string g_logCopy;
std::vector<CS_SERVERMSG> g_scripted;
std::set<CS_CONNECTION*> g_connections;

// Takes g_lock itself, and std::mutex cannot be locked twice by one thread. A function that holds
// g_lock must release it before logging, or it would hang.
void logLine(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_log += line;
    g_log += '\n';
}

} // namespace vxct

using namespace vxct;

// ---- CS-Library ----

VXCT_EXPORT CS_RETCODE cs_ctx_alloc(CS_INT version, CS_CONTEXT** context)
{
    if (!context)
        return CS_FAIL;
    *context = new CS_CONTEXT;
    logLine("cs_ctx_alloc " + std::to_string(version));
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE cs_ctx_drop(CS_CONTEXT* context)
{
    // Deleting null does nothing, so dropping a null context succeeds. Connections allocated from
    // the context are not dropped with it; each needs its own ct_con_drop.
    delete context;
    logLine("cs_ctx_drop");
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE cs_config(CS_CONTEXT* context, CS_INT action, CS_INT property, CS_VOID*, CS_INT, CS_INT*)
{
    if (!context)
        return CS_FAIL;
    // The call is recorded in the log and nothing else: no value is stored, and a get leaves the
    // caller's buffer as it was.
    logLine("cs_config " + std::to_string(action) + " " + std::to_string(property));
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE cs_loc_alloc(CS_CONTEXT* context, CS_LOCALE** locale)
{
    if (!context || !locale)
        return CS_FAIL;
    *locale = new CS_LOCALE;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE cs_loc_drop(CS_CONTEXT*, CS_LOCALE* locale)
{
    delete locale;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE cs_locale(
    CS_CONTEXT* context, CS_INT action, CS_LOCALE* locale, CS_INT, CS_VOID* buffer, CS_INT length, CS_INT* outlen)
{
    if (!context || !locale)
        return CS_FAIL;
    if (action == CS_SET) {
        // A set without a buffer succeeds and leaves the name unchanged.
        if (buffer) {
            const std::string name(static_cast<const char*>(buffer),
                length == CS_NULLTERM || length < 0 ? std::strlen(static_cast<const char*>(buffer))
                                                    : static_cast<size_t>(length));
            // Locales are known by name; "nosuch" stands for one that is not.
            if (name == "nosuch")
                return CS_FAIL;
            locale->name = name;
        }
        return CS_SUCCEED;
    }
    if (action == CS_GET && buffer && length > 0) {
        // One byte is kept for the terminator, which `outlen` does not count. "us_english" read
        // into 5 bytes gives "us_e" and 4. The test for a positive length above keeps length - 1
        // from becoming a huge size.
        const size_t n = std::min(locale->name.size(), static_cast<size_t>(length - 1));
        std::memcpy(buffer, locale->name.data(), n);
        static_cast<char*>(buffer)[n] = 0;
        if (outlen)
            *outlen = static_cast<CS_INT>(n);
        return CS_SUCCEED;
    }
    return CS_FAIL;
}

VXCT_EXPORT CS_RETCODE cs_convert(
    CS_CONTEXT* context, CS_DATAFMT* from, CS_VOID* source, CS_DATAFMT* to, CS_VOID* destination, CS_INT* length)
{
    if (!context || !from || !source || !to || !destination)
        return CS_FAIL;
    Value v;
    // Conversion takes two steps, native form to Value and Value to the target form. The source's
    // maxlength serves as its data length, so for text a negative one means zero-terminated. The
    // integer 42 converted to CS_CHAR_TYPE writes two characters and a length of 2.
    if (!valueFromNative(from->datatype, source, from->maxlength, v))
        return CS_FAIL;
    CS_INT written = 0;
    if (!convertValue(v, from->datatype, to->datatype, to->precision, to->scale, destination, to->maxlength, written))
        return CS_FAIL;
    if (length)
        *length = written;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE cs_dt_crack(CS_CONTEXT* context, CS_INT type, CS_VOID* value, CS_DATEREC* parts)
{
    if (!context || !value || !parts)
        return CS_FAIL;
    CS_DATETIME date {};
    if (type == CS_DATETIME_TYPE) {
        std::memcpy(&date, value, sizeof date);
    } else if (type == CS_DATETIME4_TYPE) {
        CS_DATETIME4 small {};
        std::memcpy(&small, value, sizeof small);
        date.dtdays = small.days;
        // The short form counts whole minutes. Scaling to 300ths of a second lets both types share
        // the arithmetic below.
        date.dttime = small.minutes * 18000;
    } else {
        return CS_FAIL;
    }
    int y;
    unsigned m, d;
    civilFromDays(date.dtdays, y, m, d);
    std::memset(parts, 0, sizeof *parts);
    parts->dateyear = y;
    parts->datemonth = static_cast<CS_INT>(m - 1); // months count from 0
    parts->datedmonth = static_cast<CS_INT>(d);
    // Counted from 1 for 1 January: 1 March 2024 is 31 + 29 + 1 = 61.
    parts->datedyear = static_cast<CS_INT>(daysSince1900(y, m, d) - daysSince1900(y, 1, 1) + 1);
    // Sunday is 0. Adding 7 keeps the remainder from going negative for dates before 1900: day -1
    // gives (-1 + 7 + 1) % 7 = 0, a Sunday.
    parts->datedweek = static_cast<CS_INT>(((date.dtdays % 7) + 7 + 1) % 7); // 1900-01-01 was a Monday
    const int seconds = date.dttime / 300;
    parts->datehour = seconds / 3600;
    parts->dateminute = seconds / 60 % 60;
    parts->datesecond = seconds % 60;
    parts->datemsecond = (date.dttime % 300) * 10 / 3;
    return CS_SUCCEED;
}

// ---- CT-Library: context and connections ----

VXCT_EXPORT CS_RETCODE ct_init(CS_CONTEXT* context, CS_INT version)
{
    // Logged before the check, so a call with a null context shows in the log too. The version has
    // no other effect.
    logLine("ct_init " + std::to_string(version));
    return context ? CS_SUCCEED : CS_FAIL;
}

VXCT_EXPORT CS_RETCODE ct_exit(CS_CONTEXT* context, CS_INT option)
{
    logLine("ct_exit " + std::to_string(option));
    return context ? CS_SUCCEED : CS_FAIL;
}

VXCT_EXPORT CS_RETCODE ct_config(CS_CONTEXT* context, CS_INT action, CS_INT property, CS_VOID* buffer, CS_INT, CS_INT*)
{
    if (!context || !buffer)
        return CS_FAIL;
    if (action == CS_SET) {
        const CS_INT value = *static_cast<CS_INT*>(buffer);
        // CS_NO_LIMIT is the one negative value a property may take.
        if (value < 0 && value != CS_NO_LIMIT)
            return CS_FAIL;
        // Every property is held as a CS_INT, so the buffer must point to one. A get of a property
        // that was not set answers 0 without adding an entry.
        context->properties[property] = value;
        logLine("ct_config set " + std::to_string(property) + " " + std::to_string(value));
        return CS_SUCCEED;
    }
    if (action == CS_GET) {
        *static_cast<CS_INT*>(buffer) = context->properties.count(property) ? context->properties[property] : 0;
        return CS_SUCCEED;
    }
    return CS_FAIL;
}

VXCT_EXPORT CS_RETCODE ct_con_alloc(CS_CONTEXT* context, CS_CONNECTION** connection)
{
    if (!context || !connection)
        return CS_FAIL;
    *connection = new CS_CONNECTION;
    (*connection)->context = context;
    // The connection is filled in before it joins g_connections, so vxct_kill_connections on
    // another thread cannot meet one half set up.
    std::lock_guard<std::mutex> guard(g_lock);
    g_connections.insert(*connection);
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_con_drop(CS_CONNECTION* connection)
{
    if (!connection)
        return CS_FAIL;
    // Closes a database that ct_close was not called for. ct_close sets db to null, so it is not
    // closed twice.
    if (connection->db)
        sqlite3_close(connection->db);
    // Commands are deleted directly because ct_cmd_drop would erase from this set while the loop
    // walks it. Command handles of the connection must not be used after this.
    for (CS_COMMAND* command : connection->commands)
        delete command;
    {
        // The connection leaves the set before it is deleted, or vxct_kill_connections could touch
        // freed memory. The inner block releases g_lock before logLine takes it again.
        std::lock_guard<std::mutex> guard(g_lock);
        g_connections.erase(connection);
    }
    delete connection;
    logLine("ct_con_drop");
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_con_props(
    CS_CONNECTION* connection, CS_INT action, CS_INT property, CS_VOID* buffer, CS_INT length, CS_INT*)
{
    if (!connection)
        return CS_FAIL;
    // The status is the one property that can be read. A killed connection keeps its database
    // open, so it shows both the connected and the dead bit until it is closed.
    if (action == CS_GET && property == CS_CON_STATUS && buffer) {
        CS_INT status = connection->db ? CS_CONSTAT_CONNECTED : 0;
        if (connection->dead)
            status |= CS_CONSTAT_DEAD;
        *static_cast<CS_INT*>(buffer) = status;
        return CS_SUCCEED;
    }
    if (action != CS_SET)
        return CS_FAIL;
    // Takes the property as text: a null buffer gives an empty string, CS_NULLTERM reads to the
    // zero byte, and any other negative length counts as 0.
    auto text = [&]() {
        if (!buffer)
            return std::string();
        return std::string(static_cast<const char*>(buffer),
            length == CS_NULLTERM ? std::strlen(static_cast<const char*>(buffer))
                                  : static_cast<size_t>(std::max<CS_INT>(0, length)));
    };
    switch (property) {
    case CS_USERNAME:
        connection->user = text();
        logLine("ct_con_props set username " + connection->user);
        return CS_SUCCEED;
    case CS_PASSWORD: {
        // The password is checked at ct_connect and never written down.
        std::string secret = text();
        // Only the verdict is kept: true unless the password is the word "wrong". The \x01 prefix
        // keeps this entry apart from the server names that ct_remote_pwd stores in the same map.
        connection->remotePasswords["\x01login"] = secret != "wrong";
        logLine("ct_con_props set password");
        return CS_SUCCEED;
    }
    case CS_APPNAME:
        connection->application = text();
        logLine("ct_con_props set appname " + connection->application);
        return CS_SUCCEED;
    case CS_HOSTNAME:
        logLine("ct_con_props set hostname");
        return CS_SUCCEED;
    case CS_SEC_ENCRYPTION:
    case CS_DIAG_TIMEOUT:
        // Both properties are read as CS_BOOL, so the buffer is required. Only the timeout flag is
        // stored; the encryption setting is just logged.
        if (!buffer)
            return CS_FAIL;
        if (property == CS_DIAG_TIMEOUT)
            connection->failOnTimeout = *static_cast<CS_BOOL*>(buffer);
        logLine("ct_con_props set " + std::to_string(property) + " " + std::to_string(*static_cast<CS_BOOL*>(buffer)));
        return CS_SUCCEED;
    default:
        return CS_FAIL;
    }
}

VXCT_EXPORT CS_RETCODE ct_connect(CS_CONNECTION* connection, CS_CHAR* server, CS_INT length)
{
    if (!connection || !server)
        return CS_FAIL;
    const std::string name(
        server, length == CS_NULLTERM || length < 0 ? std::strlen(server) : static_cast<size_t>(length));
    logLine("ct_connect " + name);
    bool valid = !name.empty();
    // The name becomes part of a file name below, so only letters, digits and underscores are
    // accepted. A slash or a dot makes the server unknown.
    for (char c : name)
        valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!valid) {
        clientMessage(connection, 5, clientNumber(1, 1, 5, 44),
            "ct_connect(): network packet layer: internal net library error: unknown server " + name);
        return CS_FAIL;
    }
    // Looking up a missing entry creates it as false, so a connection whose password property was
    // never set fails to log in, just as one with the refused password does.
    if (!connection->remotePasswords["\x01login"]) {
        serverMessage(connection, 4002, 14, "Login failed.");
        clientMessage(connection, 6, clientNumber(1, 4, 6, 44),
            "ct_connect(): protocol specific layer: external error: The attempt to connect to the server failed.");
        return CS_FAIL;
    }
    const std::string path = dataFolder() + "/ctlib_" + name + ".db";
    // The server SALES maps to ctlib_SALES.db, and sqlite3_open creates a missing file, so a valid
    // name needs no preparation beyond the folder. SQLite usually returns a handle even on
    // failure, which is why it is closed here.
    if (sqlite3_open(path.c_str(), &connection->db) != SQLITE_OK) {
        clientMessage(connection, 5, clientNumber(1, 1, 5, 44), "ct_connect(): unable to open " + path);
        sqlite3_close(connection->db);
        connection->db = nullptr;
        return CS_FAIL;
    }
    // The connection itself is passed as user data, so the pointer must stay valid as long as the
    // database is open; ct_con_drop closes the database before deleting the connection.
    sqlite3_create_function(connection->db, "vxct_user", 0, SQLITE_UTF8, connection, sqlUser, nullptr, nullptr);
    // One callback is registered under three names. The user data is a small number, 0, 1 or 2, in
    // place of a pointer, and it is what tells the three registrations apart inside the callback.
    sqlite3_create_function(
        connection->db, "vxct_type_code", 1, SQLITE_UTF8, reinterpret_cast<void*>(0L), sqlTypeInfo, nullptr, nullptr);
    sqlite3_create_function(
        connection->db, "vxct_type_length", 1, SQLITE_UTF8, reinterpret_cast<void*>(1L), sqlTypeInfo, nullptr, nullptr);
    sqlite3_create_function(
        connection->db, "vxct_type_scale", 1, SQLITE_UTF8, reinterpret_cast<void*>(2L), sqlTypeInfo, nullptr, nullptr);
    sqlite3_create_function(connection->db, "index_col", 4, SQLITE_UTF8, nullptr, sqlIndexColumn, nullptr, nullptr);
    char* error = nullptr;
    // SQLite allocates the error text, so it is copied into the message before being freed.
    // Setting db back to null afterwards keeps the status from reading as connected and stops
    // ct_con_drop from closing it again.
    if (sqlite3_exec(connection->db, kSystemViews, nullptr, nullptr, &error) != SQLITE_OK) {
        clientMessage(connection, 6, clientNumber(1, 1, 6, 1), std::string("ct_connect(): ") + (error ? error : ""));
        sqlite3_free(error);
        sqlite3_close(connection->db);
        connection->db = nullptr;
        return CS_FAIL;
    }
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_close(CS_CONNECTION* connection, CS_INT option)
{
    if (!connection)
        return CS_FAIL;
    logLine("ct_close " + std::to_string(option));
    // A dead connection closes only with CS_FORCE_CLOSE. Closing does not clear the dead mark, the
    // queued messages or the allocated commands.
    if (connection->dead && option != CS_FORCE_CLOSE)
        return CS_FAIL;
    if (connection->db)
        sqlite3_close(connection->db);
    connection->db = nullptr;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_diag(CS_CONNECTION* connection, CS_INT operation, CS_INT type, CS_INT index, CS_VOID* buffer)
{
    if (!connection)
        return CS_FAIL;
    switch (operation) {
    case CS_INIT:
        return CS_SUCCEED;
    case CS_CLEAR:
        if (type == CS_CLIENTMSG_TYPE || type == CS_ALLMSG_TYPE)
            connection->clients.clear();
        if (type == CS_SERVERMSG_TYPE || type == CS_ALLMSG_TYPE)
            connection->servers.clear();
        return CS_SUCCEED;
    // Each type other than CS_CLIENTMSG_TYPE gets the count of server messages.
    case CS_STATUS:
        if (!buffer)
            return CS_FAIL;
        *static_cast<CS_INT*>(buffer)
            = static_cast<CS_INT>(type == CS_CLIENTMSG_TYPE ? connection->clients.size() : connection->servers.size());
        return CS_SUCCEED;
    // Indexes start at 1, and one past the end answers CS_NOMSG, so a caller can count up until it
    // sees that. Reading does not remove a message; only CS_CLEAR does.
    case CS_GET:
        if (!buffer || index < 1)
            return CS_FAIL;
        if (type == CS_CLIENTMSG_TYPE) {
            if (static_cast<size_t>(index) > connection->clients.size())
                return CS_NOMSG;
            *static_cast<CS_CLIENTMSG*>(buffer) = connection->clients[static_cast<size_t>(index - 1)];
            return CS_SUCCEED;
        }
        if (type == CS_SERVERMSG_TYPE) {
            if (static_cast<size_t>(index) > connection->servers.size())
                return CS_NOMSG;
            *static_cast<CS_SERVERMSG*>(buffer) = connection->servers[static_cast<size_t>(index - 1)];
            return CS_SUCCEED;
        }
        return CS_FAIL;
    default:
        return CS_SUCCEED;
    }
}

VXCT_EXPORT CS_RETCODE ct_remote_pwd(
    CS_CONNECTION* connection, CS_INT action, CS_CHAR* server, CS_INT serverLength, CS_CHAR* password, CS_INT)
{
    if (!connection)
        return CS_FAIL;
    if (action == CS_CLEAR) {
        logLine("ct_remote_pwd clear");
        connection->remotePasswords.erase(std::string());
        return CS_SUCCEED;
    }
    if (action != CS_SET)
        return CS_FAIL;
    const std::string name = server ? std::string(server, static_cast<size_t>(std::max<CS_INT>(0, serverLength))) : "";
    logLine("ct_remote_pwd set " + name);
    // Only whether a password was given is remembered, and the log line carries just the server
    // name.
    connection->remotePasswords[name] = password != nullptr;
    return CS_SUCCEED;
}

// ---- Commands ----

VXCT_EXPORT CS_RETCODE ct_cmd_alloc(CS_CONNECTION* connection, CS_COMMAND** command)
{
    // Null is tested first because deadConnection answers false for it. On failure the caller's
    // pointer is left as it was.
    if (!connection || !command || deadConnection(connection, "ct_cmd_alloc()"))
        return CS_FAIL;
    *command = new CS_COMMAND;
    (*command)->connection = connection;
    connection->commands.insert(*command);
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_cmd_drop(CS_COMMAND* command)
{
    // The command leaves its connection's set before it is deleted, otherwise ct_con_drop would
    // delete it a second time. It reads the connection, so it must run before the connection is
    // dropped.
    if (command)
        command->connection->commands.erase(command);
    delete command;
    logLine("ct_cmd_drop");
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_cmd_props(
    CS_COMMAND* command, CS_INT action, CS_INT property, CS_VOID* buffer, CS_INT, CS_INT*)
{
    if (!command || action != CS_GET || !buffer)
        return CS_FAIL;
    // The buffer's type depends on the property: CS_INT for the cursor status and CS_BOOL for the
    // other two.
    switch (property) {
    case CS_CUR_STATUS:
        *static_cast<CS_INT*>(buffer) = command->cursorStatus;
        return CS_SUCCEED;
    case 9152: // whether the command still holds its text
        *static_cast<CS_BOOL*>(buffer) = command->type == CS_LANG_CMD && !command->text.empty() && !command->building;
        return CS_SUCCEED;
    case 9154: // whether a cursor is declared on it
        *static_cast<CS_BOOL*>(buffer) = (command->cursorStatus & CS_CURSTAT_DECLARED) != 0;
        return CS_SUCCEED;
    default:
        return CS_FAIL;
    }
}

VXCT_EXPORT CS_RETCODE ct_command(CS_COMMAND* command, CS_INT type, const CS_VOID* buffer, CS_INT length, CS_INT option)
{
    if (!command || deadConnection(command->connection, "ct_command()"))
        return CS_FAIL;
    // A command stays active from ct_send until ct_results answers CS_END_RESULTS or ct_cancel
    // discards its results, and it takes no new text in between.
    if (command->active) {
        clientMessage(command->connection, 1, clientNumber(1, 1, 1, 16),
            "ct_command(): user api layer: external error: This routine cannot be called while results are pending.");
        return CS_FAIL;
    }
    const std::string piece = buffer ? std::string(static_cast<const char*>(buffer),
                                  length == CS_NULLTERM || length < 0 ? std::strlen(static_cast<const char*>(buffer))
                                                                      : static_cast<size_t>(length))
                                     : std::string();
    logLine("ct_command " + std::to_string(type) + " " + std::to_string(option) + " " + piece);
    // Text is joined only while the last call passed CS_MORE and the type is the same: "select 1,"
    // with CS_MORE and then "2" gives "select 1,2". Any other call starts over and drops the old
    // parameters, data and bindings.
    if (!command->building || command->type != type) {
        command->text.clear();
        command->parameters.clear();
        command->sendData.clear();
        command->bindings.clear();
    }
    command->type = type;
    // The text is kept after ct_send, so a language command can be sent again without another
    // ct_command.
    command->text += piece;
    command->building = option == CS_MORE;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_cursor(
    CS_COMMAND* command, CS_INT type, CS_CHAR* name, CS_INT nameLength, CS_CHAR* text, CS_INT textLength, CS_INT option)
{
    if (!command || deadConnection(command->connection, "ct_cursor()"))
        return CS_FAIL;
    auto string = [](CS_CHAR* s, CS_INT n) {
        if (!s)
            return std::string();
        return std::string(s, n == CS_NULLTERM || n < 0 ? std::strlen(s) : static_cast<size_t>(n));
    };
    logLine("ct_cursor " + std::to_string(type) + " " + std::to_string(option) + " " + string(text, textLength));
    // Only a declare takes the name and text and drops earlier parameters, so ct_setparam for a
    // cursor has to come after it.
    if (type == CS_CURSOR_DECLARE) {
        command->cursorName = string(name, nameLength);
        command->cursorText = string(text, textLength);
        command->parameters.clear();
    }
    command->type = type;
    // Steps are only queued here. ct_send runs them in the order given, so a declare and an open
    // can go out with a single send.
    command->cursorSteps.push_back(type);
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_setparam(
    CS_COMMAND* command, CS_DATAFMT* format, CS_VOID* data, CS_INT* length, CS_SMALLINT* indicator)
{
    if (!command || !format)
        return CS_FAIL;
    // The format is copied, but data, length and indicator remain pointers into the caller's
    // memory, which must stay valid until ct_send has run the command.
    Parameter p;
    p.format = *format;
    p.data = data;
    p.length = length;
    p.indicator = indicator;
    command->parameters.push_back(p);
    logLine("ct_setparam " + std::to_string(format->datatype) + " " + std::to_string(length ? *length : -1)
        + (indicator && *indicator == -1 ? " null" : ""));
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_send(CS_COMMAND* command)
{
    if (!command || deadConnection(command->connection, "ct_send()"))
        return CS_FAIL;
    CS_CONNECTION* connection = command->connection;
    logLine("ct_send");
    // What is left of an earlier send is dropped first. The command is marked active before it
    // runs, and the branches that fail below take the mark back.
    command->results.clear();
    command->hasCurrent = false;
    command->bindings.clear();
    command->active = true;
    const CS_INT type = command->type;
    if (type == CS_LANG_CMD) {
        std::string text = command->text;
        size_t start = text.find_first_not_of(" \t\n");
        // Fourteen characters are one more than "sp_statistics" has, so a longer word with the
        // same beginning does not match. The lowered copy is only for recognising the command; the
        // original text is what runs.
        std::string word = lower(text.substr(start == std::string::npos ? 0 : start, 14));
        const std::string head = word.substr(0, word.find_first_of(" \t\n"));
        if (head == "sp_tables" || head == "sp_statistics")
            runProcedure(command, head, command->parameters, text);
        else if (head == "exec" || head == "execute") {
            // Splits the call into name and arguments. For "exec myproc 1, 2" the name starts at 5
            // and ends at 11, giving "myproc" and " 1, 2". With nothing after the keyword both
            // come out empty.
            size_t at = text.find_first_of(" \t\n", start);
            at = text.find_first_not_of(" \t\n", at);
            const size_t end = text.find_first_of(" \t\n", at == std::string::npos ? text.size() : at);
            const std::string name = at == std::string::npos ? "" : text.substr(at, end - at);
            runProcedure(command, name, command->parameters, end == std::string::npos ? "" : text.substr(end));
        } else
            runText(command, text, command->parameters, CS_ROW_RESULT);
    } else if (type == CS_RPC_CMD) {
        // For an RPC the whole command text is the procedure's name, and its arguments come only
        // from ct_setparam.
        runProcedure(command, command->text, command->parameters, "");
    } else if (type == CS_SEND_DATA_CMD) {
        // The target comes from the descriptor stored by ct_data_info: a "table.column" name, and
        // the row's id in the bytes of the text pointer.
        const CS_IODESC& d = command->descriptor;
        const std::string name(d.name, static_cast<size_t>(std::clamp<CS_INT>(d.namelen, 0, CS_OBJ_NAME)));
        const size_t point = name.find('.');
        sqlite3_int64 rowid = 0;
        std::memcpy(&rowid, d.textptr, sizeof rowid);
        // The bytes gathered by ct_send_data must add up to exactly the total_txtlen announced in
        // the descriptor; otherwise nothing is written.
        if (point == std::string::npos || static_cast<CS_INT>(command->sendData.size()) != d.total_txtlen) {
            clientMessage(connection, 1, clientNumber(1, 1, 1, 90),
                "ct_send(): user api layer: external error: the data sent does not match the I/O descriptor.");
            command->active = false;
            return CS_FAIL;
        }
        // For the name "notes.body" and row id 7 this updates column body of table notes where
        // _rowid_ is 7, with the data bound as @1.
        const std::string sql = "update \"" + name.substr(0, point) + "\" set \"" + name.substr(point + 1)
            + "\" = @1 where _rowid_ = " + std::to_string(rowid);
        Parameter p;
        p.format.datatype = d.datatype == CS_IMAGE_TYPE ? CS_IMAGE_TYPE : CS_TEXT_TYPE;
        p.data = command->sendData.data();
        CS_INT length = static_cast<CS_INT>(command->sendData.size());
        p.length = &length;
        runText(command, sql, { p }, CS_ROW_RESULT);
        // Clearing the type ends the transfer: ct_send_data fails until a new ct_command starts
        // another.
        command->type = 0;
    } else if (!command->cursorSteps.empty()) {
        // An open queues a CS_CMD_SUCCEED result ahead of whatever the query adds, so ct_results
        // reports the open first. After a close the cursor is still declared and can be opened
        // again; a deallocate leaves no status.
        for (CS_INT step : command->cursorSteps) {
            if (step == CS_CURSOR_DECLARE) {
                command->cursorStatus = CS_CURSTAT_DECLARED;
            } else if (step == CS_CURSOR_OPEN) {
                command->cursorStatus |= CS_CURSTAT_OPEN;
                Result ok;
                ok.type = CS_CMD_SUCCEED;
                command->results.push_back(ok);
                const size_t before = command->results.size();
                runText(command, command->cursorText, command->parameters, CS_CURSOR_RESULT);
                (void)before;
            } else if (step == CS_CURSOR_CLOSE || step == CS_CURSOR_DEALLOC) {
                command->cursorStatus = step == CS_CURSOR_CLOSE ? CS_CURSTAT_DECLARED : CS_CURSTAT_NONE;
                Result ok;
                ok.type = CS_CMD_SUCCEED;
                command->results.push_back(ok);
            }
        }
        // Emptied so that the next ct_send does not repeat these steps.
        command->cursorSteps.clear();
    } else {
        clientMessage(
            connection, 1, clientNumber(1, 1, 1, 17), "ct_send(): user api layer: external error: no command");
        command->active = false;
        return CS_FAIL;
    }
    command->building = false;
    // The answers of runText and runProcedure are not used, so success here says that the command
    // was sent and not that its SQL worked.
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_results(CS_COMMAND* command, CS_INT* type)
{
    if (!command || !type || deadConnection(command->connection, "ct_results()"))
        return CS_FAIL;
    if (!command->active)
        return CS_FAIL;
    {
        // Scripted messages go to whichever connection asks for results first and are then gone,
        // so no other connection receives them. The block ends before logLine, which needs the
        // same lock.
        std::lock_guard<std::mutex> guard(g_lock);
        for (const CS_SERVERMSG& message : g_scripted)
            command->connection->servers.push_back(message);
        g_scripted.clear();
    }
    command->bindings.clear();
    // The end of the results makes the command inactive, which lets ct_command accept new text.
    // The caller's type is not written in this case.
    if (command->results.empty()) {
        command->hasCurrent = false;
        command->active = false;
        logLine("ct_results -205");
        return CS_END_RESULTS;
    }
    // The result is moved out before the pop destroys its slot. The row pointer referred to the
    // previous result's rows, so it is cleared along with the position.
    command->current = std::move(command->results.front());
    command->results.pop_front();
    command->hasCurrent = true;
    command->nextRow = 0;
    command->row = nullptr;
    *type = command->current.type;
    logLine("ct_results " + std::to_string(*type));
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_res_info(CS_COMMAND* command, CS_INT type, CS_VOID* buffer, CS_INT, CS_INT*)
{
    if (!command || !buffer || !command->hasCurrent)
        return CS_FAIL;
    if (type == CS_NUMDATA) {
        *static_cast<CS_INT*>(buffer) = static_cast<CS_INT>(command->current.columns.size());
        return CS_SUCCEED;
    }
    // The count is -1 unless running the command set it.
    if (type == CS_ROW_COUNT) {
        *static_cast<CS_INT*>(buffer) = command->current.count;
        return CS_SUCCEED;
    }
    return CS_FAIL;
}

VXCT_EXPORT CS_RETCODE ct_describe(CS_COMMAND* command, CS_INT item, CS_DATAFMT* format)
{
    Result* rows = command ? currentRows(command) : nullptr;
    // Items are counted from 1. A result without rows has nothing to describe, so it fails here as
    // well.
    if (!rows || !format || item < 1 || static_cast<size_t>(item) > rows->columns.size())
        return CS_FAIL;
    const Column& c = rows->columns[static_cast<size_t>(item - 1)];
    std::memset(format, 0, sizeof *format);
    const size_t n = std::min(c.name.size(), static_cast<size_t>(CS_MAX_NAME - 1));
    std::memcpy(format->name, c.name.data(), n);
    format->namelen = static_cast<CS_INT>(n);
    format->datatype = c.datatype;
    format->maxlength = c.maxlength;
    format->precision = c.precision;
    format->scale = c.scale;
    // All columns are reported as nullable, whatever their declaration says.
    format->status = CS_CANBENULL;
    format->count = 1;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_bind(
    CS_COMMAND* command, CS_INT item, CS_DATAFMT* format, CS_VOID* buffer, CS_INT* copied, CS_SMALLINT* indicator)
{
    Result* rows = command ? currentRows(command) : nullptr;
    if (!rows || !format || !buffer || item < 1 || static_cast<size_t>(item) > rows->columns.size())
        return CS_FAIL;
    Binding b;
    b.format = *format;
    // A count below 1 is taken as 1; with 0, ct_fetch would want no rows and report the end of the
    // data at once.
    if (b.format.count < 1)
        b.format.count = 1;
    b.buffer = buffer;
    b.copied = copied;
    b.indicator = indicator;
    // Binding an item again replaces its earlier binding. The buffer must hold count times
    // maxlength bytes, since ct_fetch fills it as an array, and bindings last only until the next
    // ct_results.
    command->bindings[item] = b;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_fetch(CS_COMMAND* command, CS_INT, CS_INT, CS_INT, CS_INT* rowsRead)
{
    if (!command || deadConnection(command->connection, "ct_fetch()"))
        return CS_FAIL;
    Result* rows = currentRows(command);
    if (rowsRead)
        *rowsRead = 0;
    if (!rows)
        return CS_FAIL;
    CS_INT wanted = 1;
    // The smallest count decides the batch, so no bound array is overrun: counts of 10 and 5 fetch
    // 5 rows. Without bindings one row is fetched at a time, for reading with ct_get_data.
    if (!command->bindings.empty()) {
        wanted = 0x7FFFFFFF;
        for (const auto& [item, b] : command->bindings)
            wanted = std::min(wanted, b.format.count);
    }
    CS_INT read = 0;
    while (read < wanted && command->nextRow < rows->rows.size()) {
        std::vector<Value>& row = rows->rows[command->nextRow];
        for (auto& [item, b] : command->bindings) {
            const Column& c = rows->columns[static_cast<size_t>(item - 1)];
            const Value& v = row[static_cast<size_t>(item - 1)];
            // Rows lie maxlength bytes apart in the caller's buffer: with 20 bytes per item, the
            // third row starts at byte 40.
            char* place
                = static_cast<char*>(b.buffer) + static_cast<size_t>(read) * static_cast<size_t>(b.format.maxlength);
            CS_INT length = 0;
            CS_SMALLINT indicator = 0;
            // A null sets the indicator to -1 and the length to 0 and leaves the buffer as it was,
            // so the indicator is what tells it from an empty value.
            if (v.kind == SQLITE_NULL) {
                indicator = -1;
            } else if (!convertValue(v, c.datatype, b.format.datatype, b.format.precision, b.format.scale, place,
                           b.format.maxlength, length)) {
                clientMessage(command->connection, 1, clientNumber(2, 1, 1, 24),
                    "ct_fetch(): conversion/formatting layer: the value of column " + c.name + " cannot be converted");
                return CS_ROW_FAIL;
            }
            if (b.copied)
                b.copied[read] = length;
            if (b.indicator)
                b.indicator[read] = indicator;
        }
        // ct_get_data and ct_data_info work on the last row fetched. The count of bytes taken
        // starts again at 0 for each item of it.
        command->row = &row;
        command->rowIndex = command->nextRow;
        command->taken.assign(row.size(), 0);
        ++command->nextRow;
        ++read;
    }
    if (rowsRead)
        *rowsRead = read;
    // The end is reported only when no row was read. Seven rows in batches of five come as 5, then
    // 2, and then CS_END_DATA.
    if (read == 0) {
        logLine("ct_fetch -204");
        return CS_END_DATA;
    }
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_get_data(CS_COMMAND* command, CS_INT item, CS_VOID* buffer, CS_INT length, CS_INT* outlen)
{
    Result* rows = command ? currentRows(command) : nullptr;
    if (outlen)
        *outlen = 0;
    if (!rows || !command->row || item < 1 || static_cast<size_t>(item) > command->row->size())
        return CS_FAIL;
    const Column& c = rows->columns[static_cast<size_t>(item - 1)];
    const Value& v = (*command->row)[static_cast<size_t>(item - 1)];
    std::string raw;
    if (v.kind != SQLITE_NULL) {
        // Character and binary columns are handed out as their bytes. Other types are first put in
        // the interface's native form by converting them to their own type. A null leaves `raw`
        // empty, so it reads as zero bytes.
        if (c.datatype == CS_CHAR_TYPE || c.datatype == CS_TEXT_TYPE || c.datatype == CS_BINARY_TYPE
            || c.datatype == CS_IMAGE_TYPE)
            raw = valueText(v, c.datatype);
        else {
            char native[64];
            CS_INT n = 0;
            if (!convertValue(v, c.datatype, c.datatype, c.precision, c.scale, native, sizeof native, n))
                return CS_FAIL;
            raw.assign(native, static_cast<size_t>(n));
        }
    }
    // A reference, so the progress is kept in the command and the next call continues where this
    // one stopped.
    size_t& taken = command->taken[static_cast<size_t>(item - 1)];
    if (length == 0)
        return CS_SUCCEED; // primes the I/O descriptor only
    if (!buffer || length < 0)
        return CS_FAIL;
    // Ten thousand bytes read through a 4096-byte buffer come as 4096, 4096 and 1808. The first
    // two calls answer CS_SUCCEED and the third reports the end.
    const size_t n = std::min(raw.size() - std::min(taken, raw.size()), static_cast<size_t>(length));
    std::memcpy(buffer, raw.data() + taken, n);
    taken += n;
    if (outlen)
        *outlen = static_cast<CS_INT>(n);
    if (taken < raw.size()) {
        logLine("ct_get_data " + std::to_string(item) + " " + std::to_string(n) + " 1");
        return CS_SUCCEED;
    }
    // The end of the row's last item is reported as CS_END_DATA and that of an earlier item as
    // CS_END_ITEM.
    const CS_RETCODE answer = static_cast<size_t>(item) == command->row->size() ? CS_END_DATA : CS_END_ITEM;
    logLine("ct_get_data " + std::to_string(item) + " " + std::to_string(n) + " " + std::to_string(answer));
    return answer;
}

VXCT_EXPORT CS_RETCODE ct_data_info(CS_COMMAND* command, CS_INT action, CS_INT item, CS_IODESC* descriptor)
{
    if (!command || !descriptor)
        return CS_FAIL;
    if (action == CS_SET) {
        // The whole descriptor is copied and kept for ct_send, so the caller must set total_txtlen
        // before this call.
        command->descriptor = *descriptor;
        logLine("ct_data_info set " + std::to_string(descriptor->total_txtlen) + " "
            + std::to_string(descriptor->log_on_update));
        return CS_SUCCEED;
    }
    Result* rows = currentRows(command);
    if (action != CS_GET || !rows || !command->row || item < 1 || static_cast<size_t>(item) > rows->columns.size())
        return CS_FAIL;
    const Column& c = rows->columns[static_cast<size_t>(item - 1)];
    // Only a text or image column with a known source table can be written back, since ct_send
    // needs a table to update.
    if ((c.datatype != CS_TEXT_TYPE && c.datatype != CS_IMAGE_TYPE) || c.table.empty())
        return CS_FAIL;
    std::memset(descriptor, 0, sizeof *descriptor);
    descriptor->iotype = CS_IODATA;
    descriptor->datatype = c.datatype;
    // ct_send splits this name at its first dot to get the table and the column.
    const std::string name = c.table + "." + c.origin;
    const size_t n = std::min(name.size(), static_cast<size_t>(CS_OBJ_NAME - 1));
    std::memcpy(descriptor->name, name.data(), n);
    descriptor->namelen = static_cast<CS_INT>(n);
    // rowids runs parallel to the rows, so the index of the last fetched row finds its id. The
    // bytes copied into textptr are the ones ct_send reads back.
    const sqlite3_int64 rowid = rows->rowids[command->rowIndex];
    std::memcpy(descriptor->textptr, &rowid, sizeof rowid);
    descriptor->textptrlen = sizeof rowid;
    descriptor->timestamplen = CS_TS_SIZE;
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_send_data(CS_COMMAND* command, CS_VOID* buffer, CS_INT length)
{
    if (!command || !buffer || length < 0 || command->type != CS_SEND_DATA_CMD)
        return CS_FAIL;
    // Pieces are only gathered here; ct_send checks their total and writes them in one update.
    command->sendData.append(static_cast<const char*>(buffer), static_cast<size_t>(length));
    logLine("ct_send_data " + std::to_string(length));
    return CS_SUCCEED;
}

VXCT_EXPORT CS_RETCODE ct_cancel(CS_CONNECTION* connection, CS_COMMAND* command, CS_INT type)
{
    // The command's own connection takes precedence over the one passed in. With no command the
    // call is logged and succeeds without cancelling anything.
    CS_CONNECTION* owner = command ? command->connection : connection;
    if (!owner || deadConnection(owner, "ct_cancel()"))
        return CS_FAIL;
    logLine("ct_cancel " + std::to_string(type));
    if (!command)
        return CS_SUCCEED;
    // Skips the rows left in the current result, so the next ct_fetch finds none, while later
    // results stay available through ct_results.
    if (type == CS_CANCEL_CURRENT) {
        if (command->hasCurrent)
            command->nextRow = command->current.rows.size();
        return CS_SUCCEED;
    }
    // The other kinds of cancel drop all waiting results and make the command inactive, so
    // ct_command accepts new text again.
    command->results.clear();
    command->hasCurrent = false;
    command->active = false;
    command->building = false;
    return CS_SUCCEED;
}

// ---- Test controls ----

VXCT_EXPORT void vxct_script_message(int number, int severity, const char* text)
{
    CS_SERVERMSG message {};
    message.msgnumber = number;
    message.severity = severity;
    // The text must be a real string, as its length is taken without a null check. The message
    // waits until some connection calls ct_results.
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(CS_MAX_MSG - 1));
    std::memcpy(message.text, text, n);
    message.textlen = static_cast<CS_INT>(n);
    std::lock_guard<std::mutex> guard(g_lock);
    g_scripted.push_back(message);
}

VXCT_EXPORT void vxct_kill_connections()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Only connections with an open database are marked. The database stays open; the calls that
    // check deadConnection fail from then on, and ct_close needs CS_FORCE_CLOSE.
    for (CS_CONNECTION* connection : g_connections)
        if (connection->db)
            connection->dead = true;
}

VXCT_EXPORT const char* vxct_log()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // The returned pointer stays good until the next vxct_log call replaces the copy; new log
    // lines and vxct_clear_log do not affect it.
    g_logCopy = g_log;
    return g_logCopy.c_str();
}

VXCT_EXPORT void vxct_clear_log()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_log.clear();
}
