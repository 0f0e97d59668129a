// The host's data access services seen through its tables, as an external
// calls them: the constant groups, the parse of bind references into the
// bind record with values taken at each execution, date formatting and the
// session list.

#include "vxdesktop/desktop_host.h"

#include "desktop/dam_records.h"
#include "tulbmain/fldval.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using vxdesktop::Argument;
using vxdesktop::DesktopHost;

template <class F> F slot(EXThostTable table, int offset)
{
    return reinterpret_cast<F>(table[extSlotIndex(offset)]);
}

TEST(HostConstants, GroupsStandForTheirNumbers)
{
    struct Case {
        qlong id;
        qlong number;
    };
    // Booleans, types, session states, table types, pass types, error codes.
    const Case cases[] = { { 1, 0 }, { 2, 1 }, { 36, 26 }, { 1111, 0 }, { 1112, 1 }, { 1159, 2 }, { 1191, 1 },
        { 1194, 4 }, { 1210, 0 }, { 1242, -32 }, { 1343, -133 } };
    for (const Case& c : cases) {
        qlong number = 99;
        ASSERT_TRUE(vxdesktop::constantNumber(c.id, number)) << c.id;
        EXPECT_EQ(number, c.number) << c.id;
        EXPECT_EQ(vxdesktop::constantOfNumber(c.id, c.id, c.number), c.id);
    }
    qlong number = 0;
    EXPECT_FALSE(vxdesktop::constantNumber(1200, number));
    EXPECT_EQ(vxdesktop::constantOfNumber(1111, 1114, 7), 0);

    // The value table's slots: a plain integer of the group counts as its
    // constant, a constant of another group does not.
    DesktopHost host;
    EXThostTable values = vxdesktop::valueTable();
    fldval v;
    v.setLong(2);
    qbyte ok = 0;
    EXPECT_EQ(slot<qlong (*)(fldval*, qlong, qlong, qbyte*)>(values, 228)(&v, 1157, 1160, &ok), 2);
    EXPECT_EQ(ok, 1);
    slot<void (*)(fldval*, qlong, qlong, qlong)>(values, 236)(&v, 1210, 1360, -32);
    EXPECT_EQ(v.type, fftConstant);
    EXPECT_EQ(vxdesktop::showValue(v).text, "-32");
    EXPECT_EQ(vxdesktop::showValue(v).number, 1242);
    slot<qlong (*)(fldval*, qlong, qlong, qbyte*)>(values, 228)(&v, 1157, 1160, &ok);
    EXPECT_EQ(ok, 0);
}

// The value table's slot 160 hands out a value's own data: for a character
// value its 32-bit characters, and what is written through the record is
// what the value then holds.
TEST(HostValues, BytesWrittenThroughAHandleReachTheValue)
{
    DesktopHost host;
    EXThostTable values = vxdesktop::valueTable();
    auto getHandle = slot<EXThandleRecord* (*)(fldval*, qbyte)>(values, 160);
    for (const char* text : { "abc",
             "a text longer than the 255 bytes of a short heap string .........................."
             "..........................................................................." }) {
        fldval v;
        vxdesktop::setValueText(v, vxdesktop::utf8ToUnicode(text));
        EXThandleRecord* record = getHandle(&v, 0);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->len, static_cast<qlong>(4 * std::strlen(text)));
        const qchar upper = 'X';
        std::memcpy(record->data, &upper, sizeof upper);
        EXPECT_EQ(vxdesktop::showValue(v).text, "X" + std::string(text + 1));
    }
}

TEST(HostBindReferences, ParsedIntoTheRecordAndTakenAtEachExecution)
{
    DesktopHost host;
    EXThostTable dam = vxdesktop::damTable();
    ASSERT_TRUE(host.setVariable("n", Argument::ofInteger(7)));
    ASSERT_TRUE(host.setVariable("row", Argument::ofList({ { "c", 21, 10 } }, { { "text" } })));
    fldval sql, server;
    vxdesktop::setValueText(sql, vxdesktop::utf8ToUnicode("select @[n], '@[n]', @[ROW.c] from t"));
    DamBindVars vars;
    auto parse = slot<qlong (*)(void*, fldval*, const char*, fldval*, DamBindVars*)>(dam, 0);
    ASSERT_EQ(parse(&host, &sql, "?", &server, &vars), 0);
    EXPECT_EQ(vxdesktop::showValue(server).text, "select ?, '@[n]', ? from t");
    ASSERT_EQ(vars.count, 2);
    EXPECT_EQ(vars.vars[0].type, 26);
    EXPECT_EQ(vars.vars[0].descriptor, 1);
    EXPECT_EQ(vars.vars[1].type, 21);
    EXPECT_EQ(vxdesktop::showValue(*vars.vars[1].value).text, "text");

    ASSERT_TRUE(host.setVariable("n", Argument::ofNumber("2.5")));
    auto take = slot<qshort (*)(EXTCompInfo*, DamBindVars*)>(dam, 8);
    ASSERT_EQ(take(nullptr, &vars), 0);
    EXPECT_EQ(vars.vars[0].type, 25);
    EXPECT_EQ(vxdesktop::showValue(*vars.vars[0].value).text, "2.5");

    // A name the host does not know fails when the values are taken.
    vxdesktop::setValueText(sql, vxdesktop::utf8ToUnicode("select @[nowhere]"));
    DamBindVars unknown;
    ASSERT_EQ(parse(&host, &sql, "?", &server, &unknown), 0);
    EXPECT_NE(take(nullptr, &unknown), 0);
    auto release = slot<void (*)(DamBindVars*, qbyte)>(dam, 4);
    release(&vars, 0);
    release(&unknown, 0);
    EXPECT_EQ(vars.count, 0);
    EXPECT_EQ(vars.vars, nullptr);
}

struct Text255 {
    qbyte max = 255, cset = 0, length = 0;
    char chars[256] = {};
    std::string text() const { return std::string(chars, length); }
    static Text255 of(const std::string& s)
    {
        Text255 t;
        t.length = static_cast<qbyte>(s.size());
        std::memcpy(t.chars, s.data(), s.size());
        return t;
    }
};

TEST(HostDataAccess, DatesTypeTextsAndTheSessionList)
{
    DesktopHost host;
    EXThostTable dam = vxdesktop::damTable();
    datestamp date {};
    date.year = 2024;
    date.month = 2;
    date.day = 29;
    date.hour = 13;
    date.minute = 5;
    date.second = 9;
    date.hasDate = date.hasTime = date.hasSeconds = 1;
    Text255 format = Text255::of("y-M-D H:N:S"), out;
    slot<void (*)(const datestamp*, Text255*, Text255*)>(dam, 20)(&date, &format, &out);
    EXPECT_EQ(out.text(), "2024-02-29 13:05:09");

    slot<void (*)(qlong, qshort, qlong, Text255*)>(dam, 12)(21, 0, 30, &out);
    EXPECT_EQ(out.text(), "Character 30");

    auto add = slot<qbyte (*)(EXTCompInfo*, Text255*, Text255*, Text255*, Text255*)>(dam, 24);
    Text255 server = Text255::of("db"), user = Text255::of("u"), password = Text255::of("secret"),
            name = Text255::of("Orders");
    EXPECT_EQ(add(nullptr, &server, &user, &password, &name), 1);
    EXPECT_EQ(add(nullptr, &server, &user, &password, &name), 0);
    ASSERT_EQ(host.sessions().size(), 1u);
    EXPECT_EQ(host.sessions()[0].name, "ORDERS");
    slot<void (*)(Text255*)>(dam, 28)(&name);
    EXPECT_TRUE(host.sessions().empty());
}

} // namespace
