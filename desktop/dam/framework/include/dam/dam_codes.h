/*
 * Gives the framework's failures their numbers, all negative, so that 0 is left to mean no error.
 * A method passes one of them to reportError(), and $errorcode and $errortext then look the same
 * number up in the kErrorCodes group. A number changed here without that group therefore loses its
 * constant and its text.
 */
#pragma once

// Error codes and ids shared by every data access module.

#include "desktop/desktop_records.h"

namespace dam {

// The framework's error codes ($errorcode of a session or statement).
constexpr qlong kErrorNoNative = -2;
constexpr qlong kErrorNoNativePending = -3;
constexpr qlong kErrorHostVersion = -5;
constexpr qlong kErrorHostService = -9;
// The parameter is there but holds nothing usable, such as an empty table name; the next code is
// for a parameter that was not passed at all.
constexpr qlong kErrorEmptyValue = -10;
constexpr qlong kErrorMissingParameter = -11;
constexpr qlong kErrorWrongType = -12;
constexpr qlong kErrorBadMode = -14;
// Reported by $tables for a value that is no table type constant or lies outside 0 to 2.
constexpr qlong kErrorTableType = -15;
constexpr qlong kErrorIndexType = -16;
constexpr qlong kErrorBadTransactionMode = -17;
constexpr qlong kErrorMapMissing = -18;
constexpr qlong kErrorCannotAssign = -19;
constexpr qlong kErrorUnknownMethod = -20;
constexpr qlong kErrorOpenFile = -21;
constexpr qlong kErrorMapRead = -22;
constexpr qlong kErrorLogon = -30;
constexpr qlong kErrorLogoff = -31;
constexpr qlong kErrorNotLoggedOn = -32;
constexpr qlong kErrorSessionName = -33;
constexpr qlong kErrorRpcDefine = -34;
constexpr qlong kErrorNoRpc = -35;
constexpr qlong kErrorClearStatements = -36;
constexpr qlong kErrorNotManual = -40;
constexpr qlong kErrorCommit = -41;
constexpr qlong kErrorRollback = -42;
constexpr qlong kErrorSetTransactionMode = -43;
constexpr qlong kErrorNoTransactions = -44;
constexpr qlong kErrorAutoBegins = -45;
constexpr qlong kErrorBegin = -46;
constexpr qlong kErrorLobThreshold = -50;
constexpr qlong kErrorLobChunkSize = -51;
constexpr qlong kErrorNewStatement = -60;
constexpr qlong kErrorNoSqlType = -61;
constexpr qlong kErrorBindPlaceholder = -62;
constexpr qlong kErrorNoMapTable = -65;
constexpr qlong kErrorSeparator = -66;
// The catalog methods report this too, when the old statement cannot be cleared before their call.
constexpr qlong kErrorPrepare = -80;
constexpr qlong kErrorExecute = -81;
constexpr qlong kErrorDescribe = -82;
constexpr qlong kErrorFetch = -83;
constexpr qlong kErrorClear = -84;
constexpr qlong kErrorCloseResults = -85;
constexpr qlong kErrorDrop = -86;
constexpr qlong kErrorExecDirect = -87;
constexpr qlong kErrorNoSession = -90;
constexpr qlong kErrorAddRow = -100;
constexpr qlong kErrorBindVariables = -101;
constexpr qlong kErrorStoreValue = -102;
constexpr qlong kErrorSetParameter = -103;
constexpr qlong kErrorSendLarge = -104;
constexpr qlong kErrorBindColumn = -105;
constexpr qlong kErrorLargeColumn = -106;
constexpr qlong kErrorBuffers = -107;
constexpr qlong kErrorTables = -120;
constexpr qlong kErrorColumns = -121;
constexpr qlong kErrorIndexes = -122;
// Reported by $results when a row cannot be added to the caller's list.
constexpr qlong kErrorResultsRow = -123;
constexpr qlong kErrorRpcProcedures = -124;
constexpr qlong kErrorRpcParameters = -125;
constexpr qlong kErrorNotPrepared = -130;
constexpr qlong kErrorNoTarget = -131;
constexpr qlong kErrorNoResults = -132;
constexpr qlong kErrorNoFileName = -133;

// Property flags of the class tables.
constexpr qlong kPropertyReadOnly = 1024;
// The three flags are single bits (1024, 8192 and 16384), so they can be combined in one value; a
// new flag needs a bit of its own.
constexpr qlong kPropertyEncoding = 8192;
constexpr qlong kParameterOptional = 16384;

} // namespace dam
