// Loads tulbmain as a library that links it does (the loader, no DllMain),
// runs its process set-up, and unloads it again. Under the leak checker,
// anything the set-up made that the unload did not release is reported at
// exit, and the run fails.
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: library_unload_probe path/tulbmain.so\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto initInstance = reinterpret_cast<void (*)()>(dlsym(library, "TULB_InitInstance"));
    if (!initInstance) {
        std::fprintf(stderr, "no TULB_InitInstance in %s\n", argv[1]);
        return 1;
    }
    initInstance();
    dlclose(library);
    // The library must really have left the process, or nothing was shown.
    if (void* still = dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        std::fprintf(stderr, "%s stayed loaded after its last close\n", argv[1]);
        return 1;
    }
    std::printf("tulbmain unloaded\n");
    return 0;
}
