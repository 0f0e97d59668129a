#pragma once

// Base64 with the standard alphabet and '=' padding, no line breaks: the
// body of every web client POST and of every answer to it. The peer keeps
// its own codec so that it checks the client's encoder independently.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appserver {

std::string base64Encode(const std::vector<uint8_t>& bytes);

// Strict decoding: the length must be a multiple of four, padding may only
// end the text, and any character outside the alphabet refuses the text.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

} // namespace appserver
