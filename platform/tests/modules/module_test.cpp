// Loading libraries by the names of the other platform, entry procedures,
// reference counts with DllMain, and module handles of linked code.

#include "module_test_support.h"
#include "vx/handles.h"
#include "vx/resource_file.h"
#include "vx/win_error.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"
#include "vx/win_user.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vx::test;
using EntryProc = int32_t (*)(void* window, int32_t message, uint32_t wParam, int32_t lParam, void* info);

std::string traceEntry(const char* event, HMODULE module)
{
    return std::string(event) + " " + std::to_string(vxHandleId(module)) + ";";
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("VXTESTLIB_TRACE");
        ::unsetenv("VXTESTLIB_REFUSE_ATTACH");
        ASSERT_EQ(GetModuleHandleW(u"vxtestlib.dll"), nullptr) << "an earlier test left the test library loaded";
    }
    void TearDown() override { ::unsetenv("VXTESTLIB_REFUSE_ATTACH"); }
};

TEST_F(ModuleTest, LoadsByWindowsNameAndCallsTheEntryNamedByString31000)
{
    HMODULE library = LoadLibraryW(u"VXTESTLIB.DLL");
    ASSERT_NE(library, nullptr) << GetLastError();

    // As a component loader does it: the entry's name is string 31000, each
    // unit narrowed to a byte.
    WCHAR wideName[81];
    int length = LoadStringW(library, 31000, wideName, 81);
    ASSERT_EQ(std::u16string_view(wideName, static_cast<size_t>(length)), u"TestLibWndProc");
    auto entry = reinterpret_cast<EntryProc>(GetProcAddress(library, narrow(wideName).c_str()));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(nullptr, 0x310000, 0, 0, nullptr), 1);
    EXPECT_EQ(entry(nullptr, 0x90000, 3, 4, nullptr), 10);

    EXPECT_EQ(dllMainTrace(), traceEntry("attach", library));
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(dllMainTrace(), traceEntry("attach", library) + traceEntry("detach", library));
    EXPECT_EQ(GetModuleHandleW(u"vxtestlib.dll"), nullptr);
}

// A library linked never to be unmapped keeps its handle and its statics
// from one load to the next, but its code sees each load and each last free
// as the other platform shows them: an attach, then a detach, every time;
// a refused attach fails that load.
TEST_F(ModuleTest, ALibraryThatStaysMappedIsAttachedAndDetachedOnEveryLoad)
{
    HMODULE first = LoadLibraryW(u"VXTESTLIBKEPT.DLL");
    ASSERT_NE(first, nullptr) << GetLastError();
    ASSERT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleW(u"vxtestlibkept.dll"), nullptr) << "freed, though still mapped";
    const std::string cycle = traceEntry("attach", first) + traceEntry("detach", first);
    EXPECT_EQ(dllMainTrace(), cycle);

    HMODULE second = LoadLibraryW(u"VXTESTLIBKEPT.DLL");
    EXPECT_EQ(second, first);
    HMODULE shared = LoadLibraryW(u"vxtestlibkept.so");
    EXPECT_EQ(shared, first);
    HMODULE byPath = LoadLibraryW((widen(binFolder()) + u"/vxtestlibkept.so").c_str());
    EXPECT_EQ(byPath, first);
    ASSERT_TRUE(FreeLibrary(byPath));
    // The library finds its own module, again and again, on every load.
    auto ownModule = reinterpret_cast<HMODULE (*)()>(GetProcAddress(second, "vxTestLibModule"));
    ASSERT_NE(ownModule, nullptr);
    EXPECT_EQ(ownModule(), first);
    EXPECT_EQ(ownModule(), first);
    EXPECT_EQ(dllMainTrace(), cycle + traceEntry("attach", first)) << "only the first load attaches";
    EXPECT_EQ(GetModuleHandleW(u"vxtestlibkept.dll"), first);
    ASSERT_TRUE(FreeLibrary(shared));
    ASSERT_TRUE(FreeLibrary(second));
    EXPECT_EQ(dllMainTrace(), cycle + cycle);

    ::setenv("VXTESTLIB_REFUSE_ATTACH", "1", 1);
    EXPECT_EQ(LoadLibraryW(u"VXTESTLIBKEPT.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_EQ(dllMainTrace(), cycle + cycle + cycle);
    ::unsetenv("VXTESTLIB_REFUSE_ATTACH");
    HMODULE again = LoadLibraryW(u"VXTESTLIBKEPT.DLL");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(reinterpret_cast<HMODULE (*)()>(GetProcAddress(again, "vxTestLibModule"))(), first);
    ASSERT_TRUE(FreeLibrary(again));
    EXPECT_EQ(dllMainTrace(), cycle + cycle + cycle + cycle);
}

// A library that is never unmapped, loaded by path, is found by that path
// only while its file is there, and is the same library when it is back.
TEST_F(ModuleTest, ALibraryThatStaysMappedIsFoundByPathOnlyWhileItsFileIsThere)
{
    const std::filesystem::path folder = dataFolder() / "kept";
    std::filesystem::create_directories(folder);
    // A new file, never one rewritten in place: a copy from an earlier run
    // of this test in this process is still mapped.
    std::filesystem::remove(folder / "keptcopy.so");
    std::filesystem::copy_file(std::filesystem::path(binFolder()) / "vxtestlibkept.so", folder / "keptcopy.so");
    const std::u16string path = widen((folder / "KEPTCOPY.DLL").string());

    HMODULE first = LoadLibraryW(path.c_str());
    ASSERT_NE(first, nullptr) << GetLastError();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LoadLibraryW(path.c_str()), first);
    std::filesystem::rename(folder / "keptcopy.so", folder / "moved.so");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    std::filesystem::rename(folder / "moved.so", folder / "keptcopy.so");
    EXPECT_EQ(LoadLibraryW(path.c_str()), first);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(dllMainTrace(), traceEntry("attach", first) + traceEntry("detach", first));
}

// Every spelling of the name finds the one file and the one handle; DllMain
// sees one attach for the first load and one detach for the last free.
TEST_F(ModuleTest, NamesOfOneFileShareAHandleAndItsReferenceCount)
{
    const std::u16string bin = widen(binFolder());
    const std::u16string names[] = {
        u"VXTESTLIB.DLL",
        u"vxtestlib.dll",
        u"vxtestlib",
        u"vxtestlib.so",
        u"VxTestLib.Dll",
        bin + u"\\VXTESTLIB.DLL",
        bin + u"/vxtestlib.so",
        u"./VXTESTLIB.DLL",
    };
    std::vector<HMODULE> handles;
    for (const auto& name : names) {
        handles.push_back(LoadLibraryW(name.c_str()));
        ASSERT_NE(handles.back(), nullptr) << narrow(name) << ": " << GetLastError();
        EXPECT_EQ(handles.back(), handles.front()) << narrow(name);
    }
    HMODULE library = handles.front();
    EXPECT_EQ(dllMainTrace(), traceEntry("attach", library));
    EXPECT_EQ(GetModuleHandleW(u"VXTESTLIB.DLL"), library);
    EXPECT_EQ(GetModuleHandleA("vxtestlib"), library);

    for (size_t i = 1; i < handles.size(); ++i)
        EXPECT_TRUE(FreeLibrary(handles[i]));
    EXPECT_EQ(GetModuleHandleW(u"vxtestlib.dll"), library) << "still one reference";
    EXPECT_EQ(dllMainTrace(), traceEntry("attach", library));

    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(dllMainTrace(), traceEntry("attach", library) + traceEntry("detach", library));
    EXPECT_EQ(GetModuleHandleW(u"vxtestlib.dll"), nullptr);

    // The handle retired with the last reference.
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(library));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    WCHAR text[16];
    EXPECT_EQ(LoadStringW(library, 1000, text, 16), 0);

    // Loading again is a new attach with a new handle.
    HMODULE again = LoadLibraryA("VXTESTLIB.DLL");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, library);
    EXPECT_EQ(GetModuleHandleW(u"vxtestlib.dll"), again) << "an answer from before the reload";
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_EQ(GetModuleHandleW(u"vxtestlib.dll"), nullptr);
}

// A class registered by a library, with its own instance or with none, goes
// when the library is unloaded: the next load registers it again and its
// windows run the new load's procedure.
TEST_F(ModuleTest, WindowClassesOfALibraryGoWithIt)
{
    using RegisterClassProc = ATOM (*)(HINSTANCE);
    for (bool ownInstance : { false, true }) {
        SCOPED_TRACE(ownInstance ? "own instance" : "no instance");
        for (int load = 0; load < 2; ++load) {
            HMODULE library = LoadLibraryW(u"VXTESTLIB.DLL");
            ASSERT_NE(library, nullptr);
            auto registerClass = reinterpret_cast<RegisterClassProc>(GetProcAddress(library, "vxTestLibRegisterClass"));
            ASSERT_NE(registerClass, nullptr);
            const HINSTANCE instance = ownInstance ? library : nullptr;
            ASSERT_NE(registerClass(instance), 0) << "load " << load << ": " << GetLastError();
            HWND window
                = CreateWindowExW(0, u"VxTestLibClass", u"", 0, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(SendMessageW(window, 0x8001, 0, 0), 41);
            EXPECT_TRUE(DestroyWindow(window));
            EXPECT_TRUE(FreeLibrary(library));
            WNDCLASSW info {};
            EXPECT_FALSE(GetClassInfoW(instance, u"VxTestLibClass", &info)) << "load " << load;
            EXPECT_EQ(CreateWindowExW(0, u"VxTestLibClass", u"", 0, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr),
                nullptr);
        }
    }
}

// Threads that load, use and free the library at once: DllMain calls never
// overlap and come in attach/detach pairs, and the last free unloads.
TEST_F(ModuleTest, ConcurrentLoadsAndFreesKeepTheCountRight)
{
    // The library that stays mapped is found again by the name remembered
    // from an earlier load.
    for (const char16_t* name : { u"VXTESTLIB.DLL", u"VXTESTLIBKEPT.DLL" }) {
        ::unsetenv("VXTESTLIB_TRACE");
        std::vector<std::thread> threads;
        threads.reserve(8);
        std::atomic<int> failures { 0 };
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&failures, name] {
                for (int i = 0; i < 40; ++i) {
                    HMODULE library = LoadLibraryW(name);
                    WCHAR text[16];
                    if (!library || LoadStringW(library, 1000, text, 16) != 9 || !FreeLibrary(library))
                        ++failures;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0) << narrow(name);
        EXPECT_EQ(GetModuleHandleW(name), nullptr) << narrow(name);

        std::string trace = dllMainTrace();
        ASSERT_FALSE(trace.empty()) << narrow(name);
        bool attached = false;
        for (size_t at = 0; at < trace.size();) {
            size_t end = trace.find(';', at);
            std::string event = trace.substr(at, trace.find(' ', at) - at);
            EXPECT_EQ(event, attached ? "detach" : "attach") << trace;
            attached = !attached;
            at = end + 1;
        }
        EXPECT_FALSE(attached) << narrow(name);
    }
}

// A thread that asks for the library's handle while another loads and
// frees it gets the handle or nothing: the object it found is never read
// after its unload, and a record it makes is that of a loaded object, with
// the object's resources.
TEST_F(ModuleTest, HandleLookupsRaceLoadsAndFreesOfTheSameLibrary)
{
    std::atomic<bool> done { false };
    std::vector<std::thread> askers;
    askers.reserve(4);
    for (int t = 0; t < 4; ++t) {
        askers.emplace_back([&done] {
            while (!done.load()) {
                GetModuleHandleW(u"vxtestlib.dll");
                std::this_thread::yield();
            }
        });
    }
    int failures = 0;
    for (int i = 0; i < 2000; ++i) {
        if (i % 64 == 0)
            ::unsetenv("VXTESTLIB_TRACE"); // the trace of DllMain grows with every load
        HMODULE library = LoadLibraryW(u"VXTESTLIB.DLL");
        WCHAR text[16];
        if (!library || LoadStringW(library, 1000, text, 16) != 9 || !FreeLibrary(library))
            ++failures;
    }
    done = true;
    for (auto& asker : askers)
        asker.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(GetModuleHandleW(u"vxtestlib.dll"), nullptr);
}

TEST_F(ModuleTest, RefusedAttachFailsTheLoadAfterADetach)
{
    ::setenv("VXTESTLIB_REFUSE_ATTACH", "1", 1);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"VXTESTLIB.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    std::string trace = dllMainTrace();
    ASSERT_TRUE(trace.starts_with("attach ")) << trace;
    std::string id = trace.substr(7, trace.find(';') - 7);
    EXPECT_EQ(trace, "attach " + id + ";detach " + id + ";");
    EXPECT_EQ(GetModuleHandleW(u"vxtestlib.dll"), nullptr);
}

// The library's static destructor, run while the system unloads it, stops
// a thread of its own and waits for it: the thread leaves the library's
// code, ends and is joined while the unload goes on, and the wait ends.
TEST_F(ModuleTest, AThreadOfTheLibraryEndsWhileItsUnloadWaitsForIt)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ::unsetenv("VXTESTLIB_TRACE");
        HMODULE library = LoadLibraryW(u"VXTESTLIB.DLL");
        ASSERT_NE(library, nullptr);
        auto start = reinterpret_cast<BOOL (*)()>(GetProcAddress(library, "vxTestLibStartWorker"));
        ASSERT_NE(start, nullptr);
        ASSERT_TRUE(start());
        const std::string id = std::to_string(vxHandleId(library));
        EXPECT_TRUE(FreeLibrary(library));
        std::string expected = "attach " + id;
        expected.append(";detach ").append(id).append(";worker 0 17;");
        EXPECT_EQ(dllMainTrace(), expected);
        EXPECT_EQ(GetModuleHandleW(u"vxtestlib.dll"), nullptr);
    }
}

// The last FreeLibrary takes the library out of the process, even one with
// static data of an inline template seen by every library: loaded again, it
// is mapped afresh and its statics are made anew.
TEST_F(ModuleTest, ALibraryFreedForTheLastTimeIsUnmappedAndLoadsAfresh)
{
    const std::string path = std::filesystem::canonical(std::filesystem::path(binFolder()) / "vxtestlib.so").string();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        HMODULE library = LoadLibraryW(u"VXTESTLIB.DLL");
        ASSERT_NE(library, nullptr);
        auto constructions = reinterpret_cast<int (*)()>(GetProcAddress(library, "vxTestLibConstructions"));
        ASSERT_NE(constructions, nullptr);
        EXPECT_EQ(constructions(), 1);
        EXPECT_TRUE(FreeLibrary(library));
        void* still = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << "still mapped after its last FreeLibrary";
        if (still)
            ::dlclose(still);
    }
}

// A library that something else holds (here a dlopen of the host's own)
// stays mapped after its last FreeLibrary, which detached it: the next
// LoadLibrary attaches it again and the next last FreeLibrary detaches it.
TEST_F(ModuleTest, ALibraryHeldElsewhereIsAttachedAgainWhenLoadedAgain)
{
    const std::string path = std::filesystem::canonical(std::filesystem::path(binFolder()) / "vxtestlib.so").string();
    HMODULE first = LoadLibraryW(u"VXTESTLIB.DLL");
    ASSERT_NE(first, nullptr);
    void* holder = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(holder, nullptr);
    const std::string firstEvents = traceEntry("attach", first) + traceEntry("detach", first);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(dllMainTrace(), firstEvents);

    HMODULE second = LoadLibraryW(u"VXTESTLIB.DLL");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(dllMainTrace(), firstEvents + traceEntry("attach", second));
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(dllMainTrace(), firstEvents + traceEntry("attach", second) + traceEntry("detach", second));
    ::dlclose(holder);
    EXPECT_EQ(::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST_F(ModuleTest, LoadFailuresGiveTheirErrorCodes)
{
    std::filesystem::path folder = dataFolder();
    writeBytes(folder / "notalib.so", { 'n', 'o', 't', ' ', 'E', 'L', 'F' });
    // A file whose start no one can read, root neither.
    std::filesystem::remove(folder / "unreadable.so");
    std::filesystem::create_symlink("/proc/self/mem", folder / "unreadable.so");

    // `said` is a part of what the system loader said (vxLastLoadFailure);
    // a file that is not there has it empty.
    struct Case {
        std::u16string name;
        DWORD error;
        std::string said;
    };
    const Case cases[] = {
        { u"NOSUCHLIB.DLL", ERROR_MOD_NOT_FOUND, "" },
        { u"/no/such/folder/vxtestlib.dll", ERROR_MOD_NOT_FOUND, "" },
        { u"", ERROR_MOD_NOT_FOUND, "" },
        { u"C:\\", ERROR_MOD_NOT_FOUND, "" },
        { widen((folder / "NOTALIB.DLL").string()), ERROR_BAD_EXE_FORMAT, "notalib.so" },
        { widen((folder / "unreadable.so").string()), ERROR_ACCESS_DENIED, "cannot read" },
    };
    for (const auto& test : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(test.name.c_str()), nullptr) << narrow(test.name);
        EXPECT_EQ(GetLastError(), test.error) << narrow(test.name);
        const std::string said = vxLastLoadFailure();
        if (test.said.empty())
            EXPECT_EQ(said, "") << narrow(test.name);
        else
            EXPECT_NE(said.find(test.said), std::string::npos) << narrow(test.name) << ": " << said;
    }
    std::filesystem::remove(folder / "unreadable.so");
    // A file found by that name before and removed since is missing.
    std::filesystem::remove(folder / "notalib.so");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(widen((folder / "NOTALIB.DLL").string()).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetModuleHandleW(u"NOSUCHLIB.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// A bare name is never looked for in the current folder, which is wherever
// the program was started: a library left in a download folder must not
// run by its name. Named with that folder, the same file loads.
TEST_F(ModuleTest, ABareNameIsNeverTakenFromTheCurrentFolder)
{
    const std::filesystem::path folder = dataFolder() / "started_here";
    std::filesystem::create_directories(folder);
    std::filesystem::remove(folder / "vxcwdcopy.so");
    std::filesystem::copy_file(std::filesystem::path(binFolder()) / "vxtestlib.so", folder / "vxcwdcopy.so");
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    SetLastError(0);
    HMODULE bare = LoadLibraryW(u"VXCWDCOPY.DLL");
    const DWORD bareError = GetLastError();
    HMODULE withFolder = LoadLibraryW(u"./VXCWDCOPY.DLL");
    std::filesystem::current_path(saved);
    EXPECT_EQ(bare, nullptr);
    EXPECT_EQ(bareError, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    ASSERT_NE(withFolder, nullptr) << GetLastError();
    EXPECT_TRUE(FreeLibrary(withFolder));
    if (bare)
        FreeLibrary(bare);
}

// The system's own kernel, window and drawing libraries are this layer, in
// any case and with any suffix; a name of ours with a version after ".so"
// is looked for as given, never as "<name>.so" (here a file that is no
// library, which would fail the load).
TEST_F(ModuleTest, SystemLibraryNamesAndVersionedNamesMapToTheirFiles)
{
    const std::filesystem::path folder = dataFolder() / "versioned";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::filesystem::path(binFolder()) / "vxtestlib.so", folder / "pick.so.1",
        std::filesystem::copy_options::overwrite_existing);
    writeBytes(folder / "pick.so.so", { 'n', 'o', 't', ' ', 'E', 'L', 'F' });

    const HMODULE platform = vxModuleOfAddress(reinterpret_cast<const void*>(&LoadLibraryW));
    ASSERT_NE(platform, nullptr);
    for (const char16_t* name : { u"USER32.DLL", u"gdi32", u"Kernel32.dll" }) {
        HMODULE module = LoadLibraryW(name);
        EXPECT_EQ(module, platform) << narrow(name);
        if (module)
            FreeLibrary(module);
    }
    // A name ending in ".so" or with a version after it is a file name of
    // ours, whatever its stem.
    for (const char16_t* name : { u"user32x.dll", u"user32.SO", u"kernel32.so.2" }) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(name), nullptr) << narrow(name);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << narrow(name);
    }

    for (const char* file : { "pick.so.1", "PICK.SO.1" }) {
        const std::u16string path = widen((folder / file).string());
        HMODULE module = LoadLibraryW(path.c_str());
        ASSERT_NE(module, nullptr) << file << ": " << GetLastError();
        WCHAR found[4096] = {};
        ASSERT_GT(GetModuleFileNameW(module, found, 4096), 0u);
        EXPECT_TRUE(narrow(found).ends_with("/pick.so.1")) << narrow(found);
        EXPECT_TRUE(FreeLibrary(module));
    }
    std::filesystem::remove_all(folder);
}

TEST_F(ModuleTest, GetProcAddressFindsOnlyWhatTheModuleItselfExports)
{
    HMODULE library = LoadLibraryW(u"vxtestlib.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(GetProcAddress(library, "TestLibWndProc"), nullptr);
    EXPECT_NE(GetProcAddress(library, "DllMain"), nullptr);

    // GetLastError is reachable through the library's dependencies only;
    // vxTestLibHidden is defined in the library but not exported.
    // Asked twice: a name found missing stays missing once remembered.
    const char* const missing[]
        = { "GetLastError", "vxTestLibHidden", "NoSuchProcedure", "", nullptr, MAKEINTRESOURCEA(1) };
    for (int round = 0; round < 2; ++round) {
        for (const char* name : missing) {
            SetLastError(0);
            EXPECT_EQ(GetProcAddress(library, name), nullptr) << (IS_INTRESOURCE(name) ? "(ordinal)" : name);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
        }
    }

    // The library that does define it finds it.
    HMODULE platform = GetModuleHandleW(u"VXPLATFORM.DLL");
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(GetProcAddress(platform, "GetLastError"), reinterpret_cast<FARPROC>(&GetLastError));

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(vxHandleFromId(12345)), "DllMain"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // Freed, the handle finds nothing; loaded again, an address found
    // lies in the new mapping, never one remembered from the old one.
    EXPECT_TRUE(FreeLibrary(library));
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(library, "TestLibWndProc"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HMODULE again = LoadLibraryW(u"vxtestlib.dll");
    ASSERT_NE(again, nullptr);
    FARPROC procedure = GetProcAddress(again, "TestLibWndProc");
    ASSERT_NE(procedure, nullptr);
    EXPECT_EQ(vxModuleOfAddress(reinterpret_cast<const void*>(procedure)), again);
    EXPECT_EQ(GetProcAddress(again, "TestLibWndProc"), procedure);
    EXPECT_TRUE(FreeLibrary(again));
}

// vxThisModule is hidden in each object that uses it, so every library and
// the program see their own module.
TEST_F(ModuleTest, EachLibraryAndTheProgramHaveTheirOwnModule)
{
    HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(vxThisModule(), program);
    EXPECT_EQ(GetModuleHandleA(nullptr), program);

    HMODULE platform = GetModuleHandleW(u"vxplatform.dll");
    ASSERT_NE(platform, nullptr);
    EXPECT_NE(platform, program);
    EXPECT_EQ(vxModuleOfAddress(reinterpret_cast<const void*>(&GetLastError)), platform);

    HMODULE library = LoadLibraryW(u"VXTESTLIB.DLL");
    ASSERT_NE(library, nullptr);
    auto libraryModule = reinterpret_cast<HMODULE (*)()>(GetProcAddress(library, "vxTestLibModule"));
    ASSERT_NE(libraryModule, nullptr);
    EXPECT_EQ(libraryModule(), library);
    EXPECT_EQ(vxModuleOfAddress(reinterpret_cast<const void*>(libraryModule)), library);
    // Its constructors, run inside the system loader, saw the same handle
    // and could read their own strings.
    auto moduleAtLoad = reinterpret_cast<HMODULE (*)(LPCWSTR*)>(GetProcAddress(library, "vxTestLibModuleAtLoad"));
    ASSERT_NE(moduleAtLoad, nullptr);
    LPCWSTR nameAtLoad = nullptr;
    EXPECT_EQ(moduleAtLoad(&nameAtLoad), library);
    EXPECT_EQ(std::u16string(nameAtLoad), u"VXTESTLIB");
    EXPECT_EQ(dllMainTrace(), traceEntry("attach", library)) << "DllMain saw another handle";
    EXPECT_TRUE(FreeLibrary(library));

    // A linked library is loaded by LoadLibrary without a DllMain, keeps its
    // handle through FreeLibrary and stays usable.
    EXPECT_EQ(LoadLibraryW(u"VXPLATFORM.DLL"), platform);
    EXPECT_TRUE(FreeLibrary(platform));
    EXPECT_TRUE(FreeLibrary(platform));
    EXPECT_EQ(GetModuleHandleW(u"vxplatform.so"), platform);
    EXPECT_NE(GetProcAddress(platform, "SetLastError"), nullptr);

    EXPECT_EQ(vxModuleOfAddress(nullptr), nullptr);
}

TEST_F(ModuleTest, GetModuleFileNameGivesThePathAndTruncates)
{
    HMODULE library = LoadLibraryW(u"VXTESTLIB.DLL");
    ASSERT_NE(library, nullptr);
    const std::string expected
        = std::filesystem::canonical(std::filesystem::path(binFolder()) / "vxtestlib.so").string();

    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(library, path, MAX_PATH);
    EXPECT_EQ(narrow(std::u16string_view(path, length)), expected);
    char ansi[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(library, ansi, MAX_PATH), expected.size());
    EXPECT_EQ(std::string(ansi), expected);

    SetLastError(0);
    WCHAR small[5];
    EXPECT_EQ(GetModuleFileNameW(library, small, 5), 5u);
    EXPECT_EQ(std::u16string(small), widen(expected.substr(0, 4)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    EXPECT_EQ(narrow(std::u16string_view(path, length)), std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(GetModuleFileNameW(library, path, MAX_PATH), 0u);
}

// A loader decides from the version text whether to load a library at all,
// so reading it must neither load the library nor run its code.
TEST_F(ModuleTest, VersionIsReadFromTheFileWithoutLoadingIt)
{
    const std::u16string file = widen(binFolder()) + u"/VXTESTLIB.DLL";
    WCHAR version[257];
    int length = vxReadResourceStringFromFile(file.c_str(), 31020, version, 257);
    EXPECT_EQ(std::u16string_view(version, static_cast<size_t>(length)), u"VER 7 15 %%TULB_VER%%");
    EXPECT_EQ(GetModuleHandleW(u"vxtestlib.dll"), nullptr);

    // The same through a data-file load.
    HMODULE data = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr) << GetLastError();
    EXPECT_EQ(LoadStringW(data, 31020, version, 257), length);
    EXPECT_EQ(std::u16string(version), u"VER 7 15 %%TULB_VER%%");
    EXPECT_EQ(GetProcAddress(data, "TestLibWndProc"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetModuleHandleW(u"vxtestlib.dll"), nullptr);
    WCHAR path[MAX_PATH];
    const DWORD pathLength = GetModuleFileNameW(data, path, MAX_PATH);
    EXPECT_EQ(narrow(std::u16string_view(path, pathLength)),
        std::filesystem::canonical(std::filesystem::path(binFolder()) / "vxtestlib.so").string());
    EXPECT_TRUE(FreeLibrary(data));
    EXPECT_EQ(LoadStringW(data, 31020, version, 257), 0);

    EXPECT_EQ(dllMainTrace(), "") << "the library's code ran";

    SetLastError(0);
    EXPECT_EQ(vxReadResourceStringFromFile(u"NOSUCHLIB.DLL", 31020, version, 257), 0);
    EXPECT_EQ(version[0], 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryExW(u"NOSUCHLIB.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryExW(u"vxtestlib.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

} // namespace
