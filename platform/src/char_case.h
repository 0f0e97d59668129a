#pragma once

// Simple one-to-one case mapping of UTF-16 units, as the character functions
// of the locale use it. Shared with the file search and the settings, whose
// names compare without regard to case.

#include <string>
#include <string_view>

namespace vx {

char16_t upperChar(char16_t c);
char16_t lowerChar(char16_t c);
std::u16string upperText(std::u16string_view text);

} // namespace vx
