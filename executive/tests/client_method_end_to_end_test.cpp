// A client method end to end: vxbrowser with the real plug-in opens a form
// of the application server peer over loopback HTTP whose push button has
// an event method (method 300, from the method assembler). The connect
// result carries the core data (row 28). A scripted click selects the
// method's On block for the click; it sums 1 to 5 with a For loop, shows
// the sum and a two-line text in OK boxes, assigns the sum to an instance
// variable and calls a method the client does not have: the server gets it
// as type 11 with row 22, and with it the assigned variable as changed data
// (row 18). The server's result (row 23 with 42) goes into the caller's
// variable and the method goes on to show it. The click itself never
// reaches the server. Each step is a PNG snapshot.

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "method_assembler.h"

#include <gtest/gtest.h>
#include <png.h>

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
constexpr uint16_t kEvent = 5;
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

// Pixels darker than mid grey (drawn text) in a rectangle of a PNG file;
// -1 when the file cannot be read.
int darkPixels(const fs::path& path, int left, int top, int right, int bottom)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return -1;
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    const int width = static_cast<int>(png.width);
    const int height = static_cast<int>(png.height);
    const bool ok = png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr) != 0;
    png_image_free(&png);
    if (!ok)
        return -1;
    int count = 0;
    for (int y = top; y < bottom && y < height; ++y)
        for (int x = left; x < right && x < width; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            if (p[0] < 100 && p[1] < 100 && p[2] < 100)
                ++count;
        }
    return count;
}

std::vector<uint8_t> assembled(const char* text)
{
    const methodasm::Assembly assembly = methodasm::assembleMethod(text);
    EXPECT_EQ(assembly.error, "") << "line " << assembly.errorLine;
    return assembly.bytes;
}

// The button's event method. L1 the sum, L2 the loop variable, L3 the
// server method's answer; instance variable 1 (Total) gets the sum.
const char* const kButtonMethod = "On 3\n"
                                  "OK message 'wrong block'\n"
                                  "On 5\n"
                                  "Calculate L1 as 0\n"
                                  "For L2 from 1 to 5\n"
                                  "Calculate L1 as L1 + L2\n"
                                  "End for\n"
                                  "OK message L1\n"
                                  "OK message 'a//b'\n"
                                  "Calculate I1 as L1\n"
                                  "Do method $serverSide with L1 returns L3\n"
                                  "OK message L3 title 'Answer'\n"
                                  "On default\n"
                                  "OK message 'default block'\n";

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

TEST(ClientMethodEndToEnd, ClickRunsTheEventMethodWhichCallsTheServerWithTheChangedVariable)
{
    appserver::AppServer server;
    ClientMethodApplication application;
    server.setDefaultResponder([&application](const appserver::LoggedRequest& request) {
        return application.respond(request);
    });
    ASSERT_TRUE(server.start()) << server.lastError();
    const char* data = std::getenv("VIMOX_DATA_DIR");
    const fs::path folder = (data ? fs::path(data) : fs::temp_directory_path()) / "client_method";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path script = folder / "script.txt";
    std::ofstream(script) << "wait\n"
                             "snapshot 01-form-open The form with its Sum button, which has a client method\n"
                             "click 80 35\n"
                             "wait\n"
                             "snapshot 02-clicked The click ran the button's method: boxes, a server call; Total shows 15\n";
    std::string out;
    std::string err;
    const int status = runBrowser({ "--param", "WebServerUrl=127.0.0.1:" + std::to_string(server.httpPort()),
                                      "--param", "WebServerScript=/vimox/run", "--param", "VimoxClass=wSum",
                                      "--script", script.string(), "--out-dir", (folder / "out").string(),
                                      (binFolder() / "np_tulb.so").string() },
        folder / "logs", out, err);
    ASSERT_EQ(status, 0) << err;

    // The boxes, in order: the sum, the two lines, the server's answer.
    const size_t sum = err.find("15");
    const size_t lines = err.find("a\r\nb");
    const size_t answer = err.find("\"Answer\": 42");
    EXPECT_NE(sum, std::string::npos) << err;
    EXPECT_NE(lines, std::string::npos) << err;
    EXPECT_NE(answer, std::string::npos) << err;
    EXPECT_LT(sum, lines);
    EXPECT_LT(lines, answer);
    EXPECT_EQ(err.find("wrong block"), std::string::npos) << err;
    EXPECT_EQ(err.find("default block"), std::string::npos) << err;

    // Connect asked for core data; then the method call, and no event.
    const std::vector<appserver::LoggedRequest> requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].frame.messageType, kConnect);
    const appserver::LoggedRequest* call = nullptr;
    for (const appserver::LoggedRequest& request : requests) {
        EXPECT_NE(request.frame.messageType, kEvent) << "the click went to the server";
        if (request.frame.messageType == kMethodCall)
            call = &request;
    }
    ASSERT_NE(call, nullptr);
    // Total is the form's first variable: identifier 1.
    const ListRow* changed = findRow(*call, kRowVariable, 1);
    ASSERT_NE(changed, nullptr) << "the assigned Total did not come with the call";
    ASSERT_GE(changed->size(), 4u);
    EXPECT_EQ(changed->at(3).integer, 15);
    const ListRow* method = findRow(*call, kRowMethodCall);
    ASSERT_NE(method, nullptr);
    ASSERT_GE(method->size(), 5u);
    EXPECT_EQ(method->at(1).integer, 1); // the form's number
    EXPECT_GE(method->at(3).integer, 1); // the thread's serial number
    // c5: line 1 the call (kind 0, the name), line 2 the argument.
    ASSERT_EQ(method->at(4).kind, ListCell::Kind::List);
    ASSERT_EQ(method->at(4).rows.size(), 2u);
    EXPECT_EQ(method->at(4).rows[0].at(1).text, "$serverSide");
    EXPECT_EQ(method->at(4).rows[1].at(0).integer, 15);

    // The Total field is empty before the click and shows 15 after it (the
    // server's row 11 after the call).
    EXPECT_EQ(darkPixels(folder / "out" / "01-form-open.png", 184, 27, 256, 45), 0);
    EXPECT_GT(darkPixels(folder / "out" / "02-clicked.png", 184, 27, 256, 45), 10);
}

} // namespace
