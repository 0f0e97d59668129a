// Form objects beyond plain fields, end to end through tulbmain's exports
// with real component fields: subforms and their pages, containers with
// pages and shared objects, client-only and picture objects, objects that
// components make, and scrolling an object into view.

#include "forms/remote_form_fixture.h"

#include "forms/container.h"
#include "forms/picture.h"
#include "forms/subform.h"
#include "golden_image.h"
#include "tulbgui/backgrounds.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "tulbmain/extres.h"
#include "tulbmain/qkey.h"
#include "tulbmain/tulb_executive.h"
#include "vx/win_gdi.h"
#include "vx/window_host.h"

#include <initializer_list>
#include <utility>

namespace {

using namespace formstest;

// A one-line row with the cells given by column number.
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

// A component field of the test library at (left, top), 120 x 20, in the
// container and page that column 29 names, with the options of column 13.
FlatList fieldRow(
    const char* variable, qlong left, qlong top, qlong placement = 0, qlong options = 0, qlong height = 20)
{
    return rowWith({ { 3, std::string(variable) }, { 4, left }, { 5, top }, { 6, qlong { 120 } }, { 7, height },
        { 13, options }, { 29, placement }, { 45, std::string("vxcomptest") }, { 46, std::string("Thing") } });
}

// A line of an object list: ident, name, group word, attribute row.
std::vector<Cell> objectLine(qlong ident, const char* name, const FlatList& attributes, qlong group = 0)
{
    std::vector<Cell> line(7);
    line[0] = ident;
    line[1] = std::string(name);
    line[4] = attributes;
    line[6] = group << 16;
    return line;
}

// The definition row of a form of width x height (window options in column
// 5's row) with its server objects and client-only objects.
std::vector<Cell> formRow(qlong width, qlong height, const ResultRows& serverObjects,
    const ResultRows& clientObjects = {}, qlong windowOptions = 0, qlong formFlags = 0)
{
    const FlatList attributes = rowWith({ { 5, rowWith({ { 2, windowOptions } }) }, { 8, qlong { 0 } }, { 9, width },
        { 10, qlong { 0 } }, { 11, height }, { 43, formFlags } });
    std::vector<Cell> definition(8);
    definition[2] = attributes;
    if (!serverObjects.empty())
        definition[3] = listOf(serverObjects);
    if (!clientObjects.empty())
        definition[7] = listOf(clientObjects);
    return definition;
}

FlatList formOf(qlong width, qlong height, const ResultRows& serverObjects, const ResultRows& clientObjects = {},
    qlong windowOptions = 0, qlong formFlags = 0)
{
    return listOf({ formRow(width, height, serverObjects, clientObjects, windowOptions, formFlags) });
}

// The same form with a method table (column 5) of one line.
FlatList formWithMethodsOf(qlong width, qlong height, const ResultRows& serverObjects)
{
    std::vector<Cell> definition = formRow(width, height, serverObjects);
    definition[4] = listOf({ { qlong { 0 }, qlong { 0 } } });
    return listOf({ definition });
}

FlatList definitionsOf(const char* name)
{
    return listOf({ { std::string(name), qlong { 2 }, qlong { fftCharacter } } });
}

FlatList valuesOf(const char* value)
{
    return listOf({ { std::string(value) } });
}

// The rows of a request with the code.
std::vector<qlong> rowsWithCode(Request& request, qlong code)
{
    std::vector<qlong> rows;
    for (qlong row = 1; row <= request.rows(); ++row) {
        if (request.number(row, 1) == code)
            rows.push_back(row);
    }
    return rows;
}

class FormObjectsTest : public RemoteFormTest {
protected:
    void openDefinition(const FlatList& definition)
    {
        respond(cTULBmessConnectResult,
            { { qlong { 1 }, qlong { 5 }, qlong { 6 } },
                { qlong { 4 }, qlong { 1 }, definition, valuesOf("Ann"), definitionsOf("Name") } });
        ASSERT_EQ(m_inst->exchange().lastError, 0);
        ASSERT_NE(m_inst->forms().front(), nullptr);
    }

    // The last request the host was given of that type.
    const HostCall* lastRequest(eTULBmess type) const
    {
        for (auto it = m_host.calls.rbegin(); it != m_host.calls.rend(); ++it) {
            if (it->type == type)
                return &*it;
        }
        return nullptr;
    }

    // Properties through the object's interface (the runtime exports none
    // of the objects' own functions).
    static qlong property(tTULBobj* object, qshort id)
    {
        EXTfldval value;
        EXPECT_TRUE(object->getProperty(id, *value.getFldVal()));
        return value.getLong();
    }

    static void setProperty(tTULBobj* object, qshort id, qlong number)
    {
        EXTfldval value;
        value.setLong(number);
        EXPECT_TRUE(object->setProperty(id, *value.getFldVal()));
    }

    static void setText(tTULBobj* object, qshort id, const char* text)
    {
        EXTfldval value;
        value.setChar(valuetest::text(text), 0);
        EXPECT_TRUE(object->setProperty(id, *value.getFldVal()));
    }

    // Built-in booleans answer 2 for true and 1 for false.
    static bool enabled(tTULBobj* object)
    {
        EXTfldval value;
        EXPECT_TRUE(object->getProperty(-514, *value.getFldVal()));
        return value.getBool(nullptr) == 2;
    }

    // The object of the field number below the root, through containers.
    static tTULBobj* field(tTULBobj* root, qlong number)
    {
        for (tTULBobj* child : root->children()) {
            if (child->fieldNumber() == number)
                return child;
            if (child->objectType() == kObjContainer) {
                if (tTULBobj* inner = field(child, number))
                    return inner;
            }
        }
        return nullptr;
    }

    // Row 14 echoing a record by identity (no message): the object of the
    // ident becomes the current field.
    void makeCurrentByEcho(qlong ident)
    {
        Bytes record(34, 0);
        record[20] = 1;
        record[21] = 1;
        record[26] = 1; // form 1
        for (int i = 0; i < 4; ++i)
            record[30 + i] = static_cast<qbyte>(static_cast<qulong>(ident) >> (8 * i));
        respondToEvent({ { qlong { 14 }, qlong { 1 }, qlong { 0 }, record } });
    }
};

// ---------------------------------------------------------------- subforms

// A form whose field 2 is a keep-pages subform of the class "Inner".
FlatList outerWithSubform()
{
    const Bytes className { 1, 'I', 'n', 'n', 'e', 'r' };
    const FlatList subform = rowWith({ { 2, qlong { kKindSubform } }, { 4, qlong { 10 } }, { 5, qlong { 40 } },
        { 6, qlong { 200 } }, { 7, qlong { 100 } }, { 13, qlong { 1 << 26 } }, { 28, className } });
    return formOf(300, 200, { objectLine(11, "entry", fieldRow("Name", 10, 10)), objectLine(12, "pane", subform) });
}

TEST_F(FormObjectsTest, KeepPagesSubformRestoresAVisitedClassWithoutARequest)
{
    openDefinition(outerWithSubform());
    tTULBform* outer = m_inst->forms().front();
    ASSERT_EQ(outer->children().size(), 2u);
    ASSERT_EQ(outer->children()[1]->objectType(), kObjSubformForm);
    auto* subform = static_cast<tTULBsubform*>(outer->children()[1]);
    EXPECT_EQ(valuetest::utf8(subform->className()), "Inner");

    // The subform asked for its class once the opening result was applied:
    // row 5 names the outer form, the subform's field and its (empty) form.
    const HostCall* asked = lastRequest(cTULBmessOpenSubform);
    ASSERT_NE(asked, nullptr);
    {
        Request request(asked->bytes);
        const std::vector<qlong> rows = rowsWithCode(request, 5);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(request.number(rows[0], 2), 1);
        EXPECT_EQ(request.number(rows[0], 3), 2);
        EXPECT_EQ(request.number(rows[0], 4), 0);
        EXPECT_EQ(request.number(rows[0], 6), 1);
    }
    respond(cTULBmessOpenSubformResult,
        { { qlong { 5 }, qlong { 1 }, qlong { 2 } },
            { qlong { 4 }, qlong { 7 },
                formWithMethodsOf(200, 100, { objectLine(21, "title", fieldRow("Title", 5, 5)) }), valuesOf("first"),
                definitionsOf("Title") } });
    ASSERT_EQ(m_inst->exchange().lastError, 0);
    const lsttype* methods = subform->methodTable();
    ASSERT_NE(methods, nullptr);
    EXPECT_EQ(subform->formNumber(), 7);
    ASSERT_EQ(subform->children().size(), 1u);
    tTULBobj* title = subform->children()[0];
    EXPECT_EQ(title->form(), static_cast<void*>(subform));

    // Rows find the form inside the subform by its number.
    m_log.clear();
    respondToEvent({ { qlong { 18 }, qlong { 7 }, std::string("Title"), std::string("second") },
        { qlong { 11 }, qlong { 7 }, qlong { 1 }, qlong { 1 }, qlong { 0 } } });
    const std::vector<std::string> shown = m_log.lines("setprimary");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("value=second"), std::string::npos);

    // The title's window is made a docked component of the subform.
    setProperty(title, -470, 0x8000);
    ASSERT_EQ(WNDgetWindowLong(title->window(), kWNDlongComponentType), 0x8000u);

    // Another class: the page is kept, its objects hidden (a component made
    // a plain window), and the form is asked for with the subform emptied.
    m_host.calls.clear();
    setText(subform, -539, "Other");
    EXPECT_EQ(WNDgetWindowLong(title->window(), kWNDlongComponentType), kWNDcomponentPlain);
    asked = lastRequest(cTULBmessOpenSubform);
    ASSERT_NE(asked, nullptr);
    {
        Request request(asked->bytes);
        const std::vector<qlong> rows = rowsWithCode(request, 5);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(request.number(rows[0], 4), 0);
        EXPECT_EQ(request.number(rows[0], 6), 1);
    }
    EXPECT_FALSE(IsWindowVisible(title->window()));
    EXPECT_TRUE(subform->children().empty());
    respond(cTULBmessOpenSubformResult,
        { { qlong { 5 }, qlong { 1 }, qlong { 2 } },
            { qlong { 4 }, qlong { 8 }, formOf(200, 100, { objectLine(31, "other", fieldRow("", 5, 30)) }) } });
    EXPECT_EQ(subform->formNumber(), 8);
    ASSERT_EQ(subform->children().size(), 1u);

    EXPECT_EQ(subform->methodTable(), nullptr);
    const qulong serialOnOtherPage = TULB_MethodsSerial();

    // Back to the first class: its page returns as it was, nothing is sent.
    m_host.calls.clear();
    m_log.clear();
    setText(subform, -539, "Inner");
    EXPECT_EQ(lastRequest(cTULBmessOpenSubform), nullptr);
    EXPECT_EQ(lastRequest(cTULBmessOpenForm), nullptr);
    EXPECT_EQ(subform->formNumber(), 7);
    ASSERT_EQ(subform->children().size(), 1u);
    EXPECT_EQ(subform->children()[0], title);
    EXPECT_TRUE(IsWindowVisible(title->window()));
    EXPECT_EQ(WNDgetWindowLong(title->window(), kWNDlongComponentType), 0x8000u);
    EXPECT_EQ(subform->pageCount(), 1u);
    EXPECT_TRUE(m_log.lines("construct").empty());
    // Its client methods came back with it, and a method search kept from
    // the other page is dropped.
    EXPECT_EQ(subform->methodTable(), methods);
    EXPECT_NE(TULB_MethodsSerial(), serialOnOtherPage);
    // Its variable came back with it.
    respondToEvent({ { qlong { 11 }, qlong { 7 }, qlong { 1 }, qlong { 1 }, qlong { 0 } } });
    const std::vector<std::string> again = m_log.lines("setprimary");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].find("value=second"), std::string::npos);
}

TEST_F(FormObjectsTest, RowsNamingAKeptPageWorkOnThatPageAndLeaveTheShownForm)
{
    openDefinition(outerWithSubform());
    auto* subform = static_cast<tTULBsubform*>(m_inst->forms().front()->children()[1]);
    respond(cTULBmessOpenSubformResult,
        { { qlong { 5 }, qlong { 1 }, qlong { 2 } },
            { qlong { 4 }, qlong { 7 }, formOf(200, 100, { objectLine(21, "title", fieldRow("Title", 5, 5)) }),
                valuesOf("first"), definitionsOf("Title") } });
    tTULBobj* title = subform->children()[0];
    setText(subform, -539, "Other");
    respond(cTULBmessOpenSubformResult,
        { { qlong { 5 }, qlong { 1 }, qlong { 2 } },
            { qlong { 4 }, qlong { 8 }, formOf(200, 100, { objectLine(31, "other", fieldRow("", 5, 30)) }) } });
    ASSERT_EQ(subform->formNumber(), 8);
    tTULBobj* other = subform->children()[0];

    // Rows for form 7 reach the kept page: its variable is set and pushed to
    // its (hidden) field; the shown form is untouched afterwards.
    m_log.clear();
    respondToEvent({ { qlong { 18 }, qlong { 7 }, std::string("Title"), std::string("third") },
        { qlong { 11 }, qlong { 7 }, qlong { 1 }, qlong { 1 }, qlong { 0 } } });
    const std::vector<std::string> pushed = m_log.lines("setprimary");
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_NE(pushed[0].find("value=third"), std::string::npos);
    EXPECT_EQ(subform->formNumber(), 8);
    ASSERT_EQ(subform->children().size(), 1u);
    EXPECT_EQ(subform->children()[0], other);
    EXPECT_TRUE(IsWindowVisible(other->window()));
    EXPECT_FALSE(IsWindowVisible(title->window()));
    EXPECT_EQ(subform->pageCount(), 1u);

    // A form number that is neither shown nor kept is still skipped.
    m_log.clear();
    respondToEvent({ { qlong { 11 }, qlong { 9 }, qlong { 1 }, qlong { 1 }, qlong { 0 } } });
    EXPECT_TRUE(m_log.lines("setprimary").empty());
    EXPECT_EQ(subform->formNumber(), 8);

    // Back on the page, the value set while it was kept is there.
    setText(subform, -539, "Inner");
    ASSERT_EQ(subform->formNumber(), 7);
    m_log.clear();
    respondToEvent({ { qlong { 11 }, qlong { 7 }, qlong { 1 }, qlong { 1 }, qlong { 0 } } });
    const std::vector<std::string> again = m_log.lines("setprimary");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].find("value=third"), std::string::npos);
    // The form it left is a page now; a row naming it leaves this one shown.
    respondToEvent({ { qlong { 11 }, qlong { 8 }, qlong { 1 }, qlong { 1 }, qlong { 0 } } });
    EXPECT_EQ(subform->formNumber(), 7);
    ASSERT_EQ(subform->children().size(), 1u);
    EXPECT_EQ(subform->children()[0], title);
    EXPECT_TRUE(IsWindowVisible(title->window()));
    EXPECT_FALSE(IsWindowVisible(other->window()));
}

TEST_F(FormObjectsTest, SubformWithoutKeepPagesDropsItsFormForANewClass)
{
    openDefinition(outerWithSubform());
    auto* subform = static_cast<tTULBsubform*>(m_inst->forms().front()->children()[1]);
    respond(cTULBmessOpenSubformResult,
        { { qlong { 5 }, qlong { 1 }, qlong { 2 } },
            { qlong { 4 }, qlong { 7 }, formOf(200, 100, { objectLine(21, "title", fieldRow("", 5, 5)) }) } });
    setProperty(subform, -1042, 0);
    m_log.clear();
    m_host.calls.clear();
    setText(subform, -539, "Inner");
    // Asked for again even though it is the same class; nothing was kept.
    const HostCall* asked = lastRequest(cTULBmessOpenSubform);
    ASSERT_NE(asked, nullptr);
    Request request(asked->bytes);
    const std::vector<qlong> rows = rowsWithCode(request, 5);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(request.number(rows[0], 4), 7);
    EXPECT_EQ(request.number(rows[0], 6), 0);
    EXPECT_EQ(subform->pageCount(), 0u);
    // The reply replaces the objects.
    respond(cTULBmessOpenSubformResult,
        { { qlong { 5 }, qlong { 1 }, qlong { 2 } },
            { qlong { 4 }, qlong { 9 }, formOf(200, 100, { objectLine(41, "next", fieldRow("", 5, 5)) }) } });
    EXPECT_EQ(m_log.lines("destruct").size(), 1u);
    EXPECT_EQ(subform->formNumber(), 9);
}

// ---------------------------------------------------------------- containers

// A container (row 1) of two pages whose shared objects are idents 21 and
// 99 (with a stray ninth byte); fields 21 and 23 (disabled) on its first
// page, 22 on its second, and field 24 on the form.
FlatList formWithContainer()
{
    const FlatList pages = listOf({ { std::string("one") }, { std::string("two") } });
    const FlatList own = rowWith({ { 1, qlong { 0 } }, { 8, pages }, { 10, Bytes { 0, 0, 0, 21, 0, 0, 0, 99, 7 } } });
    const FlatList container = rowWith({ { 2, qlong { kKindContainer } }, { 3, own }, { 4, qlong { 10 } },
        { 5, qlong { 10 } }, { 6, qlong { 250 } }, { 7, qlong { 120 } } });
    return formOf(300, 200,
        { objectLine(20, "box", container), objectLine(21, "a", fieldRow("", 5, 5, 1)),
            objectLine(22, "b", fieldRow("", 5, 30, (2 << 16) | 1)), objectLine(23, "c", fieldRow("", 5, 55, 1, 0x200)),
            objectLine(24, "d", fieldRow("", 10, 150)) });
}

TEST_F(FormObjectsTest, ContainerPagesSwitchAndCarryTheSharedObjects)
{
    openDefinition(formWithContainer());
    tTULBform* form = m_inst->forms().front();
    ASSERT_EQ(form->children().size(), 2u);
    ASSERT_EQ(form->children()[0]->objectType(), kObjContainer);
    auto* box = static_cast<tTULBcontainer*>(form->children()[0]);
    ASSERT_EQ(box->children().size(), 3u);
    EXPECT_EQ(form->children()[1]->ident(), 24);
    tTULBobj* a = box->children()[0];
    tTULBobj* b = box->children()[1];
    EXPECT_EQ(box->pageCount(), 2);
    EXPECT_EQ(box->currentPage(), 1);
    // Only whole idents are read from the shared list.
    EXPECT_EQ(box->sharedIdents(), (std::vector<qlong> { 21, 99 }));
    EXPECT_EQ(GetParent(a->window()), box->pageWindow(1));
    EXPECT_EQ(GetParent(b->window()), box->pageWindow(2));
    EXPECT_FALSE(IsWindowVisible(b->window()));
    // Fields inside are found by number through the container.
    EXPECT_EQ(field(form, 3), b);

    // Row 10 sets property 865: the second page shows, the shared object
    // moves onto it and the host takes the focus.
    m_host.calls.clear();
    respondToEvent({ { qlong { 10 }, qlong { 1 }, qlong { 1 }, qlong { 865 }, qlong { 2 } } });
    EXPECT_EQ(box->currentPage(), 2);
    EXPECT_EQ(property(box, -865), 2);
    EXPECT_TRUE(IsWindowVisible(b->window()));
    EXPECT_FALSE(IsWindowVisible(box->pageWindow(1)));
    EXPECT_EQ(GetParent(a->window()), box->pageWindow(2));
    EXPECT_TRUE(IsWindowVisible(a->window()));
    const std::vector<eTULBmess> types = m_host.types();
    EXPECT_NE(std::find(types.begin(), types.end(), cTULBhostTakeFocus), types.end());
    // Pages that do not exist are ignored.
    setProperty(box, -865, 3);
    setProperty(box, -865, 0);
    EXPECT_EQ(box->currentPage(), 2);
}

TEST_F(FormObjectsTest, DisablingAContainerTellsItsEnabledDescendants)
{
    openDefinition(formWithContainer());
    auto* box = m_inst->forms().front()->children()[0];
    tTULBobj* a = box->children()[0];
    tTULBobj* b = box->children()[1];
    tTULBobj* c = box->children()[2];
    EXPECT_FALSE(enabled(c));
    m_log.clear();
    box->setEnabled(false);
    const std::vector<std::string> disabled = m_log.lines("0x403");
    ASSERT_EQ(disabled.size(), 2u);
    EXPECT_NE(
        disabled[0].find("win=" + std::to_string(reinterpret_cast<intptr_t>(a->window())) + " "), std::string::npos);
    EXPECT_NE(
        disabled[1].find("win=" + std::to_string(reinterpret_cast<intptr_t>(b->window())) + " "), std::string::npos);
    EXPECT_FALSE(enabled(a));
    // Enabled again: the same two hear it; the field disabled on its own
    // stays disabled.
    m_log.clear();
    box->setEnabled(true);
    EXPECT_EQ(m_log.lines("0x402").size(), 2u);
    EXPECT_TRUE(enabled(a));
    EXPECT_FALSE(enabled(c));
}

TEST_F(FormObjectsTest, ContainerWithoutPagesHoldsItsObjectsItself)
{
    const FlatList own = rowWith({ { 1, qlong { 0 } } });
    const FlatList container = rowWith({ { 2, qlong { kKindContainer } }, { 3, own }, { 4, qlong { 10 } },
        { 5, qlong { 10 } }, { 6, qlong { 200 } }, { 7, qlong { 100 } } });
    openDefinition(formOf(300, 200, { objectLine(20, "box", container), objectLine(21, "a", fieldRow("", 5, 5, 1)) }));
    tTULBobj* box = m_inst->forms().front()->children()[0];
    ASSERT_EQ(box->objectType(), kObjContainer);
    ASSERT_EQ(box->children().size(), 1u);
    EXPECT_EQ(GetParent(box->children()[0]->window()), box->window());
    EXPECT_EQ(property(box, -865), 0);
    EXPECT_EQ(property(box, -499), 0);
}

TEST_F(FormObjectsTest, WindowlessChildrenFollowTheirPagesSizeAndMovesReachTheContainer)
{
    const FlatList pages = listOf({ { std::string("one") } });
    const FlatList own = rowWith({ { 1, qlong { 0 } }, { 8, pages } });
    const FlatList container = rowWith({ { 2, qlong { kKindContainer } }, { 3, own }, { 4, qlong { 10 } },
        { 5, qlong { 10 } }, { 6, qlong { 200 } }, { 7, qlong { 100 } } });
    // Client-only objects on the container's page: one whose right and
    // bottom edges follow (column 21 bits 0 and 2), one that moves along
    // both axes (bits 1 and 3), one that stays.
    auto onPage = [](qlong edges) {
        return rowWith({ { 4, qlong { 20 } }, { 5, qlong { 30 } }, { 6, qlong { 40 } }, { 7, qlong { 10 } },
            { 21, edges }, { 29, qlong { 1 } } });
    };
    openDefinition(formOf(300, 200, { objectLine(20, "box", container), objectLine(21, "a", fieldRow("", 5, 5, 1)) },
        { objectLine(51, "", onPage(1 | 4)), objectLine(52, "", onPage(2 | 8)), objectLine(53, "", onPage(0)) }));
    tTULBform* form = m_inst->forms().front();
    auto* box = static_cast<tTULBcontainer*>(form->children()[0]);
    ASSERT_EQ(box->children().size(), 4u);
    tTULBobj* grows = field(form, 0x4001);
    tTULBobj* moves = field(form, 0x4002);
    tTULBobj* stays = field(form, 0x4003);
    ASSERT_TRUE(grows && moves && stays);
    ASSERT_EQ(grows->window(), box->pageWindow(1));

    // The page shown grows by 30 x 20: the objects drawn there follow.
    RECT page {};
    GetWindowRect(box->pageWindow(1), &page);
    SetWindowPos(box->pageWindow(1), nullptr, 0, 0, page.right - page.left + 30, page.bottom - page.top + 20,
        SWP_NOMOVE | SWP_NOZORDER);
    vxPumpUntilIdle();
    const struct {
        tTULBobj* object;
        qlong left, top, width, height;
    } expected[] = { { grows, 20, 30, 70, 30 }, { moves, 50, 50, 40, 10 }, { stays, 20, 30, 40, 10 } };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.object->fieldNumber());
        EXPECT_EQ(property(row.object, -402), row.left);
        EXPECT_EQ(property(row.object, -401), row.top);
        EXPECT_EQ(property(row.object, -404), row.width);
        EXPECT_EQ(property(row.object, -403), row.height);
    }
    // A move alone changes nothing.
    SetWindowPos(box->pageWindow(1), nullptr, 1, 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(property(moves, -402), 50);
    // Setting a windowless object's size changes its own rectangle, not
    // the window it is drawn in.
    GetWindowRect(box->pageWindow(1), &page);
    setProperty(stays, -404, 60);
    EXPECT_EQ(property(stays, -404), 60);
    EXPECT_EQ(property(stays, -402), 20);
    RECT unchanged {};
    GetWindowRect(box->pageWindow(1), &unchanged);
    EXPECT_EQ(unchanged.right - unchanged.left, page.right - page.left);

    // A field moved far to the right tells the container, whose page's
    // horizontal range then reaches it.
    setProperty(box, -409, 1);
    SCROLLINFO before { sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0 };
    GetScrollInfo(box->pageWindow(1), SB_HORZ, &before);
    tTULBobj* a = field(form, 2);
    ASSERT_NE(a, nullptr);
    SetWindowPos(a->window(), nullptr, 600, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    vxPumpUntilIdle();
    SCROLLINFO after { sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0 };
    GetScrollInfo(box->pageWindow(1), SB_HORZ, &after);
    EXPECT_GT(after.nMax, before.nMax);
    EXPECT_GE(after.nMax, (600 + 120) / 8 - 1);
}

TEST_F(FormObjectsTest, WindowlessComponentFieldIsMadeAndPaintsThroughItsFieldNumber)
{
    openDefinition(formOf(
        300, 200, { objectLine(11, "entry", fieldRow("", 10, 10)) }, { objectLine(51, "", fieldRow("", 20, 60)) }));
    tTULBform* form = m_inst->forms().front();
    tTULBobj* object = field(form, 0x4001);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->objectType(), kObjWindowless);
    ASSERT_NE(object->componentLink(), nullptr);
    // Constructed by its field number, with the windowless flag.
    const std::string asWindow = "win=" + std::to_string(0x4001) + " ";
    bool constructed = false;
    for (const std::string& line : m_log.lines("construct")) {
        if (line.find(asWindow) != std::string::npos) {
            constructed = true;
            EXPECT_NE(line.find("wp=" + std::to_string(kECOwindowlessFlag)), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(constructed) << m_log.text();
    // The form's paint reaches its component.
    m_log.clear();
    InvalidateRect(form->window(), nullptr, TRUE);
    UpdateWindow(form->window());
    vxPumpUntilIdle();
    const std::vector<std::string> painted = m_log.lines("0x230000");
    ASSERT_FALSE(painted.empty()) << m_log.text();
    EXPECT_NE(painted[0].find(asWindow), std::string::npos);
}

// ---------------------------------------------------------------- pictures

constexpr COLORREF kCorner = RGB(255, 0, 0);
constexpr COLORREF kTile = RGB(0, 0, 255);

// A 16 x 16 picture, blue with a red top-left pixel, in the shared format.
Bytes tilePicture()
{
    HDC dc = CreateCompatibleDC(nullptr);
    void* bitmap = GDIcreateBitmap(16, 16, 32, nullptr);
    void* previous = GDIselectBitmap(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(kTile);
    RECT all { 0, 0, 16, 16 };
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SetPixel(dc, 0, 0, kCorner);
    GDIselectBitmap(dc, previous);
    DeleteDC(dc);
    HPIXMAP map = GDIbitmapToPIXMAP(bitmap);
    qHandleInfo* picture = nullptr;
    Bytes bytes;
    if (map && GDIpixmapToColorShared(map, picture, qfalse) && picture)
        bytes.assign(picture->data, picture->data + picture->len);
    GDIdeleteHPIXMAP(map);
    HANglobalFree(picture);
    GDIdeleteBitmap(bitmap);
    return bytes;
}

TEST_F(FormObjectsTest, ClientOnlyObjectsAndATiledPicture)
{
    Bytes picture { 16 };
    const Bytes tile = tilePicture();
    ASSERT_FALSE(tile.empty());
    picture.insert(picture.end(), tile.begin(), tile.end());
    const FlatList plain
        = rowWith({ { 4, qlong { 0 } }, { 5, qlong { 0 } }, { 6, qlong { 10 } }, { 7, qlong { 10 } } });
    // 40 x 20 at (20, 100), tiled (column 13 bit 22).
    const FlatList tiled = rowWith({ { 2, qlong { kKindPicture } }, { 4, qlong { 20 } }, { 5, qlong { 100 } },
        { 6, qlong { 40 } }, { 7, qlong { 20 } }, { 11, picture }, { 13, qlong { 1 << 22 } } });
    openDefinition(formOf(300, 200, { objectLine(11, "entry", fieldRow("Name", 10, 10)) },
        { objectLine(51, "", plain), objectLine(52, "", plain), objectLine(53, "", tiled) }));
    tTULBform* form = m_inst->forms().front();
    ASSERT_EQ(form->children().size(), 4u);
    tTULBobj* object = field(form, 0x4003);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ident(), 53);
    EXPECT_EQ(object->objectType(), kObjWindowless);
    EXPECT_EQ(object->window(), form->window());
    auto* shown = static_cast<tTULBpicture*>(object);
    EXPECT_TRUE(shown->tiled());
    ASSERT_NE(field(form, 0x4001), nullptr);
    EXPECT_EQ(field(form, 0x4001)->ident(), 51);
    EXPECT_EQ(property(object, -402), 20);
    EXPECT_EQ(property(object, -404), 40);

    InvalidateRect(form->window(), nullptr, TRUE);
    UpdateWindow(form->window());
    vxPumpUntilIdle();
    // Three columns by two rows of copies, clipped to the rectangle.
    EXPECT_EQ(shown->lastPaintCopies(), 6);
    HDC dc = GetDC(form->window());
    auto at = [&](int x, int y) { return GetPixel(dc, x, y) & 0xFFFFFF; };
    for (const int x : { 20, 36, 52 }) {
        for (const int y : { 100, 116 }) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(at(x, y), kCorner);
            EXPECT_EQ(at(x + 1, y + 1), kTile);
        }
    }
    // The third column and the second row are cut at the rectangle.
    EXPECT_EQ(at(59, 101), kTile);
    EXPECT_NE(at(60, 101), kTile);
    EXPECT_EQ(at(21, 119), kTile);
    EXPECT_NE(at(21, 120), kTile);
    ReleaseDC(form->window(), dc);

    // Not tiled any more: one copy, scaled.
    setProperty(shown, -1014, 0);
    EXPECT_EQ(property(shown, -1014), 0);
    UpdateWindow(form->window());
    vxPumpUntilIdle();
    EXPECT_EQ(shown->lastPaintCopies(), 1);

    // Hidden, and shown again: the window repaints it without being asked.
    auto pixel = [&](int x, int y) {
        UpdateWindow(form->window());
        vxPumpUntilIdle();
        HDC paintDc = GetDC(form->window());
        const COLORREF colour = GetPixel(paintDc, x, y) & 0xFFFFFF;
        ReleaseDC(form->window(), paintDc);
        return colour;
    };
    const COLORREF drawn = pixel(30, 110);
    setProperty(shown, -446, 0);
    EXPECT_NE(pixel(30, 110), drawn);
    setProperty(shown, -446, 1);
    EXPECT_EQ(pixel(30, 110), drawn);
}

// ---------------------------------------------------------------- background erase

constexpr COLORREF kMarker = RGB(0, 0, 0);

// A form drawn into a bitmap of its client area.
HBITMAP formImage(HWND window)
{
    RECT client {};
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(window, dc);
    return bitmap;
}

// A form of 160 x 100 in a yellow and blue grid pattern with, drawn in the
// form window, an opaque windowless field (a Gadget, which paints
// nothing) and a field that is not opaque (a Thing), and a container whose
// page has its own green and white stripes. The form is first covered in
// black: after the erase only the opaque field's rectangle keeps it.
TEST_F(FormObjectsTest, BackgroundEraseFillsThePatternAroundOpaqueFields)
{
    const FlatList pages = listOf({ { std::string("one") } });
    const FlatList own = rowWith({ { 1, qlong { 0 } }, { 8, pages } });
    const FlatList container = rowWith({ { 2, qlong { kKindContainer } }, { 3, own }, { 4, qlong { 90 } },
        { 5, qlong { 10 } }, { 6, qlong { 60 } }, { 7, qlong { 50 } } });
    auto windowless = [](const char* component, qlong top) {
        return rowWith({ { 4, qlong { 10 } }, { 5, top }, { 6, qlong { 40 } }, { 7, qlong { 20 } },
            { 45, std::string("vxcomptest") }, { 46, std::string(component) } });
    };
    openDefinition(formOf(160, 100, { objectLine(20, "box", container) },
        { objectLine(51, "", windowless("Gadget", 10)), objectLine(52, "", windowless("Thing", 50)) }));
    tTULBform* form = m_inst->forms().front();
    tTULBobj* opaque = field(form, 0x4001);
    tTULBobj* clear = field(form, 0x4002);
    ASSERT_TRUE(opaque && clear);
    ASSERT_EQ(opaque->objectType(), kObjWindowless);
    ASSERT_EQ(form->children().front(), opaque) << "the windowless objects come first";
    auto* box = static_cast<tTULBcontainer*>(form->children().back());
    ASSERT_EQ(box->objectType(), kObjContainer);
    ASSERT_NE(box->pageWindow(1), nullptr);

    const qlong yellow = 0x00E0F0;
    const qlong blue = 0xA00000;
    setProperty(form, -416, yellow); // background: the 0 bits
    setProperty(form, -464, blue); // foreground: the 1 bits
    setProperty(form, -417, 3); // a grid, one line every 8 pixels
    setProperty(box, -416, 0xFFFFFF);
    setProperty(box, -464, 0x00A000);
    setProperty(box, -417, 7); // vertical stripes
    vxPumpUntilIdle();

    HDC cover = GetDC(form->window());
    RECT all { 0, 0, 160, 100 };
    HBRUSH black = CreateSolidBrush(kMarker);
    FillRect(cover, &all, black);
    DeleteObject(black);
    ReleaseDC(form->window(), cover);
    m_log.clear();
    RedrawWindow(form->window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    vxPumpUntilIdle();

    HDC dc = GetDC(form->window());
    auto at = [&](int x, int y) { return GetPixel(dc, x, y) & 0xFFFFFF; };
    EXPECT_EQ(at(20, 20), kMarker) << "the opaque field is left out of the erase";
    EXPECT_EQ(at(49, 29), kMarker);
    EXPECT_EQ(at(50, 20), RGB(0xF0, 0xE0, 0x00)) << "beside it, the form's background";
    EXPECT_EQ(at(56, 23), RGB(0x00, 0x00, 0xA0)) << "the grid's line in the foreground";
    EXPECT_EQ(at(20, 60), RGB(0xF0, 0xE0, 0x00)) << "a field that is not opaque is erased over";
    EXPECT_EQ(at(16, 7), RGB(0x00, 0x00, 0xA0));
    ReleaseDC(form->window(), dc);
    EXPECT_FALSE(m_log.lines("0x2a0000").empty()) << m_log.text();

    HBITMAP image = formImage(form->window());
    EXPECT_TRUE(golden::matches(image, VX_FORMS_GOLDEN_DIR, "form_background_erase"));
    DeleteObject(image);
}

// ---------------------------------------------------------------- made by components

TEST_F(FormObjectsTest, ComponentMadeFieldJoinsTheForm)
{
    openDefinition(formOf(300, 200, { objectLine(11, "entry", fieldRow("Name", 10, 10)) }));
    tTULBform* form = m_inst->forms().front();
    tTULBobj* entry = form->children()[0];
    ECOobjProp description {};
    const char16_t library[] = u"vxcomptest";
    const char16_t component[] = u"Gadget";
    for (size_t i = 0; library[i]; ++i)
        description.col45[i] = library[i];
    for (size_t i = 0; component[i]; ++i)
        description.col46[i] = component[i];
    description.enabled = 1;
    description.visible = 1;
    description.active = 1;
    m_log.clear();
    HWND made = ECOconstructObject(form->window(), entry->window(), qrect { 20, 60, 119, 79 }, &description);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(form->children().size(), 2u);
    tTULBobj* child = form->children()[1];
    EXPECT_EQ(child->window(), made);
    EXPECT_EQ(child->objectType(), kObjComponentField);
    EXPECT_EQ(m_log.lines("construct").size(), 1u);
    EXPECT_EQ(property(child, -402), 20);
    EXPECT_EQ(property(child, -401), 60);
    ECOdestructObject(made);
    EXPECT_EQ(form->children().size(), 1u);
    EXPECT_EQ(m_log.lines("destruct").size(), 1u);
}

// ---------------------------------------------------------------- scrolling

TEST_F(FormObjectsTest, BecomingCurrentScrollsTheObjectIntoView)
{
    // A form with a vertical scroll bar; "low" spans y 100 to 140, "high"
    // y 24 to 40 of the content.
    openDefinition(formOf(300, 79,
        { objectLine(11, "entry", fieldRow("Name", 10, 8)), objectLine(12, "low", fieldRow("", 10, 100, 0, 0, 41)),
            objectLine(13, "high", fieldRow("", 150, 24, 0, 0, 17)) },
        {}, 1 << 4));
    tTULBform* form = m_inst->forms().front();
    tTULBobj* entry = form->children()[0];
    HWND window = form->window();
    ASSERT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_VSCROLL);
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = 40;
    info.nPage = 10;
    info.nPos = 0;
    SetScrollInfo(window, SB_VERT, &info, TRUE);

    // y 100 to 140 from position 0 with a page of 10: position 8.
    makeCurrentByEcho(12);
    EXPECT_EQ(m_inst->forms().current(), form->children()[1]);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 8);
    // The objects moved with the form's content.
    EXPECT_EQ(property(entry, -401), 8 - 64);

    // y -16 to 0 in the window at position 5: position 3.
    form->proc(window, WM_VSCROLL, 4, 5, nullptr);
    ASSERT_EQ(GetScrollPos(window, SB_VERT), 5);
    ASSERT_EQ(property(form->children()[2], -401), -16);
    makeCurrentByEcho(13);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 3);
    EXPECT_EQ(property(entry, -401), 8 - 24);
    // The entry (y -16 to 3 in the window) needs one more unit; then "high"
    // is in view and nothing moves.
    makeCurrentByEcho(11);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 1);
    makeCurrentByEcho(13);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 1);
}

TEST_F(FormObjectsTest, FormScrollCodesStayInTheRange)
{
    openDefinition(formOf(300, 79,
        { objectLine(11, "entry", fieldRow("Name", 10, 10)), objectLine(12, "low", fieldRow("", 10, 250)) }, {},
        1 << 4));
    HWND window = m_inst->forms().front()->window();
    int minimum = 0;
    int maximum = 0;
    GetScrollRange(window, SB_VERT, &minimum, &maximum);
    // Objects reach y 269: the range is 0 to (269 + 1) / 8.
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 270 / 8);
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_PAGE;
    GetScrollInfo(window, SB_VERT, &info);
    const int highest = maximum - static_cast<int>(info.nPage) + 1;
    tTULBform* form = m_inst->forms().front();
    const struct {
        WPARAM code;
        LPARAM position;
        int expected;
    } steps[] = { { 1, 0, 1 }, { 1, 0, 2 }, { 0, 0, 1 }, { 7, 0, highest }, { 1, 0, highest }, { 6, 0, 0 }, { 0, 0, 0 },
        { 5, 4, 4 }, { 8, 0, 4 }, { 4, 1000, highest } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.code);
        form->proc(window, WM_VSCROLL, step.code, step.position, nullptr);
        EXPECT_EQ(GetScrollPos(window, SB_VERT), step.expected);
    }
}

// ---------------------------------------------------------------- focus and front

TEST_F(FormObjectsTest, TabMovesToTheNextObjectThatCanBeCurrent)
{
    openDefinition(formOf(300, 200,
        { objectLine(11, "first", fieldRow("", 10, 10)), objectLine(12, "off", fieldRow("", 10, 40, 0, 0x200)),
            objectLine(13, "last", fieldRow("", 10, 70)) }));
    tTULBform* form = m_inst->forms().front();
    tTULBobj* first = form->children()[0];
    tTULBobj* last = form->children()[2];
    ASSERT_EQ(m_inst->forms().current(), first);
    auto press = [&](bool shift) {
        qkey tab(vcTab, shift ? 1 : 0, 0, 0);
        tTULBobj* current = m_inst->forms().current();
        return current->proc(current->window(), WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&tab), nullptr);
    };
    // The disabled field is passed over.
    EXPECT_EQ(press(false), 0);
    EXPECT_EQ(m_inst->forms().current(), last);
    // Nothing after the last: the key goes on to the host and the focus
    // with it; no object is current.
    EXPECT_EQ(press(false), 1);
    EXPECT_EQ(m_inst->forms().current(), nullptr);
    // The focus coming back starts again at the first object.
    SendMessageW(form->window(), 0x7009, 1, 0);
    EXPECT_EQ(m_inst->forms().current(), first);
    EXPECT_EQ(GetFocus(), first->window());
    EXPECT_EQ(press(false), 0);
    EXPECT_EQ(m_inst->forms().current(), last);
    EXPECT_EQ(press(true), 0);
    EXPECT_EQ(m_inst->forms().current(), first);
    EXPECT_TRUE(lastRequest(cTULBmessEvent) == nullptr);
}

TEST_F(FormObjectsTest, FormBroughtToTheFrontGetsEvent77WhenItHandlesIt)
{
    respond(cTULBmessConnectResult,
        { { qlong { 1 }, qlong { 5 }, qlong { 6 } },
            { qlong { 4 }, qlong { 1 }, formOf(300, 200, { objectLine(11, "a", fieldRow("", 10, 10)) }, {}, 0, 1) } });
    respondToEvent({ { qlong { 4 }, qlong { 2 }, formOf(300, 200, { objectLine(21, "b", fieldRow("", 10, 10)) }) } });
    ASSERT_EQ(m_inst->exchange().lastError, 0);
    ASSERT_EQ(m_inst->forms().front()->formNumber(), 2);
    tTULBform* behind = m_inst->forms().front();
    m_host.calls.clear();
    respondToEvent({ { qlong { 34 }, qlong { 1 } } });
    ASSERT_EQ(m_inst->forms().front()->formNumber(), 1);
    tTULBform* formOne = m_inst->forms().front();
    EXPECT_TRUE(IsWindowVisible(formOne->window()));
    // The form behind is left for the server to hide.
    EXPECT_TRUE(IsWindowVisible(behind->window()));
    const HostCall* sent = lastRequest(cTULBmessEvent);
    ASSERT_NE(sent, nullptr);
    Request request(sent->bytes);
    const std::vector<qlong> rows = rowsWithCode(request, 16);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(request.number(rows[0], 2), 1);
    EXPECT_EQ(request.number(rows[0], 4), 77);

    // A form without the flag: the one behind is hidden, nothing is sent.
    m_host.calls.clear();
    respondToEvent({ { qlong { 34 }, qlong { 2 } } });
    ASSERT_EQ(m_inst->forms().front()->formNumber(), 2);
    EXPECT_FALSE(IsWindowVisible(formOne->window()));
    EXPECT_EQ(lastRequest(cTULBmessEvent), nullptr);
}

TEST_F(FormObjectsTest, ProgressFieldOfTheFrontFormIsShownAndHidden)
{
    EXPECT_EQ(TULB_handleProgressField(m_inst, 1), 0);
    // The progress field sits in a container of form 1, made hidden; form
    // 2, in front, has only an object whose name differs in case.
    FlatList hidden = rowWith({ { 4, qlong { 5 } }, { 5, qlong { 5 } }, { 6, qlong { 120 } }, { 7, qlong { 20 } },
        { 12, qlong { 1 } }, { 29, qlong { 1 } }, { 45, std::string("vxcomptest") }, { 46, std::string("Thing") } });
    const FlatList own = rowWith({ { 1, qlong { 0 } } });
    const FlatList container = rowWith({ { 2, qlong { kKindContainer } }, { 3, own }, { 4, qlong { 10 } },
        { 5, qlong { 40 } }, { 6, qlong { 200 } }, { 7, qlong { 100 } } });
    respond(cTULBmessConnectResult,
        { { qlong { 1 }, qlong { 5 }, qlong { 6 } },
            { qlong { 4 }, qlong { 1 },
                formOf(300, 200,
                    { objectLine(20, "box", container), objectLine(21, "_progressbar_", hidden),
                        objectLine(22, "entry", fieldRow("", 10, 10)) }) } });
    respondToEvent(
        { { qlong { 4 }, qlong { 2 }, formOf(300, 200, { objectLine(31, "_ProgressBar_", fieldRow("", 10, 10)) }) } });
    ASSERT_EQ(m_inst->exchange().lastError, 0);
    ASSERT_EQ(m_inst->forms().front()->formNumber(), 2);
    HWND other = m_inst->forms().front()->children()[0]->window();
    EXPECT_EQ(TULB_handleProgressField(m_inst, 1), 0);
    EXPECT_TRUE(IsWindowVisible(other));

    respondToEvent({ { qlong { 34 }, qlong { 1 } } });
    ASSERT_EQ(m_inst->forms().front()->formNumber(), 1);
    tTULBobj* progress = m_inst->forms().front()->children()[0]->children()[0];
    ASSERT_EQ(progress->ident(), 21);
    EXPECT_FALSE(IsWindowVisible(progress->window()));
    EXPECT_EQ(TULB_handleProgressField(m_inst, 1), 1);
    EXPECT_TRUE(IsWindowVisible(progress->window()));
    EXPECT_EQ(property(progress, -446), 1);
    EXPECT_EQ(TULB_handleProgressField(m_inst, 0), 1);
    EXPECT_FALSE(IsWindowVisible(progress->window()));
    EXPECT_TRUE(IsWindowVisible(m_inst->forms().front()->children()[1]->window()));

    EXPECT_EQ(TULB_handleProgressField(nullptr, 1), 0);
}

TEST_F(FormObjectsTest, ObjectWindowAnswersTheWindowLayersQuestionsAndFollowsFocusAndVisibility)
{
    openDefinition(formOf(300, 200,
        { objectLine(11, "entry", fieldRow("Name", 10, 10)), objectLine(12, "other", fieldRow("", 10, 40)) }));
    tTULBobj* entry = m_inst->forms().front()->children()[0];
    HWND window = entry->window();

    RECT rect {};
    EXPECT_EQ(SendMessageW(window, 1052, 0, reinterpret_cast<LPARAM>(&rect)), 1);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 10);
    EXPECT_EQ(rect.right, 130);
    EXPECT_EQ(rect.bottom, 30);
    EXPECT_EQ(SendMessageW(window, 1025, 30005, 0), 1);
    setProperty(entry, -506, 0);
    EXPECT_EQ(SendMessageW(window, 1025, 30005, 0), 0);
    setProperty(entry, -506, 1);

    // The keyboard follows the focus notice.
    SendMessageW(window, 0x7009, 1, 0);
    EXPECT_TRUE(WNDhasCapture(window, kWNDcaptureKeyboard));
    SendMessageW(window, 0x7009, 0, 0);
    EXPECT_FALSE(WNDhasCapture(window, kWNDcaptureKeyboard));

    // Hidden by anyone, the current object stops being current.
    m_inst->forms().setCurrent(entry);
    ShowWindow(window, SW_HIDE);
    EXPECT_EQ(m_inst->forms().current(), nullptr);
    ShowWindow(window, SW_SHOW);

    // An edit key the component leaves runs the command its edit menu
    // enables (copy), and only that.
    m_log.clear();
    qkey copy(static_cast<qulong>('c'), 0, 0, 1);
    EXPECT_EQ(SendMessageW(window, WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&copy)), 0);
    std::vector<std::string> commands = m_log.lines("0x40f");
    ASSERT_EQ(commands.size(), 1u) << m_log.text();
    EXPECT_NE(commands[0].find("command=4"), std::string::npos);
    m_log.clear();
    qkey cut(static_cast<qulong>('x'), 0, 0, 1);
    EXPECT_EQ(SendMessageW(window, WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&cut)), 1);
    EXPECT_TRUE(m_log.lines("0x40f").empty());
}

TEST_F(FormObjectsTest, FatClientHostDecidesOnPressesAndTabWraps)
{
    openDefinition(formOf(300, 200,
        { objectLine(11, "entry", fieldRow("Name", 10, 10)), objectLine(12, "other", fieldRow("", 10, 40)) }));
    tTULBobj* entry = m_inst->forms().front()->children()[0];
    tTULBobj* other = m_inst->forms().front()->children()[1];
    TULB_FatClientMsg(1, 1);
    struct FatClientOff {
        ~FatClientOff() { TULB_FatClientMsg(1, 0); }
    } off;

    // Refused by the host: the press changes nothing.
    m_inst->forms().setCurrent(entry);
    m_host.mouseAnswer = 0;
    SendMessageW(other->window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    vxPumpUntilIdle();
    EXPECT_EQ(m_inst->forms().current(), entry);
    m_host.mouseAnswer = 1;

    // Tab past the last object goes round to field 1.
    m_inst->forms().setCurrent(other);
    qkey tab(vcTab, 0, 0, 0);
    SendMessageW(other->window(), WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&tab));
    vxPumpUntilIdle();
    EXPECT_EQ(m_inst->forms().current(), entry);
}

// ---------------------------------------------------------------- bad definitions

TEST_F(FormObjectsTest, MalformedObjectRowsOpenTheFormWithoutHarm)
{
    const struct {
        const char* name;
        FlatList row;
    } cases[] = {
        { "container whose own row is a number",
            rowWith(
                { { 2, qlong { kKindContainer } }, { 3, qlong { 5 } }, { 6, qlong { 50 } }, { 7, qlong { 50 } } }) },
        { "container whose shared list is text",
            rowWith({ { 2, qlong { kKindContainer } }, { 3, rowWith({ { 10, std::string("abc") } }) },
                { 6, qlong { 50 } }, { 7, qlong { 50 } } }) },
        { "container whose shared list is three bytes",
            rowWith({ { 2, qlong { kKindContainer } },
                { 3, rowWith({ { 8, listOf({ { std::string("p") } }) }, { 10, Bytes { 1, 2, 3 } } }) },
                { 6, qlong { 50 } }, { 7, qlong { 50 } } }) },
        { "subform whose class is one byte", rowWith({ { 2, qlong { kKindSubform } }, { 28, Bytes { 1 } } }) },
        { "subform whose class is a list",
            rowWith({ { 2, qlong { kKindSubform } }, { 28, listOf({ { qlong { 1 } } }) } }) },
        { "field of negative size", rowWith({ { 6, qlong { -5 } }, { 7, qlong { -5 } } }) },
        // Edges worked out from these overflowed.
        { "field of the largest size away from the corner",
            rowWith(
                { { 4, qlong { 5 } }, { 5, qlong { 5 } }, { 6, qlong { INT32_MAX } }, { 7, qlong { INT32_MAX } } }) },
        { "field of the most negative place and size",
            rowWith({ { 4, qlong { INT32_MIN } }, { 5, qlong { INT32_MIN } }, { 6, qlong { INT32_MIN } },
                { 7, qlong { INT32_MIN } } }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        m_host = FakeHost();
        SetUp();
        openDefinition(
            formOf(300, 200, { objectLine(11, "odd", c.row), objectLine(12, "plain", fieldRow("", 10, 150)) }));
        EXPECT_EQ(m_inst->forms().front()->children().size(), 2u);
    }
    // Client-only pictures whose data is no picture paint nothing.
    const FlatList garbage = rowWith({ { 2, qlong { kKindPicture } }, { 6, qlong { 40 } }, { 7, qlong { 20 } },
        { 11, Bytes { 16, 1, 2, 3, 4, 5 } } });
    const FlatList marker
        = rowWith({ { 2, qlong { kKindPicture } }, { 6, qlong { 40 } }, { 7, qlong { 20 } }, { 11, Bytes { 16 } } });
    TearDown();
    m_host = FakeHost();
    SetUp();
    openDefinition(formOf(300, 200, {}, { objectLine(1, "", garbage), objectLine(2, "", marker) }));
    tTULBform* form = m_inst->forms().front();
    ASSERT_EQ(form->children().size(), 2u);
    InvalidateRect(form->window(), nullptr, TRUE);
    UpdateWindow(form->window());
    vxPumpUntilIdle();
    EXPECT_EQ(static_cast<tTULBpicture*>(form->children()[0])->lastPaintCopies(), 0);
}

TEST_F(FormObjectsTest, EveryFormOfOneResultIsComplete)
{
    // Both forms come in one result; an event of the first is sent, and
    // does not wait for ever (nor keep every event behind it waiting).
    respond(cTULBmessConnectResult,
        { { qlong { 1 }, qlong { 5 }, qlong { 6 } },
            { qlong { 4 }, qlong { 1 }, formOf(300, 200, { objectLine(11, "a", fieldRow("", 10, 10)) }, {}, 0, 1) },
            { qlong { 4 }, qlong { 2 }, formOf(300, 200, { objectLine(21, "b", fieldRow("", 10, 10)) }) } });
    ASSERT_EQ(m_inst->exchange().lastError, 0);
    ASSERT_EQ(m_inst->forms().front()->formNumber(), 2);
    m_host.calls.clear();
    respondToEvent({ { qlong { 34 }, qlong { 1 } } });
    ASSERT_EQ(m_inst->forms().front()->formNumber(), 1);
    const HostCall* sent = lastRequest(cTULBmessEvent);
    ASSERT_NE(sent, nullptr);
    Request request(sent->bytes);
    EXPECT_EQ(rowsWithCode(request, 16).size(), 1u);
}

TEST_F(FormObjectsTest, ContainerPagesScrollTogether)
{
    // One field far below the container's 100 pixels of height.
    const FlatList pages = listOf({ { std::string("one") }, { std::string("two") } });
    const FlatList own = rowWith({ { 1, qlong { 0 } }, { 8, pages } });
    const FlatList container = rowWith({ { 2, qlong { kKindContainer } }, { 3, own }, { 4, qlong { 10 } },
        { 5, qlong { 10 } }, { 6, qlong { 200 } }, { 7, qlong { 100 } } });
    openDefinition(
        formOf(300, 200, { objectLine(20, "box", container), objectLine(21, "far", fieldRow("", 5, 300, 1)) }));
    auto* box = static_cast<tTULBcontainer*>(m_inst->forms().front()->children()[0]);
    ASSERT_EQ(box->objectType(), kObjContainer);
    HWND first = box->pageWindow(1);
    HWND second = box->pageWindow(2);
    EXPECT_FALSE(GetWindowLongW(first, GWL_STYLE) & WS_VSCROLL);
    EXPECT_EQ(property(box, -410), 0);

    setProperty(box, -410, 1);
    EXPECT_TRUE(GetWindowLongW(first, GWL_STYLE) & WS_VSCROLL);
    EXPECT_TRUE(GetWindowLongW(second, GWL_STYLE) & WS_VSCROLL);
    // The content reaches 16 pixels below the field (y 300 to 319 in the
    // page, 10 more in the container).
    int minimum = 0;
    int maximum = 0;
    GetScrollRange(first, SB_VERT, &minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_GE(maximum, 330 / 8 - 1);

    // Both pages move to the position; page 1's position is the answer.
    setProperty(box, -499, 3);
    EXPECT_EQ(GetScrollPos(first, SB_VERT), 3);
    EXPECT_EQ(GetScrollPos(second, SB_VERT), 3);
    EXPECT_EQ(property(box, -499), 3);
    EXPECT_EQ(property(box->children()[0], -401), 300 - 24);

    setProperty(box, -410, 0);
    EXPECT_FALSE(GetWindowLongW(first, GWL_STYLE) & WS_VSCROLL);
}

// ------------------------------------------- skins, backgrounds, debugging

// A one-line PNG page picture of 16 x 16 pixels of one colour.
Bytes solidPng(qbyte red, qbyte green, qbyte blue)
{
    HPIXMAP map = GDIcreateHPIXMAP(16, 16, 32, qfalse);
    EXPECT_NE(map, nullptr);
    qbyte* bits = GDIlockHPIXMAP(map);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            qbyte* pixel = bits - static_cast<ptrdiff_t>(y) * 64 + static_cast<ptrdiff_t>(x) * 4; // rows run downwards
            pixel[0] = blue;
            pixel[1] = green;
            pixel[2] = red;
            pixel[3] = 255;
        }
    }
    GDIunlockHPIXMAP(map);
    qHandleInfo* picture = nullptr;
    EXPECT_TRUE(GDIpixmapToColorShared(map, picture, qtrue));
    GDIdeleteHPIXMAP(map);
    Bytes png(picture->data, picture->data + picture->len);
    HANglobalFree(picture);
    return png;
}

// A form of 300 x 200 with the skin of column 50 in the mode of column 51
// and the live object name of column 48.
FlatList skinnedFormOf(const ResultRows& objects, qlong skin, qlong mode, const std::string& liveName = "")
{
    const FlatList attributes
        = rowWith({ { 5, rowWith({ { 2, qlong { 0 } } }) }, { 8, qlong { 0 } }, { 9, qlong { 300 } },
            { 10, qlong { 0 } }, { 11, qlong { 200 } }, { 48, liveName }, { 50, skin }, { 51, mode } });
    std::vector<Cell> definition(8);
    definition[2] = attributes;
    definition[3] = listOf(objects);
    return listOf({ definition });
}

// A subform at (left, 40) of 120 x 80 whose options (column 13) make it
// themed or not.
FlatList subformRow(bool themed, qlong left)
{
    const Bytes className { 1, 'I', 'n', 'n', 'e', 'r' };
    return rowWith({ { 2, qlong { kKindSubform } }, { 4, left }, { 5, qlong { 40 } }, { 6, qlong { 120 } },
        { 7, qlong { 80 } }, { 13, qlong { themed ? 1 << 11 : 0 } }, { 28, className } });
}

TEST_F(FormObjectsTest, FormSkinFromAnIconTilesTheFormAndThemedSubformsShowIt)
{
    // Row 7: a page of 16-pixel icons holding icon 200, all blue.
    const ResultRows page {
        { qlong { 1 }, qlong { 0x02 }, solidPng(0, 0, 255), listOf({ { qlong { 200 }, qlong { 1 } } }), qlong { 1 } },
    };
    respond(cTULBmessConnectResult,
        { { qlong { 1 }, qlong { 5 }, qlong { 6 } }, { qlong { 7 }, listOf(page) },
            { qlong { 4 }, qlong { 1 },
                skinnedFormOf(
                    { objectLine(11, "entry", fieldRow("Name", 10, 10)), objectLine(12, "themed", subformRow(true, 20)),
                        objectLine(13, "plain", subformRow(false, 160)) },
                    200, 128),
                valuesOf("Ann"), definitionsOf("Name") } });
    ASSERT_EQ(m_inst->exchange().lastError, 0);
    tTULBform* form = m_inst->forms().front();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(WNDgetWindowLong(form->window(), -26), 200u);
    EXPECT_NE(WNDfindSkin(200), nullptr);
    EXPECT_EQ(property(form, -1054), 200);
    EXPECT_EQ(property(form, -1055), 128);

    tTULBobj* themed = form->children()[1];
    tTULBobj* plain = form->children()[2];
    ASSERT_EQ(themed->objectType(), kObjSubformForm);
    ASSERT_EQ(plain->objectType(), kObjSubformForm);
    const COLORREF blue = RGB(0, 0, 255);
    auto pixelOf = [](HWND window, int x, int y) {
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
        vxPumpUntilIdle();
        HDC dc = GetDC(window);
        const COLORREF colour = GetPixel(dc, x, y) & 0xFFFFFF;
        ReleaseDC(window, dc);
        return colour;
    };
    EXPECT_EQ(pixelOf(form->window(), 100, 170), blue);
    // The themed subform shows the form's skin through; the plain one its
    // own background.
    EXPECT_EQ(pixelOf(themed->window(), 20, 50), blue);
    EXPECT_NE(pixelOf(plain->window(), 20, 50), blue);

    // A null mode is taken as 0; skin number 0 takes the skin away.
    EXTfldval none;
    none.setNull(fftInteger, 0);
    ASSERT_TRUE(form->setProperty(-1055, *none.getFldVal()));
    EXPECT_EQ(property(form, -1055), 0);
    setProperty(form, -1054, 0);
    EXPECT_EQ(property(form, -1054), 0);
    EXPECT_EQ(WNDgetWindowLong(form->window(), -26), 0u);
    EXPECT_NE(pixelOf(form->window(), 100, 170), blue);
    // Set again by number: the icon is found again and stretched (mode 64).
    setProperty(form, -1055, 64);
    setProperty(form, -1054, 200);
    EXPECT_EQ(property(form, -1054), 200);
    EXPECT_EQ(pixelOf(form->window(), 100, 170), blue);
}

TEST_F(FormObjectsTest, EnablingForDebuggingKeepsTheLiveObjectAndRestoresOnlyWhatItDisabled)
{
    respond(cTULBmessConnectResult,
        { { qlong { 1 }, qlong { 5 }, qlong { 6 } },
            { qlong { 4 }, qlong { 1 },
                skinnedFormOf({ objectLine(11, "first", fieldRow("Name", 10, 10)),
                                  objectLine(12, "live", fieldRow("Name", 10, 40)),
                                  objectLine(13, "off", fieldRow("Name", 10, 70)) },
                    0, 0, "live"),
                valuesOf("Ann"), definitionsOf("Name") } });
    tTULBform* form = m_inst->forms().front();
    ASSERT_NE(form, nullptr);
    HWND first = form->children()[0]->window();
    HWND live = form->children()[1]->window();
    HWND off = form->children()[2]->window();
    auto disabled = [](HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_DISABLED) != 0; };
    SetWindowLongW(off, GWL_STYLE, GetWindowLongW(off, GWL_STYLE) | WS_DISABLED);

    SendMessageW(form->window(), 1067, 0, 0);
    EXPECT_TRUE(disabled(first));
    EXPECT_FALSE(disabled(live));
    EXPECT_TRUE(disabled(off));
    EXPECT_TRUE(IsWindowEnabled(form->window()));
    // Collected once: a second disabling changes nothing.
    SendMessageW(form->window(), 1067, 0, 0);
    SendMessageW(form->window(), 1067, 1, 0);
    EXPECT_FALSE(disabled(first));
    EXPECT_FALSE(disabled(live));
    EXPECT_TRUE(disabled(off)) << "disabled before, it stays so";

    // Without a live object the form window itself is disabled and enabled.
    EXTfldval noName;
    noName.setChar(valuetest::text(""), 0);
    ASSERT_TRUE(form->setProperty(-1045, *noName.getFldVal()));
    SendMessageW(form->window(), 1067, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(form->window()));
    EXPECT_FALSE(disabled(first));
    SendMessageW(form->window(), 1067, 1, 0);
    EXPECT_TRUE(IsWindowEnabled(form->window()));
}

} // namespace
