// The demo end to end: vxbrowser with the real plug-in opens the demo form
// application of the application server peer over loopback HTTP, plays the
// demo's run script (type a name, tick the box, choose a colour, click the
// button) and
// writes a snapshot of every step and the page that shows them. The test
// checks the requests as the server decoded them, the page, and the
// snapshots' pixels where the fields are.

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "browser_run.h"
#include "demo_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using appserver::ListCell;
using namespace browserrun;

bool isInteger(const ListCell& cell, int32_t value)
{
    return cell.kind == ListCell::Kind::Integer && cell.integer == value;
}

// Pixels of one colour in the fading picture of the Pictures form.
int skyPixels(const Image& image, uint8_t red, uint8_t green, uint8_t blue)
{
    int count = 0;
    for (int y = 22; y < 168; ++y)
        for (int x = 282; x < 478; ++x) {
            const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
            count += p[0] == red && p[1] == green && p[2] == blue;
        }
    return count;
}

TEST(FormDemo, ScriptedRunTypesTicksClicksAndShowsTheAnswer)
{
    appserver::AppServer server;
    appserver::DemoApplication application;
    serveDemo(server, application);
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path folder = freshFolder("form_demo");
    // The user's file folder, where the report's save button writes.
    const fs::path saved
        = fs::path(std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : "") / "files/orders.csv";
    fs::remove(saved);
    writeDemoPrinter();
    std::string out;
    std::string err;
    const int status = runBrowser(demoPageArguments(server.httpPort(), VX_DEMO_SCRIPT, folder),
        folder.parent_path() / "form_demo_logs", out, err);
    ASSERT_EQ(status, 0) << err;
    EXPECT_NE(out.find((folder / "index.html").string()), std::string::npos) << out;
    // Row 20's text was shown through the error callback: a message box
    // titled by the row's third column.
    EXPECT_NE(err.find("\"Greeting\": Hello Ann, you agreed, you chose green"), std::string::npos) << err;
    // The Sum button's client method showed its sum in a box of its own.
    EXPECT_NE(err.find("\"Sum of 1 to 5\": 15"), std::string::npos) << err;
    // The other forms' client methods: the grid's quantities after the edit
    // of one cell added up through list notation, the code matched by a
    // regular expression, and a date three months on (clamped to the end
    // of February).
    EXPECT_NE(err.find("\"Total quantity\": 16"), std::string::npos) << err;
    EXPECT_NE(err.find("The code AB-123 is well formed"), std::string::npos) << err;
    EXPECT_NE(err.find("on February 28th, 2025"), std::string::npos) << err;

    // The click's request: header, the typed name, the ticked box and the
    // chosen colour (the radio group's second button, 1) as rows 18 by the
    // variables' identifiers, then row 16 for the click.
    const std::vector<appserver::LoggedRequest> requests = server.requests();
    // The first event request is the click on Send.
    const appserver::LoggedRequest* event = nullptr;
    for (const auto& request : requests)
        if (!event && request.accepted && request.frame.messageType == 5)
            event = &request;
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(event->list.has_value());
    const auto& rows = event->list->rows;
    ASSERT_GE(rows.size(), 3u);
    EXPECT_TRUE(isInteger(rows[0][0], 1) && isInteger(rows[0][1], 5) && isInteger(rows[0][2], 6)
        && isInteger(rows[0][3], 1) && isInteger(rows[0][5], 1));
    bool name = false;
    bool agreed = false;
    bool colour = false;
    bool click = false;
    for (const auto& row : rows) {
        if (row.size() >= 4 && isInteger(row[0], 18) && isInteger(row[1], 1)) {
            name = name || (isInteger(row[2], 1) && row[3].text == "Ann");
            agreed = agreed || (isInteger(row[2], 2) && isInteger(row[3], 1));
            colour = colour || (isInteger(row[2], 4) && isInteger(row[3], 1));
        }
        if (row.size() >= 5 && isInteger(row[0], 16)) {
            click = isInteger(row[1], 1) && isInteger(row[2], 3) && isInteger(row[3], 5)
                && row[4].kind == ListCell::Kind::List && row[4].rows.empty();
            EXPECT_TRUE(name && agreed && colour) << "the changed data goes before the event row";
        }
    }
    EXPECT_TRUE(name);
    EXPECT_TRUE(agreed);
    EXPECT_TRUE(colour);
    EXPECT_TRUE(click);

    // The tab bar's clicks reached the server from the form in front (tab
    // 2 from form 1, tab 3 from form 2), and so did the heading click on
    // the people list (field 3 of form 2, event 68, column 2).
    bool tabs = false;
    bool heading = false;
    for (const auto& request : requests)
        for (const auto& row : request.list ? request.list->rows : std::vector<appserver::ListRow> {}) {
            if (row.size() < 5 || !isInteger(row[0], 16) || row[4].kind != ListCell::Kind::List || row[4].rows.empty()
                || row[4].rows[0].size() < 2)
                continue;
            const ListCell& parameter = row[4].rows[0][1];
            tabs = tabs || (isInteger(row[1], 2) && isInteger(row[2], 5) && isInteger(parameter, 3));
            heading = heading
                || (isInteger(row[1], 2) && isInteger(row[2], 3) && isInteger(row[3], 68) && isInteger(parameter, 2));
        }
    EXPECT_TRUE(tabs);
    EXPECT_TRUE(heading);

    // The page shows the snapshots in order.
    const std::string page = readFile(folder / "index.html");
    const char* names[] = { "01-form-open.png", "02-text-typed.png", "03-box-ticked.png", "04-radio-chosen.png",
        "06-answer-applied.png", "09-lists-open.png", "12-heading-sorted.png", "15-date-calculation.png" };
    size_t at = 0;
    for (const char* file : names) {
        const size_t found = page.find(file, at);
        ASSERT_NE(found, std::string::npos) << file << "\n" << page;
        at = found;
    }
    // Each step's picture carries the step's number, so the files list in
    // the order and with the numbers of the page.
    int steps = 0;
    for (size_t figure = page.find("<figure id=\"step"); figure != std::string::npos;
         figure = page.find("<figure id=\"step", figure + 1)) {
        ++steps;
        const size_t image = page.find("<img src=\"", figure);
        ASSERT_NE(image, std::string::npos);
        const std::string number = (steps < 10 ? "0" : "") + std::to_string(steps);
        EXPECT_EQ(page.substr(image + 10, 3), number + "-") << "step " << steps;
    }
    EXPECT_EQ(steps, 22);

    // The report went to the spooler as a document named by its title:
    // the newest job of the user's spool folder.
    {
        const fs::path spool = fs::path(std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : "") / "spool";
        int newest = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(spool, error))
            newest = std::max(newest, std::atoi(entry.path().filename().c_str()));
        ASSERT_GT(newest, 0);
        const std::string job = readFile(spool / std::to_string(newest) / "job.txt");
        EXPECT_EQ(job.substr(0, job.find('\n')), "document Orders of the tea room");
    }

    // The fading picture's snapshots show it after its fade, never in the
    // middle of one: the day picture whole when the form opened, and after
    // "Day or night" the night picture with no band of the day left.
    Image opened;
    Image faded;
    ASSERT_TRUE(readPng(folder / "16-pictures-open.png", opened));
    ASSERT_TRUE(readPng(folder / "17-faded.png", faded));
    // (The skies as the picture's palette gives them; mid-fade, bands of
    // the fill colour cover most of them.)
    EXPECT_EQ(skyPixels(opened, 0, 0, 102), 0);
    EXPECT_GT(skyPixels(opened, 153, 204, 255), 9000);
    EXPECT_EQ(skyPixels(faded, 153, 204, 255), 0);
    EXPECT_GT(skyPixels(faded, 0, 0, 102), 9000);

    // Zoomed, the preview scrolls both ways: the corner between its scroll
    // bars, at the bottom right of the control (20,10)-(480,430), shows the
    // button face, though the control has no colours of its own, and is
    // not left black.
    Image zoomed;
    ASSERT_TRUE(readPng(folder / "21-report-zoomed.png", zoomed));
    EXPECT_EQ(zoomed.darkPixels(466, 416, 478, 428), 0);

    // "Save orders..." opened a save dialog (not an open dialog) in the
    // user's file folder, and the orders went into the file it offered.
    EXPECT_NE(page.find("On the screen: save file dialog &quot;Save As&quot;: Folder: " + saved.parent_path().string()),
        std::string::npos)
        << page;
    EXPECT_EQ(readFile(saved).rfind("item,qty,paid,size\nTea,3,yes,Medium\n", 0), 0u) << saved;

    // Both boxes were on the screen when their snapshots were taken, and
    // the answer steps closed them.
    EXPECT_NE(page.find("On the screen: message box &quot;Greeting&quot;: Hello Ann, you agreed, you chose green"),
        std::string::npos)
        << page;
    EXPECT_NE(page.find("On the screen: message box &quot;Sum of 1 to 5&quot;: 15"), std::string::npos) << page;
    EXPECT_LT(page.find("05-greeting-box.png"), page.find("06-answer-applied.png"));
    // The box's caption bar (dark blue) shows in the middle of the page
    // only while a box is open.
    const auto captionPixels = [](const Image& image) {
        int count = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
                count += p[2] > 90 && p[0] < 40 && p[1] < 60;
            }
        return count;
    };
    Image greetingBox;
    Image sumBox;
    Image done;
    ASSERT_TRUE(readPng(folder / "05-greeting-box.png", greetingBox));
    ASSERT_TRUE(readPng(folder / "07-client-method.png", sumBox));
    ASSERT_TRUE(readPng(folder / "08-done.png", done));
    EXPECT_GT(captionPixels(greetingBox), 1000);
    EXPECT_GT(captionPixels(sumBox), 1000);

    // Pixels: the name field (20,20)-(220,44) is empty at first and shows
    // the typed name; the greeting field (20,150)-(340,174) shows the
    // server's answer only at the end.
    Image open;
    Image typed;
    Image answered;
    ASSERT_TRUE(readPng(folder / names[0], open));
    ASSERT_TRUE(readPng(folder / names[1], typed));
    ASSERT_TRUE(readPng(folder / names[4], answered));
    EXPECT_EQ(open.darkPixels(22, 22, 218, 42), 0);
    EXPECT_GT(typed.darkPixels(22, 22, 218, 42), 10);
    EXPECT_EQ(typed.darkPixels(22, 152, 338, 172), 0);
    EXPECT_GT(answered.darkPixels(22, 152, 338, 172), 50);
    EXPECT_EQ(captionPixels(answered), 0);
    EXPECT_EQ(captionPixels(done), 0);

    // The check box (20,60)-(220,84) draws its box and text from the first
    // snapshot on, not only its background, and its cross once ticked.
    Image ticked;
    ASSERT_TRUE(readPng(folder / names[2], ticked));
    EXPECT_GT(open.darkPixels(20, 60, 120, 84), 20);
    EXPECT_GT(ticked.darkPixels(20, 60, 40, 84), open.darkPixels(20, 60, 40, 84));
    // The radio group (250,20)-(340,92): choosing Green moves the dot from
    // the first button to the second.
    Image chosen;
    ASSERT_TRUE(readPng(folder / names[3], chosen));
    EXPECT_GT(chosen.darkPixels(250, 38, 266, 53), open.darkPixels(250, 38, 266, 53));
    EXPECT_LT(chosen.darkPixels(250, 21, 266, 36), open.darkPixels(250, 21, 266, 36));

    // The tab bar's band right of the tabs (y 458) is light grey, the
    // colour its definition gives, on the first form and on the form a tab
    // click opened.
    Image lists;
    ASSERT_TRUE(readPng(folder / "09-lists-open.png", lists));
    for (const Image* image : { &open, &lists }) {
        int grey = 0;
        for (int x = 300; x < 630; ++x) {
            const uint8_t* p = &image->rgba[(static_cast<size_t>(458) * image->width + x) * 4];
            grey += p[0] == 0xDD && p[1] == 0xDD && p[2] == 0xDD;
        }
        EXPECT_EQ(grey, 330);
        // Above and below the band, right of the tabs, the bar's own
        // background, the button face: nothing dark.
        EXPECT_EQ(image->darkPixels(300, 440, 630, 445), 0) << "above the band";
        EXPECT_EQ(image->darkPixels(300, 470, 630, 474), 0) << "below the band";
    }
    // The grid's stored column layout is in force from the first snapshot:
    // the Size column (from x 262) shows the names of the sizes.
    EXPECT_GT(lists.darkPixels(262, 40, 398, 104), 100);

    // The report's lines are drawn, not only its texts: the rule under the
    // headings (y 126 in the preview, scaled down, so grey) runs across
    // the table.
    Image report;
    ASSERT_TRUE(readPng(folder / "19-report-preview.png", report));
    int rule = 0;
    for (int x = 52; x < 240; ++x)
        rule += report.rgba[(static_cast<size_t>(126) * report.width + x) * 4] < 230;
    EXPECT_GT(rule, 150);
}

} // namespace

namespace {

// Every choice of every field of the demo form, each followed by a click on
// Send, in one run: each answer must follow the choices made before it.
// Choosing Red after Green is the case that sends the radio group's value
// 0, which the client writes as an empty integer cell.
TEST(FormDemo, EveryChoiceOfEveryFieldGetsItsOwnAnswer)
{
    appserver::AppServer server;
    appserver::DemoApplication application;
    serveDemo(server, application);
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path folder = freshFolder("form_demo_choices");
    struct Step {
        const char* clicks; // script lines before the click on Send
        const char* answer;
    };
    const Step steps[] = {
        { "", "Hello stranger, you did not agree, you chose red" },
        { "click 262 45\n", "Hello stranger, you did not agree, you chose green" },
        { "click 262 28\n", "Hello stranger, you did not agree, you chose red" },
        { "click 262 62\n", "Hello stranger, you did not agree, you chose blue" },
        { "click 30 72\nclick 262 28\n", "Hello stranger, you agreed, you chose red" },
        { "click 60 32\ntype Bo\nclick 262 45\n", "Hello Bo, you agreed, you chose green" },
        { "click 30 72\n", "Hello Bo, you did not agree, you chose green" },
    };
    std::string script = "wait\n";
    for (const Step& step : steps)
        script += std::string(step.clicks) + "click 80 115\nwait\nanswer OK\n";
    const fs::path scriptFile = folder / "choices.txt";
    {
        std::ofstream file(scriptFile);
        file << script;
    }
    std::string out;
    std::string err;
    const int status = runBrowser(demoPageArguments(server.httpPort(), scriptFile.string(), folder),
        folder.parent_path() / "form_demo_choices_logs", out, err);
    ASSERT_EQ(status, 0) << err;
    // The answers arrive as message boxes, in the order of the clicks.
    size_t at = 0;
    for (const Step& step : steps) {
        const size_t found = err.find(step.answer, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << step.answer << "\n" << err;
        at = found + 1;
    }
}

// Keys keep reaching the form after a click that waits for the server:
// the form, disabled while the answer is awaited, gives the keyboard back
// to the field that had it. Space on "Day or night", clicked a moment
// before, presses it again (the day comes back), and Tab and Shift+Tab go
// on from it and back.
TEST(FormDemo, KeysReachTheFieldAfterAClickThatWaitedForTheServer)
{
    const DemoRun run = playDemoScript("form_demo_keys",
        "wait\nclick 165 457\nwait\npause 2000\nclick 560 35\nwait\npause 2000\n"
        "snapshot night The click on Day or night\n"
        "key space\nwait\npause 2000\nsnapshot day Space on the button\n"
        "key tab\nkey shift+tab\nkey space\nwait\npause 2000\nsnapshot night_again Tab, Shift+Tab and Space\n");
    const fs::path& folder = run.folder;
    Image night;
    Image day;
    Image nightAgain;
    ASSERT_TRUE(readPng(folder / "night.png", night));
    ASSERT_TRUE(readPng(folder / "day.png", day));
    ASSERT_TRUE(readPng(folder / "night_again.png", nightAgain));
    EXPECT_GT(skyPixels(night, 0, 0, 102), 9000);
    EXPECT_GT(skyPixels(day, 153, 204, 255), 9000) << "Space pressed the button";
    EXPECT_GT(skyPixels(nightAgain, 0, 0, 102), 9000) << "the focus went on and came back to the button";
}

// The demo's server is a Unicode server: text in any script, typed into
// the name field and into the grid's Item cells, reaches the server whole
// and comes back whole in its answer. The first Item cell, opened again
// and added to, still holds the Han characters (the server gets "Tea
// 日本茶!"), and the grid draws it unlike the second cell, whose text is
// what an 8-bit form would have kept of the first ("Tea ¿¿¿").
TEST(FormDemo, TextInAnyScriptIsKeptByTheUnicodeServerBothWays)
{
    const DemoRun run = playDemoScript("form_demo_unicode",
        "wait\nclick 60 32\nkey end\nkey shift+home\ntype Grüße 日本\nclick 80 115\nwait\nanswer OK\n"
        "click 70 457\nwait\nclick 100 45\ntype Tea 日本茶\nkey tab\nclick 100 62\ntype Tea ¿¿¿\nkey tab\n"
        "click 100 45\nkey end\ntype !\nkey tab\nsnapshot cells The Item cells\nclick 200 179\nwait\n");
    EXPECT_NE(run.err.find("\"Greeting\": Hello Grüße 日本, you did not agree"), std::string::npos) << run.err;
    std::string name;
    std::vector<std::string> items;
    for (const auto& request : run.requests) {
        if (!request.list)
            continue;
        for (const auto& row : request.list->rows) {
            if (row.size() < 4 || !isInteger(row[0], 18))
                continue;
            if (isInteger(row[1], 1) && row[3].kind == ListCell::Kind::Character)
                name = row[3].text;
            if (isInteger(row[1], 2) && row[3].kind == ListCell::Kind::List) {
                items.clear();
                for (const auto& line : row[3].rows)
                    items.push_back(line.size() > 1 ? line[1].text : std::string());
            }
        }
    }
    EXPECT_EQ(name, "Grüße 日本");
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0], "Tea 日本茶!");
    EXPECT_EQ(items[1], "Tea ¿¿¿");

    // The two cells' text rows differ only from where the characters after
    // "Tea " start.
    Image cells;
    ASSERT_TRUE(readPng(run.folder / "cells.png", cells));
    int differing = 0;
    for (int x = 52; x < 156; ++x)
        for (int y = 38; y < 52; ++y)
            differing += std::memcmp(&cells.rgba[(static_cast<size_t>(y) * cells.width + x) * 4],
                             &cells.rgba[(static_cast<size_t>(y + 17) * cells.width + x) * 4], 3)
                != 0;
    EXPECT_GT(differing, 40) << "the first cell holds what the second does";
}

// The Entry tab's Price, a number field in a number format, keeps only
// numbers. Typed 125 and left, then 12.5: the separator is taken (the
// variable stays a number with decimal places, whatever value it last
// had) and the server gets 12.5. Typed 1.2.3: the second separator is
// refused and the server gets 1.23. A pasted number of 300 digits, more
// than the field holds, is refused and the price shows as before.
TEST(FormDemo, ThePriceFieldKeepsOnlyNumbers)
{
    const std::string digits(300, '9');
    const DemoRun run = playDemoScript("form_demo_price",
        "wait\nclick 115 457\nwait\n"
        "click 100 32\nkey end\nkey shift+home\ntype 125\nkey tab\n"
        "click 100 32\nkey end\nkey shift+home\ntype 12.5\nkey tab\n"
        "click 70 457\nwait\nclick 115 457\nwait\n"
        "click 100 32\nkey end\nkey shift+home\ntype 1.2.3\nkey tab\n"
        "click 70 457\nwait\nclick 115 457\nwait\n"
        "click 100 112\ntype "
            + digits
            + "\nkey shift+home\nclick 100 112 right\nanswer Copy\nkey tab\n"
              "snapshot before The price before the paste\n"
              "click 100 32\nkey end\nkey shift+home\nclick 100 32 right\nanswer Paste\nkey tab\n"
              "snapshot after The price after the paste\n");
    std::vector<double> prices;
    for (const auto& request : run.requests) {
        if (!request.list)
            continue;
        for (const auto& row : request.list->rows)
            if (row.size() >= 4 && isInteger(row[0], 18) && isInteger(row[1], 3) && isInteger(row[2], 1)
                && row[3].kind == ListCell::Kind::Number)
                prices.push_back(row[3].number);
    }
    EXPECT_EQ(prices, (std::vector<double> { 12.5, 1.23 }));
    Image before;
    Image after;
    ASSERT_TRUE(readPng(run.folder / "before.png", before));
    ASSERT_TRUE(readPng(run.folder / "after.png", after));
    int differing = 0;
    for (int y = 22; y < 42; ++y)
        for (int x = 22; x < 178; ++x)
            differing += std::memcmp(&before.rgba[(static_cast<size_t>(y) * before.width + x) * 4],
                             &after.rgba[(static_cast<size_t>(y) * after.width + x) * 4], 3)
                != 0;
    EXPECT_EQ(differing, 0) << "the paste changed the price";
    EXPECT_GT(before.darkPixels(22, 22, 178, 42), 20) << "the price shows";
}

// In the report's zoomed preview a click on the page gives the control
// the keys (the focus was on "Save orders..." before), and Page Down
// scrolls the report's title out of sight.
TEST(FormDemo, AClickOnThePreviewsPageGivesItTheKeys)
{
    const DemoRun run = playDemoScript("form_demo_preview_keys",
        "wait\nclick 225 457\nwait\nclick 264 30\nkey tab\nsnapshot zoomed The zoomed preview\n"
        "click 250 250\nkey pagedown\nsnapshot paged Page Down after a click on the page\n");
    const fs::path& folder = run.folder;
    Image zoomed;
    Image paged;
    ASSERT_TRUE(readPng(folder / "zoomed.png", zoomed));
    ASSERT_TRUE(readPng(folder / "paged.png", paged));
    EXPECT_GT(zoomed.darkPixels(100, 130, 350, 165), 100);
    EXPECT_EQ(paged.darkPixels(100, 130, 350, 165), 0);
}

// Tab from the report's preview reaches "Save orders..." (500,10)-(620,40),
// which shows that it has the keys with a dotted frame inside its edges, as
// the form's other push buttons do; the next Tab takes the frame away.
TEST(FormDemo, TabOntoTheSaveButtonDrawsItsFocusFrame)
{
    const DemoRun run = playDemoScript("form_demo_save_focus",
        "wait\nclick 225 457\nwait\nsnapshot before The preview has the keys\n"
        "key tab\nsnapshot focused Tab onto Save orders...\nkey tab\nsnapshot after Tab on to the tab bar\n");
    const fs::path& folder = run.folder;
    Image before;
    Image focused;
    Image after;
    ASSERT_TRUE(readPng(folder / "before.png", before));
    ASSERT_TRUE(readPng(folder / "focused.png", focused));
    ASSERT_TRUE(readPng(folder / "after.png", after));
    // The frame's top and bottom rows (y 14 and 35), inside the button's
    // edges, above and below its text: dots on every other pixel.
    const auto frameDots
        = [](const Image& image) { return image.darkPixels(506, 14, 614, 15) + image.darkPixels(506, 35, 614, 36); };
    EXPECT_GT(frameDots(focused), 80);
    EXPECT_EQ(frameDots(before), 0);
    EXPECT_EQ(frameDots(after), 0);
}

// Tab goes round every field of the Pictures form that the web client may
// make current: from "Day or night" (500,20)-(620,50) on to the movie, the
// tab bar, the JPEG picture and the fading picture, none of which draws a
// focus mark, and the fifth Tab comes back to the button, whose dotted
// frame shows again.
TEST(FormDemo, TabOnThePicturesFormStopsOnEveryField)
{
    const DemoRun run = playDemoScript("form_demo_picture_stops",
        "wait\nclick 165 457\nwait\npause 2000\nclick 560 35\nwait\npause 2000\n"
        "snapshot tab0 The click on Day or night\n"
        "key tab\nsnapshot tab1 One Tab\nkey tab\nsnapshot tab2 Two Tabs\nkey tab\nsnapshot tab3 Three Tabs\n"
        "key tab\nsnapshot tab4 Four Tabs\nkey tab\nsnapshot tab5 Five Tabs\n");
    const fs::path& folder = run.folder;
    // The frame's top and bottom rows (y 23 and 45), inside the button's
    // edges: dots on every other pixel.
    const auto frameDots
        = [](const Image& image) { return image.darkPixels(506, 23, 614, 24) + image.darkPixels(506, 45, 614, 46); };
    for (int tabs = 0; tabs <= 5; ++tabs) {
        SCOPED_TRACE(tabs);
        Image image;
        ASSERT_TRUE(readPng(folder / ("tab" + std::to_string(tabs) + ".png"), image));
        if (tabs == 0 || tabs == 5)
            EXPECT_GT(frameDots(image), 80);
        else
            EXPECT_EQ(frameDots(image), 0);
    }
}

// The Lists form's heading list scrolls sideways: the Town column widened
// by its boundary to the list's right edge pushes Age out of sight, and
// the horizontal bar that then shows under the rows brings it back with
// its heading.
TEST(FormDemo, AColumnPushedOutOfTheHeadingListIsReachedWithItsBar)
{
    std::string script = "wait\nclick 70 457\nwait\npress 280 178\nmove 330 178\nmove 398 178\nrelease\n"
                         "snapshot widened Town widened\n";
    for (int click = 0; click < 12; ++click)
        script += "click 392 291\n";
    script += "snapshot scrolled The bar's right arrow clicked\n";
    const DemoRun run = playDemoScript("form_demo_heading_list", script);
    const fs::path& folder = run.folder;
    Image widened;
    Image scrolled;
    ASSERT_TRUE(readPng(folder / "widened.png", widened));
    ASSERT_TRUE(readPng(folder / "scrolled.png", scrolled));
    // The ages (29, 35, 63, 52, 41) and the heading "Age", right of the
    // Town column's boundary (x 310 once scrolled), show only once the
    // list scrolled.
    EXPECT_EQ(widened.darkPixels(312, 174, 396, 184) + widened.darkPixels(312, 190, 396, 250), 0)
        << "Age is out of sight";
    EXPECT_GT(scrolled.darkPixels(312, 174, 396, 184), 10) << "the Age heading";
    EXPECT_GT(scrolled.darkPixels(312, 190, 396, 250), 40) << "the ages";
}

} // namespace
