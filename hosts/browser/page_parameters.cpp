/*
 * Scans HTML text for tags and a title, and converts text between UTF-8 and UTF-16. The element
 * and title scanners walk the page with one forward position, jump over comments, and hand
 * attribute values or title text to the reference decoder. No tree is built, and input cut off in
 * the middle of a tag or value ends at the end of the text instead of failing. Names are compared
 * without regard to ASCII case through one shared helper.
 */
#include "page_parameters.h"

#include "common/utf16.h"
#include "common/utf8.h"

#include <cstdint>

namespace vx::browser {

namespace {

// Folds ASCII letters only, whatever the locale; bytes of multi-byte UTF-8 characters pass
// unchanged.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// `at` must not exceed text.size(), or the unsigned subtraction wraps. Callers pass the position
// just after a '<' they found, which is at most the size.
bool startsWithIgnoringCase(std::string_view text, size_t at, std::string_view prefix)
{
    return text.size() - at >= prefix.size() && equalsIgnoringCase(text.substr(at, prefix.size()), prefix);
}

void appendUtf8(std::string& out, uint32_t code)
{
    // Zero, surrogates and values past U+10FFFF are no characters a page may name, so U+FFFD
    // stands in for them.
    if (code == 0 || code > 0x10FFFF || vxutf16::isSurrogate(code))
        code = 0xFFFD;
    vxutf8::append(out, code);
}

// Decodes &amp; &lt; &gt; &quot; &apos; and numeric references; anything
// else that starts with '&' stays as written.
std::string decodeReferences(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        const size_t end = value.find(';', i);
        // The limit bounds how far a ';' may be from its '&'. The longest plain forms, such as
        // &#x10FFFF; and &#1114111;, have it 9 places on, so they fit.
        if (end == std::string_view::npos || end - i > 10) {
            out += '&';
            continue;
        }
        const std::string_view name = value.substr(i + 1, end - i - 1);
        static constexpr std::pair<std::string_view, char> kNamed[]
            = { { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' } };
        bool done = false;
        for (const auto& [entity, character] : kNamed) {
            if (name == entity) {
                out += character;
                done = true;
            }
        }
        // At least one character must follow the '#'. "&#;" fails here and "&#x;" fails through
        // its empty digits, so both stay as written.
        if (!done && name.size() >= 2 && name[0] == '#') {
            const bool hex = lower(name[1]) == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            uint32_t code = 0;
            bool valid = !digits.empty();
            for (char c : digits) {
                const char l = lower(c);
                int digit = -1;
                if (l >= '0' && l <= '9')
                    digit = l - '0';
                else if (hex && l >= 'a' && l <= 'f')
                    digit = l - 'a' + 10;
                // Testing before the multiplication keeps `code` within 32 bits. The last digit
                // can still pass the limit: &#x110000; leaves the loop as valid with 0x110000, and
                // appendUtf8 turns it into U+FFFD.
                if (digit < 0 || code > 0x10FFFF) {
                    valid = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
            }
            if (valid) {
                appendUtf8(out, code);
                done = true;
            }
        }
        // Only the '&' is copied; the loop then goes on with the character after it, so a later
        // reference in the same text is still found.
        if (!done) {
            out += '&';
            continue;
        }
        // Continues after the ';', so decoded output is not decoded again: "&amp;lt;" gives
        // "&lt;", not "<".
        i = end;
    }
    return out;
}

// Reads the attributes of a tag from just after its name; returns the
// position after the closing '>' (or the end of the text).
size_t readAttributes(std::string_view html, size_t at, std::vector<PageParameter>& attributes)
{
    while (at < html.size()) {
        // A '/' between attributes counts as white space, so "<embed a=1 />" ends at its '>'
        // without an attribute named "/".
        while (at < html.size() && (isSpace(html[at]) || html[at] == '/'))
            ++at;
        if (at >= html.size())
            break;
        if (html[at] == '>')
            return at + 1;
        const size_t nameStart = at;
        // The current character is no space, '/' or '>', so either a name character or the '='
        // below is consumed. That keeps the outer loop moving even when the name is empty, as in
        // "=x".
        while (at < html.size() && !isSpace(html[at]) && html[at] != '=' && html[at] != '>' && html[at] != '/')
            ++at;
        PageParameter attribute { std::string(html.substr(nameStart, at - nameStart)), {} };
        // White space may stand on both sides of the '=', so "src = a" is one attribute. Without a
        // '=' the next name starts here and this attribute keeps an empty value.
        while (at < html.size() && isSpace(html[at]))
            ++at;
        if (at < html.size() && html[at] == '=') {
            ++at;
            while (at < html.size() && isSpace(html[at]))
                ++at;
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                const char quote = html[at++];
                const size_t end = html.find(quote, at);
                // A quoted value may contain '>' and white space. Without its closing quote it
                // takes the rest of the text, and `at` must then stop at the size rather than one
                // past it.
                const size_t stop = end == std::string_view::npos ? html.size() : end;
                attribute.value = decodeReferences(html.substr(at, stop - at));
                at = stop == html.size() ? stop : stop + 1;
            } else {
                const size_t valueStart = at;
                // Unlike in a name, '/' does not end an unquoted value, so src=a/b.x stays whole.
                while (at < html.size() && !isSpace(html[at]) && html[at] != '>')
                    ++at;
                attribute.value = decodeReferences(html.substr(valueStart, at - valueStart));
            }
        }
        attributes.push_back(std::move(attribute));
    }
    return html.size();
}

} // namespace

bool equalsIgnoringCase(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (lower(left[i]) != lower(right[i]))
            return false;
    }
    return true;
}

std::optional<std::string> EmbedElement::attribute(std::string_view name) const
{
    for (const auto& entry : attributes) {
        if (equalsIgnoringCase(entry.name, name))
            return entry.value;
    }
    return std::nullopt;
}

std::vector<EmbedElement> parseEmbedElements(std::string_view html)
{
    return parseElements(html, "embed");
}

std::vector<EmbedElement> parseElements(std::string_view html, std::string_view tag)
{
    std::vector<EmbedElement> elements;
    size_t at = 0;
    while (at < html.size()) {
        const size_t open = html.find('<', at);
        if (open == std::string_view::npos)
            break;
        // An unclosed comment swallows the rest of the page, so elements after it are not
        // reported.
        if (html.substr(open, 4) == "<!--") {
            const size_t close = html.find("-->", open + 4);
            at = close == std::string_view::npos ? html.size() : close + 3;
            continue;
        }
        if (startsWithIgnoringCase(html, open + 1, tag)) {
            const size_t afterName = open + 1 + tag.size();
            // The character after the name must end it, otherwise a search for "embed" would also
            // match "<embedded>". A tag name cut off by the end of the text still counts, with no
            // attributes.
            if (afterName >= html.size() || isSpace(html[afterName]) || html[afterName] == '>'
                || html[afterName] == '/') {
                EmbedElement element;
                at = readAttributes(html, afterName, element.attributes);
                elements.push_back(std::move(element));
                continue;
            }
        }
        // Steps past this '<' only, so the search resumes right behind it.
        at = open + 1;
    }
    return elements;
}

std::string parsePageTitle(std::string_view html)
{
    size_t at = 0;
    while (at < html.size()) {
        const size_t open = html.find('<', at);
        if (open == std::string_view::npos)
            return {};
        if (html.substr(open, 4) == "<!--") {
            const size_t close = html.find("-->", open + 4);
            at = close == std::string_view::npos ? html.size() : close + 3;
            continue;
        }
        // Six is the '<' plus the five letters of "title". The position may lie past the end, so
        // it is checked before it is used as an index.
        const size_t afterName = open + 6;
        if (startsWithIgnoringCase(html, open + 1, "title") && afterName < html.size()
            && (isSpace(html[afterName]) || html[afterName] == '>')) {
            const size_t start = html.find('>', afterName);
            if (start == std::string_view::npos)
                return {};
            size_t end = start + 1;
            // Other tags inside the title are kept as text; only "</title" or the end of the page
            // stops it.
            while (end < html.size() && !(html[end] == '<' && startsWithIgnoringCase(html, end + 1, "/title")))
                ++end;
            // Runs of white space are one blank, none at either end.
            std::string title;
            // References are decoded before blanks are merged, so a blank written as &#32; merges
            // too. " A &amp;\n B " becomes "A & B".
            for (char c : decodeReferences(html.substr(start + 1, end - start - 1))) {
                if (isSpace(c)) {
                    if (!title.empty() && title.back() != ' ')
                        title += ' ';
                } else {
                    title += c;
                }
            }
            if (!title.empty() && title.back() == ' ')
                title.pop_back();
            return title;
        }
        at = open + 1;
    }
    return {};
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        uint32_t code = byte;
        size_t extra = 0;
        // The lead byte gives the first bits and the number of bytes to follow, which add six bits
        // each. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        if (byte >= 0xF0) {
            code = byte & 0x07;
            extra = 3;
        } else if (byte >= 0xE0) {
            code = byte & 0x0F;
            extra = 2;
        } else if (byte >= 0xC0) {
            code = byte & 0x1F;
            extra = 1;
        }
        ++i;
        // The size check ends a sequence cut off by the end of the text with the bits gathered so
        // far.
        for (size_t k = 0; k < extra && i < text.size(); ++k, ++i)
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        // Code points from 0x10000 up need two UTF-16 units: F0 9F 98 80 is U+1F600, written as
        // D83D DE00.
        if (code >= 0x10000) {
            out += vxutf16::highSurrogate(code);
            out += vxutf16::lowSurrogate(code);
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        // The next unit is looked at only when there is one. A pair uses up both units, hence the
        // extra step of `i`.
        if (vxutf16::isHighSurrogate(code) && i + 1 < text.size() && vxutf16::isLowSurrogate(text[i + 1])) {
            code = vxutf16::combine(code, text[i + 1]);
            ++i;
        } else if (vxutf16::isSurrogate(code)) {
            code = 0xFFFD;
        }
        vxutf8::append(out, code);
    }
    return out;
}

std::optional<PageParameter> parseParameterArgument(std::string_view argument)
{
    const size_t equals = argument.find('=');
    if (equals == std::string_view::npos || equals == 0)
        return std::nullopt;
    // Later '=' signs belong to the value: "a=b=c" gives name "a" and value "b=c". Nothing is
    // trimmed or decoded, unlike attributes read from a page.
    return PageParameter { std::string(argument.substr(0, equals)), std::string(argument.substr(equals + 1)) };
}

} // namespace vx::browser
