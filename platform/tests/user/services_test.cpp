// The smaller services of the window layer: clipboard, message boxes and
// their scripted answers, cursors and icons, the caret, the keyboard
// layout, and what is reported absent.

#include "user_test_support.h"

#include "vx/screen_view.h"
#include "vx/scripted_ui.h"
#include "vx/system_settings.h"
#include "vx/win_commdlg.h"
#include "vx/win_gdiplus.h"
#include "vx/win_theme.h"

#include <cstring>
#include <string>
#include <vector>

using namespace user_test;

namespace {

// Each test starts with an empty clipboard, no queued answers and an empty dialog log only because
// the test before it cleaned up here. MessageBoxesTakeScriptedAnswersAndAreLogged, for one, counts
// its log entries without clearing the log first.
class Services : public UserTest {
protected:
    void TearDown() override
    {
        // Queued answers, the log and the pump setting live outside the fixture: a leftover answer
        // would be taken by the next test's message box.
        vxScriptClearAnswers(0);
        vxScriptedUiLogClear();
        vxScriptedUiSetPumpWhileOpen(FALSE);
        // A test cut short by an assertion may still hold the clipboard open for its window, and
        // then no second open is needed. This has to come before the base TearDown, which destroys
        // the windows that may own the clipboard.
        if (GetOpenClipboardWindow() || OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
        UserTest::TearDown();
    }
};

// Returns a movable block, the kind the clipboard works with. The size is in bytes and must take
// in the terminator. Once SetClipboardData succeeds the block belongs to the clipboard, so callers
// don't free it.
HGLOBAL globalText(const void* data, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    return block;
}

TEST_F(Services, ClipboardKeepsDataAndMakesTextFormats)
{
    // The clipboard isn't open yet, so the call fails before the data matters.
    EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    HWND owner = create("owner", WS_POPUP, 0, 0, 5, 5);
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    const char16_t text[] = u"h\u00e9llo";
    // sizeof counts the terminator: six char16_t, 12 bytes.
    HGLOBAL block = globalText(text, sizeof(text));
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    EXPECT_TRUE(CloseClipboard());
    // Closing the clipboard doesn't end ownership: the owner is the window that was passed to
    // OpenClipboard when EmptyClipboard ran.
    EXPECT_EQ(GetClipboardOwner(), owner);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    // One format was stored, yet three are counted: those derived from it, CF_TEXT among them,
    // count as well.
    EXPECT_EQ(CountClipboardFormats(), 3);

    ASSERT_TRUE(OpenClipboard(nullptr));
    // The very handle that was stored comes back, not a copy of the block.
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), block);
    HANDLE narrow = GetClipboardData(CF_TEXT);
    ASSERT_TRUE(narrow);
    // The accented letter is U+00E9 in the wide text and the single byte 0xE9 in the narrow form.
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(narrow)), "h\xe9llo");
    GlobalUnlock(narrow);
    // Enumeration starts from 0, and the format that was really stored comes before the derived
    // ones.
    EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_UNICODETEXT));
    CloseClipboard();

    UINT custom = RegisterClipboardFormatW(u"Vx Custom");
    EXPECT_GE(custom, 0xC000u);
    // Names are compared without regard to case, so the second registration finds the first one's
    // number.
    EXPECT_EQ(RegisterClipboardFormatW(u"vx custom"), custom);
    WCHAR name[32] {};
    // The result is the length without the terminator: "Vx Custom" has 9 characters. A predefined
    // format such as CF_TEXT has no registered name and gives 0.
    EXPECT_EQ(GetClipboardFormatNameW(custom, name, 32), 9);
    EXPECT_EQ(GetClipboardFormatNameW(CF_TEXT, name, 32), 0);
}

TEST_F(Services, ClipboardBitmapAndDibAreMadeFromEachOther)
{
    HBITMAP bitmap = CreateBitmap(3, 2, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    SetPixel(dc, 2, 1, RGB(10, 20, 30));
    // The bitmap has to leave the DC before it is handed over, because the clipboard takes it and
    // must not be given one that is still selected.
    SelectObject(dc, previous);
    DeleteDC(dc);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_BITMAP, bitmap);
    // Only CF_BITMAP was stored, so asking for CF_DIB is what makes the conversion happen.
    HANDLE dib = GetClipboardData(CF_DIB);
    ASSERT_TRUE(dib);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    EXPECT_EQ(header->biWidth, 3);
    EXPECT_EQ(header->biHeight, 2);
    // Bottom-up rows: the pixel (2, 1) is in the first row.
    const auto* pixels = reinterpret_cast<const uint32_t*>(header + 1);
    // At 32 bits a row has no padding, so index 2 is x = 2 of the first stored row, which is y =
    // 1. RGB(10, 20, 30) is 0A, 14, 1E in hex, and a DIB pixel reads as 0xRRGGBB once the mask has
    // dropped the high byte.
    EXPECT_EQ(pixels[2] & 0xFFFFFF, 0x0A141Eu);
    GlobalUnlock(dib);
    CloseClipboard();
}

// A stand-in for a display's clipboard, which other programs share.
struct SystemClipboardStandIn {
    // Holds what the system's clipboard contains at the moment: setText writes it, and a test
    // assigns it directly to play another program's copy.
    std::string text;
    // Keeps each text sent out, in order, so that a test can tell one transfer from several.
    std::vector<std::string> given;
    // Counts the reads, including those that found no text.
    int asked = 0;

    // The host interface takes plain function pointers, so the object comes back through the
    // context pointer given in VxClipboardHost.
    static void setText(void* context, const char* text)
    {
        auto* self = static_cast<SystemClipboardStandIn*>(context);
        self->text = text;
        self->given.emplace_back(text);
    }
    // Null stands for "no text". Otherwise the result is a fresh strdup copy to which this object
    // keeps no pointer, so releasing it falls to the receiver.
    static char* getText(void* context)
    {
        auto* self = static_cast<SystemClipboardStandIn*>(context);
        ++self->asked;
        return self->text.empty() ? nullptr : strdup(self->text.c_str());
    }
};

// Opens the clipboard anew on each call, which is also a moment at which a host's text is taken
// in. A failed open gives a marker text, so it can't be mistaken for a clipboard without text,
// which gives an empty string.
std::u16string clipboardUnicodeText()
{
    if (!OpenClipboard(nullptr))
        return u"(not open)";
    std::u16string text;
    // The block stays the clipboard's: it is locked just long enough to copy the text and isn't
    // freed here. The copy is made before the close, after which the handle may no longer be used.
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const char16_t*>(GlobalLock(block));
        GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
}

// The assertions need a void function, and a failing one leaves only this helper: the calling test
// goes on.
void copyUnicodeText(HWND owner, const std::u16string& text)
{
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    // One more character than size() is copied, for the terminator that c_str() supplies.
    SetClipboardData(CF_UNICODETEXT, globalText(text.c_str(), (text.size() + 1) * sizeof(char16_t)));
    ASSERT_TRUE(CloseClipboard());
}

// With a host's clipboard behind it, text copied here reaches the system's
// clipboard (line feeds for line ends), and text another program put there
// is what the clipboard holds next time it is opened, while an open
// clipboard stays as it is. Headless, nothing goes out or comes in.
TEST_F(Services, ClipboardExchangesTextWithTheHostsClipboard)
{
    SystemClipboardStandIn system;
    const VxClipboardHost host { &SystemClipboardStandIn::setText, &SystemClipboardStandIn::getText, &system };
    vxClipboardSetHost(&host);
    // The host points at this test's stand-in: an assertion that ends the
    // test early must not leave it set for the tests after it.
    struct ClearHost {
        ~ClearHost() { vxClipboardSetHost(nullptr); }
    } clearHost;
    HWND owner = create("owner", WS_POPUP, 0, 0, 5, 5);
    copyUnicodeText(owner, u"Gr\u00fc\u00dfe\r\n\u65e5\u672c");
    // Open, empty, set and close together send the text out once, not once for each step.
    ASSERT_EQ(system.given.size(), 1u);
    EXPECT_EQ(system.given.back(), "Gr\u00fc\u00dfe\n\u65e5\u672c");
    // Its own copy comes back unchanged: the owner and the data stay.
    EXPECT_EQ(clipboardUnicodeText(), u"Gr\u00fc\u00dfe\r\n\u65e5\u672c");
    EXPECT_EQ(GetClipboardOwner(), owner);

    // Another program copies: its text replaces the contents, line feeds
    // becoming CR LF, and the narrow form is made from it.
    const DWORD sequence = GetClipboardSequenceNumber();
    system.text = "from\nelsewhere";
    // Asking which formats are available is enough to take in the other program's text; the
    // clipboard hasn't been opened since the change.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_GT(GetClipboardSequenceNumber(), sequence);
    // The text came from outside, so no window here owns it, and the earlier owner is dropped.
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_EQ(clipboardUnicodeText(), u"from\r\nelsewhere");

    // While the clipboard is open its contents stay as they are.
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE held = GetClipboardData(CF_UNICODETEXT);
    system.text = "later";
    // Getting the same handle back shows that the change outside is not looked at until the
    // clipboard is closed and used again.
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), held);
    CloseClipboard();
    EXPECT_EQ(clipboardUnicodeText(), u"later");

    // A copy without text empties the system's text; the bitmap stays
    // here.
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    SetClipboardData(CF_BITMAP, CreateBitmap(2, 2, 1, 32, nullptr));
    CloseClipboard();
    // The host is told with an empty text, so other programs don't go on pasting the text that was
    // copied before.
    EXPECT_EQ(system.given.back(), "");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    // The system's empty text doesn't count as a new copy from another program, or it would have
    // replaced the bitmap.
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));

    vxClipboardSetHost(nullptr);
    // Both counters are noted after the host is removed; if they stay the same through a copy and
    // a read, neither callback ran.
    const size_t givenBefore = system.given.size();
    const int askedBefore = system.asked;
    copyUnicodeText(owner, u"headless");
    system.text = "not seen";
    EXPECT_EQ(clipboardUnicodeText(), u"headless");
    EXPECT_EQ(system.given.size(), givenBefore);
    EXPECT_EQ(system.asked, askedBefore);
}

TEST_F(Services, MessageBoxesTakeScriptedAnswersAndAreLogged)
{
    // With no answer queued a box returns its default button: OK here, and in the next call the
    // second of Yes, No and Cancel, which is IDNO.
    EXPECT_EQ(MessageBoxW(nullptr, u"Plain", u"Title", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, u"Which?", u"Ask", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
    // Answers are used up in the order they were queued. MessageBoxW and MessageBoxA draw on the
    // same queue: the first takes IDCANCEL, the second IDRETRY.
    vxScriptMessageBoxAnswer(IDCANCEL);
    vxScriptMessageBoxAnswer(IDRETRY);
    EXPECT_EQ(vxScriptPendingAnswers(VX_UI_MESSAGE_BOX), 2u);
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", nullptr, MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "Again", "A", MB_RETRYCANCEL), IDRETRY);
    // An unknown button type fails with 0 and is not logged, which is why five calls leave four
    // entries.
    EXPECT_EQ(MessageBoxW(nullptr, u"Bad", u"Type", 9), 0);
    ASSERT_EQ(vxMessageBoxLogCount(), 4u);
    VxShownDialog shown {};
    // Entries count from 0, so this is the third box. It was given a null caption, and the log
    // holds the "Error" that is shown in its place.
    ASSERT_TRUE(vxMessageBoxLogEntry(2, &shown));
    EXPECT_EQ(std::u16string(shown.caption), u"Error");
    EXPECT_EQ(std::u16string(shown.text), u"Sure?");
    EXPECT_EQ(shown.flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(shown.result, IDCANCEL);
    ASSERT_TRUE(vxMessageBoxLogEntry(3, &shown));
    EXPECT_EQ(std::u16string(shown.caption), u"A");
    // With four entries the last index is 3.
    EXPECT_FALSE(vxMessageBoxLogEntry(4, &shown));
    // An answer for an unknown kind of dialog is refused instead of being queued.
    EXPECT_FALSE(vxScriptAnswer(99, 1, nullptr));
}

// A host that runs for days shows boxes without end: the log keeps the
// latest 256 of each numbering while the counts go on, and a dialog of
// another kind in between moves neither the message boxes' numbers nor
// what they read back.
TEST_F(Services, TheDialogLogKeepsTheLatestEntriesWhileItsCountsGoOn)
{
    vxScriptedUiLogClear();
    constexpr UINT kShown = 1000;
    constexpr UINT kKept = 256;
    for (UINT i = 0; i < kShown; ++i) {
        // The letter repeats every 26 boxes, so the text shows which box an entry came from: box
        // 744 ends in Q (744 % 26 = 16) and box 999 in L (999 % 26 = 11).
        const std::u16string text = u"Box " + std::u16string(1, char16_t(u'A' + i % 26));
        MessageBoxW(nullptr, text.c_str(), u"Long", MB_OK);
        // The file dialog comes between boxes 998 and 999. In the common numbering it is therefore
        // entry 999 and the last box is entry 1000, while among the message boxes the last is
        // still 999.
        if (i == kShown - 2) {
            // The answer is queued before the dialog opens, since the call returns only when the
            // dialog is done.
            vxScriptAnswer(VX_UI_OPEN_FILE, IDOK, u"/tmp/picked.txt");
            OPENFILENAMEW open {};
            WCHAR file[260] = {};
            open.lStructSize = sizeof open;
            open.lpstrFile = file;
            open.nMaxFile = 260;
            open.Flags = OFN_EXPLORER;
            vxGetOpenFileNameW(&open);
        }
    }
    EXPECT_EQ(vxMessageBoxLogCount(), kShown);
    EXPECT_EQ(vxScriptedUiLogCount(), kShown + 1);
    VxShownDialog shown {};
    EXPECT_FALSE(vxMessageBoxLogEntry(0, &shown));
    // 1000 shown less 256 kept is 744, the oldest entry that can still be read; 743 is the newest
    // one dropped.
    EXPECT_FALSE(vxMessageBoxLogEntry(kShown - kKept - 1, &shown));
    ASSERT_TRUE(vxMessageBoxLogEntry(kShown - kKept, &shown));
    EXPECT_EQ(std::u16string(shown.text), u"Box " + std::u16string(1, char16_t(u'A' + (kShown - kKept) % 26)));
    ASSERT_TRUE(vxMessageBoxLogEntry(kShown - 1, &shown));
    EXPECT_EQ(std::u16string(shown.text), u"Box " + std::u16string(1, char16_t(u'A' + (kShown - 1) % 26)));
    EXPECT_FALSE(vxMessageBoxLogEntry(kShown, &shown));
    // In the common numbering the file dialog takes a place of its own, so the last box is found
    // one index further on.
    ASSERT_TRUE(vxScriptedUiLogEntry(kShown - 1, &shown));
    EXPECT_EQ(shown.kind, VX_UI_OPEN_FILE);
    ASSERT_TRUE(vxScriptedUiLogEntry(kShown, &shown));
    EXPECT_EQ(shown.kind, VX_UI_MESSAGE_BOX);
    vxScriptedUiLogClear();
    EXPECT_EQ(vxMessageBoxLogCount(), 0u);
    EXPECT_EQ(vxScriptedUiLogCount(), 0u);
}

TEST_F(Services, AnOpenMessageBoxCanPumpTheQueue)
{
    HWND window = create("window", WS_POPUP, 0, 0, 5, 5);
    // Posted before recording starts and dispatched only if something pumps, so the message waits
    // through the first box and is delivered during the second.
    PostMessageW(window, WM_USER, 0, 0);
    startRecording();
    MessageBoxW(window, u"No pump", u"", MB_OK);
    // An empty expectation means that nothing at all reached the window.
    EXPECT_EQ(compare({}), "");
    vxScriptedUiSetPumpWhileOpen(TRUE);
    MessageBoxW(window, u"Pump", u"", MB_OK);
    EXPECT_EQ(compare({ { window, WM_USER } }), "");
}

TEST_F(Services, CursorsAndIcons)
{
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_TRUE(arrow);
    // System cursors are shared: loading one again gives the same handle, so handles can be
    // compared.
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), arrow);
    EXPECT_NE(LoadCursorW(nullptr, IDC_IBEAM), arrow);
    // With no module given, only the system's own cursor numbers are found.
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
    EXPECT_TRUE(LoadIconW(nullptr, IDI_APPLICATION));
    EXPECT_TRUE(DestroyCursor(arrow)) << "shared cursors stay";
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), arrow);

    // A 16 by 16 plane at one bit per pixel takes 2 bytes a row, 32 bytes in all. Only the first
    // row of the AND plane is set; the remaining bytes are zero.
    const BYTE andPlane[32] { 0xFF, 0xFF };
    const BYTE xorPlane[32] {};
    HCURSOR made = CreateCursor(nullptr, 3, 4, 16, 16, andPlane, xorPlane);
    ASSERT_TRUE(made);
    ICONINFO info {};
    ASSERT_TRUE(GetIconInfo(made, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 3u);
    // A monochrome cursor has no colour bitmap. Its mask holds both planes, one above the other,
    // so it is 16 + 16 = 32 rows high.
    EXPECT_EQ(info.hbmColor, nullptr);
    BITMAP mask {};
    GetObjectW(info.hbmMask, sizeof(mask), &mask);
    EXPECT_EQ(mask.bmHeight, 32) << "AND and XOR planes";
    HCURSOR before = GetCursor();
    EXPECT_EQ(SetCursor(made), before);
    EXPECT_EQ(GetCursor(), made);
    // Destroying the cursor in use also takes it out of use, so GetCursor gives null and not a
    // dead handle. A second destroy fails.
    EXPECT_TRUE(DestroyCursor(made));
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_FALSE(DestroyCursor(made));

    // The same structure is reused to describe an icon. GetIconInfo made the mask bitmap for the
    // caller, so it is deleted before its field is overwritten.
    info.fIcon = TRUE;
    info.hbmColor = CreateBitmap(16, 16, 1, 32, nullptr);
    DeleteObject(info.hbmMask);
    info.hbmMask = CreateBitmap(16, 16, 1, 1, nullptr);
    HICON icon = CreateIconIndirect(&info);
    ASSERT_TRUE(icon);
    // The icon has its own copies of the bitmaps, so both can go before it is drawn.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    HDC screen = GetDC(nullptr);
    // Zero width and height without DI_DEFAULTSIZE mean the icon's own size.
    EXPECT_TRUE(DrawIconEx(screen, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(DestroyIcon(icon));

    HBITMAP grip = LoadBitmapW(nullptr, MAKEINTRESOURCEW(OBM_SIZE));
    ASSERT_TRUE(grip);
    BITMAP gripInfo {};
    GetObjectW(grip, sizeof(gripInfo), &gripInfo);
    EXPECT_EQ(gripInfo.bmWidth, 13);
    DeleteObject(grip);
}

TEST_F(Services, CaretBelongsToAWindow)
{
    HWND window = create("window", WS_POPUP, 0, 0, 50, 50);
    HWND other = create("other", WS_POPUP, 0, 0, 50, 50);
    // There is no caret yet, so there is nothing to move.
    EXPECT_FALSE(SetCaretPos(1, 1));
    ASSERT_TRUE(CreateCaret(window, nullptr, 2, 12));
    EXPECT_TRUE(SetCaretPos(5, 6));
    POINT position {};
    EXPECT_TRUE(GetCaretPos(&position));
    EXPECT_EQ(position.y, 6);
    EXPECT_TRUE(ShowCaret(window));
    // Only the window that owns the caret can show it.
    EXPECT_FALSE(ShowCaret(other));
    DestroyWindow(window);
    EXPECT_FALSE(GetCaretPos(&position)) << "the caret went with its window";
}

// What a host that shows the screen draws as the caret: the shown caret
// of a visible window, in screen coordinates, cut to the client area.
TEST_F(Services, TheScreenShowsTheShownCaretOfAVisibleWindow)
{
    // A plain popup has no frame, so its client area starts at (30, 40) on the screen. The caret
    // at (5, 6), 2 wide and 12 high, then covers 35 to 37 across and 46 to 58 down.
    HWND window = create("window", WS_POPUP | WS_VISIBLE, 30, 40, 50, 50);
    RECT rect {};
    EXPECT_FALSE(vxScreenCaret(&rect)) << "no caret";
    ASSERT_TRUE(CreateCaret(window, nullptr, 2, 12));
    EXPECT_TRUE(SetCaretPos(5, 6));
    EXPECT_FALSE(vxScreenCaret(&rect)) << "a new caret is hidden";
    EXPECT_TRUE(ShowCaret(window));
    ASSERT_TRUE(vxScreenCaret(&rect));
    EXPECT_EQ(rect.left, 35);
    EXPECT_EQ(rect.top, 46);
    EXPECT_EQ(rect.right, 37);
    EXPECT_EQ(rect.bottom, 58);
    // Uncut, the caret would reach 30 + 49 + 2 = 81 across and 40 + 45 + 12 = 97 down; the client
    // area ends at 80 and 90.
    EXPECT_TRUE(SetCaretPos(49, 45));
    ASSERT_TRUE(vxScreenCaret(&rect));
    EXPECT_EQ(rect.right, 80) << "cut to the client area";
    EXPECT_EQ(rect.bottom, 90);
    EXPECT_TRUE(HideCaret(window));
    EXPECT_FALSE(vxScreenCaret(&rect));
    // Hiding adds up, so this call makes up for the one HideCaret. The caret is shown again, and
    // only the hidden window can be the cause of the next FALSE.
    EXPECT_TRUE(ShowCaret(window));
    ShowWindow(window, SW_HIDE);
    EXPECT_FALSE(vxScreenCaret(&rect)) << "its window is hidden";
    DestroyWindow(window);
    EXPECT_FALSE(vxScreenCaret(&rect));
    EXPECT_FALSE(vxScreenCaret(nullptr));
}

TEST_F(Services, UsKeyboardLayout)
{
    struct Case {
        UINT key;
        bool shift;
        bool control;
        // Zero means that the key gives no character, and then ToUnicode has to return 0 as well.
        WCHAR expected;
    };
    const Case cases[] = {
        { 'A', false, false, u'a' },
        { 'A', true, false, u'A' },
        { '1', true, false, u'!' },
        { VK_OEM_2, true, false, u'?' },
        { VK_SPACE, false, false, u' ' },
        { VK_RETURN, false, false, u'\r' },
        { 'C', false, true, 0x03 },
        { VK_NUMPAD7, false, false, u'7' },
        { VK_F1, false, false, 0 },
        { VK_LEFT, false, false, 0 },
    };
    for (const auto& c : cases) {
        // A fresh key state for each case keeps Shift or Control from carrying over. The high bit,
        // 0x80, marks a key as down.
        BYTE state[256] {};
        if (c.shift)
            state[VK_SHIFT] = 0x80;
        if (c.control)
            state[VK_CONTROL] = 0x80;
        WCHAR buffer[4] {};
        int count = ToUnicode(c.key, MapVirtualKeyW(c.key, MAPVK_VK_TO_VSC), state, buffer, 4, 0);
        EXPECT_EQ(count, c.expected ? 1 : 0) << "key " << c.key;
        EXPECT_EQ(buffer[0], c.expected) << "key " << c.key;
    }
    EXPECT_EQ(MapVirtualKeyW('A', MAPVK_VK_TO_VSC), 0x1Eu);
    EXPECT_EQ(MapVirtualKeyW(0x1E, MAPVK_VSC_TO_VK), static_cast<UINT>('A'));
    // Only the _EX mapping tells left from right; the plain one would give VK_SHIFT for this scan
    // code.
    EXPECT_EQ(MapVirtualKeyW(0x36, MAPVK_VSC_TO_VK_EX), static_cast<UINT>(VK_RSHIFT));
    EXPECT_EQ(MapVirtualKeyW(VK_OEM_PERIOD, MAPVK_VK_TO_CHAR), static_cast<UINT>('.'));
    // The high byte holds the shift state and the low byte the key: 0x100 says that Shift is
    // needed for the question mark, and nothing is needed for 'a'.
    EXPECT_EQ(VkKeyScanW(u'?'), 0x100 | VK_OEM_2);
    EXPECT_EQ(VkKeyScanW(u'a'), 'A');
}

// GDI+ draws with premultiplied alpha into a 32-bit section, and a layered
// window blends that image over the screen while it shows, giving the
// covered pixels back when it hides or goes.
TEST_F(Services, LayeredWindowsShowAGdiPlusImage)
{
    HMODULE gdiplus = LoadLibraryW(u"gdiplus.dll");
    ASSERT_NE(gdiplus, nullptr);
    const auto startup = reinterpret_cast<GdiplusStartupProc>(GetProcAddress(gdiplus, "GdiplusStartup"));
    const auto shutdown = reinterpret_cast<GdiplusShutdownProc>(GetProcAddress(gdiplus, "GdiplusShutdown"));
    const auto fromDc = reinterpret_cast<GdipCreateFromHDCProc>(GetProcAddress(gdiplus, "GdipCreateFromHDC"));
    const auto clear = reinterpret_cast<GdipGraphicsClearProc>(GetProcAddress(gdiplus, "GdipGraphicsClear"));
    const auto solid = reinterpret_cast<GdipCreateSolidFillProc>(GetProcAddress(gdiplus, "GdipCreateSolidFill"));
    const auto fill = reinterpret_cast<GdipFillRectangleIProc>(GetProcAddress(gdiplus, "GdipFillRectangleI"));
    const auto deleteBrush = reinterpret_cast<GdipDeleteBrushProc>(GetProcAddress(gdiplus, "GdipDeleteBrush"));
    const auto deleteGraphics = reinterpret_cast<GdipDeleteGraphicsProc>(GetProcAddress(gdiplus, "GdipDeleteGraphics"));
    // All entry points are checked together, before the first one is called.
    ASSERT_TRUE(startup && shutdown && fromDc && clear && solid && fill && deleteBrush && deleteGraphics);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 4;
    // A negative height puts the top row first in memory, so pixels[0] is the top left pixel and
    // pixels[3] the top right.
    info.bmiHeader.biHeight = -2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC image = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(image, section);
    GpGraphics* graphics = nullptr;
    EXPECT_EQ(fromDc(image, &graphics), GP_NOT_INITIALIZED) << "before the start";
    ULONG_PTR token = 0;
    GdiplusStartupInput input { 1, nullptr, FALSE, FALSE };
    ASSERT_EQ(startup(&token, &input, nullptr), GP_OK);
    ASSERT_EQ(fromDc(image, &graphics), GP_OK);
    // The colour is ARGB: alpha 0x80 and full red. Premultiplied, red becomes 255 * 128 / 255 =
    // 128, so the stored pixel is 0x80800000.
    EXPECT_EQ(clear(graphics, 0x80FF0000u), GP_OK);
    GpSolidFill* green = nullptr;
    ASSERT_EQ(solid(0xFF00FF00u, &green), GP_OK);
    // Covers x = 2 and 3 in both rows, so the left half stays red. Opaque green isn't changed by
    // premultiplying.
    EXPECT_EQ(fill(graphics, green, 2, 0, 2, 2), GP_OK);
    const auto* pixels = static_cast<const uint32_t*>(bits);
    EXPECT_EQ(pixels[0], 0x80800000u) << "half-transparent red, premultiplied";
    EXPECT_EQ(pixels[3], 0xFF00FF00u);
    EXPECT_EQ(deleteBrush(green), GP_OK);
    EXPECT_EQ(deleteBrush(green), GP_INVALID_PARAMETER) << "a stale brush is refused";
    EXPECT_EQ(deleteGraphics(graphics), GP_OK);

    // Over a window that paints itself.
    HWND below = create("below", WS_POPUP | WS_VISIBLE, 40, 40, 30, 30);
    // The window below must have painted before its colour is read, or the later comparisons would
    // start from an older picture.
    vxPumpUntilIdle();
    const HDC screen = GetDC(nullptr);
    const COLORREF under = GetPixel(screen, 50, 50);
    // Both sample points must have the same colour, since the one value is used for both further
    // down. They are the image's pixels (0, 0) and (3, 1).
    ASSERT_EQ(GetPixel(screen, 53, 51), under);
    // Created hidden, at another place and size: UpdateLayeredWindow moves it to (50, 50) and
    // makes it 4 by 2.
    HWND layered = CreateWindowExW(
        WS_EX_LAYERED, kClassName, u"layered", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(layered, nullptr);
    POINT position { 50, 50 };
    SIZE size { 4, 2 };
    POINT origin { 0, 0 };
    BLENDFUNCTION blend { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA };
    EXPECT_TRUE(UpdateLayeredWindow(layered, screen, &position, &size, image, &origin, 0, &blend, ULW_ALPHA));
    EXPECT_EQ(GetPixel(screen, 50, 50), under) << "hidden: nothing shows";
    ShowWindow(layered, SW_SHOWNOACTIVATE);
    // Works out source-over for alpha 128: the red is already premultiplied and is added as it is,
    // while the screen keeps 255 - 128 = 127 parts of 255, rounded. Over white that is 128 + 127 =
    // 255 for red and 127 for green and blue.
    auto half = [](int component, int red) { return red + (component * 127 + 127) / 255; };
    EXPECT_EQ(GetPixel(screen, 50, 50),
        RGB(half(GetRValue(under), 128), half(GetGValue(under), 0), half(GetBValue(under), 0)))
        << "red at half over what was there";
    EXPECT_EQ(GetPixel(screen, 53, 51), RGB(0, 255, 0));
    ShowWindow(layered, SW_HIDE);
    // The pixels are given back once the pending repaint has run, so the queue is pumped before
    // they are read.
    vxPumpUntilIdle();
    EXPECT_EQ(GetPixel(screen, 50, 50), under);
    // Shown again without another update, the window still has its image.
    ShowWindow(layered, SW_SHOWNOACTIVATE);
    EXPECT_EQ(GetPixel(screen, 53, 51), RGB(0, 255, 0));
    DestroyWindow(layered);
    vxPumpUntilIdle();
    EXPECT_EQ(GetPixel(screen, 53, 51), under) << "destroyed: the pixels are back";
    ReleaseDC(nullptr, screen);
    DestroyWindow(below);

    HWND plain = create("plain", WS_POPUP, 0, 0, 5, 5);
    EXPECT_FALSE(UpdateLayeredWindow(plain, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, ULW_ALPHA));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "not a layered window";
    EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 128, LWA_ALPHA));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));

    // The section must leave the DC before it is deleted. GDI+ is shut down after its brush and
    // graphics are gone, and the library is freed last because shutdown points into it.
    SelectObject(image, previous);
    DeleteDC(image);
    DeleteObject(section);
    shutdown(token);
    FreeLibrary(gdiplus);
}

// The theme library, loaded by name, is themed while the visual-style
// setting is on: theme data opens for the classes it knows and its parts
// draw in its own flat look.
TEST_F(Services, ThemeLibraryFollowsTheVisualStyleSetting)
{
    HMODULE library = LoadLibraryW(u"UxTheme.dll");
    ASSERT_NE(library, nullptr);
    const auto isAppThemed = reinterpret_cast<IsAppThemedProc>(GetProcAddress(library, "IsAppThemed"));
    const auto open = reinterpret_cast<OpenThemeDataProc>(GetProcAddress(library, "OpenThemeData"));
    const auto close = reinterpret_cast<CloseThemeDataProc>(GetProcAddress(library, "CloseThemeData"));
    const auto draw = reinterpret_cast<DrawThemeBackgroundProc>(GetProcAddress(library, "DrawThemeBackground"));
    const auto partSize = reinterpret_cast<GetThemePartSizeProc>(GetProcAddress(library, "GetThemePartSize"));
    ASSERT_TRUE(isAppThemed && open && close && draw && partSize);

    vxVisualStylesSetEnabled(FALSE);
    EXPECT_FALSE(isAppThemed());
    EXPECT_EQ(open(nullptr, u"Button"), nullptr);

    vxVisualStylesSetEnabled(TRUE);
    EXPECT_TRUE(isAppThemed());
    EXPECT_EQ(open(nullptr, u"NoSuchClass"), nullptr);
    // A class list is separated by semicolons and tried from the left. The unknown first name is
    // passed over, and "button" matches whatever its case.
    HTHEME button = open(nullptr, u"Explorer::Nothing;button");
    ASSERT_NE(button, nullptr) << "the first known class of the list";
    SIZE size {};
    EXPECT_EQ(partSize(button, nullptr, 3, 1, nullptr, TS_TRUE, &size), S_OK);
    EXPECT_EQ(size.cx, 13);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(20, 10, 1, 32, nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    const RECT rect { 0, 0, 20, 10 };
    EXPECT_EQ(draw(button, dc, 1, 3, &rect, nullptr), S_OK);
    // The face is read in the middle and the frame at the corner, so one call checks both colours.
    EXPECT_EQ(GetPixel(dc, 10, 5), RGB(204, 228, 247)) << "the pressed face";
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 84, 153)) << "the pressed frame";
    EXPECT_EQ(close(button), S_OK);
    // A closed handle is recognised and refused, both by a second close and by drawing.
    EXPECT_NE(close(button), S_OK) << "closed once";
    EXPECT_NE(draw(button, dc, 1, 1, &rect, nullptr), S_OK);
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    // The setting isn't tied to this test, so it is switched off again for those that follow.
    vxVisualStylesSetEnabled(FALSE);
    FreeLibrary(library);
}

} // namespace
