// Opening a form of many entry fields: a remote form of 100, 1,000 and
// 4,000 single-line entry fields of the base field library (loaded by file
// name from the output folder), small enough (20 x 8, in rows of 48) for
// every one to show in a host window of 1024 x 768, is opened and painted;
// the time from the server's answer to the last paint is reported with its
// growth from one size to the next.

#include <benchmark/benchmark.h>

#include "forms/interaction_fixture.h"
#include "testsupport/growth_bench.h"

namespace {

using namespace formstest;

constexpr qlong kColumns = 48;

// A form of 1024 x 768 with the fields in order.
FlatList entryForm(int64_t count)
{
    std::vector<Cell> attributes(48);
    attributes[7] = qlong { 0 };
    attributes[8] = qlong { 1024 };
    attributes[9] = qlong { 0 };
    attributes[10] = qlong { 768 };
    attributes[19] = qlong { 1 };
    ResultRows objects;
    for (qlong index = 0; index < count; ++index) {
        FieldLayout field = fieldAt(
            index + 1, "entry" + std::to_string(index), 4 + (index % kColumns) * 21, 4 + (index / kColumns) * 9, 20, 8);
        field.library = "wobrel";
        field.component = "Single Line Edit";
        objects.push_back({ field.ident, field.name, {}, {}, fieldAttributes(field) });
    }
    return listOf({ { {}, {}, listOf({ attributes }), listOf(objects) } });
}

class FormOpen : public InteractionTest {
public:
    void TestBody() override { }

    // The form opened and painted; the timer runs around it alone.
    bool open(int64_t count, testsupport::GrowthTimer& timer)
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

void FormOpenEntryFieldsGrowth(benchmark::State& state)
{
    bool whole = true;
    testsupport::measureGrowth(state, { 100, 1000, 4000 }, [&](int64_t count, testsupport::GrowthTimer& timer) {
        FormOpen fixture;
        whole = fixture.open(count, timer) && whole;
    });
    if (!whole)
        state.SkipWithError("the form did not open whole (are wobrel.so and vxcomptest.so in VX_BIN_DIR?)");
}
BENCHMARK(FormOpenEntryFieldsGrowth)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
