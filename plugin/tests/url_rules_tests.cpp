#include "url_rules.h"

#include <gtest/gtest.h>

using namespace nptulb;

TEST(UrlRules, SchemeIsRaisedNeverLowered)
{
    struct Case {
        const char* url;
        bool secure;
        const char* expected;
    };
    const Case cases[] = {
        { "Host.Example", false, "http://host.example" },
        { "Host.Example", true, "https://host.example" },
        { "HTTP://Host.Example/Path/Script", false, "http://host.example/Path/Script" },
        { "http://host.example", true, "https://host.example" },
        { "https://host.example", false, "https://host.example" },
        { "HTTPS://Host.Example/A", true, "https://host.example/A" },
        { "host:8080/CGI/Run", true, "https://host:8080/CGI/Run" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(normaliseSendUrl(c.url, c.secure), c.expected);
    }
}

TEST(UrlRules, ScriptChoiceByTheSecureByte)
{
    EXPECT_EQ(chooseScript("/plain.cgi,/secure.cgi", false), "/plain.cgi");
    EXPECT_EQ(chooseScript("/plain.cgi,/secure.cgi", true), "/secure.cgi");
    EXPECT_EQ(chooseScript("/only.cgi", true), "/only.cgi");
}

TEST(UrlRules, PortIsSplitOffAndPutBackInTheTarget)
{
    UrlAndPort split = splitPort("MyHost:8080");
    EXPECT_EQ(split.url, "MyHost");
    EXPECT_EQ(split.port, 8080);
    EXPECT_EQ(postTarget(split.url, split.port, "/cgi/run"), "http://MyHost:8080/cgi/run");

    split = splitPort("https://Web.Host:443");
    EXPECT_EQ(split.url, "https://Web.Host");
    EXPECT_EQ(split.port, 443);
    EXPECT_EQ(postTarget(split.url, split.port, "/s"), "https://Web.Host:443/s");

    split = splitPort("http://host");
    EXPECT_EQ(split.url, "http://host");
    EXPECT_EQ(split.port, 0);
    EXPECT_EQ(postTarget(split.url, split.port, "/s"), "http://host/s");

    split = splitPort("host:no-such-service-name");
    EXPECT_EQ(split.url, "host");
    EXPECT_EQ(split.port, 0);
}

TEST(UrlRules, LocalServerPortFromTheServerText)
{
    EXPECT_EQ(localServerPort("5912"), 5912);
    EXPECT_EQ(localServerPort("server:5912"), 5912);
    EXPECT_EQ(localServerPort("lib,127.0.0.1:5913"), 5913);
    EXPECT_EQ(localServerPort("lib/5914"), 5914);
    EXPECT_EQ(localServerPort("nothing"), 0);
    EXPECT_EQ(localServerPort(""), 0);
}

TEST(UrlRules, RedirectsAndOpenableUrls)
{
    EXPECT_EQ(absoluteRedirectUrl("/next.htm", "Web.Host"), "http://Web.Host/next.htm");
    EXPECT_EQ(absoluteRedirectUrl("/next.htm", "HTTPS://Web.Host"), "HTTPS://Web.Host/next.htm");
    EXPECT_EQ(absoluteRedirectUrl("http://other/x", "Web.Host"), "http://other/x");
    EXPECT_TRUE(isOpenableUrl("https://host/page"));
    EXPECT_TRUE(isOpenableUrl("HTTP://host/page"));
    EXPECT_FALSE(isOpenableUrl("file:///etc/passwd"));
    EXPECT_FALSE(isOpenableUrl("javascript:alert(1)"));
    EXPECT_FALSE(isOpenableUrl("http://host/a\" --flag"));
    DirectPostAddress plain = directPostAddress("HTTP://Web.Host", 0, false);
    EXPECT_EQ(plain.host, "web.host");
    EXPECT_EQ(plain.port, 80);
    EXPECT_EQ(plain.pathPrefix, "");
    DirectPostAddress secure = directPostAddress(" https://Web.Host/App/ ", 0, true);
    EXPECT_EQ(secure.host, "web.host");
    EXPECT_EQ(secure.port, 443);
    EXPECT_EQ(secure.pathPrefix, "/App");
    EXPECT_EQ(directPostAddress("web.host", 8443, true).port, 8443);
}

// Every request line of the plug-in's own socket is built by one function,
// which refuses what would end the line or start a header line.
TEST(UrlRules, RequestHeadsAreBuiltWholeOrNotAtAll)
{
    struct Case {
        const char* url;
        const char* script;
        std::optional<std::string> head;
    };
    const Case cases[] = {
        { "http://Web.Host", "/run", "POST /run HTTP/1.1\r\nHost: web.host\r\n" },
        { "https://web.host/App/", "/run", "POST /App/run HTTP/1.1\r\nHost: web.host\r\n" },
        { "web.host", "", "POST / HTTP/1.1\r\nHost: web.host\r\n" },
        { "web.host", "run", "POST /run HTTP/1.1\r\nHost: web.host\r\n" },
        { "web.host", "/run HTTP/1.1\r\nX-Injected: yes\r\nX-Pad:", std::nullopt },
        { "web.host", "/run\n", std::nullopt },
        { "web.host", "/a b", std::nullopt },
        { "web.host", "/a\x7F", std::nullopt },
        { "web.host/a\rb", "/run", std::nullopt },
        { "web\x01host", "/run", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(requestHead(directPostAddress(c.url, 0, false), c.script), c.head);
    }
    EXPECT_TRUE(hasControlCharacters("a\tb"));
    EXPECT_TRUE(hasControlCharacters("\x7F"));
    EXPECT_FALSE(hasControlCharacters("/vimox/run two words"));
}

// Only an https page of the very server (host and port) counts as that
// server's: an http page, another port or host, or a host hidden behind a
// user name in the address does not.
TEST(UrlRules, OnlyAnHttpsPageOfTheServerIsTheServersPage)
{
    const DirectPostAddress server = directPostAddress("https://shop.example", 0, true);
    const DirectPostAddress onPort = directPostAddress("https://shop.example", 8443, true);
    struct Case {
        const char* page;
        const DirectPostAddress& server;
        bool same;
    };
    const Case cases[] = {
        { "https://shop.example/page.html", server, true },
        { "HTTPS://Shop.Example:443/page.html", server, true },
        { "https://shop.example", server, true },
        { "https://shop.example:8443/a?b#c", onPort, true },
        { "http://shop.example/page.html", server, false },
        { "https://shop.example:8443/page.html", server, false },
        { "https://shop.example/page.html", onPort, false },
        { "https://other.example/page.html", server, false },
        { "https://shop.example.other.example/", server, false },
        { "https://shop.example@other.example/", server, false },
        { "https://shop.example:443@other.example/", server, false },
        { "https://shop.example:44a3/", server, false },
        { "https://shop.example\n/", server, false },
        { "https://:443/", server, false },
        { "", server, false },
        { "about:blank", server, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(isSecurePageOfServer(c.page, c.server), c.same);
    }
}
