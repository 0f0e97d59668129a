/*
 * Does the text, number, path and byte work behind the exported functions, on strings in memory
 * and without calling the host. Splitting rests on partAt: its callers feed the returned next
 * position back in until they reach the wanted part or the last one, and share a QuoteSearch along
 * the way to save rescans. The line functions first settle which break the text itself uses, then
 * wrap or replace by it. The two Blowfish forms are not interchangeable, since one records its
 * padding and the other does not. Nothing is remembered between calls; the key schedule is passed
 * in by the caller.
 */
#include "quillmonger_functions.h"

#include "codecs/maker_codecs.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace quill {

namespace {

bool isDigit(char character)
{
    return character >= '0' && character <= '9';
}

bool isQuote(char character)
{
    return character == '"' || character == '\'';
}

} // namespace

namespace {

// The first occurrence of `closing` at or after `from`. A search that began
// no later than `from` and found nothing before it has the same answer.
size_t findClosing(const std::string& text, const std::string& closing, size_t from, QuoteSearch* search)
{
    // Without a cache, as for a single part, each request is searched afresh.
    if (search == nullptr)
        return text.find(closing, from);
    // One cache entry for each quote character. The entries do not record the text or the token,
    // so a QuoteSearch must serve one text with one token only.
    const int which = closing[0] == '"' ? 0 : 1;
    size_t& searchedFrom = search->searchedFrom[which];
    size_t& foundAt = search->foundAt[which];
    // A hit at 40 from a search begun at 1 also answers a request from 10, but a request from 41
    // needs a new search. A search that found nothing answers all later positions, which spares a
    // text full of unclosed quotes a scan to its end for each part.
    if (searchedFrom != std::string::npos && searchedFrom <= from && (foundAt == std::string::npos || foundAt >= from))
        return foundAt;
    searchedFrom = from;
    foundAt = text.find(closing, from);
    return foundAt;
}

} // namespace

// Returns the part that starts at position, and in next the place after its token; next is npos
// when no token followed. With quoteAware and the token ",", the text "a,b",c gives a,b with next
// 6, because the quote hides the first comma, and then c.
TextPart partAt(const std::string& text, size_t position, const std::string& token, bool quoteAware, bool quoteAtEnd,
    QuoteSearch* search)
{
    TextPart part;
    if (quoteAware && position < text.size() && isQuote(text[position])) {
        // A quote closes the part only when the token follows it directly, so a lone quote inside
        // the part is kept as text.
        const std::string closing = text[position] + token;
        const size_t found = findClosing(text, closing, position + 1, search);
        if (found != std::string::npos) {
            part.value = text.substr(position + 1, found - position - 1);
            part.next = found + closing.size();
            return part;
        }
        // The length check keeps an opening quote that is the very last character from being taken
        // for its own closing quote.
        if (quoteAtEnd && text.size() >= position + 2 && text.back() == text[position]) {
            part.value = text.substr(position + 1, text.size() - position - 2);
            return part;
        }
    }
    // An opening quote without a match ends up here and is treated as plain text. An empty token
    // takes the whole rest, since searching for it would match on the spot and callers would never
    // advance.
    const size_t found = token.empty() ? std::string::npos : text.find(token, position);
    if (found == std::string::npos) {
        // After a token at the very end the position equals the text's size and the last part is
        // empty. The bound matters beyond that point, where substr would throw.
        part.value = text.substr(std::min(position, text.size()));
        return part;
    }
    part.value = text.substr(position, found - position);
    part.next = found + token.size();
    return part;
}

// Parts count from 1. An empty part differs from a missing one: in "a,b," part 3 is the empty
// string, while part 4 gives nothing.
std::optional<std::string> indexedPart(const std::string& text, long number, const std::string& token, bool quoteAware)
{
    if (number < 1)
        return std::nullopt;
    size_t position = 0;
    QuoteSearch search;
    for (long index = 1;; ++index) {
        TextPart part = partAt(text, position, token, quoteAware, true, &search);
        if (index == number)
            return part.value;
        if (part.next == std::string::npos)
            return std::nullopt;
        position = part.next;
    }
}

// Gives the 1-based number of the first part equal to wanted, byte for byte, or 0. With
// quoteAware, quoted parts are compared without their quotes.
int indexOfPart(const std::string& wanted, const std::string& text, const std::string& token, bool quoteAware)
{
    size_t position = 0;
    QuoteSearch search;
    for (int index = 1;; ++index) {
        const TextPart part = partAt(text, position, token, quoteAware, true, &search);
        if (part.value == wanted)
            return index;
        if (part.next == std::string::npos)
            return 0;
        position = part.next;
    }
}

// Counts matches that do not overlap, as each search resumes behind the last match: "aa" occurs
// twice in "aaaa" and once in "aaa".
int howMany(const std::string& pattern, const std::string& text)
{
    // An empty pattern would match at the same place forever.
    if (pattern.empty())
        return 0;
    int count = 0;
    for (size_t found = text.find(pattern); found != std::string::npos;
         found = text.find(pattern, found + pattern.size()))
        ++count;
    return count;
}

// Takes the longest number at the very start, without skipping blanks. "-12.5kg" gives "-12.5"
// with decimal and "-12" without; with positiveOnly it gives nothing, because the minus sign is no
// digit.
std::string leadingNumber(const std::string& text, bool decimal, bool positiveOnly)
{
    size_t end = 0;
    if (!positiveOnly && !text.empty() && text[0] == '-')
        end = 1;
    bool sawPoint = false;
    // A second point ends the number, so "1.2.3" gives "1.2".
    while (end < text.size() && (isDigit(text[end]) || (decimal && !sawPoint && text[end] == '.'))) {
        sawPoint = sawPoint || text[end] == '.';
        ++end;
    }
    // A minus sign with no number behind it does not count.
    if (end == 1 && text[0] == '-')
        return {};
    return text.substr(0, end);
}

// Scans backwards from the end, so the last point is the one accepted: "1.2.3" gives "2.3" with
// decimal.
std::string trailingNumber(const std::string& text, bool decimal, bool positiveOnly)
{
    size_t start = text.size();
    bool sawPoint = false;
    while (start > 0 && (isDigit(text[start - 1]) || (decimal && !sawPoint && text[start - 1] == '.'))) {
        sawPoint = sawPoint || text[start - 1] == '.';
        --start;
    }
    if (start == text.size())
        return {};
    // The sign is looked for only once a number was found, so a text ending in a bare minus sign
    // gives nothing, while "abc-12" gives "-12".
    if (!positiveOnly && start > 0 && text[start - 1] == '-')
        --start;
    return text.substr(start);
}

// Only the backslash separates. A path without one is returned whole, and a path ending in one
// gives the empty name.
std::string filenameOfPath(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The result keeps its closing backslash. A path that already ends in one, or contains none, is
// returned unchanged.
std::string folderPartOfPath(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos || slash + 1 == path.size())
        return path;
    return path.substr(0, slash + 1);
}

// Filters first and treats blanks second, so a blank counts as leading when only dropped
// characters stood before it. " a-b c " is filtered to " ab c ", which becomes "abc" with all
// three flags off and "ab c" with keepMiddle.
std::string reduceToAlphanumeric(
    const std::string& text, const std::string& keep, bool keepLeading, bool keepMiddle, bool keepTrailing)
{
    std::string kept;
    for (char character : text) {
        // Zero bytes go before keep is consulted.
        if (character == '\0')
            continue;
        const bool alphanumeric
            = (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') || isDigit(character);
        if (alphanumeric || character == ' ' || keep.find(character) != std::string::npos)
            kept += character;
    }
    // Blanks are judged by where they stand in the filtered text, unless
    // the caller keeps blanks as ordinary characters.
    if (keep.find(' ') != std::string::npos)
        return kept;
    const size_t first = kept.find_first_not_of(' ');
    // With nothing but blanks there is no middle, so keepMiddle has no say here.
    if (first == std::string::npos)
        return keepLeading || keepTrailing ? kept : std::string();
    const size_t last = kept.find_last_not_of(' ');
    std::string out = keepLeading ? kept.substr(0, first) : std::string();
    for (size_t index = first; index <= last; ++index) {
        if (kept[index] != ' ' || keepMiddle)
            out += kept[index];
    }
    if (keepTrailing)
        out += kept.substr(last + 1);
    return out;
}

std::optional<int32_t> longAt(const std::string& text, long index, bool littleEndian)
{
    // The sign is tested first, because a negative index would turn into a huge value when cast.
    if (index < 0 || static_cast<size_t>(index) + 4 > text.size())
        return std::nullopt;
    uint32_t value = 0;
    // Collects the bytes from the most significant down, whatever the machine's own order. The
    // bytes 01 02 03 04 give 0x01020304, or 0x04030201 when read as little-endian.
    for (int offset = 0; offset < 4; ++offset) {
        const uint8_t byte = static_cast<uint8_t>(
            text[static_cast<size_t>(index) + static_cast<size_t>(littleEndian ? 3 - offset : offset)]);
        value = (value << 8) | byte;
    }
    return static_cast<int32_t>(value);
}

std::optional<int16_t> shortAt(const std::string& text, long index, bool littleEndian)
{
    if (index < 0 || static_cast<size_t>(index) + 2 > text.size())
        return std::nullopt;
    const uint8_t first = static_cast<uint8_t>(text[static_cast<size_t>(index)]);
    const uint8_t second = static_cast<uint8_t>(text[static_cast<size_t>(index) + 1]);
    // The cast brings in the sign: the bytes FF FE give -2, or -257 as little-endian.
    return static_cast<int16_t>(littleEndian ? (second << 8) | first : (first << 8) | second);
}

// The first carriage return decides for the whole text, even when a line feed stands before it;
// mixed breaks are not told apart. Without either character the result is empty, and callers must
// not search for that.
std::string ownLineBreak(const std::string& text)
{
    const size_t carriageReturn = text.find('\r');
    if (carriageReturn != std::string::npos)
        return carriageReturn + 1 < text.size() && text[carriageReturn + 1] == '\n' ? "\r\n" : "\r";
    return text.find('\n') != std::string::npos ? "\n" : "";
}

// Gives the number of characters to put on a line, by order of preference: up to the first
// character of lineBreak, through the last blank, up to the last control character, or the full
// length. For "ab cd ef" with length 7 the answer is 6, the blank included. A negative length
// turns off the two searches after the line break.
long findBreak(const char* text, long length, const std::string& lineBreak)
{
    const long limit = length < 0 ? -length : length;
    if (!lineBreak.empty()) {
        for (long index = 0; index < limit; ++index) {
            if (text[index] == lineBreak[0])
                return index;
        }
    }
    if (length < 0)
        return limit;
    // Index 0 is left out here and below, so neither search can return an empty cut.
    for (long index = limit - 1; index > 0; --index) {
        if (text[index] == ' ')
            return index + 1;
    }
    for (long index = limit - 1; index > 0; --index) {
        if (static_cast<unsigned char>(text[index]) < 32)
            return index;
    }
    return limit;
}

// Emits each line as lineStart, text and lineBreak, the last line included. The text's own breaks
// are honoured first; what is still too long is cut by findBreak. Empty text, an empty break or a
// size below 10 gives nothing.
std::string wrapLinesWith(
    const std::string& text, const std::string& lineStart, const std::string& lineBreak, long lineSize)
{
    if (text.empty() || lineBreak.empty() || lineSize < 10)
        return {};
    const std::string own = ownLineBreak(text);
    // The extra character is room for a blank dropped at the cut. Size 20 with a two-character
    // start gives 19; a blank in the nineteenth place leaves 18, which makes 20 with the start.
    const long width = std::max<long>(1, lineSize + 1 - static_cast<long>(lineStart.size()));
    // Sized as it goes: every line grows by linestart and linebreak, which
    // with short lines can exceed a fixed multiple of the text length.
    std::string out;
    size_t position = 0;
    // The next own break at or after the position: searched again only
    // once the lines have passed it, so a text with few breaks is read
    // once rather than to its next break for every line.
    size_t ownAt = std::string::npos;
    // A text without breaks counts as searched from the outset, because looking for an empty break
    // would match at every position.
    bool ownAtKnown = own.empty();
    while (position < text.size()) {
        const long available = static_cast<long>(text.size() - position);
        const long length = std::min(width, available);
        long cut;
        bool atOwnBreak = false;
        if (!ownAtKnown || (ownAt != std::string::npos && ownAt < position)) {
            ownAt = text.find(own, position);
            ownAtKnown = true;
        }
        // An own break right behind a full width still belongs to this line. Otherwise the next
        // line would start at that break and come out empty.
        if (ownAt != std::string::npos && static_cast<long>(ownAt - position) <= length) {
            cut = static_cast<long>(ownAt - position);
            atOwnBreak = true;
        } else if (available <= width) {
            cut = available; // the rest of the text fits, a full width included
        } else {
            cut = findBreak(text.data() + position, length, std::string());
        }
        std::string line = text.substr(position, static_cast<size_t>(cut));
        size_t next = position + static_cast<size_t>(cut);
        // An own break is skipped as a whole, and a blank in front of it stays, since only cuts
        // made by wrapping drop their blank.
        if (atOwnBreak)
            next += own.size();
        else if (!line.empty() && line.back() == ' ' && cut < available)
            line.pop_back(); // the blank where the line was cut is dropped
        out.append(lineStart).append(line).append(lineBreak);
        // Keeps the loop moving should a cut ever be empty with no break skipped.
        if (next == position)
            next = position + 1;
        position = next;
    }
    return out;
}

// Turning "a\rb" into line feeds gives "a\nb\n": the last line gets a break even if it had none,
// and so does a text without any breaks.
std::string setLinebreaks(const std::string& text, const std::string& lineBreak)
{
    if (text.empty() || lineBreak.empty())
        return {};
    const std::string own = ownLineBreak(text);
    // A text already using the wanted break is returned as it is, with no break added at its end.
    if (own == lineBreak)
        return text;
    std::string out;
    size_t position = 0;
    while (position < text.size()) {
        const size_t found = own.empty() ? std::string::npos : text.find(own, position);
        if (found == std::string::npos) {
            out += text.substr(position) + lineBreak;
            break;
        }
        out += text.substr(position, found - position) + lineBreak;
        position = found + own.size();
    }
    return out;
}

std::string binaryToHex(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        char pair[2];
        maker::byteToHexLower(static_cast<uint8_t>(byte), pair);
        out.append(pair, 2);
    }
    return out;
}

// Reads pairs from the start without skipping separators. An odd last digit is left out, so
// "4142F" gives "AB".
std::string hexToBinary(const std::string& text)
{
    std::string out;
    for (size_t index = 0; index + 1 < text.size(); index += 2)
        out += static_cast<char>(maker::hexPairToByte(text[index], text[index + 1]));
    return out;
}

std::string hexDigest(const uint8_t digest[16])
{
    return binaryToHex(std::string(reinterpret_cast<const char*>(digest), 16));
}

// Builds a CRAM-MD5 answer: the decoded challenge is hashed with the password as key, and the user
// name, a blank and the 32 hex digits are encoded as base64.
std::string makeCramResponse(const std::string& challenge, const std::string& user, const std::string& password)
{
    std::vector<uint8_t> decoded(maker::base64DecodedSize(challenge.size()) + 1);
    const size_t count
        = maker::base64DecodeText(challenge.data(), challenge.size(), decoded.data(), decoded.size() - 1);
    uint8_t digest[16];
    maker::hmacMd5(decoded.data(), count, reinterpret_cast<const uint8_t*>(password.data()), password.size(), digest);
    const std::string response = user + " " + hexDigest(digest);
    std::vector<char> encoded(maker::base64EncodedSize(response.size()));
    const size_t length
        = maker::base64Encode(reinterpret_cast<const uint8_t*>(response.data()), response.size(), encoded.data());
    // Built from pointer and length, so the encoded buffer needs no terminator.
    return { encoded.data(), length };
}

// The result is the encrypted blocks followed by the pad count, unencrypted and with its lowest
// byte first. 13 bytes of data get 3 zero bytes, so the value is 16 + 4 = 20 bytes long.
std::string blowfishEncryptToBin(const BlowfishContext& context, const std::string& data)
{
    // The outer remainder makes data of whole blocks get no padding instead of 8 bytes.
    const size_t pad = (8 - data.size() % 8) % 8;
    std::string value = data + std::string(pad, '\0');
    blowfishEncryptBytes(context, reinterpret_cast<uint8_t*>(value.data()), value.size());
    for (int index = 0; index < 4; ++index)
        value += static_cast<char>((pad >> (8 * index)) & 0xFF);
    return value;
}

std::optional<std::string> blowfishDecryptBin(const BlowfishContext& context, const std::string& value)
{
    // The value must be whole blocks and the 4-byte pad count; anything
    // else would make the decryption read outside the value.
    if (value.size() < 12 || (value.size() - 4) % 8 != 0)
        return std::nullopt;
    const size_t cipherLength = value.size() - 4;
    uint32_t pad = 0;
    // Starts at the highest byte, the reverse of the order in which blowfishEncryptToBin wrote
    // them.
    for (int index = 3; index >= 0; --index)
        pad = (pad << 8) | static_cast<uint8_t>(value[cipherLength + static_cast<size_t>(index)]);
    // Encryption never writes a count of 8 or more, so such a count is ignored and the plain text
    // keeps its full length.
    if (pad >= 8 || pad > cipherLength)
        pad = 0;
    std::string plain = value.substr(0, cipherLength);
    blowfishDecryptBytes(context, reinterpret_cast<uint8_t*>(plain.data()), plain.size());
    plain.resize(cipherLength - pad);
    return plain;
}

std::string percentHexText(const std::string& bytes)
{
    std::string out;
    out.reserve(3 * bytes.size());
    for (char byte : bytes) {
        char pair[2];
        maker::byteToHexUpper(static_cast<uint8_t>(byte), pair);
        out += '%';
        out.append(pair, 2);
    }
    return out;
}

// Pads like the binary form but does not record how much, so blowfishDecryptText has to find the
// end by the first zero byte. Data that contains zero bytes needs the binary form.
std::string blowfishEncryptToText(const BlowfishContext& context, const std::string& data)
{
    std::string padded = data + std::string((8 - data.size() % 8) % 8, '\0');
    blowfishEncryptBytes(context, reinterpret_cast<uint8_t*>(padded.data()), padded.size());
    return percentHexText(padded);
}

std::optional<std::string> blowfishDecryptText(const BlowfishContext& context, const std::string& text)
{
    std::string bytes;
    for (size_t index = 0; index < text.size(); ++index) {
        // Only a percent sign followed by two hex digits is decoded; other characters stand for
        // themselves. The length test keeps both digits inside the text.
        if (text[index] == '%' && index + 2 < text.size()
            && maker::isHexDigit(static_cast<unsigned char>(text[index + 1]))
            && maker::isHexDigit(static_cast<unsigned char>(text[index + 2]))) {
            bytes += static_cast<char>(maker::hexPairToByte(text[index + 1], text[index + 2]));
            // Together with the loop's own step this passes all three characters.
            index += 2;
        } else {
            bytes += text[index];
        }
    }
    // Padded from the decoded bytes, not from the text's length, so that
    // the blocks always cover every byte.
    bytes.append((8 - bytes.size() % 8) % 8, '\0');
    blowfishDecryptBytes(context, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    // Going through c_str ends the result at the first zero byte, which removes the padding:
    // "hello" was encrypted with three zero bytes behind it and comes back as five characters.
    return std::string(bytes.c_str());
}

} // namespace quill
