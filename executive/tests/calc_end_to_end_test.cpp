// Calculations end to end: vxbrowser with the real plug-in opens a form of
// the application server peer over loopback HTTP whose push button has an
// event method that calculates with pattern, date, text and format
// functions and assigns the results to two instance variables; its call of
// a server method carries both as changed data (rows 18), which is what
// the peer checks.

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "method_assembler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using appserver::ListCell;
using appserver::ListRow;

constexpr uint16_t kConnect = 1;
constexpr uint16_t kMethodCall = 11;
constexpr int32_t kRowVariable = 18;
constexpr int32_t kRowMethodCall = 22;
constexpr int32_t kRowMethodResult = 23;
constexpr int32_t kRowCoreData = 28;
// The value library's integer type, in a column's packed information
// (bits 16 to 23).
constexpr int32_t kIntegerColumn = 26 << 16;
constexpr int32_t kCharacterType = 21;
constexpr int32_t kIntegerType = 26;
constexpr int32_t kClick = -5;
constexpr int32_t kButtonField = 1;
constexpr int32_t kTotalField = 2;
constexpr int32_t kRowRefresh = 11;

fs::path binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? fs::path(folder) : fs::current_path();
}

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

int runBrowser(const std::vector<std::string>& arguments, const fs::path& logFolder, std::string& out,
    std::string& err)
{
    const std::string program = (binFolder() / "vxbrowser").string();
    std::vector<std::string> words { program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    fs::create_directories(logFolder);
    const fs::path outFile = logFolder / "vxbrowser.out";
    const fs::path errFile = logFolder / "vxbrowser.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    const bool exited = waitpid(child, &status, 0) == child && WIFEXITED(status);
    out = readFile(outFile);
    err = readFile(errFile);
    return exited ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> assembled(const char* text)
{
    const methodasm::Assembly assembly = methodasm::assembleMethod(text);
    EXPECT_EQ(assembly.error, "") << "line " << assembly.errorLine;
    return assembly.bytes;
}

// The button's event method: Total (instance variable 1) gets a pattern
// position and a day, Note (2) a text of formatted parts.
const char* const kButtonMethod
    = "On 5\n"
      "Calculate I1 as patternMatch('cat', 'a cat.', 0, 1) * 100 + dayOfMonth(dateFromText('2024-06-14', 'y-M-D'))\n"
      "Calculate I2 as concatenate(formatPairs(1234.5, 'N2,'), ' ', upperText('ok'), ' ', "
      "monthOfYear(addMonths(dateFromText('2024-01-31', 'y-M-D'), 1)), ' ', "
      "dayOfMonth(dateFromText('2024-06-22', 'y-M-D')), ' ', replaceAll('a-b', '-', '+'))\n"
      "Do method $serverSide with I1 returns L3\n";

// A pale blue entry with the window text colour (solid pattern), as the
// demo's entries are stored.
std::vector<std::pair<int32_t, ListCell>> entryLook()
{
    constexpr int32_t kBackPattern = -417;
    constexpr int32_t kBackColour = -416;
    constexpr int32_t kForeColour = -464;
    constexpr int32_t kTextColour = -721;
    constexpr int32_t kWindowText = static_cast<int32_t>(0x80000008u);
    return { { kBackPattern, ListCell::of(1) }, { kBackColour, ListCell::of(0x00FFF0E6) },
        { kForeColour, ListCell::of(kWindowText) }, { kTextColour, ListCell::of(kWindowText) } };
}

appserver::FormSpec clientMethodForm()
{
    appserver::FormSpec form;
    form.formNumber = 1;
    form.width = 300;
    form.height = 120;
    form.startField = kButtonField;
    form.fields = {
        { 11, "sum", "wobrel", "Push Button", "", 20, 20, 140, 30, { { -444, ListCell::of("Sum") } }, { kClick } },
        { 12, "total", "wobrel", "Single Line Edit", "Total", 180, 23, 80, 24, entryLook(), {}, 2 },
    };
    form.variables = {
        { "Total", kIntegerType, ListCell::of(0) },
        { "Note", kCharacterType, ListCell::of("") },
    };
    // c1 name, c3 the command bytes, c4 the locals (packed column
    // information, name), c7 the method number, c8 0, c9 and c10 its
    // identifiers.
    std::vector<ListRow> localLines;
    for (const char* name : { "sum", "i", "answer" })
        localLines.push_back({ ListCell::of(kIntegerColumn), ListCell::of(name) });
    const ListRow method { ListCell::of("$event"), ListCell::empty(), ListCell::ofBinary(assembled(kButtonMethod)),
        ListCell::ofList(localLines), ListCell::empty(), ListCell::empty(), ListCell::of(300), ListCell::of(0),
        ListCell::of(300), ListCell::of(0) };
    form.methodTable = ListCell::ofList({
        { ListCell::of(0), ListCell::of(0), ListCell::ofList({}) },
        { ListCell::of(0), ListCell::of(0), ListCell::ofList({ method }) },
    });
    return form;
}

// The core data: the task definitions row (constants, event parameter
// names, hash variable names), all empty here.
ListRow coreDataRow()
{
    return { ListCell::of(kRowCoreData), ListCell::of(1), ListCell::empty(), ListCell::empty(),
        ListCell::ofList({ { ListCell::ofList({}), ListCell::ofList({}), ListCell::ofList({}) } }) };
}

class ClientMethodApplication {
public:
    appserver::ScriptedResponse respond(const appserver::LoggedRequest& request)
    {
        std::lock_guard guard(m_lock);
        const uint16_t type = request.frame.messageType;
        if (type == kConnect && request.list) {
            std::vector<ListRow> rows = appserver::openFormRows(clientMethodForm(), 5, 6, { "Liberation Sans" });
            rows.insert(rows.begin() + 1, coreDataRow());
            return appserver::ScriptedResponse::rows(kConnect + 1, rows);
        }
        if (type == kMethodCall && request.list) {
            // Row 22 names the method and the waiting thread (c4); the
            // answer goes back in row 23 to that thread.
            for (const ListRow& row : request.list->rows) {
                if (row.size() >= 4 && row[0].kind == ListCell::Kind::Integer && row[0].integer == kRowMethodCall)
                    // The answer, and the total field shows its variable.
                    return appserver::ScriptedResponse::rows(kMethodCall + 1,
                        { { ListCell::of(kRowMethodResult), row[1], row[2], row[3],
                              ListCell::ofList({ { ListCell::of(42) } }) },
                            { ListCell::of(kRowRefresh), row[1], ListCell::of(kTotalField), ListCell::of(1),
                                ListCell::of(1) } });
            }
        }
        return appserver::ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});
    }

private:
    std::mutex m_lock;
};

// The first row with that code whose column 3 (when given) is that value.
const ListRow* findRow(const appserver::LoggedRequest& request, int32_t code, int32_t column3 = 0)
{
    if (!request.list)
        return nullptr;
    for (const ListRow& row : request.list->rows)
        if (!row.empty() && row[0].kind == ListCell::Kind::Integer && row[0].integer == code
            && (column3 == 0 || (row.size() >= 3 && row[2].integer == column3)))
            return &row;
    return nullptr;
}

TEST(CalculationEndToEnd, FunctionResultsReachTheServerAsChangedVariables)
{
    appserver::AppServer server;
    ClientMethodApplication application;
    server.setDefaultResponder([&application](const appserver::LoggedRequest& request) {
        return application.respond(request);
    });
    ASSERT_TRUE(server.start()) << server.lastError();
    const char* data = std::getenv("VIMOX_DATA_DIR");
    const fs::path folder = (data ? fs::path(data) : fs::temp_directory_path()) / "calculation_end_to_end";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path script = folder / "script.txt";
    std::ofstream(script) << "wait\n"
                             "click 80 35\n"
                             "wait\n"
                             "snapshot 01-clicked The click ran the button's calculations and called the server\n";
    std::string out;
    std::string err;
    const int status = runBrowser({ "--param", "WebServerUrl=127.0.0.1:" + std::to_string(server.httpPort()),
                                      "--param", "WebServerScript=/vimox/run", "--param", "VimoxClass=wSum",
                                      "--script", script.string(), "--out-dir", (folder / "out").string(),
                                      (binFolder() / "np_tulb.so").string() },
        folder / "logs", out, err);
    ASSERT_EQ(status, 0) << err;

    const appserver::LoggedRequest* call = nullptr;
    const std::vector<appserver::LoggedRequest> requests = server.requests();
    for (const appserver::LoggedRequest& request : requests)
        if (request.frame.messageType == kMethodCall)
            call = &request;
    ASSERT_NE(call, nullptr) << err;
    const ListRow* total = findRow(*call, kRowVariable, 1);
    ASSERT_NE(total, nullptr) << "Total did not come with the call";
    ASSERT_GE(total->size(), 4u);
    // A product is a number; the row carries it as the variable holds it.
    const ListCell& value = total->at(3);
    EXPECT_EQ(value.kind == ListCell::Kind::Integer ? value.integer : value.number, 314);
    const ListRow* note = findRow(*call, kRowVariable, 2);
    ASSERT_NE(note, nullptr) << "Note did not come with the call";
    ASSERT_GE(note->size(), 4u);
    EXPECT_EQ(note->at(3).text, "1,234.50 OK February 22nd a+b");
}

} // namespace
