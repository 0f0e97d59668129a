// korvane's OpenBase client: bytes on the wire pinned from the protocol's
// description (apart from both implementations), value texts, SQL rewriting
// and the connection against the loopback test server.

#include "ob_catalog.h"
#include "ob_connection.h"
#include "ob_literal.h"
#include "ob_rewrite_sql.h"
#include "ob_test_server.h"

#include "vx/clock.h"
#include "vx/win_error.h"
#include "vx/win_registry.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include "vx/win_socket.h"
#include "vx/win_time.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The machine's setting of the port service's port, as an installation
// writes it; 0 deletes it.
void setPortServiceSetting(uint32_t port, DWORD type = REG_DWORD)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vimox Studio\\korvane", 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &key, nullptr),
        ERROR_SUCCESS);
    if (port == 0) {
        RegDeleteValueW(key, reinterpret_cast<LPCWSTR>(u"PortService"));
    } else {
        const DWORD value = port;
        ASSERT_EQ(RegSetValueExA(key, "PortService", 0, type, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

// A link over one end of a socket pair; the test holds the other end.
struct Pair {
    int ends[2] = { -1, -1 };
    Pair() { socketpair(AF_UNIX, SOCK_STREAM, 0, ends); }
    ~Pair()
    {
        close(ends[0]);
        if (ends[1] >= 0)
            close(ends[1]);
    }
    void closePeer()
    {
        close(ends[1]);
        ends[1] = -1;
    }
    std::string drain()
    {
        shutdown(ends[0], SHUT_WR);
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = recv(ends[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            out.append(buffer, static_cast<size_t>(n));
        return out;
    }
    void feed(const std::string& bytes)
    {
        ASSERT_EQ(send(ends[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
};

std::string item(const std::string& content)
{
    const size_t n = content.size();
    std::string out { static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
        static_cast<char>(n) };
    return out + content;
}
const std::string kEnd(4, '\xFF');

std::string reversedMap()
{
    std::string map;
    for (int i = 255; i >= 1; --i)
        map += static_cast<char>(i);
    return map;
}

TEST(ObWire, RequestBytes)
{
    Pair pair;
    OBLink link;
    link.socket = pair.ends[0];
    OBBeginDictionary(link);
    ASSERT_TRUE(OBSendRequest(link));
    const std::string expected("\x00\x00\x00\x06|dict|\xFF\xFF\xFF\xFF", 14);
    EXPECT_EQ(pair.drain(), expected);

    // With a map, every length field and the terminator stay as they were;
    // only content bytes change.
    Pair plain, mapped;
    OBLink a, b;
    a.socket = plain.ends[0];
    b.socket = mapped.ends[0];
    const std::string map = reversedMap();
    OBInstallMap(b, reinterpret_cast<const uint8_t*>(map.data()));
    for (OBLink* l : { &a, &b }) {
        OBBeginDictionary(*l);
        OBAddPair(*l, "action", "call_executeSQL");
        OBAddPair(*l, "empty", "");
        ASSERT_TRUE(OBSendRequest(*l));
    }
    const std::string x = plain.drain(), y = mapped.drain();
    ASSERT_EQ(x.size(), y.size());
    const size_t lengths[] = { 0, 10, 20, 39, 48 };
    for (const size_t at : lengths)
        EXPECT_EQ(x.substr(at, 4), y.substr(at, 4)) << at;
    EXPECT_EQ(y.substr(y.size() - 4), kEnd);
    EXPECT_EQ(static_cast<uint8_t>(y[4]), 256 - '|');

    // Exit: length 6 and the six characters, no terminator.
    Pair exitPair;
    OBLink e;
    e.socket = exitPair.ends[0];
    OBSendExit(e);
    EXPECT_EQ(exitPair.drain(), std::string("\x00\x00\x00\x06|exit|", 10));
}

// A length above the cap is refused before any of the content is read, so
// what follows it stays unread in the socket; a length at the cap is read.
// The cap is the link's setting (largestItem), never above the largest item
// the reader takes at all.
TEST(ObWire, ItemLengthLimit)
{
    // An item of several read pieces, at a cap of exactly its size.
    std::string whole(3 * 65536 + 5, 'a');
    for (size_t i = 0; i < whole.size(); i += 4099)
        whole[i] = static_cast<char>('b' + i % 20);
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t largest;
        long result;
        int unread; // bytes left in the socket after the read
    };
    const auto length = [](uint32_t n) {
        return std::string { static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n) };
    };
    const auto size = static_cast<uint32_t>(whole.size());
    const Case cases[] = {
        { "at the cap", item(whole), size, static_cast<long>(size), 0 },
        { "one above the cap", item(whole + "a"), size, -1, static_cast<int>(size) + 1 },
        { "at the largest item, cut short", length(kOBLargestItem) + "abc", kOBLargestItem, -1, 0 },
        { "one above the largest item", length(kOBLargestItem + 1) + "abc", kOBLargestItem, -1, 3 },
        { "above the largest item, however high the cap", length(kOBLargestItem + 1) + "abc", UINT32_MAX - 1, -1, 3 },
        { "negative as a signed length", std::string("\x80\x00\x00\x00", 4) + "abc", kOBLargestItem, -1, 3 },
        { "terminator", kEnd + "abc", kOBLargestItem, -2, 3 },
        { "a short length", std::string("\x00\x00", 2), kOBLargestItem, -1, 0 },
        { "a short content",
            std::string("\x00\x00\x00\x05"
                        "abc",
                7),
            kOBLargestItem, -1, 0 },
        { "empty", item(""), 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        // The peer writes from its own thread: the item is larger than the
        // socket's buffer.
        std::thread writer([&] {
            size_t done = 0;
            while (done < c.bytes.size()) {
                const ssize_t n = send(pair.ends[1], c.bytes.data() + done, c.bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            shutdown(pair.ends[1], SHUT_WR);
        });
        std::string content;
        const long result = OBSocketRead(content, pair.ends[0], nullptr, c.largest);
        EXPECT_EQ(result, c.result);
        if (result >= 0) {
            EXPECT_EQ(content, c.bytes.substr(4));
        }
        // Whatever the reader left is taken now, so a refused item cannot
        // leave the writer blocked.
        std::string rest;
        char buffer[65536];
        for (ssize_t n; (n = recv(pair.ends[0], buffer, sizeof buffer, 0)) > 0;)
            rest.append(buffer, static_cast<size_t>(n));
        writer.join();
        EXPECT_EQ(rest.size(), static_cast<size_t>(c.unread));
    }
}

TEST(ObWire, Replies)
{
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    };
    std::string thirtyOne = item("|dict|");
    for (int i = 0; i < 31; ++i)
        thirtyOne += item("k" + std::to_string(i)) + item("v");
    thirtyOne += kEnd;
    const Case cases[] = {
        { "exit", item("|exit|"), 0 },
        { "other marker", item("|list|") + kEnd, 0 },
        { "nothing", "", 0 },
        { "data, three items", item("|data|") + item("more") + item("") + item("rows") + kEnd, 1 },
        { "data, four items", item("|data|") + item("a") + item("b") + item("c") + item("d") + kEnd, -1 },
        { "data, two items", item("|data|") + item("a") + item("b") + kEnd, -1 },
        { "dictionary", item("|dict|") + item("k") + item("first") + item("k") + item("second") + kEnd, 1 },
        { "value missing", item("|dict|") + item("k") + kEnd, -1 },
        { "31 pairs", thirtyOne, -1 },
    };
    for (const Case& c : cases) {
        Pair pair;
        pair.feed(c.bytes);
        pair.closePeer();
        OBLink link;
        link.socket = pair.ends[0];
        EXPECT_EQ(OBReadReply(link), c.result) << c.name;
        if (std::string(c.name) == "dictionary") {
            ASSERT_NE(OBReplyValue(link, "k"), nullptr);
            EXPECT_EQ(*OBReplyValue(link, "k"), "first");
            EXPECT_EQ(OBReplyValue(link, "K"), nullptr);
        }
        if (std::string(c.name) == "data, three items") {
            EXPECT_EQ(*OBReplyValue(link, "action"), "more");
            EXPECT_EQ(*OBReplyValue(link, "data"), "rows");
        }
        link.socket = -1;
    }
    // A mapped reply: the markers are content and are unmapped first.
    const std::string map = reversedMap();
    auto mapText = [&](const std::string& text) {
        std::string out;
        for (const char ch : text)
            out += ch == 0 ? '\0' : map[static_cast<uint8_t>(ch) - 1];
        return out;
    };
    Pair pair;
    pair.feed(item(mapText("|dict|")) + item(mapText("result")) + item(mapText("ok")) + kEnd);
    OBLink link;
    link.socket = pair.ends[0];
    OBInstallMap(link, reinterpret_cast<const uint8_t*>(map.data()));
    EXPECT_EQ(OBReadReply(link), 1);
    EXPECT_EQ(*OBReplyValue(link, "result"), "ok");
    link.socket = -1;
}

// A result set of one block, as the server sends it.
OBResultSet resultOf(const std::string& types, const std::string& block)
{
    OBResultSet set;
    for (size_t i = 0; i < types.size(); ++i) {
        set.tables.push_back("t");
        set.titles.push_back("c" + std::to_string(i));
    }
    set.types = types;
    set.bindings.assign(types.size(), OBBinding {});
    set.nulls.assign(types.size(), false);
    set.blocks.push_back(block);
    return set;
}

class ObZone : public ::testing::Test {
protected:
    void TearDown() override
    {
        unsetenv("TZ");
        tzset();
        vxClockUseSystemTimeZone();
    }
};

TEST_F(ObZone, RowValues)
{
    vxClockSetTimeZone(-60, u"UTC+1");
    struct Case {
        char type;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        { 'M', "-123456", "$-1,234.56" },
        { 'M', "7", "$0.07" },
        { 'M', "123456789", "$1,234,567.89" },
        { 'D', "@2009-10-06", "6.10.2009" },
        { 'D', "2009-10-06", "2009-10-06" },
        { 'D', "@20", "@20" },
        { 'T', "@09:05", "09:05" },
        { '!', "0", "2001-01-01 01:00:00 +0100" },
        { 'S', "-0.5", "2001-01-01 00:59:59 +0100" },
        { 'C', "plain", "plain" },
    };
    for (const Case& c : cases) {
        OBResultSet set = resultOf(std::string(1, c.type), c.text + '\0');
        std::string shown;
        OBBindColumn(set, 'C', &shown);
        ASSERT_EQ(OBDecodeRow(set), 1) << c.text;
        EXPECT_EQ(shown, c.shown);
    }
    // Integers: the null marker gives 0 and the null flag, "0" gives 0
    // without it; columns beyond those bound are skipped.
    OBResultSet set = resultOf("IIC",
        std::string("\xB6\0x\0y\0"
                    "0\0"
                    "5\0z\0",
            12));
    int32_t n = -1;
    OBBindColumn(set, 'I', &n);
    ASSERT_EQ(OBDecodeRow(set), 1);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(set.nulls[0]);
    ASSERT_EQ(OBDecodeRow(set), 1);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(set.nulls[0]);
    EXPECT_EQ(OBDecodeRow(set), 0);
    // A row that runs past its block is not read.
    OBResultSet cut = resultOf("CC", std::string("a\0b", 3));
    std::string a;
    OBBindColumn(cut, 'C', &a);
    EXPECT_EQ(OBDecodeRow(cut), 0);
    // An F-bound money column is in units.
    OBResultSet money = resultOf("M", std::string("12345\0", 6));
    double units = 0;
    OBBindColumn(money, 'F', &units);
    ASSERT_EQ(OBDecodeRow(money), 1);
    EXPECT_DOUBLE_EQ(units, 123.45);
}

TEST_F(ObZone, OffsetTexts)
{
    EXPECT_EQ(OBOffsetText(60), "+0100");
    EXPECT_EQ(OBOffsetText(-300), "-0500");
    EXPECT_EQ(OBOffsetText(330), "+0530");
    EXPECT_EQ(OBOffsetText(3000), "+0000");
    std::string standard, daylight;
    vxClockSetTimeZone(-330, u"UTC+5:30");
    OBInitTimeZone(standard, daylight);
    EXPECT_EQ(standard, "+0530");
    EXPECT_EQ(daylight, "+0630");
    vxClockSetTimeZone(300, u"UTC-5");
    OBInitTimeZone(standard, daylight);
    EXPECT_EQ(standard, "-0500");
    EXPECT_EQ(daylight, "-0400");
    // Half an hour west: the daylight text is half an hour east, not "+0070".
    vxClockSetTimeZone(30, u"UTC-0:30");
    OBInitTimeZone(standard, daylight);
    EXPECT_EQ(standard, "-0030");
    EXPECT_EQ(daylight, "+0030");
    vxClockSetTimeZone(210, u"UTC-3:30");
    OBInitTimeZone(standard, daylight);
    EXPECT_EQ(standard, "-0330");
    EXPECT_EQ(daylight, "-0230");
}

TEST_F(ObZone, DaylightTimeKeepsTheStandardDateAfter23)
{
    // Standard time first; daylight saving time moves the hour on by one
    // below 23:00 only, so a value between 23:00 and 23:59 standard time
    // keeps its standard hour and offset (the same instant either way).
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    vxClockUseSystemTimeZone();
    struct Case {
        long long seconds; // since 2001-01-01 UTC
        const char* text;
    };
    for (const Case& c : {
             Case { 268180200, "2009-07-01 23:30:00 +0100" }, // 22:30 UTC in summer
             Case { 268180200 - 3600, "2009-07-01 23:30:00 +0200" }, // 21:30 UTC in summer
             Case { 268180200 - 11 * 3600, "2009-07-01 13:30:00 +0200" },
             Case { 268180200 - 182 * 86400, "2008-12-31 23:30:00 +0100" }, // winter
         })
        EXPECT_EQ(OBDateTimeText(std::to_string(c.seconds)), c.text) << c.seconds;
    setenv("TZ", "Europe/London", 1);
    tzset();
    vxClockUseSystemTimeZone();
    EXPECT_EQ(obTimeZoneSuffix(2009, 1, 10, 12, 0), " +0000");
    EXPECT_EQ(obTimeZoneSuffix(2009, 7, 10, 12, 0), " +0100");
    // Literals carry the offset of their own date.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    vxClockUseSystemTimeZone();
    ObLiteralValue value;
    value.kind = 12;
    value.date = datestamp { 2009, 10, 6, 14, 27, 0, 0, 1, 1, 0, 0 };
    std::string literal;
    ASSERT_TRUE(obFormatLiteral(value, nullptr, literal));
    EXPECT_EQ(literal, "'2009-10-06 14:27:00 +0200'");
    value.date.month = 1;
    ASSERT_TRUE(obFormatLiteral(value, nullptr, literal));
    EXPECT_EQ(literal, "'2009-01-06 14:27:00 +0100'");
    unsetenv("TZ");
    tzset();
}

TEST(ObValues, Integers)
{
    EXPECT_EQ(OBFormatInt64(INT64_MIN, ','), "-9,223,372,036,854,775,808");
    EXPECT_EQ(OBFormatInt64(INT64_MIN, 0), "-9223372036854775808");
    EXPECT_EQ(OBFormatInt64(1234567, ','), "1,234,567");
    EXPECT_EQ(OBFormatInt64(-123, ','), "-123");
    EXPECT_EQ(OBParseInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(OBParseInt64("  $42"), 42);
    // Digit strings with a sign; any other character counts by its
    // distance from "0" as a digit would.
    EXPECT_EQ(OBParseInt64("12a"), 169);
    EXPECT_EQ(OBParseInt64("$1,234"), 6234);
    EXPECT_EQ(OBFormatMoney(OBParseInt64("$1,234"), "$", ""), "$62.34");
    EXPECT_EQ(OBParseInt64("4-2"), -42);
    EXPECT_EQ(OBFormatMoney(-5, "$", ""), "$-0.05");
    EXPECT_DOUBLE_EQ(OBMoneyValue("$-1,234.56"), -1234.56);
}

TEST(ObRewrite, Examples)
{
    const std::pair<const char*, const char*> cases[] = {
        { "create index ix1 on orders (custno, date)", "CREATE INDEX orders custno, date" },
        { "create index ix1 on orders(custno)", "CREATE INDEX orders custno" },
        { "create unique index ix2 on orders (id)", "CREATE UNIQUE INDEX orders id" },
        { "CREATE INDEX orders custno", "CREATE INDEX orders custno" },
        // A second "on" would leave a text in the rule's shape: not an index
        // creation the rule rewrites, so it is sent as it stands.
        { "create index ix1 on ord1 on orders (custno)", "create index ix1 on ord1 on orders (custno)" },
        { "create unique index ix1 on ord1 on orders(custno);", "create unique index ix1 on ord1 on orders(custno)" },
        { "create index ix1 on ord1(on) x", "create index ix1 on ord1(on) x" },
        // Blanks and semicolons left at the end once the parentheses are gone
        // are trimmed, as at the start.
        { "create index ix1 on orders (custno ;)", "CREATE INDEX orders custno" },
        { "create index ix1 orders(custno)", "create index ix1 orders(custno)" },
        { "drop index orders.ix1", "drop index orders ix1" },
        { "drop index ix1", "drop index ix1" },
        { "insert into orders (orders.id, ORDERS.name) values (1, 'a');",
            "insert into orders (id, name) values (1, 'a')" },
        { "select * from t;\r\n", "select * from t" },
        { "select a from t", "select a from t" },
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        obRewriteSql(nullptr, text);
        EXPECT_EQ(text, out) << in;
        // The statement rewrites at prepare and again at execute.
        std::string again = text;
        obRewriteSql(nullptr, again);
        EXPECT_EQ(again, text) << in;
    }
}

TEST(ObSplit, Markers)
{
    OBConnection connection;
    struct Case {
        const char* text;
        int markers;
        const char* first;
    };
    const Case cases[] = {
        { "select * from t where a = '?' and b = ?", 1, "select * from t where a = '?' and b = " },
        { "select * from t where a = 'it''s' and b = ?", 1, "select * from t where a = 'it''s' and b = " },
        { "select * from t where a = 'x'?", 1, "select * from t where a = 'x'" },
        { "select * from t where a = 'it\\'s?' and b = ?", 1, "select * from t where a = 'it\\'s?' and b = " },
        { "?,?", 2, "" },
        { "select 1", 0, "select 1" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(connection.splitParameters(c.text), c.markers) << c.text;
        EXPECT_EQ(connection.pieces().front(), c.first);
    }
    EXPECT_EQ(connection.splitParameters(std::string(400, '?')), -1);
    EXPECT_EQ(connection.splitParameters(std::string(399, '?')), 399);
}

TEST_F(ObZone, Literals)
{
    vxClockSetTimeZone(-120, u"UTC+2");
    struct Case {
        ObLiteralValue value;
        bool ok;
        std::string literal;
    };
    auto text = [](const std::string& t, bool emptyIsNull = false) {
        ObLiteralValue v;
        v.text = t;
        v.emptyIsNull = emptyIsNull;
        return v;
    };
    auto number = [](double d) {
        ObLiteralValue v;
        v.kind = 6;
        v.number = d;
        return v;
    };
    auto date = [](int kind, qshort y, qbyte mo, qbyte d, qbyte h, qbyte mi, bool time, bool seconds) {
        ObLiteralValue v;
        v.kind = kind;
        v.date.year = y;
        v.date.month = mo;
        v.date.day = d;
        v.date.hour = h;
        v.date.minute = mi;
        v.date.hasDate = 1;
        v.date.hasTime = time;
        v.date.hasSeconds = seconds;
        return v;
    };
    ObLiteralValue null;
    null.isNull = true;
    const Case cases[] = {
        { text("it's"), true, "'it\\'s'" },
        { text("a\\b"), true, "'a\\\\b'" },
        { text("\\\\'"), true, "'\\\\\\\\\\''" },
        { text(""), true, "''" },
        { text("", true), true, "NULL" },
        { text(std::string("a\0b", 3)), false, "" },
        { null, true, "NULL" },
        { number(12.0), true, "12" },
        { number(0.1), true, "0.10000000000000001" },
        { number(1e300), true, "1.0000000000000001e+300" },
        { number(std::nan("")), false, "" },
        { number(1.0 / 0.0), false, "" },
        { date(10, 2000, 1, 1, 0, 0, false, false), true, "'2000-01-01'" },
        { date(10, 2009, 10, 6, 0, 0, false, false), true, "'2009-10-06'" },
        { date(12, 2009, 10, 6, 14, 27, true, false), true, "'2009-10-06 14:27:00 +0200'" },
        { date(12, 2009, 1, 6, 0, 0, false, false), true, "'2009-01-06 00:00:00 +0200'" },
        { date(12, 2009, 1, 6, 0, 0, false, true), true, "NULL" },
        { date(11, 0, 0, 0, 9, 5, true, false), true, "'09:05'" },
    };
    for (const Case& c : cases) {
        std::string literal;
        EXPECT_EQ(obFormatLiteral(c.value, nullptr, literal), c.ok) << c.literal;
        if (c.ok) {
            EXPECT_EQ(literal, c.literal);
        }
    }
}

// ---- the connection against the loopback server

class ObServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        setPortServiceSetting(static_cast<uint32_t>(server.portServicePort()));
    }
    void TearDown() override { setPortServiceSetting(0); }
    std::string direct() const { return "#" + std::to_string(server.port()); }
    int connect(OBConnection& c, const std::string& database)
    {
        int code = -1;
        const int ok = c.connectDatabase(database, "127.0.0.1", "user", "pw", "App", "PC", code);
        return ok ? 0 : code;
    }
    ObTestServer server;
};

TEST_F(ObServer, DirectPortAndPortService)
{
    OBConnection c;
    ASSERT_EQ(connect(c, direct()), 0) << c.errorText();
    EXPECT_TRUE(c.isConnected());
    EXPECT_EQ(server.logCount("findPort"), 0u);
    EXPECT_EQ(c.encoding(), 2);
    EXPECT_TRUE(server.logged("call_register user App 127.0.0.1 " + direct() + " user_0")
        || server.logCount("call_register user App 127.0.0.1 " + direct()) == 1);

    OBConnection named;
    ASSERT_EQ(connect(named, "sales"), 0);
    EXPECT_TRUE(server.logged("findPort sales 127.0.0.1"));

    server.setPortServiceSilent(true);
    OBConnection silent;
    EXPECT_EQ(connect(silent, "sales"), 5);
    EXPECT_EQ(silent.errorText(), OBErrorText(5));
    EXPECT_FALSE(silent.isConnected());
}

TEST_F(ObServer, PortServiceSettingFallsBackToTheStandardPort)
{
    // The fixture's setting points at the test server's port service.
    EXPECT_EQ(OBConnection::portServicePort(), static_cast<uint32_t>(server.portServicePort()));
    const struct {
        uint32_t value;
        DWORD type;
        uint32_t port;
    } cases[] = {
        { 0, REG_DWORD, 20222 }, // no setting
        { 70000, REG_DWORD, 20222 }, // not a port
        { 4100, REG_BINARY, 20222 }, // not a DWORD
        { 4100, REG_DWORD, 4100 },
    };
    for (const auto& c : cases) {
        setPortServiceSetting(c.value, c.type);
        EXPECT_EQ(OBConnection::portServicePort(), c.port) << c.value << " type " << c.type;
    }
}

TEST_F(ObServer, RegisterErrors)
{
    server.setRegisterFailure(true, "6");
    OBConnection c;
    EXPECT_EQ(connect(c, direct()), 6);
    EXPECT_EQ(c.errorText(),
        "Your login and password are not valid for the specified database.  If no passwords have been set in "
        "the database you can use the 'root' user with no password.");
    server.setRegisterFailure(true, "");
    OBConnection d;
    EXPECT_EQ(connect(d, direct()), 5);
    EXPECT_EQ(d.errorText(), OBErrorText(5));
}

TEST_F(ObServer, PrivateMapCarriesCommands)
{
    server.setPrivateMap(reversedMap());
    server.exec("CREATE TABLE t (a CHAR, n INTEGER); INSERT INTO t VALUES ('x|y', 1), (NULL, 2)");
    OBConnection c;
    ASSERT_EQ(connect(c, direct()), 0);
    c.resetCommand();
    c.appendCommand("select a, n from t order by n");
    ASSERT_EQ(c.execute(), 1);
    EXPECT_EQ(c.rowCount(), 2);
    std::string a;
    int32_t n = 0;
    c.bindColumn('C', &a);
    c.bindColumn('I', &n);
    ASSERT_EQ(c.nextRow(), 1);
    EXPECT_EQ(a, "x|y");
    ASSERT_EQ(c.nextRow(), 1);
    EXPECT_TRUE(c.columnIsNull(0));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(c.nextRow(), 0);
}

TEST_F(ObServer, RedirectAndReconnect)
{
    ObTestServer secondary;
    ASSERT_TRUE(secondary.start());
    const std::string secondaryDatabase = "#" + std::to_string(secondary.port());
    server.setRedirect("127.0.0.1", secondaryDatabase);
    OBConnection c;
    struct Notice {
        int calls = 0;
        std::string host, database;
    } notice;
    c.setReconnectHandler(
        [](int code, void* data, const std::string& host, const std::string& database) {
            auto* n = static_cast<Notice*>(data);
            ++n->calls;
            n->host = host + (code == 1 ? "" : "?");
            n->database = database;
        },
        &notice);
    ASSERT_EQ(connect(c, direct()), 0) << c.errorText();
    EXPECT_TRUE(secondary.logged("call_alternateConnection"));
    EXPECT_EQ(server.logCount("call_register"), 0u);
    // The links to the redirecting server are shut down without an exit.
    EXPECT_EQ(server.logCount("exit"), 0u);

    // The link breaks: the next command reconnects and runs again.
    secondary.exec("CREATE TABLE t (n INTEGER)");
    secondary.dropConnections();
    c.resetCommand();
    c.appendCommand("insert into t values (1)");
    ASSERT_EQ(c.execute(), 1) << c.errorText();
    EXPECT_EQ(notice.calls, 1);
    EXPECT_EQ(notice.host, "127.0.0.1");
    EXPECT_EQ(notice.database, secondaryDatabase);
    EXPECT_EQ(secondary.logCount("call_executeSQL insert into t values (1)"), 1u);
    EXPECT_EQ(secondary.logCount("exit"), 0u);

    // A secondary that sends the client on again is refused.
    secondary.setRedirect("127.0.0.1", direct());
    OBConnection looping;
    EXPECT_EQ(connect(looping, direct()), 5);
}

TEST_F(ObServer, ReconnectKeepsCommandAndReportsALostTransaction)
{
    server.exec("CREATE TABLE t (n INTEGER)");
    OBConnection c;
    ASSERT_EQ(connect(c, direct()), 0);
    ASSERT_TRUE(c.setAutoCommit(true));
    server.dropConnections();
    c.resetCommand();
    c.appendCommand("insert into t values (7)");
    ASSERT_EQ(c.execute(), 1) << c.errorText();
    EXPECT_EQ(server.logCount("call_executeSQL insert into t values (7)"), 1u);
    EXPECT_EQ(server.logCount("call_executeSQL AUTOCOMMIT ON"), 2u);

    ASSERT_TRUE(c.startTransaction());
    server.dropConnections();
    c.resetCommand();
    c.appendCommand("insert into t values (8)");
    EXPECT_EQ(c.execute(), 0);
    EXPECT_FALSE(c.transactionOpen());
    EXPECT_NE(c.errorText().find("transaction"), std::string::npos);
    // Reconnected, but the command is not run on the new link.
    EXPECT_EQ(server.logCount("call_register"), 3u);
    EXPECT_EQ(server.logCount("call_executeSQL insert into t values (8)"), 0u);
}

// A result taken whole may hold only so many bytes: past the limit the
// take fails with a clear text, the server drops the rest, and the link
// serves the next command.
TEST_F(ObServer, TakenResultsStopAtTheHeldLimit)
{
    server.exec("CREATE TABLE t (s TEXT)");
    for (int i = 0; i < 20; ++i)
        server.exec("INSERT INTO t VALUES ('" + std::string(100, static_cast<char>('a' + i)) + "')");
    server.setBlockRows(2);
    OBConnection c;
    ASSERT_EQ(connect(c, direct()), 0);
    c.setHeldResultLimit(1000);
    c.resetCommand();
    c.appendCommand("select s from t");
    ASSERT_EQ(c.execute(), 1);
    EXPECT_FALSE(c.takeResultSet());
    EXPECT_EQ(c.errorText(), "The server's result is larger than the 1000 bytes a result may hold.");
    EXPECT_EQ(server.logCount("abort"), 1u);
    // Within the limit the whole result is taken.
    c.setHeldResultLimit(OBConnection::kHeldResultLimit);
    c.resetCommand();
    c.appendCommand("select s from t");
    ASSERT_EQ(c.execute(), 1);
    std::unique_ptr<OBResultSet> taken = c.takeResultSet();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->blocks.size(), 10u);
}

TEST_F(ObServer, BlocksTakeAndAbort)
{
    server.exec("CREATE TABLE t (n INTEGER)");
    server.exec("INSERT INTO t VALUES (1), (2), (3), (4), (5)");
    server.setBlockRows(2);
    OBConnection c;
    ASSERT_EQ(connect(c, direct()), 0);
    c.resetCommand();
    c.appendCommand("select n from t order by n");
    ASSERT_EQ(c.execute(), 1);
    std::unique_ptr<OBResultSet> taken = c.takeResultSet();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->blocks.size(), 3u);
    // Another command does not touch the taken result.
    c.resetCommand();
    c.appendCommand("update t set n = n + 10");
    ASSERT_EQ(c.execute(), 1);
    EXPECT_EQ(c.rowCount(), 5);
    int32_t n = 0;
    OBBindColumn(*taken, 'I', &n);
    std::string seen;
    while (OBDecodeRow(*taken))
        seen += std::to_string(n) + " ";
    EXPECT_EQ(seen, "1 2 3 4 5 ");

    // Rows left on the server are aborted before the next command.
    c.resetCommand();
    c.appendCommand("select n from t");
    ASSERT_EQ(c.execute(), 1);
    c.resetCommand();
    c.appendCommand("select 1");
    ASSERT_EQ(c.execute(), 1);
    EXPECT_EQ(server.logCount("abort"), 1u);
}

TEST_F(ObServer, ParametersAndFiles)
{
    OBConnection c;
    ASSERT_EQ(connect(c, direct()), 0);
    server.clearLog();
    c.resetCommand();
    ASSERT_EQ(c.splitParameters("select ?"), 1);
    c.addParameterValue("'a'");
    c.addParameterValue("'b'");
    EXPECT_EQ(c.executeWithParameters(), -1);
    EXPECT_TRUE(server.log().empty());

    const std::string bytes("\0\x01\xFFpayload", 10);
    const std::string key = c.insertFile(bytes);
    ASSERT_FALSE(key.empty());
    std::string back;
    ASSERT_TRUE(c.getFile(key, back));
    EXPECT_EQ(back, bytes);

    c.resetCommand();
    c.appendCommand("select nosuchcolumn");
    EXPECT_EQ(c.execute(), 0);
    EXPECT_NE(c.serverMessage().find("nosuchcolumn"), std::string::npos);
}

// ---- a hostile server: scripted replies to the commands of a logged-on
// client (the login itself is answered plainly)

void setCommandTimeoutSetting(uint32_t milliseconds)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vimox Studio\\korvane", 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &key, nullptr),
        ERROR_SUCCESS);
    if (milliseconds == 0) {
        RegDeleteValueW(key, reinterpret_cast<LPCWSTR>(u"CommandTimeout"));
    } else {
        const DWORD value = milliseconds;
        ASSERT_EQ(
            RegSetValueExA(key, "CommandTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

std::string dictionary(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string out = item("|dict|");
    for (const auto& pair : pairs)
        out += item(pair.first) + item(pair.second);
    return out + kEnd;
}

std::string dataReply(const std::string& action, const std::string& data)
{
    return item("|data|") + item(action) + item("") + item(data) + kEnd;
}

class HostileServer {
public:
    // Answers one request of a command (its "action", or "findPort"); false
    // closes the link.
    using Script = std::function<bool(int socket, const std::map<std::string, std::string>& request)>;

    explicit HostileServer(Script script)
        : m_script(std::move(script))
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool listening = bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0
            && listen(m_listener, 8) == 0;
        EXPECT_TRUE(listening) << "loopback listener";
        m_port = ntohs(address.sin_port);
        m_accepting = std::thread([this] { acceptLoop(); });
    }
    ~HostileServer()
    {
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_accepting.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const int client : m_clients)
                shutdown(client, SHUT_RDWR);
        }
        for (std::thread& t : m_serving)
            t.join();
        for (const int client : m_clients)
            close(client);
    }
    int port() const { return m_port; }
    int connections() const { return m_connections.load(); }
    size_t count(const std::string& action)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const std::string& line : m_log)
            n += line == action ? 1 : 0;
        return n;
    }

    static void send(int socket, const std::string& bytes) { ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

private:
    static bool readAll(int socket, void* buffer, size_t count)
    {
        auto* at = static_cast<char*>(buffer);
        while (count > 0) {
            const ssize_t n = recv(socket, at, count, 0);
            if (n <= 0)
                return false;
            at += n;
            count -= static_cast<size_t>(n);
        }
        return true;
    }
    // One item: false at the end of the link; `terminator` for FF FF FF FF.
    static bool readItem(int socket, std::string& content, bool& terminator)
    {
        unsigned char head[4];
        if (!readAll(socket, head, 4))
            return false;
        const uint32_t length
            = (uint32_t { head[0] } << 24) | (uint32_t { head[1] } << 16) | (uint32_t { head[2] } << 8) | head[3];
        terminator = length == 0xFFFFFFFFu;
        content.assign(terminator ? 0 : length, '\0');
        return terminator || length == 0 || readAll(socket, content.data(), length);
    }
    void acceptLoop()
    {
        for (;;) {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            ++m_connections;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_clients.push_back(client);
            m_serving.emplace_back([this, client] { serve(client); });
        }
    }
    void serve(int client)
    {
        char greeting[5];
        if (!readAll(client, greeting, 5))
            return;
        send(client, std::string(1, '\1'));
        for (;;) {
            std::string marker;
            bool terminator = false;
            if (!readItem(client, marker, terminator))
                return;
            if (marker == "|exit|") {
                log("exit");
                continue;
            }
            std::map<std::string, std::string> request;
            for (;;) {
                std::string key, value;
                if (!readItem(client, key, terminator))
                    return;
                if (terminator)
                    break;
                if (!readItem(client, value, terminator))
                    return;
                request[key] = value;
            }
            const std::string action = request.count("findPort") ? "findPort" : request["action"];
            log(action);
            if (action == "call_checkcanconnect" || action == "privateConnection")
                send(client, dictionary({ { "result", "yes" } }));
            else if (action == "call_register")
                send(client, dictionary({ { "result", "succeed" } }));
            else if (action == "setMaxBufferSize" || action == "call_getencoding" || action == "call_message")
                send(client, dictionary({ { "result", "" } }));
            else if (!m_script(client, request)) {
                shutdown(client, SHUT_RDWR);
                return;
            }
        }
    }
    void log(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(line);
    }

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_connections { 0 };
    std::thread m_accepting;
    std::mutex m_mutex; // guards the clients, the serving threads and the log
    std::vector<int> m_clients;
    std::vector<std::thread> m_serving;
    std::vector<std::string> m_log;
};

// A select of one integer column: its description.
const std::vector<std::pair<std::string, std::string>> kOneColumn
    = { { "tables", "t" }, { "titles", "n" }, { "columnTypes", "I" }, { "count", "2" } };

// Commands here may take 300 ms in all: a short configured deadline, so
// that the slow servers below end within it. The platform clock stands
// still: a deadline passes only when a server moves the clock on, so a
// loaded machine cannot make a log-on or a command that should succeed miss
// its 300 ms.
class ObHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        setCommandTimeoutSetting(300);
        vxClockSetManual(GetTickCount(), vxClockUtcMilliseconds());
    }
    void TearDown() override
    {
        vxClockSetReal();
        setCommandTimeoutSetting(0);
    }
    static int logOn(OBConnection& c, const HostileServer& server)
    {
        int code = -1;
        c.connectDatabase("#" + std::to_string(server.port()), "127.0.0.1", "user", "pw", "App", "PC", code);
        return code;
    }
};

// A server that doles out its reply a byte at a time never lets a single
// read wait out its own time-out, but the command's deadline ends it. The
// server moves the clock on 5 ms a byte, so the deadline falls after 60
// bytes however loaded the machine is.
TEST_F(ObHostile, TricklingReplyEndsAtTheCommandDeadline)
{
    std::atomic<bool> stopping { false };
    HostileServer server([&](int socket, const std::map<std::string, std::string>&) {
        const std::string reply = dictionary({ { "error", std::string(5000, 'x') } });
        for (const char byte : reply) {
            if (stopping)
                return false;
            HostileServer::send(socket, std::string(1, byte));
            vxClockAdvance(5);
        }
        return true;
    });
    OBConnection c;
    ASSERT_EQ(logOn(c, server), 0) << c.errorText();
    c.resetCommand();
    c.appendCommand("select 1");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(c.execute(), 0);
    stopping = true;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(c.errorText(), "The server did not finish the command within 300 ms.");
}

// Endless "more" replies with empty blocks end at the deadline too (the
// server moves the clock on 5 ms a reply).
TEST_F(ObHostile, EndlessEmptyBlocksEndAtTheCommandDeadline)
{
    HostileServer server([](int socket, const std::map<std::string, std::string>& request) {
        if (request.at("action") == "call_executeSQL") {
            HostileServer::send(socket, dictionary(kOneColumn));
        } else {
            vxClockAdvance(5);
            HostileServer::send(socket, dataReply("more", ""));
        }
        return true;
    });
    OBConnection c;
    ASSERT_EQ(logOn(c, server), 0) << c.errorText();
    c.resetCommand();
    c.appendCommand("select n from t");
    ASSERT_EQ(c.execute(), 1);
    EXPECT_FALSE(c.takeResultSet());
    EXPECT_EQ(c.errorText(), "The server did not finish the command within 300 ms.");
}

// A result cut by a broken link, or whose last row is incomplete, ends with
// an error text, not as if the rows were all there.
TEST_F(ObHostile, CutResultsGiveAnErrorText)
{
    int readies = 0;
    HostileServer cut([&](int socket, const std::map<std::string, std::string>& request) {
        if (request.at("action") == "call_executeSQL") {
            HostileServer::send(socket, dictionary(kOneColumn));
            return true;
        }
        if (readies++ == 0) {
            HostileServer::send(socket, dataReply("more", std::string("1\0", 2)));
            return true;
        }
        return false;
    });
    OBConnection d;
    ASSERT_EQ(logOn(d, cut), 0) << d.errorText();
    d.resetCommand();
    d.appendCommand("select n from t");
    ASSERT_EQ(d.execute(), 1);
    int32_t n = 0;
    d.bindColumn('I', &n);
    EXPECT_EQ(d.nextRow(), 1);
    EXPECT_EQ(d.nextRow(), 0);
    EXPECT_TRUE(d.result().broken);
    EXPECT_NE(d.errorText().find("broke off"), std::string::npos) << d.errorText();

    HostileServer incomplete([](int socket, const std::map<std::string, std::string>& request) {
        if (request.at("action") == "call_executeSQL")
            HostileServer::send(socket, dictionary(kOneColumn));
        else
            HostileServer::send(socket,
                dataReply("done",
                    std::string("1\0"
                                "2",
                        3)));
        return true;
    });
    OBConnection e;
    ASSERT_EQ(logOn(e, incomplete), 0) << e.errorText();
    e.resetCommand();
    e.appendCommand("select n from t");
    ASSERT_EQ(e.execute(), 1);
    std::unique_ptr<OBResultSet> taken = e.takeResultSet();
    ASSERT_TRUE(taken);
    OBBindColumn(*taken, 'I', &n);
    EXPECT_EQ(OBDecodeRow(*taken), 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(OBDecodeRow(*taken), 0);
    EXPECT_TRUE(taken->broken);
    EXPECT_EQ(taken->error, "The server's result broke off before its last row.");
}

// A reply cut before its length or inside an item is a failure of the
// command, told through the error text only: nothing goes to the standard
// output of the program that hosts the module, whose output is its own.
TEST_F(ObHostile, CutRepliesWriteNothingToTheHostsStandardOutput)
{
    const std::string cuts[] = {
        std::string("\0\0", 2), // inside the length
        std::string("\0\0\0\x10"
                    "four",
            8), // inside the item
    };
    for (const std::string& cut : cuts) {
        HostileServer server([&](int socket, const std::map<std::string, std::string>& request) {
            if (request.at("action") == "call_executeSQL") {
                HostileServer::send(socket, cut);
                return false;
            }
            return true;
        });
        OBConnection d;
        ASSERT_EQ(logOn(d, server), 0) << d.errorText();
        d.resetCommand();
        d.appendCommand("select n from t");
        testing::internal::CaptureStdout();
        const int executed = d.execute();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(executed, 1);
        EXPECT_EQ(printed, "");
    }
}

// A row block announced above the cap is refused from its length field,
// before any of it is buffered (the server sends no content at all, so
// only the refusal can end the read before the deadline).
TEST_F(ObHostile, RowBlockAboveTheCapIsRefusedFromItsLength)
{
    HostileServer server([](int socket, const std::map<std::string, std::string>& request) {
        if (request.at("action") == "call_executeSQL") {
            HostileServer::send(socket, dictionary(kOneColumn));
        } else {
            const uint32_t length = 100u << 20;
            HostileServer::send(socket,
                item("|data|") + item("done") + item("")
                    + std::string { static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                        static_cast<char>(length >> 8), static_cast<char>(length) });
        }
        return true;
    });
    OBConnection c;
    ASSERT_EQ(logOn(c, server), 0) << c.errorText();
    c.resetCommand();
    c.appendCommand("select n from t");
    EXPECT_EQ(c.execute(), 0);
    EXPECT_EQ(c.errorText(), "The server's reply could not be read.") << "not the deadline";
}

// The port service's answer is a port: 2^32 + P is no port (not P).
TEST_F(ObHostile, PortAnswerBeyondThirtyTwoBitsIsRefused)
{
    HostileServer database([](int, const std::map<std::string, std::string>&) { return true; });
    const std::string wrapped = std::to_string((1ULL << 32) + static_cast<unsigned>(database.port()));
    HostileServer service([&](int socket, const std::map<std::string, std::string>&) {
        HostileServer::send(socket, dictionary({ { "portNumber", wrapped } }));
        return true;
    });
    setPortServiceSetting(static_cast<uint32_t>(service.port()));
    OBConnection c;
    int code = -1;
    EXPECT_EQ(c.connectDatabase("sales", "127.0.0.1", "user", "pw", "App", "PC", code), 0);
    setPortServiceSetting(0);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(c.errorText(), OBErrorText(5));
    EXPECT_EQ(database.connections(), 0);
}

// A zero byte would end the command's text early: such a command is not
// sent at all.
// A peer that keeps every byte each of its links receives and answers the
// log-on's dictionaries by their action, refusing the register.
class RecordingPeer {
public:
    RecordingPeer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool listening = bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0
            && listen(m_listener, 4) == 0;
        EXPECT_TRUE(listening) << "loopback listener";
        m_port = ntohs(address.sin_port);
        // The main link connects first, the second link once it is greeted.
        m_accepting = std::thread([this] {
            for (std::string& received : m_links) {
                const int client = accept(m_listener, nullptr, nullptr);
                if (client < 0)
                    return;
                m_serving.emplace_back([client, &received] {
                    serve(client, received);
                    close(client);
                });
            }
        });
    }
    ~RecordingPeer() { finish(); }
    RecordingPeer(const RecordingPeer&) = delete;
    RecordingPeer& operator=(const RecordingPeer&) = delete;

    int port() const { return m_port; }
    // Waits until both links have ended; then the bytes of link 0 (main)
    // and 1 (second) can be read.
    void finish()
    {
        if (m_listener >= 0) {
            shutdown(m_listener, SHUT_RDWR);
            close(m_listener);
            m_listener = -1;
        }
        if (m_accepting.joinable())
            m_accepting.join();
        for (std::thread& t : m_serving)
            t.join();
        m_serving.clear();
    }
    const std::string& received(size_t link) const { return m_links[link]; }

private:
    static bool readAll(int socket, std::string& received, size_t count, std::string* content = nullptr)
    {
        std::string bytes(count, '\0');
        size_t at = 0;
        while (at < count) {
            const ssize_t n = recv(socket, bytes.data() + at, count - at, 0);
            if (n <= 0)
                return false;
            at += static_cast<size_t>(n);
        }
        received += bytes;
        if (content)
            *content = bytes;
        return true;
    }
    static bool readItem(int socket, std::string& received, std::string& content, bool& terminator)
    {
        std::string head;
        if (!readAll(socket, received, 4, &head))
            return false;
        const auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(head[i])); };
        const uint32_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        terminator = length == 0xFFFFFFFFu;
        content.clear();
        return terminator || length == 0 || readAll(socket, received, length, &content);
    }
    static void serve(int client, std::string& received)
    {
        if (!readAll(client, received, 5))
            return;
        HostileServer::send(client, std::string(1, '\1'));
        for (;;) {
            std::string marker;
            bool terminator = false;
            if (!readItem(client, received, marker, terminator))
                return;
            if (marker == "|exit|")
                continue;
            std::map<std::string, std::string> request;
            for (;;) {
                std::string key, value;
                if (!readItem(client, received, key, terminator))
                    return;
                if (terminator)
                    break;
                if (!readItem(client, received, value, terminator))
                    return;
                request[key] = value;
            }
            const std::string action = request["action"];
            if (action == "call_checkcanconnect")
                HostileServer::send(client, dictionary({ { "result", "yes" } }));
            else if (action == "call_register")
                HostileServer::send(client, dictionary({ { "result", "failed" }, { "error", "6" } }));
            else
                HostileServer::send(client, dictionary({ { "result", "no" } }));
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::string m_links[2];
    std::thread m_accepting;
    std::vector<std::thread> m_serving;
};

// A register the server refuses ends the log-on as a log-off does: each
// link says the exit message before it closes.
TEST(ObLogon, ARefusedRegisterClosesEachLinkWithTheExitMessage)
{
    RecordingPeer peer;
    {
        OBConnection c;
        int code = -1;
        EXPECT_EQ(
            c.connectDatabase("#" + std::to_string(peer.port()), "127.0.0.1", "user", "pw", "App", "PC", code), 0);
        EXPECT_EQ(code, 6);
        EXPECT_FALSE(c.isConnected());
        peer.finish();
    }
    const std::string greeting("\x23\x03"
                               "2.0",
        5);
    const std::string exitMessage = item("|exit|");
    const std::string& main = peer.received(0);
    ASSERT_GE(main.size(), exitMessage.size());
    EXPECT_EQ(main.substr(0, 5), greeting);
    EXPECT_EQ(main.substr(main.size() - exitMessage.size()), exitMessage) << "the main link ends with the exit message";
    EXPECT_NE(main.find(item("call_register")), std::string::npos);
    EXPECT_EQ(peer.received(1), greeting + dictionary({ { "action", "privateConnection" } }) + exitMessage)
        << "the second link is greeted, asked for a private connection and left with the exit message";
}

TEST_F(ObHostile, CommandWithAZeroByteIsNotSent)
{
    HostileServer server([](int socket, const std::map<std::string, std::string>&) {
        HostileServer::send(socket, dictionary({ { "parameter", "1" } }));
        return true;
    });
    OBConnection c;
    ASSERT_EQ(logOn(c, server), 0) << c.errorText();
    c.resetCommand();
    c.appendCommand(std::string("delete from t\0 where id = 5", 27));
    EXPECT_EQ(c.execute(), 0);
    EXPECT_EQ(c.errorText(), "The command holds a zero byte; it was not sent.");
    EXPECT_EQ(server.count("call_executeSQL"), 0u);
    c.resetCommand();
    c.appendCommand("delete from t where id = 5");
    EXPECT_EQ(c.execute(), 1);
    EXPECT_EQ(server.count("call_executeSQL"), 1u);
}

} // namespace

// The remote procedure catalog: the queries run on the server's system
// tables, a procedure name travels as an escaped literal, and the pass
// type is read from the parameter's COLUMN_TYPE text.
TEST_F(ObServer, ProcedureCatalogQueries)
{
    ASSERT_TRUE(server.exec("INSERT INTO _SYS_PROCEDURES VALUES ('addOrder'), ('it''s')"));
    ASSERT_TRUE(server.exec("INSERT INTO _SYS_PROCEDURE_PARAMS VALUES "
                            "('addOrder', 'qty', 2, '3', 'INTEGER', 'how many'), "
                            "('addOrder', 'item', 1, '1', 'CHAR', ''), "
                            "('it''s', 'x', 1, '1', 'CHAR', '')"));
    OBConnection c;
    ASSERT_EQ(connect(c, direct()), 0);
    auto rows = [&](const std::string& command, size_t columns) {
        c.resetCommand();
        c.appendCommand(command);
        std::vector<std::string> seen;
        if (c.execute() != 1)
            return seen;
        std::unique_ptr<OBResultSet> taken = c.takeResultSet();
        if (!taken)
            return seen;
        std::vector<std::string> texts(columns);
        for (auto& text : texts)
            OBBindColumn(*taken, 'C', &text);
        while (OBDecodeRow(*taken)) {
            std::string line;
            for (const auto& text : texts)
                line += text + "|";
            seen.push_back(line);
        }
        return seen;
    };
    EXPECT_EQ(rows(obRpcProceduresCommand(), 1), (std::vector<std::string> { "addOrder|", "it's|" }));

    std::string command;
    ASSERT_TRUE(obRpcParametersCommand("addOrder", command));
    EXPECT_EQ(rows(command, 5), (std::vector<std::string> { "item|1|1|CHAR||", "qty|2|3|INTEGER|how many|" }));
    ASSERT_TRUE(obRpcParametersCommand("it's", command));
    EXPECT_NE(command.find("PROCEDURE_NAME = 'it\\'s'"), std::string::npos) << command;
    EXPECT_EQ(rows(command, 5), (std::vector<std::string> { "x|1|1|CHAR||" }));
    // A name that cannot be a literal sends nothing.
    EXPECT_FALSE(obRpcParametersCommand(std::string("a\0b", 3), command));

    const struct {
        const char* text;
        qlong constant;
    } passTypes[] = { { "1", 1191 }, { "3", 1193 }, { "2", 0 }, { "", 0 }, { "1x", 0 }, { "i", 0 },
        { "99999999999999999999", 0 } };
    for (const auto& p : passTypes)
        EXPECT_EQ(obPassTypeConstant(p.text), p.constant) << p.text;
}
