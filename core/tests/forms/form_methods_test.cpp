// Client methods of remote forms: a form keeps its definition's method
// table while the executive is loaded (tulbexec.so beside the test), and
// TULB_FindMethod looks methods up in it by object, class range, number or
// name, and kind. The session options of the connect result decide whether
// a client method's calculation error is reported; the executive's
// services reach the host and the form's variables.

#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "forms/executive_methods.h"
#include "forms/remote_form_fixture.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/tulb_executive.h"
#include "tulbmain/tulb_notation.h"

namespace formstest {
namespace {

constexpr qlong kEventKind = 1;
constexpr qlong kPlainKind = 2;

// A method line: c1 name, c2 the method's bytes, c7 number, c8 kind, c9
// and c10 the method's two identifiers, which the lookup hands back.
std::vector<Cell> methodLine(
    const char* name, const Bytes& code, qlong number, qlong kind, qlong methodId1, qlong methodId2)
{
    std::vector<Cell> line(10);
    line[0] = std::string(name);
    line[1] = code;
    line[6] = number;
    line[7] = kind;
    line[8] = methodId1;
    line[9] = methodId2;
    return line;
}

const Bytes& clickMethod()
{
    static const Bytes bytes = assembled("Calculate L1 as 0\nFor L2 from 1 to 5\nCalculate L1 as L1 + L2\nEnd for\n");
    return bytes;
}

const Bytes& helperMethod()
{
    static const Bytes bytes = assembled("Set return value 42\n");
    return bytes;
}

// Line 1: the form's own method (class 0). Line 2 (field 1, the entry):
// class indices 0 to 2, the event method in class 0, none in class 1, a
// named method in class 2. The gadget (field 2) has no line.
FlatList methodTable()
{
    return listOf({
        { qlong { 0 }, qlong { 0 }, listOf({ methodLine("$construct", helperMethod(), 1, kPlainKind, 0, 0) }) },
        { qlong { 0 }, qlong { 2 }, listOf({ methodLine("$event", clickMethod(), 300, kEventKind, 3, 4) }), {},
            listOf({ methodLine("Helper", helperMethod(), 301, kPlainKind, 7, 8) }) },
    });
}

// The fixture's form definition with the method table in c5.
FlatList definitionWithMethods()
{
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    const FlatList objects = listOf({
        { qlong { 11 }, std::string("entry"), {}, {}, attributeRow("Name", 10, 10, "Thing") },
        { qlong { 12 }, std::string("gadget"), {}, {}, attributeRow("", 10, 40, "Gadget") },
    });
    return listOf({ { {}, {}, listOf({ attributes }), objects, methodTable() } });
}

class FormMethodsTest : public RemoteFormTest {
protected:
    void openWith(const FlatList& definition)
    {
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 } },
                { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 4 }, qlong { 1 }, definition, variableValues(), variableDefinitions() },
            });
        m_form = m_inst->forms().front();
        ASSERT_NE(m_form, nullptr);
    }

    tTULBform* m_form = nullptr;
};

TEST_F(FormMethodsTest, FindMethodAnswersFromTheDefinitionsMethodTable)
{
    ASSERT_TRUE(executiveLoaded()) << "tulbexec.so must lie beside the test";
    openWith(definitionWithMethods());
    ASSERT_EQ(m_form->children().size(), 2u);
    tTULBobj* entry = m_form->children()[0];
    tTULBobj* gadget = m_form->children()[1];
    ASSERT_EQ(entry->m_fieldNumber, 1);
    ASSERT_EQ(gadget->m_fieldNumber, 2);

    struct Case {
        const char* what;
        tTULBobj* object;
        qshort lowest, highest, number;
        const char* name;
        qshort kind;
        bool found;
        qshort classIndex;
        qlong methodId1;
        const char* lineName;
    };
    const Case cases[] = {
        { "event method by number", entry, 0, 999, 300, nullptr, kEventKind, true, 0, 3, "$event" },
        { "by name, ignoring case", entry, 0, 999, 0, "HELPER", kPlainKind, true, 2, 7, "Helper" },
        { "the number wins over the name", entry, 0, 999, 301, "$event", kPlainKind, true, 2, 7, "Helper" },
        { "the form's own method", nullptr, 0, 0, 1, nullptr, kPlainKind, true, 0, 0, "$construct" },
        { "class index outside the range", entry, 0, 1, 301, nullptr, kPlainKind, false, 0, 0, nullptr },
        { "another kind", entry, 0, 999, 300, nullptr, kPlainKind, false, 0, 0, nullptr },
        { "absent number", entry, 0, 999, 302, nullptr, kEventKind, false, 0, 0, nullptr },
        { "absent name", entry, 0, 999, 0, "Missing", kPlainKind, false, 0, 0, nullptr },
        { "no number and no name", entry, 0, 999, 0, nullptr, kPlainKind, false, 0, 0, nullptr },
        { "an object without a line", gadget, 0, 999, 300, nullptr, kEventKind, false, 0, 0, nullptr },
        { "the form's methods are not the entry's", entry, 0, 999, 1, nullptr, kPlainKind, false, 0, 0, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        str255 name;
        if (c.name)
            valuetest::setText(name, c.name);
        EXTfldval line;
        method_info info {};
        info.method = line.getFldVal();
        const qbyte found
            = TULB_FindMethod(m_form, c.object, c.lowest, c.highest, c.number, c.name ? &name : nullptr, c.kind, &info);
        ASSERT_EQ(found != 0, c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(info.form, m_form);
        EXPECT_EQ(info.object, c.object);
        EXPECT_EQ(info.classIndex, c.classIndex);
        EXPECT_EQ(info.methodId1, c.methodId1);
        // The copy of the method's line: its name and its bytes.
        EXTqlist row;
        line.getList(&row, qtrue);
        ASSERT_EQ(row.rowCnt(), 1);
        EXTfldval cell;
        row.getColVal(1, 1, fftCharacter, 0, cell);
        qulong characters[32] {};
        qlong count = 0;
        cell.getChar(31, characters, count, qfalse);
        EXPECT_EQ(std::string(characters, characters + count), c.lineName);
        EXTfldval code;
        row.getColVal(1, 2, fftBinary, 0, code);
        const Bytes& expected = c.number == 300 ? clickMethod() : helperMethod();
        Bytes bytes(expected.size() + 8);
        qlong length = 0;
        code.getBinary(static_cast<qlong>(bytes.size()), bytes.data(), length);
        bytes.resize(static_cast<size_t>(length));
        EXPECT_EQ(bytes, expected);
        row = qnil;
    }

    // The lookup without an info record still answers.
    EXPECT_EQ(TULB_FindMethod(m_form, entry, 0, 999, 300, nullptr, kEventKind, nullptr), 1);
    // A null form answers 0.
    EXPECT_EQ(TULB_FindMethod(nullptr, entry, 0, 999, 300, nullptr, kEventKind, nullptr), 0);
}

TEST_F(FormMethodsTest, FormWithoutMethodTableFindsNothing)
{
    openWith(formDefinition());
    ASSERT_FALSE(m_form->children().empty());
    tTULBobj* entry = m_form->children()[0];
    EXPECT_EQ(m_form->methodTable(), nullptr);
    EXPECT_EQ(TULB_FindMethod(m_form, entry, 0, 999, 300, nullptr, kEventKind, nullptr), 0);
}

// The component library's constant queries (prefix, then the list) that
// hand its constants to the executive.
std::vector<std::string> constantQueries(const ComponentLog& log)
{
    std::vector<std::string> out;
    for (const char* message : { "constprefix", "consts" }) {
        for (size_t i = 0; i < log.lines(message).size(); ++i)
            out.push_back(message);
    }
    return out;
}

TEST_F(FormMethodsTest, LibraryConstantsGoToTheExecutiveOnceItHasItsTaskDefinitions)
{
    ASSERT_TRUE(executiveLoaded()) << "tulbexec.so must lie beside the test";
    // The library loads with the form, before the task definitions: its
    // constants wait for them.
    m_log.clear();
    openWith(formDefinition());
    EXPECT_TRUE(constantQueries(m_log).empty()) << m_log.text();
    respondToEvent({ { qlong { 28 }, qlong { 7 }, {}, {}, listOf({ { {} } }) } });
    EXPECT_EQ(constantQueries(m_log), (std::vector<std::string> { "constprefix", "consts" })) << m_log.text();
}

TEST_F(FormMethodsTest, LibraryLoadedAfterTheTaskDefinitionsDeclaresItsConstantsAtOnce)
{
    ASSERT_TRUE(executiveLoaded()) << "tulbexec.so must lie beside the test";
    m_log.clear();
    respond(cTULBmessConnectResult,
        {
            { qlong { 1 }, qlong { 5 }, qlong { 6 } },
            { qlong { 28 }, qlong { 7 }, {}, {}, listOf({ { {} } }) },
            { qlong { 4 }, qlong { 1 }, formDefinition(), variableValues(), variableDefinitions() },
        });
    ASSERT_NE(m_inst->forms().front(), nullptr);
    EXPECT_EQ(constantQueries(m_log), (std::vector<std::string> { "constprefix", "consts" })) << m_log.text();
}

// The gadget's event method (number 300, no On block: it runs for the
// click) divides by zero into the form's number variable Quotient.
FlatList divisionDefinition()
{
    std::vector<Cell> line(10);
    line[0] = std::string("$event");
    line[2] = assembled("Calculate I1 as 1 / 0\n");
    line[3] = listOf({});
    line[6] = qlong { 300 };
    line[7] = qlong { 0 };
    line[8] = qlong { 300 };
    line[9] = qlong { 0 };
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    const FlatList objects = listOf({
        { qlong { 11 }, std::string("entry"), {}, {}, attributeRow("Name", 10, 10, "Thing") },
        { qlong { 12 }, std::string("gadget"), {}, {}, attributeRow("", 10, 40, "Gadget") },
    });
    const FlatList methods = listOf({ { qlong { 0 }, qlong { 0 }, listOf({}) },
        { qlong { 0 }, qlong { 0 }, listOf({}) }, { qlong { 0 }, qlong { 0 }, listOf({ line }) } });
    return listOf({ { {}, {}, listOf({ attributes }), objects, methods } });
}

// The task definitions: column 2 names the event parameters.
FlatList clickTaskDefinitions()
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

class SessionOptionsTest : public FormMethodsTest {
protected:
    // The connect result with session options c6 opens the division form.
    void connectWithOptions(qlong options)
    {
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 }, qlong { 0 }, {}, options },
                { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 28 }, qlong { 7 }, {}, {}, clickTaskDefinitions() },
                { qlong { 4 }, qlong { 1 }, divisionDefinition(), listOf({ { qlong { 7 } } }),
                    listOf(
                        { { std::string("Quotient"), qlong { 2 }, qlong { fftNumber }, qlong { kSubtypeDefault } } }) },
            });
        m_form = m_inst->forms().front();
        ASSERT_NE(m_form, nullptr);
        ASSERT_EQ(m_form->children().size(), 2u);
        m_host.calls.clear();
        m_host.shown.clear();
    }

    // The gadget's click through the test component's $raise.
    void clickGadget()
    {
        tTULBobj* gadget = m_form->children()[1];
        EXTfldval argumentValue;
        argumentValue.setChar(valuetest::text("x"), 0);
        tag_EXTParamInfo argument {};
        argument.number = 1;
        argument.value = argumentValue.getFldVal();
        EXTfldval result;
        ASSERT_TRUE(vxComponentHost()->callMethod(
            gadget->componentLink(), gadget->window(), -5001, nullptr, &argument, result));
    }

    double quotient()
    {
        EXTqlist row(static_cast<lsttype*>(TULB_GetIvarsCrb(m_form, nullptr))); // refers, never frees
        EXTfldval value;
        row.getColVal(1, 1, fftNumber, kSubtypeDefault, value);
        double number = 0;
        qshort places = 0;
        value.getNum(number, places, nullptr);
        return number;
    }
};

TEST_F(SessionOptionsTest, CalculationErrorIsReportedOnlyWhenTheSessionAsksForIt)
{
    ASSERT_TRUE(executiveLoaded()) << "tulbexec.so must lie beside the test";
    struct Case {
        const char* what;
        qlong options;
        bool reported;
    };
    const Case cases[] = {
        { "no options: the quotient is 1e100, nothing shown or sent", 0, false },
        { "option bit 2 alone does not report", 4, false },
        { "option bit 1 reports the error", 2, true },
        { "option bit 1 with bit 2 reports it too", 6, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        connectWithOptions(c.options);
        // The form answers the option as property 1139.
        EXTfldval property;
        ASSERT_EQ(TULB_GetProperty(m_form, nullptr, 1139, nullptr, property.getFldVal()), 1);
        EXPECT_EQ(property.getLong(), c.reported ? 1 : 0);

        ASSERT_DOUBLE_EQ(quotient(), 7);
        clickGadget();
        std::vector<Request> errorRequests;
        for (const HostCall& call : m_host.calls) {
            if (call.type == cTULBmessMethodError)
                errorRequests.emplace_back(call.bytes);
            else
                EXPECT_GE(call.type, 100) << "request of type " << call.type;
        }
        if (!c.reported) {
            EXPECT_DOUBLE_EQ(quotient(), 1e100);
            EXPECT_TRUE(m_host.shown.empty()) << m_host.shown.front().text;
            EXPECT_TRUE(errorRequests.empty());
            continue;
        }
        ASSERT_EQ(m_host.shown.size(), 1u);
        EXPECT_EQ(m_host.shown[0].text, "An error occurred while executing a method");
        ASSERT_EQ(errorRequests.size(), 1u);
        // Row 25 names the form and the gadget (field 2).
        Request& request = errorRequests[0];
        qlong errorRow = 0;
        for (qlong row = 1; row <= request.rows(); ++row)
            if (request.number(row, 1) == 25)
                errorRow = row;
        ASSERT_NE(errorRow, 0);
        EXPECT_EQ(request.number(errorRow, 2), 1);
        EXPECT_EQ(request.number(errorRow, 3), 2);
    }
}

TEST_F(SessionOptionsTest, StandardAlertGoesToTheHostOfTheRunningExecutive)
{
    ASSERT_TRUE(executiveLoaded()) << "tulbexec.so must lie beside the test";
    connectWithOptions(0);
    TULB_runningStandardAlert(1);
    TULB_runningStandardAlert(0);
    ASSERT_EQ(m_host.calls.size(), 2u);
    EXPECT_EQ(m_host.calls[0].type, cTULBhostStandardAlert);
    EXPECT_EQ(m_host.calls[0].inPlace, 1u);
    EXPECT_EQ(m_host.calls[1].type, cTULBhostStandardAlert);
    EXPECT_EQ(m_host.calls[1].inPlace, 0u);
    EXPECT_EQ(m_inst->exchange().lastError, 0);
}

TEST_F(SessionOptionsTest, IvarNameByColumnKeepsATrackingEntry)
{
    connectWithOptions(0);
    ASSERT_EQ(m_form->variables().entries(), nullptr);
    struct Case {
        const char* what;
        qshort column;
        const char* name;
    };
    const Case cases[] = {
        { "the first variable", 1, "Quotient" },
        { "a column beyond the definitions", 2, "" },
        { "column 0", 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        str255 name;
        valuetest::setText(name, "stale");
        TULB_GetIvarName(m_form, nullptr, c.column, &name);
        EXPECT_EQ(valuetest::utf8(name), c.name);
    }
    // The form keeps a tracking entry for the named variable, and only
    // for it.
    const TULBivarRef* entry = m_form->variables().entries();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->column, 1);
    EXPECT_EQ(entry->next, nullptr);
    // Through an object of the form the name is the form's too.
    str255 name;
    TULB_GetIvarName(nullptr, m_form->children()[0], 1, &name);
    EXPECT_EQ(valuetest::utf8(name), "Quotient");
    // No form, no name.
    TULB_GetIvarName(nullptr, nullptr, 1, &name);
    EXPECT_EQ(valuetest::utf8(name), "");
}

} // namespace
} // namespace formstest
