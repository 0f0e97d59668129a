// The resource compiler: malformed lines stop it with the file, line and
// reason, and its depfile names the files that resources include.

#include "elf_image.h"
#include "module_test_support.h"
#include "vx/resource_file.h"
#include "vx/win_resource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace {

using namespace vx::test;

// An exitCode of -1 means that the tool could not be started or was ended by a signal, so it
// matches neither the 1 nor the 0 the tests expect.
struct ToolRun {
    int exitCode = -1;
    std::string output;
};

// Runs vxrc on a resource text in a folder of its own.
ToolRun compile(const std::string& text, const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::filesystem::path input = folder / "lib.res.txt";
    writeBytes(input, std::vector<uint8_t>(text.begin(), text.end()));
    // Single quotes keep a path with spaces together as one argument. popen hands over standard
    // output alone, so 2>&1 is what brings the error messages into the pipe.
    std::string command = std::string("'") + VXRC_PATH + "' '" + input.string() + "' '"
        + (folder / "lib.vxres").string() + "' '" + (folder / "lib.S").string() + "' --depfile '"
        + (folder / "lib.vxres.d").string() + "' 2>&1";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char chunk[256];
    // Reads until end of file before pclose, so that the tool can finish writing; append takes the
    // count because the chunk has no terminator.
    while (size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
        run.output.append(chunk, got);
    int status = ::pclose(pipe);
    // pclose gives a wait status, not the exit code itself, so it has to be unpacked before it can
    // be compared with 1 or 0.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Vxrc, MalformedLinesStopItWithTheLineAndReason)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        { "string 1 \"unterminated\n", ":1: error: missing closing quote" },
        { "# comment\n\nstring 70000 \"x\"\n", ":3: error: string id must be a number from 0 to 65535, not '70000'" },
        { "string 5 \"a\"\n# between\nstring 5 \"b\"\n", ":3: error: duplicate string id 5 (first on line 1)" },
        { "string 0x10 \"a\"\nstring 16 \"b\"\n", ":2: error: duplicate string id 16 (first on line 1)" },
        { "string 1 unquoted\n", ":1: error: string text must be quoted, found 'unquoted'" },
        { "string 1 \"bad \\q\"\n", ":1: error: unknown escape \\q" },
        { "string 1 \"\\u12\"\n", ":1: error: \\u needs 4 hex digits" },
        { "string 1 \"\xff\"\n", ":1: error: malformed UTF-8" },
        { "RCDATA 1 hex 3\n", ":1: error: hex bytes must be pairs of hex digits, found '3'" },
        { "RCDATA 1 hex 0g\n", ":1: error: '0g' is not hexadecimal" },
        { "WIDGET 1 hex 00\n", ":1: error: unknown resource type 'WIDGET'" },
        { "STRING 1 \"x\"\nRT_STRING 1 hex 00\n", ":2: error: strings are written with 'string' lines" },
        { "RCDATA 0 hex 00\n", ":1: error: resource must be a number from 1 to 65535, not '0'" },
        { "RCDATA \"\" hex 00\n", ":1: error: resource name is empty" },
        { "RCDATA \"#5\" hex 00\n", ":1: error: resource name may not begin with '#'" },
        { "RCDATA \"Abc\" hex 00\nrcdata \"aBC\" hex 01\n", ":2: error: duplicate resource (first on line 1)" },
        { "10 7 hex 00\nRCDATA 7 hex 01\n", ":2: error: duplicate resource (first on line 1)" },
        { "RCDATA 1 file \"missing.bin\"\n", ":1: error: cannot read" },
        { "RCDATA 1 text \"x\"\n", ":1: error: expected 'file' or 'hex' after the resource name" },
        { "RCDATA 1\n", ":1: error: expected:" },
    };
    int index = 0;
    for (const auto& test : cases) {
        // A folder per case keeps the output of one run from deciding the existence checks of
        // another.
        std::filesystem::path folder = dataFolder() / ("vxrc_bad_" + std::to_string(index++));
        ToolRun run = compile(test.text, folder);
        EXPECT_EQ(run.exitCode, 1) << test.text;
        // A search, not a comparison: the tool may print the folder before the file name and more
        // text after the message, as with "cannot read".
        EXPECT_NE(run.output.find("lib.res.txt" + std::string(test.message)), std::string::npos)
            << test.text << "\ngave: " << run.output;
        // A failed run must leave no output, or a build that goes by file times could take it for
        // a finished result.
        EXPECT_FALSE(std::filesystem::exists(folder / "lib.vxres")) << test.text;
        EXPECT_FALSE(std::filesystem::exists(folder / "lib.S")) << test.text;
    }
}

TEST(Vxrc, DepfileNamesIncludedFilesAndTheBlobReadsBack)
{
    std::filesystem::path folder = dataFolder() / "vxrc_good";
    std::filesystem::create_directories(folder / "data");
    // The resource text names this file as "data/payload.bin", relative to the resource text's
    // folder and not to the folder the test runs in.
    writeBytes(folder / "data" / "payload.bin", { 1, 2, 3 });
    ToolRun run = compile("string 7 \"seven\"  # trailing comment\n"
                          "\"MyType\" \"Payload\" file \"data/payload.bin\"\n",
        folder);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    std::vector<uint8_t> depfile = readBytes(folder / "lib.vxres.d");
    std::string rule(depfile.begin(), depfile.end());
    // The depfile is a make rule: the blob is the target before the colon, and the resource text
    // and the included file follow as what it depends on.
    EXPECT_TRUE(rule.starts_with((folder / "lib.vxres").string() + ":")) << rule;
    EXPECT_NE(rule.find((folder / "lib.res.txt").string()), std::string::npos) << rule;
    EXPECT_NE(rule.find((folder / "data" / "payload.bin").string()), std::string::npos) << rule;

    std::vector<uint8_t> assembler = readBytes(folder / "lib.S");
    std::string text(assembler.begin(), assembler.end());
    EXPECT_NE(text.find(".section .vxres"), std::string::npos) << text;
    EXPECT_NE(text.find(".globl vxResourceBlob"), std::string::npos) << text;
    EXPECT_NE(text.find(".incbin \"" + (folder / "lib.vxres").string() + "\""), std::string::npos) << text;

    std::filesystem::path file = folder / "lib.so";
    // Wrapping the blob in a small ELF image stands in for assembling and linking lib.S, so the
    // reader can be tested without a toolchain.
    writeBytes(file, makeElfWithSection(VX_RESOURCE_SECTION, readBytes(folder / "lib.vxres")).bytes);
    WCHAR buffer[16];
    // The 5 counts "seven" without its terminator, which the next line relies on to end the
    // string.
    EXPECT_EQ(vxReadResourceStringFromFile(widen(file.string()).c_str(), 7, buffer, 16), 5);
    EXPECT_EQ(std::u16string(buffer), u"seven");
    uint8_t payload[8] = {};
    // Written as "MyType" and "Payload" but asked for in lower case, so the names must match
    // without case. The result is the 3 bytes of the resource, not the 8 of the buffer.
    EXPECT_EQ(vxReadResourceFromFile(widen(file.string()).c_str(), u"mytype", u"payload", payload, sizeof payload), 3u);
    EXPECT_EQ(payload[2], 3);
}

} // namespace
