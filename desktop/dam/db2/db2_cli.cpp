/*
 * Fills one process-wide table of CLI function pointers through the library's ordinal lookup and
 * lends it out as a const pointer. The first call of db2Cli() runs the import under a once flag;
 * later calls, from whichever thread, get the same answer. A partly filled table is not handed
 * out: one missing ordinal that is required makes the answer null.
 */
#include "db2_cli.h"

#include <mutex>

void* db2CliOrdinalEntry(const char* entryName);

namespace {

// Resolves an ordinal into a typed function pointer; false when missing.
template <typename Proc> bool resolve(db2cli::OrdinalProc lookup, unsigned ordinal, Proc& proc)
{
    proc = reinterpret_cast<Proc>(lookup(ordinal));
    return proc != nullptr;
}

bool importAll(Db2Cli& cli)
{
    auto lookup = reinterpret_cast<db2cli::OrdinalProc>(db2CliOrdinalEntry(db2cli::kOrdinalEntry));
    if (!lookup)
        return false;
    using namespace db2cli;
    // The chain stops at the first ordinal that is missing, so the pointers after it stay null
    // from the table's zero initialisation.
    const bool all = resolve(lookup, kAllocConnect, cli.allocConnect) && resolve(lookup, kAllocEnv, cli.allocEnv)
        && resolve(lookup, kAllocStmt, cli.allocStmt) && resolve(lookup, kBindCol, cli.bindCol)
        && resolve(lookup, kConnect, cli.connect) && resolve(lookup, kDescribeCol, cli.describeCol)
        && resolve(lookup, kDisconnect, cli.disconnect) && resolve(lookup, kError, cli.error)
        && resolve(lookup, kExecDirect, cli.execDirect) && resolve(lookup, kExecute, cli.execute)
        && resolve(lookup, kFreeConnect, cli.freeConnect) && resolve(lookup, kFreeEnv, cli.freeEnv)
        && resolve(lookup, kFreeStmt, cli.freeStmt) && resolve(lookup, kNumResultCols, cli.numResultCols)
        && resolve(lookup, kPrepare, cli.prepare) && resolve(lookup, kRowCount, cli.rowCount)
        && resolve(lookup, kTransact, cli.transact) && resolve(lookup, kColumns, cli.columns)
        && resolve(lookup, kGetData, cli.getData) && resolve(lookup, kGetInfo, cli.getInfo)
        && resolve(lookup, kParamData, cli.paramData) && resolve(lookup, kPutData, cli.putData)
        && resolve(lookup, kSetConnectOption, cli.setConnectOption) && resolve(lookup, kStatistics, cli.statistics)
        && resolve(lookup, kTables, cli.tables) && resolve(lookup, kMoreResults, cli.moreResults)
        && resolve(lookup, kProcedureColumns, cli.procedureColumns) && resolve(lookup, kProcedures, cli.procedures)
        && resolve(lookup, kBindParameter, cli.bindParameter) && resolve(lookup, kSetConnectAttr, cli.setConnectAttr)
        && resolve(lookup, kSetStmtAttr, cli.setStmtAttr) && resolve(lookup, kDataSources, cli.dataSources)
        && resolve(lookup, kFetchScroll, cli.fetchScroll);
    // The result is ignored, so the import succeeds without this ordinal; a caller has to test
    // primaryKeys for null first.
    resolve(lookup, kPrimaryKeys, cli.primaryKeys);
    return all;
}

} // namespace

const Db2Cli* db2Cli()
{
    static Db2Cli cli {};
    static bool imported = false;
    static std::once_flag once;
    // A failed import returns normally, which sets the flag for good: the library is not tried
    // again in this process.
    std::call_once(once, [] { imported = importAll(cli); });
    return imported ? &cli : nullptr;
}
