#pragma once

// The built-in event codes (negative; a component's own events are
// positive) that the component libraries report through ECOsendEvent and
// the request carries to the server, each under one name.

#include "common/qtypes.h"

constexpr qlong kEventClick = -5;
constexpr qlong kEventDoubleClick = -6;
// A form came to the front of the instance's forms; raised only on a form
// whose definition says it handles it (form flags bit 0).
constexpr qlong kEventToFront = -77;
