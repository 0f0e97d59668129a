// Constants of a component library in client methods: the test component
// library (prefix "kThing"; constants "kThingSmall" 1 and, after a group
// text, "kThingLarge" 3, so named kThingkThingSmall and kThingkThingLarge) is loaded with the form once the task
// definitions have come, tulbmain hands its constants to the executive, and a client method reads them by name.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forms/executive_methods.h"
#include "forms/remote_form_fixture.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/tulb_executive.h"
#include "vx/win_user.h"

namespace formstest {
namespace {

// A list whose columns carry the names (the constants of the task
// definitions, or the event parameter names), flattened.
FlatList namedColumns(const std::vector<const char*>& names)
{
    EXTqlist list(listOrdinary);
    for (const char* name : names) {
        str255 text;
        valuetest::setText(text, name);
        list.addCol(fftCharacter, 0, 0, &text);
    }
    Bytes bytes(static_cast<size_t>(list.getBinLen()));
    list.getBinary(bytes.data());
    list = qnil;
    return FlatList { bytes };
}

// The form of the fixture; the gadget's click runs the method.
FlatList definitionWithClickMethod(const char* method)
{
    std::vector<Cell> line(10);
    line[0] = std::string("$event");
    line[2] = assembled(method);
    line[3] = listOf({});
    line[6] = qlong { 300 };
    line[7] = qlong { 0 };
    line[8] = qlong { 300 };
    line[9] = qlong { 0 };
    const FlatList table = listOf({
        { qlong { 0 }, qlong { 0 }, listOf({}) },
        { qlong { 0 }, qlong { 0 }, listOf({}) },
        { qlong { 0 }, qlong { 0 }, listOf({ line }) },
    });
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    const FlatList objects = listOf({
        { qlong { 11 }, std::string("entry"), {}, {}, attributeRow("Name", 10, 10, "Thing") },
        { qlong { 12 }, std::string("gadget"), {}, {}, attributeRow("", 10, 40, "Gadget") },
    });
    return listOf({ { {}, {}, listOf({ attributes }), objects, table } });
}

class LibraryConstantsTest : public RemoteFormTest {
protected:
    // Opens the form after task definitions whose constants are named by
    // the list, and clicks the gadget.
    void openAndClick(const std::vector<const char*>& constants, const char* method)
    {
        ASSERT_TRUE(executiveLoaded()) << "tulbexec.so must lie beside the test";
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 } },
                { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 28 }, qlong { 7 }, {}, {},
                    listOf({ { namedColumns(constants), namedColumns({ "pEvent", "pValue" }), {} } }) },
                { qlong { 4 }, qlong { 1 }, definitionWithClickMethod(method), variableValues(),
                    variableDefinitions() },
            });
        m_form = m_inst->forms().front();
        ASSERT_NE(m_form, nullptr);
        ASSERT_EQ(m_form->children().size(), 2u);
        EXTfldval argumentValue;
        argumentValue.setChar(valuetest::text("x"), 0);
        tag_EXTParamInfo argument {};
        argument.number = 1;
        argument.value = argumentValue.getFldVal();
        EXTfldval result;
        ASSERT_TRUE(vxComponentHost()->callMethod(m_form->children()[1]->componentLink(),
            m_form->children()[1]->window(), -5001, nullptr, &argument, result));
    }

    // Instance variable n (1 Name, 2 Count) as text.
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

    tTULBform* m_form = nullptr;
};

TEST_F(LibraryConstantsTest, ClientMethodReadsTheLibrarysConstantsByTheirPrefixedNames)
{
    // 1 + 3 * 10: the value text of "Sizes~kThingLarge:3:kThingLarge:Large"
    // starts after the group text and the name.
    openAndClick({ "kRed" }, "Calculate I2 as $kThingkThingSmall + $kThingkThingLarge * 10\n");
    EXPECT_EQ(variable(2), "31");
}

TEST_F(LibraryConstantsTest, ConstantOfTheSameNameIsKeptAndLaterInstancesDeclareAgain)
{
    // The task definitions already name kThingkThingSmall (in another case,
    // without a value text): it keeps its entry, and reads -999.
    openAndClick({ "kRed", "KTHINGkthingsmall" }, "Calculate I2 as $kThingkThingSmall + $kThingkThingLarge * 10\n");
    EXPECT_EQ(variable(2), "-969");

    // A new instance brings new task definitions: the library's constants
    // are declared again (under numbers the counter has not given yet).
    TearDown();
    SetUp();
    openAndClick({ "kRed" }, "Calculate I2 as $kThingkThingSmall + $kThingkThingLarge\n");
    EXPECT_EQ(variable(2), "4");
}

} // namespace
} // namespace formstest
