// The component host's text of a library's names: UTF-8 of every
// character, those above U+FFFF in four bytes.
#include "component_host.h"

#include <gtest/gtest.h>

#include <vector>

#include "tulbmain/cset.h"
#include "tulbmain/strxxx.h"

namespace {

TEST(HostText, NamesAreWrittenAsUtf8AtEveryLength)
{
    const struct {
        std::vector<qchar> characters;
        const char* utf8;
    } cases[] = {
        { { 'O', 'k' }, "Ok" },
        { { 0xE9 }, "\xC3\xA9" },
        { { 0x20AC }, "\xE2\x82\xAC" },
        { { 0x1F600 }, "\xF0\x9F\x98\x80" },
        { { 'a', 0x10348, 'b' },
            "a\xF0\x90\x8D\x88"
            "b" },
    };
    for (const auto& test : cases) {
        str255 text;
        text.set(test.characters.data(), static_cast<qshort>(test.characters.size()), kCsetStandard);
        EXPECT_EQ(componenthost::narrowText(text), test.utf8) << std::hex << test.characters.front();
    }
}

} // namespace
