// What changes with the system version: each case runs on the default
// version 5.1 and on version 6.1, set before the layers start. Borders 39
// and 40 vanish on version 6, the bottom bar component grows from 20 to 22,
// and scroll ranges that would give a window a bar it has no style for
// suspend its redrawing while the bar is taken away again.

#include "frame_test_support.h"

#include "vx/system_settings.h"
#include "vx/win_system.h"

#include <vector>

using namespace frame_test;

namespace {

class SystemVersion : public FrameTest, public ::testing::WithParamInterface<DWORD> {
protected:
    void SetUp() override
    {
        vxSystemSetVersion(GetParam(), 1);
        FrameTest::SetUp();
    }
    void TearDown() override
    {
        FrameTest::TearDown();
        vxSystemSetVersion(5, 1);
    }
    bool version6() const { return GetParam() >= 6; }
};

TEST_P(SystemVersion, BordersOfTypes39And40)
{
    for (qshort type : { 39, 40 }) {
        SCOPED_TRACE(type);
        const COLORREF client = RGB(0, 0, 255);
        HWND window = bordered("edit", nullptr, qrect { 10, 10, 49, 39 }, border(type), 0, kVisibleChild, client);
        ASSERT_TRUE(window);
        vxPumpUntilIdle();
        qrect inside {};
        WNDgetClientRect(window, &inside);
        const HDC screen = GetDC(nullptr);
        if (version6()) {
            EXPECT_EQ(inside, (qrect { 0, 0, 39, 29 })) << "no border";
            EXPECT_EQ(GetPixel(screen, 10, 10), client);
            EXPECT_EQ(GetPixel(screen, 49, 39), client);
        } else {
            EXPECT_EQ(inside, (qrect { 0, 0, 35, 25 })) << "a sunken edge of 2";
            EXPECT_EQ(GetPixel(screen, 10, 10), GetSysColor(COLOR_BTNSHADOW));
            EXPECT_EQ(GetPixel(screen, 49, 39), GetSysColor(COLOR_BTNHIGHLIGHT));
            EXPECT_EQ(GetPixel(screen, 12, 12), client);
        }
        ReleaseDC(nullptr, screen);
        WNDdestroyWindow(window);
        vxPumpUntilIdle();
    }
}

TEST_P(SystemVersion, BottomBarDefaultSize)
{
    HWND parent = bordered("parent", nullptr, qrect { 0, 0, 199, 99 }, border(0));
    HWND bar = addComponent("bar", parent, kWNDcomponentBottomBar);
    ASSERT_TRUE(parent && bar);
    const qlong height = version6() ? 22 : 20;
    EXPECT_EQ(placeOf(bar), (qrect { 0, 100 - height, 199, 99 }));
}

TEST_P(SystemVersion, ScrollRangeOfAHiddenBarRedrawsNothing)
{
    // In the classic look and with a visual style, which has the window's
    // previous style applied again.
    for (const bool themed : { false, true }) {
        SCOPED_TRACE(themed ? "themed" : "classic");
        vxVisualStylesSetEnabled(themed ? TRUE : FALSE);
        HWND window = bordered("list", nullptr, qrect { 10, 10, 109, 89 }, border(0));
        ASSERT_TRUE(window);
        vxPumpUntilIdle();
        const LONG styleBefore = GetWindowLongW(window, GWL_STYLE);
        vxMessageRecorderStart();
        // The style has no vertical bar: the range is kept without the bar
        // being shown, so there is no redrawing to suspend.
        WNDsetScrollRange(window, 1, 0, 100, 10, 1);
        vxMessageRecorderStop();
        EXPECT_EQ(GetWindowLongW(window, GWL_STYLE), styleBefore);
        std::vector<WPARAM> redraw;
        for (UINT i = 0; i < vxMessageRecorderCount(); ++i) {
            VxRecordedMessage entry {};
            vxMessageRecorderGet(i, &entry);
            if (entry.hwnd == window && entry.message == WM_SETREDRAW)
                redraw.push_back(entry.wParam);
        }
        EXPECT_EQ(redraw, std::vector<WPARAM> {});
        int maximum = 0;
        WNDgetScrollRange(window, 1, nullptr, &maximum, nullptr);
        EXPECT_EQ(maximum, 100);
        WNDdestroyWindow(window);
        vxPumpUntilIdle();
    }
    vxVisualStylesSetEnabled(FALSE);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, SystemVersion, ::testing::Values(5u, 6u), [](const ::testing::TestParamInfo<DWORD>& version) {
        return version.param == 5 ? std::string("Version51") : std::string("Version61");
    });

} // namespace
