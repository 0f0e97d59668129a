// Notation end to end: vxbrowser with the real plug-in opens a form of the
// application server peer over loopback HTTP whose Copy button has a click
// method (from the method assembler, with notation paths). The method reads
// the Name entry's variable through notation, sets the Copy entry's
// variable, adds two lines to a list instance variable (which holds one),
// writes its line count (3) into the Count entry's variable and redraws the form through
// notation. PNG snapshots before and after the click show the new texts.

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

constexpr uint16_t kConnect = 1;
constexpr uint16_t kEvent = 5;
constexpr int32_t kRowCoreData = 28;
constexpr int32_t kIntegerColumn = 26 << 16;
constexpr int32_t kCharacterType = 21;
constexpr int32_t kIntegerType = 26;
constexpr int32_t kListType = 29;
constexpr int32_t kClick = -5;
constexpr int32_t kButtonField = 1;

std::vector<uint8_t> assembled(const char* text)
{
    const methodasm::Assembly assembly = methodasm::assembleMethod(text);
    EXPECT_EQ(assembly.error, "") << "line " << assembly.errorLine;
    return assembly.bytes;
}

// The button's click method, all through notation paths: [77] the form,
// [146] its instance variables (found by name), [44] adds a line, [620]
// the line count, [327] shows the variables in the fields.
const char* const kCopyMethod = "On 5\n"
                                "Calculate ~[77].[146].\"Copy\" as ~[77].[146].\"Name\"\n"
                                "Calculate L1 as ~[77].[146].\"Lines\".[44].('one')\n"
                                "Calculate L1 as ~[77].[146].\"Lines\".[44].('two')\n"
                                "Calculate ~[77].[146].\"Count\" as ~[77].[146].\"Lines\".[620]\n"
                                "Calculate L1 as ~[77].[327].(1, 1)\n";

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

appserver::FormSpec notationForm()
{
    appserver::FormSpec form;
    form.formNumber = 1;
    form.width = 340;
    form.height = 140;
    form.startField = kButtonField;
    form.fields = {
        { 11, "copy", "wobrel", "Push Button", "", 20, 20, 100, 30, { { -444, ListCell::of("Copy") } }, { kClick } },
        { 12, "name", "wobrel", "Single Line Edit", "Name", 140, 23, 90, 24, entryLook(), {}, 2 },
        { 13, "copied", "wobrel", "Single Line Edit", "Copy", 140, 60, 90, 24, entryLook(), {}, 2 },
        { 14, "count", "wobrel", "Single Line Edit", "Count", 140, 97, 90, 24, entryLook(), {}, 2 },
    };
    form.variables = {
        { "Name", kCharacterType, ListCell::of("Ann") },
        { "Copy", kCharacterType, ListCell::of("") },
        { "Count", kIntegerType, ListCell::of(0) },
        { "Lines", kListType, ListCell::ofList({ { ListCell::of("zero") } }) },
    };
    std::vector<ListRow> localLines { { ListCell::of(kIntegerColumn), ListCell::of("line") } };
    const ListRow method { ListCell::of("$event"), ListCell::empty(), ListCell::ofBinary(assembled(kCopyMethod)),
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

TEST(NotationEndToEnd, AClickMethodReadsAndSetsFieldsThroughNotation)
{
    appserver::AppServer server;
    std::mutex lock;
    server.setDefaultResponder([&lock](const appserver::LoggedRequest& request) {
        std::lock_guard guard(lock);
        const uint16_t type = request.frame.messageType;
        if (type == kConnect && request.list) {
            std::vector<ListRow> rows = appserver::openFormRows(notationForm(), 5, 6, { "Liberation Sans" });
            rows.insert(rows.begin() + 1, coreDataRow());
            return appserver::ScriptedResponse::rows(kConnect + 1, rows);
        }
        return appserver::ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});
    });
    ASSERT_TRUE(server.start()) << server.lastError();
    const char* data = std::getenv("VIMOX_DATA_DIR");
    const fs::path folder = (data ? fs::path(data) : fs::temp_directory_path()) / "notation";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path script = folder / "script.txt";
    // The click is handled on the client (its method runs at once), so no
    // step waits for the server after it.
    std::ofstream(script) << "wait\n"
                             "snapshot 01-form-open Name shows Ann; Copy and Count are empty\n"
                             "click 70 35\n"
                             "snapshot 02-clicked The click method copied Name and counted two lines\n";
    std::string out;
    std::string err;
    const int status = runBrowser({ "--param", "WebServerUrl=127.0.0.1:" + std::to_string(server.httpPort()),
                                      "--param", "WebServerScript=/vimox/run", "--param", "VimoxClass=wNotation",
                                      "--script", script.string(), "--out-dir", (folder / "out").string(),
                                      (binFolder() / "np_tulb.so").string() },
        folder / "logs", out, err);
    ASSERT_EQ(status, 0) << err;
    for (const appserver::LoggedRequest& request : server.requests())
        EXPECT_NE(request.frame.messageType, kEvent) << "the click went to the server";

    const fs::path before = folder / "out" / "01-form-open.png";
    const fs::path after = folder / "out" / "02-clicked.png";
    // Name shows Ann before and after; Copy and Count fill in with the click.
    EXPECT_GT(darkPixels(before, 144, 27, 226, 45), 10);
    EXPECT_EQ(darkPixels(before, 144, 64, 226, 82), 0);
    EXPECT_EQ(darkPixels(before, 144, 101, 226, 119), 0);
    EXPECT_GT(darkPixels(after, 144, 64, 226, 82), 10) << err;
    EXPECT_GT(darkPixels(after, 144, 101, 226, 119), 3) << err;
    // The copy reads as the name did.
    EXPECT_EQ(darkPixels(after, 144, 64, 226, 82), darkPixels(after, 144, 27, 226, 45));
}

} // namespace
