#pragma once

// Internal side of module loading: the record behind a module handle, which
// the resource functions read.

#include "futex_lock.h"
#include "handle_table.h"
#include "vx/win_types.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx::modules {

class Module final : public KernelObject {
public:
    // Set when the record is made and never changed afterwards.
    uint32_t id = 0;
    // The file's full path, as GetModuleFileName reports it, and the same
    // in UTF-16, as the wide GetModuleFileName gives it at every call.
    std::string path;
    std::u16string widePath;
    // The loader's name for the object (what dlopen was given); empty for
    // the main program and for data files.
    std::string loaderName;
    // The loader's record of the object (glibc's link map), which tells two
    // loaded objects apart; null for data files.
    const void* linkMap = nullptr;
    uintptr_t loadBase = 0;
    bool isMainProgram = false;
    bool isDataFile = false;
    // The resource blob: inside the mapped object, or in fileBlob for a data
    // file. Null when the module has no resources.
    const uint8_t* blob = nullptr;
    size_t blobSize = 0;
    std::vector<uint8_t> fileBlob;

    // Guarded by the loader lock (module.cpp).
    void* dlHandle = nullptr;
    int loadCount = 0;
    // True when LoadLibrary brought the object in: its id retires with the
    // last FreeLibrary. Otherwise the object was there already (linked into
    // the program) and the id lives as long as the process.
    bool loadedByLoader = false;
    // True for an object that the system loader never unmaps (linked with
    // "-z nodelete"): its last FreeLibrary detaches it but leaves it mapped,
    // and the record with its id stays for the next LoadLibrary, which
    // attaches it again.
    bool staysMapped = false;
    // Set once the object is known never to be unmapped (staysMapped above,
    // the main program, the platform library); read without the loader
    // lock by the lookup of an address's module.
    std::atomic<bool> neverUnmapped { false };

    // What GetProcAddress found, by name (null for a name the module does
    // not export), kept only while the object cannot be unmapped under the
    // addresses: while LoadLibrary holds a reference, for an object that is
    // never unmapped, and for the main program. Looking a name up in the
    // system loader opens and closes the object each time, which a library
    // that takes a dozen functions at every start pays for on each.
    // Names are found without a copy of the caller's name; a found name is
    // only ever looked up, under a lock held for that look alone.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view> {}(name); }
    };
    FutexMutex symbolMutex;
    std::unordered_map<std::string, void*, NameHash, std::equal_to<>> symbols;
    bool symbolsPinned = false;
    // Counts the unpinnings, so that a lookup that raced one does not keep
    // an address of the old mapping.
    uint64_t symbolGeneration = 0;
    // The module's DllMain (null when it has none) once looked up while the
    // found addresses are kept, dropped with them: a library that stays
    // mapped is attached and detached at every load and last free. Guarded
    // by the loader lock, under which the addresses are kept and dropped.
    std::optional<void*> dllMain;

    // Resource handles given out for this module, by directory entry, so
    // that finding the same resource twice gives the same handle.
    std::mutex resourceMutex;
    std::map<uint32_t, uint32_t> resourceHandles;
    bool retired = false;
};

// The record of a module handle; null gives the main program. Null when the
// handle is not a live module.
std::shared_ptr<Module> moduleOf(HMODULE module);

// The file that a library name names (see vx/win_module.h for the rules),
// without regard to what is loaded; the path as found, not canonical.
std::optional<std::string> findLibraryFile(const std::string& name);

} // namespace vx::modules
