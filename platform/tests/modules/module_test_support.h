#pragma once

// Paths and small helpers shared by the module and resource tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/wide_text.h"

namespace vx::test {

// Test paths are ASCII (the build folder and names the tests choose).
using testsupport::narrow;
using testsupport::widen;

// The output folder, where the libraries lie.
inline std::string binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? folder : ".";
}

// A writable folder of this test program's own.
inline std::filesystem::path dataFolder()
{
    const char* folder = std::getenv("VIMOX_DATA_DIR");
    std::filesystem::path path = folder ? folder : std::filesystem::temp_directory_path() / "platform_module_tests";
    std::filesystem::create_directories(path);
    return path;
}

inline std::vector<uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What the test library's DllMain has recorded so far.
inline std::string dllMainTrace()
{
    const char* trace = std::getenv("VXTESTLIB_TRACE");
    return trace ? trace : "";
}

} // namespace vx::test
