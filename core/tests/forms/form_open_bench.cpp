// Opening a form of many entry fields: a remote form of 100, 1,000 and
// 4,000 single-line entry fields of the base field library (loaded by file
// name from the output folder), small enough (20 x 8, in rows of 48) for
// every one to show in a host window of 1024 x 768, is opened and painted;
// the time from the server's answer to the last paint is reported with its
// growth from one size to the next. Closing the page of such a form (1,000,
// 4,000 and 16,000 fields, smaller ones, 8 x 4, so that all show) takes
// its shown fields down one by one. Many small forms
// (250, 1,000 and 4,000 of four fields) are opened one after another in
// one page, each hiding the one before, and the page is closed: the opens
// and the close are timed apart. A page whose form holds 1,000, 4,000 and
// 16,000 entry fields laid over each other on 180 places (a grid of 10 x
// 18 places of 60 x 24), bound in turn to 100 character variables (each
// variable then has a hundredth of the fields), is closed.

#include <benchmark/benchmark.h>

#include "forms/interaction_fixture.h"
#include "vxbench/growth_bench.h"

namespace {

using namespace formstest;

// Where the fields go: columns a row, the step from one to the next and
// their size.
struct FieldGrid {
    qlong columns, stepX, stepY, width, height;
};
constexpr FieldGrid kOpenGrid { 48, 21, 9, 20, 8 };
// 16,000 fields of 8 x 4, 112 a row, all within 1024 x 768.
constexpr FieldGrid kCloseGrid { 112, 9, 5, 8, 4 };

// A form of 1024 x 768 with the fields in order.
FlatList entryForm(int64_t count, const FieldGrid& grid = kOpenGrid)
{
    std::vector<Cell> attributes(48);
    attributes[7] = qlong { 0 };
    attributes[8] = qlong { 1024 };
    attributes[9] = qlong { 0 };
    attributes[10] = qlong { 768 };
    attributes[19] = qlong { 1 };
    ResultRows objects;
    for (qlong index = 0; index < count; ++index) {
        FieldLayout field = fieldAt(index + 1, "entry" + std::to_string(index), 4 + (index % grid.columns) * grid.stepX,
            4 + (index / grid.columns) * grid.stepY, grid.width, grid.height);
        field.library = "wobrel";
        field.component = "Single Line Edit";
        objects.push_back({ field.ident, field.name, {}, {}, fieldAttributes(field) });
    }
    return listOf({ { {}, {}, listOf({ attributes }), listOf(objects) } });
}

// 180 places of 60 x 24, 10 a row, and the variables the fields are
// bound to in turn.
constexpr FieldGrid kOverlapGrid { 10, 60, 24, 60, 24 };
constexpr qlong kOverlapPlaces = 180;
constexpr qlong kBoundVariables = 100;

// The form of the overlapping fields: field n on place n mod 180, bound to
// variable "V<n mod 100>".
FlatList overlappingBoundForm(int64_t count)
{
    std::vector<Cell> attributes(48);
    attributes[7] = qlong { 0 };
    attributes[8] = qlong { 1024 };
    attributes[9] = qlong { 0 };
    attributes[10] = qlong { 768 };
    attributes[19] = qlong { 1 };
    ResultRows objects;
    objects.reserve(static_cast<size_t>(count));
    for (qlong index = 0; index < count; ++index) {
        const qlong place = index % kOverlapPlaces;
        FieldLayout field = fieldAt(index + 1, "entry" + std::to_string(index),
            4 + (place % kOverlapGrid.columns) * kOverlapGrid.stepX,
            4 + (place / kOverlapGrid.columns) * kOverlapGrid.stepY, kOverlapGrid.width, kOverlapGrid.height);
        field.library = "wobrel";
        field.component = "Single Line Edit";
        field.cells[3] = "V" + std::to_string(index % kBoundVariables);
        objects.push_back({ field.ident, field.name, {}, {}, fieldAttributes(field) });
    }
    return listOf({ { {}, {}, listOf({ attributes }), listOf(objects) } });
}

// The character variables V0 to V99 (name, scope, type) and their values.
FlatList boundVariableDefinitions()
{
    ResultRows rows;
    rows.reserve(kBoundVariables);
    for (qlong n = 0; n < kBoundVariables; ++n)
        rows.push_back({ "V" + std::to_string(n), qlong { 2 }, qlong { fftCharacter } });
    return listOf(rows);
}

FlatList boundVariableValues()
{
    std::vector<Cell> values;
    values.reserve(kBoundVariables);
    for (qlong n = 0; n < kBoundVariables; ++n)
        values.emplace_back("value " + std::to_string(n));
    return listOf({ values });
}

class FormOpen : public InteractionTest {
public:
    void TestBody() override { }

    // The form opened and painted; the timer runs around it alone.
    bool open(int64_t count, vxbench::GrowthTimer& timer)
    {
        SetUp();
        if (!m_inst)
            return false;
        MoveWindow(m_hostWindow, 0, 0, 1024, 768, TRUE);
        vxPumpUntilIdle();
        const FlatList form = entryForm(count);
        timer.start();
        tTULBform* opened = InteractionTest::open(form);
        timer.stop();
        const bool whole = opened && opened->children().size() == static_cast<size_t>(count);
        TearDown();
        return whole;
    }
};

// A form of 300 x 200 with four entry fields.
FlatList smallForm()
{
    std::vector<Cell> attributes(48);
    attributes[7] = qlong { 0 };
    attributes[8] = qlong { 300 };
    attributes[9] = qlong { 0 };
    attributes[10] = qlong { 200 };
    attributes[19] = qlong { 1 };
    ResultRows objects;
    for (qlong index = 0; index < 4; ++index) {
        FieldLayout field = fieldAt(index + 1, "entry" + std::to_string(index), 10, 10 + index * 30, 120, 20);
        field.library = "wobrel";
        field.component = "Single Line Edit";
        objects.push_back({ field.ident, field.name, {}, {}, fieldAttributes(field) });
    }
    return listOf({ { {}, {}, listOf({ attributes }), listOf(objects) } });
}

class PageClose : public InteractionTest {
public:
    void TestBody() override { }

    // A form of this many fields opened and painted, then its page closed
    // with the timer around the close alone.
    bool closeForm(int64_t count, vxbench::GrowthTimer& timer)
    {
        SetUp();
        if (!m_inst)
            return false;
        MoveWindow(m_hostWindow, 0, 0, 1024, 768, TRUE);
        vxPumpUntilIdle();
        tTULBform* opened = open(entryForm(count, kCloseGrid));
        const bool whole = opened && opened->children().size() == static_cast<size_t>(count);
        timer.start();
        TULB_Delete(m_inst);
        m_inst = nullptr;
        timer.stop();
        TearDown();
        return whole;
    }

    // A form of this many overlapping fields bound to variables opened and
    // painted, then its page closed with the timer around the close alone.
    bool closeBoundForm(int64_t count, vxbench::GrowthTimer& timer)
    {
        SetUp();
        if (!m_inst)
            return false;
        MoveWindow(m_hostWindow, 0, 0, 1024, 768, TRUE);
        vxPumpUntilIdle();
        respond(cTULBmessConnectResult,
            { { qlong { 1 }, qlong { 5 }, qlong { 6 } }, { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 4 }, qlong { 1 }, overlappingBoundForm(count), boundVariableValues(),
                    boundVariableDefinitions() } });
        vxPumpUntilIdle();
        tTULBform* opened = m_inst->forms().front();
        const bool whole = opened && opened->children().size() == static_cast<size_t>(count);
        timer.start();
        TULB_Delete(m_inst);
        m_inst = nullptr;
        vxPumpUntilIdle();
        timer.stop();
        TearDown();
        return whole;
    }

    // This many forms opened one after another (each painted), then the
    // page closed; one timer around the opens, the other around the close.
    bool openForms(int64_t count, vxbench::GrowthTimer& opens, vxbench::GrowthTimer& close)
    {
        SetUp();
        if (!m_inst)
            return false;
        MoveWindow(m_hostWindow, 0, 0, 1024, 768, TRUE);
        vxPumpUntilIdle();
        const FlatList form = smallForm();
        opens.start();
        open(form);
        for (qlong number = 2; number <= count; ++number) {
            respondToEvent({ { qlong { 4 }, number, form, {}, {} } });
            vxPumpUntilIdle();
        }
        opens.stop();
        // Every form stays open in the page: a window of the page each.
        int64_t forms = 0;
        for (HWND child = GetWindow(m_hostWindow, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            ++forms;
        const bool front = m_inst->forms().front() && m_inst->forms().front()->formNumber() == count;
        close.start();
        TULB_Delete(m_inst);
        m_inst = nullptr;
        close.stop();
        TearDown();
        return front && forms >= count;
    }
};

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void FormCloseEntryFieldsGrowth(benchmark::State& state)
{
    bool whole = true;
    vxbench::measureGrowth(state, { 1000, 4000, 16000 }, [&](int64_t count, vxbench::GrowthTimer& timer) {
        PageClose fixture;
        whole = fixture.closeForm(count, timer) && whole;
    });
    if (!whole)
        state.SkipWithError("the form did not open whole (are wobrel.so and vxcomptest.so in VX_BIN_DIR?)");
}
BENCHMARK(FormCloseEntryFieldsGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void FormCloseBoundOverlappingFieldsGrowth(benchmark::State& state)
{
    bool whole = true;
    vxbench::measureGrowth(state, { 1000, 4000, 16000 }, [&](int64_t count, vxbench::GrowthTimer& timer) {
        PageClose fixture;
        whole = fixture.closeBoundForm(count, timer) && whole;
    });
    if (!whole)
        state.SkipWithError("the form did not open whole (are wobrel.so and vxcomptest.so in VX_BIN_DIR?)");
}
BENCHMARK(FormCloseBoundOverlappingFieldsGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ManyFormsOpenGrowth(benchmark::State& state)
{
    bool whole = true;
    vxbench::measureGrowth(state, { 250, 1000, 4000 }, [&](int64_t count, vxbench::GrowthTimer& timer) {
        PageClose fixture;
        vxbench::GrowthTimer close;
        whole = fixture.openForms(count, timer, close) && whole;
    });
    if (!whole)
        state.SkipWithError("not every form opened (are wobrel.so and vxcomptest.so in VX_BIN_DIR?)");
}
BENCHMARK(ManyFormsOpenGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ManyFormsCloseGrowth(benchmark::State& state)
{
    bool whole = true;
    vxbench::measureGrowth(state, { 250, 1000, 4000 }, [&](int64_t count, vxbench::GrowthTimer& timer) {
        PageClose fixture;
        vxbench::GrowthTimer opens;
        whole = fixture.openForms(count, opens, timer) && whole;
    });
    if (!whole)
        state.SkipWithError("not every form opened (are wobrel.so and vxcomptest.so in VX_BIN_DIR?)");
}
BENCHMARK(ManyFormsCloseGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void FormOpenEntryFieldsGrowth(benchmark::State& state)
{
    bool whole = true;
    vxbench::measureGrowth(state, { 100, 1000, 4000 }, [&](int64_t count, vxbench::GrowthTimer& timer) {
        FormOpen fixture;
        whole = fixture.open(count, timer) && whole;
    });
    if (!whole)
        state.SkipWithError("the form did not open whole (are wobrel.so and vxcomptest.so in VX_BIN_DIR?)");
}
BENCHMARK(FormOpenEntryFieldsGrowth)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
