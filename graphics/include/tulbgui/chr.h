#pragma once

// The character model: text is a run of qchar, one 32-bit code point per
// character. These classes convert it to and from the forms that leave the
// model: UTF-16 for the operating system, UTF-8 or the 8-bit Vimox set for
// byte text (chosen by the process-wide encoding mode), the Windows code
// pages and the file encodings.
//
// Each converter converts in its constructor and owns its result until it is
// destroyed. Results of up to 1024 target units live in the object itself;
// longer ones live in a heap block the object frees. If the heap is
// exhausted the result is empty rather than an exception.

#include "common/qtypes.h"
#include "common/text_encodings.h"
#include "vx/export.h"

// The file encodings (kUniType...) are in common/text_encodings.h.

// Character-set kinds reported by CHRconvFromUnicodeEncoding::getCset().
constexpr qbyte kChrCsetUnicode = 1;
constexpr qbyte kChrCsetNative = 2;

// Target units held inside every converter object.
constexpr qlong kChrInlineUnits = 1024;

// Byte value -> code point of the 8-bit Vimox character set.
VX_EXPORT extern const qchar CHR8bitTable[256];

// Code point -> byte of an 8-bit set. Code points 0 to 255 use a direct
// table filled in byte order (the higher byte wins where two share a code
// point); the others are searched in a list kept in byte order (the lower
// byte wins). A code point found nowhere gives 0xC0.
class VX_EXPORT CHRcharsetMap {
public:
    explicit CHRcharsetMap(const qchar* table);
    qbyte toByte(qulong codePoint) const;

private:
    qbyte m_direct[256];
    qlong m_wideCount;
    qchar m_wideCodePoints[256];
    qbyte m_wideBytes[256];
};

// Builds the process-wide map of the 8-bit Vimox set (once; later calls
// return the same map). The library calls it when it is loaded and frees the
// map when it is unloaded. Null only when the heap is exhausted.
VX_EXPORT CHRcharsetMap* CHRinitCharsetMap();

// 1504 -> 1503, 1507 -> 1506, anything else unchanged.
VX_EXPORT qshort CHRnormalizeUniType(qshort uniType);

// Reverses the byte order of each of n 32-bit values in place.
VX_EXPORT void CHRswap32Array(qulong* values, qlong n);

// Free a block returned by a conversion (all blocks come from malloc).
VX_EXPORT void CHRfreeByteArray(qbyte* block);
VX_EXPORT void CHRfreeCharArray(qchar* block);
VX_EXPORT void CHRfreeOscharArray(qoschar* block);
VX_EXPORT void CHRfreeUcharArray(qoschar* block);

class VX_EXPORT CHRunicode {
public:
    // Writes 1 to 4 bytes; a value above 0x1FFFFF is written as "!BAD".
    static qlong utf8EncodeChar(qulong codePoint, qbyte* out, qbyte unused = 0);
    // The caller gives room for 4 bytes per character.
    static qlong charToUtf8(qchar* text, qlong n, qbyte* out);
    // Lenient decoding of the sequence that starts at pos; pos is left on
    // the last byte used. A sequence cut short gives 0 and moves pos to the
    // last byte of the input.
    static qchar getUtf8EncodedChar(qbyte* data, qlong len, qlong& pos, qbyte unused = 0);
    // max 0 means no limit; returns the characters stored.
    static qlong utf8ToChar(qbyte* data, qlong len, qchar* out, qlong max);
    // Maps len bytes, or max when max is non-zero and smaller; returns the
    // characters stored.
    static qlong convertVimoxToUnicode(qbyte* data, qlong len, qchar* out, qlong max);
    // UTF-8 when utf8 or the encoding mode is set, else the 8-bit set.
    static qlong encodedCharactersToChar(qbyte utf8, qbyte* data, qlong len, qchar* out, qlong max);
    static qlong charToEncodedCharacters(qbyte utf8, qchar* text, qlong n, qbyte* out);
    static void setEncodingMode(qbyte utf8);
    static qbool is7Bit(qchar* text, qlong n);
    static qbool isBigEndian();
    // -1, 0 or 1 by the first differing character of the first n (unsigned).
    static qshort charCompare(qchar* a, qchar* b, qlong n);
};

// qchar -> UTF-16.
class VX_EXPORT CHRconvToOs {
public:
    CHRconvToOs(qchar* text, qlong n);
    explicit CHRconvToOs(qchar* text);
    ~CHRconvToOs();
    CHRconvToOs(const CHRconvToOs&) = delete;
    CHRconvToOs& operator=(const CHRconvToOs&) = delete;
    qoschar* dataPtr() { return m_data; }
    qlong len() { return m_len; }
    // Converts into a caller buffer with room for 2 units per character.
    static qlong convToOs(qchar* text, qlong n, qoschar* out);

private:
    void convert(qchar* text, qlong n);
    qoschar* m_data;
    qlong m_len;
    qoschar m_buffer[kChrInlineUnits];
    qbool m_owned;
};

// UTF-16 -> qchar. Malformed surrogates end the conversion.
class VX_EXPORT CHRconvFromOs {
public:
    CHRconvFromOs(qoschar* text, qlong n);
    explicit CHRconvFromOs(qoschar* text);
    ~CHRconvFromOs();
    CHRconvFromOs(const CHRconvFromOs&) = delete;
    CHRconvFromOs& operator=(const CHRconvFromOs&) = delete;
    qchar* dataPtr() { return m_data; }
    qlong len() { return m_len; }
    static qlong convFromOs(qoschar* text, qlong n, qchar* out, qlong max);
    // out[0] receives the count and out[1] on the characters; max is the
    // size of out, the count slot included.
    static qlong pascalStringFromOs(qoschar* text, qlong n, qchar* out, qlong max);

private:
    void convert(qoschar* text, qlong n);
    qchar* m_data;
    qlong m_len;
    qchar m_buffer[kChrInlineUnits];
    qbool m_owned;
};

// qchar -> UTF-8, whatever the encoding mode.
class VX_EXPORT CHRconvToBytes {
public:
    CHRconvToBytes(qchar* text, qlong n);
    explicit CHRconvToBytes(qchar* text);
    ~CHRconvToBytes();
    CHRconvToBytes(const CHRconvToBytes&) = delete;
    CHRconvToBytes& operator=(const CHRconvToBytes&) = delete;
    qbyte* dataPtr() { return m_data; }
    qlong len() { return m_len; }

private:
    void convert(qchar* text, qlong n);
    qbyte* m_data;
    qlong m_len;
    qbyte m_buffer[kChrInlineUnits];
    qbool m_owned;
};

// UTF-8 -> qchar.
class VX_EXPORT CHRconvFromBytes {
public:
    CHRconvFromBytes(qbyte* data, qlong n);
    explicit CHRconvFromBytes(qbyte* data);
    ~CHRconvFromBytes();
    CHRconvFromBytes(const CHRconvFromBytes&) = delete;
    CHRconvFromBytes& operator=(const CHRconvFromBytes&) = delete;
    qchar* dataPtr() { return m_data; }
    qlong len() { return m_len; }

private:
    void convert(qbyte* data, qlong n);
    qchar* m_data;
    qlong m_len;
    qchar m_buffer[kChrInlineUnits];
    qbool m_owned;
};

// qchar -> UTF-8 (utf8 flag or encoding mode set) or the 8-bit set. The
// last argument has no effect.
class VX_EXPORT CHRconvToEncodedCharacters {
public:
    CHRconvToEncodedCharacters(qbyte utf8, qchar* text, qlong n, qbyte unused = 0);
    ~CHRconvToEncodedCharacters();
    CHRconvToEncodedCharacters(const CHRconvToEncodedCharacters&) = delete;
    CHRconvToEncodedCharacters& operator=(const CHRconvToEncodedCharacters&) = delete;
    qbyte* dataPtr() { return m_data; }
    qlong len() { return m_len; }

private:
    qbyte* m_data;
    qlong m_len;
    qbyte m_buffer[kChrInlineUnits];
    qbool m_owned;
};

// UTF-8 (utf8 flag or encoding mode set) or the 8-bit set -> qchar.
class VX_EXPORT CHRconvFromEncodedCharacters {
public:
    CHRconvFromEncodedCharacters(qbyte utf8, qbyte* data, qlong n, qbyte unused = 0);
    CHRconvFromEncodedCharacters(qbyte utf8, qbyte* data);
    ~CHRconvFromEncodedCharacters();
    CHRconvFromEncodedCharacters(const CHRconvFromEncodedCharacters&) = delete;
    CHRconvFromEncodedCharacters& operator=(const CHRconvFromEncodedCharacters&) = delete;
    qchar* dataPtr() { return m_data; }
    qlong len() { return m_len; }

private:
    void convert(qbyte utf8, qbyte* data, qlong n);
    qchar* m_data;
    qlong m_len;
    qchar m_buffer[kChrInlineUnits];
    qbool m_owned;
};

// qchar -> the 8-bit Vimox set (unmappable characters give 0xC0).
class VX_EXPORT CHRconvToVimox {
public:
    CHRconvToVimox(qchar* text, qlong n);
    ~CHRconvToVimox();
    CHRconvToVimox(const CHRconvToVimox&) = delete;
    CHRconvToVimox& operator=(const CHRconvToVimox&) = delete;
    qbyte* dataPtr() { return m_data; }
    qlong len() { return m_len; }

private:
    qbyte* m_data;
    qlong m_len;
    qbyte m_buffer[kChrInlineUnits];
    qbool m_owned;
};

// The 8-bit Vimox set -> qchar.
class VX_EXPORT CHRconvFromVimox {
public:
    CHRconvFromVimox(qbyte* data, qlong n);
    ~CHRconvFromVimox();
    CHRconvFromVimox(const CHRconvFromVimox&) = delete;
    CHRconvFromVimox& operator=(const CHRconvFromVimox&) = delete;
    qchar* dataPtr() { return m_data; }
    qlong len() { return m_len; }

private:
    qchar* m_data;
    qlong m_len;
    qchar m_buffer[kChrInlineUnits];
    qbool m_owned;
};

// qchar -> zero-terminated UTF-16; len() excludes the terminator.
class VX_EXPORT CHRconvToUniChar {
public:
    CHRconvToUniChar(qchar* text, qlong n);
    ~CHRconvToUniChar();
    CHRconvToUniChar(const CHRconvToUniChar&) = delete;
    CHRconvToUniChar& operator=(const CHRconvToUniChar&) = delete;
    qoschar* dataPtr() { return m_data; }
    qlong len() { return m_len; }

private:
    qoschar m_buffer[kChrInlineUnits];
    qbool m_owned;
    qlong m_len;
    qoschar* m_data;
};

// UTF-8 -> UTF-16, optionally byte-swapped (big-endian units here) and
// preceded by the byte order mark U+FEFF.
class VX_EXPORT CHRconvToUtf16 {
public:
    CHRconvToUtf16(qbyte* data, qlong n, qbyte swap, qbyte bom);
    ~CHRconvToUtf16();
    CHRconvToUtf16(const CHRconvToUtf16&) = delete;
    CHRconvToUtf16& operator=(const CHRconvToUtf16&) = delete;
    qoschar* dataPtr() { return m_data; }
    qlong len() { return m_len; }

private:
    qoschar* m_data;
    qlong m_len;
    qoschar m_buffer[kChrInlineUnits];
    qbool m_owned;
};

// UTF-16 (byte-swapped first when swap is set) -> UTF-8.
class VX_EXPORT CHRconvFromUtf16 {
public:
    CHRconvFromUtf16(qoschar* text, qlong n, qbyte swap);
    ~CHRconvFromUtf16();
    CHRconvFromUtf16(const CHRconvFromUtf16&) = delete;
    CHRconvFromUtf16& operator=(const CHRconvFromUtf16&) = delete;
    qbyte* dataPtr() { return m_data; }
    qlong len() { return m_len; }

private:
    qbyte* m_data;
    qlong m_len;
    qbyte m_buffer[kChrInlineUnits];
    qbool m_owned;
};

// Code page bytes -> qchar, for the native code page (1508) and the Windows
// code pages 1510 to 1519. Any other constant leaves codePageOk() false.
class VX_EXPORT CHRconvFromAnsiCodePage {
public:
    CHRconvFromAnsiCodePage(qshort uniType, qbyte* data, qlong n);
    ~CHRconvFromAnsiCodePage();
    CHRconvFromAnsiCodePage(const CHRconvFromAnsiCodePage&) = delete;
    CHRconvFromAnsiCodePage& operator=(const CHRconvFromAnsiCodePage&) = delete;
    qchar* dataPtr() { return m_codePageOk ? m_data : nullptr; }
    qlong len() { return m_codePageOk ? m_len : 0; }
    qbool codePageOk() { return m_codePageOk; }

private:
    qchar* m_data;
    qlong m_len;
    qchar m_buffer[kChrInlineUnits];
    qbool m_codePageOk;
    qbool m_owned;
};

// qchar -> code page bytes ('.' where a Windows code page has no byte, 0xBF
// in the native code page).
class VX_EXPORT CHRconvToAnsiCodePage {
public:
    CHRconvToAnsiCodePage(qshort uniType, qchar* text, qlong n);
    ~CHRconvToAnsiCodePage();
    CHRconvToAnsiCodePage(const CHRconvToAnsiCodePage&) = delete;
    CHRconvToAnsiCodePage& operator=(const CHRconvToAnsiCodePage&) = delete;
    qbyte* dataPtr() { return m_codePageOk ? m_data : nullptr; }
    qlong len() { return m_codePageOk ? m_len : 0; }
    qbool codePageOk() { return m_codePageOk; }

private:
    qbyte* m_data;
    qlong m_len;
    qbyte m_buffer[kChrInlineUnits];
    qbool m_codePageOk;
    qbool m_owned;
};

// File bytes of a kUniType -> characters, or the bytes kept as binary.
// The result is always a heap block of exactly its size (null when empty).
class VX_EXPORT CHRconvFromUnicodeEncoding {
public:
    CHRconvFromUnicodeEncoding();
    CHRconvFromUnicodeEncoding(qshort uniType, qbyte* data, qlong n);
    ~CHRconvFromUnicodeEncoding();
    CHRconvFromUnicodeEncoding(const CHRconvFromUnicodeEncoding&) = delete;
    CHRconvFromUnicodeEncoding& operator=(const CHRconvFromUnicodeEncoding&) = delete;
    // Decodes, replacing any earlier result.
    void init(qshort uniType, qbyte* data, qlong n);
    qbyte* dataPtr() { return m_data; }
    qlong len() { return m_len; }
    qchar* charDataPtr() { return reinterpret_cast<qchar*>(m_data); }
    qlong charLen() { return m_len / 4; }
    qbool isChar() { return m_isChar; }
    qbyte getCset() { return m_cset; }

private:
    void release();
    qbyte* m_data;
    qlong m_len;
    qbool m_isChar;
    qbyte m_cset;
};

// Characters (given as bytes, 4 per character) -> file bytes of a kUniType,
// byte order mark first when bom is set and the encoding has one. The result
// is always a heap block of exactly its size (null when empty).
class VX_EXPORT CHRconvToUnicodeEncoding {
public:
    CHRconvToUnicodeEncoding(qshort uniType, qbyte* data, qlong n, qbyte bom);
    ~CHRconvToUnicodeEncoding();
    CHRconvToUnicodeEncoding(const CHRconvToUnicodeEncoding&) = delete;
    CHRconvToUnicodeEncoding& operator=(const CHRconvToUnicodeEncoding&) = delete;
    qbyte* dataPtr() { return m_data; }
    qlong len() { return m_len; }

private:
    qbyte* m_data;
    qlong m_len;
};
