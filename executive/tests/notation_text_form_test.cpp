// concatenateItem (33) on a real remote form of tulbmain: a field's
// property and instance variables (a list's cells among them) named by
// joined texts, read and assigned by assembled methods.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/remote_form_fixture.h"
#include "method_assembler.h"
#include "notation/notation_item.h"
#include "run/method_thread.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/rdef.h"
#include "tulbmain/tulb_notation.h"
#include "values/exec_state.h"

namespace formstest {
namespace {

std::string textOf(fldval& value)
{
    std::string out;
    for (qchar c : textOfValue(value))
        out.push_back(static_cast<char>(c));
    return out;
}

// A form with the entry field and the instance variables Name ("Ann") and
// Nums (a list of an integer and a character column: (2, a), (3, b),
// (5, c)).
class NotationTextFormTest : public RemoteFormTest {
protected:
    void SetUp() override
    {
        RemoteFormTest::SetUp();
        const FlatList definitions = listOf({ { std::string("Name"), qlong { 2 }, qlong { fftCharacter } },
            { std::string("Nums"), qlong { 2 }, qlong { fftList } } });
        const FlatList values = listOf({ { std::string("Ann"),
            listOf({ { qlong { 2 }, std::string("a") }, { qlong { 3 }, std::string("b") },
                { qlong { 5 }, std::string("c") } }) } });
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 } },
                { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 4 }, qlong { 1 }, formDefinition(), values, definitions },
            });
        m_form = m_inst->forms().front();
        ASSERT_NE(m_form, nullptr);
        setCurrentExecState(&m_state);
        executiveProcess().taskDefinitions = new crbtype(nullptr);
    }
    void TearDown() override
    {
        delete executiveProcess().taskDefinitions;
        executiveProcess().taskDefinitions = nullptr;
        setCurrentExecState(nullptr);
        RemoteFormTest::TearDown();
    }

    // Runs an assembled form method; the text of its return value.
    std::string run(const char* text)
    {
        const methodasm::Assembly assembly = methodasm::assembleMethod(text);
        EXPECT_EQ(assembly.error, "") << text;
        auto code = std::make_unique<tMethodCode>();
        code->bytes = assembly.bytes;
        code->variables = new rdeftype();
        MethodLocation where;
        where.form = m_form;
        tMethodThread* thread = createThread();
        tMethodFrame* frame = createFrame(where, std::move(code));
        fldval result;
        frame->resultValue = &result;
        pushFrame(thread, frame);
        runThreads(thread);
        m_lastError = thread->lastError;
        destroyThread(thread);
        return textOf(result);
    }

    tExecState m_state;
    tTULBform* m_form = nullptr;
    qlong m_lastError = 0;
};

TEST_F(NotationTextFormTest, AFieldsPropertyByPath)
{
    EXPECT_EQ(run("Calculate concatenateItem('$cinst.$objs.', 'entry', '.$left') as 25\n"
                  "Quit method concatenateItem('$cinst.$objs.entry.$LEFT') + 1\n"),
        "26");
    EXPECT_EQ(m_lastError, 0);
    // The property itself changed: $left is the built-in property 402.
    fldval left;
    ASSERT_EQ(TULB_GetProperty(m_form, m_form->children()[0], 402, nullptr, &left), 1);
    EXPECT_EQ(left.getLong(), 25);
    // An object the form does not have names nothing.
    EXPECT_EQ(run("Quit method concatenateItem('$cinst.$objs.nothing.$left')\n"), "0");
}

TEST_F(NotationTextFormTest, InstanceVariablesAndListCells)
{
    struct Case {
        const char* method;
        const char* result;
    };
    const Case cases[] = {
        { "Quit method concatenateItem('Na', 'me')\n", "Ann" },
        { "Quit method concatenateItem('$cinst.Name')\n", "Ann" },
        { "Quit method concatenateItem('Nums.2.C2')\n", "b" },
        { "Quit method concatenateItem('$cinst.Nums.3.C1') * 10\n", "50" },
        { "Quit method concatenateItem('Nums.[620]')\n", "3" },
        { "Quit method concatenateItem('$cinst.Nope')\n", "0" },
        // The text path of an item reads back as that item.
        { "Quit method concatenateItem(itemName(concatenateItem('Nums.1')), '.C2')\n", "a" },
        { "Calculate concatenateItem('Name') as 'Bob'\n"
          "Calculate concatenateItem('Nums.', 1 + 1, '.C2') as 'z'\n"
          "Quit method concatenate(I1, '/', concatenateItem('$cinst.Nums.2.C2'))\n",
            "Bob/z" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(run(c.method), c.result);
        EXPECT_EQ(m_lastError, 0);
    }
}

// An instance variable's name comes from tulbmain's definitions (the
// values row's columns have none on a form from the server): reached by
// number or by name it has the same text path, and that text reaches the
// same variable again.
TEST_F(NotationTextFormTest, InstanceVariablesReachedByNumberAreNamed)
{
    struct Case {
        const char* method;
        const char* result;
    };
    const Case cases[] = {
        { "Quit method itemName(I1)\n", "$clientnotation.[77].[146].Name" },
        { "Quit method itemName(concatenateItem('Name'))\n", "$clientnotation.[77].[146].Name" },
        { "Quit method itemName(I2)\n", "$clientnotation.[77].[146].Nums" },
        { "Quit method ~[77].[146].[41].(2).[1]\n", "Nums" },
        { "Quit method ~[77].[146].[40].('nums').[1]\n", "Nums" },
        // The first named variable of the group.
        { "Quit method ~[77].[146].[42].().[1]\n", "Name" },
        { "Quit method concatenateItem(itemName(I2), '.2.C2')\n", "b" },
        { "Calculate concatenateItem(itemName(I1)) as 'Zed'\nQuit method I1\n", "Zed" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(run(c.method), c.result);
        EXPECT_EQ(m_lastError, 0);
    }
}

// Entries found by name in a calculation ({name}) find the form's instance
// variables by tulbmain's lookup, as notation does.
TEST_F(NotationTextFormTest, NamedEntriesFindInstanceVariables)
{
    EXPECT_EQ(run("Quit method concatenate({Name}, '!')\n"), "Ann!");
    EXPECT_EQ(run("Calculate I1 as 'Bob'\nQuit method concatenate({name}, '/', 7)\n"), "Bob/7");
    EXPECT_EQ(run("Quit method concatenate({Nope}, '!')\n"), "!");
    EXPECT_EQ(m_lastError, 0);
}

} // namespace
} // namespace formstest
