// List operations that the exported wrapper does not reach: single-row
// mode, selection snapshots, list cells, linked lists and counters.

#include "list_test_support.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A list that already holds as many rows as its limit allows refuses to grow at the end as well as
// in the middle. The refusal must leave no trace, so the count is read again after both calls.
TEST(ListBehaviour, AddRowAtTheMaximum)
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.setFinalRow(2);
    // The limit is set to the two rows that exist, so a third is one too many: addRow would make
    // row 3, and insertRow(1) would push row 2 to that place.
    list.setRowMax(2);
    EXPECT_EQ(list.addRow(), kListMaxReached);
    EXPECT_EQ(list.insertRow(1), kListMaxReached);
    EXPECT_EQ(list.rowCnt(), 2);
}

// Covers the switch to single-row mode from two sides: a list with no rows, where the one row is
// reported before it is stored, and a list of three rows, where one has to be chosen and the
// others dropped. The way back to an ordinary list is checked at the end.
TEST(ListBehaviour, SingleRowMode)
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(fftCharacter, 0, 0, nullptr);
    // The mode is set while nothing is stored. From here rowCnt answers 1 and storedRowCount 0, so
    // the two must not be used for each other: the first is what callers see, the second what is
    // held.
    list.setIsRow(qtrue);
    EXPECT_EQ(list.rowCnt(), 1); // before a row exists
    EXPECT_EQ(list.storedRowCount(), 0);
    EXPECT_EQ(list.curRow(), 1);
    EXPECT_EQ(list.rowMax(), 1);
    // Row 1 counts as selected although selectRow was never called on this list.
    EXPECT_TRUE(list.isRowSelected(1, qfalse));
    // Calls that would add a row, move the current row or change the limit are refused with
    // kListInvalid, not with the kListMaxReached that an ordinary full list gives.
    EXPECT_EQ(list.addRow(), kListInvalid);
    EXPECT_EQ(list.setCurRow(1), kListInvalid);
    EXPECT_EQ(list.setRowMax(9), kListInvalid);
    fldval value;
    value.setChar(valuetest::text("only"), 0);
    EXPECT_EQ(list.putColVal(7, 1, value), kListOk); // every row number means row 1
    // The write made the row: the stored count goes from 0 to 1, while the visible count was 1
    // before it.
    EXPECT_EQ(list.storedRowCount(), 1);
    EXPECT_EQ(listtest::text(list, 1, 1), "only");

    // Switching a list of rows: the current row becomes row 1, the rest go.
    lsttype rows(listOrdinary, &err);
    rows.addCol(fftInteger, 0, 0, nullptr);
    rows.setFinalRow(3);
    for (qlong r = 1; r <= 3; ++r) {
        fldval number;
        number.setLong(r);
        rows.putColVal(r, 1, number);
    }
    // Row 3 is given both a selection and the current position. The switch below then has a value
    // to keep (the 3) and a mark to drop, and a switch that simply kept row 1 would read "1"
    // instead.
    rows.selectRow(3, qtrue, qfalse);
    rows.setCurRow(3);
    rows.setIsRow(qtrue);
    EXPECT_EQ(rows.storedRowCount(), 1);
    EXPECT_EQ(listtest::text(rows, 1, 1), "3");
    // The selection set on row 3 does not come along when that row becomes row 1.
    EXPECT_EQ(rows.getRowFlags(1), 0);
    rows.setIsRow(qfalse);
    // Leaving the mode also lifts its limit of one row, while the current row stays at 1.
    EXPECT_EQ(rows.rowMax(), 1000000000);
    EXPECT_EQ(rows.curRow(), 1);
}

// Two rows are marked, one with the last argument of selectRow false and one with it true, and
// exactly one byte of the snapshot is set. The two kinds of mark are therefore kept apart, and a
// snapshot reports one of them.
TEST(ListBehaviour, SelectionSnapshot)
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.setFinalRow(3);
    list.selectRow(2, qtrue, qfalse);
    list.selectRow(3, qtrue, qtrue);
    fldval selection;
    list.getSelection(selection);
    qlong length = 0;
    const qbyte* bytes = selection.getData(length);
    // Three rows give four bytes. The length is asserted, not just expected, because the next line
    // reads four bytes from the pointer and would run past the end of a shorter value.
    ASSERT_EQ(length, 4);
    EXPECT_EQ(listtest::hex(bytes, 4), "00 00 01 00");
}

// Follows one list through a cell: stored from a value that does not own it, it is copied; read
// back, the cell lends out its own copy; and storing an empty list value clears that copy without
// replacing the object.
TEST(ListBehaviour, ListCellsCopyBorrowedListsAndFreeOwnedOnes)
{
    qshort err = 0;
    auto* inner = new lsttype(listOrdinary, &err);
    inner->addCol(fftInteger, 0, 0, nullptr);
    inner->setFinalRow(2);
    lsttype outer(listOrdinary, &err);
    outer.addCol(fftList, 0, 0, nullptr);
    outer.setFinalRow(1);
    fldval borrowed;
    // With the first flag false the value does not take ownership of inner, so the test still has
    // to delete it. The cases further down pass true and leave the list to the value.
    borrowed.setList(inner, qfalse, qfalse);
    ASSERT_EQ(outer.putColVal(1, 1, borrowed), kListOk);
    fldval held;
    outer.getColVal(1, 1, fftCharacterArgument, 0, held);
    ASSERT_EQ(held.kind, kStoreList);
    EXPECT_NE(held.data.list, inner); // a borrowed list is copied
    // The original goes away before the copy is read. Had the cell kept even part of it by
    // reference, the row count below would come from freed memory.
    delete inner;
    EXPECT_EQ(held.data.list->rowCnt(), 2);

    // An empty list value empties the list of the cell in place.
    fldval none;
    none.setEmpty(fftList, 0);
    // The address is remembered because "in place" means the same object: after the store the cell
    // must hand out this very pointer, now with no rows, so that holders of it are not left with a
    // freed list.
    lsttype* kept = held.data.list;
    ASSERT_EQ(outer.putColVal(1, 1, none), kListOk);
    fldval after;
    outer.getColVal(1, 1, fftCharacterArgument, 0, after);
    ASSERT_EQ(after.kind, kStoreList);
    EXPECT_EQ(after.data.list, kept);
    EXPECT_EQ(kept->rowCnt(), 0);
}

// A value read from a cell without a copy borrows what the cell holds. Once
// changed in place and stored back, into its own row or another, it is what
// the cell keeps: the store must not drop the cell's content before taking
// the value that borrows it.
TEST(ListBehaviour, BorrowedCellValuesStoredBackKeepTheirContent)
{
    // 400 characters are more than a one-byte length can count, so this text takes the path for
    // long ones.
    const std::string longText(400, 'x');
    struct Case {
        const char* name;
        ffttype type;
        std::function<void(fldval&)> fill; // the first value of the cell
        std::function<void(fldval&)> change; // in place, through the borrow
        std::function<std::string(fldval&)> read; // what the cell then reads
    };
    // Each case fills a cell, changes the borrowed value and turns the result into a string, so
    // rows, lists and texts can share one loop and one comparison.
    const std::vector<Case> cases {
        { "row changed and grown", fftRow,
            [](fldval& cell) {
                crbtype* row = CRBcreate();
                CRBsetLong(row, 1, 1);
                CRBsetReal(row, 2, 2.5);
                cell.setCrb(row, qtrue);
            },
            [](fldval& held) {
                // A failed ASSERT inside a lambda leaves the lambda, not the test, and compiles
                // only where the return type is void. That is why the change steps can use it and
                // the read steps cannot.
                ASSERT_EQ(held.kind, kStoreRow);
                CRBsetLong(held.data.crb, 1, 77);
                // Column 3 was not set by the fill step, so the row grows while it is borrowed, on
                // top of the changed value in column 1.
                CRBsetLong(held.data.crb, 3, -5);
            },
            [](fldval& back) {
                // A cell of the wrong kind comes back as a text that matches no expected result,
                // so the comparison fails without touching the wrong member of the value.
                if (back.kind != kStoreRow)
                    return std::string("not a row");
                // std::to_string prints a double with six decimals, so the 2.5 of column 2 reads
                // "2.500000" in the expected text.
                return std::to_string(CRBgetLong(back.data.crb, 1)) + " " + std::to_string(CRBgetReal(back.data.crb, 2))
                    + " " + std::to_string(CRBgetLong(back.data.crb, 3));
            } },
        { "list grown", fftList,
            [](fldval& cell) {
                qshort err = 0;
                auto* inner = new lsttype(listOrdinary, &err);
                inner->addCol(fftInteger, 0, 0, nullptr);
                inner->setFinalRow(3);
                // The flag is true here, so the value takes the list over and nothing in this test
                // deletes it.
                cell.setList(inner, qtrue, qfalse);
            },
            [](fldval& held) {
                ASSERT_EQ(held.kind, kStoreList);
                held.data.list->setFinalRow(5);
            },
            [](fldval& back) {
                return back.kind == kStoreList ? std::to_string(back.data.list->rowCnt()) : std::string("not a list");
            } },
        { "long text", fftCharacter,
            [&](fldval& cell) {
                const std::vector<qchar> chars = valuetest::chars(longText.c_str());
                cell.setChars(kCsetStandard, chars.data(), static_cast<qlong>(chars.size()) - 1, 0); // no terminator
            },
            [](fldval&) {}, [](fldval& back) { return std::to_string(back.getCharLen()); } },
    };
    // Matched to the cases by position: a new case needs its result at the same place here, or the
    // lookup by i reads the wrong entry or runs past the end.
    const std::vector<std::string> expected { "77 2.500000 -5", "5", "400" };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The second pass reads row 2 while the value still borrows from row 1, so what it borrows
        // has to outlast the list turning to another row.
        for (const bool otherRowBetween : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (otherRowBetween ? ", another row read between" : ""));
            qshort err = 0;
            lsttype list(listOrdinary, &err);
            list.addCol(fftInteger, 0, 0, nullptr);
            list.addCol(c.type, 0, 0, nullptr);
            list.setFinalRow(3);
            fldval first;
            c.fill(first);
            ASSERT_EQ(list.putColVal(1, 2, first), kListOk);
            list.getColVal(2, 1, fftInteger, 0, first); // row 1 is read anew below

            fldval held;
            ASSERT_EQ(list.getColVal(1, 2, c.type, 0, held), kListOk);
            c.change(held);
            if (otherRowBetween) {
                fldval other;
                list.getColVal(2, 1, fftInteger, 0, other);
            }
            // The same value is stored twice, first over the cell it borrows from and then into
            // row 3, where the cell was empty. The first store must therefore leave the value
            // usable for the second, and both rows must then read the changed content.
            ASSERT_EQ(list.putColVal(1, 2, held), kListOk);
            ASSERT_EQ(list.putColVal(3, 2, held), kListOk);
            for (const qlong row : { 1, 3 }) {
                fldval back;
                list.getColVal(row, 2, c.type, 0, back);
                EXPECT_EQ(c.read(back), expected[i]) << "row " << row;
            }
        }
    }
}

// Rows of a linked list are kept in step with those of its owner: inserts, swaps, deletions, cuts
// and the row limit are applied to the owner alone and then looked up in the linked list, whose
// letters show where each row went.
TEST(ListBehaviour, LinkedListsFollowTheirOwner)
{
    qshort err = 0;
    lsttype owner(listOrdinary, &err);
    owner.addCol(fftInteger, 0, 0, nullptr);
    owner.setFinalRow(3);
    auto* linked = new lsttype(listOrdinary, &err);
    linked->addCol(fftCharacter, 0, 0, nullptr);
    // Linking brings the row count into line at once: the linked list had no rows of its own and
    // now has three. It also hands over its lifetime, so the test does not delete it.
    owner.linkList(linked);
    EXPECT_EQ(linked->rowCnt(), 3);
    for (qlong r = 1; r <= 3; ++r) {
        fldval text;
        // Rows 1 to 3 get "a", "b" and "c".
        text.setChar(valuetest::text(std::string(1, static_cast<char>('a' + r - 1)).c_str()), 0);
        linked->putColVal(r, 1, text);
    }
    // The new row goes in front, so the letters move down one: "a" is now in row 2 and "c" in row
    // 4.
    owner.insertRow(1);
    EXPECT_EQ(linked->rowCnt(), 4);
    EXPECT_EQ(listtest::text(*linked, 2, 1), "a");
    // Swapping rows 2 and 4 leaves the order empty, "c", "b", "a". Deleting row 1 then gives "c",
    // "b", "a", and the cut to one row further down leaves "c".
    owner.swapRows(2, 4);
    EXPECT_EQ(listtest::text(*linked, 2, 1), "c");
    owner.deleteRow(1);
    EXPECT_EQ(linked->rowCnt(), 3);
    owner.setRowMax(10);
    EXPECT_EQ(linked->rowMax(), 10);
    owner.setFinalRow(1);
    EXPECT_EQ(linked->rowCnt(), 1);
    EXPECT_EQ(listtest::text(*linked, 1, 1), "c");
    // Emptying the owner frees its linked lists.
    owner.empty();
    // The pointer dangles by now. Its address may still be passed to isValidList, but nothing may
    // be read through it.
    EXPECT_FALSE(lsttype::isValidList(linked));
}

// One text column of very different lengths sits in front of an integer column, so a store has to
// move the integer correctly as the text before it grows or shrinks.
TEST(ListBehaviour, RowStoreGrowsAndShrinksAcrossHeaderSizes)
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(fftCharacter, 0, 0, nullptr);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.setFinalRow(5);
    // The lengths lie on both sides of what one byte (255) and two bytes (65535) can count: 200
    // and 300, then 70000.
    const size_t sizes[] = { 1, 200, 70000, 10, 0, 300 };
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        // Rows are taken in turn, so the sixth length returns to row 1: its text grows from 1 to
        // 300 characters after the other four rows have been filled.
        const qlong row = static_cast<qlong>(i % 5) + 1;
        fldval value;
        listtest::setLongText(value, std::string(sizes[i], static_cast<char>('a' + i)));
        ASSERT_EQ(list.putColVal(row, 1, value), kListOk);
        fldval number;
        number.setLong(static_cast<qlong>(sizes[i]));
        ASSERT_EQ(list.putColVal(row, 2, number), kListOk);
    }
    qshort readErr = 0;
    // The checks run on a list rebuilt from the flattened bytes, so they see what was really
    // packed and not a row still held unpacked.
    auto back = listtest::read(listtest::flat(list), readErr);
    ASSERT_EQ(readErr, kListOk);
    // The letter follows the position of the length: the sixth write uses 'a' + 5, which is 'f',
    // and the fourth uses 'a' + 3, which is 'd'.
    EXPECT_EQ(listtest::text(*back, 1, 1), std::string(300, 'f'));
    EXPECT_EQ(listtest::text(*back, 2, 2), "200");
    EXPECT_EQ(listtest::text(*back, 3, 1).size(), 70000u);
    EXPECT_EQ(listtest::text(*back, 4, 1), std::string(10, 'd'));
    EXPECT_EQ(listtest::text(*back, 5, 1), "");
}

TEST(ListBehaviour, EmptiedListRefilledMatchesAFreshOne)
{
    // An emptied list keeps its blocks of rows for the next fill (small
    // ones) or lets them go (large ones): either way the rows written after
    // it are all that it holds, and it flattens as a list filled fresh.
    auto fill = [](lsttype& list, qlong rows, const std::string& stem) {
        // Expects a list without rows: addRow appends, and the row is then addressed by r, which
        // names the new row only if counting starts from nothing.
        for (qlong r = 1; r <= rows; ++r) {
            ASSERT_EQ(list.addRow(), kListOk);
            fldval value;
            listtest::setLongText(value, stem + std::to_string(r));
            ASSERT_EQ(list.putColVal(r, 1, value), kListOk);
            fldval number;
            number.setLong(r);
            ASSERT_EQ(list.putColVal(r, 2, number), kListOk);
        }
    };
    // Builds the list into the caller's pointer, so the reused and the fresh list get the same two
    // columns and their flattened bytes can be compared directly.
    auto make = [](std::unique_ptr<lsttype>& list) {
        qshort err = 0;
        list = std::make_unique<lsttype>(listOrdinary, &err);
        list->addCol(fftCharacter, 0, 0, nullptr);
        list->addCol(fftInteger, 0, 0, nullptr);
    };
    // The counts run from a handful of rows to many, to meet both treatments of the blocks.
    for (const qlong firstRows : { 5, 3000, 40000 }) {
        SCOPED_TRACE(firstRows);
        std::unique_ptr<lsttype> reused;
        make(reused);
        // The first fill writes texts of more than 40 characters, the second ones such as "y4".
        // Anything left from the first would show as extra bytes or as a run of x.
        fill(*reused, firstRows, std::string(40, 'x'));
        reused->empty();
        EXPECT_EQ(reused->rowCnt(), 0);
        fill(*reused, 4, "y");
        std::unique_ptr<lsttype> fresh;
        make(fresh);
        fill(*fresh, 4, "y");
        EXPECT_EQ(listtest::flat(*reused), listtest::flat(*fresh));
        EXPECT_EQ(listtest::text(*reused, 4, 1), "y4");
        // Emptied a second time, now after a refill, the list must still flatten like one that
        // never held the larger fill.
        reused->empty();
        fresh->empty();
        EXPECT_EQ(listtest::flat(*reused), listtest::flat(*fresh));
    }
}

// A row made without a definition has no fixed width, so reading or writing a column beyond its
// end widens it. The test follows the width first, then the splitting of the empty stretches
// between values.
TEST(ListBehaviour, RowsWithoutDefinitionGrowTheirColumns)
{
    qshort err = 0;
    crbtype row(&err);
    fldval value;
    // A mere read widens the row as well: column 4 is asked for in a row that has none, and 4 + 9
    // gives the 13 columns expected below.
    row.getValue(4, fftCharacterArgument, 0, value);
    EXPECT_EQ(row.colCount(), 13); // the column and 9 more
    // This write widens the row to column 40 exactly, with none of the spare columns that the read
    // added.
    row.setLong(40, 7);
    EXPECT_EQ(row.colCount(), 40);
    EXPECT_EQ(row.getLong(40), 7);
    // Storing into the middle of the empty runs splits them.
    row.setLong(20, 2);
    row.setLong(39, 3);
    row.setLong(1, 1);
    qshort again = 0;
    crbtype copy(row, &again);
    EXPECT_EQ(copy.getLong(1), 1);
    EXPECT_EQ(copy.getLong(20), 2);
    EXPECT_EQ(copy.getLong(39), 3);
    EXPECT_EQ(copy.getLong(40), 7);
    // A column inside an empty stretch reads as 0, and shows that the neighbouring value did not
    // spill over.
    EXPECT_EQ(copy.getLong(21), 0);
    // A record cut short is repaired into the end tag.
    const qbyte cut[] = { 0x00, 0x71, 0x01, 0x2C, 0x64, 0x00 };
    // The damaged record is accepted, not refused. What came before the cut survives as column 1,
    // the next column reads 0, and the record ends up at five bytes where six were given.
    ASSERT_TRUE(row.putData(cut, sizeof cut));
    EXPECT_EQ(row.getLong(1), 300);
    EXPECT_EQ(row.getLong(2), 0);
    EXPECT_EQ(row.packedLength(), 5);
}

TEST(ListBehaviour, ShorterDefinitionDropsTheCellsOfTheColumnsItCuts)
{
    // A case needs kept to be below columns, since the test is about the cells of the columns in
    // between.
    struct Case {
        const char* what;
        qshort columns; // before the cut
        qshort kept;
        bool tracked;
    };
    // Row 1 holds 11 in column 1 and 4242 in the last column (between them
    // a run of empty columns); row 2 holds only 7.
    const Case cases[] = {
        { "two columns cut to one", 2, 1, false },
        { "a run of empties cut in its middle", 4, 2, false },
        { "a tracked list's rows", 2, 1, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qshort err = 0;
        lsttype list(listOrdinary, &err);
        for (qshort column = 1; column <= c.columns; ++column)
            list.addCol(fftInteger, 0, 0, nullptr);
        list.setFinalRow(2);
        fldval value;
        value.setLong(11);
        list.putColVal(1, 1, value);
        value.setLong(4242);
        // With four columns, 2 and 3 are never written, so keeping two columns puts the cut
        // between two empties. With two columns it falls directly in front of the 4242.
        list.putColVal(1, c.columns, value);
        value.setLong(7);
        list.putColVal(2, 1, value);
        if (c.tracked) {
            ASSERT_TRUE(list.setTracked(qtrue));
        }

        // This list serves only to supply a definition with fewer columns; its rows play no part.
        lsttype shorter(listOrdinary, &err);
        for (qshort column = 1; column <= c.kept; ++column)
            shorter.addCol(fftInteger, 0, 0, nullptr);
        ASSERT_EQ(list.setRdef(shorter.getRdef(), qfalse, qtrue), kListOk);
        // Adding the columns again is what exposes leftovers: if the cut had merely hidden the
        // 4242, it would reappear in the new last column. A failed addCol returns 0, and the
        // assert then leaves the test, which also keeps this loop from running forever.
        while (list.colCnt() < c.columns)
            ASSERT_NE(list.addCol(fftInteger, 0, 0, nullptr), 0);

        // Read directly and after a round trip through the flattened form.
        std::unique_ptr<lsttype> copy = listtest::read(listtest::flat(list), err);
        ASSERT_EQ(err, kListOk);
        for (lsttype* read : { &list, copy.get() }) {
            EXPECT_EQ(listtest::text(*read, 1, 1), "11");
            EXPECT_EQ(listtest::text(*read, 2, 1), "7");
            for (qshort column = 2; column <= c.columns; ++column) {
                fldval cell;
                read->getColVal(1, column, fftInteger, 0, cell);
                // Emptiness is tested, not a value of 0, because a stored zero would read the same
                // through getLong.
                EXPECT_TRUE(cell.isEmpty()) << "column " << column << " reads " << cell.getLong();
            }
        }
    }
}

// A copy of an ordinary list shares the other's rows until one of them
// changes its rows: each change, made through the copy or through the
// original, leaves the other as it was and gives the changed list what the
// same change gives a list of its own. The lists come from flattened bytes,
// as the server sends them; each side has a row loaded in place when the
// change comes, and the lists go in either order.
TEST(ListBehaviour, CopiesShareRowsUntilOneOfThemChanges)
{
    // The bytes are made once, in a block of their own, so the list that produced them is gone
    // before the first change is tried. The lists below are read from the bytes and share nothing
    // with it.
    listtest::Bytes sent;
    {
        qshort err = 0;
        lsttype built(listOrdinary, &err);
        built.addCol(fftInteger, 0, 0, nullptr);
        built.addCol(fftCharacter, 0, 0, nullptr);
        built.addCol(fftNumber, kSubtypeDefault, 0, nullptr);
        for (qlong row = 1; row <= 30; ++row) {
            built.addRow();
            fldval cell;
            cell.setLong(row * 3);
            built.putColVal(row, 1, cell);
            cell.setChar(valuetest::text(("line " + std::to_string(row)).c_str()), 0);
            built.putColVal(row, 2, cell);
            cell.setNum(static_cast<double>(row) / 4, kSubtypeDefault);
            built.putColVal(row, 3, cell);
        }
        // Row 4 carries a selection mark, so the changes that move or delete rows have a row flag
        // to deal with besides the cells.
        built.selectRow(4, qtrue, qfalse);
        built.loadRow(-1, qfalse);
        sent = listtest::flat(built);
    }
    auto put = [](lsttype& list, qlong row, qshort column, const char* text) {
        fldval cell;
        cell.setChar(valuetest::text(text), 0);
        return list.putColVal(row, column, cell);
    };
    // A change is run on a separate list as well as on a sharing one, and the bytes are compared.
    // It must therefore do the same thing each time, depend on nothing but the list it is given,
    // and use row numbers within the 30 sent.
    struct Change {
        const char* name;
        std::function<void(lsttype&)> apply;
    };
    const Change changes[] = {
        { "a cell grows and its record moves", [&](lsttype& l) { put(l, 5, 2, "a much longer text than before"); } },
        { "the last record grows in place", [&](lsttype& l) { put(l, 30, 2, "the last line, longer"); } },
        { "a cell shrinks", [&](lsttype& l) { put(l, 12, 2, "x"); } },
        { "a row inserted", [](lsttype& l) { l.insertRow(3); } },
        { "a row added", [](lsttype& l) { l.addRow(); } },
        { "a row deleted", [](lsttype& l) { l.deleteRow(4); } },
        { "rows swapped", [](lsttype& l) { l.swapRows(2, 9); } },
        { "a row selected", [](lsttype& l) { l.selectRow(7, qtrue, qfalse); } },
        { "a selection saved", [](lsttype& l) { l.selectRow(8, qtrue, qtrue); } },
        { "rows cut", [](lsttype& l) { l.setFinalRow(10); } },
        { "a row cleared", [](lsttype& l) { l.clearRow(6); } },
        { "a column added", [](lsttype& l) { l.addCol(fftInteger, 0, 0, nullptr); } },
        { "a shorter definition",
            [](lsttype& l) {
                // The list that lends its definition ends with this lambda, so the changed list
                // has to go on working with the definition after its source is gone.
                qshort err = 0;
                lsttype shorter(listOrdinary, &err);
                shorter.addCol(fftInteger, 0, 0, nullptr);
                l.setRdef(shorter.getRdef(), qfalse, qtrue);
            } },
        { "tracked, then a cell changed",
            [&](lsttype& l) {
                l.setTracked(qtrue);
                put(l, 9, 2, "tracked");
            } },
        { "emptied", [](lsttype& l) { l.empty(); } },
        { "cleared to a text list", [](lsttype& l) { l.clear(listText); } },
        { "a row loaded for update and changed in the buffer",
            [](lsttype& l) {
                // This change goes straight into the loaded cell and not through putColVal, so the
                // list is told of it by the final true, which asks for the cell in order to update
                // it. Moving away from the row follows, so the changed buffer is not left as the
                // loaded row.
                fldval* cell = nullptr;
                if (l.getColValRef(11, 1, cell, qtrue) == kListOk && cell) {
                    cell->setLong(-7);
                    l.loadRow(-1, qfalse);
                }
            } },
        { "given another list's rows",
            [&](lsttype& l) {
                // The source is destroyed when the lambda returns, while the list that took its
                // rows is still flattened and read afterwards.
                qshort err = 0;
                lsttype other(listOrdinary, &err);
                other.addCol(fftCharacter, 0, 0, nullptr);
                other.addRow();
                put(other, 1, 1, "other");
                l.assign(other);
            } },
    };
    for (const Change& change : changes) {
        for (const bool throughCopy : { true, false }) {
            SCOPED_TRACE(std::string(change.name) + (throughCopy ? ", through the copy" : ", through the original"));
            qshort err = 0;
            // A list that shares with no other shows what the change gives by itself; its bytes
            // are the measure for the changed list below.
            const std::unique_ptr<lsttype> alone = listtest::read(sent, err);
            change.apply(*alone);
            const listtest::Bytes wanted = listtest::flat(*alone);

            std::unique_ptr<lsttype> original = listtest::read(sent, err);
            // Taken before the copies exist, these bytes are the measure for the lists that are
            // not changed.
            const listtest::Bytes before = listtest::flat(*original);
            auto copy = std::make_unique<lsttype>(*original, &err);
            ASSERT_EQ(err, kListOk);
            // A copy of the copy makes three holders of the same rows. This one is never changed,
            // so it shows whether a change reaches a list that is neither the changed one nor its
            // direct partner.
            auto third = std::make_unique<lsttype>(*copy, &err);
            // These two reads do more than check: they load row 5 in the original and row 12 in
            // the copy, so both sides hold a row when the change comes. They have to stay in front
            // of it.
            EXPECT_EQ(listtest::text(*original, 5, 2), "line 5");
            EXPECT_EQ(listtest::text(*copy, 12, 2), "line 12");
            lsttype& changed = throughCopy ? *copy : *original;
            lsttype& kept = throughCopy ? *original : *copy;
            change.apply(changed);
            EXPECT_EQ(listtest::hex(listtest::flat(changed)), listtest::hex(wanted));
            EXPECT_EQ(listtest::hex(listtest::flat(kept)), listtest::hex(before));
            // Reading rows by number after the flattening also checks that the unchanged list
            // finds its rows where it expects them, including the one it had loaded.
            EXPECT_EQ(listtest::text(kept, 5, 2), "line 5");
            EXPECT_EQ(listtest::text(kept, 12, 2), "line 12");
            EXPECT_EQ(listtest::hex(listtest::flat(*third)), listtest::hex(before));
            // The rows outlive the list they were copied from.
            if (throughCopy)
                original.reset();
            else
                copy.reset();
            // The unchanged partner went first and the third list goes now, so the changed list is
            // the last one left and must not depend on either.
            third.reset();
            EXPECT_EQ(listtest::hex(listtest::flat(throughCopy ? *copy : *original)), listtest::hex(wanted));
        }
    }
}

} // namespace

TEST(ListBehaviour, ReferencesBeyondTheDefinitionStayRefusedAfterAWideRead)
{
    // Reading a column beyond the definition widens the row buffer; a
    // reference to such a column is still refused, also for the row that
    // is loaded.
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(fftInteger, 0, 0, nullptr);
    ASSERT_EQ(list.addRow(), kListOk);
    fldval value;
    // The list has one column, and this read of column 5 widens the buffer behind it.
    list.getColVal(1, 5, fftCharacterArgument, 0, value);
    fldval* cell = nullptr;
    // Column 3 lies within the widened buffer but outside the definition. A check against the
    // width of the buffer would let it through and hand out a cell that the definition does not
    // know.
    EXPECT_EQ(list.getColValRef(1, 3, cell, qfalse), kListInvalid);
    EXPECT_EQ(cell, nullptr);
    // After the refusal the same loaded row still gives a reference to the column that is defined.
    EXPECT_EQ(list.getColValRef(1, 1, cell, qfalse), kListOk);
    EXPECT_NE(cell, nullptr);
}

// A row appended and then written cell by cell through references, in
// column order (as a module fills a fetched row), is packed as the same
// values written over a row that already held other cells: the same bytes,
// whether every cell is written or some are left out, and whatever value
// ends the run of cells written one behind the other (texts above 253
// bytes or of 8-bit characters, nulls, columns left empty).
TEST(ListBehaviour, RowsFilledThroughReferencesPackAsRewrittenRows)
{
    using Setter = std::function<void(fldval&)>;
    // The helpers turn a value into a step that writes it later. They capture by copy because the
    // steps are kept in a table and run after the helper has returned.
    auto integer = [](qlong n) { return Setter([n](fldval& v) { v.setLong(n); }); };
    auto number = [](double x, qshort places) { return Setter([x, places](fldval& v) { v.setNum(x, places); }); };
    auto text = [](const std::string& t) { return Setter([t](fldval& v) { listtest::setLongText(v, t); }); };
    auto boolean = [](qshort b) { return Setter([b](fldval& v) { v.setBool(b, 0); }); };
    // A null and an empty are different states of a cell, so each has a step of its own.
    const Setter null = [](fldval& v) { v.setNull(fftCharacter, 0); };
    const Setter empty = [](fldval& v) { v.setEmpty(fftCharacter, 0); };
    // This std::function holds nothing and tests false, which is how the loops skip the column.
    // Calling it would throw, so a step is tested before it is used.
    const Setter unwritten; // the column is left as the new row has it
    // Rows 3 and 4 put 253 and 254 bytes on the two sides of the length limit, each with cells
    // behind the text. Row 7 has a gap in its middle, row 8 at the start and end, row 9 after its
    // first cell, and row 10 is not written at all. The checks at the end name rows by number, so
    // new ones belong at the end.
    const std::vector<std::vector<Setter>> rows = {
        { integer(0), text(""), number(0, 0), boolean(1), text("a") },
        { integer(1), text("abc"), number(2.5, 255), boolean(0), integer(7) },
        { integer(200), text(std::string(253, 'x')), number(-1e300, 2), null, text("tail") },
        { integer(-5), text(std::string(254, 'y')), number(0.125, 255), boolean(1), text("after a long text") },
        { integer(40000), text("caf\xC3\xA9"), number(3, 0), empty, text("after 8-bit") },
        { integer(2147483647), null, number(1.5, 1), boolean(0), empty },
        { integer(-2147483647), unwritten, number(4, 255), boolean(1), text("after a gap") },
        { unwritten, text("first left out"), unwritten, boolean(1), unwritten },
        { integer(9), unwritten, unwritten, unwritten, unwritten },
        { unwritten, unwritten, unwritten, unwritten, unwritten },
    };
    auto makeList = [] {
        qshort err = 0;
        auto list = std::make_unique<lsttype>(listOrdinary, &err);
        list->addCol(fftInteger, 0, 0, nullptr);
        list->addCol(fftCharacter, 0, 1000, nullptr);
        list->addCol(fftNumber, 255, 0, nullptr);
        list->addCol(fftBoolean, 0, 0, nullptr);
        list->addCol(fftCharacter, 0, 1000, nullptr);
        return list;
    };
    auto write = [](lsttype& list, qlong row, qshort column, const Setter& set) {
        fldval* cell = nullptr;
        // If the reference is refused the lambda ends here, so the null pointer is never written
        // through.
        ASSERT_EQ(list.getColValRef(row, column, cell, qtrue), kListOk);
        ASSERT_NE(cell, nullptr);
        set(*cell);
    };
    auto filled = makeList();
    auto rewritten = makeList();
    for (const std::vector<Setter>& values : rows) {
        qlong row = 0;
        // Row number 0 appends, and the number of the new row comes back in row.
        ASSERT_EQ(filled->insertRow(0, &row), kListOk);
        // Each cell of the new row reads empty before it is written, though
        // the row before held values in every column.
        for (qshort c = 1; c <= 5; ++c) {
            fldval* cell = nullptr;
            ASSERT_EQ(filled->getColValRef(row, c, cell, qfalse), kListOk);
            EXPECT_EQ(cell->kind, kStoreEmpty) << row << ' ' << c;
        }
        for (size_t c = 0; c < values.size(); ++c)
            if (values[c])
                write(*filled, row, static_cast<qshort>(c + 1), values[c]);
        // The other list's row first holds cells of other lengths, stored,
        // then takes the same values.
        ASSERT_EQ(rewritten->insertRow(0, &row), kListOk);
        // Only columns that will get a final value are prefilled. The others must stay as the new
        // row has them, since nothing later would clear them and the bytes would then differ from
        // those of the first list.
        for (size_t c = 0; c < values.size(); ++c)
            if (values[c])
                write(*rewritten, row, static_cast<qshort>(c + 1), c % 2 ? text("prefilled") : integer(100000));
        // Packs the prefilled cells, so the final values replace stored cells of another length.
        // Without this they would merely change a row that had not been packed yet.
        ASSERT_EQ(rewritten->storeRow(), kListOk);
        // The final values go in from the last column to the first, the opposite of the order used
        // for the first list. The counter runs from the size down to 1 because an unsigned one
        // cannot pass below 0.
        for (size_t c = values.size(); c > 0; --c)
            if (values[c - 1])
                write(*rewritten, row, static_cast<qshort>(c), values[c - 1]);
    }
    const listtest::Bytes bytes = listtest::flat(*filled);
    EXPECT_EQ(listtest::hex(bytes), listtest::hex(listtest::flat(*rewritten)));
    // Equal bytes could also mean that both lists went wrong in the same way, so some cells are
    // compared with the table as well.
    EXPECT_EQ(listtest::text(*filled, 3, 2), std::string(253, 'x'));
    EXPECT_EQ(listtest::text(*filled, 5, 2), "caf\xC3\xA9");
    EXPECT_EQ(listtest::text(*filled, 7, 5), "after a gap");
    EXPECT_EQ(listtest::text(*filled, 8, 2), "first left out");
    for (qshort c = 2; c <= 5; ++c) {
        fldval left;
        ASSERT_EQ(filled->getColVal(9, c, fftCharacterArgument, 0, left), kListOk);
        EXPECT_EQ(left.kind, kStoreEmpty) << c;
    }
    qshort err = 0;
    auto back = listtest::read(bytes, err);
    ASSERT_EQ(err, kListOk);
    // Reading the bytes in and flattening them again must change nothing.
    EXPECT_EQ(listtest::flat(*back), bytes);
}

// Random rows appended and filled cell by cell (in column order or not,
// through references or whole values, a column written again, cells read
// in between) pack as the same final values written over rows that held
// other cells: the same bytes and the same texts read back.
TEST(ListBehaviour, RandomFillsOfNewRowsPackAsRewrittenRows)
{
    using Setter = std::function<void(fldval&)>;
    const ffttype kinds[] = { fftInteger, fftCharacter, fftNumber, fftBoolean, fftDate };
    // The seed is both the trace and the whole source of randomness, so a failing round can be
    // repeated by its number. std::shuffle may give another order with another standard library.
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Gives 0 to n - 1. The argument must be above 0, as the remainder by zero is undefined.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const int columns = 1 + pick(9);
        std::vector<ffttype> types(static_cast<size_t>(columns));
        for (ffttype& type : types)
            type = kinds[pick(5)];
        auto makeList = [&] {
            qshort err = 0;
            auto list = std::make_unique<lsttype>(listOrdinary, &err);
            for (const ffttype type : types)
                list->addCol(type, type == fftNumber ? 2 : 0, type == fftCharacter ? 1000 : 0, nullptr);
            return list;
        };
        auto randomValue = [&]() -> Setter {
            // The kind of value is drawn without regard to the type of the column, so numbers land
            // in text columns and texts in date columns. The draw gives 0 to 8, and 8 goes to the
            // default branch.
            switch (pick(9)) {
            case 0: {
                // Widened to 64 bits before the subtraction, so it can go below zero: a draw of 0
                // gives -2147483647.
                const auto n = static_cast<qlong>(static_cast<int64_t>(rng()) - 0x7FFFFFFF);
                return [n](fldval& v) { v.setLong(n); };
            }
            case 1: {
                // Up to 299 characters: across the one-byte length.
                const std::string text(static_cast<size_t>(pick(300)), static_cast<char>('a' + pick(26)));
                return [text](fldval& v) { listtest::setLongText(v, text); };
            }
            case 2:
                return [](fldval& v) { listtest::setLongText(v, "caf\xC3\xA9"); };
            case 3:
                return [](fldval& v) { v.setNull(fftCharacter, 0); };
            case 4: {
                const ffttype type = pick(2) ? fftCharacter : fftInteger;
                return [type](fldval& v) { v.setEmpty(type, 0); };
            }
            case 5: {
                const double x = (static_cast<double>(rng()) - 2e9) / 7.0;
                const auto places = static_cast<qshort>(pick(2) ? 255 : pick(5));
                return [x, places](fldval& v) { v.setNum(x, places); };
            }
            case 6: {
                const auto flag = static_cast<qshort>(pick(3));
                return [flag](fldval& v) { v.setBool(flag, 0); };
            }
            case 7: {
                datestamptype date {};
                date.year = static_cast<qshort>(1990 + pick(50));
                date.month = static_cast<qbyte>(1 + pick(12));
                // Days stop at 28, which exist in any month, so no drawn date is invalid.
                date.day = static_cast<qbyte>(1 + pick(28));
                date.hasDate = qtrue;
                if (pick(2)) {
                    date.hour = static_cast<qbyte>(pick(24));
                    date.minute = static_cast<qbyte>(pick(60));
                    date.second = static_cast<qbyte>(pick(60));
                    date.hasTime = qtrue;
                    date.hasSeconds = qtrue;
                }
                return [date](fldval& v) { v.setDate(date, 0); };
            }
            default: {
                const std::string text = "t" + std::to_string(pick(20));
                return [text](fldval& v) { listtest::setLongText(v, text); };
            }
            }
        };
        // A whole value goes through putColVal, which converts it to the
        // column's type; a reference keeps the value's own type.
        auto write = [](lsttype& list, qlong row, int column, const Setter& set, bool whole) {
            if (whole) {
                fldval value;
                set(value);
                list.putColVal(row, static_cast<qshort>(column + 1), value);
                return;
            }
            fldval* cell = nullptr;
            ASSERT_EQ(list.getColValRef(row, static_cast<qshort>(column + 1), cell, qtrue), kListOk);
            set(*cell);
        };
        // The writes are planned before they are made, since both lists need them: the first takes
        // them as they come, the second only the final one for each column.
        struct Write {
            int column;
            Setter set;
            bool whole;
        };
        auto filled = makeList();
        auto rewritten = makeList();
        const int rows = 1 + pick(6);
        for (int r = 0; r < rows; ++r) {
            // Mostly in column order, a quarter of the rows shuffled, and
            // some columns written twice.
            std::vector<int> order(static_cast<size_t>(columns));
            std::iota(order.begin(), order.end(), 0);
            if (pick(4) == 0)
                std::shuffle(order.begin(), order.end(), rng);
            std::vector<Write> writes;
            // Between none and columns + 2 writes. With four columns, two writes leave two columns
            // untouched, while six cover each column once and then write two columns again.
            const int count = pick(columns + 3);
            writes.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                writes.push_back(
                    { i < columns ? order[static_cast<size_t>(i)] : pick(columns), randomValue(), pick(5) == 0 });
            // Holds the final write for each column, or null where there is none, because later
            // writes replace earlier ones. The pointers lead into writes, which must not grow from
            // here on.
            std::vector<const Write*> last(static_cast<size_t>(columns), nullptr);
            for (const Write& one : writes)
                last[static_cast<size_t>(one.column)] = &one;

            qlong row = 0;
            ASSERT_EQ(filled->insertRow(0, &row), kListOk);
            for (const Write& one : writes) {
                write(*filled, row, one.column, one.set, one.whole);
                // The value read is not used. The read is there to interrupt the filling at a
                // random column, perhaps one not yet written, and the row must still pack the
                // same.
                if (pick(6) == 0) {
                    fldval read;
                    filled->getColVal(row, static_cast<qshort>(1 + pick(columns)), fftCharacter, 0, read);
                }
            }
            // Both lists have had the same number of rows appended, so the row number is the same
            // in both.
            ASSERT_EQ(rewritten->insertRow(0, &row), kListOk);
            for (int c = 0; c < columns; ++c)
                if (last[static_cast<size_t>(c)])
                    write(*rewritten, row, c,
                        c % 2 ? Setter([](fldval& v) { listtest::setLongText(v, "prefilled"); })
                              : Setter([](fldval& v) { v.setLong(100000); }),
                        false);
            ASSERT_EQ(rewritten->storeRow(), kListOk);
            // The final writes are replayed backwards over the stored row. Each keeps its own way
            // of writing, since a converted value and one with its own type may pack differently.
            for (int c = columns - 1; c >= 0; --c)
                if (const Write* one = last[static_cast<size_t>(c)])
                    write(*rewritten, row, c, one->set, one->whole);
        }
        ASSERT_EQ(listtest::hex(listtest::flat(*filled)), listtest::hex(listtest::flat(*rewritten)));
        // The cells are also read as text from both lists, which shows the row and column of a
        // difference in what callers would see.
        for (qlong r = 1; r <= filled->rowCnt(); ++r)
            for (qshort c = 1; c <= columns; ++c) {
                fldval a;
                fldval b;
                filled->getColVal(r, c, fftCharacter, 0, a);
                rewritten->getColVal(r, c, fftCharacter, 0, b);
                ASSERT_EQ(listtest::textOf(a), listtest::textOf(b)) << "row " << r << ", column " << c;
            }
    }
}
