#pragma once

// Builds a minimal 64-bit little-endian ELF file with one named section, so
// that tests and the fuzz target can hand the resource file reader any
// section contents, and can damage the file's own headers at known places.
//
// Layout: ELF header (64 bytes), the section contents (at 64), the section
// name table, then the section header table with three entries: the null
// section, the named section and the name table.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vx::test {

struct ElfImage {
    std::vector<uint8_t> bytes;

    // Offsets of header fields, for tests that damage them.
    static constexpr size_t kSectionTableOffsetField = 0x28;
    static constexpr size_t kSectionEntrySizeField = 0x3A;
    static constexpr size_t kSectionCountField = 0x3C;
    static constexpr size_t kNamesIndexField = 0x3E;
    static constexpr size_t kContentsOffset = 64;
    // Within a section header.
    static constexpr size_t kNameField = 0x00;
    static constexpr size_t kTypeField = 0x04;
    static constexpr size_t kOffsetField = 0x18;
    static constexpr size_t kSizeField = 0x20;

    size_t sectionHeader(size_t index) const { return read64(kSectionTableOffsetField) + 64 * index; }

    uint64_t read64(size_t at) const
    {
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | bytes[at + static_cast<size_t>(i)];
        return value;
    }
    void write(size_t at, uint64_t value, size_t width)
    {
        for (size_t i = 0; i < width; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
};

inline ElfImage makeElfWithSection(std::string_view name, const std::vector<uint8_t>& contents)
{
    ElfImage image;
    auto& out = image.bytes;
    out.assign(64, 0);
    const uint8_t ident[] = { 0x7f, 'E', 'L', 'F', 2, 1, 1 };
    std::memcpy(out.data(), ident, sizeof ident);
    image.write(0x10, 3, 2); // shared object
    image.write(0x12, 62, 2); // x86-64
    image.write(0x14, 1, 4); // version
    image.write(0x34, 64, 2); // header size

    out.insert(out.end(), contents.begin(), contents.end());
    size_t namesOffset = out.size();
    out.push_back(0);
    size_t sectionName = out.size() - namesOffset;
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    size_t namesName = out.size() - namesOffset;
    constexpr std::string_view kNames = ".shstrtab";
    out.insert(out.end(), kNames.begin(), kNames.end());
    out.push_back(0);
    size_t namesSize = out.size() - namesOffset;
    while (out.size() % 8 != 0)
        out.push_back(0);

    size_t table = out.size();
    out.resize(table + size_t { 3 } * 64, 0);
    image.write(ElfImage::kSectionTableOffsetField, table, 8);
    image.write(ElfImage::kSectionEntrySizeField, 64, 2);
    image.write(ElfImage::kSectionCountField, 3, 2);
    image.write(ElfImage::kNamesIndexField, 2, 2);

    size_t named = table + 64;
    image.write(named + ElfImage::kNameField, sectionName, 4);
    image.write(named + ElfImage::kTypeField, 1, 4); // program data
    image.write(named + 0x08, 2, 8); // allocated
    image.write(named + ElfImage::kOffsetField, ElfImage::kContentsOffset, 8);
    image.write(named + ElfImage::kSizeField, contents.size(), 8);
    image.write(named + 0x30, 16, 8); // alignment

    size_t names = table + 128;
    image.write(names + ElfImage::kNameField, namesName, 4);
    image.write(names + ElfImage::kTypeField, 3, 4); // string table
    image.write(names + ElfImage::kOffsetField, namesOffset, 8);
    image.write(names + ElfImage::kSizeField, namesSize, 8);
    image.write(names + 0x30, 1, 8);
    return image;
}

} // namespace vx::test
