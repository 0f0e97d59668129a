#include "vx/win_module.h"

#include "code_pages.h"
#include "futex_lock.h"
#include "handle_table.h"
#include "module_registry.h"
#include "resource_blob.h"
#include "user/window_class.h"
#include "utf.h"
#include "vx/resource_file.h"
#include "vx/win_error.h"
#include "vx/win_resource.h"

#include "common/printable.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Module handles over glibc's dynamic loader. The loader's link map tells
// loaded objects apart; our record of each (module_registry.h) carries the
// handle-table id, the reference count of LoadLibrary and the resource blob.

namespace vx::modules {
namespace {

// Loading and unloading, with their DllMain calls, are serialised by one
// lock, as on the platform this stands in for; a DllMain may load or free
// libraries itself, so it is recursive. vxModuleOfAddress and
// GetModuleHandle of the program never take it: libraries call them from
// their constructors, while the system loader holds its own lock.
// GetModuleHandle of a library takes it, since the library it finds must
// not be unloaded by FreeLibrary while its record is made.
FutexRecursiveMutex& loaderLock()
{
    static auto* lock = new FutexRecursiveMutex;
    return *lock;
}

// Records of the loaded objects that have an id. Data files are not here:
// they are reached only through their handles. No function of the system
// loader is called with the mutex held, since the loader may be calling us
// with its own lock held.
struct Registry {
    FutexMutex mutex;
    std::vector<std::shared_ptr<Module>> modules;
    // Moves with every record added or removed (under the mutex); read
    // without it by the names remembered for loading (see loadRemembered).
    std::atomic<uint64_t> version { 0 };
};

Registry& registry()
{
    // Never destroyed: libraries may still ask for their handle while the
    // process exits.
    static auto* instance = new Registry;
    return *instance;
}

HMODULE handleOf(const Module& module)
{
    return reinterpret_cast<HMODULE>(vxHandleFromId(module.id));
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string canonicalPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

bool isRegularFile(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const std::string& mainProgramPath()
{
    static const std::string path = canonicalPath("/proc/self/exe");
    return path;
}

const char kPlatformMarker = 0;

// The folder of vxplatform.so: the output folder, where the libraries of
// the system lie.
const std::string& platformFolder()
{
    static const std::string folder = [] {
        Dl_info info {};
        if (!::dladdr(&kPlatformMarker, &info) || !info.dli_fname || !*info.dli_fname)
            return folderOf(mainProgramPath());
        return folderOf(canonicalPath(info.dli_fname));
    }();
    return folder;
}

const link_map* mainLinkMap()
{
    static const link_map* const map = [] {
        link_map* found = nullptr;
        if (void* handle = ::dlopen(nullptr, RTLD_LAZY)) {
            if (::dlinfo(handle, RTLD_DI_LINKMAP, &found) != 0)
                found = nullptr;
            ::dlclose(handle);
        }
        return found;
    }();
    return map;
}

const link_map* linkMapOfHandle(void* handle)
{
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0)
        return nullptr;
    return map;
}

// Whether the object was linked never to be unmapped ("-z nodelete").
bool linkedToStayMapped(const link_map* map)
{
    if (!map || !map->l_ld)
        return false;
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_FLAGS_1)
            return (entry->d_un.d_val & DF_1_NODELETE) != 0;
    }
    return false;
}

// The object whose mapping holds the address. The loader answers this from
// its sorted table of mappings; dladdr would also search the object's
// symbols for the nearest one, which costs a walk of its symbol table.
const link_map* linkMapOfAddress(const void* address)
{
    dl_find_object found {};
    if (::_dl_find_object(const_cast<void*>(address), &found) != 0)
        return nullptr;
    return found.dlfo_link_map;
}

// A symbol that the module itself defines, or null. The object is opened
// again for the lookup, so that it cannot go away meanwhile and so that the
// loader has its search list ready even for a library it loaded at start-up.
// The lookup finds the module's own definition first; one that lies in
// another object belongs to a dependency and does not count.
void* ownSymbol(const Module& module, const char* name, size_t* symbolSize = nullptr)
{
    if (module.isDataFile)
        return nullptr;
    void* handle = module.isMainProgram ? ::dlopen(nullptr, RTLD_LAZY)
                                        : ::dlopen(module.loaderName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    void* result = nullptr;
    if (void* address = ::dlsym(handle, name); address && linkMapOfAddress(address) == module.linkMap) {
        result = address;
        if (symbolSize) {
            Dl_info info {};
            ElfW(Sym)* symbol = nullptr;
            *symbolSize = 0;
            if (::dladdr1(address, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) && symbol
                && info.dli_saddr == address)
                *symbolSize = symbol->st_size;
        }
    }
    ::dlclose(handle);
    return result;
}

// Keeps (or stops keeping) the module's found addresses; see Module.
void pinSymbols(Module& module, bool pinned)
{
    std::lock_guard lock(module.symbolMutex);
    if (!pinned) {
        module.symbols.clear();
        module.dllMain.reset();
        ++module.symbolGeneration;
    }
    module.symbolsPinned = pinned;
}

// A found name of the module, or the end. Among a few names, comparing
// each (most differ in length) costs less than hashing the one looked for.
auto findSymbol(Module& module, std::string_view name)
{
    constexpr size_t kFewNames = 20;
    if (module.symbols.size() > kFewNames)
        return module.symbols.find(name);
    auto found = module.symbols.begin();
    while (found != module.symbols.end() && found->first != name)
        ++found;
    return found;
}

void* cachedSymbol(Module& module, const char* name)
{
    std::optional<uint64_t> generation;
    {
        std::lock_guard lock(module.symbolMutex);
        if (module.symbolsPinned) {
            if (auto found = findSymbol(module, name); found != module.symbols.end())
                return found->second;
            generation = module.symbolGeneration;
        }
    }
    // Looked up outside the lock: the system loader takes its own, and a
    // library's constructor may ask for a function while it holds that.
    void* address = ownSymbol(module, name);
    if (!generation)
        return address;
    std::lock_guard lock(module.symbolMutex);
    if (module.symbolsPinned && module.symbolGeneration == *generation)
        module.symbols.emplace(name, address);
    return address;
}

std::shared_ptr<Module> describe(const link_map* map)
{
    auto module = std::make_shared<Module>();
    module->linkMap = map;
    module->loadBase = map->l_addr;
    module->isMainProgram = map == mainLinkMap();
    if (module->isMainProgram) {
        module->symbolsPinned = true;
        module->path = mainProgramPath();
    } else {
        module->loaderName = map->l_name ? map->l_name : "";
        module->path = canonicalPath(module->loaderName);
    }
    module->widePath = vx::utf8ToUtf16(module->path);
    size_t size = 0;
    if (void* blob = ownSymbol(*module, VX_RESOURCE_SYMBOL, &size)) {
        module->blob = static_cast<const uint8_t*>(blob);
        module->blobSize = size;
    }
    return module;
}

void dropResourceHandles(Module& module)
{
    std::lock_guard lock(module.resourceMutex);
    module.retired = true;
    for (const auto& [index, id] : module.resourceHandles)
        handles::remove(VX_HANDLE_KIND_RESOURCE, id);
    module.resourceHandles.clear();
}

void retireLocked(Registry& registry, const std::shared_ptr<Module>& module)
{
    std::erase(registry.modules, module);
    registry.version.fetch_add(1, std::memory_order_relaxed);
    dropResourceHandles(*module);
    handles::remove(VX_HANDLE_KIND_MODULE, module->id);
}

// The record of a loaded object. A record whose object was unloaded behind
// our back (a library that someone else opened and closed) is replaced.
std::shared_ptr<Module> findLocked(Registry& registry, const link_map* map)
{
    for (const auto& module : registry.modules) {
        if (module->linkMap != map)
            continue;
        const char* name = module->isMainProgram ? "" : (map->l_name ? map->l_name : "");
        if (module->loadBase == map->l_addr && module->loaderName == name)
            return module;
        retireLocked(registry, std::shared_ptr<Module>(module));
        break;
    }
    return nullptr;
}

std::shared_ptr<Module> registerObject(const link_map* map)
{
    if (!map)
        return nullptr;
    Registry& modules = registry();
    {
        std::lock_guard lock(modules.mutex);
        if (auto module = findLocked(modules, map))
            return module;
    }
    auto module = describe(map);
    std::lock_guard lock(modules.mutex);
    if (auto existing = findLocked(modules, map))
        return existing;
    module->id = handles::insert(VX_HANDLE_KIND_MODULE, module);
    if (module->id == 0)
        return nullptr;
    modules.modules.push_back(module);
    modules.version.fetch_add(1, std::memory_order_relaxed);
    return module;
}

void retire(const std::shared_ptr<Module>& module)
{
    Registry& modules = registry();
    std::lock_guard lock(modules.mutex);
    retireLocked(modules, module);
}

// --- names -------------------------------------------------------------

// Whether the name is one of ours already: it ends in ".so" or holds
// ".so." (a versioned name), in any case.
bool namesSharedObject(std::string_view base)
{
    auto soAt = [&](size_t at) { return lowerAscii(base[at]) == 's' && lowerAscii(base[at + 1]) == 'o'; };
    const size_t size = base.size();
    if (size >= 3 && base[size - 3] == '.' && soAt(size - 2))
        return true;
    for (size_t at = base.find('.'); at != std::string_view::npos && at + 4 <= size; at = base.find('.', at + 1)) {
        if (soAt(at + 1) && base[at + 3] == '.')
            return true;
    }
    return false;
}

// The file name of our library for a name of the other platform: the base
// name is kept and the suffix becomes ".so". Names that are ours already
// are kept.
std::string mapLibraryFileName(std::string_view base)
{
    if (namesSharedObject(base))
        return std::string(base);
    size_t dot = base.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? base : base.substr(0, dot);
    // The system's own kernel, window and drawing libraries are this layer.
    if (equalsIgnoringCase(stem, "user32") || equalsIgnoringCase(stem, "gdi32") || equalsIgnoringCase(stem, "kernel32"))
        return "vxplatform.so";
    if (stem.empty())
        return std::string();
    std::string mapped;
    mapped.reserve(stem.size() + 3);
    mapped.append(stem).append(".so");
    return mapped;
}

// A library name taken apart once: the folder, if any, and the file names
// to look for. The name is kept whole with '/' for '\\'; the parts are
// pieces of it, so that taking a name apart copies it at most once.
class LibraryName {
public:
    // The whole name with forward slashes: what a found file is kept by.
    const std::string& whole() const { return m_whole; }
    bool hasFolder() const { return m_baseStart != 0; }
    std::string folder() const { return m_baseStart == 1 ? std::string("/") : m_whole.substr(0, m_baseStart - 1); }
    // The name without its folder.
    std::string_view base() const { return std::string_view(m_whole).substr(m_baseStart); }
    // The mapped file name first, then the name exactly as given.
    size_t fileNameCount() const { return (m_mapped.empty() ? 0 : 1) + (m_mappedDiffers ? 1 : 0); }
    std::string_view fileName(size_t index) const
    {
        return index == 0 && !m_mapped.empty() ? std::string_view(m_mapped) : base();
    }

    static std::optional<LibraryName> parse(std::string name)
    {
        std::replace(name.begin(), name.end(), '\\', '/');
        LibraryName parsed;
        parsed.m_whole = std::move(name);
        if (size_t slash = parsed.m_whole.rfind('/'); slash != std::string::npos)
            parsed.m_baseStart = slash + 1;
        if (parsed.base().empty())
            return std::nullopt;
        parsed.m_mapped = mapLibraryFileName(parsed.base());
        parsed.m_mappedDiffers = parsed.m_mapped != parsed.base();
        return parsed;
    }

private:
    std::string m_whole;
    // Where the name without its folder starts; 0 when there is no folder.
    size_t m_baseStart = 0;
    std::string m_mapped;
    bool m_mappedDiffers = false;
};

std::optional<LibraryName> parseLibraryName(std::string name)
{
    return LibraryName::parse(std::move(name));
}

std::optional<std::string> findInFolder(const std::string& folder, std::string_view fileName)
{
    std::string exact = joinPath(folder, fileName);
    if (isRegularFile(exact))
        return exact;
    // Our files are named in lower case: one look for that spelling spares
    // reading the whole folder for a name given in capitals.
    std::string lower(fileName.size(), '\0');
    std::transform(fileName.begin(), fileName.end(), lower.begin(), lowerAscii);
    if (lower != fileName) {
        std::string lowerPath = joinPath(folder, lower);
        if (isRegularFile(lowerPath))
            return lowerPath;
    }
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(directory)) {
        if (!equalsIgnoringCase(entry->d_name, fileName))
            continue;
        std::string candidate = joinPath(folder, entry->d_name);
        if (isRegularFile(candidate)) {
            found = std::move(candidate);
            break;
        }
    }
    ::closedir(directory);
    return found;
}

// A bare name is looked for only where the system was installed: beside
// vxplatform.so, then beside the program. Never in the current folder,
// which is wherever the program was started: a library a server or another
// user left in a download folder would run under a bare name.
std::optional<std::string> searchFolders(const LibraryName& name)
{
    std::vector<std::string> folders;
    if (name.hasFolder())
        folders = { name.folder() };
    else
        folders = { platformFolder(), folderOf(mainProgramPath()) };
    for (const auto& folder : folders) {
        for (size_t i = 0; i < name.fileNameCount(); ++i) {
            if (auto found = findInFolder(folder, name.fileName(i)))
                return found;
        }
    }
    return std::nullopt;
}

// The file for a library name. A name with a folder that found a file
// before is looked for at that file first, while it is still there: the
// runtime loads its libraries by path at every page, and the spelling
// given is often not the file's (capitals, another suffix), which costs a
// failed look at each load. The whole name stands for its folder and file
// names, which are taken from it alone.
// The files found by names with a folder (findFile), by the whole name.
struct FoundFiles {
    FutexMutex mutex;
    std::map<std::string, std::string, std::less<>> paths;
    // Moves with every change of the paths (under the mutex); read without
    // it by the names remembered for loading (see loadRemembered).
    std::atomic<uint64_t> version { 0 };
};

FoundFiles& foundFiles()
{
    static auto* files = new FoundFiles;
    return *files;
}

std::optional<std::string> findFile(const LibraryName& name)
{
    if (!name.hasFolder())
        return searchFolders(name);
    constexpr size_t kMostPaths = 64;
    FoundFiles& found = foundFiles();
    std::optional<std::string> earlier;
    {
        std::lock_guard lock(found.mutex);
        if (auto entry = found.paths.find(name.whole()); entry != found.paths.end())
            earlier = entry->second;
    }
    if (earlier && isRegularFile(*earlier))
        return earlier;
    auto file = searchFolders(name);
    std::lock_guard lock(found.mutex);
    if (!file)
        found.paths.erase(name.whole());
    else if (auto entry = found.paths.find(name.whole()); entry != found.paths.end())
        entry->second = *file;
    else if (found.paths.size() < kMostPaths)
        found.paths.emplace(name.whole(), *file);
    found.version.fetch_add(1, std::memory_order_relaxed);
    return file;
}

// The version of the found files while the name with a folder finds the
// file first (findFile); nothing when it does not.
std::optional<uint64_t> foundFileVersion(const LibraryName& name, const std::string& file)
{
    FoundFiles& found = foundFiles();
    std::lock_guard lock(found.mutex);
    auto entry = found.paths.find(name.whole());
    if (entry == found.paths.end() || entry->second != file)
        return std::nullopt;
    return found.version.load(std::memory_order_relaxed);
}

struct LoadedObject {
    std::string name;
    uintptr_t address = 0;
};

// Calls `match` with the name and an address inside each object the system
// loader has loaded (not the main program) until it answers true; that
// object is returned. Nothing is copied for the objects passed over: a
// library's load looks through about a hundred of them.
template <typename Match> std::optional<LoadedObject> firstLoaded(Match match)
{
    struct Search {
        Match& match;
        std::optional<LoadedObject> found;
    } search { match, std::nullopt };
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* context) {
            if (!info->dlpi_name || !*info->dlpi_name)
                return 0;
            auto& wanted = *static_cast<Search*>(context);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_LOAD)
                    continue;
                if (!wanted.match(std::string_view(info->dlpi_name)))
                    return 0;
                wanted.found = LoadedObject { info->dlpi_name, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr };
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

// The loader's counts of objects mapped and unmapped so far: while neither
// moves, every object is where an earlier walk found it.
struct LoaderGeneration {
    unsigned long long adds = 0;
    unsigned long long subs = 0;
    bool operator==(const LoaderGeneration&) const = default;
};

LoaderGeneration loaderGeneration()
{
    LoaderGeneration generation;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t size, void* context) {
            auto& out = *static_cast<LoaderGeneration*>(context);
            if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs)) {
                out.adds = info->dlpi_adds;
                out.subs = info->dlpi_subs;
            }
            return 1; // the first object carries the counts
        },
        &generation);
    return generation;
}

// The first loaded object with one of the file names (ignoring case, in
// any folder). The last answers are kept with the loader's counts at the
// time of the walk and given again while the counts stand: each library
// load looked through about a hundred objects for the same few names.
std::optional<LoadedObject> loadedByFileName(const LibraryName& name)
{
    // Kept by the name without its folder, which its file names come from.
    struct Answer {
        std::string base;
        LoaderGeneration generation;
        std::optional<LoadedObject> found;
    };
    constexpr size_t kMostAnswers = 16;
    static auto* mutex = new FutexMutex;
    static auto* answers = new std::vector<Answer>;

    const LoaderGeneration before = loaderGeneration();
    {
        std::lock_guard lock(*mutex);
        for (const Answer& answer : *answers) {
            if (answer.generation == before && answer.base == name.base())
                return answer.found;
        }
    }
    std::optional<LoadedObject> found = firstLoaded([&](std::string_view object) {
        if (size_t slash = object.rfind('/'); slash != std::string_view::npos)
            object.remove_prefix(slash + 1);
        for (size_t i = 0; i < name.fileNameCount(); ++i) {
            if (equalsIgnoringCase(object, name.fileName(i)))
                return true;
        }
        return false;
    });
    // An object mapped or unmapped during the walk leaves the answer unkept.
    if (loaderGeneration() != before)
        return found;
    std::lock_guard lock(*mutex);
    std::erase_if(*answers, [&](const Answer& answer) { return answer.generation != before; });
    if (answers->size() >= kMostAnswers)
        answers->erase(answers->begin());
    answers->push_back({ std::string(name.base()), before, found });
    return found;
}

// A loaded object that the name stands for: by file name for a bare name
// (whatever folder it came from, as on the other platform), by path for a
// name with a folder.
std::optional<LoadedObject> findLoaded(const LibraryName& name)
{
    if (name.hasFolder()) {
        auto file = findFile(name);
        if (!file)
            return std::nullopt;
        const std::string path = canonicalPath(*file);
        // Paths are resolved after the walk, not inside it: the walk holds
        // the system loader's lock, which every other thread's load, symbol
        // lookup and exception unwinding waits on.
        std::vector<LoadedObject> objects;
        ::dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* context) {
                if (!info->dlpi_name || !*info->dlpi_name)
                    return 0;
                for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                    if (info->dlpi_phdr[i].p_type != PT_LOAD)
                        continue;
                    auto& list = *static_cast<std::vector<LoadedObject>*>(context);
                    try {
                        list.push_back({ info->dlpi_name, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr });
                    } catch (...) {
                        return 1; // out of memory: no exception through the loader's frames
                    }
                    return 0;
                }
                return 0;
            },
            &objects);
        for (auto& object : objects) {
            if (canonicalPath(object.name) == path)
                return std::move(object);
        }
        return std::nullopt;
    }
    return loadedByFileName(name);
}

// --- loading -----------------------------------------------------------

// What the system loader said of the calling thread's last library that was
// found and did not load (vxLastLoadFailure).
thread_local std::string t_loadFailure;

void reportLoadFailure(const std::string& path, const std::string& error)
{
    static auto* mutex = new FutexMutex;
    static auto* reported = new std::set<std::string>;
    std::lock_guard lock(*mutex);
    // The path and the loader's text (which names files too) come from
    // whoever named the library: escaped, so that the line stays one line.
    if (reported->insert(path).second)
        std::fprintf(stderr, "vxplatform: cannot load %s: %s\n", vxtext::printable(path).c_str(),
            vxtext::printable(error).c_str());
}

// Why the system loader refused a file that was found, as the other
// platform's loader says it: the file cannot be read (ERROR_ACCESS_DENIED),
// a library it needs is not there (ERROR_MOD_NOT_FOUND, the loader naming
// that library rather than the file), a symbol it needs is in none of its
// libraries (ERROR_PROC_NOT_FOUND), or the file is no library for this
// system (ERROR_BAD_EXE_FORMAT).
DWORD loadFailureCode(const std::string& path, std::string_view error)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return ERROR_ACCESS_DENIED;
    char byte = 0;
    const bool readable = ::pread(descriptor, &byte, 1, 0) >= 0;
    ::close(descriptor);
    if (!readable)
        return ERROR_ACCESS_DENIED;
    const bool aboutTheFile
        = error.size() > path.size() && error.compare(0, path.size(), path) == 0 && error[path.size()] == ':';
    if (!aboutTheFile && error.find(": cannot open shared object file") != std::string_view::npos)
        return ERROR_MOD_NOT_FOUND;
    if (error.find(": undefined symbol: ") != std::string_view::npos)
        return ERROR_PROC_NOT_FOUND;
    return ERROR_BAD_EXE_FORMAT;
}

// Called with the loader lock held.
bool callDllMain(Module& module, DWORD reason)
{
    // Kept with the other found addresses while the object cannot be
    // unmapped: a library that stays mapped is attached and detached at
    // every load and free without a lookup in the system loader.
    void* address = nullptr;
    if (module.dllMain) {
        address = *module.dllMain;
    } else {
        address = cachedSymbol(module, "DllMain");
        std::lock_guard lock(module.symbolMutex);
        if (module.symbolsPinned)
            module.dllMain = address;
    }
    if (!address)
        return true;
    auto entry = reinterpret_cast<VxDllMainProc>(address);
    try {
        return entry(handleOf(module), reason, nullptr) != FALSE;
    } catch (...) {
        // Nothing thrown by a library's entry reaches the loader; it counts as the entry failing.
        return false;
    }
}

// This very library, which cannot go while its code runs (the names of the
// system's own libraries load it).
const link_map* thisLibrary()
{
    static const link_map* const map = linkMapOfAddress(reinterpret_cast<const void*>(&platformFolder));
    return map;
}

// The record of a library at the path that the system loader never unmaps
// (loaded by LoadLibrary and linked so, or this library), or null.
std::shared_ptr<Module> neverUnmapped(const std::string& path)
{
    Registry& modules = registry();
    std::lock_guard lock(modules.mutex);
    for (const auto& module : modules.modules) {
        if (((module->loadedByLoader && module->staysMapped) || module->linkMap == thisLibrary())
            && module->loaderName == path)
            return module;
    }
    return nullptr;
}

// Libraries that LoadLibrary brought in, whose last FreeLibrary detached
// them, and that stayed mapped because something else still holds them (a
// library that links one, or a dlopen of the host's own): their static
// constructors will not run again, so the next LoadLibrary attaches them
// again, as it does a library linked never to be unmapped. Told apart by the
// loader's record, load address and name, which a later object at the same
// record would not all share. Guarded by the loader lock.
struct DetachedObject {
    const void* linkMap = nullptr;
    uintptr_t loadBase = 0;
    std::string loaderName;
};

std::vector<DetachedObject>& detachedButMapped()
{
    static auto* objects = new std::vector<DetachedObject>;
    return *objects;
}

void rememberDetached(const Module& module)
{
    constexpr size_t kMostObjects = 16;
    auto& objects = detachedButMapped();
    if (objects.size() >= kMostObjects)
        objects.erase(objects.begin());
    try {
        objects.push_back({ module.linkMap, module.loadBase, module.loaderName });
    } catch (...) {
        // Out of memory: the next load counts the library as linked.
    }
}

// Whether the object was detached and stayed mapped; forgets it.
bool takeDetached(const Module& module)
{
    auto& objects = detachedButMapped();
    auto found = std::find_if(objects.begin(), objects.end(), [&](const DetachedObject& object) {
        return object.linkMap == module.linkMap && object.loadBase == module.loadBase
            && object.loaderName == module.loaderName;
    });
    if (found == objects.end())
        return false;
    objects.erase(found);
    return true;
}

// Drops our reference to the object; the id retires with it when
// LoadLibrary brought the object in. Called with the loader lock held.
void unload(const std::shared_ptr<Module>& module)
{
    void* handle = module->dlHandle;
    if ((module->loadedByLoader && module->staysMapped) || module->isMainProgram || module->linkMap == thisLibrary()) {
        // Detached, but still mapped with its classes and its functions'
        // addresses: a library that is never unmapped waits for the next
        // load; neither this library nor the main program can go.
        module->dlHandle = nullptr;
        module->loadCount = 0;
        if (handle)
            ::dlclose(handle);
        return;
    }
    const HINSTANCE instance = handleOf(*module);
    // Picked while the object is still mapped, so that its addresses can
    // be told apart from those of other objects.
    std::vector<std::shared_ptr<user::WindowClass>> classes;
    if (handle) {
        const void* linkMap = module->linkMap;
        classes = user::classesOwnedBy([&](WNDPROC procedure, HINSTANCE owner) {
            return (owner && owner == instance)
                || (procedure && linkMapOfAddress(reinterpret_cast<const void*>(procedure)) == linkMap);
        });
    }
    module->dlHandle = nullptr;
    module->loadCount = 0;
    pinSymbols(*module, false);
    if (module->loadedByLoader)
        retire(module);
    if (!handle)
        return;
    ::dlclose(handle);
    // An object that stays (linked into the program, or held by another
    // object's dependency) keeps its classes.
    if (void* still = ::dlopen(module->loaderName.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        ::dlclose(still);
        if (module->loadedByLoader)
            rememberDetached(*module);
        return;
    }
    user::forgetClasses(classes);
}

// One more reference to a library that is loaded: by us (one more
// reference), or linked into the program (the reference taken now is our
// first; no DllMain). `present` is the system loader's reference for it, or
// null for a library of ours that is never unmapped, which needs none.
// Called with the loader lock held.
HMODULE takeReference(const std::shared_ptr<Module>& module, void* present)
{
    if (module->loadCount > 0) {
        ++module->loadCount;
        if (present)
            ::dlclose(present);
        return handleOf(*module);
    }
    module->dlHandle = present;
    module->loadCount = 1;
    pinSymbols(*module, true);
    // A library that stayed mapped after its last FreeLibrary is loaded
    // again as far as its code can tell: it is attached once more.
    if (module->loadedByLoader && !callDllMain(*module, DLL_PROCESS_ATTACH)) {
        callDllMain(*module, DLL_PROCESS_DETACH);
        unload(module);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return handleOf(*module);
}

// Names that found a loaded library that is never unmapped, as given, with
// what decided it: the module records' version, and for a name without a
// folder the system loader's counts, for a name with one the file it found
// and the version of the found files. A name without a folder finds its
// loaded object by the loader's state alone; a name with one finds the file
// it found before while that is still there; and the file finds its record
// by the module records alone (loadLibrary). While these have not moved,
// the name stands for the same record and is not converted, taken apart and
// looked for again. A runtime instance loads the same few such libraries at
// each start. Guarded by the loader lock.
struct RememberedName {
    std::u16string name;
    std::shared_ptr<Module> module;
    uint64_t registryVersion = 0;
    LoaderGeneration generation;
    // Empty for a name without a folder.
    std::string file;
    uint64_t filesVersion = 0;
};

std::vector<RememberedName>& rememberedNames()
{
    static auto* names = new std::vector<RememberedName>;
    return *names;
}

void rememberName(std::u16string_view name, const std::shared_ptr<Module>& module, uint64_t registryVersion,
    const LoaderGeneration& generation, std::string_view file = {}, uint64_t filesVersion = 0)
{
    constexpr size_t kMostNames = 16;
    auto& names = rememberedNames();
    std::erase_if(names, [&](const RememberedName& other) { return other.name == name; });
    if (names.size() >= kMostNames)
        names.erase(names.begin());
    try {
        names.push_back({ std::u16string(name), module, registryVersion, generation, std::string(file), filesVersion });
    } catch (...) {
        // Out of memory: the name is simply looked for again next time.
    }
}

// Whether the remembered name still stands for its record.
bool standsStill(const RememberedName& remembered)
{
    if (remembered.registryVersion != registry().version.load(std::memory_order_relaxed))
        return false;
    if (remembered.file.empty())
        return remembered.generation == loaderGeneration();
    return remembered.filesVersion == foundFiles().version.load(std::memory_order_relaxed)
        && isRegularFile(remembered.file);
}

// The load of a remembered name: its result, or nothing when the name is
// not remembered or no longer stands for its record.
std::optional<HMODULE> loadRemembered(std::u16string_view name)
{
    std::lock_guard lock(loaderLock());
    auto& names = rememberedNames();
    auto found = std::find_if(
        names.begin(), names.end(), [&](const RememberedName& remembered) { return remembered.name == name; });
    if (found == names.end())
        return std::nullopt;
    if (!standsStill(*found)) {
        names.erase(found);
        return std::nullopt;
    }
    return takeReference(found->module, nullptr);
}

HMODULE loadLibrary(std::string name, std::u16string_view given)
{
    auto parsed = parseLibraryName(std::move(name));
    if (!parsed) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard lock(loaderLock());
    std::optional<std::string> file;
    bool alreadyLoaded = false;
    LoaderGeneration generation;
    const uint64_t registryVersion = registry().version.load(std::memory_order_relaxed);
    if (!parsed->hasFolder()) {
        generation = loaderGeneration();
        if (auto loaded = findLoaded(*parsed)) {
            file = std::move(loaded->name);
            alreadyLoaded = true;
        }
    }
    if (!file)
        file = findFile(*parsed);
    if (!file) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // A loaded object is found again by the name the system loader keeps
    // for it; a file found on disk is made canonical, so that two spellings
    // of one path load one object.
    // A path that names a library that is never unmapped by the very name
    // the system loader keeps for it is that library, as the system loader
    // itself would answer; it is not resolved again.
    std::shared_ptr<Module> kept = neverUnmapped(*file);
    if (kept && registryVersion == registry().version.load(std::memory_order_relaxed)) {
        if (!parsed->hasFolder()) {
            if (alreadyLoaded && generation == loaderGeneration())
                rememberName(given, kept, registryVersion, generation);
        } else if (auto filesVersion = foundFileVersion(*parsed, *file)) {
            rememberName(given, kept, registryVersion, {}, *file, *filesVersion);
        }
    }
    const bool resolved = !alreadyLoaded && !kept;
    std::string path = resolved ? canonicalPath(*file) : std::move(*file);

    // Already loaded. A path that was not resolved again is the one just
    // looked for.
    if (!kept && resolved)
        kept = neverUnmapped(path);
    if (void* present = kept ? nullptr : ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD); kept || present) {
        auto module = kept ? kept : registerObject(linkMapOfHandle(present));
        if (!module) {
            ::dlclose(present);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Detached by its last FreeLibrary but still mapped: loaded again as
        // far as its code can tell (takeReference attaches it).
        if (!kept && module->loadCount == 0 && !module->loadedByLoader && takeDetached(*module))
            module->loadedByLoader = true;
        return takeReference(module, present);
    }

    // Gone since it was found: loaded afresh from its canonical path.
    if (alreadyLoaded)
        path = canonicalPath(path);

    // RTLD_DEEPBIND would keep a library's own definitions first for its
    // own calls, but breaks AddressSanitizer; -Bsymbolic does that instead.
    int flags = RTLD_NOW | RTLD_LOCAL;
#ifdef VX_KEEP_LIBRARIES_MAPPED
    // The fuzz build: freeing a library must not unmap it, since the fuzzer
    // still reads the coverage counters it registered.
    flags |= RTLD_NODELETE;
#endif
    void* handle = ::dlopen(path.c_str(), flags);
    if (!handle) {
        const char* said = ::dlerror();
        t_loadFailure = said ? said : "unknown error";
        reportLoadFailure(path, t_loadFailure);
        SetLastError(loadFailureCode(path, t_loadFailure));
        return nullptr;
    }
    // The record may exist already when the library asked for its own
    // handle from a constructor.
    auto module = registerObject(linkMapOfHandle(handle));
    if (!module) {
        ::dlclose(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    module->dlHandle = handle;
    module->loadCount = 1;
    module->loadedByLoader = true;
    module->staysMapped = (flags & RTLD_NODELETE) || linkedToStayMapped(static_cast<const link_map*>(module->linkMap));
    if (module->staysMapped)
        module->neverUnmapped = true;
    pinSymbols(*module, true);
    if (!callDllMain(*module, DLL_PROCESS_ATTACH)) {
        // A refused attach is followed by the detach, then the unload.
        callDllMain(*module, DLL_PROCESS_DETACH);
        unload(module);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return handleOf(*module);
}

// A handle that serves only the file's resources, read from the file.
HMODULE loadDataFile(std::string name)
{
    auto parsed = parseLibraryName(std::move(name));
    auto file = parsed ? findFile(*parsed) : std::nullopt;
    if (!file) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto contents = resource_blob::readBlobFromFile(*file);
    if (contents.status == resource_blob::FileStatus::Unreadable) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (contents.status == resource_blob::FileStatus::NotElf) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto module = std::make_shared<Module>();
    module->isDataFile = true;
    module->path = canonicalPath(*file);
    module->widePath = vx::utf8ToUtf16(module->path);
    module->fileBlob = std::move(contents.bytes);
    if (!module->fileBlob.empty()) {
        module->blob = module->fileBlob.data();
        module->blobSize = module->fileBlob.size();
    }
    module->loadCount = 1;
    module->id = handles::insert(VX_HANDLE_KIND_MODULE, module);
    if (module->id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return handleOf(*module);
}

void reportNotImplemented(const char* what)
{
    static std::once_flag once;
    std::call_once(once, [what] { std::fprintf(stderr, "vxplatform: %s is not implemented\n", what); });
}

} // namespace

std::shared_ptr<Module> moduleOf(HMODULE module)
{
    if (!module)
        return registerObject(mainLinkMap());
    return handles::get<Module>(VX_HANDLE_KIND_MODULE, module);
}

std::optional<std::string> findLibraryFile(const std::string& name)
{
    auto parsed = parseLibraryName(name);
    return parsed ? findFile(*parsed) : std::nullopt;
}

} // namespace vx::modules

using namespace vx::modules;

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags)
{
    constexpr DWORD dataFileFlags
        = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE;
    if (!fileName || file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (flags & ~(dataFileFlags | LOAD_WITH_ALTERED_SEARCH_PATH)) {
        reportNotImplemented("LoadLibraryExW with these flags");
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return nullptr;
    }
    try {
        t_loadFailure.clear();
        const std::u16string_view given(fileName);
        if (!(flags & dataFileFlags)) {
            if (auto remembered = loadRemembered(given))
                return *remembered;
        }
        std::string name = vx::utf16ToUtf8(given.data(), static_cast<long>(given.size()));
        return (flags & dataFileFlags) ? loadDataFile(std::move(name)) : loadLibrary(std::move(name), given);
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    return LoadLibraryExW(fileName, nullptr, 0);
}

HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        return LoadLibraryExW(vx::ansiToWide(fileName).c_str(), file, flags);
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HMODULE LoadLibraryA(LPCSTR fileName)
{
    return LoadLibraryExA(fileName, nullptr, 0);
}

LPCSTR vxLastLoadFailure()
{
    return t_loadFailure.c_str();
}

BOOL FreeLibrary(HMODULE module)
{
    try {
        std::lock_guard lock(loaderLock());
        auto record = module ? vx::handles::get<Module>(VX_HANDLE_KIND_MODULE, module) : nullptr;
        if (!record) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (record->isDataFile) {
            if (--record->loadCount <= 0) {
                dropResourceHandles(*record);
                vx::handles::remove(VX_HANDLE_KIND_MODULE, record->id);
            }
            return TRUE;
        }
        // A linked library or the main program that LoadLibrary never
        // loaded: nothing to free.
        if (record->loadCount == 0 || --record->loadCount > 0)
            return TRUE;
        if (record->loadedByLoader)
            callDllMain(*record, DLL_PROCESS_DETACH);
        unload(record);
        return TRUE;
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (!procName || IS_INTRESOURCE(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    try {
        auto record = moduleOf(module);
        if (!record) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        void* address = cachedSymbol(*record, procName);
        if (!address) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        return reinterpret_cast<FARPROC>(address);
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    try {
        std::shared_ptr<Module> record;
        if (!moduleName) {
            record = moduleOf(nullptr);
        } else if (auto parsed = parseLibraryName(vx::utf16ToUtf8(moduleName))) {
            // Under the loader's lock, which FreeLibrary holds while it
            // unloads: the object found stays loaded while its record is
            // found or made from the system loader's record of it.
            std::lock_guard lock(loaderLock());
            if (auto loaded = findLoaded(*parsed))
                record = registerObject(linkMapOfAddress(reinterpret_cast<const void*>(loaded->address)));
            // A library that stayed mapped after its last FreeLibrary counts
            // as unloaded until it is loaded again; loading and freeing
            // change the count under the same lock.
            if (record && record->loadedByLoader && record->loadCount == 0)
                record = nullptr;
        }
        if (!record) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        return handleOf(*record);
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    try {
        if (!moduleName)
            return GetModuleHandleW(nullptr);
        return GetModuleHandleW(vx::ansiToWide(moduleName).c_str());
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

namespace {

// Copies a module path the way GetModuleFileName does: a buffer that is too
// small gets the truncated, terminated path and the result is its size.
template <typename Char> DWORD copyModulePath(const std::basic_string<Char>& path, Char* buffer, DWORD size)
{
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() < size) {
        std::copy(path.begin(), path.end(), buffer);
        buffer[path.size()] = 0;
        return static_cast<DWORD>(path.size());
    }
    std::copy_n(path.begin(), size - 1, buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

} // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    try {
        auto record = moduleOf(module);
        if (!record) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        return copyModulePath(record->widePath, fileName, size);
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    try {
        auto record = moduleOf(module);
        if (!record) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        return copyModulePath(vx::wideToAnsi(record->widePath), fileName, size);
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL DisableThreadLibraryCalls(HMODULE)
{
    return TRUE;
}

namespace {

// Addresses already found in objects that are never unmapped, with their
// records: a library finds its own module for each string it reads, and
// asking the system loader walks every loaded object.
struct AddressBook {
    std::mutex mutex;
    std::unordered_map<const void*, std::shared_ptr<vx::modules::Module>> records;
};

AddressBook& addressBook()
{
    static auto* book = new AddressBook;
    return *book;
}

} // namespace

HMODULE vxModuleOfAddress(const void* address)
{
    constexpr size_t kMostAddresses = 1024;
    try {
        AddressBook& book = addressBook();
        if (address) {
            std::lock_guard lock(book.mutex);
            if (auto found = book.records.find(address); found != book.records.end())
                return handleOf(*found->second);
        }
        auto record = address ? registerObject(linkMapOfAddress(address)) : nullptr;
        if (!record) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        if (record->neverUnmapped || record->isMainProgram || record->linkMap == thisLibrary()) {
            std::lock_guard lock(book.mutex);
            if (book.records.size() < kMostAddresses)
                book.records.emplace(address, record);
        }
        return handleOf(*record);
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}
