#pragma once

// Base64 with the standard alphabet and '=' padding, no line breaks: the
// body encoding of requests and responses on the HTTP transport.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nptulb {

// Length of the encoded text of `length` bytes: ((length + 2) / 3) * 4.
size_t base64EncodedLength(size_t length);

// Appends the encoded text of the bytes to `out`.
void base64Encode(const uint8_t* bytes, size_t length, std::string& out);

// Decodes `text`. Blanks and line ends are skipped; decoding stops at the
// first '='. A final group of two or three characters gives one or two
// bytes, a lone final character gives nothing. Any other character outside
// the alphabet makes the text unreadable (nullopt). Never reads past `text`.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

// The most bytes a text of `textLength` characters decodes to.
size_t base64DecodedCapacity(size_t textLength);

// Decodes `text` as base64Decode does into `out`, which holds at least
// base64DecodedCapacity(text.size()) bytes, and gives the decoded length;
// with a null `out` only reads the text and counts. Nullopt for an
// unreadable text (what `out` holds then is unspecified).
std::optional<size_t> base64DecodeTo(std::string_view text, uint8_t* out);

} // namespace nptulb
