// Fills and copies of a 1920x1080 32-bit surface, against memset and
// memcpy of the same bytes. The counter "vs_memset" / "vs_memcpy" is the
// time of one drawing call divided by the time of the plain memory
// operation: 1.0 is memory speed.

#include "vx/win_gdi.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr size_t bytes = size_t(width) * height * 4;

struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    void* bits = nullptr;

    Surface()
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
    }
    ~Surface()
    {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

using Clock = std::chrono::steady_clock;

// Seconds per call of f, the best of several rounds.
template <typename F> double secondsPerCall(F&& f)
{
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        for (int i = 0; i < 10; ++i)
            f();
        double s = std::chrono::duration<double>(Clock::now() - start).count() / 10;
        best = std::min(best, s);
    }
    return best;
}

double memsetSeconds()
{
    static double seconds = [] {
        std::vector<uint8_t> buffer(bytes);
        return secondsPerCall([&] {
            std::memset(buffer.data(), 0x5A, bytes);
            benchmark::ClobberMemory();
        });
    }();
    return seconds;
}

double memcpySeconds()
{
    static double seconds = [] {
        std::vector<uint8_t> a(bytes, 1), b(bytes);
        return secondsPerCall([&] {
            std::memcpy(b.data(), a.data(), bytes);
            benchmark::ClobberMemory();
        });
    }();
    return seconds;
}

// Runs the drawing call as the benchmark and reports its ratio to the
// memory operation.
template <typename F> void measure(benchmark::State& state, double baseline, const char* counter, F&& draw)
{
    double total = 0;
    int64_t count = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        draw();
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(Clock::now() - start).count();
        ++count;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    if (count > 0)
        state.counters[counter] = (total / count) / baseline;
}

void BM_Memset(benchmark::State& state)
{
    std::vector<uint8_t> buffer(bytes);
    for (auto _ : state) {
        std::memset(buffer.data(), 0x5A, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_Memset);

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_Memcpy);

void BM_FillRectSolid(benchmark::State& state)
{
    Surface s;
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    RECT r { 0, 0, width, height };
    measure(state, memsetSeconds(), "vs_memset", [&] { FillRect(s.dc, &r, brush); });
    DeleteObject(brush);
}
BENCHMARK(BM_FillRectSolid);

// A pattern brush of one colour throughout (a monochrome pattern of all 0
// bits, drawn in the background colour), as the fields fill their lines.
void BM_FillRectUniformPattern(benchmark::State& state)
{
    Surface s;
    const uint8_t bits[16] = {};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, bits);
    HBRUSH brush = CreatePatternBrush(pattern);
    SetBkColor(s.dc, RGB(10, 20, 30));
    RECT r { 0, 0, width, height };
    measure(state, memsetSeconds(), "vs_memset", [&] { FillRect(s.dc, &r, brush); });
    DeleteObject(brush);
    DeleteObject(pattern);
}
BENCHMARK(BM_FillRectUniformPattern);

void BM_PatBltPatCopy(benchmark::State& state)
{
    Surface s;
    SelectObject(s.dc, GetStockObject(GRAY_BRUSH));
    measure(state, memsetSeconds(), "vs_memset", [&] { PatBlt(s.dc, 0, 0, width, height, PATCOPY); });
}
BENCHMARK(BM_PatBltPatCopy);

void BM_RectangleNoPen(benchmark::State& state)
{
    Surface s;
    SelectObject(s.dc, GetStockObject(NULL_PEN));
    SelectObject(s.dc, GetStockObject(GRAY_BRUSH));
    measure(state, memsetSeconds(), "vs_memset", [&] { Rectangle(s.dc, 0, 0, width + 1, height + 1); });
}
BENCHMARK(BM_RectangleNoPen);

void BM_BitBltSrcCopy(benchmark::State& state)
{
    Surface from, to;
    measure(state, memcpySeconds(), "vs_memcpy", [&] { BitBlt(to.dc, 0, 0, width, height, from.dc, 0, 0, SRCCOPY); });
}
BENCHMARK(BM_BitBltSrcCopy);

void BM_BitBltSrcCopyClipped(benchmark::State& state)
{
    // One clip rectangle that leaves a one-pixel border.
    Surface from, to;
    IntersectClipRect(to.dc, 1, 1, width - 1, height - 1);
    measure(state, memcpySeconds(), "vs_memcpy", [&] { BitBlt(to.dc, 0, 0, width, height, from.dc, 0, 0, SRCCOPY); });
}
BENCHMARK(BM_BitBltSrcCopyClipped);

// Not a fast path: the generic ternary evaluator, for comparison.
void BM_BitBltSrcAnd(benchmark::State& state)
{
    Surface from, to;
    measure(state, memcpySeconds(), "vs_memcpy", [&] { BitBlt(to.dc, 0, 0, width, height, from.dc, 0, 0, SRCAND); });
}
BENCHMARK(BM_BitBltSrcAnd);

} // namespace
