/*
 * Brings the bytes the field will be fed into memory; the program does this before it opens a
 * session or a library, so a bad file ends the run early. The first failure stops the reading,
 * with one message on standard error. PNG wrapping comes last because it replaces the primary
 * bytes just read with a 56-byte preamble followed by that same stream.
 */
#include "input_files.h"

#include <cstdint>
#include <cstdio>
#include <variant>

#include "command_line.h"
#include "rows_file.h"
#include "vxhost/host_messages.h"

using namespace componenthost;

namespace comphost {

std::string sharedPictureOfPng(const std::string& png)
{
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    // The height's last byte is at offset 23, so 24 bytes are the least the reads below need.
    if (png.size() < 24 || png.compare(0, 8, kSignature, 8) != 0 || png.compare(12, 4, "IHDR") != 0)
        return {};
    const auto be32 = [&png](size_t at) {
        return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24)
            | (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16)
            | (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8)
            | static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
    };
    const uint32_t width = be32(16);
    const uint32_t height = be32(20);
    // Both sizes go into 16-bit fields, so the limit is the largest signed 16-bit value.
    if (width == 0 || height == 0 || width > 32767 || height > 32767)
        return {};
    std::string blob(56, '\0');
    blob[1] = 10;
    const auto put16 = [&blob](size_t at, uint32_t value) {
        // Offsets count from the map header, after the 16-byte head: a width of 640 (0x0280) put
        // at 12 becomes 02 80 in bytes 28 and 29.
        blob[16 + at] = static_cast<char>((value >> 8) & 0xFF);
        blob[16 + at + 1] = static_cast<char>(value & 0xFF);
    };
    put16(0, 40); // the header's size
    blob[16 + 2] = static_cast<char>(0xCC); // version
    blob[16 + 3] = 0x10; // flags
    put16(10, height); // bottom
    put16(12, width); // right
    return blob + png;
}

bool readInputs(Options& options, Rows& rows, std::string& primaryBytes)
{
    std::string error;
    if (!options.rowsFile.empty() && !readRows(options.rowsFile, rows, error)) {
        std::fprintf(stderr, "vxcomphost: %s\n", error.c_str());
        return false;
    }
    if (!options.primaryFile.empty()
        && !vxhost::readWholeFile(options.primaryFile, primaryBytes, error, vxhost::kDataFile)) {
        std::fprintf(stderr, "vxcomphost: %s\n", error.c_str());
        return false;
    }
    for (const auto& [index, file] : options.propertyFiles) {
        // The index points into options.stored, and that entry must already hold a BinaryValue:
        // std::get throws on another kind.
        if (!vxhost::readWholeFile(
                file, std::get<BinaryValue>(options.stored[index].second).bytes, error, vxhost::kDataFile)) {
            std::fprintf(stderr, "vxcomphost: %s\n", error.c_str());
            return false;
        }
    }
    if (options.primaryPng) {
        primaryBytes = sharedPictureOfPng(primaryBytes);
        if (primaryBytes.empty()) {
            std::fprintf(stderr, "vxcomphost: %s is not a PNG file\n", vxhost::printable(options.primaryFile).c_str());
            return false;
        }
    }
    return true;
}

} // namespace comphost
