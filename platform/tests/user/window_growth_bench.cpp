// How the window layer's work grows with the number of sibling windows:
// many children of one shown window destroyed one after another, as a form
// closing takes down its fields. Each destroyed child hands the area it
// covered back to its parent to be painted again.

#include "vx/win32.h"

#include "testsupport/growth_bench.h"

#include <benchmark/benchmark.h>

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

void destroyChildren(int64_t count, testsupport::GrowthTimer& timer)
{
    registerClass();
    HWND parent = CreateWindowExW(0, u"GrowthBenchWindow", u"bench", WS_POPUP | WS_VISIBLE, 0, 0, kColumns * kCell,
        kRows * kCell, nullptr, nullptr, nullptr, nullptr);
    std::vector<HWND> children;
    children.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const int x = static_cast<int>(i % kColumns) * kCell;
        const int y = static_cast<int>((i / kColumns) % kRows) * kCell;
        children.push_back(CreateWindowExW(0, u"GrowthBenchWindow", nullptr, WS_CHILD | WS_VISIBLE, x, y, kCell, kCell,
            parent, nullptr, nullptr, nullptr));
    }
    timer.start();
    for (HWND child : children)
        DestroyWindow(child);
    timer.stop();
    DestroyWindow(parent);
    MSG message {};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

void DestroyChildrenGrowth(benchmark::State& state)
{
    testsupport::measureGrowth(state, { 250, 1000, 4000 }, destroyChildren);
}
BENCHMARK(DestroyChildrenGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
