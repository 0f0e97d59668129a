// Notation end to end: vxbrowser with the real plug-in opens a form of the
// application server peer over loopback HTTP whose Copy button has a click
// method (from the method assembler, with notation paths). The method reads
// the Name entry's variable through notation, sets the Copy entry's
// variable, adds two lines to a list instance variable (which holds one),
// writes its line count (3) into the Count entry's variable and redraws the form through
// notation. PNG snapshots before and after the click show the new texts.

#include "browser_forms.h"
#include "browser_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using namespace browserforms;
using namespace browserrun;

// The button's click method, all through notation paths: [77] the form,
// [146] its instance variables (found by name), [44] adds a line, [620]
// the line count, [327] shows the variables in the fields.
const char* const kCopyMethod = "On 5\n"
                                "Calculate ~[77].[146].\"Copy\" as ~[77].[146].\"Name\"\n"
                                "Calculate L1 as ~[77].[146].\"Lines\".[44].('one')\n"
                                "Calculate L1 as ~[77].[146].\"Lines\".[44].('two')\n"
                                "Calculate ~[77].[146].\"Count\" as ~[77].[146].\"Lines\".[620]\n"
                                "Calculate L1 as ~[77].[327].(1, 1)\n";

appserver::FormLayout notationForm()
{
    appserver::FormLayout form;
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
    form.methodTable = eventMethodTable(kCopyMethod, { "line" });
    return form;
}

TEST(NotationEndToEnd, AClickMethodReadsAndSetsFieldsThroughNotation)
{
    appserver::AppServer server;
    std::mutex lock;
    server.setDefaultResponder([&lock](const appserver::LoggedRequest& request) {
        std::lock_guard guard(lock);
        const uint16_t type = request.frame.messageType;
        if (type == kConnect && request.list)
            return openFormWithCoreData(notationForm());
        return appserver::ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});
    });
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path folder = freshFolder("notation");
    const fs::path script = folder / "script.txt";
    // The click is handled on the client (its method runs at once), so no
    // step waits for the server after it.
    std::ofstream(script) << "wait\n"
                             "snapshot 01-form-open Name shows Ann; Copy and Count are empty\n"
                             "click 70 35\n"
                             "snapshot 02-clicked The click method copied Name and counted two lines\n";
    std::string out;
    std::string err;
    const int status = runBrowser(
        peerPageArguments(server.httpPort(), "wNotation", script.string(), folder / "out"), folder / "logs", out, err);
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
