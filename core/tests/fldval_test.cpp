// Storage and ownership of value cells: which storage a value lands in, and
// that every owned object is freed exactly once whichever way cells are
// assigned (the sanitizers report a double free or a leak).

#include "tulbmain/fldval.h"

#include "handles/handle.h"
#include "tulbmain/binval.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/value_object_hooks.h"
#include "value_test_text.h"
#include "vx/fault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using valuetest::chars;

// A qchar takes four bytes here, which is why the tests pass n * 4 to setData for n characters.
std::vector<qchar> repeated(qchar c, size_t n)
{
    return std::vector<qchar>(n, c);
}

// The block leaves the temporary handle through detach, so the caller is responsible for it:
// either a cell takes it as owned, or the test passes it to freeBlockInfo.
qHandleInfo* newBlockOf(qlong bytes, qbyte fill)
{
    handle h;
    EXPECT_TRUE(h.setSize(bytes));
    fillBytes(h.data(), bytes, fill);
    // Size and length are separate: setSize provides the memory and setLen says how much of it
    // counts as data.
    h.setLen(bytes);
    return h.detach();
}

// Adopts the raw block into a temporary handle and frees it by setting its size to 0. Use it only
// for a block that no cell owns, or the block is freed twice.
void freeBlockInfo(qHandleInfo* info)
{
    handle h;
    h.adopt(info);
    h.setSize(0);
}

TEST(Fldval, NewCellIsFreshAndEmpty)
{
    fldval cell;
    EXPECT_EQ(cell.type, fftNone);
    // 255 stands for no subtype in a fresh cell. Passing 255 to setData does not bring this state
    // back, since it is stored as 0.
    EXPECT_EQ(cell.subtype, 255);
    EXPECT_EQ(cell.kind, kStoreEmpty);
    EXPECT_EQ(cell.block, nullptr);
    EXPECT_EQ(cell.executive, 0);
    EXPECT_TRUE(cell.isEmpty());
}

TEST(Fldval, CharacterDataUsesAStringUpTo63Characters)
{
    fldval small;
    const auto sixtyThree = repeated('a', 63);
    // setData measures in bytes: 63 * 4 = 252 bytes are 63 characters, the most a string takes.
    small.setData(fftCharacter, sixtyThree.data(), 63 * 4, 0);
    EXPECT_EQ(small.kind, kStoreString);
    EXPECT_TRUE(small.owned);
    EXPECT_EQ(small.getCharLen(), 63);
    EXPECT_EQ(small.cset, kCsetText);

    fldval large;
    const auto sixtyFour = repeated('b', 64);
    large.setData(fftCharacter, sixtyFour.data(), 64 * 4, 0);
    EXPECT_EQ(large.kind, kStoreBlock);
    EXPECT_EQ(large.getCharLen(), 64);
    EXPECT_EQ(large.getBinLen(), 256);

    // An owned block keeps its place for data of any type and size.
    qHandleInfo* before = large.block;
    // 63 characters would go to a string in a fresh cell, but storage also depends on what the
    // cell already owns, so the block stays.
    large.setData(fftCharacter, sixtyThree.data(), 63 * 4, 0);
    EXPECT_EQ(large.block, before);
    EXPECT_EQ(large.getCharLen(), 63);
    // An owned string takes new characters in place when they fit.
    str255* string = small.data.string;
    small.setData(fftCharacter, sixtyThree.data(), 10 * 4, 0);
    EXPECT_EQ(small.data.string, string);
    EXPECT_EQ(small.getCharLen(), 10);
    // Bigger data leaves the string for a block.
    small.setData(fftCharacter, sixtyFour.data(), 64 * 4, 0);
    EXPECT_EQ(small.kind, kStoreBlock);

    fldval none;
    // No bytes means no storage, yet the cell still takes the requested type.
    none.setData(fftBinary, nullptr, 0, 255);
    EXPECT_EQ(none.kind, kStoreEmpty);
    EXPECT_EQ(none.type, fftBinary);
    EXPECT_EQ(none.subtype, 0) << "subtype 255 is stored as 0";
}

// A text cell's heap string given back is kept for the next text cell
// that needs one: each cell still has a string of its own, made as new.
TEST(Fldval, TextCellsMadeAfterOthersWereEmptiedKeepTheirOwnText)
{
    // Narrows each qchar to a char for comparison, which is enough for the ASCII texts used here.
    // The cell must hold a string, as the pointer is not checked.
    const auto text = [](const fldval& cell) {
        std::string narrow;
        for (qlong i = 0; i < cell.data.string->length(); ++i)
            narrow += static_cast<char>(cell.data.string->chars()[i]);
        return narrow;
    };
    const auto abc = chars("abc");
    const auto wxyz = chars("wxyz");
    fldval first;
    fldval second;
    // setChars counts characters, whereas setData counts bytes.
    first.setChars(kCsetText, abc.data(), 3, 0);
    second.setChars(kCsetText, wxyz.data(), 4, 0);
    // The first string, given back with another set, comes back as new.
    first.data.string->setcset(kCsetStandard);
    first.setEmpty(fftCharacter, 0);
    EXPECT_EQ(first.kind, kStoreEmpty);
    EXPECT_FALSE(first.owned);
    fldval third;
    // 2 * 4 = 8 bytes, so only "wx" of "wxyz" is stored.
    third.setData(fftCharacter, wxyz.data(), 2 * 4, 0);
    ASSERT_EQ(third.kind, kStoreString);
    // The set must be that of a new text cell, not the kCsetStandard left on the string given back
    // above.
    EXPECT_EQ(third.data.string->getcset(), kCsetText);
    // Strings in use are never handed out twice.
    first.setChars(kCsetText, abc.data(), 1, 0);
    ASSERT_EQ(first.kind, kStoreString);
    EXPECT_NE(first.data.string, second.data.string);
    EXPECT_NE(first.data.string, third.data.string);
    EXPECT_EQ(text(first), "a");
    EXPECT_EQ(text(second), "wxyz");
    EXPECT_EQ(text(third), "wx");
    second.setEmpty(fftCharacter, 0);
    // The third cell grows from "wx" to "abc" while second's string has just been given back. The
    // first cell must not notice either change.
    third.setChars(kCsetText, abc.data(), 3, 0);
    EXPECT_EQ(text(first), "a");
    EXPECT_EQ(text(third), "abc");
}

// A value borrowing its owner's string, copied back into the owner (which
// lets the string go first): the owner keeps the text in a string of its
// own.
TEST(Fldval, AnOwnTextCopiedBackFromABorrowerKeepsItsText)
{
    const auto abc = chars("abc");
    fldval owner;
    owner.setChars(kCsetText, abc.data(), 3, 0);
    ASSERT_EQ(owner.kind, kStoreString);
    fldval borrower;
    borrower.assignRef(owner);
    owner.assignRef(borrower);
    // After the two assignRef calls neither cell counts as owner, so the owner has to get a string
    // of its own again.
    ASSERT_TRUE(owner.makeOwnCopy());
    ASSERT_EQ(owner.kind, kStoreString);
    EXPECT_TRUE(owner.owned);
    EXPECT_EQ(owner.data.string->length(), 3);
    EXPECT_EQ(owner.data.string->chars()[2], static_cast<qchar>('c'));
    // The borrower is only reset. Its text is not read once the owner has let the string go.
    borrower.reset();
}

// Threads give text strings back and take them at once (the sanitizers
// report a string freed twice or lost).
TEST(Fldval, TextCellsOfManyThreadsNeverShareAString)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    // The threads only count mismatches. The total is checked once, after all of them have been
    // joined.
    std::atomic<int> wrong { 0 };
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it. wrong can be a reference because the
        // threads are joined before it goes out of scope.
        threads.emplace_back([t, &wrong] {
            const std::vector<qchar> mine(8, static_cast<qchar>('a' + t));
            fldval cells[2];
            for (int round = 0; round < kRounds; ++round) {
                // The two cells take turns. Round 0 fills cells[0] and round 1 fills cells[1]
                // while cells[0] still holds its string, then empties cells[0]. From round 1 on,
                // each round takes one string and gives one back.
                fldval& cell = cells[round & 1];
                cell.setChars(kCsetText, mine.data(), 8, 0);
                fldval& other = cells[(round + 1) & 1];
                // The kind is tested first because the other cell has no string in round 0. A
                // string shared with another thread would show up as a foreign letter, since each
                // thread writes its own.
                if (other.kind == kStoreString
                    && (other.data.string == cell.data.string || other.data.string->chars()[0] != mine[0]))
                    ++wrong;
                other.setEmpty(fftCharacter, 0);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Fldval, CalculationsUseABinvalUpTo1024Bytes)
{
    std::vector<qbyte> bytes(2000, 7);
    fldval small;
    // 1024 bytes is the last size that fits a binval; 1025 below goes to a block.
    small.setData(fftCalculation, bytes.data(), 1024, 0);
    EXPECT_EQ(small.kind, kStoreBinval);
    EXPECT_EQ(small.getBinLen(), 1024);
    binval* before = small.data.bin;
    small.setData(fftCalculation, bytes.data(), 3, 0);
    EXPECT_EQ(small.data.bin, before);
    EXPECT_EQ(small.getBinLen(), 3);

    fldval large;
    large.setData(fftCalculation, bytes.data(), 1025, 0);
    EXPECT_EQ(large.kind, kStoreBlock);
}

TEST(Fldval, SetDataFromItsOwnBytes)
{
    fldval cell;
    const auto text = repeated('x', 100);
    cell.setData(fftBinary, text.data(), 400, 0);
    qlong length = 0;
    // The pointer leads into the cell's own storage, so the next setData reads from memory it is
    // about to change.
    qbyte* bytes = cell.getData(length);
    // The bytes lie in the old block, which a string replaces.
    cell.setData(fftCharacter, bytes + 4, 40, 0);
    EXPECT_EQ(cell.kind, kStoreBlock) << "an owned block is reused";
    // Skipping 4 bytes drops one character, and the 40 bytes taken are 10 characters. Source and
    // target overlap in the same block.
    EXPECT_EQ(cell.getCharLen(), 10);

    fldval fromString;
    fromString.setData(fftCharacter, text.data(), 40, 0);
    bytes = fromString.getData(length);
    // Binary data does not stay in the string, so the 40 bytes must reach the new block before the
    // string is let go.
    fromString.setData(fftBinary, bytes, length, 0);
    EXPECT_EQ(fromString.kind, kStoreBlock);
    EXPECT_EQ(fromString.getBinLen(), 40);
    // The first byte is 'x' because the low byte of a qchar comes first in memory on a
    // little-endian machine.
    EXPECT_EQ(fromString.getData(length)[0], 'x');
}

TEST(Fldval, AssigningFromAnOwnerMovesTheObject)
{
    fldval owner;
    // A length without source bytes still gives the cell an owned block. Its content does not
    // matter, as only pointers and flags are compared.
    owner.setData(fftBinary, nullptr, 300, 0);
    qHandleInfo* block = owner.block;
    fldval target;
    target.setLong(5);
    // assign changes its source too: ownership passes to the target, while the source keeps the
    // pointer as a borrower.
    target.assign(owner);
    EXPECT_EQ(target.block, block);
    EXPECT_TRUE(target.owned);
    EXPECT_FALSE(owner.owned) << "the source now only borrows";
    EXPECT_EQ(owner.block, block);

    // Assigning back between the same two cells moves it again.
    owner.assign(target);
    EXPECT_TRUE(owner.owned);
    EXPECT_FALSE(target.owned);

    fldval stringOwner;
    // The temporary text lives until the end of this statement, long enough for setChars to copy
    // it.
    stringOwner.setChars(kCsetNeutral, chars("abc").data(), 3, 0);
    fldval stringTarget;
    stringTarget.assign(stringOwner);
    EXPECT_EQ(stringTarget.data.string, stringOwner.data.string);
    EXPECT_TRUE(stringTarget.owned);
    EXPECT_EQ(stringTarget.cset, kCsetNeutral);
}

TEST(Fldval, AssigningFromABorrowerCopies)
{
    // The block is made outside the inner scope so that it can be checked after every cell that
    // pointed to it has been destroyed.
    qHandleInfo* block = newBlockOf(64, 3);
    {
        fldval borrower;
        // qfalse makes the cell a borrower, which must leave the block alone when it is destroyed.
        borrower.setHandle(fftBinary, block, qfalse, 0);
        EXPECT_EQ(borrower.kind, kStoreBlock);
        fldval target;
        target.assign(borrower);
        EXPECT_NE(target.block, block);
        EXPECT_TRUE(target.owned);
        EXPECT_EQ(target.getBinLen(), 64);
        EXPECT_EQ(borrower.block, block);
        EXPECT_FALSE(borrower.owned);

        fldval shallow;
        shallow.assignRef(target);
        EXPECT_EQ(shallow.block, target.block);
        EXPECT_FALSE(shallow.owned);
        fldval copy;
        // The source has nothing to give away, so assign makes a copy even though another cell
        // owns the block.
        copy.assign(shallow);
        EXPECT_NE(copy.block, target.block);
    }
    // No cell owned it: the block is still ours to free.
    EXPECT_EQ(block->len, 64);
    freeBlockInfo(block);
}

TEST(Fldval, SettingTheSameBlockOnlyChangesTheOwnedFlag)
{
    qHandleInfo* block = newBlockOf(16, 1);
    fldval cell;
    cell.setHandle(fftBinary, block, qfalse, 0);
    // The pointer is unchanged, so nothing may be freed or copied here. The cell becomes the
    // owner, and freeBlockInfo must not be called on this block afterwards.
    cell.setHandle(fftCharacter, block, qtrue, 0);
    EXPECT_EQ(cell.block, block);
    EXPECT_TRUE(cell.owned);
    EXPECT_EQ(cell.type, fftCharacter);
    EXPECT_EQ(cell.cset, kCsetText);
    // The cell frees it.
}

TEST(Fldval, MakeOwnCopyAndImmediateValues)
{
    qHandleInfo* block = newBlockOf(8, 0);
    const double value = 2.5;
    // Puts the raw bytes of the double into the block, whose length newBlockOf already set to 8.
    moveBytes(&value, block->data, 8);
    fldval cell;
    cell.setHandle(fftNumber, block, qfalse, 1);
    EXPECT_TRUE(cell.makeOwnCopy());
    EXPECT_NE(cell.block, block);
    // Moves the number out of the cell's own block into the cell itself. The borrowed original is
    // not involved any more and is freed separately below.
    cell.makeImmediate();
    EXPECT_EQ(cell.kind, kStoreInCell);
    EXPECT_EQ(cell.data.number, 2.5);
    freeBlockInfo(block);

    fldval empty;
    empty.setEmpty(fftInteger, 0);
    // An empty integer cell becomes an immediate 0.
    empty.makeImmediate();
    EXPECT_EQ(empty.kind, kStoreInCell);
    EXPECT_EQ(empty.data.integer, 0);
}

TEST(Fldval, OutOfMemoryLeavesTheCellEmpty)
{
    const auto text = repeated('m', 200);
    fldval cell;
    // Armed only after the text has been built, so the failure hits the block that 200 characters
    // need.
    vxFaultArm(VX_FAULT_ALLOC, 1, TRUE);
    cell.setData(fftCharacter, text.data(), 200 * 4, 0);
    vxFaultDisarmAll();
    EXPECT_EQ(cell.kind, kStoreEmpty);
    EXPECT_EQ(cell.type, fftCharacter);

    // This block has to be made while allocation works, between the two armed stretches.
    qHandleInfo* block = newBlockOf(128, 9);
    fldval borrower;
    borrower.setHandle(fftBinary, block, qfalse, 0);
    vxFaultArm(VX_FAULT_ALLOC, 1, TRUE);
    EXPECT_FALSE(borrower.makeOwnCopy());
    vxFaultDisarmAll();
    // After a failed copy the cell does not go on borrowing; it drops the pointer and ends up
    // empty. The block itself is untouched and still has to be freed here.
    EXPECT_EQ(borrower.kind, kStoreEmpty);
    freeBlockInfo(block);
}

// A stand-in for the list module: lists are plain counters here.
struct FakeLists {
    static inline std::map<lsttype*, int> live;
    static inline int next = 1;
    static lsttype* make()
    {
        // The address of a heap int serves as the list pointer. It is unique while alive and must
        // never be read as a real lsttype.
        auto* list = reinterpret_cast<lsttype*>(new int(next++));
        live[list] = 1;
        return list;
    }
    static void destroy(lsttype* list)
    {
        // A failed ASSERT returns from the function, so a second destroy is reported without
        // deleting the int again.
        ASSERT_EQ(live.count(list), 1u) << "a list destroyed twice";
        live.erase(list);
        delete reinterpret_cast<int*>(list);
    }
    // The source is ignored: the tests need a distinct live object, not equal content.
    static lsttype* copy(lsttype*) { return make(); }
};

class FldvalWithLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        FldvalListOperations operations {};
        operations.destroyList = FakeLists::destroy;
        operations.copyList = FakeLists::copy;
        fldvalSetListOperations(operations);
    }
    void TearDown() override
    {
        // Runs after the test body, when its local cells are gone, so whatever is still live has
        // leaked.
        EXPECT_TRUE(FakeLists::live.empty()) << "a list was not destroyed";
        // Takes the fake operations out again so that later tests do not reach FakeLists.
        fldvalSetListOperations(FldvalListOperations {});
    }
};

TEST_F(FldvalWithLists, ListsAreDestroyedExactlyOnce)
{
    lsttype* list = FakeLists::make();
    {
        fldval owner;
        owner.setList(list, qtrue, qfalse);
        EXPECT_EQ(owner.kind, kStoreList);
        EXPECT_TRUE(owner.isEmpty() == 0);
        fldval moved;
        moved.assign(owner); // moves
        fldval copied;
        copied.assign(owner); // owner now borrows: copies
        EXPECT_NE(copied.data.list, list);
        // The two live lists are the original, now owned by moved, and the copy owned by copied.
        EXPECT_EQ(FakeLists::live.size(), 2u);
        fldval shared;
        shared.assignRef(moved);
        shared.reset();
        EXPECT_EQ(FakeLists::live.size(), 2u) << "a borrower frees nothing";
    }
    fldval nothing;
    // A null list leaves the cell empty even when ownership is passed, so there is nothing to
    // destroy later.
    nothing.setList(nullptr, qtrue, qtrue);
    EXPECT_EQ(nothing.kind, kStoreEmpty);
    EXPECT_EQ(nothing.type, fftList);
}

TEST(Fldval, ExecutiveIsAskedToLetGoBeforeAChange)
{
    // Static, so the lambda can count without a capture.
    static int releases = 0;
    FldvalExecutiveOperations operations {};
    operations.release = [](fldval& cell) {
        ++releases;
        // The hook clears the mark itself. That is why the setLong(3) below does not call it a
        // second time.
        cell.executive = 0;
    };
    fldvalSetExecutiveOperations(operations);
    fldval cell;
    cell.setLong(1);
    cell.executive = 1;
    cell.setLong(2);
    EXPECT_EQ(releases, 1);
    cell.setLong(3);
    EXPECT_EQ(releases, 1);
    fldvalSetExecutiveOperations(FldvalExecutiveOperations {});
}

TEST(Binval, SetCutsAt1024)
{
    std::vector<qbyte> bytes(2000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<qbyte>(i % 251);
    binval value;
    // False reports that the data was cut; the first 1024 bytes are kept all the same.
    EXPECT_FALSE(value.set(bytes.data(), 2000));
    EXPECT_EQ(value.length(), 1024);
    EXPECT_TRUE(value.set(bytes.data(), 1024));
    binval copy(value);
    EXPECT_FALSE(copy != value);
    // Byte 5 was 5 and becomes 99 in the copy only, so the two must hold separate bytes.
    copy.dataPtr()[5] = 99;
    EXPECT_TRUE(copy != value);

    const qbyte text[] = { 'a', 'b', 'c', 'b' };
    binval small(text, 4);
    // Positions count from 0 and the first match wins: 'b' is at 1 and 3. A missing byte gives -1.
    EXPECT_EQ(small.pos('b'), 1);
    EXPECT_EQ(small.pos('a'), 0);
    EXPECT_EQ(small.pos('z'), -1);
    EXPECT_EQ(binval().pos('a'), -1);

    handle h;
    // A handle without memory is valid input and simply empties the value.
    EXPECT_TRUE(small.set(h));
    EXPECT_EQ(small.length(), 0);
    ASSERT_TRUE(h.setSize(10));
    fillBytes(h.data(), 10, 'q');
    h.setLen(6);
    EXPECT_TRUE(small.set(h));
    // The length of 6 counts, not the allocated size of 10.
    EXPECT_EQ(small.length(), 6);
    h.setSize(0);

    const qbyte padded[] = { ' ', ' ', 'x', ' ', 'y', ' ' };
    binval blanks(padded, 6);
    // The first argument strips leading blanks and the second trailing ones. Six bytes become "x y
    // " with 4, then "x y" with 3; the inner blank stays.
    blanks.stripBlank(1, 0);
    EXPECT_EQ(blanks.length(), 4);
    blanks.stripBlank(0, 1);
    EXPECT_EQ(blanks.length(), 3);
    EXPECT_EQ(blanks.dataPtr()[0], 'x');
}

} // namespace
