// Fetching a million rows (integer, 20-character text, double; the
// environment variable DAM_FETCH_BENCH_ROWS gives another count) through
// ovrel in the desktop runtime stand-in, in batches into a host list, beside
// a plain SQLite prepare and step loop over the same columns and file, and
// beside two bare ODBC loops over the same driver and file: a block of bound
// rows (the driver's own ceiling for what ovrel can reach) and a row at a
// time with each cell read by SQLGetData (the loop most programs write).
// $fetchtofile writes the same rows to a file (native encoding, a
// column-name header): its time over the batch fetch's is the module reading
// every cell of the fetched list and writing the rows. The batch fetch
// prints its processor time a row (cpu_ns_row), each bare loop's from its
// run in the same process just before (block_ns_row, rows_ns_row; timed by
// the batch fetch itself when they did not run) and its ratio over each
// (cpu_ratio_block, cpu_ratio_rows; below 1 is faster).

#include "fetch_bench_odbc.h"
#include "odbc_fixture.h"

#include "vxdesktop/desktop_host.h"

#include "dam/dam_ids.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using vxdesktop::Argument;
using vxdesktop::DesktopHost;

// A million rows; DAM_FETCH_BENCH_ROWS sets fewer (or more) for a profile.
int rowCount()
{
    static const int rows = [] {
        const char* text = std::getenv("DAM_FETCH_BENCH_ROWS");
        const long n = text ? std::strtol(text, nullptr, 10) : 0;
        return n > 0 && n <= 100000000 ? static_cast<int>(n) : 1000000;
    }();
    return rows;
}
constexpr qlong kRowsPerFetch = 10000;
// Rows of one batch ($batchsize) and of the bare loop's block.
constexpr qlong kBatchRows = 1000;

std::string databasePath()
{
    return OdbcFolder::shared().path() + "/test.db";
}

// Makes the table once per process.
bool makeTable()
{
    static bool made = false;
    if (made)
        return true;
    sqlite3* db = nullptr;
    if (sqlite3_open(databasePath().c_str(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db,
        "DROP TABLE IF EXISTS million; CREATE TABLE million (i INTEGER, s VARCHAR(20), d DOUBLE);"
        "BEGIN",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO million VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < rowCount(); ++i) {
        char text[21];
        std::snprintf(text, sizeof text, "text%016d", i);
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_text(insert, 2, text, 20, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, i + 0.25);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    made = true;
    return true;
}

// Processor time of this thread in seconds (as the benchmark's own CPU
// column counts it).
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Each bare loop's processor seconds a row, from its last run in this
// process; 0 before it has run.
double g_blockSecondsPerRow = 0;
double g_rowsSecondsPerRow = 0;

// Reads the table once through a bare loop (the block or the row-at-a-time
// one) and keeps its time a row; false when the loop fails.
bool timeBareLoop(BareOdbcLoop& loop, bool rowAtATime, int64_t* rowsRead = nullptr)
{
    constexpr const char* kQuery = "SELECT i, s, d FROM million";
    const double start = threadSeconds();
    const int64_t read = rowAtATime ? loop.readRows(kQuery) : loop.readAll(kQuery);
    if (read <= 0)
        return false;
    (rowAtATime ? g_rowsSecondsPerRow : g_blockSecondsPerRow) = (threadSeconds() - start) / static_cast<double>(read);
    if (rowsRead)
        *rowsRead += read;
    return true;
}

void BM_RawSqliteStep(benchmark::State& state)
{
    if (!makeTable()) {
        state.SkipWithError("no database");
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open(databasePath().c_str(), &db);
    int64_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT i, s, d FROM million", -1, &select, nullptr);
        int64_t sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_int(select, 0);
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            benchmark::DoNotOptimize(sqlite3_column_double(select, 2));
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void bareOdbc(benchmark::State& state, bool rowAtATime)
{
    if (!makeTable()) {
        state.SkipWithError("no database");
        return;
    }
    BareOdbcLoop loop;
    if (!loop.connect("testdb", static_cast<size_t>(kBatchRows))) {
        state.SkipWithError("no ODBC connection");
        return;
    }
    int64_t rows = 0;
    for (auto _ : state) {
        if (!timeBareLoop(loop, rowAtATime, &rows)) {
            state.SkipWithError("the bare ODBC loop failed");
            return;
        }
    }
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_BareOdbcBlock(benchmark::State& state)
{
    bareOdbc(state, false);
}

void BM_BareOdbcRows(benchmark::State& state)
{
    bareOdbc(state, true);
}

// A statement of ovrel on the table's database, logged on.
struct OvrelStatement {
    DesktopHost host;
    qlong session = 0;
    qlong statement = 0;

    bool open(benchmark::State& state)
    {
        if (!makeTable()) {
            state.SkipWithError("no database");
            return false;
        }
        const char* folder = std::getenv("VX_BIN_DIR");
        if (!host.load(std::string(folder ? folder : ".") + "/ovrel.so")) {
            state.SkipWithError("ovrel.so not found (set VX_BIN_DIR)");
            return false;
        }
        host.setCalculation("sys(1)", "4.3");
        host.send(ECM_CONNECT);
        session = host.createObject(19);
        host.callMethod(session, dam::session::kLogon,
            { Argument::ofText("testdb"), Argument::ofText("u"), Argument::ofText("p") });
        host.callMethod(session, dam::session::kNewStatement, {});
        for (qlong key = session + 1; key < session + 10 && !statement; ++key)
            if (host.object(key) && host.object(key)->compId == 20)
                statement = key;
        host.setProperty(statement, dam::statement::kMaxBufferSize, Argument::ofInteger(1000000));
        host.setProperty(statement, dam::statement::kBatchSize, Argument::ofInteger(kBatchRows));
        return true;
    }

    // A statement method through the entry, with parameter records of our
    // own (the stand-in's arguments cannot carry lists, booleans or
    // constants); the method's answer, 2 when it gave none.
    qlong call(qlong method, const std::vector<fldval*>& values)
    {
        EXTCompInfo eci {};
        host.fillTables(eci, 20);
        std::vector<tag_EXTParamInfo> params(values.size() + 1);
        fldval resultValue;
        params[0].mValue = &resultValue;
        for (size_t i = 0; i < params.size(); ++i) {
            params[i].mId = static_cast<qlong>(method);
            if (i > 0) {
                params[i].mValue = values[i - 1];
                params[i].mNumber = static_cast<qlong>(i);
            }
            if (i + 1 < params.size())
                params[i].mNext = &params[i + 1];
        }
        eci.mParamFirst = &params[0];
        host.entry()(nullptr, ECM_METHODCALL, 0, statement, &eci);
        qlong answer = 2;
        for (tag_EXTParamInfo* p = eci.mParamFirst; p; p = p->mNext)
            if (p->mNumber == 0 && (p->mOwnerFlags & kParamAddedByExternal) && p->mValue)
                answer = static_cast<fldval*>(p->mValue)->getLong();
        host.entry()(nullptr, ECM_MEMORYDELETION, 0, 0, &eci);
        return answer;
    }

    ~OvrelStatement()
    {
        if (statement)
            host.send(ECM_OBJDESTRUCT, 1, statement, 0, {}, 20);
        if (session)
            host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, 19);
    }
};

void BM_OvrelFetchBatches(benchmark::State& state)
{
    OvrelStatement ovrel;
    if (!ovrel.open(state))
        return;
    // Run without the bare loops: they are timed here, before the fetches.
    if (g_blockSecondsPerRow == 0 || g_rowsSecondsPerRow == 0) {
        BareOdbcLoop loop;
        if (!loop.connect("testdb", static_cast<size_t>(kBatchRows))
            || (g_blockSecondsPerRow == 0 && !timeBareLoop(loop, false))
            || (g_rowsSecondsPerRow == 0 && !timeBareLoop(loop, true))) {
            state.SkipWithError("a bare ODBC loop failed");
            return;
        }
    }
    fldval list;
    list.setList(new lsttype(listOrdinary), qtrue, qfalse);
    fldval count;
    count.setLong(kRowsPerFetch);
    int64_t rows = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        ovrel.host.callMethod(ovrel.statement, 9111, { Argument::ofText("SELECT i, s, d FROM million") });
        for (;;) {
            const qlong answer = ovrel.call(dam::statement::kFetch, { &list, &count });
            rows += list.data.list->rowCnt();
            if (answer != 0)
                break;
        }
        seconds += threadSeconds() - start;
    }
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    if (rows > 0) {
        const double perRow = seconds / static_cast<double>(rows);
        state.counters["cpu_ns_row"] = perRow * 1e9;
        state.counters["block_ns_row"] = g_blockSecondsPerRow * 1e9;
        state.counters["rows_ns_row"] = g_rowsSecondsPerRow * 1e9;
        state.counters["cpu_ratio_block"] = perRow / g_blockSecondsPerRow;
        state.counters["cpu_ratio_rows"] = perRow / g_rowsSecondsPerRow;
    }
}

void BM_OvrelFetchToFile(benchmark::State& state)
{
    OvrelStatement ovrel;
    if (!ovrel.open(state))
        return;
    const std::string path = OdbcFolder::shared().path() + "/million.txt";
    fldval name, count, append, names, encoding;
    vxdesktop::setValueText(name, vxdesktop::utf8ToUnicode(path));
    count.setLong(rowCount());
    append.setLong(1);
    append.type = fftBoolean;
    names.setLong(2);
    names.type = fftBoolean;
    encoding.setLong(1508); // the native set, written as it is
    encoding.type = fftConstant;
    int64_t rows = 0;
    for (auto _ : state) {
        ovrel.host.callMethod(ovrel.statement, 9111, { Argument::ofText("SELECT i, s, d FROM million") });
        if (ovrel.call(dam::statement::kFetchToFile, { &name, &count, &append, &names, &encoding }) == 2) {
            state.SkipWithError("$fetchtofile failed");
            return;
        }
        rows += rowCount();
    }
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(BM_RawSqliteStep)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareOdbcBlock)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareOdbcRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OvrelFetchBatches)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OvrelFetchToFile)->Unit(benchmark::kMillisecond)->Iterations(1);
