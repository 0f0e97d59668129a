// Calculations end to end: vxbrowser with the real plug-in opens a form of
// the application server peer over loopback HTTP whose push button has an
// event method that calculates with pattern, date, text and format
// functions and assigns the results to two instance variables; its call of
// a server method carries both as changed data (rows 18), which is what
// the peer checks.

#include "browser_forms.h"
#include "browser_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace browserforms;
using namespace browserrun;

// The button's event method: Total (instance variable 1) gets a pattern
// position and a day, Note (2) a text of formatted parts.
const char* const kButtonMethod
    = "On 5\n"
      "Calculate I1 as patternMatch('cat', 'a cat.', 0, 1) * 100 + dayOfMonth(dateFromText('2024-06-14', 'y-M-D'))\n"
      "Calculate I2 as concatenate(formatPairs(1234.5, 'N2,'), ' ', upperText('ok'), ' ', "
      "monthOfYear(addMonths(dateFromText('2024-01-31', 'y-M-D'), 1)), ' ', "
      "dayOfMonth(dateFromText('2024-06-22', 'y-M-D')), ' ', replaceAll('a-b', '-', '+'))\n"
      "Do method $serverSide with I1 returns L3\n";

TEST(CalculationEndToEnd, FunctionResultsReachTheServerAsChangedVariables)
{
    appserver::AppServer server;
    SumApplication application(kButtonMethod);
    server.setDefaultResponder(
        [&application](const appserver::LoggedRequest& request) { return application.respond(request); });
    ASSERT_TRUE(server.start()) << server.lastError();
    const fs::path folder = freshFolder("calculation_end_to_end");
    const fs::path script = folder / "script.txt";
    std::ofstream(script) << "wait\n"
                             "click 80 35\n"
                             "wait\n"
                             "snapshot 01-clicked The click ran the button's calculations and called the server\n";
    std::string out;
    std::string err;
    const int status = runBrowser(
        peerPageArguments(server.httpPort(), "wSum", script.string(), folder / "out"), folder / "logs", out, err);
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
