#pragma once

// How a piece of work grows with its size: one benchmark runs it at three
// sizes in turn and reports the seconds of each and the factor from one
// size to the next. Work whose cost grows linearly grows by the factor of
// the sizes; a factor near its square shows a step that walks what it has
// already done.
//
// The measured part is timed by the work itself (setup, such as building
// the input, stays outside), in processor time of the whole process (every
// thread of the work counts; time the process spends waiting for a core
// that others use does not). The largest size runs once untimed before,
// so that libraries, fonts and caches are loaded and the heap has grown to
// what the work needs before any size is timed; freed memory stays in the
// heap (large blocks included) for the next size. Otherwise the size that
// first outgrows the heap pays for touching fresh pages, which some
// machines charge tens of microseconds each: the sizes before it reuse
// pages and run free of it, and the growth measures the pages, not the
// work. The minor page faults of each size's measured part are reported
// ("f1", "f2", "f3") to show what is left of them.
//
// Run with a cold heap (Heap::Cold), the work goes without that warm-up and
// with the allocator's own settings, as in a process that does it once; the
// figures then include the fresh pages. Such a benchmark must be the first
// to run in its process (registered before the others of its program): one
// run after another finds the heap already grown.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <string>

namespace vxbench {

enum class Heap { Warm, Cold };

// Times the measured part of some work: start() and stop() around it.
class GrowthTimer {
public:
    void start()
    {
        m_started = now();
        m_faultsAtStart = faults();
    }
    void stop()
    {
        m_seconds += now() - m_started;
        m_faults += faults() - m_faultsAtStart;
    }
    double seconds() const { return m_seconds; }
    long pageFaults() const { return m_faults; }

private:
    static long faults()
    {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    }

    static double now()
    {
        timespec time {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
    }

    double m_started = 0;
    double m_seconds = 0;
    long m_faultsAtStart = 0;
    long m_faults = 0;
};

// Runs work(size, timer) for each size in each iteration and sets the
// counters: the mean seconds of each size ("s1", "s2", "s3",
// the sizes in the benchmark's label), its mean page faults ("f1", "f2",
// "f3") and the growth from the first to the second and from the second
// to the third ("x12", "x23"). The benchmark's own time is that of all
// three.
template <typename Work>
void measureGrowth(benchmark::State& state, const std::array<int64_t, 3>& sizes, Work work, Heap heap = Heap::Warm)
{
    if (heap == Heap::Warm) {
        // The largest block the heap may be asked to keep rather than map
        // (the most the allocator takes), and no trimming of what is freed.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        GrowthTimer warmUp;
        work(sizes[2], warmUp);
    }
    std::array<double, 3> seconds {};
    std::array<double, 3> faults {};
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            GrowthTimer timer;
            work(sizes[i], timer);
            seconds[i] += timer.seconds();
            faults[i] += static_cast<double>(timer.pageFaults());
        }
    }
    const auto rounds = static_cast<double>(state.iterations());
    for (size_t i = 0; i < sizes.size(); ++i) {
        state.counters["s" + std::to_string(i + 1)] = seconds[i] / rounds;
        state.counters["f" + std::to_string(i + 1)] = faults[i] / rounds;
    }
    state.counters["x12"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
    state.counters["x23"] = seconds[1] > 0 ? seconds[2] / seconds[1] : 0;
    state.SetLabel(std::to_string(sizes[0]) + "/" + std::to_string(sizes[1]) + "/" + std::to_string(sizes[2]));
}

} // namespace vxbench
