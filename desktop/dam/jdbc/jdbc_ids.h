#pragma once

// The numbers the host reaches yemmerk by: the ids of its session and
// statement objects and of the properties and methods it adds to the
// framework's. Plain numbers, so that the tests which load the module by
// file name name them too.

#include "common/qtypes.h"

namespace jdbc {

constexpr qlong kSessionId = 15;
constexpr qlong kStatementId = 16;

namespace session {
constexpr qlong kDbmsName = 2500;
constexpr qlong kDbmsVersion = 2501;
constexpr qlong kDriverName = 2502;
constexpr qlong kDriverVersion = 2503;
constexpr qlong kLogonTimeout = 2510;
constexpr qlong kQueryTimeout = 2511;
constexpr qlong kSetDriver = 2300;
} // namespace session

} // namespace jdbc
