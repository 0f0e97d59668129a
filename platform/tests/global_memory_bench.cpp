// What the memory-handle calls cost: a small block made, locked, unlocked
// and freed as a runtime instance does with the handles of its lists and
// requests, and a lock and unlock of a block that lives on.

#include "vx/win32.h"

#include <benchmark/benchmark.h>

namespace {

void BM_GlobalAlloc_LockUnlockFree(benchmark::State& state)
{
    for (auto _ : state) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
        benchmark::DoNotOptimize(GlobalLock(block));
        GlobalUnlock(block);
        GlobalFree(block);
    }
}

void BM_GlobalLock_Unlock(benchmark::State& state)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GlobalLock(block));
        GlobalUnlock(block);
    }
    GlobalFree(block);
}

} // namespace

BENCHMARK(BM_GlobalAlloc_LockUnlockFree);
BENCHMARK(BM_GlobalLock_Unlock);
