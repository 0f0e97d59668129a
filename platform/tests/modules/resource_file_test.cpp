// The resource file reader against truncated and damaged files: every case
// answers "not found", never a crash or a read out of bounds.

#include "elf_image.h"
#include "module_test_support.h"
#include "vx/resource_file.h"
#include "vx/win_error.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vx::test;

// The blob vxrc built for the test library.
std::vector<uint8_t> testLibraryBlob()
{
    // An unreadable file comes back as an empty vector rather than an error. The size assertion in
    // DamagedBlobsHaveNoResources stops on that before any field is read.
    return readBytes(VX_TESTLIB_BLOB);
}

// Each call truncates the file of that name, so the loops below can reuse "cut.so" and
// "damaged.so" for case after case. The path comes back as UTF-16 because the resource entries
// take wide strings.
std::u16string writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::filesystem::path path = dataFolder() / name;
    writeBytes(path, bytes);
    return widen(path.string());
}

// A failed lookup returns length 0 and so gives an empty string, which the tests here take as "not
// found". String 31020 is not empty in the undamaged library, so the two outcomes cannot be
// confused.
std::u16string readVersion(const std::u16string& file)
{
    WCHAR buffer[64];
    int length = vxReadResourceStringFromFile(file.c_str(), 31020, buffer, 64);
    return std::u16string(buffer, static_cast<size_t>(length));
}

// Reads a little-endian value: bytes 01 02 00 00 give 0x0201. The top byte is cast to unsigned
// first, since shifting a promoted int by 24 could reach the sign bit. There is no bounds check,
// so the caller must make sure that four bytes exist at the offset.
uint32_t get32(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// The inverse of get32, with the lowest byte first: 23 is stored as 17 00 00 00 in hex. The vector
// must already hold the four bytes, because nothing is resized.
void set32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(ResourceFile, TruncatedLibraryFilesHaveNoResources)
{
    const std::vector<uint8_t> library = readBytes(std::filesystem::path(binFolder()) / "vxtestlib.so");
    // With more than 1000 bytes, every fixed size below is a real cut, and the iterator arithmetic
    // stays inside the vector.
    ASSERT_GT(library.size(), 1000u);
    // The whole file must give the text first. Otherwise the empty answers below could come from a
    // wrong path or a missing string instead of the cut.
    ASSERT_EQ(readVersion(writeFile("whole.so", library)), u"VER 7 15 %%TULB_VER%%");

    // The section table lies at the end of the file, so every cut loses it.
    const size_t sizes[] = { 0, 3, 4, 63, 64, 65, 1000, library.size() / 2, library.size() - 64, library.size() - 1 };
    // The small sizes lie around the ELF limits: the magic takes 4 bytes and a 64-bit header 64,
    // so 3 and 63 are each one byte short. The last two sizes remove one whole 64-byte section
    // entry and a single byte of it.
    for (size_t size : sizes) {
        std::u16string file = writeFile("cut.so", std::vector<uint8_t>(library.begin(), library.begin() + size));
        EXPECT_EQ(readVersion(file), u"") << size;
        // Cleared so that the code checked below must have been set by this call and not left over
        // from an earlier round.
        SetLastError(0);
        EXPECT_EQ(LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr) << size;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT)) << size;
    }
}

TEST(ResourceFile, DamagedElfHeadersAreRefused)
{
    // The undamaged image is checked first, so that each failure below can be put down to the one
    // field its case changes.
    const auto valid = makeElfWithSection(VX_RESOURCE_SECTION, testLibraryBlob());
    ASSERT_EQ(readVersion(writeFile("valid.so", valid.bytes)), u"VER 7 15 %%TULB_VER%%");

    using Damage = std::function<void(ElfImage&)>;
    // Byte offsets of two section headers: entry 1 is the resource section and entry 2 the table
    // of section names. The cases add a field constant to them, and the lambdas capture them by
    // value.
    const size_t named = valid.sectionHeader(1);
    const size_t names = valid.sectionHeader(2);
    // Each write takes an offset, a value and a width in bytes. In the wrapping case the table
    // offset is 2^64 - 11, so adding one 64-byte entry gives 53. A check on that 64-bit sum alone
    // would accept it, which is why the reader has to compare without overflow.
    const std::pair<const char*, Damage> cases[] = {
        { "32-bit class", [](ElfImage& e) { e.bytes[4] = 1; } },
        { "big-endian", [](ElfImage& e) { e.bytes[5] = 2; } },
        { "bad magic", [](ElfImage& e) { e.bytes[1] = 'e'; } },
        { "section table beyond the file",
            [](ElfImage& e) { e.write(ElfImage::kSectionTableOffsetField, e.bytes.size(), 8); } },
        { "section table offset wraps",
            [](ElfImage& e) { e.write(ElfImage::kSectionTableOffsetField, ~uint64_t { 0 } - 10, 8); } },
        { "entry size 32", [](ElfImage& e) { e.write(ElfImage::kSectionEntrySizeField, 32, 2); } },
        { "no sections", [](ElfImage& e) { e.write(ElfImage::kSectionCountField, 0, 2); } },
        { "too many sections", [](ElfImage& e) { e.write(ElfImage::kSectionCountField, 0xFFFE, 2); } },
        { "name table index out of range", [](ElfImage& e) { e.write(ElfImage::kNamesIndexField, 3, 2); } },
        { "extended name table index", [](ElfImage& e) { e.write(ElfImage::kNamesIndexField, 0xFFFF, 2); } },
        { "name table beyond the file",
            [names](ElfImage& e) { e.write(names + ElfImage::kOffsetField, e.bytes.size() - 2, 8); } },
        { "name beyond the name table",
            [named](ElfImage& e) { e.write(named + ElfImage::kNameField, 0xFFFFFFF0, 4); } },
        { "section without file contents", [named](ElfImage& e) { e.write(named + ElfImage::kTypeField, 8, 4); } },
        { "section beyond the file",
            [named](ElfImage& e) { e.write(named + ElfImage::kOffsetField, e.bytes.size(), 8); } },
        { "section size huge",
            [named](ElfImage& e) { e.write(named + ElfImage::kSizeField, uint64_t { 1 } << 62, 8); } },
        { "section smaller than a header", [named](ElfImage& e) { e.write(named + ElfImage::kSizeField, 23, 8); } },
        { "section cuts the blob", [named](ElfImage& e) { e.write(named + ElfImage::kSizeField, 100, 8); } },
    };
    for (const auto& [label, damage] : cases) {
        // Every case starts from a fresh copy, so damage never adds up from one case to the next.
        ElfImage image = valid;
        damage(image);
        EXPECT_EQ(readVersion(writeFile("damaged.so", image.bytes)), u"") << label;
    }

    // Another section name: a file without resources.
    std::u16string other = writeFile("other.so", makeElfWithSection(".vxre", testLibraryBlob()).bytes);
    EXPECT_EQ(readVersion(other), u"");
    // The ELF structure is intact here, so the file opens as a data file and only the lookup
    // fails. A cut file, in contrast, is already refused by LoadLibraryExW.
    HMODULE data = LoadLibraryExW(other.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr);
    SetLastError(0);
    EXPECT_EQ(FindResourceW(data, MAKEINTRESOURCEW(101), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(data));
}

TEST(ResourceFile, DamagedBlobsHaveNoResources)
{
    const std::vector<uint8_t> blob = testLibraryBlob();
    // get32 does not check bounds, so the header must be complete before the counts at offsets 12
    // and 16 are read.
    ASSERT_GE(blob.size(), VX_RESOURCE_HEADER_SIZE);
    const uint32_t strings = get32(blob, 12);
    const uint32_t resources = get32(blob, 16);
    const size_t stringDirectory = VX_RESOURCE_HEADER_SIZE;
    // The blob is laid out as header, string entries, then resource entries without a gap, so the
    // start of the second directory depends on the string count.
    const size_t resourceDirectory = stringDirectory + size_t { strings } * VX_RESOURCE_STRING_ENTRY_SIZE;

    using Damage = std::function<void(std::vector<uint8_t>&)>;
    // Builds a damage step that rewrites one 32-bit field in every string entry, so the probed
    // string is hit without knowing its index. The inner lambda must capture by copy: field and
    // change are parameters, and references to them would dangle by the time the case loop runs
    // the step.
    auto eachString = [&](size_t field, const std::function<uint32_t(uint32_t)>& change) {
        return [=](std::vector<uint8_t>& b) {
            for (uint32_t i = 0; i < strings; ++i) {
                size_t at = stringDirectory + size_t { i } * VX_RESOURCE_STRING_ENTRY_SIZE + field;
                set32(b, at, change(get32(b, at)));
            }
        };
    };
    // The same for the resource directory. As the case labels show, offsets 0 and 4 in an entry
    // hold keys, 8 the data offset and 12 the data size.
    auto eachResource = [&](size_t field, const std::function<uint32_t(uint32_t)>& change) {
        return [=](std::vector<uint8_t>& b) {
            for (uint32_t i = 0; i < resources; ++i) {
                size_t at = resourceDirectory + size_t { i } * VX_RESOURCE_ENTRY_SIZE + field;
                set32(b, at, change(get32(b, at)));
            }
        };
    };
    const uint32_t size = static_cast<uint32_t>(blob.size());
    // Which of the two probes (string 31020, resource "Q7INF") survive.
    struct Case {
        const char* label;
        Damage damage;
        // Header damage must lose both probes, while damage inside one directory must leave the
        // other usable. The flags therefore also catch a reader that rejects more than it has to.
        bool stringSurvives;
        bool resourceSurvives;
    };
    // A text length counts two-byte units, so size / 2 units span about the whole blob and overrun
    // it from any start behind the header. In the name record case, keys from 0x10000 up refer to
    // names and smaller ones are ids, so only named resources such as "Q7INF" are redirected.
    const Case cases[] = {
        { "magic", [](auto& b) { b[0] = 'X'; }, false, false },
        { "version 2", [](auto& b) { b[4] = 2; }, false, false },
        { "header size 23", [](auto& b) { b[6] = 23; }, false, false },
        { "total size beyond the blob", [=](auto& b) { set32(b, 8, size + 1); }, false, false },
        { "total size below a header", [](auto& b) { set32(b, 8, 23); }, false, false },
        { "string count beyond the blob", [](auto& b) { set32(b, 12, 0x7FFFFFFF); }, false, false },
        { "string count wraps", [](auto& b) { set32(b, 12, 0xFFFFFFFF); }, false, false },
        { "resource count beyond the blob", [](auto& b) { set32(b, 16, 0x10000000); }, false, false },
        { "blob cut after the header", [](auto& b) { b.resize(VX_RESOURCE_HEADER_SIZE); }, false, false },
        { "text beyond the blob", eachString(4, [=](uint32_t) { return size; }), false, true },
        { "text at an odd offset", eachString(4, [](uint32_t offset) { return offset + 1; }), false, true },
        { "text runs past the blob", eachString(8, [=](uint32_t) { return size / 2; }), false, true },
        { "text length huge", eachString(8, [](uint32_t) { return 0xFFFFFFFF; }), false, true },
        { "data beyond the blob", eachResource(8, [=](uint32_t) { return size + 8; }), true, false },
        { "data unaligned", eachResource(8, [](uint32_t offset) { return offset + 1; }), true, false },
        { "data size huge", eachResource(12, [](uint32_t) { return 0xFFFFFFF0; }), true, false },
        { "name record beyond the blob",
            eachResource(4, [](uint32_t key) { return key >= 0x10000 ? 0xFFFFFFFF : key; }), true, false },
        { "key neither id nor name", eachResource(0, [](uint32_t) { return 0x10000; }), true, false },
    };
    const std::u16string version = u"VER 7 15 %%TULB_VER%%";
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::vector<uint8_t> damaged = blob;
        test.damage(damaged);
        // The ELF wrapper is rebuilt around the damaged blob and stays valid, so the blob checks
        // decide the result and not the ELF checks.
        std::u16string file = writeFile("damaged.so", makeElfWithSection(VX_RESOURCE_SECTION, damaged).bytes);
        EXPECT_EQ(readVersion(file), test.stringSurvives ? version : u"");
        uint8_t data[64];
        EXPECT_EQ(vxReadResourceFromFile(file.c_str(), RT_RCDATA, u"Q7INF", data, sizeof data),
            test.resourceSurvives ? 14u : 0u);

        // The same damage reached through a data-file handle.
        HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        // Loading succeeds for every damaged blob, even one with a bad magic. The damage only
        // shows when a string or resource is looked up.
        ASSERT_NE(module, nullptr);
        LPCWSTR text = nullptr;
        // With a maximum of 0, LoadStringW stores a pointer to the text through the buffer
        // argument, hence the cast of the pointer's address. The text is only read when the length
        // is positive.
        int length = LoadStringW(module, 31020, reinterpret_cast<LPWSTR>(&text), 0);
        EXPECT_EQ(length, test.stringSurvives ? static_cast<int>(version.size()) : 0);
        if (length > 0) {
            EXPECT_EQ(std::u16string_view(text, static_cast<size_t>(length)), version);
        }
        HRSRC resource = FindResourceW(module, u"Q7INF", RT_RCDATA);
        EXPECT_EQ(resource != nullptr, test.resourceSurvives);
        if (resource) {
            EXPECT_EQ(SizeofResource(module, resource), 14u);
        }
        // The handle is released before the next round rewrites "damaged.so".
        EXPECT_TRUE(FreeLibrary(module));
    }
}

} // namespace
