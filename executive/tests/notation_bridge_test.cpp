// Item references between tulbmain and the executive: a remote form whose
// gadget's click method stores an item reference into an instance
// variable, tulbexec loaded beside the test. The variable reaches the
// server as the item's text path, and an item value survives tulbmain's
// flattened lists, as do a tracked list's status lines.

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/executive_methods.h"
#include "forms/remote_form_fixture.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/tracked_list.h"
#include "tulbmain/tulb_executive.h"

namespace formstest {
namespace {

// A method line: c1 name, c3 the command bytes, c4 no locals, c7 number,
// c8 0, c9 and c10 the method's identifiers.
std::vector<Cell> methodLine(const char* name, const char* text, qlong number)
{
    std::vector<Cell> line(10);
    line[0] = std::string(name);
    line[2] = assembled(text);
    line[3] = listOf({ { static_cast<qlong>(fftInteger) << 16, std::string("local") } });
    line[6] = number;
    line[7] = qlong { 0 };
    line[8] = number;
    line[9] = qlong { 0 };
    return line;
}

// The gadget's click: I3 takes a reference to the entry, then a method
// the client does not have goes to the server with the changed data.
const char* const kStoringMethod = "On 'evClick'\n"
                                   "Calculate I3 as ~[77].[151].\"entry\"\n"
                                   "Do method $remote returns L1\n";

FlatList definition(const char* method = kStoringMethod, const char* entryMethod = nullptr)
{
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    const FlatList objects = listOf({
        { qlong { 11 }, std::string("entry"), {}, {}, attributeRow("Name", 10, 10, "Thing") },
        { qlong { 12 }, std::string("gadget"), {}, {}, attributeRow("", 10, 40, "Gadget") },
    });
    const FlatList entryMethods = entryMethod ? listOf({ methodLine("$event", entryMethod, 300) }) : listOf({});
    const FlatList table
        = listOf({ { qlong { 0 }, qlong { 0 }, listOf({}) }, { qlong { 0 }, qlong { 0 }, entryMethods },
            { qlong { 0 }, qlong { 0 }, listOf({ methodLine("$event", method, 300) }) } });
    return listOf({ { {}, {}, listOf({ attributes }), objects, table } });
}

// Name, Count, Ref (an item reference, empty at first), Lines (a list of
// two untyped columns with one line) and Memo.
FlatList definitions()
{
    return listOf({ { std::string("Name"), qlong { 2 }, qlong { fftCharacter } },
        { std::string("Count"), qlong { 2 }, qlong { fftInteger } },
        { std::string("Ref"), qlong { 2 }, qlong { fftItemReference } },
        { std::string("Lines"), qlong { 2 }, qlong { fftList } },
        { std::string("Memo"), qlong { 2 }, qlong { fftCharacter } } });
}

FlatList values()
{
    return listOf(
        { { std::string("Ann"), qlong { 3 }, {}, listOf({ { std::string("a"), std::string("b") } }), std::string() } });
}

// The task definitions row: no event parameter names beyond the event's.
FlatList taskDefinitions()
{
    EXTqlist names(listOrdinary);
    str255 text;
    valuetest::setText(text, "pEvent");
    names.addCol(fftCharacter, 0, 0, &text);
    Bytes namesBytes(static_cast<size_t>(names.getBinLen()));
    names.getBinary(namesBytes.data());
    names = qnil;
    return listOf({ { {}, FlatList { namesBytes }, {} } });
}

void raiseClick(tTULBobj* field)
{
    EXTfldval argumentValue;
    argumentValue.setChar(valuetest::text("x"), 0);
    tag_EXTParamInfo argument {};
    argument.number = 1;
    argument.value = argumentValue.getFldVal();
    EXTfldval result;
    ASSERT_TRUE(
        vxComponentHost()->callMethod(field->componentLink(), field->window(), -5001, nullptr, &argument, result));
}

std::string textOf(EXTfldval& value)
{
    str255 text;
    value.getChar(text, qfalse);
    return valuetest::utf8(text);
}

class NotationBridgeTest : public RemoteFormTest {
protected:
    void SetUp() override
    {
        RemoteFormTest::SetUp();
        open(kStoringMethod);
    }

    void open(const char* method, const char* entryMethod = nullptr)
    {
        ASSERT_TRUE(executiveLoaded()) << "tulbexec.so must lie beside the test";
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 } },
                { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 28 }, qlong { 7 }, {}, {}, taskDefinitions() },
                { qlong { 4 }, qlong { 1 }, definition(method, entryMethod), values(), definitions() },
            });
        m_form = m_inst->forms().front();
        ASSERT_NE(m_form, nullptr);
        ASSERT_EQ(m_form->children().size(), 2u);
        m_entry = m_form->children()[0];
        m_gadget = m_form->children()[1];
        m_host.calls.clear();
    }

    const HostCall* lastRequest() const
    {
        for (auto it = m_host.calls.rbegin(); it != m_host.calls.rend(); ++it)
            if (it->type < 100)
                return &*it;
        return nullptr;
    }

    // Cell 4 of the changed-data row of instance variable n in the last
    // request, as text; "<not sent>" without one.
    std::string sentVariable(qlong n)
    {
        const HostCall* call = lastRequest();
        if (!call || call->type != cTULBmessMethodCall)
            return "<no call>";
        qshort err = 0;
        EXTqlist request(const_cast<qbyte*>(call->bytes.data()), static_cast<qlong>(call->bytes.size()), &err);
        std::string sent = "<not sent>";
        for (qlong row = 1; err == 0 && row <= request.rowCnt(); ++row) {
            EXTfldval code;
            EXTfldval identifier;
            request.getColVal(row, 1, fftInteger, 0, code);
            request.getColVal(row, 3, fftInteger, 0, identifier);
            if (code.getLong() == 18 && identifier.getLong() == n) {
                EXTfldval value;
                request.getColVal(row, 4, value);
                const ffttype type = value.getFldVal()->type;
                sent = type == fftCharacter                   ? textOf(value)
                    : type == fftInteger || type == fftNumber ? std::to_string(value.getLong())
                                                              : "<not text>";
            }
        }
        request = qnil;
        return sent;
    }

    tTULBform* m_form = nullptr;
    tTULBobj* m_entry = nullptr;
    tTULBobj* m_gadget = nullptr;
};

constexpr const char* kEntryPath = "$clientnotation.[77].[151].entry";

TEST_F(NotationBridgeTest, AnItemReferenceVariableReachesTheServerAsItsPath)
{
    raiseClick(m_gadget);
    EXPECT_EQ(sentVariable(3), kEntryPath);
}

// Set reference stores the item a path names (an object, or a variable
// itself rather than its value) into an item reference variable; a
// variable of another type refuses it and keeps its value.
struct SetReferenceCase {
    const char* command;
    qlong column;
    const char* sent;
};

class SetReferenceTest : public NotationBridgeTest, public ::testing::WithParamInterface<SetReferenceCase> {
protected:
    void SetUp() override { RemoteFormTest::SetUp(); }
};

TEST_P(SetReferenceTest, StoresTheItemOfThePath)
{
    const SetReferenceCase& c = GetParam();
    const std::string method = std::string("On 'evClick'\n") + c.command + "Do method $remote returns L1\n";
    open(method.c_str());
    raiseClick(m_gadget);
    EXPECT_EQ(sentVariable(c.column), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Commands, SetReferenceTest,
    ::testing::Values(SetReferenceCase { "Set reference I3 to ~[77].[151].\"entry\"\n", 3, kEntryPath },
        SetReferenceCase { "Set reference I3 to ~[77].[146].\"Name\"\n", 3, "$clientnotation.[77].[146].Name" },
        SetReferenceCase { "Set reference ~[77].[146].\"Ref\" to ~[77].[151].\"entry\"\n", 3, kEntryPath },
        // Name is a character variable: the refusal is a reported error
        // that ends the method, so no call goes.
        SetReferenceCase { "Set reference I1 to ~[77].[151].\"entry\"\n", 1, "<no call>" }));

// An event parameter that the task definitions do not name (the click's
// "pValue" here) is found by its name in the event parameters' group.
class NotationBridgeMethodTest : public NotationBridgeTest {
protected:
    void SetUp() override { RemoteFormTest::SetUp(); }
};

TEST_F(NotationBridgeMethodTest, EventParametersByName)
{
    open("On 'evClick'\n"
         "Calculate I3 as ~[87].\"pValue\"\n"
         "Do method $remote returns L1\n");
    raiseClick(m_gadget);
    EXPECT_EQ(sentVariable(3), "x");
}

// concatenateItem finds such a parameter by its name too, when no variable
// has the name; a name that is neither finds nothing.
TEST_F(NotationBridgeMethodTest, ConcatenateItemFindsEventParametersByName)
{
    open("On 'evClick'\n"
         "Calculate I3 as concatenate(concatenateItem('pVal', 'ue'), '/', concatenateItem('pNone'), '/')\n"
         "Do method $remote returns L1\n");
    raiseClick(m_gadget);
    EXPECT_EQ(sentVariable(3), "x/0/");
}

// The item value of the variable goes into a flattened list as its path
// bytes (request 8) and comes back as an item of the executive (request 9),
// which flattens to the same bytes again.
TEST_F(NotationBridgeTest, AnItemValueSurvivesAFlattenedList)
{
    raiseClick(m_gadget);
    auto* row = static_cast<lsttype*>(TULB_GetIvarsCrb(m_form, nullptr));
    ASSERT_NE(row, nullptr);
    EXTqlist variables(row); // refers to the list, never frees it
    EXTfldval held;
    variables.getColVal(1, 3, held);
    ASSERT_EQ(held.getFldVal()->type, fftItemReference);

    const auto flatten = [](EXTqlist& list) {
        Bytes flat(static_cast<size_t>(list.getBinLen()));
        if (!flat.empty())
            list.getBinary(flat.data());
        return flat;
    };
    Bytes flat = flatten(variables);
    ASSERT_FALSE(flat.empty());
    // The path bytes of the entry lie in the flattened list.
    const std::string entry = "entry";
    EXPECT_NE(std::search(flat.begin(), flat.end(), entry.begin(), entry.end()), flat.end());

    qshort err = 0;
    EXTqlist back(flat.data(), static_cast<qlong>(flat.size()), &err);
    ASSERT_EQ(err, 0);
    {
        EXTfldval rebuilt;
        back.getColVal(1, 3, rebuilt);
        const fldval* cell = rebuilt.getFldVal();
        EXPECT_EQ(cell->type, fftItemReference);
        EXPECT_EQ(cell->kind, kStoreExecItem);
        EXPECT_NE(cell->data.object, nullptr);
    }
    EXPECT_EQ(flatten(back), flat);
    back = qnil;
}

// A tracked list in an instance variable whose rows hold an item and whose
// status lines have a number and a value (362, 363) goes through
// tulbmain's flattened lists (the item as its path bytes, request 8, and
// back, request 9); put back, the executive reads the status line again.
TEST_F(NotationBridgeMethodTest, StatusLinesSurviveAFlattenedTrackedList)
{
    open("On 'evClick'\n"
         "Calculate ~[77].[146].\"Lines\".[340] as 1\n"
         "Calculate L1 as ~[77].[146].\"Lines\".[44].('c', ~[77].[151].\"entry\")\n"
         "Calculate ~[77].[146].\"Lines\".[41].(1).[40].('C1') as 'A'\n"
         "Calculate ~[77].[146].\"Lines\".[350].[41].(1).[362] as 5\n"
         "Calculate ~[77].[146].\"Lines\".[350].[41].(2).[362] as 7\n"
         "Calculate ~[77].[146].\"Lines\".[350].[41].(2).[363] as 'memo'\n",
        "On 'evClick'\n"
        "Calculate ~[77].[146].\"Count\" as ~[77].[146].\"Lines\".[350].[41].(2).[362] * 100 + "
        "~[77].[146].\"Lines\".[350].[41].(1).[362] * 10 + ~[77].[146].\"Lines\".[350].[41].(1).[356]\n"
        "Calculate ~[77].[146].\"Memo\" as ~[77].[146].\"Lines\".[350].[41].(2).[363]\n"
        "Do method $remote returns L1\n");
    raiseClick(m_gadget);
    auto* row = static_cast<lsttype*>(TULB_GetIvarsCrb(m_form, nullptr));
    ASSERT_NE(row, nullptr);
    EXTqlist variables(row); // refers to the list, never frees it
    const auto flatten = [](EXTqlist& list) {
        Bytes flat(static_cast<size_t>(list.getBinLen()));
        if (!flat.empty())
            list.getBinary(flat.data());
        return flat;
    };
    Bytes flat = flatten(variables);
    ASSERT_FALSE(flat.empty());
    const std::string entry = "entry";
    EXPECT_NE(std::search(flat.begin(), flat.end(), entry.begin(), entry.end()), flat.end());
    qshort err = 0;
    EXTqlist back(flat.data(), static_cast<qlong>(flat.size()), &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(flatten(back), flat);
    {
        // The rebuilt list is tracked, with the status lines' columns; its
        // new line's item is an item of the executive again.
        EXTfldval lines;
        back.getColVal(1, 4, lines);
        const fldval* cell = lines.getFldVal();
        ASSERT_EQ(cell->kind, kStoreList);
        lsttype* list = cell->data.list;
        ASSERT_NE(list->tracking(), nullptr);
        lsttype* status = list->tracking()->statusList();
        ASSERT_NE(status, nullptr);
        EXTqlist statusLines(status);
        ASSERT_GE(statusLines.colCnt(), 3);
        EXTfldval number;
        statusLines.getColVal(1, 2, fftInteger, 0, number);
        EXPECT_EQ(number.getLong(), 5);
        // Line 1's number changes here, so that what the executive reads
        // below is this list's.
        number.setLong(6);
        statusLines.putColVal(1, 2, number);
        EXTqlist rebuilt(list);
        EXTfldval item;
        rebuilt.getColVal(2, 2, item);
        EXPECT_EQ(item.getFldVal()->kind, kStoreExecItem);
        // Put back into the instance variable in place of the original.
        variables.putColVal(1, 4, lines);
    }
    back = qnil;
    raiseClick(m_entry);
    // Line 2's number 7, line 1's number 6 and its status (updated: 2).
    EXPECT_EQ(sentVariable(2), "762");
    EXPECT_EQ(sentVariable(5), "memo");
}

} // namespace
} // namespace formstest
