#pragma once

// UTF-16 and UTF-8 conversion for the platform layer's own needs (paths,
// names, settings files). Invalid sequences become U+FFFD.

#include <string>
#include <string_view>

namespace vx {

// A negative length means zero-terminated.
std::string utf16ToUtf8(const char16_t* text, long length = -1);
std::u16string utf8ToUtf16(std::string_view text);

} // namespace vx
