#pragma once

// The CLI functions ovrel calls, imported by ordinal from DB2CLI.so (the
// platform layer finds "DB2CLI.dll" as DB2CLI.so in the externals'
// folder). The library is loaded once and stays for the process.

#include "cli/db2cli.h"

struct Db2Cli {
    db2cli::AllocConnectProc allocConnect;
    db2cli::AllocEnvProc allocEnv;
    db2cli::AllocStmtProc allocStmt;
    db2cli::BindColProc bindCol;
    db2cli::ConnectProc connect;
    db2cli::DescribeColProc describeCol;
    db2cli::DisconnectProc disconnect;
    db2cli::ErrorProc error;
    db2cli::TextProc execDirect;
    db2cli::StatementProc execute;
    db2cli::HandleProc freeConnect;
    db2cli::HandleProc freeEnv;
    db2cli::FreeStmtProc freeStmt;
    db2cli::NumResultColsProc numResultCols;
    db2cli::TextProc prepare;
    db2cli::RowCountProc rowCount;
    db2cli::TransactProc transact;
    db2cli::CatalogProc columns;
    db2cli::GetDataProc getData;
    db2cli::GetInfoProc getInfo;
    db2cli::ParamDataProc paramData;
    db2cli::PutDataProc putData;
    db2cli::SetConnectOptionProc setConnectOption;
    db2cli::StatisticsProc statistics;
    db2cli::CatalogProc tables;
    db2cli::StatementProc moreResults;
    db2cli::CatalogProc procedureColumns;
    db2cli::ProceduresProc procedures;
    db2cli::BindParameterProc bindParameter;
    db2cli::SetConnectAttrProc setConnectAttr;
    db2cli::SetStmtAttrProc setStmtAttr;
    db2cli::DataSourcesProc dataSources;
    db2cli::FetchScrollProc fetchScroll;
    // Optional: null when the library lacks it (the primary keys of a
    // table are then not known).
    db2cli::ProceduresProc primaryKeys;
};

// The imported functions; null when the library or one of the ordinals
// that are not optional cannot be had (every CLI call then fails).
const Db2Cli* db2Cli();
