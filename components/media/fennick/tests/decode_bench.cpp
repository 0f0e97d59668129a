// Decoding a 12-megapixel JPEG (4000 x 3000, colour, quality 90, made once
// by libjpeg) into a pixel map, side by side with TurboJPEG decoding the
// same stream to blue, green, red, x. Each side allocates its output for
// every decode (the pixel map as the decoder makes it, its pixels not
// zeroed first since every row is written; TurboJPEG's buffer as a
// zero-filled vector).
//
// decode_vs_turbojpeg times the two one after the other in alternating
// order; the counters give the medians in milliseconds and "ratio", our
// median divided by TurboJPEG's (the goal is 1.0 or less), "best_ratio"
// from the fastest run of each side, and "cpu_ratio", the ratio of the
// medians of the thread's processor time (page faults included), which a
// machine busy with other work disturbs far less than the clock on the
// wall.
//
// decode_3mp_vs_turbojpeg does the same for a 3-megapixel picture (2000 x
// 1500). Its 12 MB buffer is one the C library hands out again from its
// heap, pages already in place, once the first freed buffer of that size
// has raised its mapping threshold; the pixel map is a mapping of its own
// that takes the pages of the map freed before it, so that neither side
// pays for fresh pages after the first decode. The ratio shows what a
// program pays that decodes picture after picture of that size.

#include "jpeg_codec.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <time.h>

#include "jpeg_samples.h"
#include "tulbgui/pixmap.h"

namespace {

struct Picture {
    int width;
    int height;
    std::vector<unsigned char> stream;
};

Picture makePicture(int width, int height)
{
    return { width, height, jpegsamples::encode(width, height, {}, [width, height](int x, int y, unsigned char* rgb) {
                // Smooth gradients with some texture, like a photograph.
                rgb[0] = static_cast<unsigned char>((x * 255 / width + ((x * 7 + y * 13) & 15)) & 0xFF);
                rgb[1] = static_cast<unsigned char>((y * 255 / height + ((x * 5 + y * 3) & 31)) & 0xFF);
                rgb[2] = static_cast<unsigned char>(((x + y) * 255 / (width + height)) & 0xFF);
            }) };
}

const Picture& twelveMegapixels()
{
    static const Picture picture = makePicture(4000, 3000);
    return picture;
}

const Picture& threeMegapixels()
{
    static const Picture picture = makePicture(2000, 1500);
    return picture;
}

double milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double threadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// One decode's wall and processor time in milliseconds.
struct Times {
    double wall = 0;
    double processor = 0;
};

Times ours(const Picture& picture)
{
    const std::vector<unsigned char>& stream = picture.stream;
    const double processorStart = threadMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    HPIXMAP map = fennick::decodeJpeg(stream.data(), static_cast<qlong>(stream.size()), 0);
    const auto end = std::chrono::steady_clock::now();
    const double processorEnd = threadMilliseconds();
    if (!map)
        std::fprintf(stderr, "decode failed\n");
    GDIdeleteHPIXMAP(map);
    return { milliseconds(end - start), processorEnd - processorStart };
}

Times turbo(tjhandle decoder, const Picture& picture)
{
    const std::vector<unsigned char>& stream = picture.stream;
    const double processorStart = threadMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    std::vector<unsigned char> pixels(static_cast<size_t>(picture.width) * picture.height * 4);
    if (tjDecompress2(decoder, stream.data(), static_cast<unsigned long>(stream.size()), pixels.data(), picture.width,
            picture.width * 4, picture.height, TJPF_BGRX, 0)
        != 0)
        std::fprintf(stderr, "turbojpeg: %s\n", tjGetErrorStr2(decoder));
    benchmark::DoNotOptimize(pixels.data());
    const auto end = std::chrono::steady_clock::now();
    return { milliseconds(end - start), threadMilliseconds() - processorStart };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void decodeSideBySide(benchmark::State& state, const Picture& picture)
{
    tjhandle decoder = tjInitDecompress();
    std::vector<double> ourTimes;
    std::vector<double> peerTimes;
    std::vector<double> ourProcessor;
    std::vector<double> peerProcessor;
    auto keep = [](Times times, std::vector<double>& wall, std::vector<double>& processor) {
        wall.push_back(times.wall);
        processor.push_back(times.processor);
    };
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            keep(ours(picture), ourTimes, ourProcessor);
            keep(turbo(decoder, picture), peerTimes, peerProcessor);
        } else {
            keep(turbo(decoder, picture), peerTimes, peerProcessor);
            keep(ours(picture), ourTimes, ourProcessor);
        }
        oursFirst = !oursFirst;
    }
    tjDestroy(decoder);
    state.counters["cpu_ratio"] = median(ourProcessor) / median(peerProcessor);
    const double ourMedian = median(ourTimes);
    const double peerMedian = median(peerTimes);
    state.counters["ours_ms"] = ourMedian;
    state.counters["turbojpeg_ms"] = peerMedian;
    state.counters["ratio"] = ourMedian / peerMedian;
    state.counters["best_ratio"]
        = *std::min_element(ourTimes.begin(), ourTimes.end()) / *std::min_element(peerTimes.begin(), peerTimes.end());
    state.counters["stream_bytes"] = static_cast<double>(picture.stream.size());
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void decode_vs_turbojpeg(benchmark::State& state)
{
    decodeSideBySide(state, twelveMegapixels());
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void decode_3mp_vs_turbojpeg(benchmark::State& state)
{
    decodeSideBySide(state, threeMegapixels());
}

} // namespace

BENCHMARK(decode_vs_turbojpeg)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_3mp_vs_turbojpeg)->Iterations(40)->Unit(benchmark::kMillisecond);
