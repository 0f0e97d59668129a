// Fuzz target of the resource file reader. Each input is read twice: as a
// whole library file, and as the contents of the resource section of a
// well-formed ELF file, so that the blob reader sees the input directly.
// Both go through the exported entries, from an in-memory file.

#include "elf_image.h"
#include "vx/resource_file.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Touches every unit or byte, so that the sanitizers see a read beyond the
// blob.
volatile uint32_t g_sink;

void consume(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += bytes[i];
    g_sink = sum;
}

void readEverything(const std::u16string& path)
{
    static const UINT kStrings[] = { 0, 1, 1000, 1001, 31000, 31020, 65535 };
    WCHAR text[300];
    for (UINT id : kStrings)
        consume(text, sizeof(WCHAR) * static_cast<size_t>(vxReadResourceStringFromFile(path.c_str(), id, text, 300)));

    struct Probe {
        LPCWSTR type;
        LPCWSTR name;
    };
    const Probe probes[] = {
        { RT_RCDATA, MAKEINTRESOURCEW(101) },
        { RT_RCDATA, u"Q7INF" },
        { u"VXDATA", MAKEINTRESOURCEW(7) },
        { RT_BITMAP, MAKEINTRESOURCEW(2) },
    };
    uint8_t data[256];
    for (const auto& probe : probes) {
        DWORD size = vxReadResourceFromFile(path.c_str(), probe.type, probe.name, data, sizeof data);
        consume(data, size < sizeof data ? size : sizeof data);
    }

    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return;
    for (UINT id : kStrings) {
        LPCWSTR pointer = nullptr;
        int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&pointer), 0);
        if (length > 0)
            consume(pointer, sizeof(WCHAR) * (static_cast<size_t>(length) + 1));
    }
    for (const auto& probe : probes) {
        if (HRSRC resource = FindResourceW(module, probe.name, probe.type))
            consume(LockResource(LoadResource(module, resource)), SizeofResource(module, resource));
    }
    FreeLibrary(module);
}

// The input as a file that only this process sees.
void readAsFile(const uint8_t* data, size_t size)
{
    int fd = ::memfd_create("vxres-fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return;
    size_t written = 0;
    while (written < size) {
        ssize_t got = ::write(fd, data + written, size - written);
        if (got <= 0)
            break;
        written += static_cast<size_t>(got);
    }
    if (written == size) {
        std::string number = std::to_string(fd);
        readEverything(u"/proc/self/fd/" + std::u16string(number.begin(), number.end()));
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    readAsFile(data, size);
    auto image = vx::test::makeElfWithSection(VX_RESOURCE_SECTION, std::vector<uint8_t>(data, data + size));
    readAsFile(image.bytes.data(), image.bytes.size());
    return 0;
}
