/*
 * Judges an address by its text alone, without a request and without keeping any state.
 * webUrlProblem holds the rules for fetching, and isAllowedWebUrl only asks whether it found a
 * problem, so a rule added there counts for both. urlScheme feeds those rules and
 * isPageAddressQuery, while filePageUrl works the other way and builds an address from a path.
 */
#include "url_rules.h"

#include "page_parameters.h"

namespace vx::browser {

std::string urlScheme(std::string_view url)
{
    std::string scheme;
    for (char c : url) {
        if (c == ':')
            return scheme;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Digits and signs count only after a first letter, so "1a:" has no scheme.
        const bool other = !scheme.empty() && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
        if (!letter && !other)
            return {};
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return {};
}

std::string filePageUrl(std::string_view absolutePath)
{
    static constexpr std::string_view kKept = "-._~/!$&'()*+,;=:@";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : absolutePath) {
        // Unsigned, because a byte above 0x7F could be negative as a char and would index outside
        // kDigits; 0xC3 gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric
            = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        if (alphanumeric || kKept.find(c) != std::string_view::npos) {
            url += c;
        } else {
            url += '%';
            url += kDigits[byte >> 4];
            url += kDigits[byte & 15];
        }
    }
    return url;
}

bool isAllowedWebUrl(std::string_view url, std::string_view pageUrl)
{
    return webUrlProblem(url, pageUrl).empty();
}

std::string webUrlProblem(std::string_view url, std::string_view pageUrl)
{
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F)
            return "the address holds a line break or another control character";
        if (c == 0x20)
            return "the address holds a space";
    }
    const std::string scheme = urlScheme(url);
    if (scheme != "http" && scheme != "https")
        return "only http and https addresses are fetched";
    if (url.substr(scheme.size() + 1, 2) != "//" || url.size() <= scheme.size() + 3)
        return "the address names no server after " + scheme + "://";
    if (scheme == "http" && urlScheme(pageUrl) == "https")
        return "an https page fetches nothing over http";
    return {};
}

bool isPageAddressQuery(std::string_view url)
{
    if (urlScheme(url) != "javascript")
        return false;
    // Past the 11 characters of "javascript:"; " location.href; " is trimmed to "location.href".
    std::string_view expression = url.substr(11);
    while (!expression.empty() && (expression.back() == ';' || expression.back() == ' '))
        expression.remove_suffix(1);
    while (!expression.empty() && expression.front() == ' ')
        expression.remove_prefix(1);
    static constexpr std::string_view kQueries[] = { "location", "location.href", "document.location",
        "document.location.href", "window.location", "window.location.href", "parent.location", "parent.location.href",
        "parent.document.location", "parent.document.location.href" };
    for (std::string_view query : kQueries) {
        if (equalsIgnoringCase(expression, query))
            return true;
    }
    return false;
}

} // namespace vx::browser
