// What one call of the window layer's message path costs: the calls a
// page's message loop and its window procedures make on every message.
// Compare the instruction counts under callgrind, or the times pinned to
// one core, against an older build of vxplatform.so.

#include "vx/win32.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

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

// A child window made, shown, moved and destroyed, as a page makes its
// progress window for each exchange.
void BM_ChildWindowLife(benchmark::State& state)
{
    HWND parent = benchWindow();
    for (auto _ : state) {
        HWND child = CreateWindowExW(
            0, u"MessageBenchWindow", nullptr, WS_CHILD, 10, 10, 50, 20, parent, nullptr, nullptr, nullptr);
        SetWindowPos(child, HWND_TOP, 20, 20, 60, 30, SWP_SHOWWINDOW);
        benchmark::DoNotOptimize(DestroyWindow(child));
    }
}

// A visible window invalidated with all its children while the parent
// also holds 32 hidden fields of eight windows each over the same place, as
// a form keeps the fields of its other pages.
void BM_InvalidateOverHiddenChildren(benchmark::State& state)
{
    benchWindow(); // registers the class
    HWND parent = CreateWindowExW(
        0, u"MessageBenchWindow", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    for (int field = 0; field < 32; ++field) {
        HWND hidden = CreateWindowExW(
            0, u"MessageBenchWindow", nullptr, WS_CHILD, 10, 10, 260, 120, parent, nullptr, nullptr, nullptr);
        for (int pane = 0; pane < 7; ++pane)
            CreateWindowExW(0, u"MessageBenchWindow", nullptr, WS_CHILD | WS_VISIBLE, 0, pane * 15, 260, 15, hidden,
                nullptr, nullptr, nullptr);
    }
    HWND shown = CreateWindowExW(
        0, u"MessageBenchWindow", nullptr, WS_CHILD | WS_VISIBLE, 10, 10, 260, 120, parent, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        ValidateRect(parent, nullptr);
        ValidateRect(shown, nullptr);
    }
    DestroyWindow(parent);
}

void BM_CriticalSection(benchmark::State& state)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    for (auto _ : state) {
        EnterCriticalSection(&section);
        LeaveCriticalSection(&section);
    }
    DeleteCriticalSection(&section);
}

// A message posted to a thread that waits for it, and its answer posted
// back: two wake-ups of a waiting thread through the message queues.
void BM_PostToWaitingThread_RoundTrip(benchmark::State& state)
{
    const DWORD self = GetCurrentThreadId();
    MSG message {};
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    std::atomic<DWORD> other { 0 };
    std::thread echo([&] {
        MSG m {};
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        other = GetCurrentThreadId();
        other.notify_all();
        while (GetMessageW(&m, nullptr, 0, 0) > 0)
            PostThreadMessageW(self, kPing, m.wParam, 0);
    });
    other.wait(0);
    for (auto _ : state) {
        PostThreadMessageW(other, kPing, 1, 0);
        GetMessageW(&message, nullptr, 0, 0);
    }
    PostThreadMessageW(other, WM_QUIT, 0, 0);
    echo.join();
}

} // namespace

BENCHMARK(BM_GetProp);
BENCHMARK(BM_IsWindow);
BENCHMARK(BM_DefWindowProc_Unhandled);
BENCHMARK(BM_SendMessage_SameThread);
BENCHMARK(BM_PostPeekDispatch);
BENCHMARK(BM_PeekMessage_Empty);
BENCHMARK(BM_ChildWindowLife);
BENCHMARK(BM_InvalidateOverHiddenChildren);
BENCHMARK(BM_CriticalSection);
BENCHMARK(BM_PostToWaitingThread_RoundTrip);
