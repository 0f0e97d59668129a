/*
 * Reads strings and binary resources out of a blob, and fetches such a blob from a named section
 * of an ELF library file without loading the library. The in-memory lookups check the header
 * first, then search its directories and return views into the caller's bytes, so the blob has to
 * outlive whatever they return. The two vx functions at the end chain the steps: find the library,
 * read its blob into a vector, look up the entry and copy the result out before that vector is
 * destroyed. Failures travel as empty optionals or a FileStatus until those functions turn them
 * into a last-error code.
 */
#include "vx/resource_file.h"

#include "code_pages.h"
#include "module_registry.h"
#include "resource_blob.h"
#include "utf.h"
#include "vx/win_error.h"
#include "vx/win_resource.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Texts are handed out as pointers into the blob, whose UTF-16 is
// little-endian.
static_assert(std::endian::native == std::endian::little);

namespace vx::resource_blob {
namespace {

// Built from single bytes, so the address may have any alignment: 34 12 reads as 0x1234.
uint16_t read16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t read32(const uint8_t* at)
{
    // The bytes are widened before shifting, because a top byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16)
        | (static_cast<uint32_t>(at[3]) << 24);
}

uint64_t read64(const uint8_t* at)
{
    return static_cast<uint64_t>(read32(at)) | (static_cast<uint64_t>(read32(at + 4)) << 32);
}

// Whether [offset, offset + length) lies within `size`, without overflow.
bool fits(uint64_t offset, uint64_t length, uint64_t size)
{
    return offset <= size && length <= size - offset;
}

// Filled only by readHeader, which has checked that both directories lie inside the blob. The
// lookups can therefore read directory entries without further checks, but must still check each
// offset found in an entry.
struct Header {
    const uint8_t* data = nullptr;
    // The size the blob states for itself, which may be smaller than the buffer holding it. Later
    // range checks use this value, not the buffer's size.
    uint32_t size = 0;
    uint32_t stringCount = 0;
    uint32_t resourceCount = 0;
    uint32_t stringDirectory = 0;
    uint32_t resourceDirectory = 0;
};

std::optional<Header> readHeader(Bytes blob)
{
    if (!blob.data || blob.size < VX_RESOURCE_HEADER_SIZE)
        return std::nullopt;
    const uint8_t* p = blob.data;
    if (std::memcmp(p, VX_RESOURCE_MAGIC, 4) != 0 || read16(p + 4) != VX_RESOURCE_VERSION
        || read16(p + 6) != VX_RESOURCE_HEADER_SIZE)
        return std::nullopt;
    Header header;
    header.data = p;
    header.size = read32(p + 8);
    header.stringCount = read32(p + 12);
    header.resourceCount = read32(p + 16);
    if (header.size < VX_RESOURCE_HEADER_SIZE || header.size > blob.size || header.size > VX_RESOURCE_MAX_BLOB_SIZE)
        return std::nullopt;
    // Computed in 64 bits, since a large count times the entry size could wrap in 32 bits and pass
    // the check below.
    uint64_t stringBytes = uint64_t { header.stringCount } * VX_RESOURCE_STRING_ENTRY_SIZE;
    uint64_t resourceBytes = uint64_t { header.resourceCount } * VX_RESOURCE_ENTRY_SIZE;
    if (!fits(VX_RESOURCE_HEADER_SIZE, stringBytes + resourceBytes, header.size))
        return std::nullopt;
    header.stringDirectory = VX_RESOURCE_HEADER_SIZE;
    // The cast loses nothing: the check above proved that this offset does not exceed the 32-bit
    // blob size.
    header.resourceDirectory = static_cast<uint32_t>(VX_RESOURCE_HEADER_SIZE + stringBytes);
    return header;
}

// Whether a key stored in the blob equals the wanted key.
bool keyMatches(const Header& header, uint32_t stored, const Key& wanted)
{
    // A stored key below 0x10000 is an integer id. Otherwise the flag bit marks a name, and the
    // remaining bits are the offset of a 16-bit length followed by that many UTF-16 units.
    if (stored < 0x10000)
        return !wanted.isName && stored == wanted.id;
    if (!(stored & VX_RESOURCE_NAME_FLAG) || !wanted.isName)
        return false;
    uint32_t offset = stored & ~VX_RESOURCE_NAME_FLAG;
    // The length field must itself be in range before it is read; this also means that offset + 2
    // below cannot wrap.
    if (!fits(offset, 2, header.size))
        return false;
    uint32_t length = read16(header.data + offset);
    if (length != wanted.name.size() || !fits(offset + 2u, uint64_t { length } * 2, header.size))
        return false;
    const uint8_t* units = header.data + offset + 2;
    for (uint32_t i = 0; i < length; ++i) {
        // The comparison is exact. keyFromArgument has already upper-cased the wanted name, so a
        // name stored with lower-case ASCII letters never matches.
        if (read16(units + size_t { 2 } * i) != wanted.name[i])
            return false;
    }
    return true;
}

// Folds a to z only; other letters, such as é, stay as they are and have to match the stored name
// exactly.
char16_t upperAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

} // namespace

std::optional<Key> keyFromArgument(const char16_t* value)
{
    if (!value)
        return std::nullopt;
    Key key;
    // This test has to come before the value is used as text: a small integer is not an address
    // and must not be dereferenced. Integer 0 was already refused as null, so id 0 can only be
    // asked for as "#0".
    if (IS_INTRESOURCE(value)) {
        key.id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(value));
        return key;
    }
    std::u16string_view text(value);
    if (text.empty())
        return std::nullopt;
    if (text[0] == u'#') {
        // "#101" names the integer id 101, as on the other platform.
        uint32_t id = 0;
        // Allows one to five digits after the '#', so id reaches at most 99999 and cannot
        // overflow. The range check after the loop then refuses values such as "#70000".
        if (text.size() < 2 || text.size() > 6)
            return std::nullopt;
        for (char16_t c : text.substr(1)) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            id = id * 10 + (c - u'0');
        }
        if (id > 0xFFFF)
            return std::nullopt;
        key.id = static_cast<uint16_t>(id);
        return key;
    }
    // Stored names have a 16-bit length, so a longer name could not match any entry.
    if (text.size() > 0xFFFF)
        return std::nullopt;
    key.isName = true;
    key.name.reserve(text.size());
    for (char16_t c : text)
        key.name += upperAscii(c);
    return key;
}

std::optional<Key> keyFromArgument(const char* ansiValue)
{
    if (!ansiValue)
        return std::nullopt;
    // An integer id is handed on unchanged, since there is no text behind it to convert.
    if (IS_INTRESOURCE(ansiValue))
        return keyFromArgument(reinterpret_cast<const char16_t*>(ansiValue));
    std::u16string wide = ansiToWide(ansiValue);
    if (wide.empty())
        return std::nullopt;
    // The returned key owns a copy of the name, so it stays valid after the converted text is
    // gone.
    return keyFromArgument(wide.c_str());
}

std::optional<std::u16string_view> findString(Bytes blob, uint32_t id)
{
    auto header = readHeader(blob);
    if (!header || id > 0xFFFF)
        return std::nullopt;
    // The directory is sorted by id.
    uint32_t low = 0;
    // Binary search over the half-open range [low, high). With 5 entries the first probe is 2; if
    // its id is too small, low becomes 3 and the next probe is 3 + (5 - 3) / 2 = 4.
    uint32_t high = header->stringCount;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        const uint8_t* entry
            = header->data + header->stringDirectory + size_t { middle } * VX_RESOURCE_STRING_ENTRY_SIZE;
        uint32_t entryId = read32(entry);
        if (entryId < id) {
            low = middle + 1;
        } else if (entryId > id) {
            high = middle;
        } else {
            uint32_t offset = read32(entry + 4);
            uint32_t length = read32(entry + 8);
            // The range includes one unit beyond the text for the terminator: a string of 5 units
            // needs 12 bytes.
            if (length > 0xFFFF || !fits(offset, (uint64_t { length } + 1) * 2, header->size))
                return std::nullopt;
            const uint8_t* text = header->data + offset;
            // The text is returned as char16_t in place, so its real address must be aligned; an
            // even offset is not enough if the blob itself starts at an odd address.
            if (reinterpret_cast<uintptr_t>(text) % alignof(char16_t) != 0)
                return std::nullopt;
            return std::u16string_view(reinterpret_cast<const char16_t*>(text), length);
        }
    }
    return std::nullopt;
}

// Scans the directory in order, and the first entry matching both keys decides. The error starts
// as "type not found" and moves to "name not found" once any entry has the type: with only type
// 10, name 1 stored, asking for type 10, name 2 gives the latter. It is also left set on success,
// so it means something only when the result is empty.
std::optional<Resource> findResource(Bytes blob, const Key& type, const Key& name, DWORD* error)
{
    auto header = readHeader(blob);
    if (!header || header->resourceCount == 0) {
        *error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return std::nullopt;
    }
    *error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    for (uint32_t i = 0; i < header->resourceCount; ++i) {
        const uint8_t* entry = header->data + header->resourceDirectory + size_t { i } * VX_RESOURCE_ENTRY_SIZE;
        if (!keyMatches(*header, read32(entry), type))
            continue;
        *error = ERROR_RESOURCE_NAME_NOT_FOUND;
        if (!keyMatches(*header, read32(entry + 4), name))
            continue;
        uint32_t offset = read32(entry + 8);
        uint32_t size = read32(entry + 12);
        // An entry whose data is misplaced ends the search, with the error still at "name not
        // found".
        if (offset % 8 != 0 || !fits(offset, size, header->size))
            return std::nullopt;
        return Resource { i, Bytes { header->data + offset, size } };
    }
    return std::nullopt;
}

// Needs max of at least 1, as max - 1 would otherwise become a huge size. For 10 units and max 4
// it copies 3, writes the terminator at buffer[3] and returns 3.
int copyString(std::u16string_view text, char16_t* buffer, int max)
{
    size_t count = std::min(text.size(), static_cast<size_t>(max - 1));
    std::copy_n(text.data(), count, buffer);
    buffer[count] = 0;
    return static_cast<int>(count);
}

namespace {

// Closes the descriptor on every way out of readBlobFromFile. It accepts the negative result of a
// failed open, and copying is disabled because two owners would close the same descriptor twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads exactly length bytes or fails. pread may deliver less than asked, so the loop continues
// from where it stopped; reaching the end of the file counts as failure, which covers a file that
// shrank after its size was taken. On failure the buffer may be partly filled.
bool readAt(int fd, uint64_t offset, void* buffer, size_t length)
{
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

// 64-bit ELF: header and section header fields used here.
constexpr size_t kElfHeaderSize = 64;
constexpr size_t kSectionHeaderSize = 64;
// A section of this type occupies no bytes in the file, so its offset and size describe nothing
// that could be read.
constexpr uint32_t kSectionTypeNoBits = 8;
constexpr uint16_t kSectionIndexExtended = 0xFFFF;

} // namespace

// The status is set ahead of each stage to what a failure there means, so the early returns need
// only return result. Moving one of those assignments changes what callers are told.
FileBlob readBlobFromFile(const std::string& path)
{
    FileBlob result;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info { };
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return result;
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);

    result.status = FileStatus::NotElf;
    uint8_t elf[kElfHeaderSize];
    if (fileSize < kElfHeaderSize || !readAt(fd.get(), 0, elf, sizeof elf))
        return result;
    // Magic, 64-bit class, little-endian data, current version.
    if (std::memcmp(elf,
            "\x7f"
            "ELF",
            4)
            != 0
        || elf[4] != 2 || elf[5] != 1 || elf[6] != 1)
        return result;
    // ELF64 header fields: offset of the section header table, size of one entry, number of
    // entries, and index of the section that holds the section names.
    uint64_t sectionTable = read64(elf + 0x28);
    uint16_t entrySize = read16(elf + 0x3A);
    uint16_t sectionCount = read16(elf + 0x3C);
    uint16_t namesIndex = read16(elf + 0x3E);
    // A file with no section table (or the extended numbering that only
    // files with tens of thousands of sections use) has no resource section
    // that we could find.
    if (sectionCount == 0 || entrySize != kSectionHeaderSize || namesIndex == kSectionIndexExtended
        || namesIndex >= sectionCount || !fits(sectionTable, uint64_t { sectionCount } * kSectionHeaderSize, fileSize))
        return result;

    // The 16-bit count keeps this allocation below 4 MiB, whatever the file claims.
    std::vector<uint8_t> sections(size_t { sectionCount } * kSectionHeaderSize);
    if (!readAt(fd.get(), sectionTable, sections.data(), sections.size()))
        return result;
    const uint8_t* names = sections.data() + size_t { namesIndex } * kSectionHeaderSize;
    uint64_t namesOffset = read64(names + 0x18);
    uint64_t namesSize = read64(names + 0x20);
    if (!fits(namesOffset, namesSize, fileSize))
        return result;

    static constexpr char kWanted[] = VX_RESOURCE_SECTION; // compared with its terminator
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const uint8_t* section = sections.data() + size_t { i } * kSectionHeaderSize;
        uint32_t nameOffset = read32(section);
        // Reading the terminator too keeps a longer name that merely begins with the wanted one
        // from matching. A name too close to the end of the name table to fit is skipped rather
        // than treated as an error.
        char name[sizeof kWanted];
        if (!fits(nameOffset, sizeof name, namesSize) || !readAt(fd.get(), namesOffset + nameOffset, name, sizeof name)
            || std::memcmp(name, kWanted, sizeof name) != 0)
            continue;
        uint32_t type = read32(section + 0x04);
        uint64_t offset = read64(section + 0x18);
        uint64_t size = read64(section + 0x20);
        if (type == kSectionTypeNoBits || !fits(offset, size, fileSize))
            return result;
        // From here on the file is sound and only its blob can be wrong: a
        // file with a malformed blob has no resources.
        result.status = FileStatus::NoResources;
        // The header tells how much of the section the blob takes; read no
        // more than that, and never more than the largest blob we accept.
        uint8_t header[VX_RESOURCE_HEADER_SIZE];
        if (size < sizeof header || !readAt(fd.get(), offset, header, sizeof header))
            return result;
        // Only the size field is used here. The magic, version and counts are checked by
        // readHeader when something is looked up, which is why a blob reported as Found can still
        // be refused later.
        uint32_t blobSize = read32(header + 8);
        if (blobSize < sizeof header || blobSize > size || blobSize > VX_RESOURCE_MAX_BLOB_SIZE)
            return result;
        result.bytes.resize(blobSize);
        if (!readAt(fd.get(), offset, result.bytes.data(), blobSize)) {
            // Drops the partly read data, so bytes is filled only when the status is Found.
            result.bytes.clear();
            result.status = FileStatus::Unreadable;
            return result;
        }
        result.status = FileStatus::Found;
        return result;
    }
    result.status = FileStatus::NoResources;
    return result;
}

} // namespace vx::resource_blob

namespace {

using namespace vx::resource_blob;

// A null path or a library that is not found yields a default FileBlob, whose Unreadable status
// the callers report as ERROR_MOD_NOT_FOUND.
FileBlob readLibraryBlob(LPCWSTR path)
{
    if (!path)
        return {};
    auto file = vx::modules::findLibraryFile(vx::utf16ToUtf8(path));
    if (!file)
        return {};
    return readBlobFromFile(*file);
}

} // namespace

int vxReadResourceStringFromFile(LPCWSTR path, UINT id, LPWSTR buffer, int max)
{
    if (!buffer || max <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Done before anything can fail, so the caller has an empty string on each later failure.
    buffer[0] = 0;
    try {
        FileBlob file = readLibraryBlob(path);
        // Needs no check of the status first: without a blob the bytes are empty and the lookup
        // finds nothing. The status only selects the error code.
        auto text = findString(Bytes { file.bytes.data(), file.bytes.size() }, id);
        if (!text) {
            SetLastError(file.status == FileStatus::Unreadable ? ERROR_MOD_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
            return 0;
        }
        // An existing string of length 0 also returns 0, but no error is set for it here.
        return copyString(*text, buffer, max);
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// Returns the full size of the resource even when less was copied: with a 100-byte buffer and a
// 300-byte resource, 100 bytes are copied and 300 is returned. A null buffer with size 0 therefore
// asks for the size alone.
DWORD vxReadResourceFromFile(LPCWSTR path, LPCWSTR type, LPCWSTR name, LPVOID buffer, DWORD size)
{
    if (!buffer && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        // Both keys are parsed before the file is touched, so an unusable type or name is reported
        // even if the library is missing too.
        auto typeKey = keyFromArgument(type);
        auto nameKey = keyFromArgument(name);
        if (!typeKey || !nameKey) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return 0;
        }
        FileBlob file = readLibraryBlob(path);
        DWORD error = ERROR_RESOURCE_DATA_NOT_FOUND;
        auto resource = findResource(Bytes { file.bytes.data(), file.bytes.size() }, *typeKey, *nameKey, &error);
        if (!resource) {
            SetLastError(file.status == FileStatus::Unreadable ? ERROR_MOD_NOT_FOUND : error);
            return 0;
        }
        size_t count = std::min<size_t>(size, resource->data.size);
        // Keeps a null buffer, allowed when size is 0, away from memcpy.
        if (count > 0)
            std::memcpy(buffer, resource->data.data, count);
        return static_cast<DWORD>(resource->data.size);
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
