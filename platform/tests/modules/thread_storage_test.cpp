// Thread-local storage of our libraries. The thread-local variables of a
// library opened after start normally get their block from the heap on
// first use (through __tls_get_addr), and the leak checker of the sanitizer
// build guesses that block's bounds from where the heap put it: for one
// placement in a few hundred it takes the allocator's own header for
// bounds, and the check at process exit dies scanning a wild range
// ("Tracer caught signal 11"). A library whose variables use the
// initial-exec model is marked as needing static TLS, and the loader puts
// its whole block in the static TLS area of every thread, where nothing is
// guessed.

#include "module_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vx::test;

// Reads a record at an offset of the file (libraries of the sanitizer
// build are large: only the headers are read).
template <typename T> bool readAt(std::ifstream& file, uint64_t offset, T& out)
{
    file.clear();
    file.seekg(std::streamoff(offset));
    return bool(file.read(reinterpret_cast<char*>(&out), sizeof(T)));
}

enum class TlsKind { None, Static, Dynamic, Unreadable, NotYetWritten };

// Whether the shared object has thread-local storage, and whether the
// loader must place it in the static area (DF_STATIC_TLS).
TlsKind tlsKindOf(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header {};
    // The linker writes the file's header after its program headers and
    // dynamic section: a library being linked into the folder at this
    // moment (by a build running beside the tests) is empty or has no
    // header yet, and is no library to judge.
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return TlsKind::NotYetWritten;
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return TlsKind::Unreadable;
    bool hasTls = false;
    bool staticTls = false;
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment {};
        if (!readAt(file, header.e_phoff + uint64_t(i) * sizeof(Elf64_Phdr), segment))
            return TlsKind::Unreadable;
        if (segment.p_type == PT_TLS)
            hasTls = true;
        if (segment.p_type != PT_DYNAMIC)
            continue;
        for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= segment.p_filesz; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry {};
            if (!readAt(file, segment.p_offset + at, entry))
                return TlsKind::Unreadable;
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_STATIC_TLS))
                staticTls = true;
        }
    }
    if (!hasTls)
        return TlsKind::None;
    return staticTls ? TlsKind::Static : TlsKind::Dynamic;
}

// A library with a thread_local that is not declared
// __attribute__((tls_model("initial-exec"))) shows up here.
TEST(ThreadStorage, EveryLibraryWithThreadLocalsKeepsThemInTheStaticArea)
{
    std::vector<std::string> dynamic;
    int libraries = 0;
    int withTls = 0;
    for (const auto& entry : std::filesystem::directory_iterator(binFolder())) {
        if (entry.path().extension() != ".so")
            continue;
        const TlsKind kind = tlsKindOf(entry.path());
        if (kind == TlsKind::NotYetWritten)
            continue;
        ++libraries;
        if (kind != TlsKind::None)
            ++withTls;
        if (kind == TlsKind::Dynamic || kind == TlsKind::Unreadable)
            dynamic.push_back(entry.path().filename().string());
    }
    EXPECT_GT(libraries, 1);
    // The platform library has thread-local state of its own.
    EXPECT_GE(withTls, 1);
    EXPECT_EQ(dynamic, std::vector<std::string>());
}

} // namespace
