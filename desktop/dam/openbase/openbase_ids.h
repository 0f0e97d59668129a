#pragma once

// The numbers the host reaches korvane by: the ids of its session and
// statement objects and of the properties and methods it adds to the
// framework's. Plain numbers, so that the tests which load the module by
// file name name them too.

#include "common/qtypes.h"

namespace openbase {

constexpr qlong kSessionId = 37;
constexpr qlong kStatementId = 38;

namespace session {
constexpr qlong kObHost = 2502;
constexpr qlong kObDatabase = 2503;
constexpr qlong kObVersion = 2504;
constexpr qlong kObPassiveTransaction = 2505;
constexpr qlong kObTimezoneOffset = 2506;
constexpr qlong kObSoftwareId = 2507;
constexpr qlong kObClientName = 2508;
constexpr qlong kObAutoCommit = 2509;
constexpr qlong kObIsConnected = 2510;
constexpr qlong kObNewId = 2550;
} // namespace session

namespace statement {
constexpr qlong kObPreparedStatement = 2600;
constexpr qlong kObExecutedStatement = 2601;
constexpr qlong kObFilterRowId = 2602;
constexpr qlong kObEmptyStringIsNull = 2603;
} // namespace statement

} // namespace openbase
