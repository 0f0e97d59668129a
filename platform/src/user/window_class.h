#pragma once

// The registered window classes.

#include "window.h"

namespace vx::user {

// The class of a name or MAKEINTATOM atom: the one the module registered,
// else a global class, else any class of that name. Null when none.
std::shared_ptr<WindowClass> findClass(LPCWSTR name, HINSTANCE instance);

} // namespace vx::user
