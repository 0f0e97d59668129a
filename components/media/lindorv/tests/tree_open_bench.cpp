// Opening a tree list whose nodes are all expanded: the field (lindorv,
// loaded by file name through the component test host) is given a flat
// list of 1,000, 10,000 and 100,000 nodes in one run, one root with a
// child for every ten nodes and nine grandchildren under each child, every
// node flagged expanded, and the time of building and drawing the tree is
// reported with its growth from one size to the next, once with the heap
// cold and once warmed up; the same tree given closed, to be opened node
// by node; and documents given in the XML data modes.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vx/clock.h"
#include "vxbench/growth_bench.h"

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

void openExpanded(int64_t nodes, vxbench::GrowthTimer& timer)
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
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void TreeOpenExpandedGrowthColdHeap(benchmark::State& state)
{
    vxClockSetManual(100000, 0);
    vxbench::measureGrowth(state, { 1000, 10000, 100000 }, openExpanded, vxbench::Heap::Cold);
    vxClockSetReal();
}
BENCHMARK(TreeOpenExpandedGrowthColdHeap)->Iterations(1)->Unit(benchmark::kSecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void TreeOpenExpandedGrowth(benchmark::State& state)
{
    vxClockSetManual(100000, 0);
    vxbench::measureGrowth(state, { 1000, 10000, 100000 }, openExpanded);
    vxClockSetReal();
}
BENCHMARK(TreeOpenExpandedGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// The same tree given with every node closed and the flag that opens them
// all once built (primary data with a second parameter of 1): the nodes
// are opened one after another, each showing its children's lines.
void openAllClosed(int64_t nodes, vxbench::GrowthTimer& timer)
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

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void TreeExpandAllGrowth(benchmark::State& state)
{
    vxClockSetManual(100000, 0);
    vxbench::measureGrowth(state, { 500, 2000, 8000 }, openAllClosed);
    vxClockSetReal();
}
BENCHMARK(TreeExpandAllGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// The same at 10,000, 100,000 and 1,000,000 nodes: each node opened
// inserts its children's lines among those already shown.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void TreeExpandAllLargeGrowth(benchmark::State& state)
{
    vxClockSetManual(100000, 0);
    vxbench::measureGrowth(state, { 10000, 100000, 1000000 }, openAllClosed);
    vxClockSetReal();
}
BENCHMARK(TreeExpandAllLargeGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// The XML data modes over a document of 1,000, 10,000 and 100,000 rows:
// an open root whose items each have an attribute and a child element,
// given as paths (mode 2), as a saved tree (mode 3) and by ids (mode 4).
// Each item's rows name their parent by its path or id, so that every row
// looks its parent up.
void putAttributes(EXTqlist& list, qlong row, qshort first, qlong icon, qlong ident, qlong flags, bool tag)
{
    putLong(list, row, first, icon);
    putLong(list, row, static_cast<qshort>(first + 1), ident);
    putLong(list, row, static_cast<qshort>(first + 2), 0);
    putLong(list, row, static_cast<qshort>(first + 3), flags);
    putLong(list, row, static_cast<qshort>(first + 4), 0);
    if (tag)
        putText(list, row, static_cast<qshort>(first + 5), U"");
}

void makeXmlRows(EXTfldval& value, qlong mode, int64_t rows)
{
    constexpr qlong kElementIcon = 2171;
    constexpr qlong kDefaultIcon = 620;
    constexpr qlong kTypeElement = 3004;
    constexpr qlong kTypeText = 3008;
    EXTqlist list(listOrdinary);
    const int leading = mode == 2 ? 1 : mode == 3 ? 4 : 5;
    for (int column = 1; column <= leading; ++column) {
        const bool text = mode == 2 || (mode == 3 && (column == 2 || column == 3)) || (mode == 4 && column == 1);
        list.addCol(mode == 3 && column == 4 ? fftList : text ? fftCharacter : fftInteger, 0, 255, nullptr);
    }
    const int attributes = mode == 3 ? 5 : 6;
    for (int column = 0; column < attributes; ++column)
        list.addCol(column == 5 ? fftCharacter : fftInteger, 0, 255, nullptr);
    const auto first = static_cast<qshort>(leading + 1);
    qlong ident = 0;
    // One row: its name or path, its type (mode 3), its id and parent id
    // (mode 4), whether it is an attribute and whether it is open.
    auto add = [&](const std::u32string& path, qlong type, qlong id, qlong parent, bool attribute, bool open) {
        const qlong row = list.insertRow(0, nullptr, 0);
        ++ident;
        const qlong icon = attribute ? kDefaultIcon : kElementIcon;
        const qlong flags = open ? kFlagExpanded : 0;
        if (mode == 2) {
            putText(list, row, 1, path);
        } else if (mode == 3) {
            putLong(list, row, 1, type);
            putText(list, row, 2, path);
            putText(list, row, 3, type == kTypeText ? U"text" : U"");
        } else {
            putText(list, row, 1, path);
            putLong(list, row, 2, 0);
            putLong(list, row, 3, id);
            putLong(list, row, 4, parent);
            putLong(list, row, 5, attribute ? 1 : 0);
        }
        putAttributes(list, row, first, icon, ident, flags, mode != 3);
    };
    if (mode == 4)
        add(U"root", 0, 1, 0, false, true);
    else
        add(U"/root", kTypeElement, 0, 0, false, true);
    for (int64_t item = 1; 3 * item < rows; ++item) {
        const std::u32string name = U"/root/" + ::name(U'i', item);
        const qlong id = 10 * item;
        if (mode == 2) {
            add(name, 0, 0, 0, false, false);
            add(name + U"/@id", 0, 0, 0, true, false);
            add(name + U"/name", 0, 0, 0, false, false);
        } else if (mode == 3) {
            add(name, kTypeElement, 0, 0, false, false);
            add(name, kTypeText, 0, 0, false, false);
            add(name + U"/name", kTypeElement, 0, 0, false, false);
        } else {
            add(::name(U'i', item), 0, id, 1, false, false);
            add(U"id", 0, id + 1, id, true, false);
            add(U"name", 0, id + 2, id, false, false);
        }
    }
    value.setList(&list, qtrue);
}

template <qlong Mode> void openXml(int64_t rows, vxbench::GrowthTimer& timer)
{
    HostSession session(420, 340);
    HostedField field(session, "lindorv", "WebTree Control", 1);
    field.create(10, 10, 400, 320);
    field.setProperty(kPropDataMode, Mode);
    EXTfldval value;
    makeXmlRows(value, Mode, rows);
    session.pump();
    timer.start();
    field.setPrimaryValue(value);
    session.pump();
    timer.stop();
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void TreeXmlPathsGrowth(benchmark::State& state)
{
    vxClockSetManual(100000, 0);
    vxbench::measureGrowth(state, { 1000, 10000, 100000 }, openXml<2>);
    vxClockSetReal();
}
BENCHMARK(TreeXmlPathsGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void TreeXmlSavedTreeGrowth(benchmark::State& state)
{
    vxClockSetManual(100000, 0);
    vxbench::measureGrowth(state, { 1000, 10000, 100000 }, openXml<3>);
    vxClockSetReal();
}
BENCHMARK(TreeXmlSavedTreeGrowth)->Iterations(1)->Unit(benchmark::kSecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void TreeXmlIdsGrowth(benchmark::State& state)
{
    vxClockSetManual(100000, 0);
    vxbench::measureGrowth(state, { 1000, 10000, 100000 }, openXml<4>);
    vxClockSetReal();
}
BENCHMARK(TreeXmlIdsGrowth)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
