// Opening a tree list whose nodes are all expanded: the field (lindorv,
// loaded by file name through the component test host) is given a flat
// list of 1,000, 10,000 and 100,000 nodes in one run, one root with a
// child for every ten nodes and nine grandchildren under each child, every
// node flagged expanded, and the time of building and drawing the tree is
// reported with its growth from one size to the next, once with the heap
// cold and once warmed up; and the same tree given closed, to be opened
// node by node.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "testsupport/growth_bench.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vx/clock.h"

using componenthost::HostedField;
using componenthost::HostSession;

namespace {

constexpr qshort kPropDataMode = 5023;
constexpr qlong kFlagExpanded = 0x2;

void putText(EXTqlist& list, qlong row, qshort column, const std::u32string& text)
{
    EXTfldval cell;
    cell.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
    list.putColVal(row, column, cell);
}

void putLong(EXTqlist& list, qlong row, qshort column, qlong number)
{
    EXTfldval cell;
    cell.setLong(number);
    list.putColVal(row, column, cell);
}

std::u32string name(char32_t prefix, int64_t number)
{
    std::u32string text(1, prefix);
    for (const char digit : std::to_string(number))
        text.push_back(static_cast<char32_t>(digit));
    return text;
}

// The flat rows of mode 0: three path columns, then icon, ident, flag,
// flags and colour.
void makeTree(EXTfldval& value, int64_t nodes, qlong flags = kFlagExpanded)
{
    EXTqlist list(listOrdinary);
    for (int column = 0; column < 3; ++column)
        list.addCol(fftCharacter, 0, 255, nullptr);
    for (int column = 0; column < 5; ++column)
        list.addCol(fftInteger, 0, 0, nullptr);
    qlong row = 0;
    auto add = [&](const std::u32string& first, const std::u32string& second, const std::u32string& third) {
        row = list.insertRow(0, nullptr, 0);
        putText(list, row, 1, first);
        putText(list, row, 2, second);
        putText(list, row, 3, third);
        putLong(list, row, 4, 0);
        putLong(list, row, 5, row);
        putLong(list, row, 6, 0);
        putLong(list, row, 7, flags);
        putLong(list, row, 8, 0);
    };
    add(U"root", U"", U"");
    for (int64_t child = 1; child <= nodes / 10; ++child) {
        add(U"root", name(U'c', child), U"");
        for (int64_t grandchild = 1; grandchild <= 9; ++grandchild)
            add(U"root", name(U'c', child), name(U'g', grandchild));
    }
    value.setList(&list, qtrue);
}

void openExpanded(int64_t nodes, testsupport::GrowthTimer& timer)
{
    HostSession session(420, 340);
    HostedField field(session, "lindorv", "WebTree Control", 1);
    field.create(10, 10, 400, 320);
    field.setProperty(kPropDataMode, qlong { 0 });
    EXTfldval value;
    makeTree(value, nodes);
    session.pump();
    timer.start();
    field.setPrimaryValue(value);
    session.pump();
    timer.stop();
}

// First in the program, so that its heap is still cold: each size pays
// for the pages it is the first to touch, as a process opening one tree
// does.
void TreeOpenExpandedGrowthColdHeap(benchmark::State& state)
{
    vxClockSetManual(100000, 0);
    testsupport::measureGrowth(state, { 1000, 10000, 100000 }, openExpanded, testsupport::Heap::Cold);
    vxClockSetReal();
}
BENCHMARK(TreeOpenExpandedGrowthColdHeap)->Iterations(1)->Unit(benchmark::kSecond);

void TreeOpenExpandedGrowth(benchmark::State& state)
{
    vxClockSetManual(100000, 0);
    testsupport::measureGrowth(state, { 1000, 10000, 100000 }, openExpanded);
    vxClockSetReal();
}
BENCHMARK(TreeOpenExpandedGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// The same tree given with every node closed and the flag that opens them
// all once built (primary data with a second parameter of 1): the nodes
// are opened one after another, each showing its children's lines.
void openAllClosed(int64_t nodes, testsupport::GrowthTimer& timer)
{
    HostSession session(420, 340);
    HostedField field(session, "lindorv", "WebTree Control", 1);
    field.create(10, 10, 400, 320);
    field.setProperty(kPropDataMode, qlong { 0 });
    EXTfldval value;
    makeTree(value, nodes, 0);
    EXTfldval expand;
    expand.setLong(1);
    EXTCompInfo info {};
    info.compId = 2000;
    info.object = &field;
    ECOaddParam(&info, &value, 0, fftList, 0, 1, 0);
    ECOaddParam(&info, &expand, 0, fftInteger, 0, 2, 0);
    session.pump();
    timer.start();
    field.componentLink()->library()->proc(field.window(), ECM_SETPRIMARYDATA, 0, 0, &info);
    session.pump();
    timer.stop();
    ECOmemoryDeletion(&info);
}

void TreeExpandAllGrowth(benchmark::State& state)
{
    vxClockSetManual(100000, 0);
    testsupport::measureGrowth(state, { 500, 2000, 8000 }, openAllClosed);
    vxClockSetReal();
}
BENCHMARK(TreeExpandAllGrowth)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
