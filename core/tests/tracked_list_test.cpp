// Change-tracked lists: the map from visible rows to the companion's rows,
// row statuses, old values, switching tracking off, copies, and the
// flattened form read back with the same rows and statuses.

#include "flat_list_writer.h"
#include "list_test_support.h"

#include "tulbmain/tracked_list.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using listtest::Bytes;

// A tracked list of one character column holding "a", "b", "c" ...
std::unique_ptr<lsttype> trackedList(std::initializer_list<const char*> texts)
{
    qshort err = 0;
    auto list = std::make_unique<lsttype>(listOrdinary, &err);
    list->addCol(fftCharacter, 0, 0, nullptr);
    list->addCol(fftInteger, 0, 0, nullptr);
    for (const char* text : texts) {
        qlong row = 0;
        list->insertRow(0, &row);
        fldval value;
        value.setChar(valuetest::text(text), 0);
        list->putColVal(row, 1, value);
        fldval number;
        // Column 2 holds the row's own number, which later tests use to store an equal value.
        number.setLong(row);
        list->putColVal(row, 2, number);
    }
    // Tracking starts only after the rows are filled, so they begin as unchanged; rows added to a
    // list already tracked would count as inserted.
    EXPECT_TRUE(list->setTracked(qtrue));
    EXPECT_EQ(list->listType(), listTracked);
    return list;
}

// Walks the rows the list shows, so deleted and hidden rows are missing from the result.
std::string visibleTexts(lsttype& list)
{
    std::string out;
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        if (!out.empty())
            out += ",";
        out += listtest::text(list, row, 1);
    }
    return out;
}

// Walks the companion's stored rows, deleted and hidden ones included, and writes one digit for
// each: 1 unchanged, 2 updated, 4 deleted, 8 inserted. The visible row is passed as 0 because a
// stored row may not have one.
std::string statuses(lsttype& list)
{
    trackList* companion = list.tracking();
    std::string out;
    for (qlong row = 1; row <= companion->storedRowCount(); ++row)
        out += std::to_string(companion->getRowStatus(0, row));
    return out;
}

void putText(lsttype& list, qlong row, const char* text)
{
    fldval value;
    value.setChar(valuetest::text(text), 0);
    EXPECT_EQ(list.putColVal(row, 1, value), kListOk);
}

TEST(TrackedList, DeletingHidesTheRowAndKeepsItInTheCompanion)
{
    auto list = trackedList({ "a", "b", "c" });
    ASSERT_EQ(list->deleteRow(2), kListOk);
    EXPECT_EQ(list->rowCnt(), 2);
    EXPECT_EQ(visibleTexts(*list), "a,c");
    trackList* companion = list->tracking();
    EXPECT_EQ(companion->storedRowCount(), 3);
    EXPECT_EQ(companion->getRowStatus(0, 2), kRowDeleted);
    // mapRow leads from a visible row to the stored one, and findRow leads back. Visible row 2 is
    // now "c", stored as row 3. Stored row 2 has no visible row, so findRow gives 0, or with the
    // flag set 2, the visible row now standing in its place.
    EXPECT_EQ(companion->mapRow(2), 3);
    EXPECT_EQ(companion->findRow(2, qfalse), 0);
    EXPECT_EQ(companion->findRow(2, qtrue), 2);
    EXPECT_EQ(companion->findRow(3, qfalse), 2);
}

TEST(TrackedList, InsertingBeforeTheFirstRowShiftsTheMap)
{
    auto list = trackedList({ "a", "b" });
    qlong row = 0;
    ASSERT_EQ(list->insertRow(1, &row), kListOk);
    EXPECT_EQ(row, 1);
    putText(*list, 1, "new");
    EXPECT_EQ(visibleTexts(*list), "new,a,b");
    trackList* companion = list->tracking();
    EXPECT_EQ(companion->getRowStatus(1, companion->mapRow(1)), kRowInserted);
    // The new row is also stored first, so "a" moves to row 2 in the list and in the companion
    // alike and keeps its unchanged status.
    EXPECT_EQ(companion->mapRow(2), 2);
    EXPECT_EQ(companion->getRowStatus(2, companion->mapRow(2)), kRowUnchanged);
}

TEST(TrackedList, StoringAnEqualValueLeavesTheRowUnchanged)
{
    auto list = trackedList({ "a", "b" });
    trackList* companion = list->tracking();
    // A store marks the row only if the value differs, so both columns are written again with what
    // they already hold.
    putText(*list, 1, "a");
    fldval same;
    same.setLong(1);
    list->putColVal(1, 2, same);
    EXPECT_EQ(companion->getRowStatus(1, 1), kRowUnchanged);

    putText(*list, 2, "changed");
    EXPECT_EQ(companion->getRowStatus(2, 2), kRowUpdated);
    // Old values exist only for a changed row; row 1, which got equal values, gives null at the
    // end of this test.
    fldval* old = companion->getOldValRef(2, 1);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(listtest::textOf(*old), "b");
    EXPECT_EQ(listtest::text(*list, 2, 1), "changed");
    // A second change keeps the first old values.
    putText(*list, 2, "again");
    old = companion->getOldValRef(2, 1);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(listtest::textOf(*old), "b");
    EXPECT_EQ(companion->getOldValRef(1, 1), nullptr);
}

TEST(TrackedList, SwitchingOffDropsDeletedRowsForGood)
{
    auto list = trackedList({ "a", "b", "c", "d" });
    // Rows are renumbered at once: with "b" gone the list shows a, c, d, which makes "d" row 3 for
    // the next call.
    list->deleteRow(2);
    list->deleteRow(3); // "d"
    putText(*list, 1, "A");
    ASSERT_TRUE(list->setTracked(qfalse));
    EXPECT_EQ(list->listType(), listOrdinary);
    EXPECT_EQ(list->tracking(), nullptr);
    EXPECT_EQ(list->rowCnt(), 2);
    EXPECT_EQ(visibleTexts(*list), "A,c");
    qshort err = 0;
    // Writing and reading the list again shows that the flattened form holds no trace of tracking
    // or of the deleted rows.
    auto back = listtest::read(listtest::flat(*list), err);
    ASSERT_EQ(err, kListOk);
    EXPECT_EQ(back->listType(), listOrdinary);
    EXPECT_EQ(visibleTexts(*back), "A,c");
}

TEST(TrackedList, ShrinkingDeletesFromTheEnd)
{
    auto list = trackedList({ "a", "b", "c" });
    // Shortening a tracked list counts as deleting: "b" and "c" leave the view but stay stored
    // with status 4.
    ASSERT_EQ(list->setFinalRow(1), kListOk);
    EXPECT_EQ(visibleTexts(*list), "a");
    EXPECT_EQ(statuses(*list), "144");
}

TEST(TrackedList, FlattenedFormReadsBackWithTheSameRowsAndStatuses)
{
    auto list = trackedList({ "a", "b", "c", "d" });
    trackList* companion = list->tracking();
    putText(*list, 1, "A"); // updated
    list->deleteRow(2); // "b" deleted
    qlong row = 0;
    list->insertRow(0, &row); // inserted at the end
    putText(*list, row, "e");
    // With "b" deleted, visible row 2 is "c", so mapRow gives stored row 3. The map is rebuilt
    // after the status is set so that the visible rows leave the hidden one out.
    companion->setRowStatus(companion->mapRow(2), kStatusHidden, true); // "c" hidden
    companion->rebuildMap();
    const qbyte kept[] = { 0x00, 0x27, 0xE0 };
    handle block;
    ASSERT_TRUE(block.setSize(3));
    moveBytes(kept, block.data(), 3);
    block.setLen(3);
    // detach gives up the handle's hold on the block, and the companion takes it over when
    // addDeleted succeeds.
    ASSERT_TRUE(companion->addDeleted(block.detach(), qtrue));
    list->selectRow(1, qtrue, qfalse);

    EXPECT_EQ(visibleTexts(*list), "A,d,e");
    // The hidden row "c" still reads 1: being hidden does not show in the number getRowStatus
    // returns.
    EXPECT_EQ(statuses(*list), "24118");
    const Bytes bytes = listtest::flat(*list);
    ASSERT_FALSE(bytes.empty());
    // The second byte of the flattened form holds the list type.
    EXPECT_EQ(bytes[1], listTracked);

    qshort err = 0;
    auto back = listtest::read(bytes, err);
    ASSERT_EQ(err, kListOk);
    ASSERT_NE(back->tracking(), nullptr);
    EXPECT_EQ(back->listType(), listTracked);
    EXPECT_EQ(visibleTexts(*back), "A,d,e");
    EXPECT_EQ(statuses(*back), "24118");
    EXPECT_TRUE(back->isRowSelected(1, qfalse));
    EXPECT_EQ(back->tracking()->countDeleted(), 1);
    qlong length = 0;
    // Kept records are counted from 0, unlike rows and columns, which start at 1.
    const qbyte* record = back->tracking()->deletedRecord(0, length);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(listtest::hex(record, 3), "00 27 E0");
    fldval* old = back->tracking()->getOldValRef(1, 1);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(listtest::textOf(*old), "a");
    // Writing the list again must give identical bytes, which also covers state that none of the
    // checks above asks for.
    EXPECT_EQ(listtest::hex(listtest::flat(*back)), listtest::hex(bytes));

    // Switching off the copy read back drops the deleted and hidden rows.
    ASSERT_TRUE(back->setTracked(qfalse));
    EXPECT_EQ(visibleTexts(*back), "A,d,e");
    EXPECT_EQ(back->tracking(), nullptr);
}

TEST(TrackedList, CopiesKeepTheTrackingState)
{
    auto list = trackedList({ "a", "b" });
    list->deleteRow(1);
    // With "a" deleted, row 1 of the list is "b", stored as row 2; hence the statuses "42" below.
    putText(*list, 1, "B");
    qshort err = 0;
    lsttype copy(*list, &err);
    ASSERT_EQ(err, kListOk);
    ASSERT_NE(copy.tracking(), nullptr);
    EXPECT_EQ(visibleTexts(copy), "B");
    EXPECT_EQ(statuses(copy), "42");
    // The source is destroyed before the copy's values are read, so the copy cannot lean on
    // storage it shares with it.
    list.reset();
    // The copy stands on its own.
    EXPECT_EQ(listtest::text(copy, 1, 1), "B");
    // The row given here is the visible one: row 1 yields the old value of "b", although "b" is
    // stored as row 2.
    fldval* old = copy.tracking()->getOldValRef(1, 1);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(listtest::textOf(*old), "b");
}

TEST(TrackedList, KeptDeletedRowsStopAtFifteen)
{
    auto list = trackedList({ "a" });
    trackList* companion = list->tracking();
    // Sixteen tries against a limit of 15: i from 0 to 14 is accepted, and i = 15 is refused.
    for (int i = 0; i < 16; ++i) {
        handle block;
        ASSERT_TRUE(block.setSize(2));
        block.data()[0] = 0;
        block.data()[1] = kCellEnd;
        block.setLen(2);
        qHandleInfo* info = block.detach();
        const qbool kept = companion->addDeleted(info, qtrue);
        EXPECT_EQ(kept, i < 15 ? qtrue : qfalse) << i;
        // A refused block still belongs to the caller, so a handle adopts it again and frees it by
        // setting its size to 0.
        if (!kept) {
            handle free;
            free.adopt(info);
            free.setSize(0);
        }
    }
    EXPECT_EQ(companion->countDeleted(), 15);
}

TEST(TrackedList, ListCreatedAsTrackedAndEmptied)
{
    qshort err = 0;
    lsttype list(listTracked, &err);
    ASSERT_EQ(err, kListOk);
    EXPECT_EQ(list.listType(), listTracked);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.setFinalRow(3);
    // The list was tracked before it had any rows, so the three rows made by setFinalRow count as
    // inserted.
    EXPECT_EQ(statuses(list), "888");
    // Emptying removes more than the rows: the companion goes too, and the list is an ordinary one
    // again.
    list.empty();
    EXPECT_EQ(list.tracking(), nullptr);
    EXPECT_EQ(list.listType(), listOrdinary);
    EXPECT_EQ(list.rowCnt(), 0);
    // Single-row lists are not tracked.
    lsttype row(listOrdinary, &err);
    row.setIsRow(qtrue);
    EXPECT_FALSE(row.setTracked(qtrue));
}

// A list of the type: text lists hold the texts; fixed-size lists a
// character column of length 10 and an integer column with the numbers
// (0: none).
std::unique_ptr<lsttype> typedList(listtype type, const std::vector<std::pair<const char*, qlong>>& rows)
{
    qshort err = 0;
    auto list = std::make_unique<lsttype>(type, &err);
    if (type != listText) {
        list->addCol(fftCharacter, 0, 10, nullptr);
        list->addCol(fftInteger, 0, 0, nullptr);
    }
    for (const auto& [text, number] : rows) {
        qlong row = 0;
        list->insertRow(0, &row);
        putText(*list, row, text);
        // A number of 0 leaves the cell as insertRow made it. The expected list further down needs
        // this for "e", whose number is never stored.
        if (type != listText && number != 0) {
            fldval value;
            value.setLong(number);
            list->putColVal(row, 2, value);
        }
    }
    // Lists compared byte by byte are both put on row 1, so the current row cannot make them
    // differ.
    list->setCurRow(1);
    return list;
}

// Gives the whole status byte of each stored row in hex, not the number from getRowStatus, so that
// bits this number leaves out have to survive a round trip as well.
std::string statusBits(lsttype& list)
{
    std::string out;
    trackList* companion = list.tracking();
    for (qlong row = 1; row <= companion->storedRowCount(); ++row)
        out += listtest::hex(std::vector<qbyte> { companion->statusBits(row) }) + " ";
    return out;
}

TEST(TrackedList, FixedAndTextListsAreTrackedInTheirOwnType)
{
    for (const listtype type : { listFixedLayout, listFixedRows, listText }) {
        SCOPED_TRACE(testing::Message() << "list type " << type);
        auto list = typedList(type, { { "a", 1 }, { "b", 2 }, { "c", 3 }, { "d", 4 } });
        ASSERT_TRUE(list->setTracked(qtrue));
        // While tracking is on, listType reports only that; the layout the rows are kept in has to
        // be asked for with storageType.
        EXPECT_EQ(list->listType(), listTracked);
        EXPECT_EQ(list->storageType(), type);
        putText(*list, 1, "A"); // updated
        ASSERT_EQ(list->deleteRow(2), kListOk); // "b" deleted
        qlong row = 0;
        // Row 0 appends, and the new row's number comes back in row: 4, as three rows are visible
        // after the delete.
        ASSERT_EQ(list->insertRow(0, &row), kListOk);
        putText(*list, row, "e"); // inserted
        list->selectRow(1, qtrue, qfalse);
        EXPECT_EQ(visibleTexts(*list), "A,c,d,e");
        EXPECT_EQ(statuses(*list), "24118");
        const std::string bits = statusBits(*list);
        fldval* old = list->tracking()->getOldValRef(1, 1);
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(listtest::textOf(*old), "a");

        // Flattened and rebuilt: the same type, rows, statuses and old values.
        const Bytes bytes = listtest::flat(*list);
        qshort err = 0;
        auto back = listtest::read(bytes, err);
        ASSERT_EQ(err, kListOk);
        ASSERT_NE(back->tracking(), nullptr);
        EXPECT_EQ(back->listType(), listTracked);
        EXPECT_EQ(back->storageType(), type);
        EXPECT_EQ(visibleTexts(*back), "A,c,d,e");
        // Compared with the bits taken before writing, so the reader must restore them exactly.
        EXPECT_EQ(statusBits(*back), bits);
        EXPECT_TRUE(back->isRowSelected(1, qfalse));
        old = back->tracking()->getOldValRef(1, 1);
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(listtest::textOf(*old), "a");
        EXPECT_EQ(listtest::hex(listtest::flat(*back)), listtest::hex(bytes));

        // Switched off: the list is of its type again, its rows where a
        // list of that type keeps them (fixed positions included).
        ASSERT_TRUE(back->setTracked(qfalse));
        EXPECT_EQ(back->listType(), type);
        // Built without tracking from the rows that should survive: "b" is gone, "c" and "d" keep
        // 3 and 4, and "e" has no number. Equal bytes then mean that tracking left nothing behind.
        auto expected = typedList(type, { { "A", 1 }, { "c", 3 }, { "d", 4 }, { "e", 0 } });
        expected->selectRow(1, qtrue, qfalse);
        back->setCurRow(1);
        EXPECT_EQ(listtest::hex(listtest::flat(*back)), listtest::hex(listtest::flat(*expected)));
        // A store after switching off shows that row 2 is now "c" in the list's own storage and
        // can still be changed.
        putText(*back, 2, "C");
        EXPECT_EQ(visibleTexts(*back), "A,C,d,e");
    }
}

TEST(TrackedList, FixedCompanionFollowsANewDefinition)
{
    auto list = typedList(listFixedLayout, { { "a", 1 }, { "b", 2 } });
    ASSERT_TRUE(list->setTracked(qtrue));
    // The delete comes before the new column, so the new layout has to carry over a deleted row
    // and a map in which visible row 1 is stored row 2.
    ASSERT_EQ(list->deleteRow(1), kListOk);
    // A third column: the companion's rows are laid out again.
    ASSERT_EQ(list->addCol(fftInteger, 0, 0, nullptr), 3);
    fldval value;
    value.setLong(99);
    ASSERT_EQ(list->putColVal(1, 3, value), kListOk);
    EXPECT_EQ(visibleTexts(*list), "b");
    // "b" must keep its number 2 when its cells move to the new layout.
    EXPECT_EQ(listtest::text(*list, 1, 2), "2");
    EXPECT_EQ(listtest::text(*list, 1, 3), "99");
    // The deleted "a" is still kept as 4, and "b", which was given a value in column 3, reads 2.
    EXPECT_EQ(statuses(*list), "42");
    ASSERT_TRUE(list->setTracked(qfalse));
    EXPECT_EQ(list->listType(), listFixedLayout);
    EXPECT_EQ(listtest::text(*list, 1, 3), "99");
}

// The lists that follow a tracked list take its row maximum, down to the
// companion of a status list that is itself tracked (a form only outside
// bytes give): every list then reads back with the maximum it was written
// with, whether the maximum was set on the list or came in its header.
TEST(TrackedList, RowMaximumReachesEveryListThatFollows)
{
    auto list = trackedList({ "a", "b" });
    lsttype* status = list->tracking()->statusList();
    // Tracking the status list gives it a companion of its own, the deepest list that the maximum
    // has to reach.
    ASSERT_TRUE(status->setTracked(qtrue));
    ASSERT_EQ(list->setRowMax(50), kListOk);
    EXPECT_EQ(status->tracking()->rowMax(), 50);
    const Bytes bytes = listtest::flat(*list);
    ASSERT_EQ(bytes[1], listTracked);

    for (const int32_t maximum : { 500, -1 }) {
        SCOPED_TRACE(testing::Message() << "row maximum in the header " << maximum);
        Bytes patched = bytes;
        // Only the outer header is patched; the lists inside were written with a maximum of 50.
        // The nested companion can therefore report 500 only if reading hands the outer value
        // down.
        flatwriter::set32(patched, 20, static_cast<uint32_t>(maximum));
        qshort err = 0;
        auto back = listtest::read(patched, err);
        ASSERT_EQ(err, kListOk);
        trackList* nested = back->tracking()->statusList()->tracking();
        ASSERT_NE(nested, nullptr);
        // A negative maximum marks a single-row list, so with -1 the nested companion must be one
        // too, and no maximum is compared.
        EXPECT_EQ(nested->isRow(), maximum < 0);
        if (maximum >= 0) {
            EXPECT_EQ(nested->rowMax(), maximum);
        }
        // The comparison starts from a fresh write and not from the patched bytes, whose inner
        // headers still hold 50. From this write on, reading and writing must change nothing.
        const Bytes once = listtest::flat(*back);
        auto again = listtest::read(once, err);
        ASSERT_EQ(err, kListOk);
        EXPECT_EQ(listtest::hex(listtest::flat(*again)), listtest::hex(once));
    }
}

} // namespace
