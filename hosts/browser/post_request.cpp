/*
 * Splits a plug-in's post buffer into a content type and a body in two passes. The first looks for
 * the blank line that ends the headers; the second checks the header lines before it, keeps the
 * content type and applies the length to the body. Other headers are checked for form and then
 * dropped.
 */
#include "post_request.h"

#include "page_parameters.h"

#include <charconv>

namespace vx::browser {

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool hasControlCharacters(std::string_view text)
{
    // The unsigned type matters: as signed values, bytes from 0x80 up would be negative and count
    // as control characters.
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return true;
    }
    return false;
}

} // namespace

std::optional<PostRequest> splitPostBuffer(std::string_view buffer)
{
    // Find the blank line first: without one there are no headers at all.
    size_t lineStart = 0;
    size_t bodyStart = std::string_view::npos;
    size_t headersEnd = 0;
    while (lineStart < buffer.size()) {
        const size_t newline = buffer.find('\n', lineStart);
        if (newline == std::string_view::npos)
            break;
        std::string_view line = buffer.substr(lineStart, newline - lineStart);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A buffer that starts with a blank line has headersEnd 0, so no header is read and the
        // rest is the body.
        if (line.empty()) {
            headersEnd = lineStart;
            bodyStart = newline + 1;
            break;
        }
        lineStart = newline + 1;
    }
    PostRequest request;
    if (bodyStart == std::string_view::npos) {
        request.body = std::string(buffer);
        return request;
    }
    std::string_view body = buffer.substr(bodyStart);
    std::string_view headers = buffer.substr(0, headersEnd);
    while (!headers.empty()) {
        const size_t newline = headers.find('\n');
        std::string_view line = headers.substr(0, newline);
        headers = newline == std::string_view::npos ? std::string_view() : headers.substr(newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t colon = line.find(':');
        // The line's own '\r' is already gone, so one left inside it counts as a control character
        // and rejects the buffer.
        if (colon == std::string_view::npos || colon == 0 || hasControlCharacters(line))
            return std::nullopt;
        const std::string_view name = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Content-type")) {
            request.contentType = std::string(value);
        } else if (equalsIgnoringCase(name, "Content-length")) {
            uint64_t length = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            // The whole value must be digits: "12x" stops early and a number too large for 64 bits
            // sets the error. With the body "hello", 3 keeps "hel" and 6 is refused.
            if (error != std::errc() || end != value.data() + value.size() || value.empty() || length > body.size())
                return std::nullopt;
            body = body.substr(0, length);
        }
    }
    request.body = std::string(body);
    return request;
}

} // namespace vx::browser
