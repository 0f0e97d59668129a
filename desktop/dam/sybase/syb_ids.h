#pragma once

// The numbers the host reaches ulbrest by: the ids of its session and
// statement objects and of the properties and methods it adds to the
// framework's. Plain numbers, so that the tests which load the module by
// file name name them too.

#include "common/qtypes.h"

namespace sybase {

constexpr qlong kSessionId = 21;
constexpr qlong kStatementId = 22;

namespace session {
constexpr qlong kProgramName = 2500;
constexpr qlong kLogonTimeout = 2501;
constexpr qlong kQueryTimeout = 2502;
constexpr qlong kFailTimeout = 2503;
constexpr qlong kEncryptPassword = 2504;
constexpr qlong kCtErrorLayer = 2505;
constexpr qlong kCtErrorOrigin = 2506;
constexpr qlong kCtErrorSeverity = 2507;
constexpr qlong kCtErrorNumber = 2508;
constexpr qlong kMoneyDps = 2509;
constexpr qlong kLocale = 2510;
constexpr qlong kSetRemotePassword = 2550;
constexpr qlong kClearRemotePasswords = 2551;
} // namespace session

namespace statement {
constexpr qlong kCtErrorLayer = 2601;
constexpr qlong kCtErrorOrigin = 2602;
constexpr qlong kCtErrorSeverity = 2603;
constexpr qlong kCtErrorNumber = 2604;
constexpr qlong kRpcParamsPending = 2605;
constexpr qlong kEmptyStringIsBlank = 2606;
constexpr qlong kBindShort0dpAsSmallint = 2607;
constexpr qlong kCancelResultSet = 2650;
constexpr qlong kWriteLob = 2651;
} // namespace statement

} // namespace sybase
