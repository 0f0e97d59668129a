#pragma once

// The numbers the host reaches ovrel by: the ids of its session and
// statement objects and of the properties and methods it adds to the
// framework's. Plain numbers, so that the tests which load the module by
// file name name them too.

#include "common/qtypes.h"

namespace db2 {

constexpr qlong kSessionId = 19;
constexpr qlong kStatementId = 20;

namespace session {
constexpr qlong kDbmsName = 2500;
constexpr qlong kDbmsVersion = 2501;
constexpr qlong kDriverName = 2502;
constexpr qlong kDriverVersion = 2503;
constexpr qlong kDriverOdbcVersion = 2504;
constexpr qlong kDateTimeFormat = 2520;
constexpr qlong kGetDataSources = 6100;
} // namespace session

namespace statement {
constexpr qlong kErrorOnNoData = 2600;
} // namespace statement

} // namespace db2
