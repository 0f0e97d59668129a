// Message boxes on the screen: with a host that waits on boxes, a box
// opens as a window over the page, is drawn into snapshots, and is
// answered by keys and clicks that go through the layer's input queue.

#include "user_test_support.h"

#include "../gdi/gdi_test_support.h"
#include "vx/data_folder.h"
#include "vx/modal_ui.h"
#include "vx/scripted_ui.h"
#include "vx/win_commdlg.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace user_test;

namespace {

// The test's wait procedure: the first call runs the test's action with
// the open box; a later call means the action did not end the box, which
// is noted and the box ended so the test cannot hang.
struct Waiter {
    std::function<void(HWND box)> action;
    int calls = 0;
    bool leftOpen = false;
    std::string shown;
};

void waitOnBox(HWND box, void* context)
{
    auto* waiter = static_cast<Waiter*>(context);
    if (waiter->calls++ == 0) {
        char text[512] = {};
        vxModalDescribe(box, text, sizeof(text));
        waiter->shown = text;
        waiter->action(box);
        return;
    }
    waiter->leftOpen = true;
    vxModalEnd(box);
}

class ModalBoxes : public UserTest {
protected:
    void SetUp() override
    {
        UserTest::SetUp();
        m_page = create("page", WS_POPUP | WS_VISIBLE, 0, 0, 480, 240);
        behaviour(m_page).paintColour = RGB(0xFF, 0xFF, 0xFF);
        SetFocus(m_page);
        vxPumpUntilIdle();
        vxModalSetHost(waitOnBox, &m_waiter);
    }
    void TearDown() override
    {
        vxModalSetHost(nullptr, nullptr);
        vxScriptClearAnswers(0);
        vxScriptedUiLogClear();
        UserTest::TearDown();
    }

    int show(const char16_t* text, const char16_t* caption, UINT type, std::function<void(HWND)> action)
    {
        m_waiter = {};
        m_waiter.action = std::move(action);
        return MessageBoxW(nullptr, text, caption, type);
    }

    void keys(const std::vector<UINT>& sequence)
    {
        for (UINT key : sequence) {
            vxInputKey(key, TRUE);
            vxInputKey(key, FALSE);
        }
    }

    HWND m_page = nullptr;
    Waiter m_waiter;
};

HBITMAP snapshotOf(HWND window, const std::string& name)
{
    const std::string path = vxtest::dataFolder() + "/" + name + ".png";
    const std::u16string wide = vxtest::widen(path);
    if (!vxWindowSnapshotPNG(window, wide.c_str()))
        return nullptr;
    return vxLoadPNGBitmap(wide.c_str());
}

TEST_F(ModalBoxes, ABoxIsDrawnOverThePageWithCaptionIconTextAndButtons)
{
    HBITMAP withBox = nullptr;
    HWND seen = nullptr;
    const int answer = show(u"Save the changes to \"Orders\" before closing?\nUnsaved rows are lost.", u"Orders",
        MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, [&](HWND box) {
            seen = box;
            EXPECT_EQ(vxModalActiveBox(), box);
            EXPECT_FALSE(IsWindowEnabled(m_page));
            EXPECT_EQ(GetFocus(), box);
            withBox = snapshotOf(m_page, "modal_box_page");
            char buttons[64] = {};
            vxModalButtons(box, buttons, sizeof(buttons));
            EXPECT_STREQ(buttons, "Yes|No|Cancel");
            vxModalEnd(box);
        });
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_FALSE(m_waiter.leftOpen);
    EXPECT_EQ(m_waiter.shown,
        "message box \"Orders\": Save the changes to \"Orders\" before closing? Unsaved rows are lost.");
    ASSERT_NE(withBox, nullptr);
    EXPECT_TRUE(vxtest::matchesGolden(withBox, "message_box_over_page"));
    DeleteObject(withBox);

    // Once answered the box is gone, the page takes input and repaints.
    EXPECT_FALSE(IsWindow(seen));
    EXPECT_EQ(vxModalActiveBox(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(m_page));
    EXPECT_EQ(GetFocus(), m_page);
    vxPumpUntilIdle();
    HBITMAP after = snapshotOf(m_page, "modal_box_gone");
    ASSERT_NE(after, nullptr);
    BITMAP info {};
    GetObjectW(after, sizeof(info), &info);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, after);
    int white = 0;
    for (int y = 0; y < info.bmHeight; y += 4)
        for (int x = 0; x < info.bmWidth; x += 4)
            white += GetPixel(dc, x, y) == RGB(0xFF, 0xFF, 0xFF);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(after);
    EXPECT_EQ(white, (info.bmWidth / 4) * (info.bmHeight / 4));

    VxShownDialog logged {};
    ASSERT_TRUE(vxMessageBoxLogEntry(0, &logged));
    EXPECT_EQ(logged.result, IDCANCEL);
}

// A box's text can come from a server: a word of a million characters and
// a hundred thousand lines give a box no taller than one of forty lines,
// and the box opens and answers as any other.
TEST_F(ModalBoxes, AHugeTextShowsAtMostFortyLines)
{
    const struct {
        const char* name;
        std::u16string text;
    } cases[] = {
        { "one long word", std::u16string(1000000, u'W') },
        { "many lines",
            [] {
                std::u16string text;
                for (int i = 0; i < 100000; ++i)
                    text += u"line\r\n";
                return text;
            }() },
        { "many words",
            [] {
                std::u16string text;
                for (int i = 0; i < 200000; ++i)
                    text += u"word ";
                return text;
            }() },
    };
    int fortyLines = 0;
    {
        // The height of a box of exactly forty lines, to compare with.
        std::u16string forty;
        for (int i = 0; i < 40; ++i)
            forty += i ? u"\nline" : u"line";
        show(forty.c_str(), u"Forty", MB_OK, [&](HWND box) {
            RECT rect {};
            GetWindowRect(box, &rect);
            fortyLines = rect.bottom - rect.top;
            vxModalEnd(box);
        });
    }
    ASSERT_GT(fortyLines, 0);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        int height = 0;
        const int answer = show(entry.text.c_str(), u"Server", MB_OK, [&](HWND box) {
            RECT rect {};
            GetWindowRect(box, &rect);
            height = rect.bottom - rect.top;
            keys({ VK_RETURN });
        });
        EXPECT_EQ(answer, IDOK);
        EXPECT_FALSE(m_waiter.leftOpen);
        EXPECT_GT(height, 0);
        EXPECT_LE(height, fortyLines);
    }
}

TEST_F(ModalBoxes, KeysMoveTheFocusAndAnswer)
{
    struct Case {
        const char* name;
        UINT type;
        std::vector<UINT> keys;
        int expected;
    };
    const Case cases[] = {
        { "Enter presses the default button", MB_OKCANCEL, { VK_RETURN }, IDOK },
        { "Enter with the second button as default", MB_YESNOCANCEL | MB_DEFBUTTON2, { VK_RETURN }, IDNO },
        { "Escape cancels", MB_YESNOCANCEL, { VK_ESCAPE }, IDCANCEL },
        { "Escape closes a box with only OK", MB_OK, { VK_ESCAPE }, IDOK },
        { "Escape does nothing without Cancel", MB_YESNO, { VK_ESCAPE, VK_RETURN }, IDYES },
        { "Tab moves to the next button", MB_YESNOCANCEL, { VK_TAB, VK_TAB, VK_RETURN }, IDCANCEL },
        { "Tab wraps round", MB_YESNOCANCEL, { VK_TAB, VK_TAB, VK_TAB, VK_RETURN }, IDYES },
        { "Space presses the focused button", MB_ABORTRETRYIGNORE, { VK_RIGHT, VK_RIGHT, VK_SPACE }, IDIGNORE },
        { "Left wraps to the last button", MB_RETRYCANCEL, { VK_LEFT, VK_RETURN }, IDCANCEL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int answer = show(u"Continue?", u"Keys", c.type, [&](HWND) { keys(c.keys); });
        EXPECT_EQ(answer, c.expected);
        EXPECT_FALSE(m_waiter.leftOpen);
    }
    // Shift+Tab goes backwards from the default button.
    const int answer = show(u"Continue?", u"Keys", MB_YESNOCANCEL, [&](HWND) {
        vxInputKey(VK_SHIFT, TRUE);
        keys({ VK_TAB });
        vxInputKey(VK_SHIFT, FALSE);
        keys({ VK_RETURN });
    });
    EXPECT_EQ(answer, IDCANCEL);
}

TEST_F(ModalBoxes, AClickOnAButtonAnswersAndThePageBelowTakesNoClicks)
{
    int pageClicks = 0;
    behaviour(m_page).extra = [&](HWND, UINT message, WPARAM, LPARAM, bool*) -> LRESULT {
        if (message == WM_LBUTTONDOWN)
            ++pageClicks;
        return 0;
    };
    const int answer = show(u"Retry the transfer?", nullptr, MB_RETRYCANCEL | MB_ICONEXCLAMATION, [&](HWND box) {
        // A click on the page beside the box goes nowhere.
        vxInputMouseClick(5, 5, VX_MOUSE_LEFT);
        RECT button {};
        ASSERT_TRUE(vxModalButtonRect(box, u"retry", &button));
        EXPECT_FALSE(vxModalButtonRect(box, u"OK", &button));
        ASSERT_TRUE(vxModalButtonRect(box, u"Cancel", &button));
        vxInputMouseClick((button.left + button.right) / 2, (button.top + button.bottom) / 2, VX_MOUSE_LEFT);
    });
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_FALSE(m_waiter.leftOpen);
    EXPECT_EQ(m_waiter.shown, "message box \"Error\": Retry the transfer?");
    EXPECT_EQ(pageClicks, 0);

    // A press on one button released over another presses neither.
    const int second = show(u"Retry the transfer?", u"T", MB_RETRYCANCEL, [&](HWND box) {
        RECT retry {};
        RECT cancel {};
        ASSERT_TRUE(vxModalButtonRect(box, u"Retry", &retry));
        ASSERT_TRUE(vxModalButtonRect(box, u"Cancel", &cancel));
        vxInputMouseMove(retry.left + 5, retry.top + 5);
        vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
        vxInputMouseMove(cancel.left + 5, cancel.top + 5);
        vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    });
    EXPECT_TRUE(m_waiter.leftOpen);
    EXPECT_EQ(second, IDCANCEL); // ended by the test's second wait call
}

TEST_F(ModalBoxes, FileDialogsShowTheFolderAndTakeATypedNameAndAFileType)
{
    const std::string folder = vxtest::dataFolder() + "/file_dialog";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/report.txt") << "x";
    std::ofstream(folder + "/table.csv") << "x";
    const std::u16string wideFolder = vxtest::widen(folder);
    WCHAR file[260] = {};
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_page;
    dialog.lpstrFile = file;
    dialog.nMaxFile = 260;
    dialog.lpstrFilter = u"Text\0*.txt\0All files\0*.*\0";
    dialog.lpstrInitialDir = wideFolder.c_str();
    dialog.lpstrTitle = u"Open a report";
    dialog.Flags = OFN_EXPLORER;
    m_waiter = {};
    m_waiter.action = [&](HWND) {
        // The name typed into the first field; Tab to the type, Down to
        // the next type, Enter presses Open.
        for (char16_t c : std::u16string(u"new.txt"))
            vxInputChar(c);
        keys({ VK_BACK, VK_BACK, VK_BACK });
        for (char16_t c : std::u16string(u"csv"))
            vxInputChar(c);
        keys({ VK_TAB, VK_DOWN, VK_RETURN });
    };
    ASSERT_TRUE(vxGetOpenFileNameW(&dialog));
    EXPECT_FALSE(m_waiter.leftOpen);
    // Only the files of the first type are listed.
    EXPECT_EQ(m_waiter.shown, "open file dialog \"Open a report\": Folder: " + folder + " Files: report.txt");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(file)), wideFolder + u"/new.csv");
    EXPECT_EQ(dialog.nFilterIndex, 2u);

    // Escape in the save dialog cancels it without an error; the type
    // chosen before lists every file.
    dialog.lpstrTitle = nullptr;
    m_waiter = {};
    m_waiter.action = [&](HWND) { keys({ VK_ESCAPE }); };
    EXPECT_FALSE(vxGetSaveFileNameW(&dialog));
    EXPECT_EQ(vxCommDlgExtendedError(), 0u);
    EXPECT_EQ(m_waiter.shown, "save file dialog \"Save As\": Folder: " + folder + " Files: report.txt table.csv");
}

// Without a folder of the caller's, the save and open dialogs start in the
// user's file folder ("files" in the data folder), not in the folder the
// program was started from; a bare name is saved there.
TEST_F(ModalBoxes, FileDialogsWithoutAFolderStartInTheUsersFileFolder)
{
    const std::string files = std::string(vxDataFolder()) + "/files";
    std::filesystem::remove_all(files);
    std::filesystem::create_directories(files);
    std::ofstream(files + "/kept.csv") << "x";
    WCHAR file[260] = {};
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_page;
    dialog.lpstrFile = file;
    dialog.nMaxFile = 260;
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT;
    m_waiter = {};
    m_waiter.action = [&](HWND) {
        for (char16_t c : std::u16string(u"orders.csv"))
            vxInputChar(c);
        keys({ VK_RETURN });
    };
    ASSERT_TRUE(vxGetSaveFileNameW(&dialog));
    EXPECT_EQ(m_waiter.shown, "save file dialog \"Save As\": Folder: " + files + " Files: kept.csv");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(file)), vxtest::widen(files + "/orders.csv"));

    file[0] = 0;
    m_waiter = {};
    m_waiter.action = [&](HWND) { keys({ VK_ESCAPE }); };
    EXPECT_FALSE(vxGetOpenFileNameW(&dialog));
    EXPECT_EQ(m_waiter.shown, "open file dialog \"Open\": Folder: " + files + " Files: kept.csv");
}

namespace {

// The first field of an open box: the first run of the window colour in
// the box's window at least 40 pixels wide and 10 high (the sunken frame's
// light lines are of that colour too, one pixel wide), inside the field's
// frame.
RECT firstFieldInside(HWND box)
{
    HDC dc = GetDC(box);
    RECT client {};
    GetClientRect(box, &client);
    const COLORREF white = GetSysColor(COLOR_WINDOW);
    RECT found {};
    for (int y = 0; y < client.bottom && found.right == 0; ++y)
        for (int x = 0; x < client.right; ++x) {
            if (GetPixel(dc, x, y) != white)
                continue;
            RECT run { x, y, x, y };
            while (GetPixel(dc, run.right, y) == white)
                ++run.right;
            while (GetPixel(dc, x, run.bottom) == white)
                ++run.bottom;
            if (run.right - run.left >= 40 && run.bottom - run.top >= 10) {
                found = run;
                break;
            }
            x = run.right;
        }
    ReleaseDC(box, dc);
    return found;
}

} // namespace

// The file dialog's name field is a single-line edit: the keys and the
// mouse place the caret and select, typing replaces the selection, the
// clipboard keys cut, copy and paste, and the text scrolls inside the
// field and never draws past it.
TEST_F(ModalBoxes, FileNameFieldEditsAsASingleLineEntry)
{
    const std::string folder = vxtest::dataFolder() + "/file_name_field";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::u16string wideFolder = vxtest::widen(folder);
    const auto chord = [](UINT modifier, UINT key) {
        vxInputKey(modifier, TRUE);
        vxInputKey(key, TRUE);
        vxInputKey(key, FALSE);
        vxInputKey(modifier, FALSE);
    };
    const auto type = [](const std::u16string& text) {
        for (char16_t c : text)
            vxInputChar(c);
    };
    const auto click = [](HWND box, int x, int y) {
        POINT point { x, y };
        ClientToScreen(box, &point);
        vxInputMouseClick(point.x, point.y, VX_MOUSE_LEFT);
    };
    struct Case {
        const char* what;
        std::function<void(HWND)> gesture;
        std::u16string saved;
    };
    const std::vector<Case> cases = {
        { "the name is selected at first: typing replaces it", [&](HWND) { type(u"new.csv"); }, u"new.csv" },
        { "Ctrl+A selects it all again",
            [&](HWND) {
                keys({ VK_END });
                chord(VK_CONTROL, 'A');
                type(u"new.csv");
            },
            u"new.csv" },
        { "End, Left and Shift+End select the extension",
            [&](HWND) {
                keys({ VK_END, VK_LEFT, VK_LEFT, VK_LEFT, VK_LEFT });
                chord(VK_SHIFT, VK_END);
                type(u".txt");
            },
            u"orders.txt" },
        { "Home and Shift+Right select the start; Delete removes it",
            [&](HWND) {
                keys({ VK_HOME });
                for (int i = 0; i < 6; ++i)
                    chord(VK_SHIFT, VK_RIGHT);
                keys({ VK_DELETE });
                type(u"sales");
            },
            u"sales.csv" },
        { "Right ends the selection at its end; Backspace deletes before the caret",
            [&](HWND) {
                keys({ VK_RIGHT, VK_BACK, VK_BACK, VK_BACK });
                type(u"tsv");
            },
            u"orders.tsv" },
        { "Ctrl+X cuts the selection and Ctrl+V pastes it at the caret",
            [&](HWND) {
                keys({ VK_HOME });
                for (int i = 0; i < 6; ++i)
                    chord(VK_SHIFT, VK_RIGHT);
                chord(VK_CONTROL, 'X');
                keys({ VK_END });
                chord(VK_CONTROL, 'V');
                type(u"-");
                chord(VK_CONTROL, 'V');
            },
            u".csvorders-orders" },
        { "a click at the field's start puts the caret there",
            [&](HWND box) {
                const RECT field = firstFieldInside(box);
                click(box, field.left + 1, (field.top + field.bottom) / 2);
                type(u"old-");
            },
            u"old-orders.csv" },
        { "a drag across the field selects what it passes",
            [&](HWND box) {
                const RECT field = firstFieldInside(box);
                const int y = (field.top + field.bottom) / 2;
                click(box, field.left + 1, y);
                POINT from { field.left + 1, y };
                POINT to { field.right + 40, y };
                ClientToScreen(box, &from);
                ClientToScreen(box, &to);
                vxInputMouseMove(from.x, from.y);
                vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
                vxInputMouseMove(to.x, to.y);
                vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
                type(u"x.csv");
            },
            u"x.csv" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        WCHAR file[260] = {};
        std::u16string initial = u"orders.csv";
        std::copy(initial.begin(), initial.end(), file);
        OPENFILENAMEW dialog {};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = m_page;
        dialog.lpstrFile = file;
        dialog.nMaxFile = 260;
        dialog.lpstrInitialDir = wideFolder.c_str();
        dialog.Flags = OFN_EXPLORER;
        m_waiter = {};
        m_waiter.action = [&](HWND box) {
            row.gesture(box);
            keys({ VK_RETURN });
        };
        ASSERT_TRUE(vxGetSaveFileNameW(&dialog));
        EXPECT_FALSE(m_waiter.leftOpen);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(file)), wideFolder + u"/" + row.saved);
    }

    // A path longer than the field shows its end, where the caret is, and
    // draws nothing past the field's frame.
    WCHAR file[260] = {};
    const std::u16string longName = wideFolder + u"/a/long/way/down/to/the/folder/of/the/quarterly/orders.csv";
    std::copy(longName.begin(), longName.end(), file);
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_page;
    dialog.lpstrFile = file;
    dialog.nMaxFile = 260;
    dialog.Flags = OFN_EXPLORER;
    int inkPastTheField = -1;
    int inkAtTheEnd = 0;
    m_waiter = {};
    m_waiter.action = [&](HWND box) {
        const RECT field = firstFieldInside(box);
        HDC dc = GetDC(box);
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        inkPastTheField = 0;
        RECT client {};
        GetClientRect(box, &client);
        // Right of the frame (two pixels) to the box's edge.
        for (int x = field.right + 2; x < client.right; ++x)
            for (int y = field.top; y < field.bottom; ++y)
                inkPastTheField += GetPixel(dc, x, y) != face;
        // The end of the text is in view: ink in the field's last quarter.
        for (int x = field.right - (field.right - field.left) / 4; x < field.right; ++x)
            for (int y = field.top; y < field.bottom; ++y)
                inkAtTheEnd += GetPixel(dc, x, y) != GetSysColor(COLOR_WINDOW);
        ReleaseDC(box, dc);
        keys({ VK_ESCAPE });
    };
    EXPECT_FALSE(vxGetSaveFileNameW(&dialog));
    EXPECT_EQ(inkPastTheField, 0);
    EXPECT_GT(inkAtTheEnd, 0);
}

TEST_F(ModalBoxes, AScriptedAnswerComesFirstAndNoHostMeansNoBox)
{
    vxScriptMessageBoxAnswer(IDNO);
    EXPECT_EQ(show(u"Sure?", u"Q", MB_YESNO, [](HWND) {}), IDNO);
    EXPECT_EQ(m_waiter.calls, 0);
    vxModalSetHost(nullptr, nullptr);
    EXPECT_EQ(show(u"Sure?", u"Q", MB_YESNO | MB_DEFBUTTON2, [](HWND) {}), IDNO);
    EXPECT_EQ(m_waiter.calls, 0);
}

} // namespace
