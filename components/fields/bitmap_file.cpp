/*
 * Checks the headers of a bitmap file held in memory and cuts out what follows the file header:
 * info header, colour table and pixels in one block. The little-endian readers test no range
 * themselves, so the size check at the top has to stay ahead of them. A failed check gives an
 * empty vector, and bytes after the pixels are dropped.
 */
#include "bitmap_file.h"

namespace fields {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr qlong kMaxBitmapSide = 32768;

qulong readLE32(const std::vector<qbyte>& bytes, size_t at)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the
    // sign of an int.
    return static_cast<qulong>(bytes[at]) | static_cast<qulong>(bytes[at + 1]) << 8
        | static_cast<qulong>(bytes[at + 2]) << 16 | static_cast<qulong>(bytes[at + 3]) << 24;
}

qushort readLE16(const std::vector<qbyte>& bytes, size_t at)
{
    return static_cast<qushort>(bytes[at] | bytes[at + 1] << 8);
}

} // namespace

std::vector<qbyte> packedBitmapOfFile(const std::vector<qbyte>& file)
{
    // File header: "BM", file size, two reserved words, offset of the bits.
    if (file.size() <= kFileHeaderSize + kInfoHeaderSize || file.size() > kMaxBitmapFile)
        return {};
    if (file[0] != 'B' || file[1] != 'M')
        return {};
    const size_t declared = readLE32(file, 2);
    const size_t bitsOffset = readLE32(file, 10);
    // The file may be longer than it declares, but not shorter.
    if (declared > file.size() || declared < kFileHeaderSize + kInfoHeaderSize)
        return {};
    // Info header: 40 bytes, width, height (bottom-up), 1 plane, depth, no
    // compression, colours used.
    const size_t at = kFileHeaderSize;
    if (readLE32(file, at) != kInfoHeaderSize)
        return {};
    const auto width = static_cast<qlong>(readLE32(file, at + 4));
    // A top-down bitmap stores a negative height and fails the range test below.
    const auto height = static_cast<qlong>(readLE32(file, at + 8));
    const qushort planes = readLE16(file, at + 12);
    const qushort depth = readLE16(file, at + 14);
    const qulong compression = readLE32(file, at + 16);
    const qulong coloursUsed = readLE32(file, at + 32);
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide || planes != 1
        || compression != 0)
        return {};
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return {};
    size_t colours = 0;
    if (depth <= 8) {
        const size_t most = size_t { 1 } << depth;
        // Zero stands for the full table: 16 entries at depth 4, 256 at depth 8.
        colours = coloursUsed == 0 ? most : coloursUsed;
        if (colours > most)
            return {};
    }
    // Rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, so (240 + 31) / 32 = 8
    // units, or 32 bytes.
    const size_t stride = ((static_cast<size_t>(width) * depth + 31) / 32) * 4;
    const size_t imageBytes = stride * static_cast<size_t>(height);
    const size_t headerAndTable = kInfoHeaderSize + 4 * colours;
    // The packed form has no field for the offset of the bits, so they must follow the colour
    // table directly.
    if (bitsOffset != kFileHeaderSize + headerAndTable)
        return {};
    if (kFileHeaderSize + headerAndTable + imageBytes > file.size())
        return {};
    return std::vector<qbyte>(file.begin() + static_cast<std::ptrdiff_t>(kFileHeaderSize),
        file.begin() + static_cast<std::ptrdiff_t>(kFileHeaderSize + headerAndTable + imageBytes));
}

} // namespace fields
