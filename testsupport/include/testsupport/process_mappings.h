#pragma once

// The process's own memory mappings as /proc/self/maps lists them, read
// without allocating: a test can ask right after freeing a block whether
// its pages are still mapped, and no allocation of its own can have put
// something new there in between.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

struct Mapping {
    uintptr_t start = 0;
    uintptr_t end = 0;
    bool heap = false; // the program break's "[heap]"
};

// Calls visit(const Mapping&) for every line of /proc/self/maps; false
// when the file could not be read whole.
template <typename Visit> bool forEachMapping(Visit visit)
{
    // Static storage: reading allocates nothing.
    static char text[1 << 20];
    const int file = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    size_t used = 0;
    for (;;) {
        if (used == sizeof text - 1) {
            close(file);
            return false;
        }
        const ssize_t got = read(file, text + used, sizeof text - 1 - used);
        if (got < 0) {
            close(file);
            return false;
        }
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    close(file);
    text[used] = '\0';
    for (char* line = text; *line;) {
        char* next = std::strchr(line, '\n');
        if (next)
            *next = '\0';
        unsigned long start = 0;
        unsigned long end = 0;
        if (std::sscanf(line, "%lx-%lx", &start, &end) == 2)
            visit(Mapping { start, end, std::strstr(line, "[heap]") != nullptr });
        if (!next)
            break;
        line = next + 1;
    }
    return true;
}

// The mapping that holds every byte of [address, address + bytes), or an
// empty one (start == end == 0) when no single mapping does.
inline Mapping mappingHolding(const void* address, size_t bytes)
{
    const auto first = reinterpret_cast<uintptr_t>(address);
    Mapping found;
    forEachMapping([&](const Mapping& mapping) {
        if (mapping.start <= first && first + bytes <= mapping.end)
            found = mapping;
    });
    return found;
}

// True when any byte of [address, address + bytes) is mapped.
inline bool anyByteMapped(const void* address, size_t bytes)
{
    const auto first = reinterpret_cast<uintptr_t>(address);
    bool mapped = false;
    forEachMapping([&](const Mapping& mapping) {
        if (mapping.start < first + bytes && first < mapping.end)
            mapped = true;
    });
    return mapped;
}

// How many bytes of [address, address + bytes) are mapped.
inline size_t bytesMapped(const void* address, size_t bytes)
{
    const auto first = reinterpret_cast<uintptr_t>(address);
    const uintptr_t last = first + bytes;
    size_t mapped = 0;
    forEachMapping([&](const Mapping& mapping) {
        const uintptr_t start = mapping.start > first ? mapping.start : first;
        const uintptr_t end = mapping.end < last ? mapping.end : last;
        if (start < end)
            mapped += end - start;
    });
    return mapped;
}

} // namespace testsupport
