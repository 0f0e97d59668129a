/*
 * Pins down the limits of the string class and its helpers by small examples. Construction cuts
 * text at the maximum, while an edit that does not fit or starts out of range leaves the string as
 * it was. Positions count from 1, and 0 means no match. The case tables are shared state, so their
 * test frees them first.
 */
#include "desktop/strxxx.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

std::string text(strxxx& s)
{
    return std::string(s.cstring(), s.length());
}

TEST(SdkString, ConstructorsCutAtTheMaximum)
{
    strxxxN<3> fromText("abcdef");
    EXPECT_EQ(text(fromText), "abc");
    const qbyte bytes[] = { 'x', 'y', 0, 'z' };
    strxxxN<15> fromBytes(bytes, 4);
    // The zero byte counts as content, so the length is 4 and not 2.
    EXPECT_EQ(fromBytes.length(), 4);
    strxxxN<2> fromOther(fromText);
    EXPECT_EQ(text(fromOther), "ab");
    // Without the cast, the literal 0 could also be taken as a null pointer.
    str15 zero(static_cast<qbyte>(0));
    EXPECT_EQ(zero.length(), 0);
    EXPECT_EQ(fromText.cset(), 2);
}

TEST(SdkString, InsertstrNeedsRoomForTheWholeResult)
{
    // The text replaces the '$', so the result needs 3 - 1 + 2 = 4 characters: a maximum of 3
    // refuses it whole, 4 takes it.
    strxxxN<3> three("A$B");
    str15 xy("xy");
    three.insertstr(xy);
    EXPECT_EQ(text(three), "A$B");
    strxxxN<4> four("A$B");
    four.insertstr(xy);
    EXPECT_EQ(text(four), "AxyB");
    str15 empty;
    strxxxN<4> removing("A$B");
    removing.insertstr(empty);
    EXPECT_EQ(text(removing), "AB");
    str15 none("AB");
    none.insertstr(xy);
    EXPECT_EQ(text(none), "AB");
}

TEST(SdkString, EditsKeepToTheirRange)
{
    str15 s("abcd");
    s.deleet(2, 10);
    EXPECT_EQ(text(s), "a");
    str15 t("abcd");
    t.deleet(0, 1);
    t.deleet(5, 1);
    EXPECT_EQ(text(t), "abcd");
    strxxxN<4> full("abcd");
    full.insert('x', 1);
    full.concat('y');
    EXPECT_EQ(text(full), "abcd");
    str15 u("ac");
    u.insert('b', 2);
    // The length is 3 here, so position 4 appends; afterwards 6 lies beyond 4 + 1 and is ignored.
    u.insert('d', 4);
    u.insert('z', 6);
    EXPECT_EQ(text(u), "abcd");
}

TEST(SdkString, CompareAndPos)
{
    str15 ab("ab"), abc("abc"), b("b"), empty;
    EXPECT_LT(ab.compare(abc), 0);
    EXPECT_GT(b.compare(abc), 0);
    EXPECT_EQ(ab.compare(ab), 0);
    str15 upper("AB");
    // A second argument of 1 makes the comparison ignore case.
    EXPECT_EQ(upper.compare(ab, 1), 0);
    EXPECT_NE(upper.compare(ab), 0);
    EXPECT_EQ(abc.pos(empty), 0);
    EXPECT_EQ(empty.pos(ab), 0);
    str15 hay("xxabcab");
    EXPECT_EQ(hay.pos(abc), 3);
    EXPECT_EQ(hay.pos(static_cast<qbyte>('b')), 4);
    str15 tail("xa");
    EXPECT_EQ(tail.pos(ab), 0); // a match may not run past the end
}

TEST(SdkString, StriWritesDecimalAndKeepsToTheMaximum)
{
    struct Case {
        qlong value;
        const char* expected;
    };
    const Case cases[] = { { 0, "0" }, { -45, "-45" }, { 2147483647, "2147483647" }, { INT32_MIN, "-2147483648" } };
    for (const Case& c : cases) {
        str15 out;
        stri(c.value, out);
        EXPECT_EQ(text(out), c.expected) << c.value;
    }
    strxxxN<3> small;
    stri(-12345, small);
    EXPECT_EQ(text(small), "-12");
}

TEST(SdkString, ScanBytesBothWays)
{
    // The result is the distance to the match, or the whole length when there is none. A first
    // argument of 1 looks for the byte, 0 for the first byte that differs from it. A negative
    // length scans backwards: -3 covers the offsets 0, -1 and -2.
    const qbyte data[] = { 'a', 'b', 'c', 'd' };
    EXPECT_EQ(scanBytes(1, 4, 'c', data), 2);
    EXPECT_EQ(scanBytes(0, 4, 'a', data), 1);
    EXPECT_EQ(scanBytes(1, 4, 'z', data), 4);
    const qbyte* last = data + 3;
    EXPECT_EQ(scanBytes(1, -3, 'd', last), 0);
    EXPECT_EQ(scanBytes(1, -3, 'b', last), -2);
    EXPECT_EQ(scanBytes(1, -3, 'a', last), -3); // p[-3] is outside the scan
    EXPECT_EQ(scanBytes(1, 5, 'a', nullptr), 5);
    EXPECT_EQ(scanBytes(1, 0, 'a', data), 0);
}

TEST(SdkString, ZeroTerminatedHelpers)
{
    char to[8] = "keep";
    EXPECT_EQ(VXstrcpy(to, nullptr), to);
    EXPECT_STREQ(to, "keep");
    EXPECT_EQ(VXstrlen(nullptr), 0);
    EXPECT_EQ(VXstrcmp("ab", "abc"), -1);
    // Bytes compare as unsigned: 0xE0 is 224 and sorts after 'a', which is 97.
    EXPECT_EQ(VXstrcmp("\xE0", "a"), 1);
    VXstrcat(to, "er");
    EXPECT_STREQ(to, "keeper");
}

TEST(SdkString, CaseTablesAreBuiltOnUseAndFreedOnRequest)
{
    freeCaseTables();
    EXPECT_FALSE(caseTablesBuilt());
    str15 s("mIxEd");
    s.upps();
    EXPECT_EQ(text(s), "MIXED");
    EXPECT_TRUE(caseTablesBuilt());
    s.convcase(0);
    EXPECT_EQ(text(s), "mixed");
    freeCaseTables();
    EXPECT_FALSE(caseTablesBuilt());
    freeCaseTables(); // a second time frees nothing
}

} // namespace
