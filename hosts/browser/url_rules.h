#pragma once

// Which addresses the browser stand-in fetches, posts to or "opens". Only
// http and https are ever used, and once a page is https nothing of it goes
// back to http.

#include <string>
#include <string_view>

namespace vx::browser {

// The scheme in lower case ("http"), or empty when the text has none.
std::string urlScheme(std::string_view url);

// True for an absolute http or https URL without control characters or
// blanks, whose scheme does not fall below the page's (an https page
// allows https only).
bool isAllowedWebUrl(std::string_view url, std::string_view pageUrl);

// Why such a URL is not fetched ("the address holds a line break or
// another control character"), empty when it is.
std::string webUrlProblem(std::string_view url, std::string_view pageUrl);

// The address of a page file: "file://" and its absolute path, every byte
// but letters, digits, "-._~", "/" and the characters a path holds as they
// are ("!$&'()*+,;=:@") written as %XX. So a name holding "%2F..", "?" or
// "#" names that file and no other once the plug-in decodes the address.
std::string filePageUrl(std::string_view absolutePath);

// The page expression of a "javascript:" URL that asks for the page's
// address ("location.href", "parent.document.location", ...): true when the
// browser can answer it without a script engine.
bool isPageAddressQuery(std::string_view url);

} // namespace vx::browser
