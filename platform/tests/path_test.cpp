// Path text between UTF-16 with either separator and the host's UTF-8:
// ASCII runs before, between and after other characters, characters of two,
// three and four bytes, and malformed input, which becomes U+FFFD.

#include "vx/path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PathText, ConvertsBothWaysWithSeparators)
{
    struct Case {
        std::string host;
        std::u16string system;
    };
    const Case cases[] = {
        { "", u"" },
        { "/tmp/a.txt", u"\\tmp\\a.txt" },
        { "\xC3\xA4/b", u"\u00E4\\b" },
        { "/data/caf\xC3\xA9/x", u"\\data\\caf\u00E9\\x" },
        { "a\xE2\x82\xAC"
          "b/\xF0\x9D\x84\x9E"
          "c",
            u"a\u20ACb\\\U0001D11Ec" },
    };
    for (const auto& test : cases) {
        EXPECT_EQ(vx::pathFromHost(test.host, true), test.system) << test.host;
        EXPECT_EQ(vx::pathToHost(test.system), test.host) << test.host;
    }
    EXPECT_EQ(vx::pathFromHost("/a/b"), u"/a/b") << "separators stay unless asked";
}

TEST(PathText, MalformedInputBecomesReplacementCharacters)
{
    struct Case {
        std::string host;
        std::u16string system;
    };
    const Case cases[] = {
        { "ab\xFF", u"ab\uFFFD" },
        { "ab\xC3", u"ab\uFFFD" },
        { "x\xC0\x80y", u"x\uFFFD\uFFFDy" },
        { "\xED\xA0\x80z", u"\uFFFDz" },
        { "\xF4\x90\x80\x80", u"\uFFFD" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(vx::pathFromHost(test.host), test.system) << testing::PrintToString(test.host);

    const char16_t lone[] = { u'a', 0xD800, u'b', 0xDC00, 0 };
    EXPECT_EQ(vx::pathToHost(lone),
        "a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD");
}

} // namespace
