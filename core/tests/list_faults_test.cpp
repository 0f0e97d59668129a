// Lists when memory runs out: with every block allocation failing from the
// nth on, swept over n, each call reports 1109 or succeeds whole, and no
// value or row is lost.

#include "fault_sweep.h"
#include "list_test_support.h"
#include "tulbmain/tracked_list.h"

#include <gtest/gtest.h>

namespace {

using faultsweep::AllocationFaults;
using faultsweep::kSweepLimit;
using listtest::Bytes;

// Three rows of text, integer and a nested list, with an extra row.
Bytes sampleBytes()
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    str255 name = valuetest::text("name");
    list.addCol(fftCharacter, 0, 100, &name);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftList, 0, 0, nullptr);
    for (qlong row = 1; row <= 3; ++row) {
        list.addRow();
        fldval text;
        listtest::setLongText(text, "row " + std::to_string(row) + " with a text long enough to need its own block");
        list.putColVal(row, 1, text);
        fldval number;
        number.setLong(row * 70000);
        list.putColVal(row, 2, number);
        auto* inner = new lsttype(listOrdinary, &err);
        inner->addCol(fftInteger, 0, 0, nullptr);
        inner->addRow();
        fldval value;
        value.setList(inner, qtrue, qfalse);
        list.putColVal(row, 3, value);
    }
    crbtype* extra = CRBcreate();
    CRBsetLong(extra, 1, 42);
    list.setExtraRow(extra, qtrue);
    return listtest::flat(list);
}

TEST(ListFaults, ReadingReportsOutOfMemoryOrReadsTheWholeList)
{
    const Bytes bytes = sampleBytes();
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, kSweepLimit);
        qshort err = 0;
        std::unique_ptr<lsttype> list;
        AllocationFaults faults(n);
        list = listtest::read(bytes, err);
        const bool injected = faults.close();
        if (err == kListOk) {
            EXPECT_EQ(listtest::flat(*list), bytes) << n;
            EXPECT_EQ(listtest::text(*list, 3, 2), "210000") << n;
        } else {
            EXPECT_EQ(err, kListOutOfMemory) << n; // never "invalid"
            EXPECT_EQ(list->rowCnt(), 0) << n;
            EXPECT_EQ(list->colCnt(), 0) << n;
        }
        if (!injected)
            break;
    }
}

TEST(ListFaults, AChangeIsKeptUntilItIsStored)
{
    // putColVal, then addRow (which stores the loaded row) and a read of
    // another row (which loads it): each answers 0 or 1109, and a value
    // that putColVal took is there once memory is back.
    const std::string wanted = "a value long enough to need a block of its own when packed";
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, kSweepLimit);
        qshort err = 0;
        lsttype list(listOrdinary, &err);
        list.addCol(fftCharacter, 0, 1000, nullptr);
        list.addCol(fftInteger, 0, 0, nullptr);
        ASSERT_EQ(list.addRow(), kListOk);
        ASSERT_EQ(list.addRow(), kListOk);
        fldval value;
        listtest::setLongText(value, wanted);
        fldval other;

        AllocationFaults faults(n);
        const qshort put = list.putColVal(1, 1, value);
        const qshort added = list.addRow();
        const qshort read = list.getColVal(2, 2, fftInteger, 0, other);
        const bool injected = faults.close();

        for (const qshort result : { put, added, read })
            EXPECT_TRUE(result == kListOk || result == kListOutOfMemory) << n << ": " << result;
        EXPECT_EQ(list.rowCnt(), added == kListOk ? 3 : 2) << n;
        EXPECT_EQ(list.loadRow(-1, qfalse), kListOk) << n;
        EXPECT_EQ(listtest::text(list, 1, 1), put == kListOk ? wanted : std::string()) << n;
        auto back = listtest::read(listtest::flat(list), err);
        ASSERT_EQ(err, kListOk) << n;
        EXPECT_EQ(listtest::text(*back, 1, 1), put == kListOk ? wanted : std::string()) << n;
        if (!injected)
            break;
    }
}

TEST(ListFaults, RowFromBytesIsTakenWholeOrLeftEmpty)
{
    // A record of three cells, the middle one large enough to need a block.
    Bytes record { 0x00, 0x67, 0x05, 0x8C, 0xFE, 0x01, 0x2C };
    record.insert(record.end(), 300, 0xAB);
    record.insert(record.end(), { 0x67, 0x07, 0xE0 });
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, kSweepLimit);
        crbtype* row = CRBcreate();
        ASSERT_NE(row, nullptr);
        qbyte old[] = { 0x00, 0x67, 0x08, 0x67, 0x09, 0x67, 0x0A, 0xE0 };
        ASSERT_TRUE(CRBunflatten(row, old, sizeof old));
        AllocationFaults faults(n);
        const qbyte taken = CRBunflatten(row, record.data(), static_cast<qlong>(record.size()));
        const bool injected = faults.close();
        if (taken) {
            EXPECT_EQ(CRBgetLong(row, 1), 5) << n;
            EXPECT_EQ(CRBgetLong(row, 3), 7) << n;
            EXPECT_EQ(CRBgetFlatSize(row), static_cast<qlong>(record.size())) << n;
        } else {
            // Never the old values.
            EXPECT_EQ(CRBgetLong(row, 1), 0) << n;
            EXPECT_EQ(CRBgetLong(row, 3), 0) << n;
        }
        CRBdestroy(row);
        if (!injected)
            break;
    }
}

TEST(ListFaults, ABorrowedValueIsStoredOrTheOldOneKept)
{
    // The list copies a value it does not own; when that copy fails the
    // call says so and the column keeps what it held.
    const std::string before = "the value the row held before, long enough to need a block";
    const std::string after = "a new value, borrowed from a cell that keeps owning it, also long";
    fldval owner;
    listtest::setLongText(owner, after);
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, kSweepLimit);
        qshort err = 0;
        lsttype list(listOrdinary, &err);
        list.addCol(fftCharacter, 0, 1000, nullptr);
        ASSERT_EQ(list.addRow(), kListOk);
        fldval old;
        listtest::setLongText(old, before);
        ASSERT_EQ(list.putColVal(1, 1, old), kListOk);
        ASSERT_EQ(list.loadRow(-1, qfalse), kListOk);
        fldval borrowed;
        borrowed.assignRef(owner);

        AllocationFaults faults(n);
        const qshort put = list.putColVal(1, 1, borrowed);
        const qshort stored = list.loadRow(-1, qfalse);
        const bool injected = faults.close();

        EXPECT_TRUE(put == kListOk || put == kListOutOfMemory) << n;
        EXPECT_TRUE(stored == kListOk || stored == kListOutOfMemory) << n;
        EXPECT_EQ(list.loadRow(-1, qfalse), kListOk) << n;
        EXPECT_EQ(listtest::text(list, 1, 1), put == kListOk ? after : before) << n;
        if (!injected)
            break;
    }
}

TEST(ListFaults, ATrackedRowIsMarkedDeletedOrTheCallReportsOutOfMemory)
{
    // A copy of a tracked list shares its status rows with the original
    // until one of them changes: marking a row deleted in the copy first
    // copies them, and when that copy fails the row stays as it was.
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, kSweepLimit);
        qshort err = 0;
        lsttype list(listOrdinary, &err);
        list.addCol(fftInteger, 0, 0, nullptr);
        for (qlong row = 1; row <= 3; ++row) {
            ASSERT_EQ(list.addRow(), kListOk);
            fldval number;
            number.setLong(row * 10);
            ASSERT_EQ(list.putColVal(row, 1, number), kListOk);
        }
        ASSERT_EQ(list.loadRow(-1, qfalse), kListOk);
        ASSERT_TRUE(list.setTracked(qtrue));
        lsttype copy(list, &err);
        ASSERT_EQ(err, kListOk);
        ASSERT_NE(copy.tracking(), nullptr);

        AllocationFaults faults(n);
        const qshort deleted = copy.deleteRow(2);
        const bool injected = faults.close();

        ASSERT_TRUE(deleted == kListOk || deleted == kListOutOfMemory) << n << ": " << deleted;
        trackList& tracking = *copy.tracking();
        EXPECT_EQ(copy.rowCnt(), deleted == kListOk ? 2 : 3) << n;
        EXPECT_EQ(tracking.getRowStatus(0, 2), deleted == kListOk ? kRowDeleted : kRowUnchanged) << n;
        EXPECT_EQ(tracking.isRowVisible(2) != 0, deleted != kListOk) << n;
        // The original is untouched either way.
        EXPECT_EQ(list.rowCnt(), 3) << n;
        EXPECT_EQ(list.tracking()->getRowStatus(0, 2), kRowUnchanged) << n;
        EXPECT_EQ(listtest::text(list, 2, 1), "20") << n;
        if (!injected)
            break;
    }
}

} // namespace
