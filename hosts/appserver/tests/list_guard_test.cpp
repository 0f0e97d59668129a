// The walk that keeps lists held by address off the wire, over lists the
// value library writes and over hand-patched ones.

#include "appserver/app_server.h"
#include "appserver/list_guard.h"
#include "common/byte_order.h"

#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using appserver::ListCell;
using Bytes = std::vector<uint8_t>;

// Where the binary cell with these contents starts (its tag), or npos.
size_t binaryCellAt(const Bytes& list, const Bytes& contents)
{
    Bytes cell = { 0x8C };
    if (contents.size() < 254) {
        cell.push_back(uint8_t(contents.size()));
    } else {
        cell.push_back(254);
        cell.push_back(uint8_t(contents.size() >> 8));
        cell.push_back(uint8_t(contents.size()));
    }
    cell.insert(cell.end(), contents.begin(), contents.end());
    auto found = std::search(list.begin(), list.end(), cell.begin(), cell.end());
    return found == list.end() ? std::string::npos : size_t(found - list.begin());
}

TEST(ListGuard, ListsOfTheValueLibraryPass)
{
    const std::vector<std::vector<appserver::ListRow>> lists = {
        { { ListCell::of(1), ListCell::of(41), ListCell::of(42) } },
        { { ListCell::of(1) },
            { ListCell::of(20), ListCell::of(std::string(300, 'x')), ListCell::empty(), ListCell::of(-5) } },
        { { ListCell::of(14), ListCell::ofNumber(2.5), ListCell::ofBinary(Bytes(70000, 1)) } },
    };
    for (const auto& rows : lists) {
        auto payload = appserver::buildList(rows);
        ASSERT_TRUE(payload.has_value());
        auto check = appserver::checkListPayload(*payload);
        EXPECT_TRUE(check.wellFormed) << check.problem;
        EXPECT_FALSE(check.listByAddress);
    }
    EXPECT_TRUE(appserver::checkListPayload({}).wellFormed);
    EXPECT_FALSE(appserver::checkListPayload({ 1, 2, 3 }).wellFormed);
}

TEST(ListGuard, NestedListByAddressIsRefused)
{
    const Bytes marker = { 0xDE, 0xAD, 0xBE, 0xEF };
    Bytes inner = appserver::buildList({ { ListCell::of(7), ListCell::ofBinary(marker) } }).value();
    Bytes outer = appserver::buildList({ { ListCell::of(16), ListCell::ofBinary(inner) } }).value();

    // The binary cell holding the inner list becomes a list cell (stored
    // type 14): the walk goes into it and passes.
    size_t listCell = binaryCellAt(outer, inner);
    ASSERT_NE(listCell, std::string::npos);
    outer[listCell] = 0x8E;
    auto nested = appserver::checkListPayload(outer);
    EXPECT_TRUE(nested.wellFormed) << nested.problem;

    // Inside it, the 6-byte binary cell becomes a 6-byte list-by-address
    // cell: 0xEE, 0, a 4-byte id.
    size_t markerCell = binaryCellAt(outer, marker);
    ASSERT_NE(markerCell, std::string::npos);
    ASSERT_GT(markerCell, listCell);
    std::copy_n(Bytes { 0xEE, 0, 0, 0, 0, 9 }.begin(), 6, outer.begin() + std::ptrdiff_t(markerCell));
    auto byAddress = appserver::checkListPayload(outer);
    EXPECT_TRUE(byAddress.listByAddress) << byAddress.problem;

    appserver::AppServer server;
    EXPECT_FALSE(server.queue(appserver::ScriptedResponse::framed(16, outer)));
    EXPECT_TRUE(server.queue(appserver::ScriptedResponse::raw(appserver::encodeResponseFrame(16, outer))));
    EXPECT_TRUE(server.queue(appserver::ScriptedResponse::framed(16, { 1, 2, 3 })));
    EXPECT_EQ(server.queuedCount(), 2u);
}

// A list of fixed layout (type 3) as the value library writes it: a text
// of 10 characters, an integer, a boolean; each cell sits in a slot of its
// column, the rest of a slot left as zeros.
Bytes fixedLayoutList()
{
    EXTqlist list(listFixedLayout);
    list.addCol(fftCharacter, 0, 10, nullptr);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addCol(fftBoolean, 0, 0, nullptr);
    const qulong abc[] = { 'a', 'b', 'c' };
    for (qlong value : { 1000, 70000 }) {
        const qlong row = list.insertRow(0, nullptr, 0);
        EXTfldval text;
        text.setChar(abc, 3);
        list.putColVal(row, 1, text);
        EXTfldval number;
        number.setLong(value);
        list.putColVal(row, 2, number);
        EXTfldval flag;
        flag.setBool(2);
        list.putColVal(row, 3, flag);
    }
    Bytes bytes(static_cast<size_t>(list.getBinLen()));
    list.getBinary(bytes.data());
    list = qnil;
    return bytes;
}

TEST(ListGuard, ListsOfFixedLayoutAreWalkedByTheirSlots)
{
    const Bytes list = fixedLayoutList();
    ASSERT_EQ(list[1], 3);
    const auto passed = appserver::checkListPayload(list);
    EXPECT_TRUE(passed.wellFormed) << passed.problem;
    EXPECT_FALSE(passed.listByAddress);
    appserver::AppServer server;
    EXPECT_TRUE(server.queue(appserver::ScriptedResponse::framed(16, list)));

    // Slots: text at 2 (1 + 1 + 10 bytes), integer at 14 (5), boolean at
    // 19 (2), the end tag at 21: a row of 22 bytes.
    const size_t rowsAt = readU32BE(list.data() + 4);
    ASSERT_EQ(readU32BE(list.data() + 12), 22u);
    const size_t firstRow = rowsAt + 22;
    ASSERT_EQ(list[firstRow + 2], 0x81); // the text, by its length
    ASSERT_EQ(list[firstRow + 14] >> 5, 3); // the integer, fixed
    struct Case {
        const char* what;
        size_t at;
        uint8_t byte;
        bool byAddress;
    };
    const Case cases[] = {
        { "a text longer than its slot", firstRow + 3, 11, false },
        { "a list by address in the integer's slot", firstRow + 14, 0xE4, true },
        { "an 8-byte number in a 4-byte slot", firstRow + 14, 0x63, false },
        { "a row without its end tag", firstRow + 21, 0, false },
        { "a row size the definition does not give", 15, 23, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes patched = list;
        patched[c.at] = c.byte;
        const auto check = appserver::checkListPayload(patched);
        EXPECT_FALSE(check.wellFormed);
        EXPECT_EQ(check.listByAddress, c.byAddress) << check.problem;
    }
}

} // namespace
