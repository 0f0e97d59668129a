// File dialogs through the dialog library loaded by name, answered by the
// platform layer's scripted answers.

#include "component_test_support.h"

#include "testsupport/wide_text.h"
#include "tulbmain/extres.h"
#include "vx/data_folder.h"
#include "vx/scripted_ui.h"
#include "vx/win_commdlg.h"

#include <fstream>
#include <string>

using namespace componenttest;

namespace {

// Returns the newest log entry, at index count - 1. With an empty log the result stays
// zero-filled, so a comparison fails on its fields and not on a stale dialog.
VxShownDialog lastShown()
{
    VxShownDialog shown {};
    const UINT count = vxScriptedUiLogCount();
    if (count > 0)
        vxScriptedUiLogEntry(count - 1, &shown);
    return shown;
}

class FileDialogTest : public ComponentTest {
protected:
    // Answers and log outlive a single test, so both are cleared before each one.
    void SetUp() override
    {
        ComponentTest::SetUp();
        vxScriptClearAnswers(0);
        vxScriptedUiLogClear();
    }
};

} // namespace

TEST_F(FileDialogTest, FolderDialogAnswersTheChosenFolder)
{
    // Queued ahead of the call, because the dialog takes its answer while it runs.
    vxScriptAnswer(VX_UI_BROWSE_FOLDER, IDOK, reinterpret_cast<LPCWSTR>(u"/data/chosen"));
    str255 title;
    setText(title, "Pick a folder");
    str255 path;
    setText(path, "/data/start");
    str255 initial;
    setText(initial, "/data");
    ASSERT_TRUE(ECOgetDirectoryDialog(nullptr, nullptr, title, path, &initial, 0));
    // The path goes in as the start folder and comes back as the chosen one, overwriting
    // "/data/start".
    EXPECT_EQ(narrow(path), "/data/chosen");
    const VxShownDialog shown = lastShown();
    EXPECT_EQ(shown.kind, VX_UI_BROWSE_FOLDER);
    EXPECT_EQ(testsupport::narrow(shown.caption), "Pick a folder");
    EXPECT_EQ(shown.flags, OFN_SHAREAWARE | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_ENABLEHOOK);
}

TEST_F(FileDialogTest, FiltersAndCancelledDialogs)
{
    // A bare pattern also serves as its own label, so "*.txt" becomes "*.txt|*.txt". A pair in
    // single quotes is dropped, complete pairs pass unchanged, and an empty filter stays empty.
    struct Case {
        const char* filter;
        const char* shown;
    } cases[] = {
        { "*.txt", "*.txt|*.txt" },
        { "'Old'|'*.o'|Text|*.txt", "Text|*.txt" },
        { "Text|*.txt|All|*.*", "Text|*.txt|All|*.*" },
        { "", "" },
    };
    // The open dialog asks for a file that exists (OFN_FILEMUSTEXIST).
    const std::string file = std::string(vxDataFolder()) + "/a.txt";
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the first dialog opens.
    std::ofstream(file) << "a";
    const std::u16string wideFile(file.begin(), file.end());
    for (const Case& c : cases) {
        // One answer serves one dialog, so each round queues its own.
        vxScriptAnswer(VX_UI_OPEN_FILE, IDOK, reinterpret_cast<LPCWSTR>(wideFile.c_str()));
        str255 title;
        str255 filter;
        setText(filter, c.filter);
        str255 path;
        ASSERT_TRUE(ECOloadFileDialog(nullptr, nullptr, title, filter, path, nullptr, 0)) << c.filter;
        EXPECT_EQ(narrow(path), file);
        const VxShownDialog shown = lastShown();
        EXPECT_EQ(testsupport::narrow(shown.text), c.shown);
        EXPECT_EQ(
            shown.flags, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING | OFN_ENABLEHOOK);
    }

    // Save with the title and filter from a library's strings; no answer
    // cancels and leaves the path empty.
    LibraryLog library("vxcomptest");
    str255 path;
    // Filled beforehand, so the empty text expected below shows that cancelling clears the path.
    setText(path, "/data/old.txt");
    // 2000 and 2001 are string numbers in the library for title and filter, which is why library
    // must stay loaded during the call.
    EXPECT_FALSE(ECOsaveFileDialog(library.module(), nullptr, 2000, 2001, path, nullptr, 0));
    EXPECT_EQ(narrow(path), "");
    const VxShownDialog shown = lastShown();
    EXPECT_EQ(shown.kind, VX_UI_SAVE_FILE);
    EXPECT_EQ(testsupport::narrow(shown.caption), "Thing");
    // The library's filter string is a bare text too, so it is doubled into label and pattern like
    // the first case above.
    EXPECT_EQ(testsupport::narrow(shown.text), "Gadget|Gadget");
    EXPECT_EQ(shown.flags, OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING | OFN_ENABLEHOOK);
}
