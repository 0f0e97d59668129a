#pragma once

// Error codes and ids shared by every data access module.

#include "desktop/desktop_records.h"

namespace dam {

constexpr qlong kErrorNoNative = -2;
constexpr qlong kErrorNoNativePending = -3;
constexpr qlong kErrorHostVersion = -5;
constexpr qlong kErrorHostService = -9;
constexpr qlong kErrorEmptyValue = -10;
constexpr qlong kErrorMissingParameter = -11;
constexpr qlong kErrorWrongType = -12;
constexpr qlong kErrorBadMode = -14;
constexpr qlong kErrorBadTransactionMode = -17;
constexpr qlong kErrorCannotAssign = -19;
constexpr qlong kErrorUnknownMethod = -20;
constexpr qlong kErrorLogon = -30;
constexpr qlong kErrorLogoff = -31;
constexpr qlong kErrorNotLoggedOn = -32;
constexpr qlong kErrorSessionName = -33;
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

// Host value types (ffttype).
constexpr qlong kTypeAny = 20;
constexpr qlong kTypeCharacter = 21;
constexpr qlong kTypeBoolean = 22;
constexpr qlong kTypeDate = 23;
constexpr qlong kTypeSequence = 24;
constexpr qlong kTypeNumber = 25;
constexpr qlong kTypeInteger = 26;
constexpr qlong kTypePicture = 27;
constexpr qlong kTypeBinary = 28;
constexpr qlong kTypeList = 29;
constexpr qlong kTypeLarge = 33;
constexpr qlong kTypeConstant = 35;
constexpr qlong kTypeRow = 36;
constexpr qlong kTypeObject = 37;
constexpr qlong kTypeObjectReference = 38;

// Property flags of the class tables.
constexpr qlong kPropertyReadOnly = 1024;
constexpr qlong kPropertyEncoding = 8192;
constexpr qlong kParameterOptional = 16384;

} // namespace dam
