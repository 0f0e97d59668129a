// A form that the server closes while one of its fields is inside a loop
// of its own, end to end: vxbrowser with the real plug-in against a page
// server of the test's own. The field is the form's live object (row 10,
// property 1045), so that it still takes the mouse while a request is
// outstanding: a click on Send sends a request, the field opens its loop
// (the file operations' save dialog, the printing control's job setup, a
// drop list's open list, a held scroll bar), and the server answers the
// request with the form's close (row 36) only once the loop is open (the
// script's snapshot taken inside it tells the server). A message box is
// such a loop too: a push button's client method starts the fading
// picture's fade and shows a box, and the fade's FadeFinished goes to the
// server while the box is open; its answer closes the form under the
// click.
//
// Each loop is played twice: with the field's library kept loaded by a
// field of a second open form, and with the closing form holding the
// library's last field. Either way the form goes once its field's code
// has returned, and nothing is left running on what the close freed: the
// run ends cleanly, with no sanitizer report.

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "browser_forms.h"
#include "browser_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using appserver::FormFieldLayout;
using appserver::FormLayout;
using appserver::ListCell;
using appserver::ListRow;
using namespace browserrun;

constexpr int32_t kClick = -5;
constexpr int32_t kFadeFinished = 1;
constexpr int32_t kRowProperty = 10;
constexpr int32_t kRowCloseForm = 36;
constexpr int32_t kRowComponentEvent = 16;
// The form's live object, by number: the server names a form's own
// property n, the form takes it as its property -n.
constexpr int32_t kPropLiveObject = 1045;
constexpr int32_t kPropText = -444;
constexpr int32_t kPropVertScroll = -410;
constexpr int32_t kBorderSunken = 2;
constexpr int32_t kCharacterType = 21;
constexpr int32_t kListType = 29;
constexpr int32_t kClosingForm = 1;
constexpr int32_t kKeepingForm = 2;
constexpr int32_t kSendField = 1;
constexpr int32_t kLoopField = 2;
// Where the second form's field lies: beside the closing form's fields,
// which lie left of kClosingFieldsRight.
constexpr int kKeeperLeft = 250;
constexpr int kKeeperTop = 200;
constexpr int kClosingFieldsRight = 240;
// The name of the snapshot that the script takes inside the loop: the
// server holds its answer until the file is there.
constexpr const char* kInsideLoop = "inside";

// One kind of loop: the field that opens it, where its library's other
// field sits on the second form, the script lines that open the loop and
// those that end it. `sendFirst` clicks Send before the loop opens (its
// request is the one the close answers); otherwise the loop's own field
// raises the event that the close answers.
struct LoopKind {
    const char* name;
    FormFieldLayout field;
    FormFieldLayout keeper;
    const char* open;
    const char* end;
    bool sendFirst = true;
    // Inside a held press the script has no wait: the loop runs for a
    // while instead.
    bool heldPress = false;
};

FormFieldLayout sendButton()
{
    return { 11, "send", "wobrel", "Push Button", "", 20, 20, 120, 30, { { kPropText, ListCell::of("Send") } },
        { kClick } };
}

ListCell sizes()
{
    return ListCell::ofList({ { kCharacterType, "size" } },
        { { ListCell::of("Small") }, { ListCell::of("Medium") }, { ListCell::of("Large") } });
}

ListCell lines()
{
    std::vector<ListRow> rows;
    for (int line = 1; line <= 60; ++line)
        rows.push_back({ ListCell::of("Line " + std::to_string(line)) });
    return ListCell::ofList({ { kCharacterType, "item" } }, std::move(rows));
}

// The Show button's client method: the fading picture fades at once (its
// method 1, FadeNow), then a box waits for OK while the fade runs on.
const char* const kFadeAndShowBox = "On 5\n"
                                    "Calculate L1 as ~[77].[151].\"loop\".$fadenow.()\n"
                                    "OK message 'The picture fades' title 'Fading'\n";

std::vector<LoopKind> loopKinds()
{
    const FormFieldLayout fileKeeper { 21, "other", "cabrold", "Cabrold", "", kKeeperLeft, kKeeperTop, 120, 30,
        { { kPropText, ListCell::of("Other") } }, {} };
    const FormFieldLayout buttonKeeper { 21, "other", "wobrel", "Push Button", "", kKeeperLeft, kKeeperTop, 120, 30,
        { { kPropText, ListCell::of("Other") } }, {} };
    return {
        { "save_dialog",
            { 12, "loop", "cabrold", "Cabrold", "", 20, 70, 120, 30,
                // Save mode ($action 2) through the dialog, with data to write.
                { { kPropText, ListCell::of("Save...") }, { 3001, ListCell::of(2) },
                    { 3006, ListCell::of("closed.txt") }, { 3018, ListCell::of("data") } },
                { 2001, 2003 } },
            fileKeeper, "click 80 85\n", "answer Cancel\n" },
        { "job_setup",
            // The report previewed ($action 2) with the job setup shown
            // before printing; the toolbar's Print button opens it.
            { 12, "loop", "plintor", "Printing Control", "", 20, 60, 360, 230,
                { { 3007, ListCell::of("Closed report") },
                    { 3002, ListCell::ofBinary(appserver::DemoApplication::report()) }, { 3001, ListCell::of(2) } },
                {} },
            { 21, "other", "plintor", "Printing Control", "", kKeeperLeft, kKeeperTop, 140, 90, {}, {} },
            "click 48 80\n", "answer Cancel\n" },
        { "drop_list", { 12, "loop", "wobrel", "Droplist", "Sizes", 20, 70, 160, 24, {}, { kClick }, kBorderSunken },
            buttonKeeper, "click 172 82\n", "key escape\n" },
        { "scroll_bar",
            { 12, "loop", "wobrel", "List", "Items", 20, 70, 150, 120, { { kPropVertScroll, ListCell::of(1) } }, {},
                kBorderSunken },
            buttonKeeper, "press 160 80\n", "release\n", true, true },
        { "edit_menu",
            // A right click in the entry opens its edit menu, a popup menu
            // that waits in a loop of its own.
            { 12, "loop", "wobrel", "Single Line Edit", "Note", 20, 70, 160, 24, {}, {}, kBorderSunken }, buttonKeeper,
            "click 80 82 right\n", "key escape\n" },
        { "message_box",
            // Show: its click runs the client method (it is the form's
            // start field, so the click goes straight to it).
            { 12, "loop", "vessaly", "Vessaly", "", 200, 20, 100, 75, { { 11, ListCell::of(20) } }, { kFadeFinished },
                kBorderSunken },
            buttonKeeper, "click 80 35\n", "answer OK\n", false },
    };
}

// The closing form: Send (or Show, whose click runs the client method)
// and the loop's field; bound to the variables the fields name.
FormLayout closingForm(const LoopKind& kind)
{
    FormLayout form;
    form.formNumber = kClosingForm;
    form.width = 400;
    form.height = 300;
    FormFieldLayout first = sendButton();
    if (!kind.sendFirst) {
        first.name = "show";
        first.storedProperties = { { kPropText, ListCell::of("Show") } };
        form.methodTable = browserforms::eventMethodTable(kFadeAndShowBox, { "done" });
    }
    form.fields = { first, kind.field };
    form.variables = {
        { "Sizes", kListType, sizes() },
        { "Items", kListType, lines() },
        { "Note", kCharacterType, ListCell::of("") },
    };
    return form;
}

FormLayout keepingForm(const LoopKind& kind)
{
    FormLayout form;
    form.formNumber = kKeepingForm;
    form.width = 400;
    form.height = 300;
    form.fields = { kind.keeper };
    return form;
}

bool isInteger(const ListCell& cell, int32_t value)
{
    return cell.kind == ListCell::Kind::Integer && cell.integer == value;
}

// Wakes when a file comes into being in its folder, which must exist: the
// browser writes a snapshot under a fresh name and renames it into place,
// so the wait is for that rename, not a poll on a clock.
class FileArrival {
public:
    explicit FileArrival(fs::path file)
        : m_file(std::move(file))
        , m_watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_watch >= 0)
            ::inotify_add_watch(m_watch, m_file.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileArrival()
    {
        if (m_watch >= 0)
            ::close(m_watch);
    }
    FileArrival(const FileArrival&) = delete;
    FileArrival& operator=(const FileArrival&) = delete;

    bool watching() const { return m_watch >= 0; }

    // Whether the file is there, waiting for it at most `bound`: a run that
    // never writes it fails rather than hangs.
    bool wait(std::chrono::milliseconds bound) const
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!fs::exists(m_file)) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_watch < 0)
                return false;
            pollfd ready { m_watch, POLLIN, 0 };
            if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) {
                char events[4096];
                while (::read(m_watch, events, sizeof events) > 0) { }
            }
        }
        return true;
    }

private:
    fs::path m_file;
    int m_watch;
};

// The page server: its connect opens the keeping form (when asked for)
// and, in front of it, the closing form, whose live object is the loop's
// field. The request the close answers is held until the script's
// snapshot inside the loop is written.
class ClosingServer {
public:
    ClosingServer(const LoopKind& kind, bool keep, fs::path signal)
        : m_kind(kind)
        , m_keep(keep)
        , m_signal(std::move(signal))
    {
    }

    bool watching() const { return m_signal.watching(); }

    appserver::ScriptedResponse respond(const appserver::LoggedRequest& request)
    {
        const uint16_t type = request.frame.messageType;
        if (type == browserforms::kConnect && request.list) {
            std::vector<ListRow> rows = appserver::openFormRows(closingForm(m_kind), 5, 6, { "Liberation Sans" });
            rows.insert(rows.begin() + 1, browserforms::coreDataRow());
            if (m_keep) {
                // The keeping form first: the form opened last is in front.
                for (const ListRow& row : appserver::openFormRows(keepingForm(m_kind), 5, 6, {}))
                    if (!row.empty() && isInteger(row[0], 4)) {
                        rows.insert(rows.end() - 1, row);
                        break;
                    }
            }
            rows.push_back({ ListCell::of(kRowProperty), ListCell::of(kClosingForm), ListCell::of(0),
                ListCell::of(kPropLiveObject), ListCell::of("loop") });
            return appserver::ScriptedResponse::rows(browserforms::kConnect + 1, rows);
        }
        if (type == browserforms::kEvent && request.list && closesTheForm(*request.list)) {
            if (m_kind.sendFirst) {
                // Held until the loop is open, with a generous bound so
                // that a run that never opens it fails rather than hangs.
                m_loopWasOpen = m_signal.wait(std::chrono::seconds(60));
            } else {
                m_loopWasOpen = m_signal.wait(std::chrono::milliseconds(0));
            }
            m_closed = true;
            return appserver::ScriptedResponse::rows(
                browserforms::kEvent + 1, { { ListCell::of(kRowCloseForm), ListCell::of(kClosingForm) } });
        }
        return appserver::ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});
    }

    bool closed() const { return m_closed; }
    bool loopWasOpen() const { return m_loopWasOpen; }

private:
    // Send's click, or the fading picture's FadeFinished, on the closing
    // form, when it is not closed already.
    bool closesTheForm(const appserver::DecodedList& list) const
    {
        if (m_closed)
            return false;
        for (const ListRow& row : list.rows) {
            if (row.size() < 4 || !isInteger(row[0], kRowComponentEvent) || !isInteger(row[1], kClosingForm))
                continue;
            const int32_t field = m_kind.sendFirst ? kSendField : kLoopField;
            if (isInteger(row[2], field))
                return true;
        }
        return false;
    }

    const LoopKind& m_kind;
    bool m_keep;
    FileArrival m_signal;
    std::atomic<bool> m_closed { false };
    std::atomic<bool> m_loopWasOpen { false };
};

struct Played {
    int status = -1;
    std::string err;
    bool closed = false;
    bool loopWasOpen = false;
    // Dark (drawn) pixels of the last snapshot where the closing form's
    // fields were, and where the second form's field is.
    int closingFormInk = -1;
    int keepingFormInk = -1;
    // The requests as the server read them, for a failure's message: the
    // message type, then each event row's form, field and event.
    std::string requests;
};

std::string describe(const std::vector<appserver::LoggedRequest>& requests)
{
    std::string text;
    for (const appserver::LoggedRequest& request : requests) {
        text += "type " + std::to_string(request.frame.messageType);
        if (request.list)
            for (const ListRow& row : request.list->rows)
                if (row.size() >= 4 && isInteger(row[0], kRowComponentEvent))
                    text += " event(" + std::to_string(row[1].integer) + "," + std::to_string(row[2].integer) + ","
                        + (row[3].kind == ListCell::Kind::Character ? row[3].text : std::to_string(row[3].integer))
                        + ")";
        text += "\n";
    }
    return text;
}

Played play(const LoopKind& kind, bool keep)
{
    const std::string name = std::string("modal_close_") + kind.name + (keep ? "_kept" : "_last");
    const fs::path folder = freshFolder(name);
    // The user's printer, one that spools: the job setup offers it.
    const fs::path settings = fs::path(std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : "") / "settings";
    fs::create_directories(settings);
    std::ofstream(settings / "win.ini") << "[windows]\ndevice=Test Printer,vxspool,SPOOL1\n[PrinterPorts]\n"
                                           "Test Printer=vxspool,SPOOL1\n[Printer Test Printer]\nResolution=150\n";
    const fs::path out = folder / "out";
    // The folder exists before the run, so that the server can watch it.
    fs::create_directories(out);
    ClosingServer application(kind, keep, out / (std::string(kInsideLoop) + ".png"));
    appserver::AppServer server;
    server.setDefaultResponder(
        [&application](const appserver::LoggedRequest& request) { return application.respond(request); });
    Played played;
    if (!application.watching()) {
        played.err = "cannot watch the snapshot folder";
        return played;
    }
    if (!server.start()) {
        played.err = server.lastError();
        return played;
    }
    std::string script = "wait\n";
    if (kind.sendFirst)
        script += "click 80 35\n";
    script += kind.open;
    script += std::string("snapshot ") + kInsideLoop + " The loop is open\n";
    // Inside a held press the answer arrives while the loop runs on.
    script += kind.heldPress ? "pause 3000\n" : "wait\n";
    script += kind.end;
    script += "pause 300\nsnapshot after The form is closed\n";
    const fs::path scriptFile = folder / "script.txt";
    std::ofstream(scriptFile) << script;
    std::string output;
    played.status = runBrowser(
        peerPageArguments(server.httpPort(), "wModal", scriptFile.string(), out), folder / "logs", output, played.err);
    played.closed = application.closed();
    played.loopWasOpen = application.loopWasOpen();
    played.requests = describe(server.requests());
    played.closingFormInk = darkPixels(out / "after.png", 0, 0, kClosingFieldsRight, 300);
    played.keepingFormInk = darkPixels(out / "after.png", kKeeperLeft, kKeeperTop, 400, 300);
    return played;
}

bool sanitizerReported(const std::string& err)
{
    return err.find("AddressSanitizer") != std::string::npos || err.find("runtime error") != std::string::npos
        || err.find("LeakSanitizer") != std::string::npos;
}

// A loop kind (by its place in loopKinds()) and whether a second form
// keeps the field's library loaded.
class ModalClose : public ::testing::TestWithParam<std::tuple<size_t, bool>> { };

TEST_P(ModalClose, TheFormGoesOnceTheLoopOfItsFieldHasReturned)
{
    const auto [index, keep] = GetParam();
    const std::vector<LoopKind> kinds = loopKinds();
    const LoopKind& kind = kinds.at(index);
    const Played played = play(kind, keep);
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_FALSE(sanitizerReported(played.err)) << played.err;
    EXPECT_TRUE(played.closed) << "the server closed the form; the requests:\n" << played.requests;
    EXPECT_TRUE(played.loopWasOpen) << "while the loop was open";
    // The form went, as a form the server closes goes: the second form
    // shows in its place. (A page left without a form is not drawn again,
    // so only the case with a second form shows it.)
    if (keep) {
        EXPECT_EQ(played.closingFormInk, 0) << "the closed form still shows";
        EXPECT_GT(played.keepingFormInk, 0) << "the second form shows";
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, ModalClose,
    ::testing::Combine(::testing::Range<size_t>(0, loopKinds().size()), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& param) {
        return std::string(loopKinds().at(std::get<0>(param.param)).name)
            + (std::get<1>(param.param) ? "_keptByAnotherForm" : "_lastField");
    });

} // namespace
