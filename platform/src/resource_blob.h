#pragma once

// Reading resource blobs (layout in vx/resource_file.h), from memory or from
// a library file. Every function checks what it reads against the blob's
// size: a malformed blob behaves as one without the resource.

#include "vx/win_types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::resource_blob {

struct Bytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// A resource type or name: an integer id or an upper-cased name.
struct Key {
    bool isName = false;
    uint16_t id = 0;
    std::u16string name;
};

// The key of a type or name argument: MAKEINTRESOURCEW values, "#123"
// texts and names. Nothing for null or an empty name.
std::optional<Key> keyFromArgument(const char16_t* value);
std::optional<Key> keyFromArgument(const char* ansiValue);

// The text of string `id`; it lies in the blob and is followed by a 0 unit.
std::optional<std::u16string_view> findString(Bytes blob, uint32_t id);

struct Resource {
    uint32_t index = 0;
    Bytes data;
};
// A binary resource, or nothing with the error code that says what is
// missing (ERROR_RESOURCE_DATA_NOT_FOUND, ..._TYPE_NOT_FOUND,
// ..._NAME_NOT_FOUND).
std::optional<Resource> findResource(Bytes blob, const Key& type, const Key& name, DWORD* error);

// Copies a string the way LoadStringW does for max > 0.
int copyString(std::u16string_view text, char16_t* buffer, int max);

enum class FileStatus {
    Found, // the blob is in `bytes` (it may still be malformed)
    NoResources, // an ELF file without a resource section, or whose blob
                 // is too malformed to read
    Unreadable, // missing or unreadable
    NotElf, // not a 64-bit little-endian ELF file, or a malformed one
};
struct FileBlob {
    FileStatus status = FileStatus::Unreadable;
    std::vector<uint8_t> bytes;
};
// The resource blob of a library file, read without loading it.
FileBlob readBlobFromFile(const std::string& path);

} // namespace vx::resource_blob
