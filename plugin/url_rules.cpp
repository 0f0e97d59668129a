/*
 * Cuts and joins URL text by searching for markers such as "://", ':' and ',', with no general URL
 * parser behind it. Nothing is kept between calls: functions take views and, apart from
 * chooseScript, hand back values of their own. For a socket POST, directPostAddress takes a URL
 * whose port is already split off, and its result feeds both requestHead and isSecurePageOfServer.
 * Ports written as names end in servicePort, the one place that asks the system.
 */
#include "url_rules.h"

#include <arpa/inet.h>
#include <netdb.h>

namespace nptulb {

namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

char lowerChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Only `text` is folded, so `prefix` must be given in lower case or it can't match.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lowerChar(text[i]) != prefix[i])
            return false;
    }
    return true;
}

// Reads leading decimal digits; false when there are none.
bool leadingNumber(std::string_view text, int32_t& value)
{
    size_t i = 0;
    int64_t number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        number = number * 10 + (text[i] - '0');
        // Clamping after each digit keeps the 64-bit sum from overflowing however long the digit
        // run is. A huge number comes out as 0x7FFFFFFF, which later range checks turn down.
        if (number > 0x7FFFFFFF)
            number = 0x7FFFFFFF;
        ++i;
    }
    // Written even when no digit was found, so a caller that ignores the result reads 0.
    value = int32_t(number);
    return i > 0;
}

} // namespace

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lowerChar(c);
    return out;
}

bool containsHttpScheme(std::string_view text)
{
    std::string lower = asciiLower(text);
    return lower.find(kHttp) != std::string::npos || lower.find(kHttps) != std::string::npos;
}

bool startsWithHttpScheme(std::string_view text)
{
    return startsWithIgnoringCase(text, kHttp) || startsWithIgnoringCase(text, kHttps);
}

std::string lowerSchemeAndHost(std::string_view url)
{
    size_t schemeEnd = url.find("://");
    size_t hostStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    size_t hostEnd = url.find('/', hostStart);
    if (hostEnd == std::string_view::npos)
        hostEnd = url.size();
    std::string out(url);
    for (size_t i = 0; i < hostEnd; ++i)
        out[i] = lowerChar(out[i]);
    return out;
}

std::string normaliseSendUrl(std::string_view url, bool secure)
{
    std::string out = lowerSchemeAndHost(url);
    // This copy serves only the searches. Folding keeps the length, so an offset found in it also
    // fits `out`.
    std::string lower = asciiLower(out);
    if (lower.find(kHttps) != std::string::npos)
        return out; // already secure: never lowered
    size_t plain = lower.find(kHttp);
    if (!secure) {
        if (plain == std::string::npos)
            out.insert(0, kHttp);
        return out;
    }
    if (plain != std::string::npos)
        out.erase(plain, kHttp.size());
    out.insert(0, kHttps);
    return out;
}

// The result is a view into the caller's text and must not outlive it. With "a,b,c" the secure
// choice is "b,c", as only the first comma divides.
std::string_view chooseScript(std::string_view script, bool secure)
{
    size_t comma = script.find(',');
    if (comma == std::string_view::npos)
        return script;
    return secure ? script.substr(comma + 1) : script.substr(0, comma);
}

UrlAndPort splitPort(std::string_view url)
{
    UrlAndPort result;
    size_t from = 0;
    for (;;) {
        size_t colon = url.find(':', from);
        if (colon == std::string_view::npos) {
            result.url = std::string(url);
            return result;
        }
        if (url.substr(colon + 1, 2) == "//") {
            from = colon + 1;
            continue;
        }
        result.url = std::string(url.substr(0, colon));
        std::string_view rest = url.substr(colon + 1);
        int32_t port = 0;
        // A number may have text after it, but a service name must match whole, so it is cut at
        // the first '/'.
        if (!leadingNumber(rest, port))
            port = servicePort(rest.substr(0, rest.find('/')));
        result.port = port;
        return result;
    }
}

std::string postTarget(std::string_view url, int32_t port, std::string_view script)
{
    std::string target;
    if (!containsHttpScheme(url))
        target = kHttp;
    target += url;
    if (port != 0) {
        target += ':';
        target += std::to_string(port);
    }
    // No separator is added, so the script has to bring its own leading '/'.
    target += script;
    return target;
}

int32_t localServerPort(std::string_view serverText)
{
    std::string_view part = serverText;
    size_t comma = part.find(',');
    if (comma != std::string_view::npos) {
        part = part.substr(comma + 1);
    } else {
        size_t slash = part.find('/');
        if (slash != std::string_view::npos)
            part = part.substr(slash + 1);
    }
    size_t colon = part.find(':');
    if (colon != std::string_view::npos)
        part = part.substr(colon + 1);
    int32_t port = 0;
    leadingNumber(part, port);
    // Zero stands for both "no digits" and a written 0, and either way the text is tried as a
    // name. "web,local:5912" leaves "5912" here and needs no lookup.
    if (port == 0)
        port = servicePort(part);
    return port;
}

std::string absoluteRedirectUrl(std::string_view url, std::string_view webServerUrl)
{
    if (url.empty() || url.front() != '/')
        return std::string(url);
    std::string out;
    if (!startsWithHttpScheme(webServerUrl))
        out = kHttp;
    out += webServerUrl;
    out += url;
    return out;
}

bool isOpenableUrl(std::string_view url)
{
    return startsWithHttpScheme(url) && url.find_first_of(" \t\r\n\"") == std::string_view::npos;
}

DirectPostAddress directPostAddress(std::string_view url, int32_t port, bool secure)
{
    DirectPostAddress address;
    std::string_view rest = url;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.remove_suffix(1);
    std::string lower = asciiLower(rest);
    if (lower.rfind(kHttp, 0) == 0)
        rest.remove_prefix(kHttp.size());
    else if (lower.rfind(kHttps, 0) == 0)
        rest.remove_prefix(kHttps.size());
    size_t slash = rest.find('/');
    address.host = asciiLower(rest.substr(0, slash));
    if (slash != std::string_view::npos) {
        address.pathPrefix = std::string(rest.substr(slash));
        // Trailing slashes go so that a script starting with '/' doesn't double them: "/app/"
        // becomes "/app", and "/" becomes empty.
        while (!address.pathPrefix.empty() && address.pathPrefix.back() == '/')
            address.pathPrefix.pop_back();
    }
    // A port outside 1 to 65535 falls back to the default, which follows `secure` and not the
    // URL's scheme. The check comes before the cast, which would otherwise wrap 65537 to 1.
    address.port = uint16_t(port > 0 && port <= 0xFFFF ? port : secure ? 443 : 80);
    return address;
}

bool isSecurePageOfServer(std::string_view pageUrl, const DirectPostAddress& server)
{
    if (!startsWithIgnoringCase(pageUrl, kHttps) || hasControlCharacters(pageUrl))
        return false;
    std::string_view authority = pageUrl.substr(kHttps.size());
    // The authority is cut before '@' is looked for, so an '@' in the path or query can't pass off
    // later text as the host. Browsers read a backslash in an https URL as a slash, hence its
    // place in the set.
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // A user name before "@" is not the host.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    const size_t closing = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    // A colon counts as the port mark only after any closing bracket: "[::1]:8443" splits at the
    // last colon, while "[::1]" keeps its inner colons.
    if (colon != std::string_view::npos && (closing == std::string_view::npos || colon > closing)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    int32_t number = 443;
    // An empty port, as in "host:", keeps 443.
    if (!port.empty()) {
        // leadingNumber would accept "443x", so the whole port is checked for digits first.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        leadingNumber(port, number);
    }
    // Only the page's host is folded here; directPostAddress has already lower-cased the server's.
    return !host.empty() && asciiLower(host) == server.host && number == int32_t(server.port);
}

bool isLocalPageUrl(std::string_view pageUrl)
{
    return startsWithIgnoringCase(pageUrl, "file:") && !hasControlCharacters(pageUrl);
}

bool hasControlCharacters(std::string_view text)
{
    // Read as unsigned: where char is signed, UTF-8 bytes would be negative and count as below
    // 0x20.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

std::optional<std::string> requestHead(const DirectPostAddress& address, std::string_view script)
{
    std::string path = address.pathPrefix;
    path += script;
    if (path.empty() || path[0] != '/')
        path.insert(0, "/");
    auto fitsALine = [](std::string_view text) {
        for (unsigned char c : text) {
            if (c <= 0x20 || c == 0x7F)
                return false;
        }
        // Refuses empty text as well, so an address without a host yields no head. The path has at
        // least its '/' by now.
        return !text.empty();
    };
    if (!fitsALine(path) || !fitsALine(address.host))
        return std::nullopt;
    // Ends after the Host line without the blank line that closes the headers, so more headers can
    // follow.
    return "POST " + path + " HTTP/1.1\r\nHost: " + address.host + "\r\n";
}

int32_t servicePort(std::string_view name)
{
    if (name.empty() || name.size() > 64)
        return 0;
    // A view need not end in a null byte, which the C lookup requires.
    std::string copy(name);
    servent entry {};
    servent* found = nullptr;
    char buffer[1024];
    // An unknown name can return 0 with `found` left null, so both are tested. The entry's strings
    // live in `buffer`, but only the port number leaves this function.
    if (getservbyname_r(copy.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return 0;
    // s_port is in network byte order.
    return int32_t(ntohs(uint16_t(found->s_port)));
}

} // namespace nptulb
