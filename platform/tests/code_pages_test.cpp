/*
 * Checks conversions between bytes and UTF-16, in both directions, for code page 1252 and for
 * UTF-8. The 1252 tests take the C library's iconv as the reference, through two helpers that each
 * convert one character, and compare the answers over a range of inputs. The UTF-8 and argument
 * tests compare against tables written out by hand. The loops over those tables clear the last
 * error before the call they judge, so that a code left by an earlier case cannot pass for a new
 * one.
 */
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <functional>
#include <iconv.h>
#include <optional>
#include <string>

namespace {

// glibc's reading of code page 1252: the UTF-16 unit of a byte, or nothing
// for the five bytes it leaves undefined.
std::optional<char16_t> iconvFromAnsi(unsigned char byte)
{
    // Naming the byte order in "UTF-16LE" keeps iconv from writing a byte order mark, which would
    // otherwise take the first two output bytes.
    iconv_t converter = iconv_open("UTF-16LE", "CP1252");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
    char in[1] = { static_cast<char>(byte) };
    unsigned char out[4] = {};
    char* inPointer = in;
    auto* outPointer = reinterpret_cast<char*>(out);
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    if (result == static_cast<size_t>(-1))
        return std::nullopt;
    // The low byte comes first: 0x80 gives the bytes AC 20, read here as 0x20AC.
    return static_cast<char16_t>(out[0] | (out[1] << 8));
}

// glibc's byte for a character in code page 1252, or nothing.
std::optional<unsigned char> iconvToAnsi(char16_t c)
{
    // iconv_open takes the target first and the source second, so the names are swapped against
    // the other helper.
    iconv_t converter = iconv_open("CP1252", "UTF-16LE");
    char in[2] = { static_cast<char>(c & 0xFF), static_cast<char>(c >> 8) };
    char out[4] = {};
    char* inPointer = in;
    char* outPointer = out;
    size_t inLeft = 2;
    size_t outLeft = sizeof out;
    size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    // Exactly one byte must have been written, which leaves 3 of the 4; anything else counts as no
    // byte for the character.
    if (result == static_cast<size_t>(-1) || outLeft != sizeof out - 1)
        return std::nullopt;
    return static_cast<unsigned char>(out[0]);
}

TEST(CodePage1252, EveryByteMatchesIconvAndTheUndefinedOnesMapToC1Controls)
{
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        char in = static_cast<char>(byte);
        WCHAR out = 0;
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, &in, 1, &out, 1), 1);
        auto expected = iconvFromAnsi(static_cast<unsigned char>(byte));
        if (expected)
            EXPECT_EQ(out, *expected);
        else
            EXPECT_EQ(out, static_cast<WCHAR>(byte)); // 0x81, 0x8D, 0x8F, 0x90, 0x9D

        char back = 0;
        // Starts as TRUE so that the check below passes only if the call itself writes FALSE.
        BOOL usedDefault = TRUE;
        ASSERT_EQ(WideCharToMultiByte(1252, 0, &out, 1, &back, 1, nullptr, &usedDefault), 1);
        EXPECT_EQ(back, in);
        EXPECT_FALSE(usedDefault);
    }
}

TEST(CodePage1252, CharactersWithoutAByteBecomeTheDefaultCharacter)
{
    // Every character of the first planes against glibc: where glibc has a
    // byte, ours is the same; elsewhere the default character, except for
    // the five C1 controls our table gives bytes to.
    for (uint32_t c = 1; c < 0x3000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        auto unit = static_cast<WCHAR>(c);
        char out = 0;
        BOOL usedDefault = FALSE;
        // '#' is passed because it differs from the '?' used when no default is given. The flag
        // tells a replaced character from a real '#' (0x23), which has its own byte.
        ASSERT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, &unit, 1, &out, 1, "#", &usedDefault), 1);
        auto expected = iconvToAnsi(unit);
        bool undefinedByte = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
        if (expected || undefinedByte) {
            // Without the cast a byte such as 0xE9 would be negative where char is signed, and
            // would not equal the expected value.
            EXPECT_EQ(static_cast<unsigned char>(out), expected ? *expected : c) << std::hex << c;
            EXPECT_FALSE(usedDefault);
        } else {
            EXPECT_EQ(out, '#') << std::hex << c;
            EXPECT_TRUE(usedDefault);
        }
    }

    // No best fit: accented letters outside the code page do not lose their
    // accent, they become the default; a surrogate pair is one character.
    const WCHAR text[] = { u'A', 0x0101, 0xD83D, 0xDE00, u'z' };
    char out[8] = {};
    BOOL usedDefault = FALSE;
    // Five units give four bytes, since the two surrogates share one '?'.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 5, out, sizeof out, nullptr, &usedDefault), 4);
    EXPECT_EQ(std::string(out, 4), "A??z");
    EXPECT_TRUE(usedDefault);
}

TEST(CodePageUtf8, InvalidInputBecomesReplacementCharactersOrFails)
{
    struct Case {
        std::string input;
        std::u16string output;
    };
    // A cut-short sequence gives one U+FFFD for the bytes that could still have begun a character,
    // so E2 82 gives one. A byte that cannot continue what precedes it starts afresh: ED allows
    // only 80 to 9F next, so ED A0 80 gives three. The "A" stands in a literal of its own because
    // the hex escape before it would take it as another digit.
    const Case cases[] = {
        { "caf\xC3\xA9", u"caf\u00E9" },
        { "\xF0\x9F\x98\x80", u"\U0001F600" },
        { "\xC3", u"\uFFFD" }, // cut short
        { "\xE2\x82"
          "A",
            u"\uFFFD"
            "A" }, // cut short before a valid character
        { "\xC0\xAF", u"\uFFFD\uFFFD" }, // overlong
        { "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD" }, // encoded surrogate
        { "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD" }, // above U+10FFFF
        { "a\xFFz", u"a\uFFFDz" },
        { "\x80", u"\uFFFD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        int length = static_cast<int>(c.input.size());
        // With no buffer the call only returns the size needed; the second call must then write
        // exactly that many units.
        int needed = MultiByteToWideChar(CP_UTF8, 0, c.input.data(), length, nullptr, 0);
        ASSERT_EQ(needed, static_cast<int>(c.output.size()));
        std::u16string out(static_cast<size_t>(needed), u'\0');
        ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.input.data(), length, out.data(), needed), needed);
        EXPECT_EQ(out, c.output);

        // Validity is read off the expected output, so a row whose input properly encodes U+FFFD
        // would be taken for an invalid one.
        bool valid = c.output.find(u'\uFFFD') == std::u16string::npos;
        SetLastError(0);
        // The strict flag must refuse bad input even when only the size is asked for.
        EXPECT_EQ(
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.input.data(), length, nullptr, 0), valid ? needed : 0);
        EXPECT_EQ(GetLastError(), valid ? 0u : static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }

    // An unpaired surrogate is written as U+FFFD, or refused on request.
    const WCHAR lone[] = { u'x', 0xD800, u'y' };
    char out[8] = {};
    // One byte for x, three for U+FFFD and one for y make 5.
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 3, out, sizeof out, nullptr, nullptr), 5);
    EXPECT_EQ(std::string(out, 5), "x\xEF\xBF\xBDy");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, out, sizeof out, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    const WCHAR pair[] = { 0xD83D, 0xDE00 };
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, pair, 2, out, sizeof out, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(out, 4), "\xF0\x9F\x98\x80");
}

TEST(CodePages, LengthsSizesAndArguments)
{
    // A negative length converts the terminator too.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    WCHAR wideText[4];
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wideText, 4), 4);
    EXPECT_EQ(std::u16string(wideText), u"abc");
    // Two bytes for each accented letter, one for t and one for the terminator make 6.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9t\u00E9", -1, nullptr, 0, nullptr, nullptr), 6);

    // Too small a buffer fails whole.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wideText, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char narrowText[4];
    // The three characters need 5 bytes, one more than the buffer holds.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9t\u00E9", 3, narrowText, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    struct BadCall {
        const char* what;
        std::function<int()> call;
        DWORD error;
    };
    // Each call is wrong in one respect only, so the error code can be pinned to it. The lambdas
    // capture the two buffers above by reference and run while these are still in scope.
    const BadCall calls[] = {
        { "OEM code page", [&] { return MultiByteToWideChar(CP_OEMCP, 0, "a", 1, wideText, 4); },
            ERROR_INVALID_PARAMETER },
        { "code page 437", [&] { return WideCharToMultiByte(437, 0, u"a", 1, narrowText, 4, nullptr, nullptr); },
            ERROR_INVALID_PARAMETER },
        { "empty source", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, wideText, 4); },
            ERROR_INVALID_PARAMETER },
        { "null source", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 1, wideText, 4); },
            ERROR_INVALID_PARAMETER },
        { "negative size", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 1, wideText, -1); },
            ERROR_INVALID_PARAMETER },
        { "UTF-8 with default", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrowText, 4, "?", nullptr); },
            ERROR_INVALID_PARAMETER },
        { "UTF-8 flags", [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wideText, 4); },
            ERROR_INVALID_FLAGS },
        { "ANSI with UTF-8 flag",
            [&] { return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, u"a", 1, narrowText, 4, nullptr, nullptr); },
            ERROR_INVALID_FLAGS },
    };
    for (const auto& bad : calls) {
        SCOPED_TRACE(bad.what);
        SetLastError(0);
        EXPECT_EQ(bad.call(), 0);
        EXPECT_EQ(GetLastError(), bad.error);
    }

    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
    EXPECT_TRUE(IsValidCodePage(1252));
    EXPECT_TRUE(IsValidCodePage(CP_UTF8));
    // 437 is reported as the OEM code page, yet it is not one that can be converted, which matches
    // the refused calls above.
    EXPECT_FALSE(IsValidCodePage(437));
    // CP_ACP is an alias for the current code page, not the number of one.
    EXPECT_FALSE(IsValidCodePage(CP_ACP));
}

} // namespace
