#pragma once

// The string algorithms behind Quillmonger's functions, on byte strings.
// The entry (quillmonger_entry.cpp) reads the arguments from the host and
// writes the results; these only compute.

#include "blowfish.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quill {

// One part of a text split at a token: the part's value (quotes removed
// when it was quoted) and where the next part starts (npos after the last).
struct TextPart {
    std::string value;
    size_t next = std::string::npos;
};
// The part that starts at `position`. With quoteAware, a part that begins
// with a quote runs to that quote directly followed by the token; with
// quoteAtEnd, also to that quote at the very end of the text. A quote that
// is never closed makes the part an ordinary one.
//
// A walk over the parts passes one QuoteSearch to every call: it remembers
// where each quote character's closing quote-and-token was found, so that
// the walk searches every stretch of the text once. Without it, a text of
// many quoted parts never closed ("\"a,\"a,...") would be searched to its
// end from every part.
struct QuoteSearch {
    size_t searchedFrom[2] = { std::string::npos, std::string::npos };
    size_t foundAt[2] = { std::string::npos, std::string::npos };
};
TextPart partAt(const std::string& text, size_t position, const std::string& token, bool quoteAware, bool quoteAtEnd,
    QuoteSearch* search = nullptr);
// Part `number` (from 1); nothing for 0 or a number beyond the parts.
std::optional<std::string> indexedPart(const std::string& text, long number, const std::string& token, bool quoteAware);
// The number of the first part equal to `part`; 0 when none.
int indexOfPart(const std::string& part, const std::string& text, const std::string& token, bool quoteAware);

// Non-overlapping occurrences; a failed partial match does not hide an
// occurrence that starts inside it.
int howMany(const std::string& pattern, const std::string& text);

std::string leadingNumber(const std::string& text, bool decimal, bool positiveOnly);
std::string trailingNumber(const std::string& text, bool decimal, bool positiveOnly);
std::string filenameOfPath(const std::string& path);
std::string folderPartOfPath(const std::string& path);
std::string reduceToAlphanumeric(
    const std::string& text, const std::string& keep, bool keepLeading, bool keepMiddle, bool keepTrailing);
// Signed numbers read at `index`; nothing when a byte lies outside.
std::optional<int32_t> longAt(const std::string& text, long index, bool littleEndian);
std::optional<int16_t> shortAt(const std::string& text, long index, bool littleEndian);

// The text's own line break: the first carriage return (with a following
// line feed, the pair) or else the first line feed; empty when none.
std::string ownLineBreak(const std::string& text);
long findBreak(const char* text, long length, const std::string& lineBreak);
// Empty when the text or the break is empty or lineSize under 10.
std::string wrapLinesWith(
    const std::string& text, const std::string& lineStart, const std::string& lineBreak, long lineSize);
std::string setLinebreaks(const std::string& text, const std::string& lineBreak);

std::string binaryToHex(const std::string& bytes);
std::string hexToBinary(const std::string& text);
std::string hexDigest(const uint8_t digest[16]);
// RFC 2195: base64 of "user hexdigest", the digest being keyed MD5 of the
// decoded challenge with the password as key.
std::string makeCramResponse(const std::string& challenge, const std::string& user, const std::string& password);

// The two Blowfish storage forms. The decoders answer nothing for input
// that is not a well-formed cipher value.
std::string blowfishEncryptToBin(const BlowfishContext& context, const std::string& data);
std::optional<std::string> blowfishDecryptBin(const BlowfishContext& context, const std::string& value);
std::string blowfishEncryptToText(const BlowfishContext& context, const std::string& data);
std::optional<std::string> blowfishDecryptText(const BlowfishContext& context, const std::string& text);
// "%" and two upper-case hex digits per byte.
std::string percentHexText(const std::string& bytes);

} // namespace quill
