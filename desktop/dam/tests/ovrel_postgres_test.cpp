// ovrel against a real PostgreSQL server through psqlODBC: wide-character
// columns, the server's SQLSTATE in error texts, large values in chunks and
// the procedure catalog. The program starts its own server in a temporary
// folder on a Unix socket (initdb, pg_ctl; as an unprivileged user when run
// as root) and stops it at the end; without the packages every test is
// skipped with the reason.

#include "dam_host_calls.h"
#include "db2/db2_ids.h"

#include "vxdesktop/desktop_host.h"

#include "testsupport/silent_peer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using damtest::ListVariable;
using vxdesktop::Argument;
using vxdesktop::DesktopHost;

using dam::session::kEncoding;
using dam::session::kLobThreshold;
using dam::session::kLogon;
using dam::session::kRpcDefine;
using dam::statement::kErrorCode;
using dam::statement::kExecDirect;
using dam::statement::kExecute;
using dam::statement::kFetch;
using dam::statement::kNativeErrorText;
using dam::statement::kPrepare;
using dam::statement::kResults;
using dam::statement::kRpc;
using dam::statement::kRpcProcedures;
using dam::statement::kSqlText;
using db2::kSessionId;
using db2::kStatementId;

constexpr const char* kDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
constexpr int kPort = 5432;
// The unprivileged user a server started as root runs as (nobody).
constexpr uid_t kServerUser = 65534;

// Runs a program (as the server's user when we are root) and answers its
// exit status.
int runProgram(const std::vector<std::string>& arguments)
{
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kServerUser) != 0 || setuid(kServerUser) != 0))
            _exit(126);
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the server's user can pass through the folder (and each folder
// above it): a server started as root runs as that user and must reach its
// data folder. A private temporary folder of root's (TMPDIR of mode 700)
// is closed to it.
bool serverUserReaches(const std::string& folder)
{
    if (geteuid() != 0)
        return true;
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kServerUser) != 0 || setuid(kServerUser) != 0)
            _exit(2);
        _exit(access(folder.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The server and the ODBC settings that name it, shared by the program.
class PostgresServer : public ::testing::Environment {
public:
    static std::string& skipReason()
    {
        static std::string reason;
        return reason;
    }

    void SetUp() override
    {
        std::string bin;
        for (const char* version : { "17", "16", "15", "14", "13" }) {
            const std::string candidate = std::string("/usr/lib/postgresql/") + version + "/bin";
            if (std::filesystem::exists(candidate + "/initdb") && std::filesystem::exists(candidate + "/pg_ctl")) {
                bin = candidate;
                break;
            }
        }
        if (bin.empty() || !std::filesystem::exists(kDriver)) {
            skipReason() = "PostgreSQL or psqlODBC is not installed (Debian packages postgresql and "
                           "odbc-postgresql): the tests against PostgreSQL are skipped";
            return;
        }
        m_pgCtl = bin + "/pg_ctl";
        // The temporary folder (TMPDIR), else the system's own, whichever
        // the server's user reaches first; the socket's path stays short.
        std::error_code noTemporary;
        const std::string temporary = std::filesystem::temp_directory_path(noTemporary).string();
        std::string base;
        for (const std::string& candidate : { temporary, std::string("/tmp"), std::string("/var/tmp") }) {
            if (!candidate.empty() && serverUserReaches(candidate)) {
                base = candidate;
                break;
            }
        }
        if (base.empty()) {
            skipReason() = "no temporary folder that the server's unprivileged user (nobody) can reach: neither "
                + (temporary.empty() ? std::string("TMPDIR") : temporary) + " nor /tmp nor /var/tmp";
            return;
        }
        std::string pattern = base + "/vimox-pgXXXXXX";
        if (!mkdtemp(pattern.data())) {
            skipReason() = "no temporary folder for the server in " + base;
            return;
        }
        m_folder = pattern;
        if (geteuid() == 0 && chown(m_folder.c_str(), kServerUser, kServerUser) != 0) {
            skipReason() = "the server's folder cannot be handed to the unprivileged user";
            return;
        }
        const std::string dataFolder = m_folder + "/data";
        if (runProgram({ bin + "/initdb", "-D", dataFolder, "-U", "postgres", "-A", "trust", "--no-sync", "-E", "UTF8",
                "--locale=C" })
            != 0) {
            m_failure = "initdb failed in " + m_folder;
            return;
        }
        // No TCP: only the socket in the folder; pg_ctl -w returns once the
        // server accepts connections.
        if (runProgram({ m_pgCtl, "-D", dataFolder, "-w", "-s", "-l", m_folder + "/server.log", "-o",
                "-k " + m_folder + " -c listen_addresses= -c fsync=off -p " + std::to_string(kPort), "start" })
            != 0) {
            m_failure = "the server did not start; see " + m_folder + "/server.log";
            return;
        }
        m_started = true;
        dlopen("libodbc.so.2", RTLD_NOW | RTLD_NODELETE);
        dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
        dlopen(kDriver, RTLD_NOW | RTLD_NODELETE);
        std::filesystem::create_directories(m_folder + "/odbc/system");
        std::ofstream(m_folder + "/odbc/system/odbcinst.ini") << "[PostgreSQL Unicode]\nDriver=" << kDriver << "\n";
        std::ofstream(m_folder + "/odbc/odbc.ini") << "[pgdb]\nDriver=PostgreSQL Unicode\nServername=" << m_folder
                                                   << "\nPort=" << kPort << "\nDatabase=postgres\nUsername=postgres\n";
        setenv("ODBCSYSINI", (m_folder + "/odbc/system").c_str(), 1);
        setenv("ODBCINI", (m_folder + "/odbc/odbc.ini").c_str(), 1);
    }

    void TearDown() override
    {
        if (m_started)
            runProgram({ m_pgCtl, "-D", m_folder + "/data", "-s", "-m", "immediate", "stop" });
        if (!m_folder.empty() && m_failure.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

    static PostgresServer* instance;
    std::string m_failure;

private:
    std::string m_pgCtl;
    std::string m_folder;
    bool m_started = false;
};

PostgresServer* PostgresServer::instance
    = static_cast<PostgresServer*>(::testing::AddGlobalTestEnvironment(new PostgresServer));

std::string ovrelPath()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return std::string(folder ? folder : ".") + "/ovrel.so";
}

class OvrelPostgres : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PostgresServer::skipReason().empty())
            GTEST_SKIP() << PostgresServer::skipReason();
        ASSERT_EQ(PostgresServer::instance->m_failure, "");
        std::string error;
        ASSERT_TRUE(host.load(ovrelPath(), &error)) << error;
        host.setCalculation("sys(1)", "4.3");
        host.send(ECM_CONNECT);
        session = host.createObject(kSessionId);
        ASSERT_EQ(host.callMethod(session, kLogon, { text("pgdb"), text("postgres"), text("") }).result.text, "1");
        statement = damtest::newStatement(host, session, kStatementId, statements);
        ASSERT_NE(statement, 0);
    }
    void TearDown() override
    {
        for (qlong key : statements)
            host.send(ECM_OBJDESTRUCT, 1, key, 0, {}, kStatementId);
        if (session)
            host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
    }
    static Argument text(const std::string& t) { return Argument::ofText(t); }
    std::string run(const std::string& sql)
    {
        return host.callMethod(statement, kExecDirect, { text(sql) }).result.text;
    }
    std::string get(qlong property) { return host.getProperty(statement, property).result.text; }
    std::vector<std::vector<std::string>> fetchAll()
    {
        ListVariable list;
        fldval rows;
        rows.setLong(100000);
        damtest::rawCall(host, statement, kStatementId, kFetch, { &list.value, &rows });
        return list.rows();
    }

    DesktopHost host;
    qlong session = 0;
    qlong statement = 0;
    std::vector<qlong> statements;
};

// A server that takes the connection and never answers: the logon sets no
// login time-out of its own (0, no limit), so the data source's setting
// bounds it: psqlODBC hands `pqopt` to the PostgreSQL client library, whose
// connect_timeout (here 2 s, its least) covers the connection and the
// log-on together. The logon fails with the driver's text. Needs only the
// driver, not the server.
TEST(OvrelHostilePeer, ASilentServerEndsTheLogonAtTheDataSourcesConnectTimeout)
{
    if (!std::filesystem::exists(kDriver))
        GTEST_SKIP() << "psqlODBC is not installed (Debian package odbc-postgresql)";
    const testsupport::SilentPeer server;
    ASSERT_TRUE(server.listening());
    // Settings of its own, under names the driver manager has not read yet.
    const char* data = std::getenv("VIMOX_DATA_DIR");
    const std::filesystem::path folder
        = std::filesystem::path(data ? data : std::filesystem::temp_directory_path().string()) / "ovrel-silent-peer";
    std::filesystem::create_directories(folder / "system");
    std::ofstream(folder / "system" / "odbcinst.ini") << "[PostgreSQL Unicode]\nDriver=" << kDriver << "\n";
    std::ofstream(folder / "silent.ini") << "[silent]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort="
                                         << server.port()
                                         << "\nDatabase=postgres\nUsername=postgres\npqopt=connect_timeout=2\n";
    struct Restore {
        std::string name;
        std::optional<std::string> before;
        ~Restore()
        {
            if (before)
                setenv(name.c_str(), before->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    };
    const auto previous = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const Restore systemIni { "ODBCSYSINI", previous("ODBCSYSINI") };
    const Restore userIni { "ODBCINI", previous("ODBCINI") };
    setenv("ODBCSYSINI", (folder / "system").c_str(), 1);
    setenv("ODBCINI", (folder / "silent.ini").c_str(), 1);

    DesktopHost host;
    std::string error;
    ASSERT_TRUE(host.load(ovrelPath(), &error)) << error;
    host.setCalculation("sys(1)", "4.3");
    host.send(ECM_CONNECT);
    const qlong session = host.createObject(kSessionId);
    ASSERT_NE(session, 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(host.callMethod(session, kLogon,
                      { Argument::ofText("silent"), Argument::ofText("postgres"), Argument::ofText("") })
                  .result.text,
        "0");
    // Not the endless wait of no limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    const std::string text = host.getProperty(session, dam::session::kNativeErrorText).result.text;
    EXPECT_NE(text.find("timeout expired"), std::string::npos) << text;
    host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
}

TEST_F(OvrelPostgres, WideCharacterColumnsRoundTrip)
{
    ASSERT_EQ(host.setProperty(session, kEncoding, Argument::ofInteger(1)).answer, 1);
    ASSERT_EQ(run("DROP TABLE IF EXISTS words"), "1") << get(kNativeErrorText);
    ASSERT_EQ(run("CREATE TABLE words (n integer, w varchar(20))"), "1") << get(kNativeErrorText);
    // The values are made by the server (the SQL text stays ASCII), so that
    // only the wide columns carry the characters; all of them are in the
    // host's native character set.
    ASSERT_EQ(run("INSERT INTO words VALUES (1, 'Gr' || chr(252) || chr(223) || 'e'), "
                  "(2, 'na' || chr(239) || 've ' || chr(8364))"),
        "1")
        << get(kNativeErrorText);
    ASSERT_EQ(run("SELECT n, w FROM words ORDER BY n"), "1") << get(kNativeErrorText);
    const auto rows = fetchAll();
    ASSERT_EQ(rows.size(), 2u) << get(kNativeErrorText);
    EXPECT_EQ(rows[0], (std::vector<std::string> { "1", "Grüße" }));
    EXPECT_EQ(rows[1], (std::vector<std::string> { "2", "naïve €" }));
}

// $results names the SQL types of date, time and timestamp columns, which
// the driver gives by their ODBC 3 numbers.
TEST_F(OvrelPostgres, ResultsNameDateTimeAndTimestampColumns)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS moments"), "1") << get(kNativeErrorText);
    ASSERT_EQ(run("CREATE TABLE moments (day date, hour time, at timestamp, n integer)"), "1") << get(kNativeErrorText);
    ASSERT_EQ(run("SELECT day, hour, at, n FROM moments"), "1") << get(kNativeErrorText);
    ListVariable results;
    ASSERT_EQ(damtest::rawCall(host, statement, kStatementId, kResults, { &results.value }), "1")
        << get(kNativeErrorText);
    std::vector<std::string> seen;
    for (const auto& row : results.rows())
        seen.push_back(row.at(0) + " " + row.at(2) + "|" + row.at(3));
    EXPECT_EQ(seen, (std::vector<std::string> { "day date|0", "hour time|0", "at timestamp|0", "n integer|0" }));
}

TEST_F(OvrelPostgres, ErrorsCarryTheServersSqlstate)
{
    EXPECT_EQ(run("SELECT * FROM no_such_table"), "0");
    EXPECT_EQ(get(kErrorCode), "-87");
    EXPECT_EQ(get(kNativeErrorText).substr(0, 6), "42P01:") << get(kNativeErrorText);
}

TEST_F(OvrelPostgres, LargeValuesArriveWholeInChunks)
{
    ASSERT_EQ(host.setProperty(session, kLobThreshold, Argument::ofInteger(300)).answer, 1);
    ASSERT_EQ(run("DROP TABLE IF EXISTS large"), "1");
    ASSERT_EQ(run("CREATE TABLE large (i integer, c text)"), "1");
    std::string big;
    for (int i = 0; big.size() < 70000; ++i)
        big += "chunk " + std::to_string(i) + ";";
    ASSERT_EQ(run("INSERT INTO large VALUES (1, '" + big + "'), (2, NULL)"), "1") << get(kNativeErrorText);
    for (const qlong encoding : { 2, 1 }) {
        // Wide chunks end in a zero of two bytes.
        ASSERT_EQ(host.setProperty(session, kEncoding, Argument::ofInteger(encoding)).answer, 1);
        ASSERT_EQ(run("SELECT i, c FROM large ORDER BY i"), "1") << get(kNativeErrorText);
        const auto rows = fetchAll();
        ASSERT_EQ(rows.size(), 2u) << get(kNativeErrorText);
        EXPECT_EQ(rows[0][1].size(), big.size()) << "encoding " << encoding;
        EXPECT_TRUE(rows[0][1] == big) << "encoding " << encoding;
        EXPECT_EQ(rows[1][1], "");
    }
}

// The server types each parameter of a prepared command by how it was
// bound at $prepare: integers, texts, numbers and dates keep their types
// through nulls, a text long enough to go at execution, and executions
// that use the values bound before when the host cannot hand them over.
TEST_F(OvrelPostgres, PreparedVariablesKeepTheirTypesAcrossExecutions)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS prepared"), "1");
    ASSERT_EQ(run("CREATE TABLE prepared (k integer, s varchar(2000), d double precision, t date)"), "1")
        << get(kNativeErrorText);
    const std::string longText = std::string(900, 'y') + "end";
    auto row = [](const std::string& s) { return Argument::ofList({ { "s", 21, 0 } }, { { s } }); };
    ASSERT_TRUE(host.setVariable("cur", row("one")));
    ASSERT_TRUE(host.setVariable("t", Argument::ofDate("2024-02-29")));
    ASSERT_TRUE(host.setVariable("k", Argument::ofInteger(1)));
    ASSERT_TRUE(host.setVariable("d", Argument::ofNumber("2.5")));
    ASSERT_EQ(host.callMethod(statement, kPrepare, { text("INSERT INTO prepared VALUES (@[k], @[cur.s], @[d], @[t])") })
                  .result.text,
        "1")
        << get(kNativeErrorText);
    const struct {
        const char* s; // nullptr: the row variable is gone
        const char* t;
        bool nullNumber;
    } executions[] = {
        { "one", "2024-02-29", false },
        { nullptr, "", true },
        { "long", "2001-12-31", true },
        { nullptr, "", false },
    };
    qlong k = 1;
    for (const auto& e : executions) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(host.setVariable("k", Argument::ofInteger(k++)));
        ASSERT_TRUE(
            host.setVariable("cur", e.s ? row(std::string(e.s) == "long" ? longText : e.s) : Argument::ofText("gone")));
        if (e.s) {
            ASSERT_TRUE(host.setVariable("t", Argument::ofDate(e.t)));
        }
        ASSERT_TRUE(host.setVariable("d", e.nullNumber ? Argument::ofNull(25) : Argument::ofNumber("4.5")));
        ASSERT_EQ(host.callMethod(statement, kExecute, {}).result.text, "1") << get(kNativeErrorText);
    }
    ASSERT_EQ(run("SELECT k, s, d, to_char(t, 'YYYY-MM-DD') FROM prepared ORDER BY k"), "1");
    EXPECT_EQ(fetchAll(),
        (std::vector<std::vector<std::string>> {
            { "1", "one", "4.5", "2024-02-29" },
            { "1", "one", "4.5", "2024-02-29" },
            { "3", longText, "", "2001-12-31" },
            { "3", longText, "", "2001-12-31" },
        }));
}

// $rpc calls a server function through the call escape: an input, an
// input and output, and an output parameter come back into the caller's
// parameters; a function's result becomes $rpcreturnvalue.
TEST_F(OvrelPostgres, ProcedureCallsCopyOutputsBack)
{
    ASSERT_EQ(run("CREATE OR REPLACE FUNCTION addup(a integer, INOUT b integer, OUT c varchar) AS "
                  "'BEGIN b := a + b; c := ''sum '' || b; END' LANGUAGE plpgsql"),
        "1")
        << get(kNativeErrorText);
    ASSERT_EQ(run("CREATE OR REPLACE FUNCTION twice(a integer) RETURNS integer AS 'SELECT a * 2' LANGUAGE sql"), "1")
        << get(kNativeErrorText);
    auto define = [&](const std::string& name, std::vector<std::vector<std::string>> rows) {
        return host
            .callMethod(session, kRpcDefine,
                { text(name),
                    Argument::ofList(
                        { { "type", 26 }, { "subtype", 26 }, { "length", 26 }, { "pass", 26 } }, std::move(rows)) })
            .result.text;
    };
    ASSERT_EQ(define("addup", { { "26", "0", "4", "1" }, { "26", "0", "4", "3" }, { "21", "0", "40", "2" } }), "1");
    vxdesktop::Reply reply
        = host.callMethod(statement, kRpc, { text("addup"), Argument::ofInteger(2), Argument::ofInteger(3), text("") });
    ASSERT_EQ(reply.result.text, "1") << get(kErrorCode) << " " << get(kNativeErrorText);
    EXPECT_EQ(get(kSqlText), "{call addup(?,?,?)}");
    ASSERT_EQ(reply.changed.count(3), 1u);
    EXPECT_EQ(reply.changed.at(3).text, "5");
    ASSERT_EQ(reply.changed.count(4), 1u);
    EXPECT_EQ(reply.changed.at(4).text, "sum 5");
    EXPECT_EQ(reply.changed.count(2), 0u);

    ASSERT_EQ(define("twice", { { "26", "0", "4", "4" }, { "26", "0", "4", "1" } }), "1");
    reply = host.callMethod(statement, kRpc, { text("twice"), Argument::ofInteger(21) });
    ASSERT_EQ(reply.result.text, "1") << get(kErrorCode) << " " << get(kNativeErrorText);
    EXPECT_EQ(get(dam::statement::kReturnValue), "42");
    EXPECT_TRUE(reply.changed.empty());

    // Dates and date-times come back as the host's dates.
    ASSERT_EQ(run("CREATE OR REPLACE FUNCTION shift(d date, OUT n date, INOUT t timestamp) AS "
                  "'BEGIN n := d + 1; t := t + interval ''1 hour''; END' LANGUAGE plpgsql"),
        "1")
        << get(kNativeErrorText);
    ASSERT_EQ(define("shift", { { "23", "1", "0", "1" }, { "23", "1", "0", "2" }, { "23", "4", "0", "3" } }), "1");
    reply = host.callMethod(statement, kRpc,
        { text("shift"), Argument::ofDate("2024-02-28"), Argument::ofDate("2000-01-01"),
            Argument::ofDate("2024-02-28 23:30:00") });
    ASSERT_EQ(reply.result.text, "1") << get(kErrorCode) << " " << get(kNativeErrorText);
    ASSERT_EQ(reply.changed.count(3), 1u);
    EXPECT_EQ(reply.changed.at(3).text, "Feb 29 24");
    ASSERT_EQ(reply.changed.count(4), 1u);
    EXPECT_EQ(reply.changed.at(4).text, "Feb 29 24  00:30:00");

    // A call the server refuses fails with its message.
    ASSERT_EQ(define("nosuch", { { "26", "0", "4", "1" } }), "1");
    EXPECT_EQ(host.callMethod(statement, kRpc, { text("nosuch"), Argument::ofInteger(1) }).result.text, "0");
    EXPECT_EQ(get(kErrorCode), "-81");
    EXPECT_EQ(get(kNativeErrorText).substr(0, 6), "42883:") << get(kNativeErrorText);
}

TEST_F(OvrelPostgres, ProcedureCatalogListsAFunction)
{
    ASSERT_EQ(run("CREATE OR REPLACE FUNCTION twice(a integer) RETURNS integer AS 'SELECT a * 2' LANGUAGE sql"), "1")
        << get(kNativeErrorText);
    ASSERT_EQ(host.callMethod(statement, kRpcProcedures, { text("public") }).result.text, "1") << get(kNativeErrorText);
    bool found = false;
    for (const auto& row : fetchAll())
        for (const std::string& cell : row)
            found = found || cell == "twice";
    EXPECT_TRUE(found);
}

} // namespace

namespace {

// Every cell of each catalog's rows for objects of the test's own, as the
// call level interface's catalog columns map to them.
TEST_F(OvrelPostgres, CatalogRowsCellByCell)
{
    ASSERT_EQ(run("DROP VIEW IF EXISTS catview"), "1");
    ASSERT_EQ(run("DROP TABLE IF EXISTS cat"), "1");
    ASSERT_EQ(run("CREATE TABLE cat (id integer PRIMARY KEY, label varchar(20) NOT NULL, price numeric(8,2))"), "1")
        << get(kNativeErrorText);
    ASSERT_EQ(run("CREATE INDEX catlabel ON cat (label)"), "1");
    ASSERT_EQ(run("CREATE VIEW catview AS SELECT id FROM cat"), "1");
    ASSERT_EQ(run("CREATE OR REPLACE FUNCTION catproc(who varchar, INOUT n integer) AS 'SELECT n' LANGUAGE sql"), "1")
        << get(kNativeErrorText);
    // The rows whose cell `at` starts with "cat" (kEveryRow: every row),
    // each as its cells joined by "|".
    constexpr size_t kEveryRow = 100;
    auto rowsOf = [&](qlong method, const std::vector<Argument>& arguments, size_t at) {
        EXPECT_EQ(host.callMethod(statement, method, arguments).result.text, "1") << get(kNativeErrorText);
        std::vector<std::string> out;
        for (const auto& row : fetchAll()) {
            if (at != kEveryRow && (row.size() <= at || row[at].substr(0, 3) != "cat"))
                continue;
            std::string joined;
            for (size_t i = 0; i < row.size(); ++i)
                joined += (i == 0 ? "" : "|") + row[i];
            out.push_back(joined);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    using Rows = std::vector<std::string>;
    // Owner, name, type, description.
    EXPECT_EQ(rowsOf(dam::statement::kTables, { Argument::ofInteger(0), text("public") }, 1),
        (Rows { "public|catview|1159||", "public|cat|1158||" }));
    // Catalog, owner, column, type text, type, subtype, SQL type, length,
    // scale, null, index, primary key (the server's own), description.
    EXPECT_EQ(rowsOf(dam::statement::kColumns, { text("cat") }, kEveryRow),
        (Rows { "postgres|public|id|Long integer|26|0|int4|0|0|1|3|2||",
            "postgres|public|label|Character 20|21|0|varchar|20|0|1|3|1||",
            "postgres|public|price|Number 2 dp|25|2|numeric|0|2|2|3|1||" }));
    // Catalog, owner, column, index, unique, position.
    EXPECT_EQ(rowsOf(dam::statement::kIndexes, { text("cat"), Argument::ofInteger(2) }, 3),
        (Rows { "postgres|public|id|cat_pkey|2|1|", "postgres|public|label|catlabel|1|1|" }));
    EXPECT_EQ(rowsOf(kRpcProcedures, { text("public") }, 2), (Rows { "|public|catproc|" }));
    // Type and subtype left empty, length, pass type, procedure and
    // description left empty, catalog, owner, parameter, type text, SQL
    // type, scale, info row.
    EXPECT_EQ(rowsOf(dam::statement::kRpcParameters, { text("catproc") }, kEveryRow),
        (Rows { "||0|3|||postgres|public|n|Long integer|int4|0|",
            "||255|1|||postgres|public|who|Character 255|varchar|0|" }));
}

// A name pattern lists the columns of every table it matches, and each row
// answers from its own table's primary key. Quoted names keep their case:
// "Id" and id are two columns, and only the key answers yes.
TEST_F(OvrelPostgres, ColumnsOfAPatternNameEachTablesKeys)
{
    ASSERT_EQ(run("DROP TABLE IF EXISTS adup, bdup, cdup"), "1") << get(kNativeErrorText);
    ASSERT_EQ(run("CREATE TABLE adup (aid integer PRIMARY KEY, aname varchar(8))"), "1") << get(kNativeErrorText);
    ASSERT_EQ(run("CREATE TABLE bdup (bid integer, bcode integer PRIMARY KEY)"), "1") << get(kNativeErrorText);
    ASSERT_EQ(run("CREATE TABLE cdup (\"Id\" integer PRIMARY KEY, id integer)"), "1") << get(kNativeErrorText);
    ASSERT_EQ(host.callMethod(statement, dam::statement::kColumns, { text("%dup") }).result.text, "1")
        << get(kNativeErrorText);
    std::vector<std::string> keys;
    for (const auto& row : fetchAll())
        keys.push_back(row[2] + "=" + row[11]);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string> { "Id=2", "aid=2", "aname=1", "bcode=2", "bid=1", "id=1" }));
}

} // namespace
