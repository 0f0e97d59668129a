// The debugger end to end: the browser stand-in runs the real plug-in
// against the application server peer over loopback HTTP. The peer opens a
// form whose push button has a client method and announces a debugging
// session; it plays the debugger: every type 25 request (event start 114,
// stop 113) is answered with a type 26 result holding the debugger's
// orders (rows 102 to 107), which tulbmain hands to the executive.

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "browser.h"
#include "browser_forms.h"

#include "vx/win_user.h"
#include "vx/window_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace vx::browser;

namespace {

using appserver::ListCell;
using appserver::ListRow;
using browserforms::assembled;

constexpr uint32_t kWaitMilliseconds = 20000;
constexpr int32_t kFormNumber = 1;
constexpr int32_t kButtonField = 1;
constexpr int32_t kMethodId1 = 7;
constexpr int32_t kMethodId2 = 8;
// A local variable of type integer, as a method line's definitions give it.
constexpr int32_t kPackedInteger = 26 << 16;

std::string pluginFile()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return std::string(folder ? folder : ".") + "/np_tulb.so";
}

// A method line: c1 name, c3 the command bytes, c4 its local variables
// (three integers), c7 number, c8 further identifier 0, c9 and c10 the two
// method identifiers the debugger sees.
ListRow methodLine(const char* name, const char* text, int32_t number)
{
    ListRow line(10);
    line[0] = ListCell::of(name);
    line[2] = ListCell::ofBinary(assembled(text));
    line[3] = ListCell::ofList({ { ListCell::of(kPackedInteger), ListCell::of("a") },
        { ListCell::of(kPackedInteger), ListCell::of("b") }, { ListCell::of(kPackedInteger), ListCell::of("c") } });
    line[6] = ListCell::of(number);
    line[7] = ListCell::of(0);
    line[8] = ListCell::of(kMethodId1);
    line[9] = ListCell::of(kMethodId2);
    return line;
}

// The button's event method (lines 1 to 6): a count, a command stepping
// passes over, a call of the form's method 5, a loop, and the end.
constexpr const char* kClickMethod = "Calculate L1 as 1\n"
                                     "Command 145\n"
                                     "Do method 5 kind 77 returns L2\n"
                                     "For L3 from 1 to 2\n"
                                     "  Calculate L1 as L1 + 1\n"
                                     "End for\n";
constexpr const char* kFormMethod = "Calculate L1 as 20\n"
                                    "Quit method L1\n";

appserver::FormLayout debuggedForm()
{
    appserver::FormLayout form;
    form.formNumber = kFormNumber;
    form.width = 300;
    form.height = 120;
    form.fields = { { 11, "go", "wobrel", "Push Button", "", 20, 20, 120, 30, {}, { -5 } } };
    // Line 1: the form's own methods; line 2: the button's (class 0).
    form.methodTable = ListCell::ofList({
        { ListCell::of(0), ListCell::of(0), ListCell::ofList({ methodLine("Helper", kFormMethod, 5) }) },
        { ListCell::of(0), ListCell::of(0), ListCell::ofList({ methodLine("$event", kClickMethod, 300) }) },
    });
    return form;
}

// What the debugger heard: one entry per type 25 request.
struct Heard {
    int32_t request = 0; // 113, 112, 114, ...
    int32_t field = 0;
    int32_t methodId1 = 0;
    int32_t line = 0;
    int32_t serial = 0;
    // A stop's snapshot: columns, and per frame its line and locals.
    size_t snapshotColumns = 0;
    std::vector<int32_t> frameLines;
    std::vector<std::vector<int32_t>> frameLocals;
};

int32_t integerOf(const ListCell& cell)
{
    return cell.kind == ListCell::Kind::Integer ? cell.integer : 0;
}

// The peer as the debugger: its answers to type 25 are queued order rows;
// with none queued it answers "run" (107 with 0).
class DebuggerPeer {
public:
    appserver::ScriptedResponse respond(const appserver::LoggedRequest& request)
    {
        std::lock_guard guard(m_lock);
        const uint16_t type = request.frame.messageType;
        if (type == 1) {
            std::vector<ListRow> rows = appserver::openFormRows(debuggedForm(), 5, 6, { "Liberation Sans" });
            // Row 1's c6 bit 0: a debugging session.
            rows[0].resize(6);
            rows[0][5] = ListCell::of(1);
            // The task definitions (core data): methods run once they came.
            rows.push_back({ ListCell::of(28), ListCell::empty(), ListCell::empty(), ListCell::empty(),
                ListCell::ofList({ { ListCell::empty(), ListCell::empty() } }) });
            return appserver::ScriptedResponse::rows(2, rows);
        }
        if (type != 25 || !request.list)
            return appserver::ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});
        m_heard.push_back(heard(*request.list));
        std::vector<ListRow> orders { { ListCell::of(107), ListCell::of(0) } };
        if (!m_answers.empty()) {
            orders = m_answers.front()(m_heard.back());
            m_answers.pop_front();
        }
        return appserver::ScriptedResponse::rows(26, orders);
    }

    // The orders that answer the next request, or made from what it said.
    using Answer = std::function<std::vector<ListRow>(const Heard&)>;
    void answer(Answer answer)
    {
        std::lock_guard guard(m_lock);
        m_answers.push_back(std::move(answer));
    }
    void answer(std::vector<ListRow> orders)
    {
        answer([orders = std::move(orders)](const Heard&) { return orders; });
    }
    std::vector<Heard> heard()
    {
        std::lock_guard guard(m_lock);
        return m_heard;
    }
    void forget()
    {
        std::lock_guard guard(m_lock);
        m_heard.clear();
        m_answers.clear();
    }

private:
    static Heard heard(const appserver::DecodedList& list)
    {
        Heard out;
        for (const ListRow& row : list.rows) {
            if (row.empty())
                continue;
            const int32_t code = integerOf(row[0]);
            if (code == 106 && row.size() >= 2 && row[1].kind == ListCell::Kind::List) {
                for (const ListRow& frame : row[1].rows) {
                    out.snapshotColumns = frame.size();
                    out.frameLines.push_back(frame.size() >= 7 ? integerOf(frame[6]) : -1);
                    std::vector<int32_t> locals;
                    if (!frame.empty() && frame[0].kind == ListCell::Kind::List && !frame[0].rows.empty())
                        for (const ListCell& cell : frame[0].rows.front())
                            locals.push_back(integerOf(cell));
                    out.frameLocals.push_back(locals);
                }
            } else if (code >= 108 && code <= 114) {
                out.request = code;
                if (row.size() >= 7) {
                    out.field = integerOf(row[2]);
                    out.methodId1 = integerOf(row[3]);
                    out.serial = integerOf(row[4]);
                    out.line = integerOf(row[5]);
                }
            }
        }
        return out;
    }

    std::mutex m_lock;
    std::deque<Answer> m_answers;
    std::vector<Heard> m_heard;
};

std::vector<ListRow> order(int32_t command)
{
    return { { ListCell::of(107), ListCell::of(command) } };
}

// A breakpoint row (102 lasting, 103 one-shot, 104 one-shot in one frame)
// on a line of the button's method.
ListRow breakpoint(int32_t row, int32_t line)
{
    return { ListCell::of(row), ListCell::of(kFormNumber), ListCell::of(kButtonField), ListCell::of(kMethodId1),
        ListCell::of(0), ListCell::of(line), ListCell::of(kMethodId2) };
}

// The debugger's edit of the stopped frame (row 106): its locals become
// the given values.
ListRow writeBack(const Heard& stopped, const std::vector<int32_t>& locals)
{
    ListRow values;
    for (int32_t value : locals)
        values.push_back(ListCell::of(value));
    ListRow line(9);
    line[0] = ListCell::ofList({ values });
    line[1] = ListCell::ofList({});
    line[2] = ListCell::of(kFormNumber);
    line[5] = ListCell::of(stopped.serial);
    return { ListCell::of(106), ListCell::ofList({ line }) };
}

// Go to a line of the stopped frame (row 101).
ListRow goToLine(const Heard& stopped, int32_t line)
{
    return { ListCell::of(101), ListCell::of(kFormNumber), ListCell::of(kButtonField), ListCell::of(kMethodId1),
        ListCell::of(stopped.serial), ListCell::of(line), ListCell::of(kMethodId2) };
}

class DebuggerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server.setDefaultResponder(
            [this](const appserver::LoggedRequest& request) { return m_peer.respond(request); });
        ASSERT_TRUE(m_server.start()) << m_server.lastError();
        std::string error;
        m_browser = Browser::open(pluginFile(), BrowserOptions(), error);
        ASSERT_TRUE(m_browser) << error;
        PageDescription page;
        page.parameters = { { "WebServerUrl", "127.0.0.1:" + std::to_string(m_server.httpPort()) },
            { "WebServerScript", "/vimox/run" }, { "VimoxClass", "wDebugged" } };
        m_page = m_browser->createInstance(page, error);
        ASSERT_TRUE(m_page) << error;
        ASSERT_TRUE(
            m_browser->runUntil([this] { return settled() && !m_server.requests().empty(); }, kWaitMilliseconds));
    }

    void TearDown() override
    {
        m_browser.reset();
        m_server.stop();
    }

    bool settled() { return m_page->pendingRequests() == 0; }

    // Clicks the button and runs until the debugger heard `count` requests
    // and nothing is outstanding.
    std::vector<Heard> clickAndDebug(size_t count)
    {
        POINT point { 60, 35 };
        ClientToScreen(m_page->window(), &point);
        vxInputMouseClick(point.x, point.y, VX_MOUSE_LEFT);
        EXPECT_TRUE(m_browser->runUntil([&] { return m_peer.heard().size() >= count && settled(); }, kWaitMilliseconds))
            << "heard " << m_peer.heard().size();
        // The methods run while the plug-in takes the last answer: a further
        // request would be outstanding (or heard) by the time it settled.
        return m_peer.heard();
    }

    static std::vector<int32_t> stops(const std::vector<Heard>& heard)
    {
        std::vector<int32_t> lines;
        for (const Heard& entry : heard)
            if (entry.request == 113)
                lines.push_back(entry.line);
        return lines;
    }

    appserver::AppServer m_server;
    DebuggerPeer m_peer;
    std::unique_ptr<Browser> m_browser;
    PageInstance* m_page = nullptr;
};

TEST_F(DebuggerEndToEnd, StepIntoStopsBeforeEachCommandButThePassedOneAndTheEnds)
{
    // Event start: step into; then at every stop: step on.
    for (int i = 0; i < 10; ++i)
        m_peer.answer(order(2));
    const std::vector<Heard> heard = clickAndDebug(10);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().request, 114);
    // The button's lines 1, 3 (the call), the called method's 1 and 2,
    // then 4 to 6 with the loop's body and End for twice; never line 2
    // (command 145) and never a method's end.
    EXPECT_EQ(stops(heard), (std::vector<int32_t> { 1, 3, 1, 2, 4, 5, 6, 5, 6 }));
    for (const Heard& entry : heard) {
        if (entry.request != 113)
            continue;
        EXPECT_EQ(entry.snapshotColumns, 9u);
        EXPECT_EQ(entry.methodId1, kMethodId1);
    }
    // One snapshot line per frame: two inside the called method.
    ASSERT_GE(heard.size(), 5u);
    EXPECT_EQ(heard[3].frameLines, (std::vector<int32_t> { 1, 4 }));
    // Resuming ran each stopped command once: at the loop, L1 is 1 and the
    // called method's 20 is in L2.
    ASSERT_GE(heard.size(), 6u);
    ASSERT_FALSE(heard[5].frameLocals.empty());
    EXPECT_EQ(heard[5].frameLocals[0], (std::vector<int32_t> { 1, 20, 0 }));
}

TEST_F(DebuggerEndToEnd, StepOverDoesNotStopInsideTheCalledMethod)
{
    m_peer.answer(order(2)); // event start
    m_peer.answer(order(2)); // line 1
    m_peer.answer(order(3)); // line 3, the call: step over
    m_peer.answer(order(0)); // line 4: run to the end
    const std::vector<Heard> heard = clickAndDebug(4);
    EXPECT_EQ(stops(heard), (std::vector<int32_t> { 1, 3, 4 }));
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[3].frameLines.size(), 1u) << "the stop is in the button's method";
    EXPECT_EQ(heard[3].frameLocals[0], (std::vector<int32_t> { 1, 20, 0 }));
}

TEST_F(DebuggerEndToEnd, AOneShotBreakpointGoesWhenItFires)
{
    // At the event's start: a one-shot breakpoint on the loop's body, run.
    m_peer.answer({ breakpoint(103, 5), { ListCell::of(107), ListCell::of(0) } });
    m_peer.answer(order(0));
    const std::vector<Heard> heard = clickAndDebug(2);
    EXPECT_EQ(stops(heard), (std::vector<int32_t> { 5 })) << "the body runs twice, the breakpoint fired once";
}

TEST_F(DebuggerEndToEnd, EndEndsTheMethodsNotTheBrowser)
{
    m_peer.answer(order(2)); // event start
    m_peer.answer(order(6)); // line 1: end
    std::vector<Heard> heard = clickAndDebug(2);
    EXPECT_EQ(stops(heard), (std::vector<int32_t> { 1 }));
    EXPECT_EQ(heard.size(), 2u) << "nothing ran after the end";

    // The plug-in and its instance go on: the next click debugs again.
    m_peer.forget();
    m_peer.answer(order(2));
    m_peer.answer(order(0));
    heard = clickAndDebug(2);
    EXPECT_EQ(stops(heard), (std::vector<int32_t> { 1 }));
}

} // namespace

namespace {

TEST_F(DebuggerEndToEnd, EditedVariablesAndGoToLineReachTheStoppedFrame)
{
    m_peer.answer(order(2)); // event start
    m_peer.answer(order(2)); // line 1
    // At the call (L1 is 1): L1 becomes 40, step into.
    m_peer.answer([](const Heard& stopped) {
        return std::vector<ListRow> { writeBack(stopped, { 40, 0, 0 }), order(2)[0] };
    });
    m_peer.answer(order(2)); // the called method's line 1
    m_peer.answer(order(2)); // its line 2
    // Back at line 4: go to line 1 again, which sets L1 to 1.
    m_peer.answer([](const Heard& stopped) { return std::vector<ListRow> { goToLine(stopped, 1), order(2)[0] }; });
    m_peer.answer(order(0));
    const std::vector<Heard> heard = clickAndDebug(7);
    // After going to line 1 the thread resumes there: line 1 runs (as the
    // stopped command would have), line 2 is passed over, line 3 stops.
    EXPECT_EQ(stops(heard), (std::vector<int32_t> { 1, 3, 1, 2, 4, 3 }));
    ASSERT_EQ(heard.size(), 7u);
    ASSERT_EQ(heard[3].frameLocals.size(), 2u);
    EXPECT_EQ(heard[3].frameLocals[1], (std::vector<int32_t> { 40, 0, 0 })) << "the caller's edited L1";
    EXPECT_EQ(heard[5].frameLocals[0], (std::vector<int32_t> { 40, 20, 0 }));
    EXPECT_EQ(heard[6].frameLocals[0], (std::vector<int32_t> { 1, 20, 0 }));
}

TEST_F(DebuggerEndToEnd, ReportEveryCommandReportsWithoutStopping)
{
    // Flags (row 105): report every command; run.
    m_peer.answer({ { ListCell::of(105), ListCell::of(0), ListCell::of(1) }, order(0)[0] });
    const std::vector<Heard> heard = clickAndDebug(11);
    std::vector<int32_t> reported;
    for (const Heard& entry : heard)
        if (entry.request == 112)
            reported.push_back(entry.line);
    EXPECT_EQ(reported, (std::vector<int32_t> { 1, 2, 3, 1, 2, 4, 5, 6, 5, 6 }));
    EXPECT_TRUE(stops(heard).empty());
}

} // namespace
