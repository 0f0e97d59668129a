#pragma once

// The atom table that window classes, registered window messages and
// clipboard formats share: names compare ignoring case and map to numbers
// from 0xC000 up, one number per name for the life of the process.

#include "vx/win_user.h"

#include <string>
#include <string_view>

namespace vx::user::atoms {

// The atom of a name, added when new; 0 for an empty name or a full table.
ATOM add(std::u16string_view name);
// 0 when the name has no atom.
ATOM find(std::u16string_view name);
// Empty for an unknown atom.
std::u16string name(ATOM atom);

} // namespace vx::user::atoms
