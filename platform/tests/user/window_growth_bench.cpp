// How the window layer's work grows with the number of sibling windows:
// many children of one shown window made visible one after another, as a
// form opening makes its fields, and destroyed one after another (from the
// first made to the last, from the last to the first, or all with their
// parent), as a form closing takes down its fields. Each destroyed child
// hands the area it covered back to its parent to be painted again.

#include "vx/win32.h"

#include "vxbench/growth_bench.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

constexpr int kCell = 8;
constexpr int kColumns = 120;
constexpr int kRows = 90;

void registerClass()
{
    static const bool registered = [] {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = u"GrowthBenchWindow";
        return RegisterClassW(&windowClass) != 0;
    }();
    (void)registered;
}

HWND makeParent()
{
    registerClass();
    return CreateWindowExW(0, u"GrowthBenchWindow", u"bench", WS_POPUP | WS_VISIBLE, 0, 0, kColumns * kCell,
        kRows * kCell, nullptr, nullptr, nullptr, nullptr);
}

// Visible children of the parent in rows of square cells of the given
// side; past the last row they start again at the top, over the first
// ones. Cells of 6 pixels take 19,200 children side by side, so that each
// child of the largest size costs what one of the smallest does.
constexpr int kSmallCell = 6;

void makeChildren(HWND parent, int64_t count, std::vector<HWND>& children, int cell = kCell)
{
    const int columns = kColumns * kCell / cell;
    const int rows = kRows * kCell / cell;
    children.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const int x = static_cast<int>(i % columns) * cell;
        const int y = static_cast<int>((i / columns) % rows) * cell;
        children.push_back(CreateWindowExW(0, u"GrowthBenchWindow", nullptr, WS_CHILD | WS_VISIBLE, x, y, cell, cell,
            parent, nullptr, nullptr, nullptr));
    }
}

void finish(HWND parent)
{
    if (parent)
        DestroyWindow(parent);
    MSG message {};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

void destroyChildren(int64_t count, vxbench::GrowthTimer& timer, int cell)
{
    HWND parent = makeParent();
    std::vector<HWND> children;
    makeChildren(parent, count, children, cell);
    timer.start();
    for (HWND child : children)
        DestroyWindow(child);
    timer.stop();
    finish(parent);
}

void createChildren(int64_t count, vxbench::GrowthTimer& timer)
{
    HWND parent = makeParent();
    std::vector<HWND> children;
    timer.start();
    makeChildren(parent, count, children, kSmallCell);
    timer.stop();
    finish(parent);
}

void destroyChildrenLastFirst(int64_t count, vxbench::GrowthTimer& timer)
{
    HWND parent = makeParent();
    std::vector<HWND> children;
    makeChildren(parent, count, children, kSmallCell);
    timer.start();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        DestroyWindow(*it);
    timer.stop();
    finish(parent);
}

void destroyWithParent(int64_t count, vxbench::GrowthTimer& timer)
{
    HWND parent = makeParent();
    std::vector<HWND> children;
    makeChildren(parent, count, children, kSmallCell);
    timer.start();
    DestroyWindow(parent);
    timer.stop();
    finish(nullptr);
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void DestroyChildrenGrowth(benchmark::State& state)
{
    vxbench::measureGrowth(state, { 250, 1000, 4000 },
        [](int64_t count, vxbench::GrowthTimer& timer) { destroyChildren(count, timer, kCell); });
}
BENCHMARK(DestroyChildrenGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr std::array<int64_t, 3> kSizes { 1000, 4000, 16000 };

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void CreateVisibleChildrenGrowth(benchmark::State& state)
{
    vxbench::measureGrowth(state, kSizes, createChildren);
}
BENCHMARK(CreateVisibleChildrenGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void DestroyChildrenFirstToLastGrowth(benchmark::State& state)
{
    vxbench::measureGrowth(
        state, kSizes, [](int64_t count, vxbench::GrowthTimer& timer) { destroyChildren(count, timer, kSmallCell); });
}
BENCHMARK(DestroyChildrenFirstToLastGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void DestroyChildrenLastToFirstGrowth(benchmark::State& state)
{
    vxbench::measureGrowth(state, kSizes, destroyChildrenLastFirst);
}
BENCHMARK(DestroyChildrenLastToFirstGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void DestroyChildrenWithParentGrowth(benchmark::State& state)
{
    vxbench::measureGrowth(state, kSizes, destroyWithParent);
}
BENCHMARK(DestroyChildrenWithParentGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
