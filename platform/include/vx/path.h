#pragma once

// Path text between the system's form and the host's. Callers hand the
// platform layer UTF-16 paths that may use "\" as separator; the host wants
// UTF-8 with "/". Other layers that open files themselves use the same
// helpers, so that a path means the same file everywhere.

#include "vx/export.h"
#include "vx/win_types.h"

#ifdef __cplusplus
#include <string>
#include <string_view>

namespace vx {

// UTF-16 path to UTF-8, every "\" turned into "/". Unpaired surrogates
// become U+FFFD.
VX_EXPORT std::string pathToHost(std::u16string_view path);
// UTF-8 host path to UTF-16. Separators stay "/" unless backslashes is set,
// which turns every "/" into "\".
VX_EXPORT std::u16string pathFromHost(std::string_view path, bool backslashes = false);

} // namespace vx
#endif
