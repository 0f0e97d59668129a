#pragma once

// Conversions between the texts the plug-in meets: UTF-8 from the page and
// the wire, 32-bit qchar texts of the runtime, UTF-16 of the platform.
// Invalid UTF-8 sequences become U+FFFD; nothing here reads past its input.

#include "common/qtypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace nptulb {

// A zero-terminated qchar text, null giving an empty text.
std::string utf8FromQchars(const qchar* text);
// The characters followed by a terminating 0.
std::vector<qchar> qcharsFromUtf8(std::string_view text);
std::string utf8FromUtf16(std::u16string_view text);
std::u16string utf16FromUtf8(std::string_view text);

} // namespace nptulb
