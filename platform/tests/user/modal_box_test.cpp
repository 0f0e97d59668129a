// Message boxes on the screen: with a host that waits on boxes, a box
// opens as a window over the page, is drawn into snapshots, and is
// answered by keys and clicks that go through the layer's input queue.

#include "user_test_support.h"

#include "../gdi/gdi_test_support.h"
#include "vx/data_folder.h"
#include "vx/modal_ui.h"
#include "vx/scripted_ui.h"
#include "vx/win_commdlg.h"
#include "vx/win_menu.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

namespace {

// A wait procedure that plays one step per call, each with the box then
// open (a message box over a dialog is a box of its own); once the steps
// are used up it notes the box left open and ends it.
struct Steps {
    std::vector<std::function<void(HWND box)>> steps;
    size_t next = 0;
    std::vector<std::string> shown;
    bool leftOpen = false;
};

void playStep(HWND box, void* context)
{
    auto* steps = static_cast<Steps*>(context);
    char text[512] = {};
    vxModalDescribe(box, text, sizeof(text));
    steps->shown.push_back(text);
    if (steps->next < steps->steps.size()) {
        steps->steps[steps->next++](box);
        return;
    }
    steps->leftOpen = true;
    vxModalEnd(box);
}

void clickButton(HWND box, const char16_t* text)
{
    RECT button {};
    ASSERT_TRUE(vxModalButtonRect(box, reinterpret_cast<LPCWSTR>(text), &button));
    vxInputMouseClick((button.left + button.right) / 2, (button.top + button.bottom) / 2, VX_MOUSE_LEFT);
}

std::string fileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

// On the screen, Save over an existing file with OFN_OVERWRITEPROMPT asks
// in a box over the dialog; No goes back to the dialog, which is still
// open with the name, and Yes ends it with the path.
TEST_F(ModalBoxes, SaveOverAnExistingFileAsksOverTheOpenDialog)
{
    const std::string folder = vxtest::dataFolder() + "/file_dialog_replace";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/orders.csv") << "kept";
    const std::u16string wideFolder = vxtest::widen(folder);
    WCHAR file[260] = {};
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_page;
    dialog.lpstrFile = file;
    dialog.nMaxFile = 260;
    dialog.lpstrInitialDir = wideFolder.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
    Steps steps;
    HWND dialogBox = nullptr;
    steps.steps = {
        [&](HWND box) {
            dialogBox = box;
            for (char16_t c : std::u16string(u"orders.csv"))
                vxInputChar(c);
            keys({ VK_RETURN });
        },
        [&](HWND box) {
            // The question is a box of its own over the dialog, which
            // stays on the screen beneath it.
            EXPECT_NE(box, dialogBox);
            EXPECT_TRUE(IsWindowVisible(dialogBox));
            char buttons[64] = {};
            vxModalButtons(box, buttons, sizeof(buttons));
            EXPECT_STREQ(buttons, "Yes|No");
            clickButton(box, u"No");
        },
        [&](HWND box) {
            EXPECT_EQ(box, dialogBox);
            keys({ VK_RETURN });
        },
        [&](HWND box) { clickButton(box, u"Yes"); },
    };
    vxModalSetHost(playStep, &steps);
    ASSERT_TRUE(vxGetSaveFileNameW(&dialog));
    EXPECT_FALSE(steps.leftOpen);
    ASSERT_EQ(steps.shown.size(), 4u);
    EXPECT_EQ(steps.shown[1], "message box \"Save As\": orders.csv already exists. Replace it?");
    EXPECT_EQ(steps.shown[2].rfind("save file dialog", 0), 0u) << steps.shown[2];
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(file)), wideFolder + u"/orders.csv");
    EXPECT_EQ(fileText(folder + "/orders.csv"), "kept");
}

// Headless, the dialogs check each scripted answer as they check a name
// the user typed: one they refuse shows its message box (scripted, logged)
// and the dialog takes the next answer, or cancels when none is left.
TEST_F(ModalBoxes, ScriptedNamesAreCheckedAsTheCallersFlagsAsk)
{
    vxModalSetHost(nullptr, nullptr);
    const std::string folder = vxtest::dataFolder() + "/file_dialog_flags";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/sub");
    std::ofstream(folder + "/kept.csv") << "kept";
    const std::u16string wideFolder = vxtest::widen(folder);
    const std::u16string tooLong = std::u16string(300, u'a') + u".csv";
    struct Case {
        const char* what;
        bool save;
        DWORD flags;
        std::vector<std::u16string> names; // scripted, in order
        std::vector<int> boxAnswers; // scripted message box answers
        std::u16string chosen; // empty: the dialog cancels
        std::vector<std::u16string> boxes; // the message boxes' texts, in order
        const char16_t* defaultExtension = nullptr;
    };
    const std::vector<Case> cases = {
        { "an existing file with the overwrite prompt: No, the default, refuses it", true, OFN_OVERWRITEPROMPT,
            { u"kept.csv" }, {}, u"", { u"kept.csv already exists. Replace it?" } },
        { "No, then another name", true, OFN_OVERWRITEPROMPT, { u"kept.csv", u"new.csv" }, { IDNO }, u"new.csv",
            { u"kept.csv already exists. Replace it?" } },
        { "Yes replaces it", true, OFN_OVERWRITEPROMPT, { u"kept.csv" }, { IDYES }, u"kept.csv",
            { u"kept.csv already exists. Replace it?" } },
        { "without the prompt nothing is asked", true, 0, { u"kept.csv" }, {}, u"kept.csv", {} },
        { "a missing folder with OFN_PATHMUSTEXIST", true, OFN_PATHMUSTEXIST, { u"nosuch/x.csv", u"sub/x.csv" }, {},
            u"sub/x.csv", { wideFolder + u"/nosuch/x.csv\nPath does not exist.\nCheck the path and try again." } },
        { "a missing folder without it is the caller's to find", true, 0, { u"nosuch/x.csv" }, {}, u"nosuch/x.csv",
            {} },
        { "a missing file with OFN_FILEMUSTEXIST", false, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST,
            { u"gone.csv", u"kept.csv" }, {}, u"kept.csv",
            { u"gone.csv\nFile not found.\nCheck the file name and try again." } },
        { "a name too long for any path", true, 0, { tooLong }, {}, u"",
            { wideFolder + u"/" + tooLong + u"\nThe file name is not valid or too long." } },
        // A name that is no file leaves the dialog open for the next one:
        // blank, a pattern (the filter), a folder (entered), "..".
        { "blank names, a pattern and folders are no files", true, OFN_OVERWRITEPROMPT,
            { u"", u"   ", u"*.csv", u"sub", u"..", u"kept.csv" }, { IDNO }, u"",
            { u"kept.csv already exists. Replace it?" } },
        { "a name typed after entering a folder lies there", true, OFN_OVERWRITEPROMPT, { u"sub", u"x.csv" }, {},
            u"sub/x.csv", {} },
        { "a pattern in a missing folder", false, 0, { u"nosuch/*.csv", u"kept.csv" }, {}, u"kept.csv",
            { u"nosuch/*.csv\nPath does not exist.\nCheck the path and try again." } },
        { "the caller's default extension for a name without one", true, 0, { u"report" }, {}, u"report.txt", {},
            u"txt" },
        { "a name with an extension keeps it", true, 0, { u"report.csv" }, {}, u"report.csv", {}, u"txt" },
        { "without a default extension the name stays as typed", true, 0, { u"report" }, {}, u"report", {} },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        vxScriptClearAnswers(0);
        vxScriptedUiLogClear();
        for (const std::u16string& name : row.names)
            vxScriptAnswer(row.save ? VX_UI_SAVE_FILE : VX_UI_OPEN_FILE, IDOK, reinterpret_cast<LPCWSTR>(name.c_str()));
        for (int answer : row.boxAnswers)
            vxScriptMessageBoxAnswer(answer);
        WCHAR file[512] = {};
        OPENFILENAMEW dialog {};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = m_page;
        dialog.lpstrFile = file;
        dialog.nMaxFile = 512;
        dialog.lpstrInitialDir = wideFolder.c_str();
        dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | row.flags;
        dialog.lpstrDefExt = row.defaultExtension;
        const BOOL chosen = row.save ? vxGetSaveFileNameW(&dialog) : vxGetOpenFileNameW(&dialog);
        EXPECT_EQ(chosen != FALSE, !row.chosen.empty());
        if (chosen) {
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(file)), wideFolder + u"/" + row.chosen);
        }
        ASSERT_EQ(vxMessageBoxLogCount(), row.boxes.size());
        for (size_t i = 0; i < row.boxes.size(); ++i) {
            VxShownDialog box {};
            ASSERT_TRUE(vxMessageBoxLogEntry(static_cast<UINT>(i), &box));
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(box.text)), row.boxes[i].substr(0, 511));
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(box.caption)), row.save ? u"Save As" : u"Open");
        }
        EXPECT_EQ(fileText(folder + "/kept.csv"), "kept");
    }

    // A path the caller's buffer cannot hold is refused the same way, and
    // a shorter name then taken.
    vxScriptClearAnswers(0);
    vxScriptedUiLogClear();
    vxScriptAnswer(VX_UI_SAVE_FILE, IDOK, reinterpret_cast<LPCWSTR>(u"much-too-long.csv"));
    vxScriptAnswer(VX_UI_SAVE_FILE, IDOK, reinterpret_cast<LPCWSTR>(u"short.csv"));
    WCHAR file[512] = {};
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof(dialog);
    dialog.lpstrFile = file;
    dialog.nMaxFile = static_cast<DWORD>(wideFolder.size() + 1 + 12);
    dialog.lpstrInitialDir = wideFolder.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
    ASSERT_TRUE(vxGetSaveFileNameW(&dialog));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(file)), wideFolder + u"/short.csv");
    ASSERT_EQ(vxMessageBoxLogCount(), 1u);
}

// Without OFN_NOCHANGEDIR a chosen name leaves the process's current
// folder at the file's folder, as the system's dialogs do; with it the
// current folder stays.
TEST_F(ModalBoxes, TheCurrentFolderFollowsTheChosenFileUnlessTheCallerKeepsIt)
{
    vxModalSetHost(nullptr, nullptr);
    const std::filesystem::path before = std::filesystem::current_path();
    const std::string folder = vxtest::dataFolder() + "/file_dialog_folder";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/sub");
    const std::u16string name = vxtest::widen(folder + "/sub/x.csv");
    for (const DWORD flags : { static_cast<DWORD>(OFN_NOCHANGEDIR), static_cast<DWORD>(0) }) {
        vxScriptAnswer(VX_UI_SAVE_FILE, IDOK, reinterpret_cast<LPCWSTR>(name.c_str()));
        WCHAR file[260] = {};
        OPENFILENAMEW dialog {};
        dialog.lStructSize = sizeof(dialog);
        dialog.lpstrFile = file;
        dialog.nMaxFile = 260;
        dialog.Flags = OFN_EXPLORER | flags;
        ASSERT_TRUE(vxGetSaveFileNameW(&dialog));
        EXPECT_EQ(std::filesystem::current_path(), flags ? before : std::filesystem::path(folder + "/sub"));
    }
    std::filesystem::current_path(before);
}

// The name field's mouse gestures of a single-line edit: a double click
// selects the word under the pointer, and a drag-select held past the
// field's edge keeps selecting and scrolling on the platform clock, one
// character a tick, until the button is released.
TEST_F(ModalBoxes, FileNameFieldSelectsAWordAndScrollsWhileADragIsHeldPastItsEdge)
{
    vxClockSetManual(1000, 0);
    const std::string folder = vxtest::dataFolder() + "/file_name_gestures";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::u16string wideFolder = vxtest::widen(folder);
    const auto at = [](HWND box, int x, int y) {
        POINT point { x, y };
        ClientToScreen(box, &point);
        return point;
    };
    const auto type = [](const std::u16string& text) {
        for (char16_t c : text)
            vxInputChar(c);
    };
    const auto save = [&](const std::u16string& initial, std::vector<std::function<void(HWND)>> gestures) {
        WCHAR file[260] = {};
        std::copy(initial.begin(), initial.end(), file);
        OPENFILENAMEW dialog {};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = m_page;
        dialog.lpstrFile = file;
        dialog.nMaxFile = 260;
        dialog.lpstrInitialDir = wideFolder.c_str();
        dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
        Steps steps;
        steps.steps = std::move(gestures);
        steps.steps.push_back([&](HWND) { keys({ VK_RETURN }); });
        vxModalSetHost(playStep, &steps);
        EXPECT_TRUE(vxGetSaveFileNameW(&dialog));
        EXPECT_FALSE(steps.leftOpen);
        const std::u16string chosen(reinterpret_cast<const char16_t*>(file));
        return chosen.substr(std::min(chosen.size(), wideFolder.size() + 1));
    };

    // A double click on "orders" selects it and not its extension; on the
    // dot, the dot alone.
    EXPECT_EQ(save(u"orders.csv", { [&](HWND box) {
        const RECT field = firstFieldInside(box);
        const POINT word = at(box, field.left + 12, (field.top + field.bottom) / 2);
        vxInputMouseClick(word.x, word.y, VX_MOUSE_LEFT);
        vxInputMouseClick(word.x, word.y, VX_MOUSE_LEFT);
        type(u"sales");
    } }),
        u"sales.csv");

    // A name longer than the field: from its start, a press at the field's
    // left and a drag held past its right edge. Without the clock the
    // selection ends at the edge; each tick of 100 ms takes one more
    // character, until the whole name is selected and typing replaces it.
    const std::u16string longName = u"quarterly-orders-of-the-tea-room-for-the-whole-of-the-year.csv";
    std::vector<std::function<void(HWND)>> drag;
    // Home and the press come in one go, before the field paints again:
    // the press is taken in the text as Home scrolled it.
    drag.push_back([&](HWND box) {
        keys({ VK_HOME });
        const RECT field = firstFieldInside(box);
        const int y = (field.top + field.bottom) / 2;
        const POINT from = at(box, field.left + 1, y);
        const POINT past = at(box, field.right + 30, y);
        vxInputMouseMove(from.x, from.y);
        vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
        vxInputMouseMove(past.x, past.y);
    });
    for (size_t tick = 0; tick < longName.size(); ++tick)
        drag.push_back([](HWND) { vxClockAdvance(100); });
    drag.push_back([&](HWND) {
        vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
        type(u"x.csv");
    });
    EXPECT_EQ(save(longName, drag), u"x.csv");

    // Released before the clock moves, the selection is what was in view.
    drag.erase(drag.begin() + 1, drag.end() - 1);
    const std::u16string kept = save(longName, drag);
    EXPECT_EQ(kept.substr(0, 5), u"x.csv");
    EXPECT_GT(kept.size(), 10u);
    EXPECT_EQ(kept.substr(kept.size() - 8), u"year.csv");
}

// A popup menu without a scripted answer, with a host that shows boxes,
// opens on the screen at its point: its items drawn, greyed ones that do
// not take a click; a release over an item, the keys, or a press outside
// end it, and the screen under it comes back.
TEST_F(ModalBoxes, APopupMenuOpensAtItsPointAndTakesTheMouseAndTheKeys)
{
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 1, reinterpret_cast<LPCWSTR>(u"&Undo"));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, 2, reinterpret_cast<LPCWSTR>(u"Cu&t"));
    AppendMenuW(menu, MF_STRING, 4, reinterpret_cast<LPCWSTR>(u"&Copy"));
    AppendMenuW(menu, MF_STRING, 6, reinterpret_cast<LPCWSTR>(u"Select &All"));
    POINT origin { 40, 50 };
    ClientToScreen(m_page, &origin);
    const auto clickItem = [](HWND box, const char16_t* text) { clickButton(box, text); };
    const auto inkOf = [](HWND box) {
        RECT client {};
        GetClientRect(box, &client);
        HDC dc = GetDC(box);
        int ink = 0;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x)
                ink += GetPixel(dc, x, y) == GetSysColor(COLOR_MENUTEXT);
        ReleaseDC(box, dc);
        return ink;
    };
    struct Case {
        const char* what;
        std::vector<std::function<void(HWND)>> steps;
        UINT_PTR chosen;
    };
    const std::vector<Case> cases = {
        { "a click on an item chooses it", { [&](HWND box) { clickItem(box, u"Copy"); } }, 4 },
        { "a greyed item takes no click; Escape dismisses",
            { [&](HWND box) { clickItem(box, u"Undo"); }, [&](HWND) { keys({ VK_ESCAPE }); } }, 0 },
        { "Down steps over the separator; Enter chooses", { [&](HWND) {
             keys({ VK_DOWN, VK_DOWN, VK_RETURN });
         } },
            2 },
        { "the access letter chooses", { [&](HWND) { keys({ 'A' }); } }, 6 },
        { "a press outside dismisses", { [&](HWND) {
             POINT outside { 400, 200 };
             ClientToScreen(m_page, &outside);
             vxInputMouseClick(outside.x, outside.y, VX_MOUSE_LEFT);
         } },
            0 },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        Steps steps;
        HWND shown = nullptr;
        RECT where {};
        int ink = 0;
        steps.steps = row.steps;
        steps.steps.front() = [&, first = row.steps.front()](HWND box) {
            shown = box;
            GetWindowRect(box, &where);
            ink = inkOf(box);
            first(box);
        };
        vxModalSetHost(playStep, &steps);
        const UINT_PTR chosen = static_cast<UINT_PTR>(
            TrackPopupMenu(menu, TPM_LEFTBUTTON | TPM_RETURNCMD, origin.x, origin.y, 0, m_page, nullptr));
        EXPECT_EQ(chosen, row.chosen);
        EXPECT_FALSE(steps.leftOpen);
        ASSERT_FALSE(steps.shown.empty());
        EXPECT_EQ(steps.shown.front(), "popup menu \"\": Undo [grey], Cut, Copy, Select All");
        EXPECT_EQ(where.left, origin.x);
        EXPECT_EQ(where.top, origin.y);
        EXPECT_GT(ink, 40) << "the items' texts are drawn";
        EXPECT_FALSE(IsWindow(shown));
        vxPumpUntilIdle();
        HDC dc = GetDC(m_page);
        int notWhite = 0;
        for (int y = 50; y < 50 + (where.bottom - where.top); ++y)
            for (int x = 40; x < 40 + (where.right - where.left); ++x)
                notWhite += GetPixel(dc, x, y) != RGB(0xFF, 0xFF, 0xFF);
        ReleaseDC(m_page, dc);
        EXPECT_EQ(notWhite, 0) << "the page is whole again";
    }

    // Without TPM_RETURNCMD the choice comes to the owner as WM_COMMAND.
    std::vector<WPARAM> commands;
    behaviour(m_page).extra = [&](HWND, UINT message, WPARAM wParam, LPARAM, bool*) {
        if (message == WM_COMMAND)
            commands.push_back(wParam);
        return 0;
    };
    Steps steps;
    steps.steps = { [&](HWND box) { clickItem(box, u"Cut"); } };
    vxModalSetHost(playStep, &steps);
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_LEFTBUTTON, origin.x, origin.y, 0, m_page, nullptr));
    vxPumpUntilIdle();
    EXPECT_EQ(commands, std::vector<WPARAM> { 2 });
    DestroyMenu(menu);
}

// Access letters, typed as a person types them: a letter alone comes as a
// character (the display's text), Alt with a letter as keys. In a box a
// letter presses the button it marks while the focus is on a button, Alt
// and the letter wherever it is, and Alt with a label's letter moves to
// its field; in a popup menu a letter, with or without Alt, chooses its
// item, and Alt pressed and let go alone dismisses the menu.
TEST_F(ModalBoxes, AccessLettersChooseButtonsFieldsAndMenuItems)
{
    const auto typed = [](char16_t c) { vxInputChar(c); };
    const auto alt = [](UINT key) {
        vxInputKey(VK_MENU, TRUE);
        vxInputKey(key, TRUE);
        vxInputKey(key, FALSE);
        vxInputKey(VK_MENU, FALSE);
    };
    struct BoxCase {
        const char* what;
        std::function<void()> act;
        int expected;
    };
    const BoxCase boxes[] = {
        { "a typed y presses Yes", [&] { typed(u'y'); }, IDYES },
        { "a typed N presses No", [&] { typed(u'N'); }, IDNO },
        { "Alt+Y presses Yes", [&] { alt('Y'); }, IDYES },
        { "a letter no button has does nothing",
            [&] {
                typed(u'q');
                keys({ VK_RETURN });
            },
            IDNO },
    };
    for (const BoxCase& c : boxes) {
        SCOPED_TRACE(c.what);
        const int answer = show(u"orders.csv already exists. Replace it?", u"Save As",
            MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, [&](HWND) { c.act(); });
        EXPECT_EQ(answer, c.expected);
        EXPECT_FALSE(m_waiter.leftOpen);
    }

    // The save dialog: letters type into the name field; Alt+T moves to
    // the type, Alt+N back to the name with its text selected, Alt+S saves.
    const std::string folder = vxtest::dataFolder() + "/access_letters";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::u16string wideFolder = vxtest::widen(folder);
    WCHAR file[260] = {};
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_page;
    dialog.lpstrFile = file;
    dialog.nMaxFile = 260;
    dialog.lpstrFilter = u"Text\0*.txt\0Tables\0*.csv\0";
    dialog.lpstrInitialDir = wideFolder.c_str();
    dialog.Flags = OFN_EXPLORER;
    m_waiter = {};
    m_waiter.action = [&](HWND) {
        for (char16_t c : std::u16string(u"stn"))
            typed(c);
        alt('T');
        keys({ VK_DOWN });
        alt('N');
        for (char16_t c : std::u16string(u"totals.csv"))
            typed(c);
        alt('S');
    };
    ASSERT_TRUE(vxGetSaveFileNameW(&dialog));
    EXPECT_FALSE(m_waiter.leftOpen);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(file)), wideFolder + u"/totals.csv");
    EXPECT_EQ(dialog.nFilterIndex, 2u);

    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 1, reinterpret_cast<LPCWSTR>(u"&Undo"));
    AppendMenuW(menu, MF_STRING, 2, reinterpret_cast<LPCWSTR>(u"Cu&t"));
    AppendMenuW(menu, MF_STRING, 4, reinterpret_cast<LPCWSTR>(u"&Copy"));
    AppendMenuW(menu, MF_STRING, 5, reinterpret_cast<LPCWSTR>(u"&Paste"));
    AppendMenuW(menu, MF_STRING, 6, reinterpret_cast<LPCWSTR>(u"Select &All"));
    struct MenuCase {
        const char* what;
        std::function<void()> act;
        UINT_PTR chosen;
    };
    const MenuCase menus[] = {
        { "a typed t chooses Cut", [&] { typed(u't'); }, 2 },
        { "a typed C chooses Copy", [&] { typed(u'C'); }, 4 },
        { "Alt+A chooses Select All", [&] { alt('A'); }, 6 },
        { "Alt+P chooses Paste", [&] { alt('P'); }, 5 },
        { "a greyed item's letter does nothing",
            [&] {
                typed(u'u');
                keys({ VK_ESCAPE });
            },
            0 },
        { "Alt alone dismisses",
            [&] {
                vxInputKey(VK_MENU, TRUE);
                vxInputKey(VK_MENU, FALSE);
            },
            0 },
    };
    for (const MenuCase& c : menus) {
        SCOPED_TRACE(c.what);
        Steps steps;
        steps.steps = { [&](HWND) { c.act(); } };
        vxModalSetHost(playStep, &steps);
        const UINT_PTR chosen
            = static_cast<UINT_PTR>(TrackPopupMenu(menu, TPM_LEFTBUTTON | TPM_RETURNCMD, 40, 50, 0, m_page, nullptr));
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_FALSE(steps.leftOpen);
    }
    DestroyMenu(menu);
}

// A field's label shows its access letter underlined, as the buttons do:
// the label "&Pages:" differs from "Pages:" only by a line under its P.
TEST_F(ModalBoxes, AFieldsLabelUnderlinesItsAccessLetter)
{
    const auto labelInk = [&](const char16_t* label) {
        VxDialogField field {};
        field.label = reinterpret_cast<LPCWSTR>(label);
        VxDialogButton button { reinterpret_cast<LPCWSTR>(u"OK"), IDOK };
        VxDialog dialog {};
        dialog.caption = reinterpret_cast<LPCWSTR>(u"Pages");
        dialog.fields = &field;
        dialog.fieldCount = 1;
        dialog.buttons = &button;
        dialog.buttonCount = 1;
        std::vector<COLORREF> ink;
        m_waiter = {};
        m_waiter.action = [&](HWND box) {
            // The label stands in the box's left 50 pixels, above its button.
            HDC dc = GetDC(box);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 50; ++x)
                    ink.push_back(GetPixel(dc, x, y));
            ReleaseDC(box, dc);
            keys({ VK_RETURN });
        };
        EXPECT_EQ(vxModalRunDialog(m_page, &dialog), IDOK);
        return ink;
    };
    const std::vector<COLORREF> marked = labelInk(u"&Pages:");
    const std::vector<COLORREF> plain = labelInk(u"Pages:");
    ASSERT_EQ(marked.size(), plain.size());
    int differ = 0;
    for (size_t i = 0; i < marked.size(); ++i)
        differ += marked[i] != plain[i] ? 1 : 0;
    EXPECT_GE(differ, 4);
    EXPECT_LE(differ, 12) << "only the line under the P";
}

// The save dialog on the screen reads a typed name as the system's dialog
// does: a pattern lists the files it matches and stays in the field, a
// blank or empty name does nothing, a folder's name (or "..") opens that
// folder and leaves the field empty, and a name without an extension gets
// the caller's default one. The dialog stays open until a file is named.
TEST_F(ModalBoxes, TheFileDialogTakesPatternsFoldersAndBlankNamesAsNoFile)
{
    const std::string folder = vxtest::dataFolder() + "/file_dialog_names";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/sub");
    std::ofstream(folder + "/a.csv") << "a";
    std::ofstream(folder + "/b.txt") << "b";
    std::ofstream(folder + "/sub/c.csv") << "c";
    const std::u16string wideFolder = vxtest::widen(folder);
    const auto type = [](const std::u16string& text) {
        vxInputKey(VK_CONTROL, TRUE);
        vxInputKey('A', TRUE);
        vxInputKey('A', FALSE);
        vxInputKey(VK_CONTROL, FALSE);
        for (char16_t c : text)
            vxInputChar(c);
        vxInputKey(VK_RETURN, TRUE);
        vxInputKey(VK_RETURN, FALSE);
    };
    WCHAR file[260] = {};
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = m_page;
    dialog.lpstrFile = file;
    dialog.nMaxFile = 260;
    dialog.lpstrFilter = u"All files\0*.*\0";
    dialog.lpstrInitialDir = wideFolder.c_str();
    dialog.lpstrDefExt = u"csv";
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
    HWND dialogBox = nullptr;
    Steps steps;
    steps.steps = {
        [&](HWND box) {
            dialogBox = box;
            type(u"*.csv");
        },
        [&](HWND) { type(u"   "); },
        [&](HWND) { type(u""); },
        [&](HWND) { type(u"sub"); },
        [&](HWND) { type(u".."); },
        [&](HWND) { type(u"sub/report"); },
    };
    vxModalSetHost(playStep, &steps);
    ASSERT_TRUE(vxGetSaveFileNameW(&dialog));
    EXPECT_FALSE(steps.leftOpen);
    const std::string shown = "save file dialog \"Save As\": Folder: ";
    const std::vector<std::string> expected = {
        shown + folder + " Files: a.csv b.txt",
        shown + folder + " Files: a.csv", // the pattern is the filter
        shown + folder + " Files: a.csv", // blank: nothing happens
        shown + folder + " Files: a.csv", // empty: nothing happens
        shown + folder + "/sub Files: c.csv", // the folder opened; the pattern stays
        shown + folder + " Files: a.csv", // ".." went back up
    };
    EXPECT_EQ(steps.shown, expected);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(file)), wideFolder + u"/sub/report.csv");
    EXPECT_EQ(vxMessageBoxLogCount(), 0u) << "nothing was asked: \"..\" is no file that exists";
    EXPECT_FALSE(IsWindow(dialogBox));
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
