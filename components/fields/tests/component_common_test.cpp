// The common code compiled into every component library: the word scan,
// the default field font, the exported entry and the property rows.

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "component_common.h"
#include "component_entry.h"
#include "property_rows.h"
#include "tulbgui/fonts.h"

using components::scanLongs;

TEST(ComponentCommon, ScanLongsForwardsBackwardsAndEmpty)
{
    const qulong words[] = { 5, 5, 7 };
    EXPECT_EQ(scanLongs(1, 3, 5, words), 0);
    EXPECT_EQ(scanLongs(0, 3, 5, words), 2);
    // Backwards from the last word: 7 differs, the 5 before it is the hit.
    EXPECT_EQ(scanLongs(1, -3, 5, words + 2), -1);
    EXPECT_EQ(scanLongs(0, -3, 7, words + 2), -1);
    // No hit, no count, no pointer: the count itself.
    EXPECT_EQ(scanLongs(1, 3, 9, words), 3);
    EXPECT_EQ(scanLongs(1, 0, 5, words), 0);
    EXPECT_EQ(scanLongs(1, 4, 5, nullptr), 4);
}

TEST(ComponentCommon, DefaultFieldFontIsShellDialogEight)
{
    qfnt font = components::defaultFieldFont();
    EXPECT_EQ(font.size, 8);
    EXPECT_EQ(font.pitchAndFamily, 34);
    EXPECT_EQ(font.zero, 0);
    qchar name[40] = {};
    const qshort length = GDIgetFontName(&font, name, 39);
    EXPECT_EQ(std::string(name, name + length), "MS Shell Dlg");
}

namespace {

// An entry procedure that answers message 1 with 7 and throws for 2 and 3,
// as a library's procedure does when it runs out of memory.
qlong throwingProcedure(HWND, qlong message, WPARAM, LPARAM, EXTCompInfo*)
{
    if (message == 2)
        throw std::bad_alloc();
    if (message == 3)
        throw std::runtime_error("anything else");
    return 7;
}

} // namespace

VX_COMPONENT_ENTRY(ThrowingTestEntry, throwingProcedure)

TEST(ComponentEntry, AnExceptionInsideTheLibraryAnswersZeroAndStaysInside)
{
    EXPECT_EQ(ThrowingTestEntry(nullptr, 1, 0, 0, nullptr), 7);
    EXPECT_EQ(ThrowingTestEntry(nullptr, 2, 0, 0, nullptr), 0);
    EXPECT_EQ(ThrowingTestEntry(nullptr, 3, 0, 0, nullptr), 0);
    // The entry goes on answering after a failure.
    EXPECT_EQ(ThrowingTestEntry(nullptr, 1, 0, 0, nullptr), 7);
}

namespace {

// A small object declaring its properties as rows: a width it reads and
// writes, a read-only count, a flag assignable only while editing is on, a
// row listed for the field base, a colour it refuses to read or write, a
// built-in id answered unlisted, and a property its part answers.
class Gauge {
public:
    qlong width = 10;
    qlong writes = 0;
    bool editing = false;
    // What the part was asked last, and how often.
    qlong partMessage = 0;
    int partCalls = 0;

    static const components::PropertyRow<Gauge> kRows[];
};

constexpr components::PropertyRow<Gauge> Gauge::kRows[] = {
    { .row = components::propertyRow(1, 5000, components::kTypeInteger),
        .read = [](Gauge& gauge, EXTfldval& value) -> qlong {
            value.setLong(gauge.width);
            return fftInteger;
        },
        .write = [](Gauge& gauge, EXTfldval& value) -> qlong {
            gauge.width = value.getLong();
            ++gauge.writes;
            return 1;
        } },
    { .row = components::propertyRow(2, 5001, components::kTypeInteger),
        .read = [](Gauge&, EXTfldval& value) -> qlong {
            value.setLong(7);
            return fftInteger;
        },
        .canAssign = 0 },
    { .row = components::propertyRow(3, 5002, components::kTypeBoolean),
        .write = [](Gauge&, EXTfldval&) -> qlong { return 1; },
        .canAssignWhen = [](const Gauge& gauge) { return gauge.editing; } },
    { .row = components::propertyRow(-416, 4013), .passOn = true },
    { .row = components::propertyRow(-464, 4014) },
    { .row = components::propertyRow(-38, 0),
        .read = [](Gauge&, EXTfldval&) -> qlong { return components::kReadNoValue; },
        .listed = components::Listed::No },
    // The part answers 7 to everything; the row's own can-assign is not
    // asked.
    { .row = components::propertyRow(4, 5003, components::kTypeInteger),
        .canAssign = 0,
        .part = [](Gauge& gauge, qlong message, EXTCompInfo*) -> qlong {
            gauge.partMessage = message;
            ++gauge.partCalls;
            return 7;
        } },
};

struct Call {
    EXTCompInfo info {};
    tag_EXTParamInfo argument {};
    EXTfldval value;

    explicit Call(qlong id, bool withValue = false)
    {
        argument.id = id;
        argument.number = 1;
        if (withValue)
            argument.value = value.getFldVal();
        info.params = &argument;
    }
    ~Call() { ECOmemoryDeletion(&info); }
    // Parameter 0 of the answer: its id, type and number; nothing when none.
    std::optional<std::pair<qlong, qlong>> result() const
    {
        for (tag_EXTParamInfo* p = info.params; p; p = p->next)
            if (p->number == 0)
                return std::make_pair(p->id, p->value ? EXTfldval(p->value).getLong() : -1);
        return std::nullopt;
    }
};

std::optional<qlong> answer(Gauge& gauge, qlong message, Call& call)
{
    return components::answerProperty<Gauge>(Gauge::kRows, gauge, message, &call.info);
}

} // namespace

TEST(PropertyRows, TheReportedTableIsTheListedRowsInOrder)
{
    constexpr auto table = components::propertyTable<components::listedCount(Gauge::kRows)>(Gauge::kRows);
    static_assert(table.size() == 6);
    const qlong expected[][3] = { { 1, 5000, components::kTypeInteger }, { 2, 5001, components::kTypeInteger },
        { 3, 5002, components::kTypeBoolean }, { -416, 4013, components::kTypeBuiltIn },
        { -464, 4014, components::kTypeBuiltIn }, { 4, 5003, components::kTypeInteger } };
    for (size_t row = 0; row < table.size(); ++row) {
        EXPECT_EQ(table[row].propertyId, expected[row][0]);
        EXPECT_EQ(table[row].resourceId, expected[row][1]);
        EXPECT_EQ(table[row].unused[0], expected[row][2]);
    }
}

TEST(PropertyRows, CanAssignGetAndSetAnswerFromTheRows)
{
    Gauge gauge;
    struct Case {
        qlong id;
        std::optional<qlong> canAssign;
        std::optional<qlong> get;
        std::optional<std::pair<qlong, qlong>> value;
    } cases[] = {
        { 1, 1, 1, std::make_pair(1, 10) },
        { 2, 0, 1, std::make_pair(2, 7) },
        // Write-only: get answers 0 and adds nothing.
        { 3, 0, 0, std::nullopt },
        // Listed only, and an id of no row: left to the next handler.
        { -416, std::nullopt, std::nullopt, std::nullopt },
        { 99, std::nullopt, std::nullopt, std::nullopt },
        // Neither read nor written, but answered: get answers 0.
        { -464, 1, 0, std::nullopt },
        // Answered without a value.
        { -38, 1, 1, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Call can(c.id);
        EXPECT_EQ(answer(gauge, ECM_CANASSIGNPROPERTY, can), c.canAssign);
        Call get(c.id);
        EXPECT_EQ(answer(gauge, ECM_GETPROPERTY, get), c.get);
        EXPECT_EQ(get.result(), c.value);
        // Any other message about a row's id answers 0.
        Call other(c.id);
        EXPECT_EQ(answer(gauge, ECM_OWNSBUILTINPROPERTY, other), c.get ? std::optional<qlong>(0) : std::nullopt);
    }
    gauge.editing = true;
    Call can(3);
    EXPECT_EQ(answer(gauge, ECM_CANASSIGNPROPERTY, can), 1);

    // Set takes parameter 1; without a value it answers the object's
    // choice and writes nothing; a read-only row answers 0.
    Call set(1, true);
    set.value.setLong(42);
    EXPECT_EQ(answer(gauge, ECM_SETPROPERTY, set), 1);
    EXPECT_EQ(gauge.width, 42);
    Call empty(1);
    EXPECT_EQ(answer(gauge, ECM_SETPROPERTY, empty), 0);
    EXPECT_EQ(
        components::answerProperty<Gauge>(Gauge::kRows, gauge, ECM_SETPROPERTY, &empty.info, { .setWithoutValue = 1 }),
        1);
    Call readOnly(2, true);
    EXPECT_EQ(answer(gauge, ECM_SETPROPERTY, readOnly), 0);
    Call refused(-464, true);
    EXPECT_EQ(answer(gauge, ECM_SETPROPERTY, refused), 0);
    EXPECT_EQ(gauge.writes, 1);
}

TEST(PropertyRows, APartAnswersEveryMessageForItsRowWhole)
{
    Gauge gauge;
    for (const qlong message : { ECM_CANASSIGNPROPERTY, ECM_OWNSBUILTINPROPERTY, ECM_GETPROPERTY, ECM_SETPROPERTY }) {
        SCOPED_TRACE(message);
        Call call(4, true);
        EXPECT_EQ(answer(gauge, message, call), 7);
        EXPECT_EQ(gauge.partMessage, message);
        EXPECT_FALSE(call.result());
    }
    EXPECT_EQ(gauge.partCalls, 4);
}

TEST(PropertyRows, SharedRowsAreFoundByIdUnderTheirOwnOrAnotherText)
{
    static constexpr ECOproperty kShared[] = { components::propertyRow(-501, 5006, components::kTypeInteger),
        components::propertyRow(2002, 5000, components::kTypeCharacter, 0x401000, 0, 0, 2) };
    constexpr ECOproperty same = components::tableRowOf(kShared, 2002);
    constexpr ECOproperty other = components::tableRowOf(kShared, 2002, 5002);
    for (const ECOproperty& row : { same, other }) {
        EXPECT_EQ(row.propertyId, 2002);
        EXPECT_EQ(row.unused[0], components::kTypeCharacter);
        EXPECT_EQ(row.unused[1], 0x401000);
        EXPECT_EQ(row.unused[2], 2);
    }
    EXPECT_EQ(same.resourceId, 5000);
    EXPECT_EQ(other.resourceId, 5002);
    constexpr components::PropertyRow<Gauge> passed = components::passOnRow<Gauge>(same);
    EXPECT_TRUE(passed.passOn);
    EXPECT_EQ(passed.row.resourceId, 5000);
}
