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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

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
constexpr uint16_t kDisconnect = 3;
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

// ---------------------------------------------------------------- a subform's kept pages

// A form whose one field is a keep-pages subform showing the page wPage:
// its first field (a push button, or a tree list whose expand method it
// is) runs a client method that starts the fading picture's fade and, in
// the runs with a box, shows a box. The fade's FadeFinished goes to the
// server, which answers it on the subform: another page, then
//   - keep pages off and another page again (the kept page is dropped),
//   - the first page's form number shown again and another page (the
//     kept page is replaced),
//   - the form's close (the kept page goes with its form).
// With the box open, the code of the kept page's field is running under
// the box: its objects go once the box has returned. Without a box nothing
// runs, and they go at once. Either way the run ends cleanly, and the
// requests that follow the answer are the same.

constexpr int32_t kOuterForm = 1;
constexpr int32_t kSubformField = 2;
constexpr int32_t kPageForm = 7;
constexpr int32_t kOtherForm = 8;
constexpr int32_t kKindSubform = 13;
constexpr int32_t kOptionKeepPages = 1 << 26;
constexpr size_t kAttrKind = 2;
constexpr size_t kAttrOptions = 13;
constexpr size_t kAttrClassName = 28;
constexpr int32_t kPropClassName = 539;
constexpr int32_t kPropKeepPages = 1042;
constexpr int32_t kEventExpand = 3;
constexpr int32_t kRowOpenClass = 4;
constexpr int32_t kRowSubformTarget = 5;
constexpr uint16_t kOpenSubform = 21;
// Where the subform lies on the outer form: the page's points are moved so
// much on the page window.
constexpr int kSubformLeft = 10;
constexpr int kSubformTop = 10;

enum class Answer { DropPages, ReplacePage, CloseForm };

struct KeptPageCase {
    const char* name;
    Answer answer;
    // The classes asked for after the answer, in order (a form whose
    // subform is gone asks for its class without naming the subform).
    std::vector<std::string> opensAfter;
};

std::vector<KeptPageCase> keptPageCases()
{
    return {
        { "dropped", Answer::DropPages, { "wOther", "wThird" } },
        { "replaced", Answer::ReplacePage, { "wOther", "wThird" } },
        { "with_its_form", Answer::CloseForm, { "wOther" } },
    };
}

// The opener: the field whose client method starts the fade.
enum class Opener { Button, TreeExpand };

ListRow subformObjectRow()
{
    ListRow row = appserver::formObjectRow({ 12, "pane", "", "", "", kSubformLeft, kSubformTop, 380, 240, {}, {} });
    ListRow& attributes = row[4].rows.at(0);
    attributes.resize(std::max(attributes.size(), kAttrClassName));
    attributes[kAttrKind - 1] = ListCell::of(kKindSubform);
    attributes[kAttrOptions - 1] = ListCell::of(kOptionKeepPages);
    attributes[kAttrClassName - 1] = ListCell::of("wPage");
    return row;
}

// The outer form: an entry, its start field, and the subform, which asks
// for wPage as it is made. (The subform itself has no component to let
// the focus go: as the start field it would keep the focus from the page.)
ListCell outerFormDefinition()
{
    FormLayout outer;
    outer.formNumber = kOuterForm;
    outer.width = 400;
    outer.height = 300;
    const FormFieldLayout note { 11, "note", "wobrel", "Single Line Edit", "", 10, 260, 120, 24, {}, {},
        kBorderSunken };
    ListCell definition = appserver::formDefinitionCell(outer);
    definition.rows.at(0).resize(4);
    definition.rows[0][3] = ListCell::ofList({ appserver::formObjectRow(note), subformObjectRow() });
    return definition;
}

// Starts the fade, and shows a box that waits for OK while the fade runs
// on when asked to.
std::string fadeMethod(Opener opener, bool box)
{
    std::string method = opener == Opener::Button ? "On 5\n" : "On 'evWTreeNodeExpand'\n";
    method += "Calculate L1 as ~[77].[151].\"loop\".$fadenow.()\n";
    if (box)
        method += "OK message 'The picture fades' title 'Fading'\n";
    return method;
}

// The page wPage: the opener and the fading picture.
FormLayout pageForm(Opener opener, bool box)
{
    FormLayout page;
    page.formNumber = kPageForm;
    page.width = 380;
    page.height = 240;
    // The opener takes the focus as the page opens, so that the click goes
    // straight to it.
    page.startField = -1;
    if (opener == Opener::Button) {
        page.fields.push_back({ 11, "show", "wobrel", "Push Button", "", 20, 20, 120, 30,
            { { kPropText, ListCell::of("Show") } }, { kClick } });
    } else {
        // One node with two children, closed: a click on its box expands it.
        std::vector<ListRow> nodes;
        const char* const paths[][2] = { { "Shop", "" }, { "Shop", "Tea" }, { "Shop", "Cake" } };
        int32_t ident = 1;
        for (const auto& path : paths)
            nodes.push_back({ ListCell::of(path[0]), ListCell::of(path[1]), ListCell::of(""), ListCell::of(0),
                ListCell::of(ident++), ListCell::of(0), ListCell::of(0), ListCell::of(0), ListCell::of(path[1]) });
        page.fields.push_back({ 11, "tree", "lindorv", "WebTree Control", "Tree", 20, 20, 160, 100,
            { { 5023, ListCell::of(1) } }, { kEventExpand }, kBorderSunken });
        page.variables.push_back({ "Tree", kListType, ListCell::ofList(nodes) });
    }
    page.fields.push_back({ 12, "loop", "vessaly", "Vessaly", "", 200, 20, 100, 75, { { 11, ListCell::of(20) } },
        { kFadeFinished }, kBorderSunken });
    page.methodTable = browserforms::eventMethodTable(fadeMethod(opener, box).c_str(), { "done" });
    return page;
}

// A page of no fields, numbered as asked.
FormLayout emptyPage(int32_t number)
{
    FormLayout page;
    page.formNumber = number;
    page.width = 380;
    page.height = 240;
    return page;
}

// Rows 5 and 4 that open the page in the subform.
std::vector<ListRow> pageRows(const FormLayout& page)
{
    return { { ListCell::of(kRowSubformTarget), ListCell::of(kOuterForm), ListCell::of(kSubformField) },
        appserver::openFormRows(page, 5, 6, {}).back() };
}

ListRow subformProperty(int32_t property, ListCell value)
{
    return { ListCell::of(kRowProperty), ListCell::of(kOuterForm), ListCell::of(kSubformField), ListCell::of(property),
        std::move(value) };
}

// The class a request asks for (its host parameter VimoxClass).
std::string requestedClass(const appserver::DecodedList& list)
{
    for (const ListRow& row : list.rows)
        for (size_t cell = 0; cell + 1 < row.size(); ++cell)
            if (row[cell].kind == ListCell::Kind::Character && row[cell].text == "VimoxClass"
                && row[cell + 1].kind == ListCell::Kind::Character)
                return row[cell + 1].text;
    return "";
}

bool namesTheSubform(const appserver::DecodedList& list)
{
    for (const ListRow& row : list.rows)
        if (row.size() >= 3 && isInteger(row[0], kRowSubformTarget) && isInteger(row[1], kOuterForm))
            return true;
    return false;
}

// The page server of the kept-page cases. The first FadeFinished is
// answered as the case says; each class a subform asks for is opened in
// it, and the classes asked for after the answer are noted.
class KeptPageServer {
public:
    KeptPageServer(const KeptPageCase& kind, Opener opener, bool box, fs::path signal)
        : m_kind(kind)
        , m_opener(opener)
        , m_box(box)
        , m_signal(std::move(signal))
    {
    }

    bool watching() const { return m_signal.watching(); }

    appserver::ScriptedResponse respond(const appserver::LoggedRequest& request)
    {
        std::lock_guard guard(m_lock);
        const uint16_t type = request.frame.messageType;
        if (type == browserforms::kConnect && request.list) {
            std::vector<ListRow> rows = appserver::openFormRows(FormLayout {}, 5, 6, { "Liberation Sans" });
            rows.back() = { ListCell::of(kRowOpenClass), ListCell::of(kOuterForm), outerFormDefinition() };
            rows.insert(rows.begin() + 1, browserforms::coreDataRow());
            return appserver::ScriptedResponse::rows(browserforms::kConnect + 1, rows);
        }
        if (type == kOpenSubform && request.list) {
            const std::string name = requestedClass(*request.list);
            if (m_answered)
                m_opensAfter.push_back(name);
            if (!namesTheSubform(*request.list))
                return appserver::ScriptedResponse::rows(kOpenSubform + 1, {});
            const FormLayout page = name == "wPage" ? pageForm(m_opener, m_box)
                                                    : emptyPage(name == "wOther" ? kOtherForm : kOtherForm + 1);
            return appserver::ScriptedResponse::rows(kOpenSubform + 1, pageRows(page));
        }
        if (type == browserforms::kEvent && request.list && !m_answered && fadeFinished(*request.list)) {
            m_answered = true;
            m_boxWasOpen = m_signal.wait(std::chrono::milliseconds(0));
            return appserver::ScriptedResponse::rows(browserforms::kEvent + 1, answer());
        }
        return appserver::ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});
    }

    bool answered() const
    {
        std::lock_guard guard(m_lock);
        return m_answered;
    }
    bool boxWasOpen() const
    {
        std::lock_guard guard(m_lock);
        return m_boxWasOpen;
    }
    std::vector<std::string> opensAfter() const
    {
        std::lock_guard guard(m_lock);
        return m_opensAfter;
    }

private:
    static bool fadeFinished(const appserver::DecodedList& list)
    {
        for (const ListRow& row : list.rows)
            if (row.size() >= 4 && isInteger(row[0], kRowComponentEvent) && isInteger(row[1], kPageForm)
                && isInteger(row[2], 2))
                return true;
        return false;
    }

    // Another page first: wPage is kept, the code under the box being in it.
    std::vector<ListRow> answer() const
    {
        std::vector<ListRow> rows { subformProperty(kPropClassName, ListCell::of("wOther")) };
        switch (m_kind.answer) {
        case Answer::DropPages:
            rows.push_back(subformProperty(kPropKeepPages, ListCell::of(0)));
            rows.push_back(subformProperty(kPropClassName, ListCell::of("wThird")));
            break;
        case Answer::ReplacePage: {
            // A form of the kept page's number shown in the subform, then
            // kept in its turn in the kept page's place.
            const std::vector<ListRow> again = pageRows(emptyPage(kPageForm));
            rows.insert(rows.end(), again.begin(), again.end());
            rows.push_back(subformProperty(kPropClassName, ListCell::of("wThird")));
            break;
        }
        case Answer::CloseForm:
            rows.push_back({ ListCell::of(kRowCloseForm), ListCell::of(kOuterForm) });
            break;
        }
        return rows;
    }

    const KeptPageCase& m_kind;
    Opener m_opener;
    bool m_box;
    FileArrival m_signal;
    mutable std::mutex m_lock;
    bool m_answered = false;
    bool m_boxWasOpen = false;
    std::vector<std::string> m_opensAfter;
};

struct KeptPagePlayed {
    int status = -1;
    std::string err;
    bool answered = false;
    bool boxWasOpen = false;
    std::vector<std::string> opensAfter;
    std::string requests;
};

KeptPagePlayed playKeptPage(const KeptPageCase& kind, Opener opener, bool box)
{
    const std::string name = std::string("kept_page_") + kind.name + (opener == Opener::Button ? "_button" : "_tree")
        + (box ? "_box" : "_nobox");
    const fs::path folder = freshFolder(name);
    const fs::path out = folder / "out";
    fs::create_directories(out);
    KeptPageServer application(kind, opener, box, out / (std::string(kInsideLoop) + ".png"));
    appserver::AppServer server;
    server.setDefaultResponder(
        [&application](const appserver::LoggedRequest& request) { return application.respond(request); });
    KeptPagePlayed played;
    if (!application.watching()) {
        played.err = "cannot watch the snapshot folder";
        return played;
    }
    if (!server.start()) {
        played.err = server.lastError();
        return played;
    }
    // The button's middle, or the tree's first box, on the page window.
    const int x = kSubformLeft + (opener == Opener::Button ? 80 : 30);
    const int y = kSubformTop + (opener == Opener::Button ? 35 : 28);
    std::string script = "wait\nclick " + std::to_string(x) + " " + std::to_string(y) + "\n";
    if (box)
        script += std::string("snapshot ") + kInsideLoop + " The box is open\nwait\nanswer OK\n";
    else
        script += "wait\n";
    script += "pause 300\nsnapshot after The answer is taken\n";
    const fs::path scriptFile = folder / "script.txt";
    std::ofstream(scriptFile) << script;
    std::string output;
    played.status = runBrowser(
        peerPageArguments(server.httpPort(), "wKept", scriptFile.string(), out), folder / "logs", output, played.err);
    played.answered = application.answered();
    played.boxWasOpen = application.boxWasOpen();
    played.opensAfter = application.opensAfter();
    played.requests = describe(server.requests());
    return played;
}

// A kept-page case (by its place in keptPageCases()), the opener, and
// whether the opener's method shows a box.
class KeptPageClose : public ::testing::TestWithParam<std::tuple<size_t, Opener, bool>> { };

TEST_P(KeptPageClose, TheKeptPagesObjectsGoOnceTheCodeUnderTheBoxHasReturned)
{
    const auto [index, opener, box] = GetParam();
    const std::vector<KeptPageCase> cases = keptPageCases();
    const KeptPageCase& kind = cases.at(index);
    const KeptPagePlayed played = playKeptPage(kind, opener, box);
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_FALSE(sanitizerReported(played.err)) << played.err;
    ASSERT_TRUE(played.answered) << "the server answered the fade; the requests:\n" << played.requests;
    EXPECT_EQ(played.boxWasOpen, box) << "the answer came while the box was open";
    EXPECT_EQ(played.opensAfter, kind.opensAfter) << "the requests:\n" << played.requests;
}

INSTANTIATE_TEST_SUITE_P(Answers, KeptPageClose,
    ::testing::Combine(::testing::Range<size_t>(0, keptPageCases().size()),
        ::testing::Values(Opener::Button, Opener::TreeExpand), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<size_t, Opener, bool>>& param) {
        return std::string(keptPageCases().at(std::get<0>(param.param)).name)
            + (std::get<1>(param.param) == Opener::Button ? "_button" : "_treeExpand")
            + (std::get<2>(param.param) ? "_insideABox" : "_noBox");
    });

// ---------------------------------------------------------------- the page ended inside a loop

// The page ended as a browser's closed tab ends it, with the plug-in's
// code inside a loop: the file operations' save dialog, the printing
// control's job setup, and the client method's box with the fade running.
// The instance, its forms and their objects go once the loop has returned;
// after the end the page sends nothing but its disconnect.
struct EndedPlayed {
    int status = -1;
    std::string err;
    std::vector<uint16_t> types; // the request types as the server read them
    std::string requests;
};

// The answer to the connect that opens a form whose live object is its
// field named "loop".
appserver::ScriptedResponse openWithLiveLoop(const FormLayout& form)
{
    std::vector<ListRow> rows = appserver::openFormRows(form, 5, 6, { "Liberation Sans" });
    rows.insert(rows.begin() + 1, browserforms::coreDataRow());
    rows.push_back({ ListCell::of(kRowProperty), ListCell::of(form.formNumber), ListCell::of(0),
        ListCell::of(kPropLiveObject), ListCell::of("loop") });
    return appserver::ScriptedResponse::rows(browserforms::kConnect + 1, rows);
}

// Whatever the page asks beyond its connect gets an empty answer.
appserver::ScriptedResponse emptyAnswer(const appserver::LoggedRequest& request)
{
    return appserver::ScriptedResponse::rows(static_cast<uint16_t>(request.frame.messageType + 1), {});
}

EndedPlayed playEnded(const LoopKind& kind)
{
    const fs::path folder = freshFolder(std::string("modal_end_") + kind.name);
    const fs::path out = folder / "out";
    fs::create_directories(out);
    appserver::AppServer server;
    server.setDefaultResponder([&kind](const appserver::LoggedRequest& request) {
        if (request.frame.messageType == browserforms::kConnect && request.list)
            return openWithLiveLoop(closingForm(kind));
        return emptyAnswer(request);
    });
    EndedPlayed played;
    if (!server.start()) {
        played.err = server.lastError();
        return played;
    }
    std::string script = "wait\n";
    script += kind.open;
    script += std::string("snapshot ") + kInsideLoop + " The loop is open\n";
    script += "end\npause 300\n";
    const fs::path scriptFile = folder / "script.txt";
    std::ofstream(scriptFile) << script;
    std::string output;
    played.status = runBrowser(
        peerPageArguments(server.httpPort(), "wModal", scriptFile.string(), out), folder / "logs", output, played.err);
    for (const appserver::LoggedRequest& request : server.requests())
        played.types.push_back(request.frame.messageType);
    played.requests = describe(server.requests());
    played.err += "\ninside the loop: " + std::string(fs::exists(out / "inside.png") ? "yes" : "no");
    return played;
}

class PageEnded : public ::testing::TestWithParam<size_t> { };

TEST_P(PageEnded, TheInstanceGoesOnceTheLoopHasReturnedAndSendsNothingMore)
{
    const std::vector<LoopKind> kinds = loopKinds();
    const EndedPlayed played = playEnded(kinds.at(GetParam()));
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_FALSE(sanitizerReported(played.err)) << played.err;
    // The connect first and the disconnect last: no event, no request of a
    // form after the end.
    ASSERT_FALSE(played.types.empty()) << played.err;
    EXPECT_EQ(played.types.front(), browserforms::kConnect);
    EXPECT_EQ(played.types.back(), kDisconnect) << "the requests:\n" << played.requests;
    EXPECT_EQ(std::count(played.types.begin(), played.types.end(), kDisconnect), 1) << played.requests;
}

INSTANTIATE_TEST_SUITE_P(Loops, PageEnded, ::testing::Values(size_t { 0 }, size_t { 1 }, size_t { 5 }),
    [](const ::testing::TestParamInfo<size_t>& param) { return std::string(loopKinds().at(param.param).name); });

// ---------------------------------------------------------------- the page ended with a request out

// The page ended while a request of its is out, by the script's end (also
// inside the save dialog) and by the browser's own end of the run: the
// browser breaks the request off before it ends the page, and a request
// broken off so is no error. No box; the disconnect goes out at once (the
// server holds the request's answer until the disconnect comes, and the
// run ends cleanly); a wait after the end has nothing to wait for, also
// after a click that sent nothing.
struct RequestOutCase {
    const char* name;
    const char* script; // after the page has opened
};

std::vector<RequestOutCase> requestOutCases()
{
    return {
        { "script_end", "click 80 35\nend\nwait\n" },
        { "script_end_in_the_save_dialog",
            "click 80 35\nclick 80 85\nsnapshot inside The dialog is open\nend\nwait\n" },
        { "run_end", "click 80 35\n" },
        { "nothing_sent", "click 300 250\nend\nwait\n" },
    };
}

// The page server: the save dialog's form, and every event's answer held
// until the disconnect has come.
class HeldUntilDisconnect {
public:
    appserver::ScriptedResponse respond(const appserver::LoggedRequest& request)
    {
        const uint16_t type = request.frame.messageType;
        std::unique_lock lock(m_lock);
        m_arrived.push_back(type);
        if (type == browserforms::kConnect && request.list)
            return openWithLiveLoop(closingForm(loopKinds().at(0)));
        if (type == kDisconnect) {
            m_disconnected = true;
            m_changed.notify_all();
        } else if (type == browserforms::kEvent) {
            // A bound that turns a hang into a failure, never reached when
            // the disconnect comes.
            m_heldTooLong = !m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_disconnected; });
        }
        return emptyAnswer(request);
    }

    bool heldTooLong() const
    {
        std::lock_guard guard(m_lock);
        return m_heldTooLong;
    }
    // The requests' types in the order they came (the server's log has
    // them in the order they were answered).
    std::vector<uint16_t> arrived() const
    {
        std::lock_guard guard(m_lock);
        return m_arrived;
    }

private:
    mutable std::mutex m_lock;
    std::vector<uint16_t> m_arrived;
    std::condition_variable m_changed;
    bool m_disconnected = false;
    bool m_heldTooLong = false;
};

class PageEndedWithARequestOut : public ::testing::TestWithParam<size_t> { };

TEST_P(PageEndedWithARequestOut, TheBrokenOffRequestIsNoErrorAndTheDisconnectGoesAtOnce)
{
    const RequestOutCase kind = requestOutCases().at(GetParam());
    const fs::path folder = freshFolder(std::string("request_out_") + kind.name);
    const fs::path out = folder / "out";
    fs::create_directories(out);
    HeldUntilDisconnect application;
    appserver::AppServer server;
    server.setDefaultResponder(
        [&application](const appserver::LoggedRequest& request) { return application.respond(request); });
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path scriptFile = folder / "script.txt";
    std::ofstream(scriptFile) << "wait\n" << kind.script;
    std::string output;
    std::string err;
    const int status = runBrowser(
        peerPageArguments(server.httpPort(), "wModal", scriptFile.string(), out), folder / "logs", output, err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_FALSE(sanitizerReported(err)) << err;
    EXPECT_EQ(err.find("Error reading the response"), std::string::npos) << err;
    EXPECT_FALSE(application.heldTooLong()) << "the disconnect came while the answer was held";
    const std::vector<uint16_t> types = application.arrived();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), kDisconnect) << describe(server.requests());
    EXPECT_EQ(std::count(types.begin(), types.end(), kDisconnect), 1) << describe(server.requests());
}

INSTANTIATE_TEST_SUITE_P(Ends, PageEndedWithARequestOut, ::testing::Range<size_t>(0, requestOutCases().size()),
    [](const ::testing::TestParamInfo<size_t>& param) { return std::string(requestOutCases().at(param.param).name); });

// ---------------------------------------------------------------- ended twice

// The page ended, and ended again from inside the box its first end
// shows, as a browser does that destroys the page once more from inside
// the first destroy's loop. The box: the end waits for the connect that
// is still out, which the local server drops once the page's snapshot
// shows it is under way ("Error receiving from local server"). The second
// end does nothing, and the first ends the page once the box is answered.
TEST(PageEndedTwice, TheSecondEndOfAnEndingPageDoesNothing)
{
    const fs::path folder = freshFolder("ended_twice");
    const fs::path out = folder / "out";
    fs::create_directories(out);
    FileArrival snapshot(out / (std::string(kInsideLoop) + ".png"));
    ASSERT_TRUE(snapshot.watching());
    appserver::AppServer server;
    server.setDefaultResponder([&snapshot](const appserver::LoggedRequest& request) {
        if (request.frame.messageType == browserforms::kConnect) {
            snapshot.wait(std::chrono::seconds(60));
            return appserver::ScriptedResponse::faulty(appserver::FaultMode::CloseWithoutAnswer);
        }
        return emptyAnswer(request);
    });
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path scriptFile = folder / "script.txt";
    std::ofstream(scriptFile) << "snapshot " << kInsideLoop << " The page waits for its connect\nend\nend\nanswer OK\n";
    const std::vector<std::string> arguments { "--param", "VimoxServer=lib," + std::to_string(server.loopbackPort()),
        "--param", "VimoxClass=wModal", "--script", scriptFile.string(), "--out-dir", out.string(),
        (binFolder() / "np_tulb.so").string() };
    std::string output;
    std::string err;
    const int status = runBrowser(arguments, folder / "logs", output, err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_FALSE(sanitizerReported(err)) << err;
    EXPECT_NE(err.find("Error receiving from local server"), std::string::npos) << "the first end's box\n" << err;
}

// ---------------------------------------------------------------- a method under a box after the end

// The Show button's client method shows two boxes, one after the other.
// The page ends while the first is open, which closes it: the method stops
// where that box returns, and the second box never opens.
TEST(PageEndedUnderABox, TheMethodStopsWhereItsBoxReturns)
{
    const LoopKind kind = loopKinds().at(5);
    FormLayout form = closingForm(kind);
    form.methodTable = browserforms::eventMethodTable(
        "On 5\nOK message 'The first box' title 'First'\nOK message 'The second box' title 'Second'\n", { "done" });
    const fs::path folder = freshFolder("ended_under_a_box");
    const fs::path out = folder / "out";
    fs::create_directories(out);
    appserver::AppServer server;
    server.setDefaultResponder([&form](const appserver::LoggedRequest& request) {
        if (request.frame.messageType == browserforms::kConnect && request.list)
            return openWithLiveLoop(form);
        return emptyAnswer(request);
    });
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path scriptFile = folder / "script.txt";
    std::ofstream(scriptFile) << "wait\nclick 80 35\nsnapshot " << kInsideLoop << " The first box\nend\nwait\n";
    std::string output;
    std::string err;
    const int status = runBrowser(
        peerPageArguments(server.httpPort(), "wModal", scriptFile.string(), out), folder / "logs", output, err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_FALSE(sanitizerReported(err)) << err;
    EXPECT_NE(err.find("The first box"), std::string::npos) << err;
    EXPECT_EQ(err.find("The second box"), std::string::npos) << err;
}

// ---------------------------------------------------------------- a combo box's open list emptied

// A combo box over a named list, the form's live object, its list open
// while the answer to Send's click (held until the list is open) changes
// the list and refreshes the combo box: the open list shows the lines the
// list holds now, none when the server emptied it.
struct EmptiedListCase {
    const char* name;
    std::vector<std::string> lines; // the list's lines after the answer
};

class ComboListChanged : public ::testing::TestWithParam<size_t> {
public:
    static std::vector<EmptiedListCase> cases() { return { { "emptied", {} }, { "one_line", { "Tiny" } } }; }
};

TEST_P(ComboListChanged, TheOpenListShowsTheLinesTheListHoldsNow)
{
    const EmptiedListCase kind = ComboListChanged::cases().at(GetParam());
    FormLayout form;
    form.formNumber = kClosingForm;
    form.width = 400;
    form.height = 300;
    // A pale entry's colours, and the list it offers ($listname).
    std::vector<std::pair<int32_t, ListCell>> look = browserforms::entryLook();
    look.push_back({ 1, ListCell::of("Sizes") });
    form.fields
        = { sendButton(), { 12, "loop", "wobrel", "Combobox", "Choice", 20, 70, 160, 24, look, {}, kBorderSunken } };
    form.variables = { { "Sizes", kListType, sizes() }, { "Choice", kCharacterType, ListCell::of("Small") } };
    std::vector<ListRow> lines;
    for (const std::string& line : kind.lines)
        lines.push_back({ ListCell::of(line) });
    const std::vector<ListRow> answer {
        { ListCell::of(browserforms::kRowVariable), ListCell::of(kClosingForm), ListCell::of("Sizes"),
            ListCell::ofList({ { kCharacterType, "size" } }, lines) },
        { ListCell::of(browserforms::kRowRefresh), ListCell::of(kClosingForm), ListCell::of(2), ListCell::of(1),
            ListCell::of(1) },
    };
    const fs::path folder = freshFolder(std::string("combo_list_") + kind.name);
    const fs::path out = folder / "out";
    fs::create_directories(out);
    FileArrival open(out / (std::string(kInsideLoop) + ".png"));
    ASSERT_TRUE(open.watching());
    appserver::AppServer server;
    server.setDefaultResponder([&](const appserver::LoggedRequest& request) {
        const uint16_t type = request.frame.messageType;
        if (type == browserforms::kConnect && request.list)
            return openWithLiveLoop(form);
        if (type == browserforms::kEvent) {
            open.wait(std::chrono::seconds(60));
            return appserver::ScriptedResponse::rows(browserforms::kEvent + 1, answer);
        }
        return emptyAnswer(request);
    });
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path scriptFile = folder / "script.txt";
    std::ofstream(scriptFile) << "wait\nclick 80 35\nclick 172 82\nsnapshot " << kInsideLoop
                              << " The list is open\nwait\nsnapshot after The server changed the list\nkey escape\n";
    std::string output;
    std::string err;
    const int status = runBrowser(
        peerPageArguments(server.httpPort(), "wModal", scriptFile.string(), out), folder / "logs", output, err);
    EXPECT_EQ(status, 0) << err;
    EXPECT_FALSE(sanitizerReported(err)) << err;
    // The list's lines, 12 pixels high each, from one pixel below the field.
    const auto line = [](const fs::path& image, int number) {
        const int top = 70 + 24 + 1 + (number - 1) * 12;
        return darkPixels(image, 24, top, 170, top + 12);
    };
    EXPECT_GT(line(out / "inside.png", 3), 0) << "the open list shows the third line";
    for (int number = 1; number <= 3; ++number)
        EXPECT_EQ(line(out / "after.png", number) > 0, number <= static_cast<int>(kind.lines.size()))
            << "line " << number;
}

INSTANTIATE_TEST_SUITE_P(Answers, ComboListChanged, ::testing::Range<size_t>(0, ComboListChanged::cases().size()),
    [](const ::testing::TestParamInfo<size_t>& param) {
        return std::string(ComboListChanged::cases().at(param.param).name);
    });

} // namespace
