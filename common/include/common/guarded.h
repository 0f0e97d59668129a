#pragma once

// The no-throw wrapper every exported entry runs its body in: no exception
// may cross a library boundary, so anything thrown inside (in practice
// std::bad_alloc) becomes the entry's neutral or failure result. Header-only,
// so that every library that includes it keeps its own copy.

#include <utility>

namespace vxguard {

// Runs body and returns what it returns; an escaping exception gives
// fallback instead.
template <typename Result, typename Body> Result guarded(Result fallback, Body&& body)
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        // The one place a bare catch is meant: whatever the body throws becomes fallback.
        return fallback;
    }
}

// As above, and calls onFailure (which must not throw) before returning
// fallback, for entries that also report the failure elsewhere (a last
// error code).
template <typename Result, typename Body, typename OnFailure>
Result guarded(Result fallback, Body&& body, OnFailure&& onFailure)
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        // As above; onFailure records the failure (a last error) first.
        std::forward<OnFailure>(onFailure)();
        return fallback;
    }
}

} // namespace vxguard
