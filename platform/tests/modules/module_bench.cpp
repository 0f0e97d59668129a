// What one call of module loading costs: the calls a runtime instance makes
// through the platform layer each time it is set up and taken down (the
// stand-in libraries loaded by name, the executive by path, a score of
// functions looked up by name). Compare the instruction counts under
// callgrind, or the times pinned to one core, against an older build of
// vxplatform.so.

#include "vx/win32.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The stand-in libraries stay loaded for the whole run, as the first
// runtime instance of a page keeps them while later ones come and go.
HMODULE heldImageLibrary()
{
    static HMODULE held = LoadLibraryW(u"msimg32.dll");
    return held;
}

HMODULE heldGraphicsLibrary()
{
    static HMODULE held = LoadLibraryW(u"gdiplus.dll");
    return held;
}

// The path of the held graphics library as a caller spells it, with the
// other platform's suffix.
std::u16string graphicsLibraryPath()
{
    WCHAR buffer[4096] = {};
    DWORD length = GetModuleFileNameW(heldGraphicsLibrary(), buffer, 4096);
    std::u16string path(buffer, length);
    path.replace(path.size() - 3, 3, u".DLL");
    return path;
}

void BM_LoadLibrary_LoadedByName(benchmark::State& state)
{
    if (!heldImageLibrary()) {
        state.SkipWithError("msimg32.dll is not there");
        return;
    }
    for (auto _ : state) {
        HMODULE module = LoadLibraryW(u"msimg32.dll");
        benchmark::DoNotOptimize(module);
        FreeLibrary(module);
    }
}

void BM_LoadLibrary_LoadedByPath(benchmark::State& state)
{
    if (!heldGraphicsLibrary()) {
        state.SkipWithError("gdiplus.dll is not there");
        return;
    }
    const std::u16string path = graphicsLibraryPath();
    for (auto _ : state) {
        HMODULE module = LoadLibraryW(path.c_str());
        benchmark::DoNotOptimize(module);
        FreeLibrary(module);
    }
}

// The first load after the last free: a library that stays mapped is
// attached again, and detached by its free.
void BM_LoadLibrary_AttachAndDetach(benchmark::State& state)
{
    // Mapped once before the timing starts.
    if (HMODULE first = LoadLibraryW(u"comdlg32.dll"))
        FreeLibrary(first);
    for (auto _ : state) {
        HMODULE module = LoadLibraryW(u"comdlg32.dll");
        if (!module) {
            state.SkipWithError("comdlg32.dll is not there");
            return;
        }
        FreeLibrary(module);
    }
}

void BM_GetProcAddress(benchmark::State& state, const char* name)
{
    HMODULE module = heldGraphicsLibrary();
    if (!module) {
        state.SkipWithError("gdiplus.dll is not there");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(GetProcAddress(module, name));
}

} // namespace

BENCHMARK(BM_LoadLibrary_LoadedByName);
BENCHMARK(BM_LoadLibrary_LoadedByPath);
BENCHMARK(BM_LoadLibrary_AttachAndDetach);
BENCHMARK_CAPTURE(BM_GetProcAddress, ByName, "GdipCreateSolidFill");
BENCHMARK_CAPTURE(BM_GetProcAddress, Missing, "GdipNotThere");
