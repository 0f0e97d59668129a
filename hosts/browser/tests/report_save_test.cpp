// The report form's "Save orders..." button end to end, as a person uses
// its save dialog on the screen: a save over an existing file asks first
// and No keeps the file's bytes; a name the dialog cannot use is refused
// with a message while the dialog stays open; a write that fails after the
// dialog reaches the server as the button's FileError and the person is
// told.

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "browser_run.h"
#include "demo_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace browserrun;

class ReportSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        serveDemo(m_server, m_application);
        ASSERT_TRUE(m_server.start()) << m_server.lastError();
        m_files = fs::path(std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : "") / "files";
        fs::create_directories(m_files);
        // The form's printing control previews the report beside the
        // button, as it does for the person with the demo's printer.
        writeDemoPrinter();
    }

    // Plays the report form's steps after opening it; the page's text.
    // With `fromFolder`, vxbrowser starts in the run's folder and is given
    // its output folder by a relative name.
    std::string play(const std::string& name, const std::string& steps, std::string& err, bool fromFolder = false)
    {
        const fs::path folder = freshFolder("report_save_" + name);
        const fs::path script = folder / "run.txt";
        // The Report tab, then the save button.
        std::ofstream(script) << "wait\nclick 225 457\nwait\nclick 560 25\n" << steps;
        std::string out;
        const fs::path started = fs::current_path();
        if (fromFolder)
            fs::current_path(folder);
        const int status = runBrowser(
            demoPageArguments(m_server.httpPort(), script.string(), fromFolder ? fs::path("out") : folder / "out"),
            folder / "logs", out, err);
        fs::current_path(started);
        EXPECT_EQ(status, 0) << err;
        return readFile(folder / "out" / "index.html");
    }

    appserver::AppServer m_server;
    appserver::DemoApplication m_application;
    fs::path m_files;
};

TEST_F(ReportSave, SavingOverAnExistingFileAsksAndNoKeepsItsBytes)
{
    const fs::path orders = m_files / "orders.csv";
    std::ofstream(orders, std::ios::binary | std::ios::trunc) << "kept,bytes\n";
    std::string err;
    const std::string page = play("replace",
        "answer Save\n"
        "snapshot 01-replace The dialog asks before it replaces orders.csv\n"
        "answer No\n"
        "snapshot 02-back No goes back to the dialog\n"
        "answer Cancel\n",
        err);
    EXPECT_NE(page.find("On the screen: message box &quot;Save As&quot;: orders.csv already exists. Replace it?"),
        std::string::npos)
        << page;
    EXPECT_NE(
        page.find("On the screen: save file dialog &quot;Save As&quot;", page.find("<b>2.</b>")), std::string::npos)
        << page;
    EXPECT_EQ(readFile(orders), "kept,bytes\n");

    // Yes replaces it with the orders. The dialog leaves the browser's
    // current folder at the file's folder; the run's page still goes to
    // the output folder named relative to where the browser started.
    const std::string replaced
        = play("replace_yes", "answer Save\nanswer Yes\nsnapshot 01-saved The orders replaced the file\n", err, true);
    EXPECT_EQ(readFile(orders).rfind("item,qty,paid,size\n", 0), 0u);
    EXPECT_NE(replaced.find("01-saved.png"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(m_files / "out"));
}

TEST_F(ReportSave, ANameTheDialogCannotUseIsRefusedAndAFailedWriteIsReported)
{
    // 300 characters: the dialog says the name cannot be used and stays
    // open until it is cancelled; nothing is written.
    const std::string longName(300, 'a');
    std::string err;
    std::string page = play("long_name",
        "set File name = " + longName
            + ".csv\n"
              "answer Save\n"
              "snapshot 01-refused The dialog refuses the name\n"
              "answer OK\n"
              "snapshot 02-open The dialog is still open\n"
              "answer Cancel\n",
        err);
    EXPECT_NE(page.find("On the screen: message box &quot;Save As&quot;: "), std::string::npos) << page;
    EXPECT_NE(page.find("The file name is not valid or too long."), std::string::npos) << page;
    EXPECT_NE(page.find("On the screen: save file dialog", page.find("<b>2.</b>")), std::string::npos) << page;
    for (const auto& entry : fs::directory_iterator(m_files))
        EXPECT_EQ(entry.path().filename().string().find("aaaa"), std::string::npos) << entry.path();

    // A folder that does not exist: the button cannot write the file, and
    // its FileError brings the server's message to the screen.
    fs::remove_all(m_files / "nosuch");
    page = play("no_folder",
        "set File name = nosuch/x.csv\n"
        "answer Save\n"
        "wait\n"
        "snapshot 01-told The server says the orders were not saved\n"
        "answer OK\n",
        err);
    EXPECT_NE(page.find("On the screen: message box &quot;Save orders&quot;: Orders not saved: no such file or "
                        "folder (error -43)."),
        std::string::npos)
        << page << err;
    EXPECT_FALSE(fs::exists(m_files / "nosuch"));
}

// The dialog takes only names a person means: a pattern lists the files
// it matches, ".." and a folder's name open the folder, an empty name
// leaves the dialog open, and the replace question is answered with its
// access letter, typed as a person types it.
TEST_F(ReportSave, PatternsFoldersAndEmptyNamesKeepTheDialogOpenAndYReplaces)
{
    const fs::path orders = m_files / "orders.csv";
    std::ofstream(orders, std::ios::binary | std::ios::trunc) << "kept,bytes\n";
    std::ofstream(m_files / "notes.txt") << "n";
    std::string err;
    const std::string page = play("names",
        "set File name = *.csv\n"
        "answer Save\n"
        "snapshot 01-pattern The pattern lists the CSV files\n"
        "set File name = ..\n"
        "answer Save\n"
        "snapshot 02-up The folder above\n"
        "set File name = files\n"
        "answer Save\n"
        "key backspace\n"
        "answer Save\n"
        "snapshot 03-empty An empty name keeps the dialog open\n"
        "set File name = orders.csv\n"
        "answer Save\n"
        "type y\n"
        "snapshot 04-replaced y replaced the file\n",
        err);
    const std::string files = m_files.lexically_normal().string();
    const std::string dialog = "On the screen: save file dialog &quot;Save As&quot;: Folder: ";
    EXPECT_NE(page.find(dialog + files + " Files: orders.csv<"), std::string::npos) << page;
    EXPECT_NE(page.find(dialog + m_files.parent_path().string()), std::string::npos) << page;
    EXPECT_NE(page.find(dialog + files + " Files: orders.csv<", page.find("<b>3.</b>")), std::string::npos) << page;
    // Only orders.csv was asked about: ".." is no file that exists.
    EXPECT_EQ(page.find("already exists"), page.find("orders.csv already exists") + 11) << page;
    EXPECT_EQ(page.find("already exists", page.find("already exists") + 1), std::string::npos) << page;
    EXPECT_EQ(readFile(orders).rfind("item,qty,paid,size\n", 0), 0u) << err;
    for (const auto& entry : fs::directory_iterator(m_files)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "orders.csv" || name == "notes.txt") << name;
    }
}

} // namespace
