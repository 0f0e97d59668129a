#pragma once

// What a plug-in hands NPN_PostURL(Notify) when the buffer is not a file:
// header lines, a blank line, then the body. Only the body goes out, with
// the content type the headers name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::browser {

struct PostRequest {
    std::string contentType; // empty when the headers name none
    std::string body;
};

// Splits at the first blank line (a line ending "\n" or "\r\n" with nothing
// before it). A buffer without a blank line is all body. Null when a header
// line is malformed (no ':' or control characters) or a Content-length
// header is not a number or is larger than the body that follows; a smaller
// one cuts the body.
std::optional<PostRequest> splitPostBuffer(std::string_view buffer);

} // namespace vx::browser
