// Loads tulbmain as a library that links it does (the loader, no DllMain),
// runs its process set-up, makes a list with a column (whose definition is
// made on the value library's shared one), and unloads it again, four times
// over. The later rounds must leave no registered object behind, and under
// the leak checker anything else left behind is reported at exit.
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>

namespace {

// The exported list wrapper, found by its (Itanium ABI) symbol names: one
// pointer, the list it wraps.
struct ListWrapper {
    void* list = nullptr;
};
using MakeList = void (*)(ListWrapper*, int32_t type);
using AddColumn = int16_t (*)(ListWrapper*, int32_t type, int16_t subtype, int32_t length, void* name);
using FreeList = ListWrapper* (*)(ListWrapper*, int32_t nil);

// The platform layer's count of registered live objects (lists, rows,
// instances). It stays loaded, and its registry would keep pointing at what
// a library left behind, so the leak checker would not see such objects;
// the count does.
using LiveCount = uint32_t (*)();
LiveCount g_liveCount = nullptr;

bool loadUseAndUnload(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    auto initInstance = reinterpret_cast<void (*)()>(dlsym(library, "TULB_InitInstance"));
    auto makeList = reinterpret_cast<MakeList>(dlsym(library, "_ZN8EXTqlistC1E8listtype"));
    auto addColumn = reinterpret_cast<AddColumn>(dlsym(library, "_ZN8EXTqlist6addColE7ffttypesiP6strxxx"));
    auto freeList = reinterpret_cast<FreeList>(dlsym(library, "_ZN8EXTqlistaSE8qniltype"));
    if (!initInstance || !makeList || !addColumn || !freeList) {
        std::fprintf(stderr, "an entry is missing from %s\n", path);
        return false;
    }
    if (!g_liveCount)
        g_liveCount = reinterpret_cast<LiveCount>(dlsym(library, "vxLiveCount"));
    initInstance();
    // An ordinary list with an integer column: its definition is made on
    // the value library's shared one.
    ListWrapper list;
    makeList(&list, 1);
    if (addColumn(&list, 26, 0, 0, nullptr) != 1) {
        std::fprintf(stderr, "no column was added\n");
        return false;
    }
    freeList(&list, 0);
    dlclose(library);
    // The library must really have left the process, or nothing was shown.
    if (void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        std::fprintf(stderr, "%s stayed loaded after its last close\n", path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: library_unload_probe path/tulbmain.so\n");
        return 2;
    }
    uint32_t live[4] = {};
    for (uint32_t& count : live) {
        if (!loadUseAndUnload(argv[1]))
            return 1;
        count = g_liveCount ? g_liveCount() : 0;
    }
    if (!g_liveCount) {
        std::fprintf(stderr, "no vxLiveCount in the platform layer\n");
        return 1;
    }
    // The first round may register what stays for the process.
    if (live[3] != live[1]) {
        std::fprintf(stderr, "each load and unload left %u registered objects behind\n", (live[3] - live[1]) / 2);
        return 1;
    }
    std::printf("tulbmain unloaded\n");
    return 0;
}
