// The CT-Library stand-in's commands: language text, procedures and the
// system views, run over SQLite.

#include "ctlib_state.h"

namespace vxct {

void bindParameter(sqlite3_stmt* statement, int index, const Parameter& p)
{
    const bool isNull = !p.data || (p.indicator && *p.indicator == -1) || (p.length && *p.length == 0);
    if (isNull) {
        sqlite3_bind_null(statement, index);
        return;
    }
    Value v;
    const CS_INT length = p.length ? *p.length : p.format.maxlength;
    if (!valueFromNative(p.format.datatype, p.data, length, v)) {
        sqlite3_bind_null(statement, index);
        return;
    }
    switch (v.kind) {
    case SQLITE_INTEGER:
        sqlite3_bind_int64(statement, index, v.integer);
        break;
    case SQLITE_FLOAT:
        sqlite3_bind_double(statement, index, v.number);
        break;
    case SQLITE_BLOB:
        sqlite3_bind_blob(statement, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_text(statement, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    }
}

// Runs every statement of a text; a failing statement gives a server
// message and CS_CMD_FAIL. `hideRowid` marks a first column added to learn
// the rows of a single table.
bool runText(CS_COMMAND* command, std::string text, const std::vector<Parameter>& parameters, CS_INT rowType)
{
    CS_CONNECTION* connection = command->connection;
    // The server's version variable.
    for (size_t at = text.find("@@version"); at != std::string::npos; at = text.find("@@version")) {
        std::string version = "'Vimox CT stand-in over SQLite " + std::string(sqlite3_libversion()) + "'";
        text.replace(at, 9, version);
    }
    const char* tail = text.c_str();
    while (tail && *tail) {
        while (*tail == ' ' || *tail == '\n' || *tail == '\t' || *tail == ';')
            ++tail;
        if (!*tail)
            break;
        // "output select ..." (meant for procedure bodies) gives the
        // procedure's output parameters: its row is a parameter result.
        CS_INT statementType = rowType;
        if (rowType == CS_ROW_RESULT && lower(std::string(tail, strnlen(tail, 7))) == "output ") {
            statementType = CS_PARAM_RESULT;
            tail += 7;
        }
        sqlite3_stmt* statement = nullptr;
        const char* next = nullptr;
        if (sqlite3_prepare_v2(connection->db, tail, -1, &statement, &next) != SQLITE_OK) {
            serverMessage(connection, 7001, 16, sqlite3_errmsg(connection->db));
            Result failed;
            failed.type = CS_CMD_FAIL;
            command->results.push_back(failed);
            return false;
        }
        const std::string one(tail, static_cast<size_t>(next - tail));
        tail = next;
        if (!statement)
            continue;
        // A plain select of one table also learns each row's rowid, for
        // the I/O descriptors of its text and image columns.
        bool hidden = false;
        const int count = sqlite3_column_count(statement);
        if (count > 0 && lower(one).rfind("select ", 0) == 0) {
            const char* table = sqlite3_column_table_name(statement, 0);
            bool single = table != nullptr;
            for (int i = 1; single && i < count; ++i) {
                const char* other = sqlite3_column_table_name(statement, i);
                single = other && std::strcmp(other, table) == 0;
            }
            sqlite3_stmt* withRowid = nullptr;
            if (single
                && sqlite3_prepare_v2(
                       connection->db, ("select _rowid_, " + one.substr(7)).c_str(), -1, &withRowid, nullptr)
                    == SQLITE_OK) {
                sqlite3_finalize(statement);
                statement = withRowid;
                hidden = true;
            }
        }
        for (size_t i = 0; i < parameters.size(); ++i) {
            const std::string name = "@" + std::to_string(i + 1);
            int index = sqlite3_bind_parameter_index(statement, name.c_str());
            if (index == 0 && i < static_cast<size_t>(sqlite3_bind_parameter_count(statement)))
                index = static_cast<int>(i + 1);
            if (index > 0)
                bindParameter(statement, index, parameters[i]);
        }
        Result rows;
        rows.type = statementType;
        const int first = hidden ? 1 : 0;
        const int columns = sqlite3_column_count(statement);
        for (int i = first; i < columns; ++i) {
            const char* declared = sqlite3_column_decltype(statement, i);
            Column c = typeOfDeclaration(declared ? declared : "");
            c.name = sqlite3_column_name(statement, i);
            const char* table = sqlite3_column_table_name(statement, i);
            const char* origin = sqlite3_column_origin_name(statement, i);
            c.table = table ? table : "";
            c.origin = origin ? origin : "";
            rows.columns.push_back(c);
        }
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<Value> row;
            for (int i = first; i < columns; ++i) {
                Value v;
                v.kind = sqlite3_column_type(statement, i);
                if (v.kind == SQLITE_INTEGER)
                    v.integer = sqlite3_column_int64(statement, i);
                else if (v.kind == SQLITE_FLOAT)
                    v.number = sqlite3_column_double(statement, i);
                else if (v.kind != SQLITE_NULL) {
                    const void* blob = sqlite3_column_blob(statement, i);
                    v.bytes.assign(
                        static_cast<const char*>(blob), static_cast<size_t>(sqlite3_column_bytes(statement, i)));
                }
                row.push_back(std::move(v));
            }
            rows.rowids.push_back(hidden ? sqlite3_column_int64(statement, 0) : 0);
            rows.rows.push_back(std::move(row));
        }
        const bool ok = step == SQLITE_DONE;
        if (!ok)
            serverMessage(connection, 7000 + sqlite3_errcode(connection->db), 16, sqlite3_errmsg(connection->db));
        const int changes = sqlite3_changes(connection->db);
        const bool readOnly = sqlite3_stmt_readonly(statement);
        sqlite3_finalize(statement);
        if (!ok) {
            Result failed;
            failed.type = CS_CMD_FAIL;
            command->results.push_back(failed);
            return false;
        }
        if (columns > first) {
            // Columns without a declared type take their type from the
            // first value that is not null.
            for (size_t i = 0; i < rows.columns.size(); ++i) {
                Column& c = rows.columns[i];
                if (c.datatype != -1)
                    continue;
                c.datatype = CS_CHAR_TYPE;
                c.maxlength = 1;
                for (const auto& row : rows.rows) {
                    const Value& v = row[i];
                    if (v.kind == SQLITE_INTEGER) {
                        c.datatype = CS_INT_TYPE;
                        c.maxlength = 4;
                        break;
                    }
                    if (v.kind == SQLITE_FLOAT) {
                        c.datatype = CS_FLOAT_TYPE;
                        c.maxlength = 8;
                        break;
                    }
                    if (v.kind == SQLITE_BLOB) {
                        c.datatype = CS_BINARY_TYPE;
                        c.maxlength = std::max<CS_INT>(1, static_cast<CS_INT>(v.bytes.size()));
                        break;
                    }
                    if (v.kind == SQLITE_TEXT)
                        c.maxlength
                            = std::max<CS_INT>(std::max<CS_INT>(c.maxlength, 255), static_cast<CS_INT>(v.bytes.size()));
                }
            }
            const CS_INT fetched = static_cast<CS_INT>(rows.rows.size());
            command->results.push_back(std::move(rows));
            Result done;
            done.type = CS_CMD_DONE;
            done.count = fetched;
            command->results.push_back(done);
        } else {
            Result done;
            done.type = CS_CMD_DONE;
            done.count = readOnly ? -1 : changes;
            command->results.push_back(done);
        }
    }
    return true;
}

// Named arguments of a procedure call in text: @name = value, where a
// value is 'text', "text", NULL or a number.
std::map<std::string, Value> procedureArguments(const std::string& text)
{
    std::map<std::string, Value> arguments;
    size_t at = 0;
    while ((at = text.find('@', at)) != std::string::npos) {
        size_t end = at + 1;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            ++end;
        const std::string name = lower(text.substr(at + 1, end - at - 1));
        size_t value = text.find('=', end);
        if (value == std::string::npos)
            break;
        ++value;
        while (value < text.size() && text[value] == ' ')
            ++value;
        Value v;
        if (value < text.size() && (text[value] == '\'' || text[value] == '"')) {
            const char quote = text[value];
            size_t i = value + 1;
            while (i < text.size()) {
                if (text[i] == quote) {
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        v.bytes += quote;
                        i += 2;
                        continue;
                    }
                    break;
                }
                v.bytes += text[i++];
            }
            v.kind = SQLITE_TEXT;
            at = i + 1;
        } else {
            size_t i = value;
            while (i < text.size() && text[i] != ',')
                ++i;
            std::string word = text.substr(value, i - value);
            while (!word.empty() && word.back() == ' ')
                word.pop_back();
            v.kind = lower(word) == "null" ? SQLITE_NULL : SQLITE_TEXT;
            v.bytes = word;
            at = i;
        }
        arguments[name] = v;
    }
    return arguments;
}

Parameter textParameter(const std::string& text, std::vector<std::string>& keep)
{
    keep.push_back(text);
    Parameter p;
    p.format.datatype = CS_CHAR_TYPE;
    p.format.maxlength = static_cast<CS_INT>(keep.back().size());
    p.data = keep.back().data();
    p.length = nullptr;
    return p;
}

bool runProcedure(CS_COMMAND* command, const std::string& name, const std::vector<Parameter>& parameters,
    const std::string& argumentText)
{
    CS_CONNECTION* connection = command->connection;
    const std::string procedure = lower(name);
    std::vector<std::string> keep;
    keep.reserve(8);
    if (procedure == "sp_tables") {
        auto arguments = procedureArguments(argumentText);
        const std::string pattern = arguments.count("table_name") ? arguments["table_name"].bytes : "%";
        const std::string owner = arguments.count("table_owner") ? arguments["table_owner"].bytes : "%";
        const std::string types = arguments.count("table_type") ? arguments["table_type"].bytes : "'TABLE','VIEW'";
        std::string kinds;
        if (types.find("'TABLE'") != std::string::npos)
            kinds += "'table'";
        if (types.find("'VIEW'") != std::string::npos)
            kinds += std::string(kinds.empty() ? "" : ",") + "'view'";
        if (kinds.empty())
            kinds = "''";
        std::vector<Parameter> values = { textParameter(pattern, keep), textParameter(owner, keep) };
        return runText(command,
            "select NULL as table_qualifier, vxct_user() as table_owner, cast(name as varchar(255)) as table_name,"
            " case type when 'table' then 'TABLE' else 'VIEW' end as table_type, NULL as remarks"
            " from main.sqlite_master where type in ("
                + kinds
                + ") and name like @1 and vxct_user() like @2"
                  " and name not like 'sqlite_%' and name not like 'vxct_%' order by name",
            values, CS_ROW_RESULT);
    }
    if (procedure == "sp_statistics") {
        auto arguments = procedureArguments(argumentText);
        const std::string table = arguments.count("table_name") ? arguments["table_name"].bytes : "";
        const std::string owner = arguments.count("table_owner") ? arguments["table_owner"].bytes : "%";
        std::vector<Parameter> values = { textParameter(table, keep), textParameter(owner, keep) };
        return runText(command,
            "select NULL as table_qualifier, vxct_user() as table_owner, @1 as table_name, NULL as non_unique,"
            " NULL as index_qualifier, NULL as index_name, 0 as type, NULL as seq_in_index, NULL as column_name,"
            " NULL as collation, NULL as cardinality, NULL as pages where vxct_user() like @2"
            " union all select NULL, vxct_user(), @1, case when il.\"unique\" then 0 else 1 end, @1,"
            " cast(il.name as varchar(255)), 3, ii.seqno + 1, cast(ii.name as varchar(255)), 'A', NULL, NULL from "
            "pragma_index_list(@1) il, pragma_index_info(il.name) ii"
            " where vxct_user() like @2",
            values, CS_ROW_RESULT);
    }
    sqlite3_stmt* lookup = nullptr;
    std::string body;
    int status = 0;
    bool found = false;
    if (sqlite3_prepare_v2(
            connection->db, "select body, status from vxct_procedures where name = ?1", -1, &lookup, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(lookup, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(lookup) == SQLITE_ROW) {
            found = true;
            const unsigned char* text = sqlite3_column_text(lookup, 0);
            body = text ? reinterpret_cast<const char*>(text) : "";
            status = sqlite3_column_int(lookup, 1);
        }
    }
    sqlite3_finalize(lookup);
    if (!found) {
        serverMessage(connection, 2812, 16, "Stored procedure '" + name + "' not found.");
        Result failed;
        failed.type = CS_CMD_FAIL;
        command->results.push_back(failed);
        return false;
    }
    if (!body.empty() && !runText(command, body, parameters, CS_ROW_RESULT))
        return false;
    Result result;
    result.type = CS_STATUS_RESULT;
    Column c;
    c.name = "status";
    c.datatype = CS_INT_TYPE;
    c.maxlength = 4;
    result.columns.push_back(c);
    Value v;
    v.kind = SQLITE_INTEGER;
    v.integer = status;
    result.rows.push_back({ v });
    result.rowids.push_back(0);
    command->results.push_back(std::move(result));
    Result done;
    done.type = CS_CMD_DONE;
    command->results.push_back(done);
    return true;
}

void sqlUser(sqlite3_context* context, int, sqlite3_value**)
{
    auto* connection = static_cast<CS_CONNECTION*>(sqlite3_user_data(context));
    sqlite3_result_text(context, connection->user.c_str(), -1, SQLITE_TRANSIENT);
}

void sqlTypeInfo(sqlite3_context* context, int, sqlite3_value** values)
{
    const unsigned char* text = sqlite3_value_text(values[0]);
    Column c = typeOfDeclaration(text ? reinterpret_cast<const char*>(text) : "");
    const long which = reinterpret_cast<long>(sqlite3_user_data(context));
    if (c.datatype == -1)
        c = typeOfDeclaration("varchar(255)");
    if (which == 0)
        sqlite3_result_int(context, typeCode(c));
    else if (which == 1)
        sqlite3_result_int(context, c.datatype == CS_TEXT_TYPE || c.datatype == CS_IMAGE_TYPE ? 16 : c.maxlength);
    else
        sqlite3_result_int(context, c.scale);
}

// index_col(table, index id, n, owner id): the n-th column of an index.
void sqlIndexColumn(sqlite3_context* context, int, sqlite3_value** values)
{
    sqlite3* db = sqlite3_context_db_handle(context);
    const unsigned char* table = sqlite3_value_text(values[0]);
    const int index = sqlite3_value_int(values[1]);
    const int n = sqlite3_value_int(values[2]);
    sqlite3_stmt* statement = nullptr;
    if (!table
        || sqlite3_prepare_v2(db,
               "select ii.name from pragma_index_list(?1) il, pragma_index_info(il.name) ii"
               " where il.seq = ?2 and ii.seqno = ?3",
               -1, &statement, nullptr)
            != SQLITE_OK) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_bind_text(statement, 1, reinterpret_cast<const char*>(table), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 2, index - 1);
    sqlite3_bind_int(statement, 3, n - 1);
    if (sqlite3_step(statement) == SQLITE_ROW)
        sqlite3_result_text(
            context, reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), -1, SQLITE_TRANSIENT);
    else
        sqlite3_result_null(context);
    sqlite3_finalize(statement);
}

// The system tables of the server, as views over SQLite's own catalog.
const char* const kSystemViews = R"(
create temp view sysusers as select 1 as uid, vxct_user() as name;
create temp view sysobjects as select rowid as id, name, 1 as uid,
  case type when 'table' then 'U' else 'V' end as type
  from main.sqlite_master where type in ('table', 'view');
create temp view syscolumns as select o.id as id, p.cid + 1 as colid, p.name as name,
  vxct_type_code(p.type) as type, vxct_type_length(p.type) as length, vxct_type_scale(p.type) as scale,
  case when p."notnull" then 0 else 8 end as status
  from sysobjects o, pragma_table_info(o.name) p;
create temp view sysindexes as select o.id as id, il.seq + 1 as indid, il.name as name,
  case when il.origin = 'pk' then 2048 else 0 end as status,
  case when il."unique" then 2 else 0 end as status2
  from sysobjects o, pragma_index_list(o.name) il;
create table if not exists main.vxct_procedures (name text primary key, body text, status int);
)";

// The databases live in the test data folder, made when missing.
std::string dataFolder()
{
    const char* folder = std::getenv("VIMOX_DATA_DIR");
    std::string path = folder && *folder ? folder : "/tmp";
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0700);
        if (at == std::string::npos)
            break;
    }
    return path;
}

Result* currentRows(CS_COMMAND* command)
{
    if (!command->hasCurrent)
        return nullptr;
    const CS_INT t = command->current.type;
    if (t == CS_ROW_RESULT || t == CS_CURSOR_RESULT || t == CS_PARAM_RESULT || t == CS_STATUS_RESULT
        || t == CS_COMPUTE_RESULT)
        return &command->current;
    return nullptr;
}

} // namespace vxct
