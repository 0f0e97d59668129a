// What one call of the window layer's message path costs: the calls a
// page's message loop and its window procedures make on every message.
// Compare the instruction counts under callgrind, or the times pinned to
// one core, against an older build of vxplatform.so.

#include "vx/win32.h"

#include <benchmark/benchmark.h>

namespace {

constexpr UINT kPing = WM_USER + 1;

LRESULT CALLBACK benchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kPing)
        return static_cast<LRESULT>(wParam + 1);
    return DefWindowProcW(window, message, wParam, lParam);
}

// One window of its own class, with a few properties as a page's windows
// carry them, for the whole run.
HWND benchWindow()
{
    static HWND window = [] {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = benchProcedure;
        windowClass.lpszClassName = u"MessageBenchWindow";
        RegisterClassW(&windowClass);
        HWND made = CreateWindowExW(
            0, u"MessageBenchWindow", u"bench", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        SetPropW(made, u"MessageBenchFirst", reinterpret_cast<HANDLE>(1));
        SetPropW(made, u"MessageBenchOwner", reinterpret_cast<HANDLE>(2));
        SetPropW(made, u"MessageBenchInstance", reinterpret_cast<HANDLE>(3));
        return made;
    }();
    return window;
}

void BM_GetProp(benchmark::State& state)
{
    HWND window = benchWindow();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetPropW(window, u"MessageBenchInstance"));
}

void BM_IsWindow(benchmark::State& state)
{
    HWND window = benchWindow();
    for (auto _ : state)
        benchmark::DoNotOptimize(IsWindow(window));
}

void BM_DefWindowProc_Unhandled(benchmark::State& state)
{
    HWND window = benchWindow();
    for (auto _ : state)
        benchmark::DoNotOptimize(DefWindowProcW(window, WM_USER + 100, 0, 0));
}

void BM_SendMessage_SameThread(benchmark::State& state)
{
    HWND window = benchWindow();
    WPARAM value = 0;
    for (auto _ : state)
        value = static_cast<WPARAM>(SendMessageW(window, kPing, value, 0));
    benchmark::DoNotOptimize(value);
}

void BM_PostPeekDispatch(benchmark::State& state)
{
    HWND window = benchWindow();
    MSG message {};
    for (auto _ : state) {
        PostMessageW(window, kPing, 1, 0);
        PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
        benchmark::DoNotOptimize(DispatchMessageW(&message));
    }
}

void BM_PeekMessage_Empty(benchmark::State& state)
{
    benchWindow();
    MSG message {};
    for (auto _ : state)
        benchmark::DoNotOptimize(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

} // namespace

BENCHMARK(BM_GetProp);
BENCHMARK(BM_IsWindow);
BENCHMARK(BM_DefWindowProc_Unhandled);
BENCHMARK(BM_SendMessage_SameThread);
BENCHMARK(BM_PostPeekDispatch);
BENCHMARK(BM_PeekMessage_Empty);
