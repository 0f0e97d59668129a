/*
 * Checks counted strings of 32-bit characters and their fixed-capacity classes, from memory layout
 * through building, joining, searching and editing to comparison and conversion. Two concerns run
 * through the cases. Text that does not fit is cut or refused so that a string stays within its
 * maximum, and the set byte follows its own rules when strings of different sets meet. Positions
 * count from 1, and a search gives 0 when nothing is found.
 */
#include "tulbmain/strxxx.h"

#include "value_test_text.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

using valuetest::chars;
using valuetest::text;
using valuetest::utf8;

TEST(Strxxx, LayoutPutsTheLengthWordBeforeTheCharacters)
{
    // The characters start at offset 8, after a 4-byte head and the 4-byte length word. The 16
    // slots hold 15 characters and leave one for the terminator that cstring writes.
    static_assert(sizeof(str15) == 8 + 16 * 4);
    static_assert(sizeof(str255) == 8 + 256 * 4);
    str255 s = text("abc");
    EXPECT_EQ(s[0], 3u) << "index 0 is the length word";
    EXPECT_EQ(s[1], qulong('a'));
    EXPECT_EQ(s[3], qulong('c'));
    EXPECT_EQ(s.dlength(), 12);
    EXPECT_EQ(s.maxlength(), 255);
    EXPECT_EQ(reinterpret_cast<std::byte*>(&s[1]) - reinterpret_cast<std::byte*>(&s[0]), 4);
    EXPECT_EQ(reinterpret_cast<std::byte*>(&s[0]) - reinterpret_cast<std::byte*>(&s), 4);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&s[1]) % alignof(qchar), 0u);
    // Writing the length word is enough to shorten the string; the 'c' behind it is not cleared by
    // this.
    s[0] = 2;
    EXPECT_EQ(utf8(s), "ab");

    // Slot 2 of the run last held 'c', so the zero found there must come from cstring. Both
    // cstring and pstring relabel the set and return a pointer into the string itself, so writing
    // through it changes the string.
    qulong* run = s.cstring(kCsetNeutral);
    EXPECT_EQ(run, &s[1]);
    EXPECT_EQ(run[2], 0u) << "cstring terminates the characters";
    EXPECT_EQ(s.getcset(), kCsetNeutral);
    EXPECT_EQ(s.pstring(kCsetStandard), &s[0]);
    EXPECT_EQ(s.getcset(), kCsetStandard);
}

TEST(Strxxx, ConstructorsCutToTheMaximum)
{
    const auto twenty = chars("abcdefghijklmnopqrst");
    // Without a length the run is read up to its terminator, but never beyond the 15 characters
    // that fit.
    str15 fromRun(twenty.data(), kCsetText);
    EXPECT_EQ(utf8(fromRun), "abcdefghijklmno");
    EXPECT_EQ(fromRun.getcset(), kCsetText);

    str15 fromLength(4, twenty.data(), kCsetStandard);
    EXPECT_EQ(utf8(fromLength), "abcd");
    str15 fromVoid(static_cast<const void*>(twenty.data()), kCsetStandard);
    EXPECT_EQ(fromVoid.length(), 15);

    const str255 source = text("0123456789abcdefghij", kCsetNeutral);
    str31 copy31(source);
    str15 copy15(source);
    EXPECT_EQ(copy31.length(), 20);
    EXPECT_EQ(utf8(copy15), "0123456789abcde");
    EXPECT_EQ(copy15.getcset(), kCsetNeutral);
    str15 copyOfCopy(copy15); // NOLINT(performance-unnecessary-copy-initialization): the copy constructor is under test
    EXPECT_EQ(copyOfCopy, copy15);

    str80 empty;
    EXPECT_TRUE(!empty);
    EXPECT_EQ(empty.getcset(), kCsetStandard);
    // The cast makes this a set byte; a bare 0 could also be taken as a null pointer.
    str80 emptyOfSet(qbyte(0));
    EXPECT_EQ(emptyOfSet.getcset(), 0);

    const qoschar utf16[] = u"h\u00e9llo \U0001F600";
    str15 fromUtf16(utf16, kCsetText);
    // The text has 8 UTF-16 units, the last two forming one character, which is why the length
    // below is 7.
    EXPECT_EQ(utf8(fromUtf16), "h\u00e9llo \U0001F600");
    EXPECT_EQ(fromUtf16.length(), 7) << "a surrogate pair is one character";
    EXPECT_EQ(fromUtf16.getcset(), kCsetText);
    str15 fromUtf16Length(3, utf16, kCsetStandard);
    EXPECT_EQ(utf8(fromUtf16Length), "h\u00e9l");
}

TEST(Strxxx, SettersAndAssignment)
{
    str15 s = text("x", kCsetNeutral);
    const auto twenty = chars("abcdefghijklmnopqrst");
    s.set(twenty.data(), 5, kCsetText);
    EXPECT_EQ(utf8(s), "abcde");
    EXPECT_EQ(s.getcset(), kCsetText);
    s.set(twenty.data(), kCsetStandard);
    EXPECT_EQ(s.length(), 15);
    s.set(qulong('Z'), kCsetNeutral);
    EXPECT_EQ(utf8(s), "Z");
    EXPECT_EQ(s.getcset(), kCsetNeutral);

    // The UTF-16 setter leaves the set byte as it stands.
    s.set(u"w\u00f6rd", kCsetText);
    EXPECT_EQ(utf8(s), "w\u00f6rd");
    EXPECT_EQ(s.getcset(), kCsetNeutral);

    const str255 longer = text("0123456789abcdefghij", kCsetText);
    // Assignment between classes of different capacity cuts to the target's maximum and takes the
    // source's set.
    s = longer;
    EXPECT_EQ(utf8(s), "0123456789abcde");
    EXPECT_EQ(s.getcset(), kCsetText);
    str15 other = text("q");
    other = s;
    EXPECT_EQ(other, s);
    // Assigning through the base reference must change the derived string behind it.
    strxxx& base = other;
    base = text("base");
    EXPECT_EQ(utf8(other), "base");

    const qbyte utf8Bytes[] = { 'a', 0xC3, 0xA9, 'b' };
    s.setcset(kCsetNeutral);
    // The bytes 0xC3 0xA9 form one character, so 4 bytes give 3 characters. Unlike the UTF-16
    // setter above, this one changes the set, from neutral to standard.
    s.setUtf8(utf8Bytes, 4);
    EXPECT_EQ(utf8(s), "a\u00e9b");
    EXPECT_EQ(s.getcset(), kCsetStandard);
}

TEST(Strxxx, AssigningNilEmptiesEveryClass)
{
    str15 a = text("one");
    str31 b = text("two");
    str80 c = text("three");
    str255 d = text("four");
    str255 e = text("five");
    // The fifth string is emptied only through its base class, so the base needs its own
    // assignment from qnil.
    strxxx& base = e;
    a = qnil;
    b = qnil;
    c = qnil;
    d = qnil;
    base = qnil;
    EXPECT_EQ(a.length() + b.length() + c.length() + d.length() + e.length(), 0);
}

TEST(Strxxx, ConcatCutsAndReconcilesSets)
{
    str15 s = text("0123456789");
    // Ten characters are there and five places are free, so only "abcde" is taken from the second
    // string.
    s.concat(text("abcdefghij"));
    EXPECT_EQ(utf8(s), "0123456789abcde");
    s.concat(qulong('!'), kCsetStandard);
    s.concat(text("more"));
    EXPECT_EQ(utf8(s), "0123456789abcde") << "a full string changes nothing";

    str255 joined = text("a");
    joined.concat(text("b"), text("c"), text("d"), text("e"));
    // Source and target are the same object: the length to append must be fixed before the string
    // grows, giving 5 + 5 characters.
    joined.concat(joined);
    EXPECT_EQ(utf8(joined), "abcdeabcde");
    const auto run = chars("xyz");
    joined.concat(run.data(), 0, kCsetStandard);
    joined.concat(run.data(), 2, kCsetStandard);
    joined.concat(u"\u00e4\u00f6", 2, kCsetStandard);
    EXPECT_EQ(utf8(joined), "abcdeabcdexy\u00e4\u00f6");

    // An empty string takes the incoming set.
    str255 empty(qbyte(0));
    empty.concat(text("t", kCsetText));
    EXPECT_EQ(empty.getcset(), kCsetText);
    // A set-3 string yields to the incoming set.
    str255 neutral = text("n", kCsetNeutral);
    neutral.concat(text("t", kCsetText));
    EXPECT_EQ(neutral.getcset(), kCsetText);
    EXPECT_EQ(utf8(neutral), "nt");
    // Otherwise the incoming run takes this string's set.
    str255 standard = text("s");
    standard.concat(text("n", kCsetNeutral));
    standard.concat(qulong('c'), kCsetNeutral);
    standard.concat(qulong('d'), kCsetText);
    EXPECT_EQ(standard.getcset(), kCsetStandard);
    EXPECT_EQ(utf8(standard), "sncd");
}

TEST(Strxxx, PositionOfRunsAndCharacters)
{
    const str255 s = text("aaab-$x$");
    // The try at position 1 matches "aa" and fails on the third character. The search must go on
    // at position 2, not behind the part already matched.
    EXPECT_EQ(s.pos(text("aab")), 2);
    EXPECT_EQ(s.pos(text("$x")), 6);
    EXPECT_EQ(s.pos(text("")), 0) << "empty pattern";
    // "$x$" matches at 6 to 8 and the string ends there; the fourth character must not be looked
    // for beyond it.
    EXPECT_EQ(s.pos(text("$x$y")), 0) << "pattern longer than the rest";
    EXPECT_EQ(s.pos(text("aaab-$x$")), 1);
    EXPECT_EQ(s.pos(text("zz")), 0);
    EXPECT_EQ(text("").pos(text("a")), 0);
    EXPECT_EQ(s.pos(qulong('$')), 6);
    EXPECT_EQ(s.pos(qulong('b'), kCsetNeutral), 4);
    EXPECT_EQ(s.pos(qulong('q')), 0);
    const auto run = chars("b-");
    EXPECT_EQ(s.pos(run.data(), kCsetText), 4);
    // A given length of 1 limits the pattern to "b", though the run goes on.
    EXPECT_EQ(s.pos(run.data(), 1, kCsetStandard), 4);
    EXPECT_EQ(s.pos(u"-$", kCsetStandard), 5);
    EXPECT_EQ(s.pos(u"-$", 1, kCsetStandard), 5);
}

TEST(Strxxx, DeleteInsertAndCopy)
{
    str15 s = text("abcdef");
    s.deleet(0, 2);
    s.deleet(7, 1);
    EXPECT_EQ(utf8(s), "abcdef") << "start outside 1..length";
    // A count beyond the end is clipped: only characters 5 and 6 exist to be deleted.
    s.deleet(5, 10);
    EXPECT_EQ(utf8(s), "abcd");
    s.deleet(2, 1);
    EXPECT_EQ(utf8(s), "acd");

    s.insert(text("XY"), 2);
    EXPECT_EQ(utf8(s), "aXYcd");
    // Position length + 1 appends. One further, 8 for a length of 6, is refused, as is 0.
    s.insert(text("!"), 6);
    EXPECT_EQ(utf8(s), "aXYcd!");
    s.insert(text("?"), 8);
    s.insert(text("?"), 0);
    EXPECT_EQ(utf8(s), "aXYcd!");
    // The inserted text is the string itself, so its characters must not be overwritten while they
    // are being moved up.
    s.insert(s, 1);
    EXPECT_EQ(utf8(s), "aXYcd!aXYcd!");
    // The length is 12, so three places are free. The inserted text is cut to "123" and the
    // existing tail is kept whole.
    s.insert(text("12345"), 1);
    EXPECT_EQ(utf8(s), "123aXYcd!aXYcd!") << "cut to the room left";
    s.insert(qulong('#'), 1, kCsetStandard);
    EXPECT_EQ(utf8(s), "123aXYcd!aXYcd!") << "a full string takes nothing";
    s.deleet(1, 3);
    s.insert(qulong('#'), 1, kCsetStandard);
    EXPECT_EQ(utf8(s), "#aXYcd!aXYcd!");

    // An empty insertion is refused before the sets are looked at.
    str15 neutral = text("n", kCsetNeutral);
    neutral.insert(text("", kCsetText), 1);
    EXPECT_EQ(neutral.getcset(), kCsetNeutral);

    str15 part;
    // Two limits apply: from position 5 the source has 16 characters left, not 100, and the target
    // holds 15 of them.
    part.copy(text("0123456789abcdefghij", kCsetText), 5, 100);
    EXPECT_EQ(utf8(part), "456789abcdefghi");
    EXPECT_EQ(part.getcset(), kCsetText);
    part.copy(text("abc"), 2, 1);
    EXPECT_EQ(utf8(part), "b");
    // A start behind the source's end empties the target instead of keeping its old text.
    part.copy(text("abc"), 4, 1);
    EXPECT_TRUE(!part);
    part = text("abcdef");
    part.copy(part, 3, 2);
    EXPECT_EQ(utf8(part), "cd");
}

TEST(Strxxx, InsertstrFillsMessageTexts)
{
    str255 message = text("File $ not found");
    message.insertstr(text("a.txt"));
    EXPECT_EQ(utf8(message), "File a.txt not found");
    message.insertstr(text("b"));
    EXPECT_EQ(utf8(message), "File a.txt not found") << "no '$' left";

    str255 twoArguments = text("Copy $ to $");
    // repwith0 runs once before the arguments are given; each insertstr0 call then fills the
    // leftmost place still open.
    twoArguments.repwith0();
    twoArguments.insertstr0(text("a"));
    twoArguments.insertstr0(text("b"));
    EXPECT_EQ(utf8(twoArguments), "Copy a to b");

    str255 removeSign = text("x$y");
    removeSign.insertstr(text(""));
    EXPECT_EQ(utf8(removeSign), "xy");

    // The room check adds the argument to the full length with the sign included: 15 + 1 exceeds
    // 15, although the result would have been 15 long. A refused argument leaves the text as it
    // was and is not cut to fit.
    str15 full = text("0123456789abcd$");
    full.insertstrAtChar(text("Z"), '$');
    EXPECT_EQ(utf8(full), "0123456789abcd$") << "the sign's own place is not counted as free";
    str15 almost = text("0123456789abc$");
    almost.insertstrAtChar(text("YZ"), '$');
    EXPECT_EQ(utf8(almost), "0123456789abc$") << "14 + 2 characters exceed 15";
    // Here 13 + 2 = 15 passes, and the result is 14 long because the sign is gone.
    str15 fits = text("0123456789ab$");
    fits.insertstrAtChar(text("YZ"), '$');
    EXPECT_EQ(utf8(fits), "0123456789abYZ");
}

TEST(Strxxx, CompareOrdersByCodeUnitsOrByLocale)
{
    EXPECT_EQ(text("abc").compare(text("abcd")), -1);
    EXPECT_EQ(text("abcd").compare(text("abc")), 1);
    EXPECT_EQ(text("B").compare(text("a")), -1) << "code units";
    EXPECT_EQ(text("B").compare(text("a"), 1), 1) << "the locale orders letters alphabetically";
    EXPECT_EQ(text("abc").compare(text("ABC"), 1), 0);
    EXPECT_EQ(text("abc").compare(text("ABC"), 0), 1);
    EXPECT_EQ(text("abc").compare(text("abc", kCsetNeutral)), 0) << "different sets meet as one";
    EXPECT_EQ(text("").compare(text("")), 0);
    EXPECT_EQ(text("").compare(text("a")), -1);
    // The characters are U+1F600 and U+FF21. In UTF-16 order the first would begin with a
    // surrogate, 0xD83D, and sort lower, so the result 1 needs whole characters to be compared.
    EXPECT_EQ(text("\xF0\x9F\x98\x80").compare(text("\xEF\xBC\xA1")), 1) << "unsigned 32-bit order";

    const auto run = chars("abd");
    EXPECT_EQ(text("abc").compare(run.data(), kCsetStandard), -1);
    // With case ignored, 'E' follows 'd' and the result is 1; by code units 'A' would already sort
    // before 'a'. In this overload the flag stands before the set, in the UTF-16 one after it.
    EXPECT_EQ(text("ABE").compare(run.data(), qbyte(1), kCsetStandard), 1);
    EXPECT_EQ(text("ABD").compare(run.data(), qbyte(1), kCsetNeutral), 0);
    EXPECT_EQ(text("abd").compare(u"abd", kCsetStandard), 0);
    EXPECT_EQ(text("ABD").compare(u"abd", kCsetStandard, 1), 0);

    EXPECT_EQ(text("abcX").ncompare(text("ABCy"), 3, 1), 0);
    EXPECT_EQ(text("abcX").ncompare(text("abcy"), 4, 0), -1);
    // A count larger than the string is allowed: the shorter string simply sorts first.
    EXPECT_EQ(text("ab").ncompare(text("abc"), 3, 0), -1);

    EXPECT_TRUE(text("a") == text("a"));
    EXPECT_TRUE(text("a") != text("b"));
    EXPECT_TRUE(text("a") < text("b"));
    EXPECT_TRUE(text("b") > text("a"));
    EXPECT_TRUE(text("a") <= text("a"));
    EXPECT_TRUE(text("b") >= text("a"));
}

TEST(Strxxx, SetAndCaseConversion)
{
    str255 s = text("Stra\u00dfe \u00e9t\u00e9");
    // The sharp s has no single capital letter, so it stays as it is and the length does not
    // change.
    EXPECT_TRUE(s.convcase(1));
    EXPECT_EQ(utf8(s), "STRA\u00dfE \u00c9T\u00c9");
    s.convcase(0);
    EXPECT_EQ(utf8(s), "stra\u00dfe \u00e9t\u00e9");
    s.upps();
    EXPECT_EQ(utf8(s), "STRA\u00dfE \u00c9T\u00c9");

    str255 binary = text("abc", 0);
    // Set 0 is outside the text sets: the conversion reports failure and leaves the characters
    // alone.
    EXPECT_FALSE(binary.convcase(1));
    EXPECT_EQ(utf8(binary), "abc");
    // An empty string has nothing to convert, so the call succeeds whatever the set is.
    str255 emptyBinary(qbyte(7));
    EXPECT_TRUE(emptyBinary.convcase(1));

    EXPECT_TRUE(s.convcset(kCsetNeutral));
    EXPECT_EQ(s.getcset(), kCsetNeutral);
    EXPECT_EQ(utf8(s), "STRA\u00dfE \u00c9T\u00c9") << "relabelling keeps the characters";
}

} // namespace
