// ketterl loaded by file name into the desktop runtime stand-in: the tab
// strip's properties, clicks, sizes and drawing as the host sees them.
#include "vxdesktop/desktop_host.h"

#include "tulbgui/colors.h"
#include "vx/win32.h"
#include "vx/window_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

using vxdesktop::Argument;
using vxdesktop::DesktopHost;

constexpr qlong kTabStrip = 1001;
constexpr qlong kTabNames = 2000;
constexpr qlong kCurTab = 2001;
constexpr qlong kTabVisible = 2002;
constexpr qlong kTabEnabled = 2003;
constexpr qlong kTabProps = 2004;

std::string binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? folder : ".";
}

intptr_t at(int x, int y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(y) << 16) | static_cast<uint16_t>(x));
}

class TabStripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host.load(binFolder() + "/ketterl.so", &error)) << error;
        host.send(ECM_CONNECT);
    }

    qlong create(int width = 300, int height = 100)
    {
        const qlong key = host.createObject(kTabStrip, width, height);
        EXPECT_NE(key, 0);
        return key;
    }

    void set(qlong key, qlong property, const std::string& text)
    {
        host.setProperty(key, property, Argument::ofText(text));
    }
    qlong setNumber(qlong key, qlong property, qlong value)
    {
        return host.setProperty(key, property, Argument::ofInteger(value)).answer;
    }
    std::string get(qlong key, qlong property) { return host.getProperty(key, property).result.text; }

    void loading(qlong key, bool on)
    {
        const vxdesktop::Object* object = host.object(key);
        host.send(ECM_PROPERTYLOAD, on ? 0 : 1, key, 0, {}, kTabStrip, object->window);
    }

    MINMAXINFO minimumSize(qlong key)
    {
        // On the stack, far above 4 GiB: the address reaches the strip whole.
        MINMAXINFO info {};
        host.sendWindowMessage(key, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
        return info;
    }

    size_t tabClicks() { return host.eventsOfKind("event").size(); }

    DesktopHost host;
};

TEST_F(TabStripTest, DescribesItsLibraryAndObject)
{
    EXPECT_EQ(host.send(ECM_GETCOMPLIBINFO).answer, 1);
    EXPECT_EQ(host.send(ECM_GETCOMPID, 1).answer, 129);
    EXPECT_EQ(host.send(ECM_GETCOMPID, 2).answer, 0);
    EXPECT_EQ(host.send(ECM_GETPROPNAME, 0, 0, 0, {}, kTabStrip).answer, 1);
    EXPECT_EQ(host.send(ECM_GETPROPNAME, 0, 0, 0, {}, 1002).answer, 0);
    EXPECT_EQ(host.send(ECM_GETEVENTNAME, 0, 0, 0, {}, kTabStrip).answer, 1);
    EXPECT_EQ(host.send(ECM_GETVERSION).answer, 1);
    // The index is read from wParam's low word; no methods, no icon for
    // another object.
    EXPECT_EQ(host.send(ECM_GETCOMPID, 0x10001).answer, 129);
    EXPECT_EQ(host.send(ECM_GETMETHODNAME, 0, 0, 0, {}, kTabStrip).answer, 0);
    EXPECT_EQ(host.send(ECM_GETCOMPICON, 0, 0, 0, {}, 1002).answer, 0);
    // The table lists the child window before the hidden state text.
    const auto rows = host.send(ECM_GETPROPNAME, 0, 0, 0, {}, kTabStrip).result.rows;
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows)
        ids.push_back(row.empty() ? std::string() : row[0]);
    EXPECT_EQ(ids, (std::vector<std::string> { "2000", "2001", "2002", "2003", "2005", "2004" }));
}

// Any id may be assigned; an id of no property reads and sets nothing, and
// a set without a value changes nothing.
TEST_F(TabStripTest, PropertyMessagesForOtherIdsAndWithoutAValue)
{
    const qlong key = create();
    set(key, kTabNames, "A,B");
    const vxdesktop::Object* object = host.object(key);
    EXPECT_EQ(host.send(ECM_CANASSIGNPROPERTY, 0, key, 2999, {}, kTabStrip, object->window).answer, 1);
    EXPECT_EQ(host.getProperty(key, 2999).answer, 0);
    EXPECT_EQ(host.setProperty(key, 2999, Argument::ofInteger(1)).answer, 0);
    EXPECT_EQ(host.send(ECM_SETPROPERTY, 0, key, kTabNames, {}, kTabStrip, object->window).answer, 0);
    EXPECT_EQ(get(key, kTabNames), "A,B");
}

TEST_F(TabStripTest, CaptionsAndEmptyCaptionWidth)
{
    const qlong key = create();
    EXPECT_EQ(get(key, kTabNames), "Tab1,Tab2,Tab3");
    set(key, kTabNames, "A,B");
    const LONG twoTabs = minimumSize(key).ptMinTrackSize.x;
    set(key, kTabNames, "A,,B");
    EXPECT_EQ(get(key, kTabProps), ";;;");
    // The empty second caption adds a tab of twice the 12-pixel inset.
    EXPECT_EQ(minimumSize(key).ptMinTrackSize.x - twoTabs, 24);
    set(key, kTabNames, "");
    EXPECT_EQ(get(key, kTabProps), "");
}

TEST_F(TabStripTest, TabPropsApplyAtTheRebuildAndReadBack)
{
    const qlong key = create();
    loading(key, true);
    set(key, kTabProps, "H;D");
    set(key, kTabNames, "a,b,c");
    loading(key, false);
    EXPECT_EQ(get(key, kTabProps), "H;D;;");

    set(key, kTabProps, "");
    set(key, kTabNames, "x,y,z"); // states are kept by position
    EXPECT_EQ(get(key, kTabProps), "H;D;;");
    EXPECT_EQ(setNumber(key, kCurTab, 1), 1);
    setNumber(key, kTabVisible, 1);
    EXPECT_EQ(setNumber(key, kCurTab, 2), 1);
    setNumber(key, kTabVisible, 0);
    EXPECT_EQ(get(key, kTabProps), ";HD;;");
    EXPECT_EQ(get(key, kTabVisible), "0");

    EXPECT_EQ(setNumber(key, kCurTab, 0), 0);
    EXPECT_EQ(setNumber(key, kCurTab, 4), 0);
    EXPECT_EQ(setNumber(key, kCurTab, 2), 1); // the current number again
    EXPECT_EQ(get(key, kCurTab), "2");
}

TEST_F(TabStripTest, PressMoveOffAndBackReleaseSendsOneTabClick)
{
    // Three empty captions: tabs 24 wide, 72 in all, centred in 300 pixels
    // from x = 114; tab 2 runs from 138 and is hit from 140 to 158.
    const qlong key = create(300, 100);
    set(key, kTabNames, ",,");
    host.clearEvents();
    EXPECT_EQ(host.sendWindowMessage(key, WM_LBUTTONDOWN, 1, at(150, 10)), 1);
    host.sendWindowMessage(key, WM_MOUSEMOVE, 1, at(150, 60));
    host.sendWindowMessage(key, WM_MOUSEMOVE, 1, at(150, 10));
    host.sendWindowMessage(key, WM_LBUTTONUP, 0, at(150, 10));
    const auto events = host.eventsOfKind("event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].number, 5000);
    EXPECT_EQ(events[0].text, "2");

    // Released elsewhere: no event.
    host.clearEvents();
    host.sendWindowMessage(key, WM_LBUTTONDOWN, 1, at(150, 10));
    host.sendWindowMessage(key, WM_LBUTTONUP, 0, at(10, 60));
    EXPECT_EQ(tabClicks(), 0u);

    // A disabled tab: the press does nothing and answers 0.
    setNumber(key, kCurTab, 2);
    setNumber(key, kTabEnabled, 0);
    EXPECT_EQ(host.sendWindowMessage(key, WM_LBUTTONDOWN, 1, at(150, 10)), 0);
    host.sendWindowMessage(key, WM_LBUTTONUP, 0, at(150, 10));
    EXPECT_EQ(tabClicks(), 0u);
}

TEST_F(TabStripTest, NamesChangedDuringAPressLoseThePress)
{
    const qlong key = create(300, 100);
    set(key, kTabNames, ",,");
    host.clearEvents();
    host.sendWindowMessage(key, WM_LBUTTONDOWN, 1, at(150, 10));
    set(key, kTabNames, ""); // the tabs go away under the press
    host.sendWindowMessage(key, WM_MOUSEMOVE, 1, at(150, 10));
    host.sendWindowMessage(key, WM_LBUTTONUP, 0, at(150, 10));
    EXPECT_EQ(tabClicks(), 0u);
}

TEST_F(TabStripTest, DesignModeSendsNoTabClick)
{
    host.setDesignMode(true);
    const qlong key = create(300, 100);
    set(key, kTabNames, ",,");
    host.clearEvents();
    host.sendWindowMessage(key, WM_LBUTTONDOWN, 1, at(150, 10));
    host.sendWindowMessage(key, WM_LBUTTONUP, 0, at(150, 10));
    EXPECT_EQ(tabClicks(), 0u);
}

TEST_F(TabStripTest, MinimumTrackingSize)
{
    const qlong key = create(300, 100);
    set(key, kTabNames, ",,,,,,,,"); // nine tabs of 24: 216 in all
    const MINMAXINFO info = minimumSize(key);
    EXPECT_GE(info.ptMinTrackSize.x, 216 + 24);
    EXPECT_GE(info.ptMinTrackSize.y, 66);
}

TEST_F(TabStripTest, PositionChangeWithoutSizeNeitherLaysOutNorInvalidates)
{
    const qlong key = create(300, 100);
    set(key, kTabNames, ",,");
    HWND window = reinterpret_cast<HWND>(host.object(key)->window);
    vxPumpUntilIdle();
    ValidateRect(window, nullptr);
    WINDOWPOS position {};
    position.flags = SWP_NOSIZE;
    host.sendWindowMessage(key, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&position));
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
    position.flags = 0;
    host.sendWindowMessage(key, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&position));
    EXPECT_TRUE(GetUpdateRect(window, nullptr, FALSE));
}

TEST_F(TabStripTest, MovedAndResizedThroughTheHost)
{
    const qlong key = create(300, 100);
    set(key, kTabNames, "One,Two");
    HWND window = reinterpret_cast<HWND>(host.object(key)->window);
    ASSERT_TRUE(host.moveObject(key, 0, 0, 400, 120));
    RECT client {};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 120);
    // The border colour record: two page colours, a 16-bit and a 32-bit 0.
    qbyte record[14];
    std::memset(record, 0xAB, sizeof record);
    EXPECT_EQ(host.sendWindowMessage(key, WNDM_COLORQUERY, 0, reinterpret_cast<intptr_t>(record)), 1);
    EXPECT_EQ(std::memcmp(record, record + 4, 4), 0);
    const qbyte zeros[6] = {};
    EXPECT_EQ(std::memcmp(record + 8, zeros, 6), 0);
}

TEST_F(TabStripTest, HandDrawnStripWithTheCurrentTabRaised)
{
    const qlong key = create(240, 80);
    set(key, kTabNames, "One,Two,Three");
    const std::string folder = std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : ".";
    std::filesystem::create_directories(folder);
    const std::string first = folder + "/ketterl_tab1.png";
    const std::string second = folder + "/ketterl_tab2.png";
    ASSERT_TRUE(host.snapshot(key, first));
    setNumber(key, kCurTab, 2);
    ASSERT_TRUE(host.snapshot(key, second));
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_GT(bytesOf(first).size(), 100u);
    EXPECT_NE(bytesOf(first), bytesOf(second));
}

// Captions are drawn in the caption text colour, entry 30 of the window
// layer's colour table (black), on the tab face of entry 5 (the window
// colour): not in a pale system colour, as if disabled. The tab is drawn
// by hand, as the host draws no themed parts.
TEST_F(TabStripTest, CaptionsAreBlackOnTheWindowColour)
{
    const qlong key = create(240, 80);
    set(key, kTabNames, "MMMM,Two");
    const std::string folder = std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : ".";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(host.snapshot(key, folder + "/ketterl_caption.png"));
    HWND window = reinterpret_cast<HWND>(host.object(key)->window);
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    int black = 0;
    int other = 0;
    // The first tab's caption box: the strip is centred, the caption starts
    // 16 pixels into its tab.
    RECT client {};
    GetClientRect(window, &client);
    for (int y = 2; y < 20; ++y) {
        for (int x = 0; x < client.right; ++x) {
            const COLORREF colour = GetPixel(dc, x, y) & 0xFFFFFF;
            if (colour == 0)
                ++black;
            else if (colour != GetSysColor(COLOR_WINDOW) && colour != GetSysColor(COLOR_BTNFACE)
                && colour != GetSysColor(COLOR_BTNSHADOW) && colour != GetSysColor(COLOR_BTNHIGHLIGHT))
                ++other;
        }
    }
    ReleaseDC(window, dc);
    EXPECT_GT(black, 40) << "the captions are not black";
    EXPECT_EQ(other, 0) << "a colour outside the window colour, the button colours and black";
}

// The window as a person sees it: every pixel of its client area.
std::vector<COLORREF> pixelsOf(HWND window)
{
    RECT client {};
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            pixels.push_back(GetPixel(dc, x, y) & 0xFFFFFF);
    ReleaseDC(window, dc);
    return pixels;
}

// Under the tabs the page area has its raised frame on the parent's
// background, and new captions leave nothing of the old ones: the strip
// looks as one made with the new captions.
TEST_F(TabStripTest, FramedPageAndNoOldCaptionsAfterTheNamesChange)
{
    const qlong key = create(240, 80);
    set(key, kTabNames, "MMMMMM,Two");
    const std::string folder = std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : ".";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(host.snapshot(key, folder + "/ketterl_before.png"));
    set(key, kTabNames, "A,B");
    ASSERT_TRUE(host.snapshot(key, folder + "/ketterl_after.png"));
    const qlong fresh = create(240, 80);
    set(fresh, kTabNames, "A,B");
    ASSERT_TRUE(host.snapshot(fresh, folder + "/ketterl_fresh.png"));
    HWND window = reinterpret_cast<HWND>(host.object(key)->window);
    const std::vector<COLORREF> shown = pixelsOf(window);
    const std::vector<COLORREF> made = pixelsOf(reinterpret_cast<HWND>(host.object(fresh)->window));
    ASSERT_EQ(shown.size(), made.size());
    for (size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ(shown[i], made[i]) << "at x " << i % 240 << ", y " << i / 240;
    // The page frame from y = 22 (the tab height): a raised edge of two
    // rings, highlight and 3D light at the top and left, dark shadow and
    // shadow at the bottom and right; inside it the window colour.
    const auto at = [&](int x, int y) { return shown[static_cast<size_t>(y) * 240 + static_cast<size_t>(x)]; };
    const auto entry = [](qulong index) { return static_cast<COLORREF>(GDIgetRealColor(0x80000000u | index)); };
    EXPECT_EQ(at(0, 50), entry(54));
    EXPECT_EQ(at(1, 50), entry(22));
    EXPECT_EQ(at(2, 22), entry(54));
    EXPECT_EQ(at(2, 23), entry(22));
    EXPECT_EQ(at(239, 50), entry(21));
    EXPECT_EQ(at(238, 50), entry(52));
    EXPECT_EQ(at(50, 79), entry(21));
    EXPECT_EQ(at(50, 78), entry(52));
    EXPECT_EQ(at(50, 50), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(at(2, 10), GetSysColor(COLOR_WINDOW));
}

// A press shows its tab raised at once, before the window's queue runs.
TEST_F(TabStripTest, APressedTabIsDrawnRaisedAtOnce)
{
    const qlong key = create(240, 80);
    set(key, kTabNames, "A,B");
    HWND window = reinterpret_cast<HWND>(host.object(key)->window);
    vxPumpUntilIdle();
    const LONG total = minimumSize(key).ptMinTrackSize.x - 24;
    const int inLastTab = static_cast<int>((240 - total) / 2 + total - 6);
    const std::vector<COLORREF> flat = pixelsOf(window);
    EXPECT_EQ(host.sendWindowMessage(key, WM_LBUTTONDOWN, 1, at(inLastTab, 10)), 1);
    EXPECT_TRUE(pixelsOf(window) != flat) << "the pressed tab waits for the queue";
    host.sendWindowMessage(key, WM_LBUTTONUP, 0, at(10, 60));
    vxPumpUntilIdle();
    EXPECT_TRUE(pixelsOf(window) == flat) << "the released tab is drawn flat again";
}

} // namespace
