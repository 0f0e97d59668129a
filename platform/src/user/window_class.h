#pragma once

// The registered window classes.

#include "window.h"

#include <functional>
#include <memory>
#include <vector>

namespace vx::user {

// The class of a name or MAKEINTATOM atom: the one the module registered,
// else a global class, else any class of that name. Null when none.
std::shared_ptr<WindowClass> findClass(LPCWSTR name, HINSTANCE instance);

// A library's window classes go with the library: their procedures live in
// its code, so a window made from one after the unload would jump into
// freed memory, and the library's next load could not register its class
// again under the same name. The loader picks the classes while the library
// is still mapped (whose procedure lies in it, or whose instance is its
// handle) and forgets them once the library has really gone. Windows still
// alive keep their class record; only new windows can no longer use it.
using ClassOwnerTest = std::function<bool(WNDPROC procedure, HINSTANCE instance)>;
std::vector<std::shared_ptr<WindowClass>> classesOwnedBy(const ClassOwnerTest& owned);
void forgetClasses(const std::vector<std::shared_ptr<WindowClass>>& picked);

} // namespace vx::user
