#pragma once

// Texts fit for one line of a terminal: what a program prints of a name or
// a value it was given (a file name, an option, a line of a script, a
// field of the wire) never moves the cursor, changes the terminal, splits
// the line or turns the text around it. Header-only, so that every host
// program and tool that prints such texts keeps its own copy and links
// nothing for it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxtext {

// How much of a text of a script or of the wire an error message quotes.
constexpr size_t kQuotedBytes = 60;
// The longest error line the programs print for a script line.
constexpr size_t kErrorLineBytes = 400;

// The length of the well-formed UTF-8 sequence at the start of `text` and
// its code point; 0 when the first byte starts none (a stray continuation
// byte, an overlong form, a surrogate, a value past U+10FFFF, a sequence
// cut short) or the text is empty.
inline size_t utf8Sequence(std::string_view text, char32_t& codePoint)
{
    if (text.empty())
        return 0;
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80) {
        codePoint = byte;
        return 1;
    }
    if (byte < 0xC2 || byte > 0xF4)
        return 0;
    const size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    if (text.size() < length)
        return 0;
    uint32_t code = byte & (0xFFu >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF
        || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    codePoint = static_cast<char32_t>(code);
    return length;
}

// Whether a character is written escaped: the C0 controls, DEL and the C1
// controls, which move the cursor or drive the terminal; the line and
// paragraph separators, which some terminals and every editor break the
// line at; and the bidirectional controls (marks, embeddings, overrides,
// isolates), which turn the text after them around so that a name reads
// as another.
constexpr bool isEscapedCharacter(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x061C || code == 0x200E || code == 0x200F
        || code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

namespace detail {

// The escaping shared by printable() and printableMessage(): a backslash is
// escaped only where `escapeBackslash` says so.
inline std::string escaped(std::string_view text, size_t limit, bool escapeBackslash)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        char32_t code = 0;
        size_t length = utf8Sequence(text.substr(at), code);
        std::string piece;
        if (length == 0 || isEscapedCharacter(code) || (escapeBackslash && code == U'\\')) {
            // A byte that is no UTF-8 is escaped alone.
            const size_t count = length == 0 ? 1 : length;
            for (size_t k = 0; k < count; ++k) {
                const auto byte = static_cast<unsigned char>(text[at + k]);
                piece += "\\x";
                piece += kDigits[byte >> 4];
                piece += kDigits[byte & 15];
            }
            length = count;
        } else {
            piece.assign(text.substr(at, length));
        }
        if (out.size() + piece.size() > limit) {
            out += "...";
            return out;
        }
        out += piece;
        at += length;
    }
    return out;
}

} // namespace detail

// A text fit for one line of a terminal: the characters above and bytes
// that are not UTF-8 written as \xHH, a byte each, so that nothing read
// from a file or the wire moves the cursor, changes the terminal or turns
// the line around. A backslash is written as \x5C too, so that an escape
// shown always stands for the byte it names: "a\x07b" given as it stands
// reads "a\x5Cx07b", never like a name that holds a bell. At most `limit`
// bytes of the text are kept, whole characters only, and "..." marks a cut.
inline std::string printable(std::string_view text, size_t limit = kErrorLineBytes)
{
    return detail::escaped(text, limit, true);
}

// A whole message put together from names already made printable (an
// error that quotes a file, a word of a script): its controls are escaped
// as printable() does, but its backslashes are kept, since they are the
// escapes of the names in it and escaping them again would show "\x5Cx07"
// for a bell. What a library or the system said in it (a loader's text)
// still reaches the terminal on one line.
inline std::string printableMessage(std::string_view text, size_t limit = kErrorLineBytes)
{
    return detail::escaped(text, limit, false);
}

// A bounded start of a word from a script line or the wire, for quoting in
// an error: printable(text, kQuotedBytes), and an empty word as "" so that
// it is seen. A message that sets the word in quotes of its own takes
// printable(text, kQuotedBytes) instead.
inline std::string quoted(std::string_view text)
{
    return text.empty() ? std::string("\"\"") : printable(text, kQuotedBytes);
}

// A name a program was given (a file, a folder, a library, an object), as
// an error shows it: printable, and an empty name as "" so that it is seen.
inline std::string printableName(std::string_view name)
{
    return name.empty() ? std::string("\"\"") : printable(name);
}

} // namespace vxtext
