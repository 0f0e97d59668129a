// The command host through a test external loaded by file name.
#include "command_host/command_host.h"
#include "command_host/host_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using cmdhost::CallParameter;
using cmdhost::CommandHost;
using cmdhost::HostValue;

// Without VX_BIN_DIR the library and the program are looked for in the current directory.
std::string binDir()
{
    const char* dir = std::getenv("VX_BIN_DIR");
    return dir ? dir : ".";
}

// Gives each test its own host with the test external already loaded, so fields and named memory
// do not carry over between tests. When the load fails, the assertion in SetUp() keeps the test
// body from running.
class CommandHostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_host.load(binDir() + "/vxcmdtest.so")) << m_host.error(); }

    CommandHost m_host;
};

TEST_F(CommandHostTest, ReadsItsTableAndSendsLoad)
{
    EXPECT_EQ(m_host.info().kind, "7CMD");
    EXPECT_EQ(m_host.info().firstId, 100);
    EXPECT_EQ(m_host.info().entryName, "CmdTest");
    ASSERT_EQ(m_host.info().entries.size(), 9u);
    EXPECT_EQ(m_host.info().entries[0].name, "resolveLongName");
    // The lookup ignores case: the entry is called readNumber elsewhere in these tests.
    EXPECT_EQ(m_host.entryNumber("READNUMBER"), 2);
    // Digits are taken as the entry number itself.
    EXPECT_EQ(m_host.entryNumber("7"), 7);
    // The external writes 0x5151 into its instance cell on load and clears the cell on unload, so
    // the two checks show that both messages arrived.
    EXPECT_EQ(m_host.instanceCell(), reinterpret_cast<void*>(uintptr_t(0x5151)));
    m_host.unload();
    EXPECT_EQ(m_host.instanceCell(), nullptr);
}

TEST_F(CommandHostTest, FieldNameIsCutTo254Characters)
{
    // Command 1 resolves a name of 300 characters, of which the host is to see the first 254.
    const auto outcome = m_host.call(1, {});
    ASSERT_EQ(m_host.resolvedNames().size(), 1u);
    EXPECT_EQ(m_host.resolvedNames()[0], std::string(254, 'n'));
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->number, 0); // no such field
}

TEST_F(CommandHostTest, NumbersAreTruncatedTowardZero)
{
    // The pairs cover a value above 16 bits, both signs, the lowest 32-bit integer, and 1e12,
    // which is held at the highest one, 2147483647, instead of wrapping.
    const struct {
        double in;
        double out;
    } cases[]
        = { { 70000.9, 70000 }, { -2.9, -2 }, { 2.9, 2 }, { -2147483648.0, -2147483648.0 }, { 1e12, 2147483647 } };
    for (const auto& test : cases) {
        const auto outcome = m_host.call(2, { CallParameter::value(HostValue::ofNumber(test.in)) });
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(outcome.result->number, test.out) << test.in;
    }
    // A text read as a number.
    const auto outcome = m_host.call(2, { CallParameter::value(HostValue::ofText("-12.7")) });
    EXPECT_EQ(outcome.result->number, -12);
}

TEST_F(CommandHostTest, NamedMemorySurvivesUnloadAndReload)
{
    // Status 7 is the external's answer when the fetch yields no block.
    EXPECT_EQ(m_host.call(4, {}).status->number, 7); // nothing stored yet
    EXPECT_EQ(m_host.call(3, { CallParameter::value(HostValue::ofText("kept")) }).status->number, 0);
    // The stored block has to belong to the host's named memory and not to the library, or the
    // text would be gone after this unload.
    m_host.unload();
    ASSERT_TRUE(m_host.load(binDir() + "/vxcmdtest.so"));
    const auto outcome = m_host.call(4, {});
    EXPECT_EQ(outcome.status->number, 0);
    EXPECT_EQ(outcome.result->bytes, "kept");
    ASSERT_NE(m_host.namedMemory("CMDTEST"), nullptr);
}

TEST_F(CommandHostTest, CallbackFromAnotherThreadFailsTheRun)
{
    // Command 5 tries to set status 99 from a second thread. The host must mark the call as failed
    // and leave the status unset, not accept the 99.
    const auto outcome = m_host.call(5, {});
    EXPECT_TRUE(outcome.failed);
    EXPECT_FALSE(outcome.status);
}

TEST_F(CommandHostTest, FieldsByNameAndByReference)
{
    m_host.setField("target", HostValue::ofText("old"));
    auto outcome = m_host.call(
        6, { CallParameter::value(HostValue::ofText("target")), CallParameter::value(HostValue::ofText("new")) });
    EXPECT_EQ(outcome.status->number, 0);
    // Only the field written through the callback is reported as changed.
    ASSERT_EQ(outcome.changedFields, std::vector<std::string> { "target" });
    EXPECT_EQ(m_host.field("target")->bytes, "new");
    // An unknown name resolves to 0, on which the external answers status 1 and writes nothing, so
    // no field may appear under that name.
    outcome = m_host.call(
        6, { CallParameter::value(HostValue::ofText("absent")), CallParameter::value(HostValue::ofText("x")) });
    EXPECT_EQ(outcome.status->number, 1);
    EXPECT_EQ(m_host.field("absent"), nullptr);
}

TEST_F(CommandHostTest, MovableHandlesCarryTextAndBinary)
{
    // The explicit length of 4 keeps the zero byte inside the text; without it the string would
    // end after "ab". The result shows that the handles carry the length and do not stop at a
    // zero.
    m_host.setField("source", HostValue::ofText(std::string("ab\0c", 4)));
    const auto outcome = m_host.call(7, { CallParameter::field("source") });
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->kind, HostValue::Kind::Binary);
    EXPECT_EQ(outcome.result->bytes, std::string("c\0ba", 4));
}

TEST_F(CommandHostTest, ListsThroughCellsAndLineOperations)
{
    HostValue list;
    ASSERT_TRUE(cmdhost::parseHostValue("list:colA,colB", list));
    m_host.setField("rows", list);
    m_host.setField("colA", HostValue::ofText("three"));
    // colB is no field of its own: as a column of a list it still resolves.
    const auto outcome = m_host.call(8,
        { CallParameter::field("rows"), CallParameter::value(HostValue::ofText("colA")),
            CallParameter::value(HostValue::ofText("colB")) });
    EXPECT_EQ(outcome.result->number, 3);
    EXPECT_EQ(m_host.field("rows")->describe(), "list 3 lines [one] [,2] [three,]");
}

TEST_F(CommandHostTest, ListCellsAreNamedByTheirColumnFieldsReference)
{
    HostValue list;
    ASSERT_TRUE(cmdhost::parseHostValue("list:name,addr", list));
    list.list->lines.push_back({ HostValue::ofText("Ann"), HostValue::ofText("ann@x") });
    // This line has one cell for two columns, which the short-line case below relies on.
    list.list->lines.push_back({ HostValue::ofText("Bob") });
    m_host.setField("rows", list);
    m_host.setField("other", HostValue::ofText("not a column"));
    const struct {
        double row;
        const char* column;
        const char* cell;
    } cases[] = {
        { 1, "name", "Ann" }, { 1, "addr", "ann@x" }, { 2, "name", "Bob" },
        { 2, "addr", "" }, // a short line reads empty
        { 3, "name", "" }, // past the last line
        { 1, "other", "" }, // a field that is no column of this list
        { 1, "1", "" }, // a plain index names no column
    };
    for (const auto& test : cases) {
        // Command 9 takes the list by reference, the row as a number and the column as a name,
        // which it resolves to a field reference before it reads the cell.
        const auto outcome = m_host.call(9,
            { CallParameter::field("rows"), CallParameter::value(HostValue::ofNumber(test.row)),
                CallParameter::value(HostValue::ofText(test.column)) });
        ASSERT_TRUE(outcome.result) << test.column;
        EXPECT_EQ(outcome.result->asText(), test.cell) << test.row << " " << test.column;
    }
}

TEST_F(CommandHostTest, ListWritesToOtherFieldsAreDropped)
{
    HostValue list;
    ASSERT_TRUE(cmdhost::parseHostValue("list:colA,colB", list));
    m_host.setField("rows", list);
    m_host.setField("stray", HostValue::ofText("x"));
    // colA is the stray field here: op 41 into it writes nothing.
    const auto outcome = m_host.call(8,
        { CallParameter::field("rows"), CallParameter::value(HostValue::ofText("stray")),
            CallParameter::value(HostValue::ofText("colB")) });
    EXPECT_EQ(outcome.result->number, 3);
    EXPECT_EQ(m_host.field("rows")->describe(), "list 3 lines [] [,2] [,]");
}

TEST_F(CommandHostTest, DescribeFillsTheCallRecord)
{
    // The external answers with a length byte of 3 followed by "abc", and the host returns the
    // text without that byte. The 5 is the kind asked for, which must still stand in the call
    // record afterwards.
    EXPECT_EQ(m_host.describe(2, 5), "abc");
    EXPECT_EQ(m_host.callRecord().bytes[kCallRecordKind], 5);
}

TEST(CommandHostProgram, InfoAndScript)
{
    // The single quotes keep the shell from reading the # as the start of a comment. The call
    // comes last because it takes the rest of the command line as its arguments.
    const std::string command
        = binDir() + "/vxcmdhost " + binDir() + "/vxcmdtest.so --info --field f=#1 call readNumber '#-2.9'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    // Reads to the end of the output before closing, so the program can write everything and its
    // exit status is its own.
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_NE(output.find("kind 7CMD first 100 entries 9 export CmdTest\n"), std::string::npos) << output;
    EXPECT_NE(output.find("result number -2\n"), std::string::npos) << output;
}

TEST(CommandHostScript, LinesAddRowsToAList)
{
    CommandHost host;
    ASSERT_TRUE(host.load(binDir() + "/vxcmdtest.so")) << host.error();
    std::ostringstream out;
    std::ostringstream err;
    // Returns false both for a line that cannot be split and for a command that fails; output and
    // errors pile up in the two streams across all lines.
    auto run = [&](const std::string& line) {
        std::vector<std::string> words;
        return cmdhost::splitScriptLine(line, words) && cmdhost::runHostCommand(host, words, out, err);
    };
    ASSERT_TRUE(run("field rows=list:name,class,addr"));
    EXPECT_TRUE(run("line rows Ann #1 ann@x"));
    // Two values for three columns are accepted, and the missing addr prints as empty.
    EXPECT_TRUE(run("line rows \"Bob Baker\" #2"));
    EXPECT_TRUE(run("call readCell @rows #2 name"));
    EXPECT_TRUE(run("call readCell @rows #2 class"));
    EXPECT_TRUE(run("print rows"));
    // The class cell was stored as the number 2 but comes back as a text, since command 9 reads
    // cells as character strings.
    EXPECT_EQ(out.str(),
        "result text \"Bob Baker\"\nresult text \"2\"\nfield rows list 2 lines [Ann,1,ann@x] [Bob Baker,2,]\n");
    // Refused: more values than columns, a field that is no list, no field.
    EXPECT_FALSE(run("line rows a #1 b c"));
    EXPECT_TRUE(run("field text=abc"));
    EXPECT_FALSE(run("line text a"));
    EXPECT_FALSE(run("line missing a"));
    // A single hex digit makes no whole byte, so the value is malformed and the line is refused.
    EXPECT_FALSE(run("line rows x:0"));
    // None of the refused commands may leave a partial line behind.
    EXPECT_EQ(host.field("rows")->list->lines.size(), 2u);
    EXPECT_NE(err.str().find("has 3 columns, got 4 values"), std::string::npos) << err.str();
}

TEST(CommandHostScript, SplitsQuotedWords)
{
    std::vector<std::string> words;
    // The quotes group "a b" into one word and \x41 becomes the letter A, which gives "a bA".
    ASSERT_TRUE(cmdhost::splitScriptLine("call x \"a b\\x41\" @f", words));
    EXPECT_EQ(words, (std::vector<std::string> { "call", "x", "a bA", "@f" }));
    EXPECT_FALSE(cmdhost::splitScriptLine("call \"open", words));
}

} // namespace
