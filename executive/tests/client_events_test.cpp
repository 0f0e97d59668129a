// Client event methods and method calls through tulbmain: an open remote
// form whose definition carries a method table (methods from the method
// assembler), tulbexec loaded beside the test, the component's click raised
// through the test component library. The requests the instance sends are
// read back from the fake host.

#include <cstdlib>
#include <dlfcn.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/executive_methods.h"
#include "forms/remote_form_fixture.h"
#include "testsupport/wide_text.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/tulb_executive.h"
#include "vx/scripted_ui.h"
#include "vx/win_user.h"

namespace formstest {
namespace {

// Packed column information of an integer local variable.
constexpr qlong kIntegerColumn = static_cast<qlong>(fftInteger) << 16;

// Local variable definitions: integers; a parameter number per variable
// (0 for none) in column 6, and an initial value (a calculation, none when
// empty) in column 8.
FlatList locals(const std::vector<qlong>& parameterNumbers, const std::vector<const char*>& initial = {})
{
    ResultRows lines;
    for (size_t n = 0; n < parameterNumbers.size(); ++n) {
        std::vector<Cell> line { kIntegerColumn, std::string("local"), {}, {}, {}, parameterNumbers[n] };
        if (n < initial.size() && initial[n]) {
            methodasm::Bytes stream;
            std::string error;
            EXPECT_TRUE(methodasm::compileCalculation(initial[n], stream, error)) << error;
            line.emplace_back();
            line.push_back(Bytes(stream.begin(), stream.end()));
        }
        lines.push_back(line);
    }
    return listOf(lines);
}

// A method line: c1 name, c3 the command bytes, c4 the locals, c7 number,
// c8 0, c9 and c10 the method's identifiers.
std::vector<Cell> methodLine(const char* name, const char* text, qlong number, const std::vector<qlong>& parameters,
    const std::vector<const char*>& initial = {})
{
    std::vector<Cell> line(10);
    line[0] = std::string(name);
    line[2] = assembled(text);
    line[3] = locals(parameters, initial);
    line[6] = number;
    line[7] = qlong { 0 };
    line[8] = number;
    line[9] = qlong { 0 };
    return line;
}

struct Methods {
    std::vector<std::vector<Cell>> form; // line 1: the form's own methods
    std::vector<std::vector<Cell>> gadget; // line 3: the gadget's (field 2)
    std::vector<std::vector<Cell>> entry {}; // line 2: the entry's (field 1)
};

// A method table of one class per line.
FlatList methodTable(const Methods& methods)
{
    ResultRows table;
    table.push_back({ qlong { 0 }, qlong { 0 }, listOf(methods.form) });
    table.push_back({ qlong { 0 }, qlong { 0 }, listOf(methods.entry) });
    table.push_back({ qlong { 0 }, qlong { 0 }, listOf(methods.gadget) });
    return listOf(table);
}

FlatList definitionWith(const Methods& methods)
{
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    const FlatList objects = listOf({
        { qlong { 11 }, std::string("entry"), {}, {}, attributeRow("Name", 10, 10, "Thing") },
        { qlong { 12 }, std::string("gadget"), {}, {}, attributeRow("", 10, 40, "Gadget") },
    });
    return listOf({ { {}, {}, listOf({ attributes }), objects, methodTable(methods) } });
}

// The task definitions: column 2 names the event parameters by its column
// names (number 2 is "pValue", the click's parameter).
FlatList taskDefinitions()
{
    EXTqlist names(listOrdinary);
    for (const char* name : { "pEvent", "pValue" }) {
        str255 text;
        valuetest::setText(text, name);
        names.addCol(fftCharacter, 0, 0, &text);
    }
    Bytes namesBytes(static_cast<size_t>(names.getBinLen()));
    names.getBinary(namesBytes.data());
    names = qnil;
    return listOf({ { {}, FlatList { namesBytes }, {} } });
}

// The component's $raise method raises its click with the text.
void raiseClick(tTULBobj* field, const char* text)
{
    EXTfldval argumentValue;
    argumentValue.setChar(valuetest::text(text), 0);
    tag_EXTParamInfo argument {};
    argument.number = 1;
    argument.value = argumentValue.getFldVal();
    EXTfldval result;
    ASSERT_TRUE(
        vxComponentHost()->callMethod(field->componentLink(), field->window(), -5001, nullptr, &argument, result));
}

// What the box test saw while its box was open.
std::vector<std::string> g_whileOpen;

// The rows of a request, each as its first cell (the row code) and the
// list it was read from.
class RequestRows {
public:
    explicit RequestRows(const Bytes& bytes)
        : m_list(const_cast<qbyte*>(bytes.data()), static_cast<qlong>(bytes.size()), &m_err)
    {
    }
    ~RequestRows() { m_list = qnil; }
    // The first row with that code (after the row given), 0 for none.
    qlong find(qlong code, qlong after = 0)
    {
        for (qlong row = after + 1; row <= m_list.rowCnt(); ++row)
            if (number(row, 1) == code)
                return row;
        return 0;
    }
    qlong number(qlong row, qshort column)
    {
        EXTfldval value;
        m_list.getColVal(row, column, fftInteger, 0, value);
        return value.getLong();
    }
    // Cell (line, column) of the list in a cell, as text.
    std::string nestedText(qlong row, qshort column, qlong line, qshort nestedColumn)
    {
        EXTfldval value;
        m_list.getColVal(row, column, fftList, 0, value);
        EXTqlist nested;
        value.getList(&nested, qfalse);
        EXTfldval cell;
        nested.getColVal(line, nestedColumn, fftCharacter, 0, cell);
        str255 text;
        cell.getChar(text, qfalse);
        nested = qnil;
        return valuetest::utf8(text);
    }

    // Column n of the row value in a cell, as a number.
    qlong nestedRowNumber(qlong row, qshort column, qshort nestedColumn)
    {
        EXTfldval value;
        m_list.getColVal(row, column, fftRow, 0, value);
        crbtype* nested = value.getCrbRef(qfalse);
        return nested ? CRBgetLong(nested, nestedColumn) : -1;
    }

private:
    qshort m_err = 0;
    EXTqlist m_list;
};

class ClientEventsTest : public RemoteFormTest {
public:
    // The entry's click (its method calls the server) and the server's
    // answer, while the gadget's box is open.
    void clickEntryAndAnswer();

protected:
    void open(const Methods& methods)
    {
        ASSERT_TRUE(executiveLoaded()) << "tulbexec.so must lie beside the test";
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 } },
                { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 28 }, qlong { 7 }, {}, {}, taskDefinitions() },
                { qlong { 4 }, qlong { 1 }, definitionWith(methods), variableValues(), variableDefinitions() },
            });
        m_form = m_inst->forms().front();
        ASSERT_NE(m_form, nullptr);
        ASSERT_EQ(m_form->children().size(), 2u);
        // The gadget is bound to no variable: its clicks leave Name alone.
        m_gadget = m_form->children()[1];
        m_host.calls.clear();
    }

    // Instance variable n of the form as text (1 Name, 2 Count), from the
    // form's one-line list of variables.
    std::string variable(qshort column)
    {
        auto* row = static_cast<lsttype*>(TULB_GetIvarsCrb(m_form, nullptr));
        if (!row)
            return "<no row>";
        EXTqlist list(row); // refers to the list, never frees it
        EXTfldval value;
        list.getColVal(1, column, fftCharacter, 0, value);
        str255 text;
        value.getChar(text, qfalse);
        return valuetest::utf8(text);
    }

    std::vector<eTULBmess> requestTypes() const
    {
        std::vector<eTULBmess> out;
        for (const HostCall& call : m_host.calls)
            if (call.type < 100)
                out.push_back(call.type);
        return out;
    }

    const HostCall* lastRequest() const
    {
        for (auto it = m_host.calls.rbegin(); it != m_host.calls.rend(); ++it)
            if (it->type < 100)
                return &*it;
        return nullptr;
    }

    tTULBform* m_form = nullptr;
    tTULBobj* m_gadget = nullptr;
    tTULBobj* m_entry = nullptr;
};

void ClientEventsTest::clickEntryAndAnswer()
{
    raiseClick(m_entry, "y");
    const HostCall* call = lastRequest();
    if (!call || call->type != cTULBmessMethodCall) {
        g_whileOpen.push_back("no call");
        return;
    }
    g_whileOpen.push_back("call sent");
    RequestRows request(call->bytes);
    const qlong serial = request.number(request.find(22), 4);
    m_inst->exchange().state = kInstWaiting;
    m_inst->exchange().pendingRequestType = cTULBmessMethodCall;
    respond(cTULBmessMethodCallResult,
        { { qlong { 23 }, qlong { 1 }, qlong { 1 }, serial, listOf({ { qlong { 42 } } }) } });
    g_whileOpen.push_back(variable(2));
}

TEST_F(ClientEventsTest, ClickRunsTheObjectsOnBlockAndIsNotSentToTheServer)
{
    open({ {},
        { methodLine("$event",
            "On 4001, 'evOther'\n"
            "Calculate I1 as 'wrong block'\n"
            "On 'evClick'\n"
            "Calculate L1 as 0\n"
            "For L2 from 1 to 5\n"
            "Calculate L1 as L1 + L2\n"
            "End for\n"
            "Calculate I2 as L1\n"
            "Calculate I1 as E2\n"
            "If E1 <> 'evClick'\n"
            "Calculate I2 as -1\n"
            "End if\n"
            "On default\n"
            "Calculate I1 as 'default block'\n",
            300, { 0, 0 }) } });

    raiseClick(m_gadget, "first");
    // The method handled the click: nothing went to the server.
    EXPECT_EQ(requestTypes(), std::vector<eTULBmess> {});
    EXPECT_EQ(variable(2), "15");
    // Parameter 1 is the event; the click's parameter "value" is number 2
    // by the task definitions' names.
    EXPECT_EQ(variable(1), "first");
}

// A process may end with the executive still loaded (a host's window
// system ends it on an error, or it returns from main without unloading):
// the executive then lets go of its process-wide data after the process's
// own static objects are gone, and must not touch any of them. Here the
// click leaves plain forms in the evaluator's table.
TEST_F(ClientEventsTest, TheProcessEndsCleanlyWithTheExecutiveLoaded)
{
    EXPECT_EXIT(
        {
            open({ {},
                { methodLine("$event",
                    "On 'evClick'\n"
                    "Calculate L1 as 0\n"
                    "For L2 from 1 to 5\n"
                    "Calculate L1 as L1 + L2\n"
                    "End for\n"
                    "Calculate I2 as L1\n",
                    300, { 0, 0 }) } });
            raiseClick(m_gadget, "first");
            std::exit(variable(2) == "15" ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ClientEventsTest, FormMethod301RunsAfterTheObjectsMethodUnlessAnOnBlockWasSelected)
{
    // Count starts at 3; the object's method adds 10, the form's 100.
    struct Case {
        const char* what;
        const char* objectMethod; // null: the gadget has no method 300
        const char* count;
    };
    const Case cases[] = {
        { "without an On block the event goes on to the form", "Calculate I2 as I2 + 10\n", "113" },
        { "an On block keeps it from the form", "On 'evClick'\nCalculate I2 as I2 + 10\n", "13" },
        { "Quit event handler with option 2 passes it on",
            "On 'evClick'\nCalculate I2 as I2 + 10\nQuit event handler options 2\n", "113" },
        { "only the form's method", nullptr, "103" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh instance for each case.
        TearDown();
        SetUp();
        Methods methods;
        methods.form.push_back(methodLine("$formevent", "Calculate I2 as I2 + 100\n", 301, {}));
        if (c.objectMethod)
            methods.gadget.push_back(methodLine("$event", c.objectMethod, 300, {}));
        open(methods);
        raiseClick(m_gadget, "x");
        EXPECT_EQ(variable(2), c.count);
        EXPECT_EQ(requestTypes(), std::vector<eTULBmess> {});
    }
}

TEST_F(ClientEventsTest, ClickWithoutAnyEventMethodGoesToTheServer)
{
    open({ { methodLine("$other", "Calculate I2 as 1\n", 5, {}) },
        { methodLine("$helper", "Calculate I2 as 1\n", 7, {}) } });
    raiseClick(m_gadget, "x");
    ASSERT_EQ(requestTypes(), (std::vector<eTULBmess> { cTULBmessEvent }));
    RequestRows request(lastRequest()->bytes);
    EXPECT_NE(request.find(16), 0);
    EXPECT_EQ(variable(2), "3");
}

TEST_F(ClientEventsTest, DoMethodOnTheClientBindsItsParametersAndReturnsItsValue)
{
    // $scale: L1 is parameter 1, L2 the count of arguments (255), L3
    // parameter 3 with an initial value.
    open({ {},
        { methodLine("$event",
              "On 'evClick'\n"
              "Do method $scale with 4, 5 returns L1\n"
              "Calculate I2 as L1\n",
              300, { 0 }),
            methodLine(
                "$scale", "Quit method L1 * 10 + L2 + L3\n", 301, { 1, 255, 3 }, { nullptr, nullptr, "100 * 2" }) } });
    raiseClick(m_gadget, "x");
    // 4 * 10 + 2 arguments + 200 (parameter 3 takes its initial value).
    EXPECT_EQ(variable(2), "242");
    EXPECT_EQ(requestTypes(), std::vector<eTULBmess> {});
}

// The executive carries its own copy of the value library: its rounding
// setting (#r) makes its own number texts, never tulbmain's.
TEST_F(ClientEventsTest, TheExecutivesRoundingLeavesTulbmainsNumberTextsAlone)
{
    open({ {},
        { methodLine("$event",
            "On 'evClick'\n"
            "If E2 = 'reset'\n"
            "Calculate #r as 12\n"
            "Else\n"
            "Calculate #r as 3\n"
            "OK message 1 / 3\n"
            "End if\n",
            300, {}) } });
    vxScriptedUiLogClear();
    raiseClick(m_gadget, "x");
    ASSERT_EQ(vxMessageBoxLogCount(), 1u);
    VxShownDialog box {};
    ASSERT_TRUE(vxMessageBoxLogEntry(0, &box));
    EXPECT_EQ(testsupport::narrow(box.text), ".333");

    // tulbmain's copy formats with its own 12 digits while the executive's
    // setting is 3.
    EXTfldval number;
    number.setNum(1.0 / 3.0, 255);
    str255 text;
    number.getChar(text, qfalse);
    EXPECT_EQ(valuetest::utf8(text), ".333333333333");
    raiseClick(m_gadget, "reset");
}

// A value of tulbmain's that the executive flags as holding a part of it is
// let go of through the executive (request 11, with the executive's copy
// of the value library): its text is freed once, by the executive.
TEST_F(ClientEventsTest, ValueFlaggedByTheExecutiveIsReleasedThroughIt)
{
    open({ {}, {} });
    EXTfldval value;
    value.setChar(valuetest::text("held by the executive"), 0);
    fldval* cell = value.getFldVal();
    cell->executive = 1;
    value.setLong(7);
    EXPECT_EQ(cell->kind, kStoreInCell);
    EXPECT_EQ(value.getLong(), 7);
}

// A subform's method by "$objs.<object>.<method>": the object must be a
// subform and the method's name begin with "$"; otherwise the method fails
// and the error goes to the server (type 13, row 25).
TEST_F(ClientEventsTest, SubformMethodCallsCheckTheObjectAndTheName)
{
    struct Case {
        const char* call;
        qlong error;
    };
    const Case cases[] = {
        { "Do method $objs.entry.$refresh", 125156 },
        { "Do method $objs.nothing.$refresh", 125156 },
        { "Do method $objs.entry.refresh", 125158 },
        { "Do method $refresh kind 77", 0 }, // a form method: to the server
        { "Do method refresh kind 77", 125158 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        TearDown();
        SetUp();
        const std::string method = std::string("On 'evClick'\n") + c.call + "\n";
        open({ {}, { methodLine("$event", method.c_str(), 300, {}) } });
        raiseClick(m_gadget, "x");
        const HostCall* request = lastRequest();
        ASSERT_NE(request, nullptr);
        RequestRows rows(request->bytes);
        if (c.error == 0) {
            EXPECT_NE(rows.find(22), 0);
            continue;
        }
        const qlong report = rows.find(25);
        ASSERT_NE(report, 0);
        // Column 5: the second row of the report, the error in its column 1.
        EXPECT_EQ(rows.nestedRowNumber(report, 5, 1), c.error);
    }
}

// Do method of an item: the gadget's qualified call of $fwd goes on, with
// its parameter, to the method of the same name on the form (~[77]).
TEST_F(ClientEventsTest, DoMethodOfItemPassesTheQualifiedCallOnToTheItem)
{
    open({ { methodLine("$fwd", "Quit method L1 * 7\n", 0, { 1 }) },
        { methodLine(
              "$event", "On 'evClick'\nDo method $fwd kind 89 with 6 returns L1\nCalculate I2 as L1\n", 300, { 0 }),
            methodLine("$fwd", "Do method of item ~[77] returns L1\nQuit method L1\n", 0, { 0 }) } });
    raiseClick(m_gadget, "x");
    EXPECT_EQ(variable(2), "42");
    EXPECT_EQ(requestTypes(), std::vector<eTULBmess> {});
}

// A reference parameter (type 32) passes reads and writes through to the
// caller's variable; an argument that is no variable fails with 8276.
TEST_F(ClientEventsTest, ReferenceParameterPassesThroughToTheCallersVariable)
{
    constexpr qlong kReferenceColumn = static_cast<qlong>(fftFieldReference) << 16;
    std::vector<Cell> increment(10);
    increment[0] = std::string("$increment");
    increment[2] = assembled("Calculate L1 as L1 + 1\n");
    increment[3] = listOf({ { kReferenceColumn, std::string("counter"), {}, {}, {}, qlong { 1 } } });
    increment[7] = qlong { 0 };
    struct Case {
        const char* call;
        const char* count;
        qlong error; // 0: no error reported
    };
    const Case cases[] = {
        { "Do method $increment with L1", "42", 0 },
        { "Do method $increment with I2", "4", 0 },
        { "Do method $increment with 5", "41", 108276 },
        // The method named by a calculation's text.
        { "Do method '$increment' with L1", "42", 0 },
        { "Do method (concatenate('$incr', 'ement')) with L1", "42", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        TearDown();
        SetUp();
        const std::string method
            = std::string("On 'evClick'\nCalculate L1 as 41\n") + c.call + "\nIf I2 = 3\nCalculate I2 as L1\nEnd if\n";
        open({ {}, { methodLine("$event", method.c_str(), 300, { 0 }), increment } });
        raiseClick(m_gadget, "x");
        if (c.error == 0) {
            EXPECT_EQ(variable(2), c.count);
            EXPECT_EQ(requestTypes(), std::vector<eTULBmess> {});
            continue;
        }
        const HostCall* request = lastRequest();
        ASSERT_NE(request, nullptr);
        RequestRows rows(request->bytes);
        const qlong report = rows.find(25);
        ASSERT_NE(report, 0);
        EXPECT_EQ(rows.nestedRowNumber(report, 5, 1), c.error);
    }
}

// Do inherited: the event method of the gadget's class 0 calls the same
// method one class up (class 1), which returns its value.
TEST_F(ClientEventsTest, DoInheritedCallsTheSameMethodOneClassUp)
{
    const std::vector<Cell> own
        = methodLine("$event", "On 'evClick'\nDo inherited returns L1\nCalculate I2 as I2 + L1\n", 300, { 0 });
    const std::vector<Cell> inherited = methodLine("$event", "Quit method 100 + #e\n", 300, {});
    ResultRows table;
    table.push_back({ qlong { 0 }, qlong { 0 }, listOf({}) });
    table.push_back({ qlong { 0 }, qlong { 0 }, listOf({}) });
    // The gadget's line: classes 0 and 1.
    table.push_back({ qlong { 0 }, qlong { 1 }, listOf({ own }), listOf({ inherited }) });
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    const FlatList objects = listOf({
        { qlong { 11 }, std::string("entry"), {}, {}, attributeRow("Name", 10, 10, "Thing") },
        { qlong { 12 }, std::string("gadget"), {}, {}, attributeRow("", 10, 40, "Gadget") },
    });
    respond(cTULBmessConnectResult,
        {
            { qlong { 1 }, qlong { 5 }, qlong { 6 } },
            { qlong { 28 }, qlong { 7 }, {}, {}, taskDefinitions() },
            { qlong { 4 }, qlong { 1 }, listOf({ { {}, {}, listOf({ attributes }), objects, listOf(table) } }),
                variableValues(), variableDefinitions() },
        });
    m_form = m_inst->forms().front();
    ASSERT_NE(m_form, nullptr);
    m_gadget = m_form->children()[1];
    raiseClick(m_gadget, "x");
    // 3 + 100 + the flag (true: the inherited method was found).
    EXPECT_EQ(variable(2), "104");
}

// Each way a client method calls another finds it in the form's method
// table through tulbmain's lookup (by number or name, on the object's
// level, on the form, through notation), binds its parameters and hands
// back its result; the gadget's click stores the result in Count.
TEST_F(ClientEventsTest, MethodCallsFindTheirMethodsInTheFormsTable)
{
    struct Case {
        const char* call; // leaves its result in L1
        const char* count;
    };
    const Case cases[] = {
        { "Do method 30 with 4, 5 returns L1", "9" },
        { "Do method $add with 4, 5 returns L1", "9" },
        { "Do method $add kind 89 with 4, 5 returns L1", "9" },
        { "Do method 120 kind 77 with 21 returns L1", "42" },
        { "Do method $twice kind 77 with 21 returns L1", "42" },
        // An unqualified name the object's level lacks: the form's method.
        { "Do method $twice with 8 returns L1", "16" },
        // The object's own method of the same name comes first.
        { "Do method $same returns L1", "1" },
        { "Do method $same kind 77 returns L1", "2" },
        // Each frame keeps its own parameters and locals.
        { "Do method $factorial with 5 returns L1", "120" },
        // Set return value gives the result and the method goes on.
        { "Do method $chain returns L1", "11" },
        // Through notation: the form's method by number (an id of 60 or
        // more; lower ids are attributes) and by name, with a parameter.
        { "Calculate L1 as ~[77].[120].(6)", "12" },
        { "Calculate L1 as ~[77].$twice.(7)", "14" },
        // A method the table does not have goes to the server; the click's
        // method waits for its answer (Count unchanged).
        { "Do method $missing returns L1", "3" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        TearDown();
        SetUp();
        const std::string event = std::string("On 'evClick'\n") + c.call + "\nCalculate I2 as L1\n";
        open({ { methodLine("$twice", "Quit method L1 * 2\n", 120, { 1 }),
                   methodLine("$same", "Quit method 2\n", 21, {}) },
            { methodLine("$event", event.c_str(), 300, { 0 }),
                methodLine("$add", "Quit method L1 + L2\n", 30, { 1, 2 }),
                methodLine("$factorial",
                    "If L1 <= 1\nQuit method 1\nEnd if\nDo method $factorial with L1 - 1 returns L2\nQuit method L1 * "
                    "L2\n",
                    31, { 1, 0 }),
                methodLine("$chain",
                    "Do method $twice kind 77 with 5 returns L1\nSet return value L1 + 1\nCalculate L1 as 0\n", 32,
                    { 0 }),
                methodLine("$same", "Quit method 1\n", 33, {}) } });
        raiseClick(m_gadget, "x");
        EXPECT_EQ(variable(2), c.count);
    }
}

// Quit method ends its method at once, wherever it stands (inside a loop
// and an If as well), and hands its value, or an empty value without one,
// to the caller, which goes on; at the top of the click's thread it ends
// the event method. Name shows how far the called methods ran: each sets
// it before its Quit method and again after it.
TEST_F(ClientEventsTest, QuitMethodEndsItsMethodAtOnceAndReturnsItsValueToTheCaller)
{
    struct Case {
        const char* what;
        const char* event; // the click's On block
        const char* count;
        const char* name;
    };
    const Case cases[] = {
        { "at the top, without a value", "Calculate I2 as 7\nQuit method\nCalculate I2 as 8\n", "7", "event ran" },
        { "at the top, with a value", "Calculate I2 as 7\nQuit method 5\nCalculate I2 as 8\n", "7", "event ran" },
        { "at the top, inside a loop",
            "For L1 from 1 to 5\nCalculate I2 as L1\nIf L1 = 2\nQuit method L1\nEnd if\nEnd for\nCalculate I2 as 99\n",
            "2", "event ran" },
        { "called, with a value", "Do method $value with 21 returns L1\nCalculate I2 as L1\n", "42", "value ran" },
        { "called, without a value", "Calculate L1 as 3\nDo method $empty returns L1\nCalculate I2 as L1 + 100\n",
            "100", "empty ran" },
        // $loop quits from inside its loop; $outer, which called it, goes
        // on and quits with its own value.
        { "called from a called method, inside a loop", "Do method $outer returns L1\nCalculate I2 as L1\n", "31",
            "outer went on" },
        { "called through notation", "Calculate I2 as ~[77].$value.(7)\n", "14", "value ran" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const std::string event = std::string("On 'evClick'\nCalculate I1 as 'event ran'\n") + c.event;
        open({ { methodLine("$value",
                   "Calculate I1 as 'value ran'\nQuit method L1 * 2\nCalculate I1 as 'after Quit method'\nQuit method "
                   "0\n",
                   120, { 1 }) },
            { methodLine("$event", event.c_str(), 300, { 0 }),
                methodLine("$empty",
                    "Calculate I1 as 'empty ran'\nQuit method\nCalculate I1 as 'after Quit method'\nQuit method 9\n",
                    30, {}),
                methodLine("$loop",
                    "For L1 from 1 to 10\nIf L1 = 3\nQuit method L1 * 10\nEnd if\nEnd for\n"
                    "Calculate I1 as 'after Quit method'\nQuit method 0\n",
                    31, { 0 }),
                methodLine("$outer",
                    "Do method $loop returns L1\nCalculate I1 as 'outer went on'\nQuit method L1 + 1\n"
                    "Calculate I1 as 'after Quit method'\n",
                    32, { 0 }) } });
        raiseClick(m_gadget, "x");
        EXPECT_EQ(variable(2), c.count);
        EXPECT_EQ(variable(1), c.name);
        // The click was handled on the client, its thread ended.
        EXPECT_EQ(requestTypes(), std::vector<eTULBmess> {});
    }
}

// A method one class up runs at level 1. Its plain instance variable
// tokens name the variables declared for that level (scope 1 in the
// definitions, found by their number there). Written as paths (as the
// server writes variables at a level), locals and event parameters are
// the same variables, while an instance variable's path goes through the
// form's variables group, whose level is the form's own: I1 is then the
// form's first variable.
TEST_F(ClientEventsTest, InheritedMethodAtALevelReachesItsVariables)
{
    struct Case {
        const char* level;
        const char* base; // the level's variable "Base" afterwards
        const char* count;
    };
    const Case cases[] = {
        // 50 * 2 + textLength('abc') into Base; 1000 more into Count.
        { "", "103", "1103" },
        // I1 is Name ("Ann", 0 as a number): 3 into Name.
        { "Level 1\n", "50", "1003" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.level ? "paths" : "plain tokens");
        TearDown();
        SetUp();
        const std::vector<Cell> own
            = methodLine("$event", "On 'evClick'\nDo inherited returns L1\nCalculate I2 as L1\n", 300, { 0 });
        const std::string body = std::string(c.level)
            + "Calculate L1 as I1 * 2 + textLength(E2)\nCalculate I1 as L1\nQuit method L1 + 1000\n";
        const std::vector<Cell> inherited = methodLine("$event", body.c_str(), 300, { 0 });
        ResultRows table;
        table.push_back({ qlong { 0 }, qlong { 0 }, listOf({}) });
        table.push_back({ qlong { 0 }, qlong { 0 }, listOf({}) });
        table.push_back({ qlong { 0 }, qlong { 1 }, listOf({ own }), listOf({ inherited }) });
        std::vector<Cell> attributes(48);
        attributes[8] = qlong { 300 };
        attributes[10] = qlong { 200 };
        const FlatList objects = listOf({
            { qlong { 11 }, std::string("entry"), {}, {}, attributeRow("Name", 10, 10, "Thing") },
            { qlong { 12 }, std::string("gadget"), {}, {}, attributeRow("", 10, 40, "Gadget") },
        });
        const FlatList definitions = listOf({ { std::string("Name"), qlong { 2 }, qlong { fftCharacter } },
            { std::string("Count"), qlong { 2 }, qlong { fftInteger } },
            { std::string("Base"), qlong { 1 }, qlong { fftInteger }, {}, {}, qlong { 1 } } });
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 } },
                { qlong { 28 }, qlong { 7 }, {}, {}, taskDefinitions() },
                { qlong { 4 }, qlong { 1 }, listOf({ { {}, {}, listOf({ attributes }), objects, listOf(table) } }),
                    listOf({ { std::string("Ann"), qlong { 3 }, qlong { 50 } } }), definitions },
            });
        m_form = m_inst->forms().front();
        ASSERT_NE(m_form, nullptr);
        m_gadget = m_form->children()[1];
        raiseClick(m_gadget, "abc");
        EXPECT_EQ(variable(3), c.base);
        EXPECT_EQ(variable(2), c.count);
    }
}

// The gadget's click calls a method the client does not have; it goes to
// the server as type 11 with row 22.
const char* const kCallingMethod = "On 'evClick'\n"
                                   "Calculate I2 as 5\n"
                                   "Do method $remote with 7, I2 returns L1\n"
                                   "Calculate I2 as L1 + 1\n";

TEST_F(ClientEventsTest, MethodNotOnTheClientGoesToTheServerAndItsResultComesBack)
{
    open({ {}, { methodLine("$event", kCallingMethod, 300, { 0 }) } });
    raiseClick(m_gadget, "x");
    ASSERT_EQ(requestTypes(), (std::vector<eTULBmess> { cTULBmessMethodCall }));
    qlong serial = 0;
    {
        RequestRows request(lastRequest()->bytes);
        // The assigned instance variable goes with the call as changed data.
        bool countSent = false;
        for (qlong changed = request.find(18); changed; changed = request.find(18, changed))
            countSent = countSent || request.number(changed, 4) == 5;
        EXPECT_TRUE(countSent);
        const qlong call = request.find(22);
        ASSERT_NE(call, 0);
        EXPECT_EQ(request.number(call, 2), 1); // the form's number
        EXPECT_EQ(request.number(call, 3), 2); // the gadget's field number
        serial = request.number(call, 4);
        EXPECT_GE(serial, 1);
        // Line 1 of c5 names the method; the arguments follow.
        EXPECT_EQ(request.nestedText(call, 5, 1, 2), "$remote");
        EXPECT_EQ(request.nestedText(call, 5, 2, 1), "7");
        EXPECT_EQ(request.nestedText(call, 5, 3, 1), "5");
    }
    // While the call is outstanding a resume (after any response, here
    // the host abandoning the exchange) runs nothing.
    EXPECT_EQ(variable(2), "5");
    respond(cTULBmessNoResult, {});
    EXPECT_EQ(variable(2), "5");
    // The result (row 23 for the thread) goes into L1; the method goes on.
    // Line 2 writes 9 back to the second argument, the variable I2, before
    // the method sets it again.
    m_inst->exchange().state = kInstWaiting;
    m_inst->exchange().pendingRequestType = cTULBmessMethodCall;
    respond(cTULBmessMethodCallResult,
        { { qlong { 23 }, qlong { 1 }, qlong { 2 }, serial,
            listOf({ { qlong { 42 } }, { qlong { 2 }, qlong { 9 } } }) } });
    EXPECT_EQ(variable(2), "43");
    EXPECT_EQ(requestTypes(), (std::vector<eTULBmess> { cTULBmessMethodCall }));
}

// An instance variable's text that a loop appends to itself ends as the
// evaluator's own join leaves it (a join that starts with another text
// takes that path).
class InstanceTextAppendTest : public ClientEventsTest {
protected:
    void appendAndCheck(const char* join)
    {
        const std::string method = "On 'evClick'\n"
                                   "Calculate I1 as '"
            + std::string(70, 'a')
            + "'\n"
              "Calculate L2 as 12\n"
              "For L1 from 1 to 200\n"
              "Calculate I1 as "
            + join
            + "\n"
              "End for\n"
              "Calculate I2 as textLength(I1)\n";
        open({ {}, { methodLine("$event", method.c_str(), 300, { 0, 0, 0 }) } });
        raiseClick(m_gadget, "x");
        EXPECT_EQ(variable(2), "870");
        std::string expected(70, 'a');
        while (expected.size() < 255)
            expected += "xy12";
        EXPECT_EQ(variable(1), expected.substr(0, 255));
        EXPECT_EQ(requestTypes(), std::vector<eTULBmess> {});
    }
};

TEST_F(InstanceTextAppendTest, AppendedWhereItLies)
{
    appendAndCheck("concatenate(I1, 'xy', L2, '')");
}

TEST_F(InstanceTextAppendTest, JoinedByTheEvaluator)
{
    appendAndCheck("concatenate('', I1, 'xy', L2, '')");
}

TEST_F(ClientEventsTest, CallRefusedWhileARequestIsOutstandingIsSentAtTheNextRun)
{
    open({ {}, { methodLine("$event", kCallingMethod, 300, { 0 }) } });
    // Another request is outstanding when the click comes.
    m_inst->exchange().state = kInstWaiting;
    m_inst->exchange().pendingRequestType = cTULBmessEvent;
    raiseClick(m_gadget, "x");
    EXPECT_EQ(requestTypes(), std::vector<eTULBmess> {});
    // Its response resumes the methods: the call goes now.
    respond(cTULBmessEventResult, {});
    EXPECT_EQ(requestTypes(), (std::vector<eTULBmess> { cTULBmessMethodCall }));
}

TEST_F(ClientEventsTest, CallThatCanNeverBeSentEndsItsThreadWithAnError)
{
    open({ {}, { methodLine("$event", kCallingMethod, 300, { 0 }) } });
    // The connection is gone: nothing can be sent any more.
    m_inst->exchange().disconnected = true;
    m_host.calls.clear();
    m_host.shown.clear();
    raiseClick(m_gadget, "x");
    EXPECT_EQ(requestTypes(), std::vector<eTULBmess> {});
    // The error was reported, and no thread waits: a further click runs.
    EXPECT_FALSE(m_host.shown.empty());
    EXPECT_EQ(variable(2), "5");
}

// While the gadget's Yes/No box is open, the entry's click starts a thread
// that calls the server, and the server's answer arrives: only that thread
// runs on; the box's thread goes on when the box closes.
ClientEventsTest* g_boxTest = nullptr;

LRESULT CALLBACK whileBoxOpen(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

TEST_F(ClientEventsTest, ResponseWhileAYesNoBoxIsOpenRunsOnlyItsOwnThread)
{
    // The gadget's method shows the box; the entry's calls the server.
    open({ {}, { methodLine("$event", "On 'evClick'\nYes/No message 'Sure?'\nCalculate I2 as I2 + 1000\n", 300, {}) },
        { methodLine("$event", "On 'evClick'\nDo method $remote returns L1\nCalculate I2 as L1\n", 300, { 0 }) } });
    m_entry = m_form->children()[0];
    WNDCLASSW probeClass {};
    probeClass.lpfnWndProc = whileBoxOpen;
    probeClass.lpszClassName = reinterpret_cast<LPCWSTR>(u"vxBoxProbe");
    RegisterClassW(&probeClass);
    HWND probe = CreateWindowExW(
        0, reinterpret_cast<LPCWSTR>(u"vxBoxProbe"), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(probe, nullptr);
    g_boxTest = this;
    g_whileOpen.clear();
    vxScriptedUiLogClear();
    vxScriptClearAnswers(0);
    vxScriptMessageBoxAnswer(IDYES);
    vxScriptedUiSetPumpWhileOpen(TRUE);
    PostMessageW(probe, WM_USER, 0, 0);
    raiseClick(m_gadget, "x");
    vxScriptedUiSetPumpWhileOpen(FALSE);
    g_boxTest = nullptr;
    DestroyWindow(probe);

    // Inside the box: the entry's click went to the server as a call, its
    // answer set Count to 42; the box's thread had not gone on yet.
    EXPECT_EQ(g_whileOpen, (std::vector<std::string> { "call sent", "42" }));
    EXPECT_EQ(vxMessageBoxLogCount(), 1u);
    // After the box (Yes) the gadget's method went on.
    EXPECT_EQ(variable(2), "1042");
}

LRESULT CALLBACK whileBoxOpen(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_USER || !g_boxTest)
        return DefWindowProcW(window, message, wParam, lParam);
    g_boxTest->clickEntryAndAnswer();
    return 0;
}

} // namespace
} // namespace formstest
