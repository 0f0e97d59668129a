#pragma once

// How the plug-in turns its page parameters into the places it talks to:
// the web server URL with its scheme and port, the script, the local
// server's port, and absolute redirect URLs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nptulb {

// Lower-cases ASCII letters.
std::string asciiLower(std::string_view text);

// True when `text` contains "http://" or "https://" in any mix of case.
bool containsHttpScheme(std::string_view text);

// True when the text begins with "http://" or "https://" in any mix of case.
bool startsWithHttpScheme(std::string_view text);

// Lower-cases the scheme and the host of a URL; the path keeps its case.
std::string lowerSchemeAndHost(std::string_view url);

// The scheme rule of later sends: the server's secure byte may raise
// "http://" to "https://" but never lowers "https://"; a URL without a
// scheme gets the wanted one in front. Scheme and host are lower-cased.
std::string normaliseSendUrl(std::string_view url, bool secure);

// A script "plain,secure" names two scripts: the secure byte picks the part
// after the first comma, else the part before it.
std::string_view chooseScript(std::string_view script, bool secure);

struct UrlAndPort {
    std::string url;
    int32_t port = 0; // 0: none given
};

// Splits a port off a URL: the first ':' not followed by "//" ends the URL,
// and the text after it is a decimal port or a service name.
UrlAndPort splitPort(std::string_view url);

// The URL that a POST goes to: the URL (with "http://" in front when it
// names no scheme), ":" and the port when one was given, then the script.
std::string postTarget(std::string_view url, int32_t port, std::string_view script);

// The local server's port from the server text: the part after the first
// ',' (or, without one, after the first '/'), then the part after the first
// ':' of that; a leading decimal number, or else a service name. 0 when
// there is none.
int32_t localServerPort(std::string_view serverText);

// A redirect URL that begins with '/' is put behind the web server URL,
// with "http://" in front when that names no scheme.
std::string absoluteRedirectUrl(std::string_view url, std::string_view webServerUrl);

// True for URLs that may be opened: only http and https.
bool isOpenableUrl(std::string_view url);

// Where a direct socket POST goes: the host (lower-cased, without scheme
// and without a path the URL may carry), the port (the one split off the
// URL, else 443 for https and 80 for http) and the URL's path, which goes
// in front of the script in the request line.
struct DirectPostAddress {
    std::string host;
    uint16_t port = 80;
    std::string pathPrefix;
};
DirectPostAddress directPostAddress(std::string_view url, int32_t port, bool secure);

// True when the page address names an https page of that server: the
// scheme is https and the address's host and port (443 when it gives none)
// are the server's. A page whose bytes the browser fetched over a checked
// connection from the very server the plug-in checks may bring that
// server's code; any other page, whatever server its parameters name, may
// not.
bool isSecurePageOfServer(std::string_view pageUrl, const DirectPostAddress& server);

// True when the page address names a page of a file on this computer
// ("file:"). Only such a page's local server is trusted for its code: any
// user of the computer can listen on the loopback port an http page's
// parameters name.
bool isLocalPageUrl(std::string_view pageUrl);

// True when the text holds a control character (below 0x20, or 0x7F):
// page parameters with one are refused, as the browser refuses such URLs.
bool hasControlCharacters(std::string_view text);

// The head of a request on the plug-in's own socket, its request line and
// Host line: "POST <path> HTTP/1.1\r\nHost: <host>\r\n", the path being the
// URL's path and then the script ("/" when both are empty). Every request
// line is built here. Nothing when the path or the host holds a blank or a
// control character, which would end the line, or start a header, where
// the page chose.
std::optional<std::string> requestHead(const DirectPostAddress& address, std::string_view script);

// Looks a TCP service name up in the system's service table; 0 when it is
// unknown.
int32_t servicePort(std::string_view name);

} // namespace nptulb
