#pragma once

// The numbers the host reaches testdam by: the ids of its session and
// statement objects and of the properties and methods it adds to the
// framework's. Plain numbers, so that the tests which load the module by
// file name name them too.

#include "common/qtypes.h"

namespace testdam {

constexpr qlong kSessionId = 90;
constexpr qlong kStatementId = 91;

} // namespace testdam
