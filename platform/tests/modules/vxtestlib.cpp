// A small library that the module tests load by name. It carries a string
// table and binary resources, an entry procedure named by its string 31000,
// and a DllMain that leaves a trace of its calls in the environment, where
// the tests can still read it after the library is gone.

#include "vx/handles.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"
#include "vx/win_sync.h"
#include "vx/win_thread.h"
#include "vx/win_user.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void trace(const char* event, HINSTANCE instance)
{
    std::string log;
    if (const char* previous = std::getenv("VXTESTLIB_TRACE"))
        log = previous;
    char entry[64];
    std::snprintf(entry, sizeof entry, "%s %u;", event, vxHandleId(instance));
    log += entry;
    ::setenv("VXTESTLIB_TRACE", log.c_str(), 1);
}

// What the library saw of itself while its constructors ran, inside the
// system loader: its handle and its own string 1000.
struct SeenAtLoad {
    HMODULE module = vxThisModule();
    WCHAR name[16] = {};
    int nameLength = LoadStringW(module, 1000, name, 16);
};
const SeenAtLoad g_seenAtLoad;

// A thread running the library's code until the library goes: the static
// destructor, run by the system while it unloads the library, stops it and
// waits for its end, leaving "worker <wait result> <exit code>;" in the
// trace.
struct Worker {
    HANDLE stop = nullptr;
    HANDLE thread = nullptr;

    static DWORD WINAPI run(LPVOID stopEvent)
    {
        WaitForSingleObject(static_cast<HANDLE>(stopEvent), INFINITE);
        return 17;
    }
    ~Worker()
    {
        if (!thread)
            return;
        SetEvent(stop);
        const DWORD result = WaitForSingleObject(thread, INFINITE);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        std::string log;
        if (const char* previous = std::getenv("VXTESTLIB_TRACE"))
            log = previous;
        log += "worker " + std::to_string(result) + " " + std::to_string(code) + ";";
        ::setenv("VXTESTLIB_TRACE", log.c_str(), 1);
        CloseHandle(thread);
        CloseHandle(stop);
    }
};
Worker g_worker;

} // namespace

// Static data of an inline template seen outside the library, as the
// standard library's own tables are (to_chars digits, piecewise_construct):
// here, how many times the library's statics were made in this mapping.
template <typename T> struct __attribute__((visibility("default"))) VxTestLibConstructions {
    static inline int count = 0;
};

namespace {

struct CountConstruction {
    CountConstruction() { ++VxTestLibConstructions<int>::count; }
};
const CountConstruction g_countConstruction;

} // namespace

extern "C" VX_EXPORT int vxTestLibConstructions()
{
    return VxTestLibConstructions<int>::count;
}

extern "C" VX_EXPORT BOOL vxTestLibStartWorker()
{
    if (g_worker.thread)
        return TRUE;
    g_worker.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_worker.thread = g_worker.stop ? CreateThread(nullptr, 0, Worker::run, g_worker.stop, 0, nullptr) : nullptr;
    return g_worker.thread != nullptr;
}

extern "C" VX_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // The library's own idea of its handle must be the one it is given.
        trace(vxThisModule() == instance ? "attach" : "attach-with-another-handle", instance);
        return std::getenv("VXTESTLIB_REFUSE_ATTACH") ? FALSE : TRUE;
    }
    if (reason == DLL_PROCESS_DETACH)
        trace("detach", instance);
    return TRUE;
}

// The entry procedure: answers "is Unicode" (0x310000) with 1 and anything
// else with a sum of its arguments, so a caller can see they arrived.
extern "C" VX_EXPORT int32_t TestLibWndProc(void* window, int32_t message, uint32_t wParam, int32_t lParam, void* info)
{
    if (message == 0x310000)
        return 1;
    return static_cast<int32_t>(wParam) * 2 + lParam + (window ? 100 : 0) + (info ? 1000 : 0);
}

extern "C" VX_EXPORT HMODULE vxTestLibModule()
{
    return vxThisModule();
}

extern "C" VX_EXPORT HMODULE vxTestLibModuleAtLoad(LPCWSTR* name)
{
    *name = g_seenAtLoad.nameLength > 0 ? g_seenAtLoad.name : u"";
    return g_seenAtLoad.module;
}

extern "C" VX_EXPORT int vxTestLibLoadOwnString(UINT id, LPWSTR buffer, int max)
{
    return LoadStringW(vxThisModule(), id, buffer, max);
}

// A window class whose procedure lives in this library, registered under
// the given instance (null for none); a window of it answers message 0x8001
// with 41, so a caller sees that this load's code ran.
LRESULT CALLBACK testClassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == 0x8001)
        return 41;
    return DefWindowProcW(window, message, wParam, lParam);
}

extern "C" VX_EXPORT ATOM vxTestLibRegisterClass(HINSTANCE instance)
{
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = testClassProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = u"VxTestLibClass";
    return RegisterClassW(&windowClass);
}

// Defined here but not exported: GetProcAddress must not find it.
extern "C" int vxTestLibHidden()
{
    return 7;
}
