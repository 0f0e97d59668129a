#pragma once

// Text and byte codecs shared by the command externals. Every function works
// on caller-owned buffers in one pass and allocates nothing; the size
// helpers say how large a caller's output buffer must be.

#include <cstddef>
#include <cstdint>

namespace maker {

// Hex digits.
bool isHexDigit(int character);
// Two hex digits (either case, high nibble first) to a byte. The digits are
// not checked: a non-digit counts as 0.
uint8_t hexPairToByte(char high, char low);
void byteToHexUpper(uint8_t value, char out[2]);
void byteToHexLower(uint8_t value, char out[2]);

// The %xx decoders. unescapeArgs decodes a zero-terminated text in place:
// line feeds are dropped, "%" and two hex digits become the byte, "+" a
// blank, and "&" becomes `alias` until the first carriage return has been
// passed. unescapeData decodes counted bytes in place and updates the
// length; line feeds are dropped unless keepLineFeeds.
void unescapeArgs(char* text, char alias);
void unescapeData(uint8_t* bytes, uint32_t& length, bool keepLineFeeds);
// Copies the bytes without carriage returns and line feeds, zero-terminated;
// `out` takes count + 1 bytes (it may be `bytes` itself). Returns the count.
size_t stripLineBreaks(const uint8_t* bytes, size_t count, uint8_t* out);

// The escape encoder, the inverse of unescapeData. upperCase selects the
// upper-case digits and the rule that a lone carriage return always gets a
// %0A after it; otherwise digits are lower case and the %0a follows only
// with addLineFeeds. `out` takes escapeEncodedSize(count) bytes; the result
// is zero-terminated and its length returned.
size_t escapeEncodedSize(size_t count);
size_t escapeEncode(const uint8_t* bytes, size_t count, bool upperCase, bool addLineFeeds, char* out);

// Base64 (RFC 2045 alphabet, no line breaks). Encoding writes
// base64EncodedSize(count) bytes including the terminating zero and returns
// the character count.
size_t base64EncodedSize(size_t count);
size_t base64Encode(const uint8_t* bytes, size_t count, char* out);
// Decoding skips leading blanks and tabs, then decodes the run of alphabet
// characters that follows; any other byte ("=", a line break, a zero byte,
// a byte of 128 or more) or the end of the text ends it. A final group of
// 2 or 3 characters gives 1 or 2 bytes, a lone final character 1 byte. At
// most `limit` bytes are written, then a terminating zero: `out` takes
// limit + 1 bytes. Returns the byte count.
size_t base64Decode(const char* text, size_t textLength, uint8_t* out, size_t limit);
// Line breaks are removed first (anywhere in the text), then as above.
size_t base64DecodeText(const char* text, size_t textLength, uint8_t* out, size_t limit);
// The largest byte count that decoding textLength characters can give.
size_t base64DecodedSize(size_t textLength);

// MD5 (RFC 1321). The context is opaque storage for the hash state; the
// final step clears it.
struct Md5Context {
    alignas(8) uint8_t storage[96];
};
void md5Init(Md5Context& context);
void md5Update(Md5Context& context, const uint8_t* bytes, size_t count);
void md5Final(Md5Context& context, uint8_t digest[16]);
void md5(const uint8_t* bytes, size_t count, uint8_t digest[16]);
// Keyed MD5 (RFC 2104).
void hmacMd5(const uint8_t* data, size_t length, const uint8_t* key, size_t keyLength, uint8_t digest[16]);

} // namespace maker
