#pragma once

// Functions of the drawing layer that are declared but not (fully)
// implemented fail the way the interface does: the caller gets its failure
// value, the thread error is ERROR_CALL_NOT_IMPLEMENTED, and the first call
// of each is logged.

namespace vx::gdi {

// Logs the name once per name and sets ERROR_CALL_NOT_IMPLEMENTED.
void notImplemented(const char* name);

} // namespace vx::gdi
