// The container's methods -937 (page of an object, move to a page) and
// -936 (shared objects) on a container with pages, called as the method
// executive calls object methods (TULB_CallMethod with its parameter
// chain), parameter 1 an item reference that tulbexec (loaded beside the
// test) made for the object and resolves again.

#include <dlfcn.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forms/container.h"
#include "forms/executive_methods.h"
#include "forms/remote_form_fixture.h"
#include "instance/executive_bridge.h"
#include "method_assembler.h"
#include "tulbmain/component_object.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/tulb_executive.h"
#include "tulbmain/tulb_notation.h"

namespace {

using namespace formstest;

using ExecEntry = qlong (*)(HWND, qlong, WPARAM, LPARAM, EXTCompInfo*);

FlatList rowWith(std::initializer_list<std::pair<int, Cell>> cells)
{
    size_t width = 0;
    for (const auto& cell : cells)
        width = std::max(width, static_cast<size_t>(cell.first));
    std::vector<Cell> row(width);
    for (const auto& cell : cells)
        row[static_cast<size_t>(cell.first - 1)] = cell.second;
    return listOf({ row });
}

// A field of the test library at (left, top), in the container and page
// that column 29 names.
FlatList fieldRow(qlong left, qlong top, qlong placement)
{
    // Column 49: the events the server wants, the component's click (4001)
    // among them.
    return rowWith({ { 4, left }, { 5, top }, { 6, qlong { 120 } }, { 7, qlong { 20 } }, { 29, placement },
        { 45, std::string("vxcomptest") }, { 46, std::string("Thing") },
        { 49, listOf({ { {}, listOf({ { qlong { 4001 } } }) } }) } });
}

std::vector<Cell> objectLine(qlong ident, const char* name, const FlatList& attributes)
{
    std::vector<Cell> line(7);
    line[0] = ident;
    line[1] = std::string(name);
    line[4] = attributes;
    line[6] = qlong { 0 };
    return line;
}

// A container (row 1) of three pages sharing ident 21: field a (21) and b
// (22) on page 1, c (23) on page 2 (column 29: page 2, container row 1),
// and field d (24) on the form itself, with the event method given (field
// numbers: box 1, a 2, b 3, c 4, d 5).
FlatList formWithContainer(const char* methodOfD)
{
    const FlatList pages = listOf({ { std::string("one") }, { std::string("two") }, { std::string("three") } });
    const FlatList own = rowWith({ { 1, qlong { 0 } }, { 8, pages }, { 10, Bytes { 0, 0, 0, 21 } } });
    const FlatList container = rowWith({ { 2, qlong { kKindContainer } }, { 3, own }, { 4, qlong { 10 } },
        { 5, qlong { 10 } }, { 6, qlong { 250 } }, { 7, qlong { 120 } } });
    const FlatList attributes
        = rowWith({ { 8, qlong { 0 } }, { 9, qlong { 300 } }, { 10, qlong { 0 } }, { 11, qlong { 200 } } });
    std::vector<Cell> definition(8);
    definition[2] = attributes;
    if (methodOfD) {
        ResultRows table;
        for (int line = 1; line <= 5; ++line)
            table.push_back({ qlong { 0 }, qlong { 0 }, listOf({}) });
        table.push_back({ qlong { 0 }, qlong { 0 }, eventMethod(methodOfD) });
        definition[4] = listOf(table);
    }
    definition[3] = listOf({ objectLine(20, "box", container), objectLine(21, "a", fieldRow(5, 5, 1)),
        objectLine(22, "b", fieldRow(5, 30, 1)), objectLine(23, "c", fieldRow(5, 55, (2 << 16) | 1)),
        objectLine(24, "d", fieldRow(10, 150, 0)) });
    return listOf({ definition });
}

class ContainerMethodsTest : public RemoteFormTest {
protected:
    void SetUp() override
    {
        RemoteFormTest::SetUp();
        const char* dir = std::getenv("VX_BIN_DIR");
        const std::string path = std::string(dir ? dir : ".") + "/tulbexec.so";
        m_executive = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(m_executive, nullptr) << "tulbexec.so must lie beside the test";
        m_entry = reinterpret_cast<ExecEntry>(dlsym(m_executive, "ExecWndProc"));
        ASSERT_NE(m_entry, nullptr);
    }

    void open(const char* methodOfD = nullptr)
    {
        respond(cTULBmessConnectResult,
            { { qlong { 1 }, qlong { 5 }, qlong { 6 } }, { qlong { 28 }, qlong { 7 }, {}, {}, listOf({ { {} } }) },
                { qlong { 4 }, qlong { 1 }, formWithContainer(methodOfD), variableValues(), variableDefinitions() } });
        m_form = m_inst->forms().front();
        ASSERT_NE(m_form, nullptr);
        ASSERT_EQ(m_form->children().size(), 2u);
        m_box = static_cast<tTULBcontainer*>(m_form->children()[0]);
        ASSERT_EQ(m_box->objectType(), kObjContainer);
        ASSERT_EQ(m_box->children().size(), 3u);
    }
    void TearDown() override
    {
        m_items.clear();
        if (m_executive)
            dlclose(m_executive);
        RemoteFormTest::TearDown();
    }

    tTULBobj* child(size_t n) { return m_box->children().at(n); }

    // Instance variable n of the form as text (1 Name, 2 Count).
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

    // An item reference to the object, made by the executive (request code
    // 24) as it makes one for a method.
    fldval* itemFor(tTULBobj* object)
    {
        TULBexecBlock* block = m_inst->execLink() ? m_inst->execLink()->block : nullptr;
        EXPECT_NE(block, nullptr);
        if (!block)
            return nullptr;
        m_items.push_back(std::make_unique<EXTfldval>());
        fldval* item = m_items.back()->getFldVal();
        TULB_ClaimCriticalSection(m_form);
        block->value = item;
        block->form = m_form;
        block->object = object;
        m_entry(nullptr, cTULBexecItemForObject, 0, reinterpret_cast<LPARAM>(block), nullptr);
        block->value = nullptr;
        TULB_ReleaseCriticalSection();
        EXPECT_EQ(item->type, fftItemReference);
        return item;
    }

    // The container's method with the item and, when given, a value: its
    // answer as a number (-1 when the call was refused).
    qlong call(qlong method, fldval* item, std::optional<qlong> value = std::nullopt)
    {
        EXTfldval second;
        tag_EXTParamInfo chain[2] {};
        chain[0].value = item;
        chain[0].number = 1;
        if (value) {
            second.setLong(*value);
            chain[0].next = &chain[1];
            chain[1].value = second.getFldVal();
            chain[1].number = 2;
        }
        EXTfldval result;
        if (!TULB_CallMethod(m_form, m_box, static_cast<qshort>(-method), nullptr, chain, result.getFldVal()))
            return -1;
        return result.getLong();
    }

    void* m_executive = nullptr;
    ExecEntry m_entry = nullptr;
    tTULBform* m_form = nullptr;
    tTULBcontainer* m_box = nullptr;
    std::vector<std::unique_ptr<EXTfldval>> m_items;
};

TEST_F(ContainerMethodsTest, PageMethodReadsAndMovesObjects)
{
    ASSERT_NO_FATAL_FAILURE(open());
    tTULBobj* b = child(1);
    tTULBobj* c = child(2);
    // The page each object is on.
    EXPECT_EQ(call(-937, itemFor(child(0))), 1);
    EXPECT_EQ(call(-937, itemFor(b)), 1);
    EXPECT_EQ(call(-937, itemFor(c)), 2);

    // b moves to page 3: its window is in that page's, its page number
    // follows and the container's row in its container number stays.
    EXPECT_EQ(call(-937, itemFor(b), 3), 1);
    EXPECT_EQ(GetParent(b->window()), m_box->pageWindow(3));
    EXPECT_EQ(b->m_containerNumber, (3 << 16) | 1);
    EXPECT_EQ(call(-937, itemFor(b)), 3);

    struct Refusal {
        const char* what;
        tTULBobj* object;
        qlong page;
    };
    const Refusal refusals[] = {
        { "a shared object", child(0), 2 },
        { "page 0", c, 0 },
        { "a page past the last", c, 4 },
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        HWND before = GetParent(r.object->window());
        EXPECT_EQ(call(-937, itemFor(r.object), r.page), 0);
        EXPECT_EQ(GetParent(r.object->window()), before);
    }
}

TEST_F(ContainerMethodsTest, SharedMethodSharesAndUnsharesObjects)
{
    ASSERT_NO_FATAL_FAILURE(open());
    tTULBobj* a = child(0);
    tTULBobj* c = child(2);
    EXPECT_EQ(call(-936, itemFor(a)), 1);
    EXPECT_EQ(call(-936, itemFor(c)), 0);
    // Shared again: nothing to change.
    EXPECT_EQ(call(-936, itemFor(a), 1), 1);
    EXPECT_EQ(m_box->sharedIdents(), std::vector<qlong> { 21 });

    // c (made on page 2) becomes shared while page 1 shows: it moves there
    // and follows the page shown.
    EXPECT_EQ(call(-936, itemFor(c), 1), 1);
    EXPECT_EQ(m_box->sharedIdents(), (std::vector<qlong> { 21, 23 }));
    EXPECT_EQ(GetParent(c->window()), m_box->pageWindow(1));
    EXTfldval page;
    page.setLong(3);
    ASSERT_TRUE(m_box->setProperty(-865, *page.getFldVal()));
    EXPECT_EQ(GetParent(c->window()), m_box->pageWindow(3));

    // No longer shared: back on its own page 2; a (made with page 0 in its
    // container number) back on the first page.
    EXPECT_EQ(call(-936, itemFor(c), 0), 1);
    EXPECT_EQ(GetParent(c->window()), m_box->pageWindow(2));
    EXPECT_EQ(call(-936, itemFor(a), 0), 1);
    EXPECT_EQ(GetParent(a->window()), m_box->pageWindow(1));
    EXPECT_TRUE(m_box->sharedIdents().empty());
    EXPECT_EQ(call(-936, itemFor(a), 0), 1);
}

TEST_F(ContainerMethodsTest, ReferencesThatNameNoChildAnswerZero)
{
    ASSERT_NO_FATAL_FAILURE(open());
    tTULBobj* d = m_form->children()[1];
    EXTfldval text;
    text.setChar(valuetest::text("a"), 0);
    EXTfldval empty;
    struct Case {
        const char* what;
        fldval* parameter;
    };
    const Case cases[] = {
        { "an object outside the container", itemFor(d) },
        { "the container itself", itemFor(m_box) },
        { "the form", itemFor(nullptr) },
        { "a text, not an item reference", text.getFldVal() },
        { "an empty value", empty.getFldVal() },
        { "no parameter", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(-937, c.parameter), 0);
        EXPECT_EQ(call(-936, c.parameter, 1), 0);
    }
    EXPECT_EQ(m_box->sharedIdents(), std::vector<qlong> { 21 });
    // Another method number is not the container's: it has no component to
    // take it.
    EXPECT_EQ(call(-935, itemFor(child(0))), -1);
}

TEST_F(ContainerMethodsTest, ClientMethodMovesAnObjectThroughNotation)
{
    // d's click method moves c to page 3 and reads the page of b, naming
    // both objects by notation paths.
    ASSERT_NO_FATAL_FAILURE(open("Calculate I2 as ~[77].[151].\"box\".[937](~[77].[151].\"c\", 3)\n"
                                 "Calculate I1 as ~[77].[151].\"box\".[937](~[77].[151].\"b\")\n"));
    tTULBobj* d = m_form->children()[1];
    EXTfldval argument;
    argument.setChar(valuetest::text("x"), 0);
    tag_EXTParamInfo parameter {};
    parameter.number = 1;
    parameter.value = argument.getFldVal();
    EXTfldval result;
    // The component's $raise method raises its click.
    ASSERT_TRUE(vxComponentHost()->callMethod(d->componentLink(), d->window(), -5001, nullptr, &parameter, result));
    EXPECT_EQ(variable(2), "1");
    EXPECT_EQ(GetParent(child(2)->window()), m_box->pageWindow(3));
    EXPECT_EQ(variable(1), "1");
}

} // namespace
