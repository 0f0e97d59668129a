#pragma once

// What the statement's source files share: the statement's method and
// property ids, its error codes, the fetch results and the fixed columns of
// the catalog results. Private to the framework.

#include "dam/dam_codes.h"
#include "dam/dam_values.h"

#include "desktop/extfldval.h"

#include <span>

namespace damstatement {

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

// Error codes.
constexpr qlong kErrorTableType = -15;
constexpr qlong kErrorIndexType = -16;
constexpr qlong kErrorNoRpc = -35;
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
constexpr qlong kErrorResultsRow = -123;
constexpr qlong kErrorRpcProcedures = -124;
constexpr qlong kErrorRpcParameters = -125;
constexpr qlong kErrorNotPrepared = -130;
constexpr qlong kErrorNoTarget = -131;
constexpr qlong kErrorNoResults = -132;

constexpr size_t kDelimiterMaximum = 15;

// The element size of a result column whose buffer kind is the module's
// own: room for the largest structure a server interface writes for one
// value (an interval of 28 bytes, a GUID or timestamp of 16).
constexpr qlong kForeignElementSize = 64;

inline qshort hostBoolean(bool on)
{
    return on ? 2 : 1;
}

// One fixed column of a catalog result: its name (a string id), host type
// and length. Type, subtype and pass type columns hold the host's
// constants.
struct CatalogColumn {
    qlong nameString;
    qlong type;
    qlong length;
};

// The fixed columns of a catalog result kind (none for a normal result).
std::span<const CatalogColumn> catalogTable(DamResultKind kind);

// The number in a catalog cell becomes the group's constant that stands for
// it; a number without one stays as it is.
void catalogConstant(EXTfldval& value, dam::ConstantGroup group);
// A subtype's constant group depends on the type: character, date (where
// subtypes 3 to 5 count as 1000), number and integer.
void catalogSubtypeConstant(EXTfldval& value, qlong type);

} // namespace damstatement
