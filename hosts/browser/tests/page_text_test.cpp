// The texts the browser reads from a page and from a plug-in: embed
// elements, post buffers and URLs.

#include "page_parameters.h"
#include "post_request.h"
#include "url_rules.h"

#include <gtest/gtest.h>

using namespace vx::browser;

namespace {

// Flattens the parsed list into one string, so a single equality check covers the number of
// elements, their order, and the order and values of their attributes. An empty list gives an
// empty string, and an attribute without a value reads like one with an empty value: "silent=;".
std::string describe(const std::vector<EmbedElement>& elements)
{
    std::string text;
    for (const auto& element : elements) {
        text += "[";
        for (const auto& attribute : element.attributes)
            text += attribute.name + "=" + attribute.value + ";";
        text += "]";
    }
    return text;
}

} // namespace

TEST(PageText, EmbedElementsGiveTheirAttributesInOrder)
{
    struct Case {
        const char* html;
        const char* expected;
    };
    // Values may be quoted either way or bare, and an unterminated one runs to the end of the
    // input. Known entities are decoded, while &unknown; stays as written. 1114112 is 0x110000,
    // one past the last Unicode code point, so it becomes U+FFFD, the bytes EF BF BD. Elements
    // inside a comment, and longer names such as "embedded", don't count.
    const Case cases[] = {
        { R"(<html><body><embed type="application/vimox-plugin" width=600 VimoxServer='srv:5912'></body>)",
            "[type=application/vimox-plugin;width=600;VimoxServer=srv:5912;]" },
        { "<EMBED Param1=\"a=b&amp;c\" silent hidden>", "[Param1=a=b&c;silent=;hidden=;]" },
        { "<embed x = \"&lt;&#65;&#x42;&quot;&unknown;\"/>", "[x=<AB\"&unknown;;]" },
        { "<!-- <embed commented=1> --><embedded no=1><embed a=1><p><embed b=2>", "[a=1;][b=2;]" },
        { "<embed unterminated=\"abc", "[unterminated=abc;]" },
        { "<embed v=&#1114112;>", "[v=\xEF\xBF\xBD;]" },
        { "no element here", "" },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(describe(parseEmbedElements(testCase.html)), testCase.expected) << testCase.html;
}

TEST(PageText, ThePageTitleIsTheTextOfItsTitleElement)
{
    // Entities are decoded, runs of white space shrink to one space and the ends are trimmed. A
    // missing end tag still yields the text, but a start tag that never closes yields none.
    const std::pair<const char*, const char*> cases[] = {
        { "<html><head><title>Orders</title></head></html>", "Orders" },
        { "<TITLE lang=en>\n  Tea &amp; scones\t room </TITLE>", "Tea & scones room" },
        { "<!-- <title>old</title> --><titles>no</titles><title>new</title>", "new" },
        { "<html><body>no title</body></html>", "" },
        { "<title>unterminated", "unterminated" },
        { "<title", "" },
    };
    for (const auto& [html, title] : cases)
        EXPECT_EQ(parsePageTitle(html), title) << html;
}

TEST(PageText, CommandLineParametersSplitAtTheFirstEquals)
{
    const auto parameter = parseParameterArgument("Param2=x=1=2");
    // Must stop the test here, since the lines below dereference the optional.
    ASSERT_TRUE(parameter);
    EXPECT_EQ(parameter->name, "Param2");
    EXPECT_EQ(parameter->value, "x=1=2");
    // A missing equals sign or an empty name is refused; an empty value is accepted.
    EXPECT_FALSE(parseParameterArgument("noequals"));
    EXPECT_FALSE(parseParameterArgument("=value"));
    EXPECT_EQ(parseParameterArgument("empty=")->value, "");
}

TEST(PageText, PostBuffersSplitAtTheFirstBlankLine)
{
    // The buffer and body are std::string because one case holds a NUL byte, which a plain C
    // string would cut short. Its length of 24 is 17 for the header, 4 for the line ends and 3 for
    // the body.
    struct Case {
        std::string buffer;
        bool valid;
        const char* type;
        std::string body;
    };
    // Content-length may shorten the body (2 turns "abcdef" into "ab") but not exceed it: 9
    // against the five bytes of "short" is refused. Without a blank line the whole buffer is body,
    // even if it contains a colon. The literal after \x01 is split because the escape would
    // otherwise take the "b" as another hex digit.
    const Case cases[] = {
        { "Content-type: vimox/uurequest\r\nContent-length: 4\r\n\nQUJD", true, "vimox/uurequest", "QUJD" },
        { "Content-Type:a/b\r\n\r\nbody\r\n\r\nmore", true, "a/b", "body\r\n\r\nmore" },
        { "Content-length: 2\n\nabcdef", true, "", "ab" },
        { "no blank line: all body", true, "", "no blank line: all body" },
        { "\r\nstarts with the blank line", true, "", "starts with the blank line" },
        { std::string("Content-type: a/b\r\n\r\nx\0y", 24), true, "a/b", std::string("x\0y", 3) },
        { "Content-length: 9\r\n\r\nshort", false, "", "" },
        { "Content-length: 1x\r\n\r\nbody", false, "", "" },
        { "not a header\r\n\r\nbody", false, "", "" },
        { "Content-type: a\x01"
          "b\r\n\r\nbody",
            false, "", "" },
    };
    for (const auto& testCase : cases) {
        const auto request = splitPostBuffer(testCase.buffer);
        ASSERT_EQ(request.has_value(), testCase.valid) << testCase.buffer;
        // A refused buffer has no type or body to compare.
        if (!request)
            continue;
        EXPECT_EQ(request->contentType, testCase.type) << testCase.buffer;
        EXPECT_EQ(request->body, testCase.body) << testCase.buffer;
    }
}

TEST(PageText, OnlyWebUrlsThatKeepTheScheme)
{
    struct Case {
        const char* url;
        const char* page;
        bool allowed;
    };
    // The page matters as well as the URL: an http page may post to https, but not the reverse.
    // The scheme matches in any case, and needs both slashes and a host after it. A space or line
    // break anywhere refuses the URL.
    const Case cases[] = {
        { "http://host:8080/script", "about:blank", true },
        { "HTTPS://host/script", "http://page/", true },
        { "http://host/script", "https://page/", false }, // never down to http
        { "https://host/script", "https://page/", true },
        { "file:///etc/passwd", "about:blank", false },
        { "javascript:alert(1)", "about:blank", false },
        { "ftp://host/", "about:blank", false },
        { "host/script", "about:blank", false },
        { "http:/host", "about:blank", false },
        { "http://", "about:blank", false },
        { "http://host/a b", "about:blank", false },
        { "http://host/\r\nX: y", "about:blank", false },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(isAllowedWebUrl(testCase.url, testCase.page), testCase.allowed) << testCase.url;
    // The scheme's case doesn't matter, but the script must be the bare location expression: a
    // call that merely contains it doesn't count.
    EXPECT_TRUE(isPageAddressQuery("javascript:location.href;"));
    EXPECT_TRUE(isPageAddressQuery("JavaScript:parent.document.location;"));
    EXPECT_FALSE(isPageAddressQuery("javascript:alert(location.href)"));
    EXPECT_FALSE(isPageAddressQuery("http://location.href"));
}
