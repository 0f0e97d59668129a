// Opening remote forms from result rows with real component fields (the
// test component library, loaded by file name from the output folder), and
// the rows that act on the open form: variables, refresh, properties,
// messages and closing.

#include "forms/remote_form_fixture.h"

#include <map>
#include <vector>

namespace {

using namespace formstest;

TEST_F(RemoteFormTest, FormRowOpensTheFormWithItsComponentFields)
{
    openForm();
    EXPECT_EQ(m_inst->exchange().lastError, 0);
    ASSERT_NE(m_inst->forms().front(), nullptr);
    tTULBform* form = m_inst->forms().front();
    EXPECT_EQ(form->formNumber(), 1);
    ASSERT_EQ(form->children().size(), 2u);
    EXPECT_EQ(form->children()[0]->fieldNumber(), 1);
    EXPECT_EQ(form->children()[1]->fieldNumber(), 2);
    EXPECT_EQ(form->children()[0]->ident(), 11);
    EXPECT_EQ(form->children()[1]->objectType(), kObjComponentField);
    EXPECT_EQ(GetParent(form->window()), m_hostWindow);
    // The start field is the current field.
    EXPECT_EQ(m_inst->forms().current(), form->children()[1]);

    // Host requests: the form's size, its window, then the focus.
    ASSERT_EQ(
        m_host.types(), (std::vector<eTULBmess> { cTULBhostSizeToForm, cTULBhostShowWindow, cTULBhostTakeFocus }));
    const Bytes& size = m_host.calls[0].bytes;
    ASSERT_EQ(size.size(), 16u);
    // The form window's client rectangle, four 32-bit values in native
    // (little-endian) order, right and bottom inclusive: the host's area
    // is exactly the form's.
    RECT client {};
    GetClientRect(form->window(), &client);
    EXPECT_GE(client.right, 300);
    EXPECT_EQ(size[8] | (size[9] << 8), client.right - 1);
    EXPECT_EQ(size[12] | (size[13] << 8), client.bottom - 1);

    // Each component was constructed; the bound one got its variable.
    EXPECT_EQ(m_log.lines("construct").size(), 2u);
    const std::vector<std::string> primary = m_log.lines("setprimary");
    ASSERT_EQ(primary.size(), 1u);
    EXPECT_NE(primary[0].find("value=Ann"), std::string::npos);
}

// The form's edges come from the server, which may send any numbers: its
// size was their difference, which overflowed at the ends of the range (the
// sanitizer build stopped there) and was negative for a right edge left of
// the left one. The size stays within what a window keeps, never below 0.
TEST_F(RemoteFormTest, AFormsEdgesFromTheServerGiveASizeWithinTheWindowRange)
{
    struct Case {
        const char* name;
        qlong left, right, top, bottom;
    };
    const Case cases[] = {
        { "the widest edges", INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX },
        { "edges crossed", INT32_MAX, INT32_MIN, 200, 0 },
        { "both edges right of the range", INT32_MAX - 10, INT32_MAX, 5, 205 },
    };
    bool connected = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first form comes with the connection, the others with an
        // event's result.
        const FlatList definition = formDefinition(c.left, c.right, c.top, c.bottom);
        if (connected)
            respondToEvent({ { qlong { 4 }, qlong { 1 }, definition, variableValues(), variableDefinitions() } });
        else
            openForm(definition);
        connected = true;
        tTULBform* form = m_inst->forms().front();
        ASSERT_NE(form, nullptr);
        RECT client {};
        GetClientRect(form->window(), &client);
        EXPECT_GE(client.right, 0);
        EXPECT_GE(client.bottom, 0);
        EXPECT_LE(client.right, 32767);
        EXPECT_LE(client.bottom, 32767);
        respondToEvent({ { qlong { 36 }, qlong { 1 } } });
        EXPECT_EQ(m_inst->forms().front(), nullptr);
    }
}

TEST_F(RemoteFormTest, RowsActOnTheOpenForm)
{
    openForm();
    ASSERT_NE(m_inst->forms().front(), nullptr);
    m_log.clear();
    respondToEvent({
        { qlong { 18 }, qlong { 1 }, std::string("Name"), std::string("Bob") },
        { qlong { 11 }, qlong { 1 }, qlong { 1 }, qlong { 1 }, qlong { 1 } },
        { qlong { 10 }, qlong { 1 }, qlong { 2 }, qlong { -3001 }, std::string("hello") },
        { qlong { 10 }, qlong { 1 }, qlong { 1 }, qlong { 402 }, qlong { 10 } },
        { qlong { 10 }, qlong { 1 }, qlong { 1 }, qlong { 404 }, qlong { 100 } },
        { qlong { 20 }, std::string("Done") },
        { qlong { 18 }, qlong { 99 }, std::string("Name"), std::string("no such form") },
    });
    EXPECT_EQ(m_inst->exchange().lastError, 0);
    const std::vector<std::string> primary = m_log.lines("setprimary");
    ASSERT_EQ(primary.size(), 1u);
    EXPECT_NE(primary[0].find("value=Bob"), std::string::npos);
    EXPECT_EQ(m_log.lines("setprop").size(), 1u);
    // Left 10 and width 100: the right edge is at 109 (inclusive).
    HWND entryWindow = m_inst->forms().front()->children()[0]->window();
    RECT rect {};
    GetWindowRect(entryWindow, &rect);
    MapWindowPoints(nullptr, GetParent(entryWindow), reinterpret_cast<LPPOINT>(&rect), 2);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.right - 1, 109);
    ASSERT_EQ(m_host.shown.size(), 1u);
    EXPECT_EQ(m_host.shown[0].text, "Done");

    // The variable by its identifier (column 1), shown again by row 11.
    m_log.clear();
    respondToEvent({ { qlong { 18 }, qlong { 1 }, qlong { 1 }, std::string("Cy") },
        { qlong { 11 }, qlong { 1 }, qlong { 1 }, qlong { 1 }, qlong { 0 } } });
    const std::vector<std::string> again = m_log.lines("setprimary");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].find("value=Cy"), std::string::npos);
}

TEST_F(RemoteFormTest, SubformRowNamingAFieldThatIsNoSubformFails)
{
    openForm();
    m_host.shown.clear();
    respondToEvent({ { qlong { 5 }, qlong { 1 }, qlong { 1 } }, { qlong { 20 }, std::string("never") } });
    EXPECT_EQ(m_inst->exchange().lastError, cTULBerrSubformNotFound);
    ASSERT_EQ(m_host.shown.size(), 1u);
    EXPECT_EQ(m_host.shown[0].text, "Specified subform not found");
}

TEST_F(RemoteFormTest, CloseRowOnTheFrontFormLeavesNoCurrentField)
{
    openForm();
    m_log.clear();
    respondToEvent({ { qlong { 36 }, qlong { 1 } } });
    EXPECT_EQ(m_inst->forms().front(), nullptr);
    EXPECT_EQ(m_inst->forms().current(), nullptr);
    EXPECT_EQ(m_log.lines("destruct").size(), 2u);
}

// The fields' windows in the order they are destroyed, and whether their
// form's window still showed then.
std::map<HWND, WNDPROC> g_fieldProcedures;
std::vector<HWND> g_fieldsDestroyed;
std::vector<bool> g_formShownAtFieldDestroy;

LRESULT CALLBACK recordingFieldProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const WNDPROC previous = g_fieldProcedures[window];
    if (message == WM_DESTROY) {
        g_fieldsDestroyed.push_back(window);
        g_formShownAtFieldDestroy.push_back(IsWindowVisible(GetParent(window)) != FALSE);
    }
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

// A closing form goes from the screen before its fields do, by a close row
// and with the page alike: each field hidden in turn would uncover its
// place and have every field laid over it drawn again. The fields go
// oldest first, from the bottom of the window order (each was put on top
// as it was made), where the window layer takes them from the end of its
// lists. The page is to be drawn again where the form was.
TEST_F(RemoteFormTest, AClosingFormIsHiddenBeforeItsFieldsGoOldestFirst)
{
    for (const bool byPage : { false, true }) {
        SCOPED_TRACE(byPage ? "the page closed" : "a close row");
        openForm();
        tTULBform* form = m_inst->forms().front();
        ASSERT_NE(form, nullptr);
        RECT place {};
        GetWindowRect(form->window(), &place);
        g_fieldProcedures.clear();
        g_fieldsDestroyed.clear();
        g_formShownAtFieldDestroy.clear();
        const std::vector<HWND> fields { form->children()[0]->window(), form->children()[1]->window() };
        EXPECT_EQ(GetWindow(m_hostWindow, GW_CHILD), form->window());
        EXPECT_EQ(GetWindow(fields[0], GW_HWNDLAST), fields[0]);
        for (tTULBobj* field : form->children())
            g_fieldProcedures[field->window()] = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(field->window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&recordingFieldProcedure)));
        ValidateRect(m_hostWindow, nullptr);
        if (byPage) {
            TULB_Delete(m_inst);
            m_inst = nullptr;
        } else {
            respondToEvent({ { qlong { 36 }, qlong { 1 } } });
            EXPECT_EQ(m_inst->forms().front(), nullptr);
        }
        EXPECT_EQ(g_formShownAtFieldDestroy, (std::vector<bool> { false, false }));
        EXPECT_EQ(g_fieldsDestroyed, fields);
        RECT update {};
        ASSERT_TRUE(GetUpdateRect(m_hostWindow, &update, FALSE));
        MapWindowPoints(nullptr, m_hostWindow, reinterpret_cast<POINT*>(&place), 2);
        EXPECT_TRUE(update.left <= place.left && update.top <= place.top && update.right >= place.right
            && update.bottom >= place.bottom);
        TearDown();
        SetUp();
    }
}

// The component's $raise method raises its click event with the text.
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

TEST_F(RemoteFormTest, ComponentEventGoesToTheServerAsRow16AndASecondWaits)
{
    openForm();
    ASSERT_NE(m_inst->forms().front(), nullptr);
    tTULBobj* field = m_inst->forms().front()->children()[0];
    m_host.calls.clear();

    raiseClick(field, "first");
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessEvent }));
    {
        Request request(m_host.calls[0].bytes);
        EXPECT_EQ(request.rows(), 2);
        const std::vector<qlong> header { request.number(1, 1), request.number(1, 2), request.number(1, 3),
            request.number(1, 4), request.number(1, 5), request.number(1, 6), request.number(1, 7) };
        EXPECT_EQ(header, (std::vector<qlong> { 1, 5, 6, 1, 0, 1, 0 }));
        EXPECT_EQ(request.number(2, 1), 16);
        EXPECT_EQ(request.number(2, 2), 1); // form
        EXPECT_EQ(request.number(2, 3), 1); // field
        EXPECT_EQ(request.text(2, 4), "evClick"); // the component's own event, by its event name
        EXPECT_EQ(request.number(2, 6), 0); // no key down
    }

    // While the request is outstanding a second event waits in the queue.
    raiseClick(field, "second");
    EXPECT_EQ(m_host.calls.size(), 1u);
    respond(cTULBmessEventResult, { { qlong { 20 }, std::string("first done") } });
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessEvent, cTULBmessEvent }));
    EXPECT_EQ(m_host.shown.size(), 1u);
    Request second(m_host.calls[1].bytes);
    EXPECT_EQ(second.number(2, 1), 16);
    EXPECT_EQ(second.text(2, 4), "evClick");
}

TEST_F(RemoteFormTest, EventsOfTheLiveObjectWaitDisabledAndGoFirst)
{
    // The form of formDefinition() naming the bound entry as its
    // always-live object.
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    attributes[47] = std::string("entry");
    const FlatList objects = listOf({
        { qlong { 11 }, std::string("entry"), {}, {}, attributeRow("Name", 10, 10, "Thing") },
        { qlong { 12 }, std::string("gadget"), {}, {}, attributeRow("", 10, 40, "Gadget") },
    });
    const FlatList definition = listOf({ { {}, {}, listOf({ attributes }), objects } });
    respond(cTULBmessConnectResult,
        { { qlong { 1 }, qlong { 5 }, qlong { 6 } }, { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
            { qlong { 4 }, qlong { 1 }, definition, variableValues(), variableDefinitions() } });
    ASSERT_NE(m_inst->forms().front(), nullptr);
    tTULBobj* live = m_inst->forms().front()->children()[0];
    tTULBobj* other = m_inst->forms().front()->children()[1];
    EXPECT_TRUE(live->isLiveObject());
    EXPECT_FALSE(other->isLiveObject());
    m_host.calls.clear();

    // Sent at once: nothing stays noted.
    raiseClick(live, "first");
    ASSERT_EQ(m_host.calls.size(), 1u);
    EXPECT_FALSE(m_inst->forms().chainState().liveEventQueued());
    // While the request is outstanding the live object is disabled and its
    // event waits, noted.
    raiseClick(live, "second");
    EXPECT_EQ(m_host.calls.size(), 1u);
    EXPECT_TRUE(m_inst->forms().chainState().liveEventQueued());
    EXPECT_FALSE(IsWindowEnabled(live->window()));

    // With nothing outstanding any more (but no response handled yet), the
    // next component event pushes the waiting one out and is dropped.
    m_inst->exchange().state = kInstIdle;
    raiseClick(other, "third");
    ASSERT_EQ(m_host.calls.size(), 2u);
    EXPECT_FALSE(m_inst->forms().chainState().liveEventQueued());
    Request sent(m_host.calls[1].bytes);
    qlong eventRow = 0;
    for (qlong row = 1; row <= sent.rows(); ++row) {
        if (sent.number(row, 1) == 16)
            eventRow = row;
    }
    ASSERT_NE(eventRow, 0);
    EXPECT_EQ(sent.number(eventRow, 3), 1) << "the live object's event";
    respond(cTULBmessEventResult, { { qlong { 20 }, std::string("done") } });
    EXPECT_EQ(m_host.calls.size(), 2u) << "the dropped event stays dropped";
}

TEST_F(RemoteFormTest, EventIdsInATextListAreTheRowsValues)
{
    // The events as a text list: each row a name and the id as its value.
    EXTqlist events(listText);
    for (const auto& [name, id] : { std::pair { "evClick", qlong { 4001 } }, std::pair { "", qlong { -3 } } }) {
        const qlong row = events.rowCnt() + 1;
        events.insertRow(0, nullptr, 0);
        str255 text(reinterpret_cast<const qoschar*>(std::u16string(name, name + std::strlen(name)).c_str()), 0);
        events.putRow(row, &text, id);
    }
    FlatList eventList { Bytes(static_cast<size_t>(events.getBinLen())) };
    events.getBinary(eventList.bytes.data());
    events = qnil;
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    std::vector<Cell> field(49);
    field[48] = listOf({ { {}, eventList } });
    field[3] = qlong { 10 };
    field[4] = qlong { 10 };
    field[5] = qlong { 120 };
    field[6] = qlong { 20 };
    field[44] = std::string("vxcomptest");
    field[45] = std::string("Thing");
    const FlatList definition = listOf({ { {}, {}, listOf({ attributes }),
        listOf({ { qlong { 11 }, std::string("entry"), {}, {}, listOf({ field }) } }) } });
    respond(cTULBmessConnectResult,
        { { qlong { 1 }, qlong { 5 }, qlong { 6 } }, { qlong { 4 }, qlong { 1 }, definition } });
    ASSERT_NE(m_inst->forms().front(), nullptr);
    tTULBobj* entry = m_inst->forms().front()->children()[0];
    EXPECT_TRUE(entry->hasEvent(4001));
    EXPECT_TRUE(entry->hasEvent(-3));
    EXPECT_FALSE(entry->hasEvent(0));
    m_host.calls.clear();
    raiseClick(entry, "text list");
    EXPECT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessEvent }));
}

qulong recordValue(const Bytes& record, size_t at)
{
    return static_cast<qulong>(record[at]) | (static_cast<qulong>(record[at + 1]) << 8)
        | (static_cast<qulong>(record[at + 2]) << 16) | (static_cast<qulong>(record[at + 3]) << 24);
}

// An echo record as the server sends it back: window, pointer and lParam
// are whatever the server wrote.
Bytes echoRecord(qlong message, qlong formNumber, qlong ident, qbyte byIdentity)
{
    Bytes record(34, 0);
    auto put = [&](size_t at, qulong value) {
        for (int i = 0; i < 4; ++i)
            record[at + static_cast<size_t>(i)] = static_cast<qbyte>(value >> (8 * i));
    };
    put(0, 0xDEADBEEF); // a window of someone else's
    put(4, static_cast<qulong>(message));
    put(12, 0x12345678);
    record[20] = 1;
    record[21] = byIdentity;
    put(22, 0xCAFEF00D); // a pointer: never used
    put(26, static_cast<qulong>(formNumber));
    put(30, static_cast<qulong>(ident));
    return record;
}

TEST_F(RemoteFormTest, PressOnAnotherFieldSendsRow12WithARecordByIdentity)
{
    openForm();
    tTULBobj* entry = m_inst->forms().front()->children()[0];
    m_host.calls.clear();
    SendMessageW(entry->window(), WM_LBUTTONDOWN, 0, 0);
    // The host takes the focus, then the event goes to the server.
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBhostTakeFocus, cTULBmessEvent }));
    Request request(m_host.calls[1].bytes);
    ASSERT_EQ(request.rows(), 2);
    EXPECT_EQ(request.number(2, 1), 12);
    EXPECT_EQ(request.number(2, 2), 1);
    EXPECT_EQ(request.number(2, 3), 1);
    EXTqlist list(
        const_cast<qbyte*>(m_host.calls[1].bytes.data()), static_cast<qlong>(m_host.calls[1].bytes.size()), nullptr);
    EXTfldval cell;
    list.getColVal(2, 4, fftBinary, 0, cell);
    Bytes record(34);
    ASSERT_EQ(cell.getBinLen(), 34);
    qlong length = 0;
    cell.getBinary(34, record.data(), length);
    list = qnil;
    EXPECT_EQ(recordValue(record, 4), static_cast<qulong>(WM_LBUTTONDOWN));
    EXPECT_EQ(record[20], 1);
    EXPECT_EQ(record[21], 1); // by identity
    EXPECT_EQ(recordValue(record, 22), 0u); // never a pointer
    EXPECT_EQ(recordValue(record, 26), 1u); // form number
    EXPECT_EQ(recordValue(record, 30), 11u); // ident
}

TEST_F(RemoteFormTest, RefusedValidationKeepsTheFocusAndSendsNothing)
{
    openForm();
    tTULBobj* entry = m_inst->forms().front()->children()[0];
    tTULBobj* gadget = m_inst->forms().front()->children()[1];
    ASSERT_EQ(m_inst->forms().current(), gadget);
    EXTfldval refuse;
    refuse.setChar(valuetest::text("refuse"), 0);
    ASSERT_TRUE(vxComponentHost()->setPropertyById(gadget->componentLink(), gadget->window(), 3002, refuse));
    m_host.calls.clear();
    SendMessageW(entry->window(), WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBhostTakeFocus }));
    EXPECT_EQ(m_inst->forms().current(), gadget);
}

TEST_F(RemoteFormTest, EchoIsReplayedByIdentityOnlyAndRaisesNoEvent)
{
    openForm();
    m_host.calls.clear();
    m_log.clear();
    respondToEvent({
        { qlong { 14 }, qlong { 1 }, qlong { 1 }, echoRecord(WM_LBUTTONDOWN, 1, 11, 1), qlong { 0 } },
        // Not by identity, an unknown ident, and a message that is not
        // replayed: all ignored.
        { qlong { 14 }, qlong { 1 }, qlong { 1 }, echoRecord(WM_LBUTTONDOWN, 1, 11, 0), qlong { 0 } },
        { qlong { 14 }, qlong { 1 }, qlong { 1 }, echoRecord(WM_LBUTTONDOWN, 1, 99, 1), qlong { 0 } },
        { qlong { 14 }, qlong { 1 }, qlong { 1 }, echoRecord(WM_PAINT, 1, 11, 1), qlong { 0 } },
    });
    EXPECT_EQ(m_inst->exchange().lastError, 0);
    // Replayed once, to the entry's own window, with parameters made here;
    // the button is up, so its release follows at once.
    tTULBobj* entry = m_inst->forms().front()->children()[0];
    const std::string window = "win=" + std::to_string(reinterpret_cast<intptr_t>(entry->window()));
    const std::vector<std::string> presses = m_log.lines("0x201");
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_NE(presses[0].find(window + " wp=0 lp=0"), std::string::npos);
    EXPECT_EQ(m_log.lines("0x202").size(), 1u);
    EXPECT_EQ(m_inst->forms().current(), entry);
    // No event request came of it.
    for (const HostCall& call : m_host.calls)
        EXPECT_NE(call.type, cTULBmessEvent);
}

TEST_F(RemoteFormTest, EscapeGivesTheCancelObjectAReturnKey)
{
    openForm();
    tTULBobj* gadget = m_inst->forms().front()->children()[1];
    m_log.clear();
    SendMessageW(m_inst->forms().front()->window(), WM_KEYDOWN, VK_ESCAPE, 0);
    const std::vector<std::string> keys = m_log.lines("0x100");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_NE(keys[0].find("win=" + std::to_string(reinterpret_cast<intptr_t>(gadget->window()))), std::string::npos);

    // While a response is awaited keys never reach a component.
    m_log.clear();
    m_inst->exchange().state = kInstWaiting;
    EXPECT_EQ(SendMessageW(gadget->window(), WM_KEYDOWN, VK_RETURN, 0), 1);
    EXPECT_TRUE(m_log.lines("0x100").empty());
    m_inst->exchange().state = kInstIdle;
}

TEST_F(RemoteFormTest, ChangedDataOfTheCurrentFieldGoesAsRow18BeforeTheEvent)
{
    openForm();
    // The server echoes a press on the entry: it becomes the current field.
    respondToEvent({ { qlong { 14 }, qlong { 1 }, qlong { 1 }, echoRecord(WM_LBUTTONDOWN, 1, 11, 1), qlong { 0 } } });
    tTULBobj* entry = m_inst->forms().front()->children()[0];
    ASSERT_EQ(m_inst->forms().current(), entry);
    m_host.calls.clear();
    // The test component reports its value as changed ("Ann!", what it
    // shows after being given "Ann").
    raiseClick(entry, "typed");
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessEvent }));
    Request request(m_host.calls[0].bytes);
    ASSERT_EQ(request.rows(), 3);
    EXPECT_EQ(request.number(2, 1), 18);
    EXPECT_EQ(request.number(2, 2), 1); // form
    EXPECT_EQ(request.number(2, 3), 1); // the variable's identifier (column 1)
    EXPECT_EQ(request.text(2, 4), "Ann!");
    EXPECT_EQ(request.number(3, 1), 16);

    // Sent once: the next request carries no row 18.
    respond(cTULBmessEventResult, {});
    m_host.calls.clear();
    m_inst->forms().setCurrent(nullptr);
    raiseClick(entry, "again");
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessEvent }));
    Request next(m_host.calls[0].bytes);
    EXPECT_EQ(next.rows(), 2);
}

// A component reaches its form's instance variables by name (a named
// choice list, say); one taken as changed goes to the server with the next
// event.
TEST_F(RemoteFormTest, ComponentsReachTheFormsVariablesByName)
{
    openForm();
    tTULBobj* entry = m_inst->forms().front()->children()[0];
    tTULBobj* gadget = m_inst->forms().front()->children()[1];
    auto* object = reinterpret_cast<locptype*>(static_cast<ComponentObject*>(gadget));
    str255 count = valuetest::text("Count");
    EXTfldval counted(count, 0, object);
    EXPECT_EQ(counted.getLong(), 3);
    str255 missing = valuetest::text("Nothing");
    EXTfldval none(missing, 0, object);
    EXPECT_EQ(none.getFldVal()->type, fftNone);
    // Not a registered object: nothing is looked up.
    int stranger = 0;
    EXTfldval unknown(count, 0, reinterpret_cast<locptype*>(&stranger));
    EXPECT_EQ(unknown.getLong(), 0);

    str255 name = valuetest::text("Name");
    {
        EXTfldval named(name, 1, object);
        named.setChar(valuetest::text("Dee"), 0);
    }
    m_host.calls.clear();
    m_inst->forms().setCurrent(nullptr);
    raiseClick(entry, "click");
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessEvent }));
    Request request(m_host.calls[0].bytes);
    ASSERT_EQ(request.rows(), 3);
    EXPECT_EQ(request.number(2, 1), 18);
    EXPECT_EQ(request.number(2, 3), 1); // Name
    EXPECT_EQ(request.text(2, 4), "Dee");
}

TEST_F(RemoteFormTest, DisablingTheCurrentFieldTellsItAndClearsTheCurrentField)
{
    openForm();
    tTULBobj* gadget = m_inst->forms().front()->children()[1];
    ASSERT_EQ(m_inst->forms().current(), gadget);
    m_log.clear();
    EXTfldval off;
    off.setLong(0);
    ASSERT_TRUE(gadget->setProperty(-514, *off.getFldVal()));
    EXPECT_EQ(m_log.lines("0x403").size(), 1u) << m_log.text(); // 1027
    EXPECT_EQ(m_inst->forms().current(), nullptr);
    EXTfldval enabled;
    ASSERT_TRUE(gadget->getProperty(-514, *enabled.getFldVal()));
    // Booleans as the value library keeps them (1 false, 2 true), so that
    // components reading them as numbers get 0 and 1.
    EXPECT_EQ(enabled.getBool(nullptr), 1);
    EXPECT_EQ(enabled.getLong(), 0);
    m_log.clear();
    gadget->setEnabled(true);
    EXPECT_EQ(m_log.lines("0x402").size(), 1u); // 1026
    EXTfldval again;
    ASSERT_TRUE(gadget->getProperty(-514, *again.getFldVal()));
    EXPECT_EQ(again.getBool(nullptr), 2);
    EXPECT_EQ(again.getLong(), 1);
    // Active and visible read the same way.
    for (const qshort id : { qshort { -506 }, qshort { -446 } }) {
        EXTfldval state;
        ASSERT_TRUE(gadget->getProperty(id, *state.getFldVal()));
        EXPECT_EQ(state.getLong(), 1) << id;
    }
}

} // namespace

namespace {

TEST_F(RemoteFormTest, HostFocusGoesToTheCurrentField)
{
    // The host window gains the keyboard focus (message 0x7009 with 1): the
    // instance notes it and the current field takes the focus, so that
    // typed characters reach it; the host window losing the focus to that
    // field is no loss for the instance.
    openForm();
    tTULBform* form = m_inst->forms().front();
    ASSERT_NE(form, nullptr);
    tTULBobj* current = m_inst->forms().current();
    ASSERT_NE(current, nullptr);
    SetFocus(m_hostWindow);
    ASSERT_EQ(GetFocus(), m_hostWindow);
    SendMessageW(form->window(), 0x7009, 1, 0);
    EXPECT_EQ(GetFocus(), current->window());
    EXPECT_TRUE(m_inst->forms().chainState().hostHasFocus());
    SendMessageW(form->window(), 0x7009, 0, 0);
    EXPECT_TRUE(m_inst->forms().chainState().hostHasFocus());
    // Losing it to a window outside the form clears the note.
    SetFocus(nullptr);
    SendMessageW(form->window(), 0x7009, 0, 0);
    EXPECT_FALSE(m_inst->forms().chainState().hostHasFocus());
}

} // namespace

namespace {

TEST_F(RemoteFormTest, TypedCharacterReachesTheFieldsComponentAsAKey)
{
    // A character typed into a field window (WM_CHAR, which the window
    // layer routes only for windows that ask for every message) reaches
    // the component as a key down carrying the character.
    openForm();
    HWND entry = m_inst->forms().front()->children()[0]->window();
    ASSERT_NE(entry, nullptr);
    m_log.clear();
    SendMessageW(entry, WM_CHAR, 'x', 0);
    const std::vector<std::string> keys = m_log.lines("0x100");
    ASSERT_EQ(keys.size(), 1u) << m_log.text();
    EXPECT_NE(keys[0].find("win=" + std::to_string(reinterpret_cast<intptr_t>(entry))), std::string::npos);
}

TEST_F(RemoteFormTest, ServerNotifyRowReachesTheFieldsComponent)
{
    openForm();
    tTULBobj* entry = m_inst->forms().front()->children().at(0);
    m_log.clear();
    respondToEvent({
        { qlong { 17 }, qlong { 1 }, qlong { 1 }, qlong { 77 }, qlong { -5 } },
        { qlong { 17 }, qlong { 1 }, qlong { 9 }, qlong { 1 }, qlong { 1 } }, // no such field
        { qlong { 17 }, qlong { 3 }, qlong { 1 }, qlong { 1 }, qlong { 1 } }, // no such form
    });
    // ECM_SERVERNOTIFY (0x400000) with c4 and c5, to the entry only.
    const std::vector<std::string> notified = m_log.lines("0x400000");
    ASSERT_EQ(notified.size(), 1u) << m_log.text();
    const std::string window = std::to_string(static_cast<long>(reinterpret_cast<intptr_t>(entry->window())));
    EXPECT_EQ(notified[0], "0x400000 win=" + window + " wp=77 lp=-5");
    for (const HostCall& call : m_host.calls)
        EXPECT_GE(call.type, 100) << "request of type " << call.type;
}

} // namespace
