// Notation written as text and concatenateItem (33): texts read into path
// bytes, and assembled methods that read and assign the items their joined
// texts name, on the small stand-in form. Malformed texts give 0.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "method_assembler.h"
#include "notation/notation_item.h"
#include "notation/notation_text.h"
#include "notation_fake_form.h"
#include "run/method_thread.h"
#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "values/exec_state.h"

namespace {

using notationtest::FakeForm;
using Bytes = std::vector<qbyte>;

// Narrows each character to one byte, so the result is faithful only for characters that fit in a
// char; the texts compared in these tests are plain ASCII.
std::string textOf(fldval& value)
{
    std::string out;
    for (qchar c : textOfValue(value))
        out.push_back(static_cast<char>(c));
    return out;
}

// Widens byte by byte with no decoding, so each char becomes one character. That holds for the
// ASCII names and paths used here; a multi-byte sequence would come out as several characters.
std::u32string wide(const std::string& text)
{
    return std::u32string(text.begin(), text.end());
}

// Makes a quoted literal for the assembled method text and doubles each quote inside it, so a
// quote in the text cannot end the literal early: it's becomes 'it''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out.push_back(c);
        if (c == '\'')
            out.push_back('\'');
    }
    return out + "'";
}

// Locals: lVal (integer), lName (character), lList (a list of an integer
// and a character column, lines (1, "one") and (2, "two")).
rdeftype* localDefinitions()
{
    // Not freed here: the callers store the pointer in the variables member of a tMethodCode,
    // which is then moved into a frame.
    auto* definitions = new rdeftype();
    const struct {
        const char* name;
        ffttype type;
    } locals[] = { { "lVal", fftInteger }, { "lName", fftCharacter }, { "lList", fftList } };
    // Columns count from 1 in the order of the array, and run() fills the locals by these same
    // numbers. Reordering the array would put values into the wrong variables: lVal is 1 (L1 in a
    // method), lName 2, lList 3.
    qshort column = 1;
    for (const auto& local : locals) {
        crbFieldInfo info {};
        info.type = local.type;
        info.length = local.type == fftCharacter ? 255 : 0;
        definitions->setColInfo(column, info);
        const std::u32string name = wide(local.name);
        str255 text;
        // The cast relies on qchar having the size and layout of char32_t. The length is passed
        // explicitly, so no terminator is needed.
        text.set(reinterpret_cast<const qchar*>(name.data()), static_cast<qshort>(name.size()), kCsetText);
        definitions->setColName(column, text);
        ++column;
    }
    return definitions;
}

// What a value showed: its text, type and integer.
struct Answer {
    std::string text;
    ffttype type = fftNone;
    qlong number = 0;
};

// The braces evaluate from left to right, so the text is taken first, then the type and the
// integer, all from the same value.
Answer answerOf(fldval& value)
{
    return { textOf(value), value.type, value.getLong() };
}

class NotationTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        notationtest::fillSmallForm(m_form);
        m_form.install();
        m_location.form = m_form.form();
        // Counted after the form is filled and installed, so items that exist by then belong to
        // the baseline and only those left over from the test's methods show up as a difference in
        // TearDown.
        m_live = notationLiveItemCount();
        setCurrentExecState(&m_state);
        executiveProcess().taskDefinitions = new crbtype(nullptr);
    }
    void TearDown() override
    {
        delete executiveProcess().taskDefinitions;
        // Cleared after the delete because executiveProcess() outlives the fixture; otherwise the
        // next test would start with a dangling pointer.
        executiveProcess().taskDefinitions = nullptr;
        setCurrentExecState(nullptr);
        EXPECT_EQ(notationLiveItemCount(), m_live) << "items left behind";
    }

    // Runs the assembled method with the locals (lVal 5, lName "Ann" and
    // the list); its return value.
    Answer run(const std::string& text)
    {
        const methodasm::Assembly assembly = methodasm::assembleMethod(text);
        // EXPECT rather than ASSERT, since a fatal assertion can only return from a void function.
        // After a failed assembly the method still runs with whatever bytes came back, so read
        // this failure before any later one.
        EXPECT_EQ(assembly.error, "") << text;
        auto code = std::make_unique<tMethodCode>();
        code->bytes = assembly.bytes;
        code->variables = localDefinitions();
        tMethodThread* thread = createThread();
        tMethodFrame* frame = createFrame(m_location, std::move(code));
        // The locals are reached through the frame's own location, not m_location, for which the
        // fixture sets only the form. They are filled before the frame is pushed, so the method
        // finds its values from its first command.
        MethodLocation where = frame->location;
        setLocal(where, 1, [](fldval& v) { v.setLong(5); });
        setLocal(where, 2, [](fldval& v) { setAsciiValue(v, "Ann"); });
        setLocal(where, 3, [](fldval& v) {
            auto* list = new lsttype(listOrdinary);
            list->addCol(fftInteger, 0, 0, nullptr);
            list->addCol(fftCharacter, 0, 255, nullptr);
            const char* names[] = { "one", "two" };
            for (qlong line = 1; line <= 2; ++line) {
                list->addRow();
                fldval number;
                number.setLong(line);
                list->putColVal(line, 1, number);
                fldval name;
                setAsciiValue(name, names[line - 1]);
                list->putColVal(line, 2, name);
            }
            v.setList(list, qtrue, qfalse);
        });
        fldval result;
        // The method's return value is written through this pointer, so result has to stay alive
        // until runThreads is done.
        frame->resultValue = &result;
        pushFrame(thread, frame);
        m_lastError = 0;
        runThreads(thread);
        // Copied before destroyThread, as the thread cannot be read afterwards.
        m_lastError = thread->lastError;
        destroyThread(thread);
        return answerOf(result);
    }

    // Lets fill prepare a temporary value and then assigns that to the local in the given column,
    // so the caller's lambda never touches the variable itself.
    static void setLocal(const MethodLocation& where, qshort column, const std::function<void(fldval&)>& fill)
    {
        tVarRef local;
        local.location = where;
        local.scope = kScopeLocal;
        local.column = column;
        fldval value;
        fill(value);
        local.assign(value);
    }

    // concatenateItem of the text, read in a method.
    Answer named(const std::string& text) { return run("Quit method concatenateItem(" + quoted(text) + ")\n"); }

    tExecState m_state;
    FakeForm m_form;
    MethodLocation m_location;
    size_t m_live = 0;
    // Overwritten by each run, so a check after several runs sees only the last one's error.
    qlong m_lastError = 0;
};

TEST_F(NotationTextTest, TextsNameVariablesObjectsAndCells)
{
    struct Case {
        const char* text;
        const char* value;
    };
    // Spaces around names and dots and the case of letters make no difference: "  lname " finds
    // lName and gives Ann. The box is reached with $cinst in front, without it, and by the
    // numbered path.
    const Case cases[] = {
        { "lVal", "5" },
        { "  lname ", "Ann" },
        { "$cinst.[946]", "60" },
        { "$CINST.$objs.box.[1]", "box" },
        { "$objs . box . [1]", "box" },
        { "$clientnotation.[77].[151].box.[1]", "box" },
        { "$cinst.$objs.inner.[1]", "inner" },
        { "lList.2.C2", "two" },
        { "lList.1.C1", "1" },
        { "lList.[620]", "2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(named(c.text).text, c.value);
        EXPECT_EQ(m_lastError, 0);
    }
    // The texts are joined first, as concatenate joins them.
    EXPECT_EQ(run("Quit method concatenateItem('$cinst.$ob', 'js.', 'bo' , 'x.[1]')\n").text, "box");
    // L2 is lName, set to "lV" first; joined with "al" it names lVal, whose 5 plus 1 gives 6.
    EXPECT_EQ(run("Calculate L2 as 'lV'\nQuit method concatenateItem(L2, 'al') + 1\n").number, 6);
}

TEST_F(NotationTextTest, UnknownAndMalformedTextsGiveZero)
{
    // Covers unknown names, empty or blank texts, empty steps around dots, unbalanced or nested
    // brackets, bad numbers in brackets, and steps that do not fit the item before them.
    std::vector<std::string> texts = {
        "lNope",
        "$cinst.$objs.nothing.[1]",
        "$cwind",
        "$cinst.[146].Nope",
        "",
        "   ",
        ".",
        "lVal.",
        ".lVal",
        "lList..C1",
        "[",
        "]",
        "[77",
        "77]",
        "$cinst.[946",
        "$cinst.[[946]]",
        "$cinst.]946[",
        "[0]",
        "[70000]",
        "[x]",
        "lList[1]",
        "5",
        "lVal.$clientnotation",
        std::string(1000, '.'),
        "lList" + std::string(1000, '.'),
    };
    // More steps than a path holds.
    std::string deep = "$cinst";
    // Gives 301 steps in all: $cinst and 300 times [1].
    for (int i = 0; i < 300; ++i)
        deep += ".[1]";
    texts.push_back(deep);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const Answer value = named(text);
        // The type is checked as well as the text, because a character value "0" would show the
        // same text as the integer 0.
        EXPECT_EQ(value.type, fftInteger);
        EXPECT_EQ(value.text, "0");
        // Nothing is reported: the call answers 0.
        EXPECT_EQ(m_lastError, 0);
    }
}

TEST_F(NotationTextTest, PathsAreTheBytesTheServerWouldSend)
{
    const struct {
        const char* text;
        Bytes bytes;
    } cases[] = {
        { "$cinst.[946]", { 0x7E, 0, 2, 0x08, 77, 0x10, 0x03, 0xB2 } },
        { "$objs.box", { 0x7E, 0, 3, 0x48, 77, 0x08, 151, 0x19, 'b', 'o', 'x' } },
        { "$cinst.$objs.entry.$left",
            { 0x7E, 0, 4, 0x08, 77, 0x08, 151, 0x29, 5, 'e', 'n', 't', 'r', 'y', 0x2A, 8, 5, '$', 'l', 'e', 'f',
                't' } },
        { "$clientnotation.[-402]", { 0x7E, 0, 2, 0x08, 60, 0x10, 0xFE, 0x6E } },
        // A local alone is its token; with steps after it, its group.
        { "lVal", { 0xFF, 1 } },
        { "lList.2.C1", { 0x7E, 0, 4, 0x50, 0x01, 0xEB, 0x0B, 3, 0x0F, 2, 0x11, 'C', '1' } },
    };
    // No method runs here. The frame exists only so that its location can resolve lVal and lList
    // from the definitions, and as it is never pushed onto a thread the test destroys it itself.
    auto code = std::make_unique<tMethodCode>();
    code->variables = localDefinitions();
    tMethodFrame* frame = createFrame(m_location, std::move(code));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes bytes;
        EXPECT_TRUE(notationTextToBytes(frame->location, wide(c.text), bytes));
        EXPECT_EQ(bytes, c.bytes);
    }
    destroyFrame(frame);
}

TEST_F(NotationTextTest, TheNamedItemIsTheTargetOfAnAssignment)
{
    // The two assignments that name nothing leave lVal at the 9 set by the first line, and L2
    // still becomes "done" after them, which shows that the method carried on. The result joins
    // L1, L2 and the changed cell: 9/done/deux.
    const Answer answer = run("Calculate concatenateItem('lV', 'al') as 9\n"
                              "Calculate concatenateItem('lList.', '2.C2') as 'deux'\n"
                              "Calculate concatenateItem('$cinst.[946]') as 120\n"
                              // Names nothing: the command assigns nothing and
                              // the method goes on.
                              "Calculate concatenateItem('lNope') as 1\n"
                              "Calculate concatenateItem('lVal.') as 1\n"
                              "Calculate L2 as 'done'\n"
                              "Quit method concatenate(L1, '/', L2, '/', concatenateItem('lList.2.C2'))\n");
    EXPECT_EQ(answer.text, "9/done/deux");
    // Read from the form object itself, so the assignment is seen to reach the form and not just a
    // copy of the value.
    EXPECT_EQ(m_form.timeout, 120);
    EXPECT_EQ(m_lastError, 0);
}

TEST_F(NotationTextTest, TheKeptItemReachesTheItemFunctions)
{
    // itemName reads the item concatenateItem kept: its text path, which
    // concatenateItem reads back.
    EXPECT_EQ(
        run("Quit method itemName(concatenateItem('$cinst.$objs.', 'box'))\n").text, "$clientnotation.[77].[151].box");
    // The inner call gives $clientnotation.[77].[151].box; joined with ".[1]" it is read as a new
    // path, whose value is the name box.
    EXPECT_EQ(run("Quit method concatenateItem(itemName(concatenateItem('$objs.box')), '.[1]')\n").text, "box");
    // A value from no item keeps nothing.
    EXPECT_EQ(run("Quit method itemName(concatenateItem('lNope'))\n").text, "");
}

} // namespace
