#pragma once

// The built-in event codes (negative; a component's own events are
// positive) that the component libraries report through ECOsendEvent and
// the request carries to the server, each under one name.

#include "common/qtypes.h"

constexpr qlong kEventClick = -5;
constexpr qlong kEventDoubleClick = -6;
