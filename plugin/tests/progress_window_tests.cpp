/*
 * Checks the plug-in's progress display from the parsing of its pictures file up to the pixels,
 * texts and window rectangles it puts on screen. Most tests share a fixture: it hands the display
 * a fake runtime, the test writes a pictures file if it wants one, builds the display, and then
 * moves a manual clock forward in timer ticks and reads the result from the window. The order
 * matters, because the pictures file and the runtime's answers have to be in place before the
 * display is built and started. A last test goes through a whole plug-in instance, where window
 * messages drive the same display.
 */
#include "progress_window.h"

#include "loopback_peer.h"
#include "message_frame.h"
#include "plugin_instance.h"

#include "testsupport/wide_text.h"
#include "tulbgui/colors.h"
#include "vx/clock.h"
#include "vx/window_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace nptulb;
using testsupport::widen;

namespace {

// A folder of this run's own, so that runs of the program side by side
// (under the data folder of the test run, or in the shared temporary folder)
// never read each other's pictures files.
std::string dataFolder()
{
    // The lambda runs once per process, so every later call returns the same folder and tests can
    // find files they wrote earlier. An unset or empty variable falls back to /tmp.
    static const std::string folder = [] {
        const char* base = std::getenv("VIMOX_DATA_DIR");
        std::string root = base && *base ? base : "/tmp";
        // The result is ignored because the folder usually exists already; mkdtemp below fails if
        // the root is missing.
        CreateDirectoryW(reinterpret_cast<LPCWSTR>(std::u16string(root.begin(), root.end()).c_str()), nullptr);
        std::string pattern = root + "/progress-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the writable buffer of
        // pattern. On failure the root folder itself is used.
        char* made = mkdtemp(pattern.data());
        return made ? std::string(made) : root;
    }();
    return folder;
}

// A file that cannot be opened gives an empty vector, not an error, so a missing picture shows up
// only in the checks that use the bytes.
std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A PNG of one colour, made through the platform's own PNG writer.
std::vector<uint8_t> solidPng(int width, int height, COLORREF color)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made from the screen DC because a new memory DC holds a monochrome bitmap, and
    // one compatible with that would lose the colour.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(color);
    RECT rect { 0, 0, width, height };
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
    // The bitmap has to leave the DC before it is deleted, since GDI does not delete a bitmap that
    // is still selected.
    SelectObject(dc, old);
    // Each call overwrites the same file. That works because the bytes are read back before the
    // function returns.
    std::string path = dataFolder() + "/solid.png";
    EXPECT_TRUE(vxBitmapSnapshotPNG(bitmap, reinterpret_cast<LPCWSTR>(widen(path).c_str())));
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return readBytes(path);
}

// Appends one entry: a number byte, the PNG length and the time, both as two bytes with the high
// byte first, then the PNG itself. 300 ms is 0x012C and becomes 0x01, 0x2C. Number 0 marks the
// still picture, higher numbers are frames. The length field holds 16 bits, so a PNG has to stay
// below 65536 bytes.
void addEntry(std::vector<uint8_t>& file, uint8_t number, uint16_t milliseconds, const std::vector<uint8_t>& png)
{
    file.push_back(number);
    file.push_back(uint8_t(png.size() >> 8));
    file.push_back(uint8_t(png.size()));
    file.push_back(uint8_t(milliseconds >> 8));
    file.push_back(uint8_t(milliseconds));
    file.insert(file.end(), png.begin(), png.end());
}

// Drops the top byte so that the value compares equal to what pixel() returns, which is masked the
// same way.
COLORREF rgb(qcol color)
{
    return COLORREF(GDIgetRealColor(color) & 0xFFFFFF);
}

constexpr COLORREF kPureRed = RGB(255, 0, 0);
constexpr COLORREF kPureGreen = RGB(0, 255, 0);
constexpr COLORREF kPureBlue = RGB(0, 0, 255);

// The runtime as the test wants it to be.
struct FakeRuntime : ProgressRuntime {
    // The tests use 1 for recording and 2 for playback; the display asks for it through
    // testMode().
    int32_t mode = 0;
    int steps = 0;
    bool complete = false;
    bool error = false;
    // The answer handleProgressField() gives. With true the form shows the progress itself and the
    // progress window stays hidden.
    bool hasProgressField = false;
    // Keeps the show flag of each call in order, so a test can tell a field that was shown and
    // hidden again, { true, false }, from one that was only shown.
    std::vector<bool> fieldCalls;
    std::u16string file = u"controls.lbs";
    bool last = false;
    // The download size before any growth for the web server: the download test sees 300 turn into
    // a bar length of 400.
    int32_t total = 300;

    int32_t testMode(tTULBinst*) override { return mode; }
    void playbackStep(tTULBinst*) override { ++steps; }
    bool playbackComplete(tTULBinst*) override { return complete; }
    bool playbackError(tTULBinst*) override { return error; }
    // The fixed 3 is what the playback test finds again in the status texts "3" and "3:Error".
    int32_t playbackInstance(tTULBinst*) override { return 3; }
    bool handleProgressField(tTULBinst*, bool show) override
    {
        fieldCalls.push_back(show);
        return hasProgressField;
    }
    void downloadInfo(tTULBinst*, std::u16string& name, bool& lastFile, int32_t& count) override
    {
        name = file;
        lastFile = last;
        count = total;
    }
};

// Shared by all tests in the process because a window procedure cannot reach the fixture; SetUp()
// empties it so that no test sees another's messages.
std::vector<WPARAM>& runtimeWindowMessages()
{
    static std::vector<WPARAM> messages;
    return messages;
}

// Logs only the wParam, not the window, so messages to the plug-in window and to a form made by
// testWindow() land in one list.
LRESULT CALLBACK testWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kMsgEnableWindows) {
        runtimeWindowMessages().push_back(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND testWindow(DWORD style, HWND parent, int width, int height)
{
    // Registered once, on the first call, because registering the same class name again would
    // fail. The atom keeps the result, so a failed registration is reported on each use.
    static ATOM atom = [] {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = testWindowProc;
        windowClass.lpszClassName = reinterpret_cast<LPCWSTR>(u"ProgressTestWindow");
        return RegisterClassW(&windowClass);
    }();
    EXPECT_NE(atom, 0);
    return CreateWindowExW(0, reinterpret_cast<LPCWSTR>(u"ProgressTestWindow"), nullptr, style, 0, 0, width, height,
        parent, nullptr, nullptr, nullptr);
}

// A plug-in window of 300 x 200 on the manual clock, with a pictures file
// made by each test.
class ProgressWindowTest : public ::testing::Test {
protected:
    // The data folder is shared by the whole run, so both pictures files are removed first. A .dgc
    // file left by the record mode test would otherwise be picked up by a later playback test.
    void SetUp() override
    {
        vxClockSetManual(1000, 0);
        setProgressRuntime(&m_runtime);
        runtimeWindowMessages().clear();
        m_plugin = testWindow(WS_POPUP | WS_VISIBLE, nullptr, 300, 200);
        m_path = dataFolder() + "/np_tulb.DAT";
        std::remove(m_path.c_str());
        std::remove((dataFolder() + "/np_tulb.dgc").c_str());
    }

    void TearDown() override
    {
        // The display goes first, while its parent window and the runtime it calls still exist.
        // The runtime pointer is cleared before m_runtime is destroyed with the fixture.
        m_display.reset();
        DestroyWindow(m_plugin);
        setProgressRuntime(nullptr);
        vxClockSetReal();
    }

    // Without a path the bytes go to the normal pictures file. An existing file is replaced, and
    // the stream closes on return, so a display built afterwards reads the complete file.
    void writePictures(const std::vector<uint8_t>& bytes, const std::string& path = {})
    {
        std::ofstream file(path.empty() ? m_path : path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The new display is built before the assignment destroys the old one. A test that needs
    // several displays resets m_display between them, as the placement test does.
    ProgressDisplay& display(bool silent = false)
    {
        m_display = std::make_unique<ProgressDisplay>(m_plugin, nullptr, widen(m_path), silent, nullptr);
        return *m_display;
    }

    // One tick of the 50 ms timer, through the message loop.
    void tick(int count = 1)
    {
        // The clock moves one period at a time with the message loop run after each step. Timer
        // messages do not pile up, so one big jump would reach the handler fewer times. At 50 ms,
        // tick(20) is one second.
        for (int i = 0; i < count; ++i) {
            vxClockAdvance(kProgressTimerPeriod);
            vxPumpUntilIdle();
        }
    }

    // These are screen coordinates; they equal positions inside the plug-in window because that is
    // a borderless popup at 0, 0.
    static RECT placement(HWND window)
    {
        RECT rect {};
        GetWindowRect(window, &rect);
        return rect;
    }

    // Takes client coordinates. A point outside the window yields CLR_INVALID, which the mask
    // turns into white, 0xFFFFFF.
    static COLORREF pixel(HWND window, int x, int y)
    {
        HDC dc = GetDC(window);
        COLORREF color = GetPixel(dc, x, y);
        ReleaseDC(window, dc);
        return color & 0xFFFFFF;
    }

    FakeRuntime m_runtime;
    HWND m_plugin = nullptr;
    std::string m_path;
    std::unique_ptr<ProgressDisplay> m_display;
};

} // namespace

// The sample is 19 bytes: layout and count, the still entry at offsets 2 to 8 and the frame entry
// at 9 to 18. The time 0x01, 0xF4 is 500. The cuts hit different places: 4 is inside the first
// header, 7 right after it, 8 within the still's data, 13 one byte short of the second header and
// 18 one byte short of the end.
TEST(PictureFileTest, EntriesSplitIntoStillPictureAndFrames)
{
    // Count 2, a still picture and frame 1 of five PNG bytes shown 500 ms.
    std::vector<uint8_t> bytes { 0x05, 2, 0, 0, 2, 0, 0, 'S', 'T', 1, 0, 5, 0x01, 0xF4, 'a', 'b', 'c', 'd', 'e' };
    std::optional<PictureFile> file = parsePictureFile(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->layout, 0x05);
    ASSERT_TRUE(file->still);
    EXPECT_EQ(*file->still, (std::vector<uint8_t> { 'S', 'T' }));
    ASSERT_EQ(file->frames.size(), 1u);
    EXPECT_EQ(file->frames[0].milliseconds, 500);
    EXPECT_EQ(file->frames[0].png, (std::vector<uint8_t> { 'a', 'b', 'c', 'd', 'e' }));

    // Cut anywhere inside an entry, the file is refused; an empty one has
    // neither pictures nor frames.
    for (size_t length : { 0u, 1u, 4u, 7u, 8u, 13u, 18u })
        EXPECT_FALSE(parsePictureFile(std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(length))))
            << length;
    // A layout byte and a count of 0 make the shortest file that is accepted.
    std::optional<PictureFile> empty = parsePictureFile({ 0, 0 });
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->still);
    EXPECT_TRUE(empty->frames.empty());
}

TEST_F(ProgressWindowTest, WithoutPicturesTheBarMovesAfterOneSecond)
{
    ProgressDisplay& progress = display();
    progress.start(false, false);
    ProgressWindow* window = progress.window(kPicturesNormal);
    ASSERT_TRUE(window);
    EXPECT_TRUE(IsWindowVisible(window->handle()));
    EXPECT_EQ(m_runtime.fieldCalls, (std::vector<bool> { true }));

    // Left of the area + 5, 65 wide, against the bottom of the area and,
    // since that is far down, 30 higher.
    RECT rect = placement(window->handle());
    EXPECT_EQ(rect.left, 7);
    EXPECT_EQ(rect.right, 72);
    EXPECT_EQ(rect.bottom, 198 - 30);

    // 19 ticks are 950 ms, just short of the second; the next tick completes it and gives the
    // first step.
    tick(19);
    EXPECT_EQ(window->barPosition(), 0);
    tick();
    EXPECT_EQ(window->barPosition(), 1);
    // The window is 65 wide and its frame takes one pixel on each side, which leaves 63.
    EXPECT_EQ(window->barLength(), 63);
    // The next step waits a second.
    tick(19);
    EXPECT_EQ(window->barPosition(), 1);
    tick();
    EXPECT_EQ(window->barPosition(), 2);

    // The handle is copied out because end() destroys the window object, and the last check still
    // needs the handle to see that the window is gone.
    HWND handle = window->handle();
    int height = rect.bottom - rect.top;
    EXPECT_EQ(pixel(handle, 0, 0), rgb(0x80000034)); // the frame
    // Column 0 is the frame, so the two filled pixels are columns 1 and 2 and column 3 is the
    // first empty one.
    EXPECT_EQ(pixel(handle, 2, height - 3), rgb(0x80000002)); // filled: 63 * 2 / 63 = 2 pixels
    EXPECT_EQ(pixel(handle, 3, height - 3), rgb(0x8000002D)); // empty
    EXPECT_EQ(pixel(handle, 10, height - 10), rgb(0x80000034)); // the separator

    progress.end();
    EXPECT_FALSE(progress.window(kPicturesNormal));
    EXPECT_FALSE(IsWindow(handle));
}

TEST_F(ProgressWindowTest, FramesAnimateByTheirTimesAndTheStillPicturePaintsThePlaceholder)
{
    std::vector<uint8_t> file { 0x04 | 0x00 }; // frames at the top-left; still stretched
    // The count covers the still picture too, so three entries give two frames. The still sits
    // between the frames on purpose of the check: entries are told apart by number, not by
    // position.
    file.push_back(3);
    addEntry(file, 1, 300, solidPng(10, 10, kPureRed));
    addEntry(file, 0, 0, solidPng(4, 4, kPureBlue));
    addEntry(file, 2, 200, solidPng(10, 10, kPureGreen));
    writePictures(file);

    ProgressDisplay& progress = display();
    EXPECT_EQ(progress.pictures(kPicturesNormal).frameCount(), 2u);

    // The placeholder: the still picture stretched over the whole window.
    HDC dc = GetDC(m_plugin);
    RECT area { 0, 0, 300, 200 };
    progress.paintPlaceholder(dc, area);
    ReleaseDC(m_plugin, dc);
    EXPECT_EQ(pixel(m_plugin, 150, 100), kPureBlue);
    // The still picture is only 4 x 4, so blue in the far corner shows that it was stretched over
    // the area and not just drawn once.
    EXPECT_EQ(pixel(m_plugin, 299, 199), kPureBlue);

    progress.start(false, false);
    ProgressWindow* window = progress.window(kPicturesNormal);
    ASSERT_TRUE(window);
    RECT rect = placement(window->handle());
    EXPECT_EQ(rect.left, 2);
    EXPECT_EQ(rect.top, 2);
    // 10 pixels of picture plus one pixel of frame on each side.
    EXPECT_EQ(rect.right - rect.left, 12);
    EXPECT_EQ(rect.bottom - rect.top, 10 + 8 + 1);

    tick(20); // first animation step draws frame 1
    EXPECT_EQ(pixel(window->handle(), 5, 5), kPureRed);
    // frameNumber() names the frame that comes next: 2 while frame 1 is on screen, and 1 again
    // once frame 2, the last, is drawn.
    EXPECT_EQ(window->frameNumber(), 2u);
    tick(5); // 250 ms: frame 1 still stays
    EXPECT_EQ(pixel(window->handle(), 5, 5), kPureRed);
    tick(); // 300 ms: frame 2
    EXPECT_EQ(pixel(window->handle(), 5, 5), kPureGreen);
    EXPECT_EQ(window->frameNumber(), 1u);
    // Frames stop the bar's own movement.
    EXPECT_EQ(window->barPosition(), 0);

    std::string snapshot = dataFolder() + "/progress_frames.png";
    EXPECT_TRUE(vxWindowSnapshotPNG(m_plugin, reinterpret_cast<LPCWSTR>(widen(snapshot).c_str())));
}

namespace {

// Only the address matters: it lets the test tell a window of the stale class from one of the
// display's own class.
LRESULT CALLBACK unloadedCopyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

TEST_F(ProgressWindowTest, AClassLeftByAnUnloadedCopyOfThePlugInIsReplaced)
{
    // The class as an earlier copy of the plug-in left it.
    auto name = reinterpret_cast<LPCWSTR>(u"VIMOX_PROGRESS");
    // An earlier test in the same process may have left the class registered, and then registering
    // the stale one below would fail. The result is ignored because the class may also not exist
    // yet.
    UnregisterClassW(name, nullptr);
    WNDCLASSW stale {};
    stale.lpfnWndProc = unloadedCopyProc;
    stale.lpszClassName = name;
    ASSERT_NE(RegisterClassW(&stale), 0);

    ProgressDisplay& progress = display();
    progress.start(false, false);
    ProgressWindow* window = progress.window(kPicturesNormal);
    ASSERT_TRUE(window);
    EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window->handle(), GWLP_WNDPROC)), &unloadedCopyProc);
    // A second of ticks moves the bar one step, which shows that timer messages reach the
    // display's own procedure and not the stale one.
    tick(20);
    EXPECT_EQ(window->barPosition(), 1);
}

TEST_F(ProgressWindowTest, PlacementFollowsTheLayoutCorner)
{
    // The window is 12 x 19 and the area 296 x 196. Layout 0x00 starts at the centred position,
    // (296 - 12) / 2 = 142 and (196 - 19) / 2 = 88 rounded down, but has the size of the full
    // area. Bottom layouts start at 198 - 19 = 179, right ones at 298 - 12 = 286. Layouts 0x14,
    // 0x18 and 0x1C span the whole width.
    struct Case {
        uint8_t layout;
        RECT expected; // window rectangle in the 300 x 200 plug-in window
    };
    // Area (2, 2, 298, 198); a 10 x 10 frame; height 19.
    const Case cases[] = {
        { 0x00, { 2 + 142, 2 + 88, 2 + 142 + 296, 2 + 88 + 196 } },
        { 0x04, { 2, 2, 14, 21 } },
        { 0x08, { 2, 179, 14, 198 } },
        { 0x0C, { 286, 2, 298, 21 } },
        { 0x10, { 286, 179, 298, 198 } },
        { 0x14, { 2, 2, 298, 21 } },
        { 0x18, { 2, 179, 298, 198 } },
        { 0x1C, { 2, 2, 298, 21 } },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file { c.layout, 1 };
        addEntry(file, 1, 100, solidPng(10, 10, kPureRed));
        writePictures(file);
        ProgressDisplay& progress = display();
        progress.start(false, false);
        ASSERT_TRUE(progress.window(kPicturesNormal));
        RECT rect = placement(progress.window(kPicturesNormal)->handle());
        EXPECT_EQ(rect.left, c.expected.left) << int(c.layout);
        EXPECT_EQ(rect.top, c.expected.top) << int(c.layout);
        EXPECT_EQ(rect.right, c.expected.right) << int(c.layout);
        EXPECT_EQ(rect.bottom, c.expected.bottom) << int(c.layout);
        // Removes this case's window before the next file is written and the next display is
        // built.
        m_display.reset();
    }
}

TEST_F(ProgressWindowTest, ADownloadKeepsOneWindowUntilTheLastFile)
{
    ProgressDisplay& progress = display();
    progress.start(true, true);
    ProgressWindow* window = progress.window(kPicturesNormal);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->statusText(), u"Requesting");
    EXPECT_EQ(window->fileName(), u"controls.lbs");
    // The animation runs at once; through a web server the total grows by
    // a third for the Base64 body.
    progress.progress(100, 40);
    EXPECT_EQ(window->statusText(), u"Receiving");
    EXPECT_EQ(window->barPosition(), 40);
    // 300 from the runtime plus a third, 100, makes 400.
    EXPECT_EQ(window->barLength(), 400);
    progress.progress(100, 100);
    // The runtime has not reported the last file, so end() keeps the window, and the pointer in
    // the test stays valid for the next file.
    progress.end();
    ASSERT_EQ(progress.window(kPicturesNormal), window);

    m_runtime.file = u"second.lbs";
    progress.start(true, true);
    EXPECT_EQ(window->statusText(), u"Requesting");
    progress.progress(200, 50);
    EXPECT_EQ(window->barPosition(), 150); // 100 of the first file + 50
    progress.progress(200, 200);
    progress.end();
    ASSERT_EQ(progress.window(kPicturesNormal), window);

    m_runtime.last = true;
    m_runtime.file = u"third.lbs";
    progress.start(true, true);
    progress.progress(100, 100);
    // 100 + 200 + 100 bytes from the three files fill the bar exactly to its length of 400.
    EXPECT_EQ(window->barPosition(), 400);
    EXPECT_EQ(window->fileName(), u"third.lbs");
    std::string snapshot = dataFolder() + "/progress_download.png";
    EXPECT_TRUE(vxWindowSnapshotPNG(m_plugin, reinterpret_cast<LPCWSTR>(widen(snapshot).c_str())));
    progress.end();
    EXPECT_FALSE(progress.window(kPicturesNormal));
}

TEST_F(ProgressWindowTest, ProgressShowsReceivedOverExpected)
{
    ProgressDisplay& progress = display();
    progress.start(false, false);
    ProgressWindow* window = progress.window(kPicturesNormal);
    ASSERT_TRUE(window);
    progress.progress(1000, 250);
    EXPECT_EQ(window->barPosition(), 250);
    EXPECT_EQ(window->barLength(), 1000);
    // Once data arrives the bar no longer moves on its own.
    tick(40);
    // 40 ticks are two seconds, which would have given two steps of the bar's own movement.
    EXPECT_EQ(window->barPosition(), 250);
    HWND handle = window->handle();
    RECT rect = placement(handle);
    int height = rect.bottom - rect.top;
    // 63 inner pixels: a quarter is 15 filled.
    EXPECT_EQ(pixel(handle, 15, height - 3), rgb(0x80000002));
    // 63 * 250 / 1000 is 15.75, cut down to 15, so columns 1 to 15 are filled and 16 is empty.
    EXPECT_EQ(pixel(handle, 16, height - 3), rgb(0x8000002D));
}

TEST_F(ProgressWindowTest, SilentModeNeverCreatesTheWindow)
{
    ProgressDisplay& progress = display(true);
    progress.start(false, false);
    progress.start(true, false);
    progress.startPlayback();
    progress.progress(10, 5);
    EXPECT_FALSE(progress.window(kPicturesNormal));
    EXPECT_FALSE(progress.window(kPicturesTest));
    // window() could miss a window that the display does not list, so this also asks the plug-in
    // window for children, hidden ones included.
    EXPECT_FALSE(GetWindow(m_plugin, GW_CHILD));
}

TEST_F(ProgressWindowTest, AProgressFieldOfTheFormTakesThePlaceOfTheWindow)
{
    HWND form = testWindow(WS_CHILD | WS_VISIBLE, m_plugin, 100, 100);
    m_runtime.hasProgressField = true;
    ProgressDisplay& progress = display();
    progress.start(false, false);
    ASSERT_TRUE(progress.window(kPicturesNormal));
    // The window object still exists when the form has a progress field; it is only kept hidden,
    // so the display can go on using it.
    EXPECT_FALSE(IsWindowVisible(progress.window(kPicturesNormal)->handle()));
    // The form's window is told when the display comes and goes, and gets
    // the wait cursor while it runs.
    tick(20);
    // The cursor belongs to the window class, so it is read from the class and applies to each
    // window made by testWindow().
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(m_plugin, GCLP_HCURSOR)), LoadCursorW(nullptr, IDC_WAIT));
    progress.end();
    // 0 arrives when the display starts and 1 when it ends.
    EXPECT_EQ(runtimeWindowMessages(), (std::vector<WPARAM> { 0, 1 }));
    EXPECT_EQ(m_runtime.fieldCalls, (std::vector<bool> { true, false }));
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(m_plugin, GCLP_HCURSOR)), LoadCursorW(nullptr, IDC_ARROW));
    DestroyWindow(form);
}

TEST_F(ProgressWindowTest, PlaybackStepsRunOnTheTestWindowUntilComplete)
{
    HWND form = testWindow(WS_CHILD | WS_VISIBLE, m_plugin, 100, 100);
    // The form starts disabled so that the check after completion can see the display enable it.
    EnableWindow(form, FALSE);
    m_runtime.mode = 2;
    ProgressDisplay& progress = display();
    progress.startPlayback();
    ProgressWindow* window = progress.window(kPicturesTest);
    ASSERT_TRUE(window);
    // startPlayback() runs the first step itself, before a tick has passed; three more ticks
    // therefore bring the count to 4.
    EXPECT_EQ(m_runtime.steps, 1);
    EXPECT_EQ(window->statusText(), u"3");
    // The test window sits against the right edge of the area.
    EXPECT_EQ(placement(window->handle()).right, 298);

    tick(3);
    EXPECT_EQ(m_runtime.steps, 4);
    m_runtime.error = true;
    tick();
    EXPECT_EQ(window->statusText(), u"3:Error");
    std::string snapshot = dataFolder() + "/progress_playback.png";
    EXPECT_TRUE(vxWindowSnapshotPNG(m_plugin, reinterpret_cast<LPCWSTR>(widen(snapshot).c_str())));

    m_runtime.complete = true;
    tick();
    // Completion hides the window but does not destroy it, which is why the window pointer may
    // still be used until endPlayback().
    EXPECT_FALSE(IsWindowVisible(window->handle()));
    EXPECT_TRUE(IsWindowEnabled(form));
    EXPECT_EQ(m_runtime.fieldCalls.back(), false);

    // The test set lives on through the playback; the instance ends it.
    ASSERT_EQ(progress.window(kPicturesTest), window);
    progress.endPlayback();
    EXPECT_FALSE(progress.window(kPicturesTest));
    DestroyWindow(form);
}

TEST_F(ProgressWindowTest, RecordModeShowsRecordingAndTheTestPicturesFileIsPreferred)
{
    std::vector<uint8_t> normal { 0x04, 1 };
    addEntry(normal, 1, 100, solidPng(10, 10, kPureRed));
    writePictures(normal);
    std::vector<uint8_t> test { 0x04, 1 };
    // The two files differ in colour and frame size, so a red pixel below would mean that the
    // normal file was used.
    addEntry(test, 1, 100, solidPng(20, 12, kPureGreen));
    writePictures(test, dataFolder() + "/np_tulb.dgc");

    m_runtime.mode = 1;
    ProgressDisplay& progress = display();
    progress.startPlayback();
    ProgressWindow* window = progress.window(kPicturesTest);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->statusText(), u"Recording..");
    // No tick is needed here: startPlayback() draws the first frame at once, while a display begun
    // with start(false, false) waits a second for it.
    EXPECT_EQ(pixel(window->handle(), 3, 3), kPureGreen);
}

// Through the plug-in instance: the connect shows the window, the
// transport's progress message moves its bar, the delivered result ends it.
TEST(ProgressInstanceTest, TheInstanceDrivesItsProgressWindow)
{
    vxClockSetManual(1000, 0);
    TULB_InitInstance();
    // A server that never answers: the test hands the instance its result
    // itself, and nothing arrives by chance meanwhile.
    RawPeer peer;
    PluginData data;
    data.instance = std::make_unique<PluginInstance>();
    data.instance->comms = std::make_unique<Comms>(nullptr, nullptr, nullptr);
    // The names and values are passed as plain char pointers, so they point into writable local
    // buffers, which stay alive for the whole test.
    char server[] = "VimoxServer";
    std::string port = "lib," + std::to_string(peer.port());
    char* names[] = { server };
    char* values[] = { port.data() };
    // The server parameter has to be read before attachWindow(), which begins the connect and with
    // it shows the progress window.
    readPageParameters(*data.instance, 1, names, values);
    HWND plugin = testWindow(WS_POPUP | WS_VISIBLE, nullptr, 300, 200);
    attachWindow(data, plugin);
    PluginInstance& instance = *data.instance;
    ASSERT_TRUE(instance.inst);
    ASSERT_TRUE(instance.progress);
    ProgressWindow* window = instance.progress->window(kPicturesNormal);
    ASSERT_TRUE(window);
    EXPECT_TRUE(IsWindowVisible(window->handle()));

    // wParam is the expected size and lParam the received one. SendMessageW returns after the
    // message is handled, so the bar can be checked without running the message loop.
    SendMessageW(plugin, kMessageProgress, 800, 200);
    EXPECT_EQ(window->barPosition(), 200);
    EXPECT_EQ(window->barLength(), 800);

    // The placeholder paints white where there is no still picture.
    InvalidateRect(plugin, nullptr, TRUE);
    UpdateWindow(plugin);
    HDC dc = GetDC(plugin);
    // The point 250, 20 lies clear of the progress window, which stands at the lower left, so it
    // shows the placeholder.
    EXPECT_EQ(GetPixel(dc, 250, 20) & 0xFFFFFF, RGB(255, 255, 255));
    ReleaseDC(plugin, dc);

    // The instance must still be waiting here, or the result delivered next would not be the one
    // that ends the display.
    ASSERT_EQ(TULB_CommsStillWaiting(instance.inst), 1);
    CommsResult result;
    result.type = 4; // a disconnect result: no message box, nothing applied
    // The result lives on the stack and only its address is sent; that works because the call
    // returns after the handler is done with it, which a posted message would not ensure.
    SendMessageW(plugin, kMessageDeliverResult, 0, reinterpret_cast<LPARAM>(&result));
    EXPECT_FALSE(instance.progress->window(kPicturesNormal));

    // The instance goes while its window is still attached, then the window is detached and
    // destroyed. This test has no fixture, so it also has to put the real clock back itself.
    destroyInstance(data);
    detachWindow(data);
    DestroyWindow(plugin);
    vxClockSetReal();
}
