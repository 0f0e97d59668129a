// EXTfldval's editing, comparison, block and ownership entries.

#include "tulbmain/extfldval.h"

#include "handles/handle.h"
#include "tulbmain/strxxx.h"
#include "value_test_text.h"
#include "vx/win_memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using valuetest::chars;
using valuetest::text;
using valuetest::utf8;

// Reads through a str255, so the result is cut at 255 characters. Texts that may be longer go
// through longTextOf.
std::string textOf(EXTfldval& value)
{
    str255 s;
    value.getChar(s, 0);
    return utf8(s);
}

// Sizes the buffer from getCharLen plus one, so it has room for an element even when the value is
// empty. The text is rebuilt from the returned length, not from a terminator.
std::string longTextOf(EXTfldval& value)
{
    std::vector<qulong> buffer(static_cast<size_t>(value.getCharLen()) + 1);
    qlong length = 0;
    value.getChar(static_cast<qlong>(buffer.size()), buffer.data(), length, 0);
    return utf8(buffer.data(), length);
}

// A boolean reads as 2 for true, 1 for false and 0 for neither. Since "" and "maybe" both give 0,
// only the ok flag tells an empty text from an unreadable one. "10" fails although "1" is
// accepted, so the whole text has to match.
TEST(ExtFldvalBehaviour, BooleanTexts)
{
    const struct {
        const char* text;
        qshort value;
        bool ok;
    } cases[] = { { "yes", 2, true }, { "Y", 2, true }, { "1", 2, true }, { "no", 1, true }, { "0", 1, true },
        { "", 0, true }, { "maybe", 0, false }, { "10", 0, false } };
    for (const auto& c : cases) {
        EXTfldval value;
        value.setChar(text(c.text), 0);
        // Starts nonzero, so the failing cases pass only if getBool really writes 0.
        qbyte ok = 9;
        EXPECT_EQ(value.getBool(&ok), c.value) << c.text;
        EXPECT_EQ(ok != 0, c.ok) << c.text;
    }
}

TEST(ExtFldvalBehaviour, ReadOnlyIgnoresSettersButNotAssignmentOrHandles)
{
    EXTfldval source;
    source.setLong(9);
    EXTfldval value;
    value.setLong(1);
    value.setReadOnly(1);
    // The setters and concat drop the change without any report. Of the blocked calls here only
    // conv returns a result, and the stored 1 survives all of them.
    value.setLong(5);
    value.setChar(text("x"), 0);
    value.concat(qulong('z'));
    EXPECT_FALSE(value.conv(fftCharacter, 0));
    EXPECT_EQ(value.getLong(), 1);

    // The assignment replaces the contents but not the read-only flag of the target, which is
    // still set at the end of the test.
    value = source;
    EXPECT_EQ(value.getLong(), 9) << "operator= is not guarded";

    handle bytes;
    // Characters are stored as four bytes each, so "hi" needs 8 bytes. setSize makes the room and
    // setLen then states how much of it is in use.
    ASSERT_TRUE(bytes.setSize(8));
    const auto hi = chars("hi");
    moveBytes(hi.data(), bytes.data(), 8);
    bytes.setLen(8);
    // The 1 asks for a copy, which leaves the block with the local handle, and that handle
    // releases it at the end of the test.
    value.setHandle(fftCharacter, bytes.info(), 1, 0);
    EXPECT_EQ(textOf(value), "hi") << "setHandle is not guarded";
    EXPECT_TRUE(value.isReadOnly());
    bytes.setSize(0);
}

// The result is the sign of the order: 1, 0 or -1. One numeric operand is enough for numeric
// order, so "10" comes after 9, while two texts compare character by character and "10" comes
// before "9".
TEST(ExtFldvalBehaviour, CompareNumbersOrTexts)
{
    EXTfldval ten;
    ten.setChar(text("10"), 0);
    EXTfldval nine;
    nine.setLong(9);
    EXPECT_EQ(ten.compare(nine), 1) << "numeric order against an integer";

    EXTfldval tenText;
    tenText.setChar(text("10"), 0);
    EXTfldval nineText;
    nineText.setChar(text("9"), 0);
    EXPECT_EQ(tenText.compare(nineText), -1) << "text order between characters";

    EXTfldval a;
    // Both values have two decimal places and would show as 1.00, but compare looks at the stored
    // doubles. The difference of 0.004 counts, whereas 1e-13 falls under the tolerance.
    a.setNum(1.004, 2);
    EXTfldval b;
    b.setNum(1.0, 2);
    EXPECT_EQ(a.compare(b), 1);
    EXTfldval tiny;
    tiny.setNum(1.0 + 1e-13, 2);
    EXPECT_EQ(tiny.compare(b), 0) << "within 1e-12";

    EXTfldval upper;
    upper.setChar(text("ABC"), 0);
    EXTfldval lower;
    lower.setChar(text("abc"), 0);
    // Capitals have the lower character codes, so "ABC" sorts first until the second argument, 1,
    // makes the comparison ignore case.
    EXPECT_EQ(upper.compare(lower), -1);
    EXPECT_EQ(upper.compare(lower, 1), 0);
    EXPECT_EQ(upper.compare(text("abd"), 1), -1);

    EXTfldval yes;
    yes.setBool(2);
    EXTfldval yesText;
    yesText.setChar(text("YES"), 0);
    // compare may change its left operand: the boolean turns into the text "YES" and stays a
    // character value afterwards. A caller that still needs the original type must keep a copy.
    EXPECT_EQ(yes.compare(yesText), 0) << "a boolean meets a text as text";
    EXPECT_EQ(yes.getFldVal()->type, fftCharacter) << "converted in place";
}

// In this overload the third argument selects the extent: 1 replaces every occurrence and 0 only
// the first. In the overload taking strings the same position has another meaning.
TEST(ExtFldvalBehaviour, ReplaceFirstOrEveryOccurrence)
{
    EXTfldval find;
    find.setChar(text("X"), 0);
    EXTfldval by;
    by.setChar(text("--"), 0);

    EXTfldval all;
    all.setChar(text("aXbXc"), 0);
    all.replaceStr(find, by, 1);
    EXPECT_EQ(textOf(all), "a--b--c");
    EXPECT_EQ(all.getFldVal()->cset, kCsetText);

    EXTfldval first;
    first.setChar(text("aXbXc"), 0);
    first.replaceStr(find, by, 0);
    EXPECT_EQ(textOf(first), "a--bXc");

    EXTfldval none;
    none.setChar(text("abc"), 0);
    none.replaceStr(find, by, 1);
    EXPECT_EQ(textOf(none), "abc");

    EXTfldval zero;
    zero.setChar(text("aXb"), 0);
    EXTfldval withZero;
    // The length is passed explicitly, so the 0 counts as a second character of the replacement
    // and does not end it.
    const qulong nul[] = { '-', 0 };
    withZero.setChar(nul, 2);
    zero.replaceStr(find, withZero, 1);
    EXPECT_EQ(textOf(zero), "aXb") << "a replacement holding 0 is refused with all set";

    EXTfldval number;
    // The integer is treated as its text, as is the integer pattern: both 1s in "1201" become 7,
    // giving "7207".
    number.setLong(1201);
    EXTfldval one;
    one.setLong(1);
    EXTfldval seven;
    seven.setChar(text("7"), 0);
    number.replaceStr(one, seven, 1);
    EXPECT_EQ(textOf(number), "7207");
}

// Here the third argument means ignoring case, not replacing all. With 0, "world" does not match
// "World"; with 1 it does. The result tells whether a replacement took place.
TEST(ExtFldvalBehaviour, ReplaceWithStrings)
{
    EXTfldval value;
    value.setChar(text("Hello World"), 0);
    // A named variable is needed because the call that ignores case writes the upper-cased text
    // back into it. Anyone reusing the find text afterwards gets "WORLD".
    str15 find = text("world");
    EXPECT_FALSE(value.replaceStr(find, text("X"), 0));
    EXPECT_TRUE(value.replaceStr(find, text("There"), 1));
    EXPECT_EQ(utf8(find), "WORLD") << "the caller's find text is upper-cased";
    EXPECT_EQ(textOf(value), "Hello There");

    EXTfldval empty;
    empty.setChar(text(""), 0);
    str15 any = text("a");
    EXPECT_FALSE(empty.replaceStr(any, text("b"), 0));

    EXTfldval locked;
    locked.setChar(text("abc"), 0);
    locked.setReadOnly(1);
    str15 b = text("b");
    // The "b" does occur in "abc", so the false result comes from the read-only flag and not from
    // a failed search.
    EXPECT_FALSE(locked.replaceStr(b, text("x"), 0));
}

// Storage follows length: a short text sits in a string, and appending past what a string can hold
// moves it to a block. The test goes from 5 to 605 characters, doubles that to 1210, then forces
// the value back into a string.
TEST(ExtFldvalBehaviour, LongTextsMoveIntoABlock)
{
    EXTfldval value;
    value.setChar(text("start"), 0);
    EXPECT_EQ(value.getFldVal()->kind, kStoreString);
    std::string expected = "start";
    for (int i = 0; i < 60; ++i) {
        value.concat(text("0123456789"));
        expected += "0123456789";
    }
    EXPECT_EQ(value.getFldVal()->kind, kStoreBlock);
    EXPECT_TRUE(value.isLongChar());
    EXPECT_EQ(value.getCharLen(), 605);
    EXPECT_EQ(longTextOf(value), expected);
    EXPECT_EQ(value.getBinLen(), 605 * 4);

    // Source and target are the same block here, so concat must not lose the source text while the
    // target grows.
    value.concat(value);
    EXPECT_EQ(longTextOf(value), expected + expected) << "appending a value to itself";

    str255 cut;
    value.getChar(cut, 0);
    EXPECT_EQ(cut.length(), 255);

    // Unlike the read into a caller's string above, this form returns a reference to the value's
    // own string. The value therefore switches from block to string storage, and only 255 of its
    // 1210 characters remain.
    strxxx& asString = value.getChar(0);
    EXPECT_EQ(asString.length(), 255) << "a string holds at most 255 characters";
    EXPECT_EQ(value.getFldVal()->kind, kStoreString);
    EXPECT_EQ(asString.getcset(), kCsetStandard);
}

// Positions count from 1, and 0 means not found. An empty pattern also gives 0 rather than
// matching at the start.
TEST(ExtFldvalBehaviour, PositionInsertAndConcat)
{
    EXTfldval value;
    value.setChar(text("abcabc"), 0);
    EXPECT_EQ(value.pos(qulong('c')), 3);
    EXPECT_EQ(value.pos(text("ca")), 3);
    const auto run = chars("bc");
    EXPECT_EQ(value.pos(run.data(), 2), 2);
    EXTfldval pattern;
    pattern.setLong(1);
    EXPECT_EQ(value.pos(pattern), 0);
    EXPECT_EQ(value.pos(text("")), 0);

    // The new text goes in front of the given position. After the insertion at 1 the text has 8
    // characters, so 9 is just past the end and appends, while 20 lies beyond that and changes
    // nothing.
    value.insertStr(4, text("-"));
    EXPECT_EQ(textOf(value), "abc-abc");
    value.insertStr(1, text(">"));
    value.insertStr(9, text("<"));
    EXPECT_EQ(textOf(value), ">abc-abc<");
    value.insertStr(20, text("?"));
    EXPECT_EQ(textOf(value), ">abc-abc<");

    EXTfldval number;
    number.setNum(2.5, 1);
    number.concat(text("x"));
    EXPECT_EQ(textOf(number), "2.5x");
    EXTfldval other;
    other.setLong(7);
    // concat also converts its argument: the integer 7 is left as a character value, so the
    // caller's object changes although it is only being read from.
    number.concat(other);
    EXPECT_EQ(textOf(number), "2.5x7");
    EXPECT_EQ(other.getFldVal()->type, fftCharacter) << "the other value became character in place";

    EXTfldval sets;
    sets.setChar(text("n", kCsetNeutral), 0);
    sets.concat(text("t", kCsetText));
    EXPECT_EQ(sets.getFldVal()->cset, kCsetText) << "a set-3 text yields";
}

TEST(ExtFldvalBehaviour, BinaryAndBlocks)
{
    const qbyte bytes[] = { 1, 2, 3, 4, 5 };
    EXTfldval value;
    value.setBinary(fftBinary, bytes, 5, 0);
    qbyte out[8] = {};
    qlong length = 0;
    // The first argument limits the bytes copied, and length returns how many that was. With a
    // null buffer nothing can be copied, and length reports the 5 bytes available.
    value.getBinary(3, out, length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(out[2], 3);
    value.getBinary(100, nullptr, length);
    EXPECT_EQ(length, 5);

    // This form returns a separate global memory block that the test has to free. The value filled
    // from it still has its 5 bytes after GlobalFree.
    void* global = value.getHandle();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(GlobalSize(global), 5u);
    EXTfldval fromGlobal;
    fromGlobal.setHandle(fftBinary, global, 0);
    EXPECT_EQ(fromGlobal.getBinLen(), 5);
    GlobalFree(global);
    fromGlobal.setHandle(fftBinary, static_cast<void*>(nullptr), 0);
    EXPECT_EQ(fromGlobal.getBinLen(), 5) << "a null block is ignored";
    EXTfldval empty;
    EXPECT_EQ(empty.getHandle(), nullptr);

    // A number moves into a block of its own.
    EXTfldval number;
    number.setNum(1.5, 1);
    // With 0 the returned block is the value's own, so the caller must not free it. It holds the 8
    // bytes of the double; the decimal places are kept outside it and still read back as 1.
    qHandleInfo* own = number.getHandle(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->len, 8);
    EXPECT_EQ(number.getFldVal()->kind, kStoreBlock);
    double x = 0;
    qshort places = 0;
    number.getNum(x, places, nullptr);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(places, 1);

    // A copy belongs to the caller.
    EXTfldval characters;
    characters.setChar(text("abc", kCsetNeutral), 0);
    qHandleInfo* copy = characters.getHandle(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, characters.getFldVal()->block);
    EXPECT_EQ(copy->len, 12);
    // Asking for the block changes the value's character set from kCsetNeutral to kCsetStandard,
    // even when only a copy is returned.
    EXPECT_EQ(characters.getFldVal()->cset, kCsetStandard);

    // Handing it back: with copy set the value keeps its own copy.
    EXTfldval copied;
    copied.setHandle(fftCharacter, copy, 1, 0);
    EXPECT_NE(copied.getFldVal()->block, copy);
    EXPECT_EQ(copied.getFldVal()->cset, kCsetStandard);
    // Without it the value takes the block over and frees it.
    EXTfldval taken;
    // This has to come after the copying call above, because from here on the block belongs to the
    // value and the test must not free it.
    taken.setHandle(fftCharacter, copy, 0, 0);
    EXPECT_EQ(taken.getFldVal()->block, copy);
    EXPECT_EQ(textOf(taken), "abc");
}

TEST(ExtFldvalBehaviour, OwnedAndBorrowedCells)
{
    EXTfldval owner;
    EXPECT_TRUE(owner.isDedivOvoa());
    owner.setChar(text("owned text that is long enough to need a block of its own ........."), 0);
    // Counts one character more than the text has now, for the "!" that the borrower appends to
    // the same cell below.
    const qlong length = owner.getCharLen() + 1;
    EXPECT_EQ(owner.getFldVal()->kind, kStoreBlock);

    {
        // A wrapper around a borrowed cell frees nothing.
        EXTfldval borrower(owner.getFldVal());
        EXPECT_FALSE(borrower.isDedivOvoa());
        borrower.concat(text("!"));
    }
    EXPECT_EQ(owner.getCharLen(), length);

    EXTfldval copy;
    copy = owner;
    EXPECT_NE(copy.getFldVal()->block, owner.getFldVal()->block) << "operator= makes a deep copy";
    // Assigning a value to itself keeps it.
    EXTfldval& itself = copy;
    copy = itself;
    EXPECT_EQ(copy.getCharLen(), length);

    // setFldVal frees an owned cell and keeps the owned flag.
    EXTfldval holder;
    fldval* cell = copy.getFldVal();
    // Ownership must be dropped before the holder takes the cell; otherwise both destructors would
    // free it. The copy still points to the cell but no longer releases it.
    copy.setDedivOvoa(0);
    holder.setFldVal(cell);
    EXPECT_TRUE(holder.isDedivOvoa());
    EXPECT_EQ(holder.getCharLen(), length);

    // The executive's field-reference constructor without an object owns a
    // fresh cell.
    str31 name = text("ivVar");
    EXTfldval variable(name, 1, nullptr);
    EXPECT_TRUE(variable.isDedivOvoa());
    EXPECT_EQ(variable.getFldVal()->type, fftNone);
}

// Short texts live in a heap string of the cell: a copy by operator= is a
// string of its own, over a copy that held one before or after a string
// was just let go by another value.
TEST(ExtFldvalBehaviour, ShortTextCopiesHoldTheirOwnStrings)
{
    // Keeps every copy alive until the end, so a string shared between rounds would show up as a
    // wrong text in the final loop.
    std::vector<std::unique_ptr<EXTfldval>> copies;
    EXTfldval source;
    EXTfldval reused;
    for (int i = 0; i < 6; ++i) {
        source.setChar(text(("text " + std::to_string(i)).c_str()), 0);
        ASSERT_EQ(source.getFldVal()->kind, kStoreString);
        copies.push_back(std::make_unique<EXTfldval>());
        *copies.back() = source;
        reused = source;
        // Differing pointers prove that the assignment duplicated the string. If it were shared,
        // the next setChar on the source could alter the copy.
        EXPECT_NE(copies.back()->getFldVal()->data.string, source.getFldVal()->data.string);
        EXPECT_EQ(textOf(reused), "text " + std::to_string(i));
        {
            // A value that owned a text lets it go; the next copy may take it.
            EXTfldval passing;
            passing.setChar(text("passing"), 0);
        }
    }
    // Changes the source one last time, after which the copies must still read "text 0" to "text
    // 5".
    source.setChar(text("changed"), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(textOf(*copies[static_cast<size_t>(i)]), "text " + std::to_string(i));
}

TEST(ExtFldvalBehaviour, RowsAreTrustedOnlyWhenLive)
{
    EXTfldval value;
    int notARow = 0;
    // The address belongs to a plain int, so it is no live row. setCrbRef refuses it without an
    // error, and the value keeps the type fftNone.
    value.setCrbRef(reinterpret_cast<crbtype*>(&notARow), 1);
    EXPECT_EQ(value.getFldVal()->type, fftNone);
    EXPECT_NE(value.getCrbRef(0), reinterpret_cast<crbtype*>(&notARow)) << "the foreign pointer is never handed back";
}

} // namespace
