// The rows store of ordinary and text lists when rows change length: a row
// that grows moves to the end of the store and leaves a hole, holes are
// compacted away when they are many, and whatever the order of the calls
// the list flattens to exactly the bytes of the same rows appended in
// order.

#include "fault_sweep.h"
#include "list_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using listtest::Bytes;

// A row's wanted contents: a text and a number.
struct RowValues {
    std::string text;
    qlong number;
};

std::unique_ptr<lsttype> twoColumnList(listtype type = listOrdinary)
{
    qshort err = 0;
    auto list = std::make_unique<lsttype>(type, &err);
    if (type != listText) {
        list->addCol(fftCharacter, 0, 0, nullptr);
        list->addCol(fftInteger, 0, 0, nullptr);
    }
    return list;
}

qshort putRowValues(lsttype& list, qlong row, const RowValues& values)
{
    fldval text;
    listtest::setLongText(text, values.text);
    if (list.listType() == listText) {
        str255 shortText = valuetest::text(values.text.substr(0, 255).c_str());
        return list.putRow(row, &shortText, values.number);
    }
    qshort result = list.putColVal(row, 1, text);
    if (result != kListOk)
        return result;
    fldval number;
    number.setLong(values.number);
    return list.putColVal(row, 2, number);
}

// The reference: every row appended, then filled, in row order.
Bytes appendedBytes(const std::vector<RowValues>& rows, listtype type = listOrdinary)
{
    auto list = twoColumnList(type);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(list->addRow(), kListOk);
        EXPECT_EQ(putRowValues(*list, static_cast<qlong>(i) + 1, rows[i]), kListOk);
    }
    return listtest::flat(*list);
}

std::string textOfLength(size_t length, size_t seed)
{
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + (seed + i) % 26);
    return text;
}

// Row i of a sample: lengths that cross the one-byte and two-byte header
// sizes of row records.
RowValues sampleRow(size_t i, size_t round)
{
    static const size_t lengths[] = { 0, 3, 250, 40, 70000, 1, 600, 12 };
    return RowValues { textOfLength(lengths[(i * 3 + round) % 8], i + round), static_cast<qlong>(i * 1000 + round) };
}

TEST(RowStore, FillingInAnyOrderFlattensAsAppending)
{
    constexpr size_t kCount = 24;
    struct Order {
        const char* name;
        std::function<std::vector<size_t>()> rows; // 0-based, in call order
        size_t rounds; // each row is written this often
    };
    auto ascending = [] {
        std::vector<size_t> order;
        for (size_t i = 0; i < kCount; ++i)
            order.push_back(i);
        return order;
    };
    auto descending = [] {
        std::vector<size_t> order;
        for (size_t i = kCount; i > 0; --i)
            order.push_back(i - 1);
        return order;
    };
    auto strided = [] {
        std::vector<size_t> order;
        for (size_t i = 0; i < kCount; ++i)
            order.push_back(i * 7 % kCount);
        return order;
    };
    const Order orders[] = {
        { "ascending", ascending, 1 },
        { "descending", descending, 1 },
        { "strided", strided, 1 },
        // Rows rewritten with other lengths: shrinking in place, growing at
        // the end, and enough holes for the store to be compacted (with rows
        // in store order and out of it).
        { "ascending rewritten", ascending, 4 },
        { "strided rewritten", strided, 5 },
    };
    for (listtype type : { listOrdinary, listText }) {
        for (const Order& order : orders) {
            SCOPED_TRACE(std::string(order.name) + (type == listText ? ", text list" : ""));
            auto list = twoColumnList(type);
            ASSERT_EQ(list->setFinalRow(kCount), kListOk);
            std::vector<RowValues> wanted(kCount);
            for (size_t round = 0; round < order.rounds; ++round) {
                for (size_t i : order.rows()) {
                    wanted[i] = sampleRow(i, round);
                    ASSERT_EQ(putRowValues(*list, static_cast<qlong>(i) + 1, wanted[i]), kListOk);
                }
            }
            const Bytes bytes = listtest::flat(*list);
            EXPECT_EQ(bytes, appendedBytes(wanted, type));
            qshort err = 0;
            auto back = listtest::read(bytes, err);
            ASSERT_EQ(err, kListOk);
            EXPECT_EQ(listtest::flat(*back), bytes);
            for (size_t i = 0; i < kCount; ++i)
                EXPECT_EQ(listtest::text(*list, static_cast<qlong>(i) + 1, 1),
                    wanted[i].text.substr(0, type == listText ? 255 : std::string::npos))
                    << i;
        }
    }
}

// Rows inserted at once leave the list as as many inserts of one row at
// the same place would, filled or not, and a batch beyond the row maximum
// inserts nothing.
TEST(RowStore, RowsInsertedAtOnceAsOneByOne)
{
    for (listtype type : { listOrdinary, listText }) {
        for (qlong before : { 1, 2, 4, 5, 99 }) {
            for (qlong count : { 1, 2, 7 }) {
                SCOPED_TRACE(std::to_string(before) + " " + std::to_string(count) + (type == listText ? " text" : ""));
                auto batch = twoColumnList(type);
                auto single = twoColumnList(type);
                for (auto* list : { batch.get(), single.get() }) {
                    for (size_t i = 0; i < 4; ++i) {
                        ASSERT_EQ(list->addRow(), kListOk);
                        ASSERT_EQ(putRowValues(*list, static_cast<qlong>(i) + 1, sampleRow(i, 0)), kListOk);
                    }
                }
                qlong first = 0;
                ASSERT_EQ(batch->insertRows(before, count, &first), kListOk);
                qlong firstSingle = 0;
                for (qlong i = 0; i < count; ++i) {
                    qlong row = 0;
                    ASSERT_EQ(single->insertRow(before > 4 ? 0 : before + i, &row), kListOk);
                    if (i == 0)
                        firstSingle = row;
                }
                EXPECT_EQ(first, firstSingle);
                EXPECT_EQ(batch->rowCnt(), 4 + count);
                EXPECT_EQ(listtest::flat(*batch), listtest::flat(*single));
                for (auto* list : { batch.get(), single.get() })
                    ASSERT_EQ(putRowValues(*list, first + count - 1, sampleRow(9, 1)), kListOk);
                EXPECT_EQ(listtest::flat(*batch), listtest::flat(*single));
            }
        }
        auto list = twoColumnList(type);
        ASSERT_EQ(list->setRowMax(5), kListOk);
        ASSERT_EQ(list->addRow(), kListOk);
        qlong first = 1;
        EXPECT_EQ(list->insertRows(1, 5, &first), kListMaxReached);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(list->rowCnt(), 1);
        EXPECT_EQ(list->insertRows(1, 4, &first), kListOk);
        EXPECT_EQ(list->rowCnt(), 5);
    }
}

TEST(RowStore, RowsDroppedDeletedAndSwappedAroundHoles)
{
    auto list = twoColumnList();
    ASSERT_EQ(list->setFinalRow(10), kListOk);
    std::vector<RowValues> wanted(10);
    for (size_t i = 10; i > 0; --i) {
        wanted[i - 1] = sampleRow(i - 1, 2);
        ASSERT_EQ(putRowValues(*list, static_cast<qlong>(i), wanted[i - 1]), kListOk);
    }
    // Swapped rows, a deleted row, then the store cut back to 6 rows: the
    // records of rows 7 to 9 become holes.
    ASSERT_EQ(list->swapRows(2, 9), kListOk);
    std::swap(wanted[1], wanted[8]);
    ASSERT_EQ(list->deleteRow(4), kListOk);
    wanted.erase(wanted.begin() + 3);
    ASSERT_EQ(list->setFinalRow(6), kListOk);
    wanted.resize(6);
    EXPECT_EQ(listtest::flat(*list), appendedBytes(wanted));
    // Grown again: the new rows are empty until written.
    ASSERT_EQ(list->setFinalRow(8), kListOk);
    wanted.resize(8);
    wanted[7] = sampleRow(7, 0);
    ASSERT_EQ(putRowValues(*list, 8, wanted[7]), kListOk);
    auto reference = twoColumnList();
    for (size_t i = 0; i < wanted.size(); ++i) {
        reference->addRow();
        if (i != 6)
            putRowValues(*reference, static_cast<qlong>(i) + 1, wanted[i]);
    }
    EXPECT_EQ(listtest::flat(*list), listtest::flat(*reference));
}

TEST(RowStore, TrackingTakesAndGivesBackAStoreWithHoles)
{
    auto list = twoColumnList();
    ASSERT_EQ(list->setFinalRow(6), kListOk);
    std::vector<RowValues> wanted(6);
    for (size_t i = 6; i > 0; --i) {
        wanted[i - 1] = sampleRow(i - 1, 1);
        ASSERT_EQ(putRowValues(*list, static_cast<qlong>(i), wanted[i - 1]), kListOk);
    }
    ASSERT_TRUE(list->setTracked(qtrue));
    wanted[2] = sampleRow(2, 3);
    ASSERT_EQ(putRowValues(*list, 3, wanted[2]), kListOk);
    qshort err = 0;
    auto back = listtest::read(listtest::flat(*list), err);
    ASSERT_EQ(err, kListOk);
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_EQ(listtest::text(*back, static_cast<qlong>(i) + 1, 1), wanted[i].text) << i;
    ASSERT_TRUE(list->setTracked(qfalse));
    EXPECT_EQ(listtest::flat(*list), appendedBytes(wanted));
}

TEST(RowStore, MovingOrCompactingRowsReportsOutOfMemoryAndLosesNothing)
{
    // Rows rewritten with other lengths while rows after them exist (their
    // records move to the end of the store, out of row order) until the
    // holes are compacted through a scratch block, with every block
    // allocation failing from the nth on.
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, faultsweep::kSweepLimit);
        auto list = twoColumnList();
        ASSERT_EQ(list->setFinalRow(3), kListOk);
        std::vector<std::set<std::string>> putTexts(3);
        for (size_t i = 0; i < 3; ++i) {
            const RowValues first { textOfLength(5 + i, i), static_cast<qlong>(i) };
            ASSERT_EQ(putRowValues(*list, static_cast<qlong>(i) + 1, first), kListOk);
            putTexts[i].insert(first.text);
        }
        ASSERT_EQ(list->loadRow(-1, qfalse), kListOk);

        // The values are made before memory runs out: the list takes them
        // over.
        constexpr size_t kRounds = 6;
        const qlong rows[kRounds] = { 2, 1, 3, 2, 1, 3 };
        fldval texts[kRounds];
        fldval numbers[kRounds];
        for (size_t round = 0; round < kRounds; ++round) {
            const std::string text = textOfLength(8000 - round * 1200, round);
            putTexts[static_cast<size_t>(rows[round]) - 1].insert(text);
            listtest::setLongText(texts[round], text);
            numbers[round].setLong(static_cast<qlong>(round));
        }

        faultsweep::AllocationFaults faults(n);
        std::vector<qshort> results;
        for (size_t round = 0; round < kRounds; ++round) {
            results.push_back(list->putColVal(rows[round], 1, texts[round]));
            results.push_back(list->putColVal(rows[round], 2, numbers[round]));
            results.push_back(list->loadRow(-1, qfalse));
        }
        const bool injected = faults.close();

        for (const qshort result : results)
            EXPECT_TRUE(result == kListOk || result == kListOutOfMemory) << n << ": " << result;
        // A change that could not be stored is stored now.
        ASSERT_EQ(list->loadRow(-1, qfalse), kListOk) << n;
        // Every row holds a text that was put into it, and the store holds
        // exactly the records of what the rows read.
        std::vector<RowValues> actual(3);
        for (size_t i = 0; i < 3; ++i) {
            const qlong row = static_cast<qlong>(i) + 1;
            actual[i].text = listtest::text(*list, row, 1);
            actual[i].number = std::stol(listtest::text(*list, row, 2));
            EXPECT_EQ(putTexts[i].count(actual[i].text), 1u) << n << " row " << row;
        }
        EXPECT_EQ(listtest::flat(*list), appendedBytes(actual)) << n;
        if (!injected)
            break;
    }
}

} // namespace
