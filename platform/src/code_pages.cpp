/*
 * Converts text between UTF-16 and bytes in code page 1252 or UTF-8. The two Win32 conversions
 * check their arguments, resolve the code page, and then pass each character through an output
 * that counts every unit but stores only those that fit, so asking for the size and converting
 * take the same path. The functions in the vx namespace handle code page 1252 alone and report no
 * errors. Apart from constant tables nothing is shared between calls.
 */
#include "code_pages.h"

#include "common/utf16.h"
#include "common/utf8.h"

#include "vx/win_error.h"

#include <array>
#include <cstring>
#include <string>

namespace {

constexpr UINT kAnsiCodePage = 1252;
// Only reported by GetOEMCP; resolve does not accept this number.
constexpr UINT kOemCodePage = 437;

// Code page 1252 from 0x80 to 0x9F; every other byte is its own code point.
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 control of the same value, as the original does, so
// that every byte survives a round trip.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// Byte 0x80 takes entry 0, U+20AC, while 0xE9 is outside the table and stays U+00E9.
char16_t ansiChar(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : static_cast<char16_t>(byte);
}

// The byte of a character in code page 1252, or -1.
int ansiByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    // Finds the byte from its place in the table: U+20AC is entry 0 and gives 0x80. U+0081 is in
    // the table and comes back as 0x81; U+0080 is not and gives -1.
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c)
            return static_cast<int>(0x80 + i);
    }
    return -1;
}

enum class CodePage { Ansi, Utf8, Unsupported };

CodePage resolve(UINT codePage)
{
    if (codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == kAnsiCodePage)
        return CodePage::Ansi;
    if (codePage == CP_UTF8)
        return CodePage::Utf8;
    return CodePage::Unsupported;
}

// Decodes one UTF-8 sequence starting at text[i]. An invalid sequence is
// replaced by one U+FFFD for its longest valid beginning (or for the single
// bad byte), so that decoding always moves on and never swallows a valid
// character after it.
char32_t decodeUtf8(const unsigned char* text, size_t length, size_t* i, bool* invalid)
{
    // The caller makes sure that *i is below length. The lead byte is consumed in every case, so a
    // loop over the text always ends.
    unsigned char lead = text[*i];
    ++*i;
    if (lead < 0x80)
        return lead;
    size_t extra = 0;
    char32_t cp = 0;
    // Range allowed for the next byte. Some lead bytes narrow it for the byte right after them;
    // later bytes have the full range again.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        // Smaller second bytes would encode values below U+10000, which have shorter forms.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        *invalid = true;
        return 0xFFFD;
    }
    for (size_t k = 0; k < extra; ++k) {
        // The byte that does not fit is not consumed and is decoded next as a lead byte. E2 82 41
        // gives one U+FFFD for E2 82 and then the letter A. Text that ends inside a sequence takes
        // the same way out.
        if (*i >= length || text[*i] < low || text[*i] > high) {
            *invalid = true;
            return 0xFFFD;
        }
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (text[*i] & 0x3F);
        ++*i;
        low = 0x80;
        high = 0xBF;
    }
    return cp;
}

// Output of a conversion: counts when there is no buffer, stops counting
// into the buffer once it is full.
template <typename Unit> class Output {
public:
    Output(Unit* buffer, int size)
        : m_buffer(buffer)
        , m_size(size)
    {
    }
    void put(Unit unit)
    {
        // With size 0 the buffer is not touched and may be null.
        if (m_size > 0 && m_count < m_size)
            m_buffer[m_count] = unit;
        ++m_count;
    }
    int count() const { return m_count; }
    // With size 4 and five units put, four are stored, the count is 5 and this is true. Mere
    // counting never overflows.
    bool overflowed() const { return m_size > 0 && m_count > m_size; }

private:
    Unit* m_buffer;
    int m_size;
    int m_count = 0;
};

} // namespace

namespace vx {

std::u16string ansiToWide(std::string_view text)
{
    std::u16string result;
    result.reserve(text.size());
    for (char c : text)
        result += ansiChar(static_cast<unsigned char>(c));
    return result;
}

// Null gives an empty text.
std::u16string ansiToWide(const char* text)
{
    return text ? ansiToWide(std::string_view(text)) : std::u16string();
}

std::string wideToAnsi(std::u16string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int byte = ansiByte(text[i]);
        // A surrogate has no byte, so byte is already -1 here; skipping the low half makes the
        // pair a single '?'. A lone surrogate gives one '?' as well.
        if (vxutf16::isHighSurrogate(text[i]) && i + 1 < text.size() && vxutf16::isLowSurrogate(text[i + 1]))
            ++i; // one character, one default byte
        result += static_cast<char>(byte < 0 ? '?' : byte);
    }
    return result;
}

char16_t ansiCharOf(unsigned char byte)
{
    return ansiChar(byte);
}

int ansiByteOf(char16_t c)
{
    return ansiByte(c);
}

} // namespace vx

int MultiByteToWideChar(
    UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination, int destinationSize)
{
    // A length of 0 is an error, while a negative one means that the text ends at its terminator.
    // Source and destination must differ, since output would overwrite input not yet read.
    if (!source || sourceLength == 0 || destinationSize < 0 || (destinationSize > 0 && !destination)
        || (destination && static_cast<const void*>(source) == static_cast<const void*>(destination))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    CodePage page = resolve(codePage);
    if (page == CodePage::Unsupported) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD allowed = page == CodePage::Utf8 ? MB_ERR_INVALID_CHARS
                                           : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    if ((flags & ~allowed) || ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE))) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // A negative length includes the terminator, which is then converted and counted: "Hi" gives
    // 3. With a given length no terminator is added.
    size_t length = sourceLength < 0 ? strlen(source) + 1 : static_cast<size_t>(sourceLength);
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    Output<char16_t> out(destination, destinationSize);

    if (page == CodePage::Ansi) {
        // FIXME: MB_COMPOSITE does not decompose accented letters.
        for (size_t i = 0; i < length; ++i)
            out.put(ansiChar(bytes[i]));
    } else {
        size_t i = 0;
        while (i < length) {
            bool invalid = false;
            char32_t cp = decodeUtf8(bytes, length, &i, &invalid);
            // Without the flag the U+FFFD from decodeUtf8 goes into the output. In code page 1252
            // the flag changes nothing, as every byte has a character.
            if (invalid && (flags & MB_ERR_INVALID_CHARS)) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            // Characters above U+FFFF count as two units.
            if (cp >= 0x10000) {
                out.put(vxutf16::highSurrogate(cp));
                out.put(vxutf16::lowSurrogate(cp));
            } else {
                out.put(static_cast<char16_t>(cp));
            }
        }
    }
    // The units that fit have been written by now, although the answer is 0.
    if (out.overflowed()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return out.count();
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
    int destinationSize, LPCSTR defaultChar, LPBOOL usedDefaultChar)
{
    if (!source || sourceLength == 0 || destinationSize < 0 || (destinationSize > 0 && !destination)
        || (destination && static_cast<const void*>(source) == static_cast<const void*>(destination))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    CodePage page = resolve(codePage);
    if (page == CodePage::Unsupported) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (page == CodePage::Utf8) {
        if (flags & ~WC_ERR_INVALID_CHARS) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        // UTF-8 has a byte sequence for everything: no default character.
        if (defaultChar || usedDefaultChar) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    } else if (flags & ~(WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t length = 0;
    if (sourceLength < 0) {
        while (source[length])
            ++length;
        // Counts the terminator too, as MultiByteToWideChar does for a negative length.
        ++length;
    } else {
        length = static_cast<size_t>(sourceLength);
    }
    // Cleared only after the argument checks, so a call they refuse leaves it as it was. The loop
    // can only set it to TRUE.
    if (usedDefaultChar)
        *usedDefaultChar = FALSE;
    Output<char> out(destination, destinationSize);

    for (size_t i = 0; i < length; ++i) {
        char32_t cp = source[i];
        // The second half is read only if it lies within the length; a high surrogate at the very
        // end counts as unpaired.
        bool paired = vxutf16::isHighSurrogate(cp) && i + 1 < length && vxutf16::isLowSurrogate(source[i + 1]);
        if (paired) {
            cp = vxutf16::combine(cp, source[i + 1]);
            ++i;
        }
        if (page == CodePage::Ansi) {
            // No best-fit mapping: a character without a byte of its own
            // becomes the default character.
            int byte = paired ? -1 : ansiByte(static_cast<char16_t>(cp));
            if (byte < 0) {
                // Only the first byte of the default string is used, and a surrogate pair yields
                // it once.
                byte = static_cast<unsigned char>(defaultChar ? defaultChar[0] : '?');
                if (usedDefaultChar)
                    *usedDefaultChar = TRUE;
            }
            out.put(static_cast<char>(byte));
            continue;
        }
        // Pairs were combined above, so only a lone surrogate gets here. It fails the call or
        // becomes U+FFFD, which takes three bytes.
        if (vxutf16::isSurrogate(cp)) {
            if (flags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            cp = 0xFFFD;
        }
        unsigned char bytes[vxutf8::kMaxBytes];
        const size_t count = vxutf8::encode(cp, bytes);
        // Bytes are put one at a time, so a full buffer may end inside a sequence; the count then
        // exceeds the size and the call fails below.
        for (size_t b = 0; b < count; ++b)
            out.put(static_cast<char>(bytes[b]));
    }
    if (out.overflowed()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return out.count();
}

UINT GetACP(void)
{
    return kAnsiCodePage;
}

UINT GetOEMCP(void)
{
    return kOemCodePage;
}

BOOL IsValidCodePage(UINT codePage)
{
    // Takes actual code page numbers only: the aliases CP_ACP and CP_THREAD_ACP, which the
    // conversions accept, give FALSE.
    return codePage == kAnsiCodePage || codePage == CP_UTF8 ? TRUE : FALSE;
}
