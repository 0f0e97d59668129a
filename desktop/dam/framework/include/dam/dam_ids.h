#pragma once

// The method and property ids of the framework's session and statement
// classes, the same in every data access module: the host calls a method or
// reaches a property by these numbers, and the framework's class tables list
// them. Plain numbers only, so that tests which drive a module through the
// desktop runtime stand-in can name them too.

#include "common/component_protocol.h"
#include "common/qtypes.h"

// The component messages that the host sends the data access frame only
// (ECM_DAM_...) are in common/component_protocol.h.

namespace dam::session {

// Methods.
constexpr qlong kLogon = 6000;
constexpr qlong kLogoff = 6001;
constexpr qlong kNewStatement = 6002;
constexpr qlong kColText = 6003;
constexpr qlong kSelectNames = 6004;
constexpr qlong kInsertNames = 6005;
constexpr qlong kUpdateNames = 6006;
constexpr qlong kWhereNames = 6007;
constexpr qlong kCreateNames = 6008;
constexpr qlong kCommit = 6009;
constexpr qlong kRollback = 6010;
constexpr qlong kNextNativeError = 6011;
constexpr qlong kRpcDefine = 6012;
constexpr qlong kClear = 6013;
constexpr qlong kBegin = 6014;
constexpr qlong kNewStatementRef = 6015;

// Properties.
constexpr qlong kHostName = 7000;
constexpr qlong kUserName = 7001;
constexpr qlong kPassword = 7002;
constexpr qlong kState = 7003;
constexpr qlong kTransactionMode = 7004;
constexpr qlong kAutoBeginTran = 7005;
constexpr qlong kCommitMode = 7006;
constexpr qlong kRollbackMode = 7007;
constexpr qlong kLobThreshold = 7008;
constexpr qlong kLobChunkSize = 7009;
constexpr qlong kErrorCode = 7010;
constexpr qlong kNativeErrorCode = 7011;
constexpr qlong kNativeErrorText = 7012;
constexpr qlong kNativeErrorPending = 7013;
constexpr qlong kModuleQuery = 7014;
constexpr qlong kMapTable = 7015;
constexpr qlong kCharMap = 7016;
constexpr qlong kBlobSize = 7017;
constexpr qlong kDefaultDate = 7018;
constexpr qlong kStripSpaces = 7019;
constexpr qlong kDamName = 7020;
constexpr qlong kVersion = 7021;
constexpr qlong kApiVersion = 7022;
constexpr qlong kErrorText = 7023;
constexpr qlong kDecimalSeparator = 7024;
constexpr qlong kThousandSeparator = 7025;
constexpr qlong kAllowsTransactions = 7026;
constexpr qlong kEmptyDateIsNull = 7027;
constexpr qlong kEncoding = 7028;

} // namespace dam::session

namespace dam::statement {

// Methods.
constexpr qlong kPrepare = 9000;
constexpr qlong kExecute = 9001;
constexpr qlong kFetch = 9002;
constexpr qlong kClear = 9003;
constexpr qlong kFetchInto = 9004;
constexpr qlong kFetchToFile = 9005;
constexpr qlong kTables = 9100;
constexpr qlong kColumns = 9101;
constexpr qlong kIndexes = 9102;
constexpr qlong kResults = 9103;
constexpr qlong kRpcProcedures = 9104;
constexpr qlong kRpcParameters = 9105;
constexpr qlong kNextNativeError = 9110;
constexpr qlong kExecDirect = 9111;
constexpr qlong kRpc = 9120;

// Properties.
constexpr qlong kStatementName = 10000;
constexpr qlong kSqlText = 10001;
constexpr qlong kResultsPending = 10002;
constexpr qlong kState = 10003;
constexpr qlong kRowsAffected = 10004;
constexpr qlong kColumnCount = 10005;
constexpr qlong kRowCount = 10006;
constexpr qlong kRowsFetched = 10007;
constexpr qlong kErrorCode = 10008;
constexpr qlong kNativeErrorCode = 10009;
constexpr qlong kNativeErrorText = 10010;
constexpr qlong kNativeErrorPending = 10011;
constexpr qlong kReturnValue = 10012;
constexpr qlong kUseCursor = 10020;
constexpr qlong kStripSpaces = 10021;
constexpr qlong kErrorText = 10022;
constexpr qlong kMaxBufferSize = 10023;
constexpr qlong kBatchSize = 10024;
constexpr qlong kColumnDelimiter = 10025;
constexpr qlong kRowDelimiter = 10026;

} // namespace dam::statement
