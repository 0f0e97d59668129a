// Mapping modes: logical to device arithmetic.

#include "gdi_test_support.h"

using vxtest::Canvas;

namespace {

// LPtoDP converts the point in place, so the result follows the mapping mode, origins and extents
// set at the time of the call.
POINT toDevice(HDC dc, int x, int y)
{
    POINT p { x, y };
    LPtoDP(dc, &p, 1);
    return p;
}

TEST(Mapping, AnisotropicScalesEachAxis)
{
    Canvas c(100, 100);
    EXPECT_EQ(SetMapMode(c.dc(), MM_ANISOTROPIC), MM_TEXT);
    SetWindowOrgEx(c.dc(), 10, 20, nullptr);
    SetWindowExtEx(c.dc(), 200, 100, nullptr);
    // Viewport over window extents gives a scale of 1/2 in x and -1/2 in y, so logical y runs
    // upwards on the device.
    SetViewportExtEx(c.dc(), 100, -50, nullptr);
    SetViewportOrgEx(c.dc(), 5, 60, nullptr);
    POINT p = toDevice(c.dc(), 110, 40);
    EXPECT_EQ(p.x, 5 + (110 - 10) / 2);
    EXPECT_EQ(p.y, 60 - (40 - 20) / 2);
    // Halves round away from zero.
    p = toDevice(c.dc(), 11, 21);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 59);
    POINT back { 55, 50 };
    DPtoLP(c.dc(), &back, 1);
    EXPECT_EQ(back.x, 110);
    EXPECT_EQ(back.y, 40);

    // A rectangle drawn upside down still covers its device rectangle.
    RECT r { 10, 20, 50, 60 };
    // The logical top 20 maps to device 60 and the bottom 60 to device 40, so the edges must be
    // put in order before filling.
    FillRect(c.dc(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(c.boxOf(RGB(0, 0, 0)), (RECT { 5, 40, 25, 60 }));
    RECT box {};
    GetClipBox(c.dc(), &box);
    // The 100 x 100 surface goes back through the inverse mapping: device y 0 becomes (0 - 60) *
    // -2 + 20 = 140 and device y 100 becomes -60, returned in ascending order.
    EXPECT_EQ(box, (RECT { 0, -60, 200, 140 }));
}

TEST(Mapping, IsotropicKeepsUnitsSquare)
{
    Canvas c(10, 10);
    SetMapMode(c.dc(), MM_ISOTROPIC);
    SetWindowExtEx(c.dc(), 100, 100, nullptr);
    // Against a 100 x 100 window the scales would be 4 and 2; the larger extent shrinks to the
    // smaller scale, leaving 200 x 200.
    SetViewportExtEx(c.dc(), 400, 200, nullptr);
    SIZE e {};
    GetViewportExtEx(c.dc(), &e);
    EXPECT_EQ(e.cx, 200);
    EXPECT_EQ(e.cy, 200);
    SetViewportExtEx(c.dc(), 100, -300, nullptr);
    GetViewportExtEx(c.dc(), &e);
    EXPECT_EQ(e.cx, 100);
    // Only the magnitude is cut from 300 to 100; the sign, and with it the flip, stays.
    EXPECT_EQ(e.cy, -100);
}

TEST(Mapping, FixedModesIgnoreExtentsAndFlipY)
{
    Canvas c(10, 10);
    // In MM_TEXT the call reports success yet leaves the extents at 1.
    EXPECT_TRUE(SetWindowExtEx(c.dc(), 5, 5, nullptr));
    SIZE e {};
    GetWindowExtEx(c.dc(), &e);
    EXPECT_EQ(e.cx, 1);
    SetMapMode(c.dc(), MM_LOENGLISH);
    // 100 units are an inch: 96 pixels, y going up.
    POINT p = toDevice(c.dc(), 100, 100);
    EXPECT_EQ(p.x, 96);
    EXPECT_EQ(p.y, -96);
    SetMapMode(c.dc(), MM_TWIPS);
    // A twip is 1/1440 inch, so 1440 gives 96 pixels, and -720, half an inch below the origin,
    // gives +48.
    p = toDevice(c.dc(), 1440, -720);
    EXPECT_EQ(p.x, 96);
    EXPECT_EQ(p.y, 48);
    SetMapMode(c.dc(), MM_TEXT);
    p = toDevice(c.dc(), 7, 8);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 8);
    EXPECT_EQ(GetMapMode(c.dc()), MM_TEXT);
    EXPECT_EQ(SetMapMode(c.dc(), 99), 0);
}

TEST(Mapping, OriginsMoveDrawingAndSaveDcRestoresThem)
{
    Canvas c(10, 10);
    SaveDC(c.dc());
    OffsetViewportOrgEx(c.dc(), 4, 0, nullptr);
    // A window origin is subtracted: logical y 0 lands at 0 - (-3) = 3, while the viewport offset
    // adds 4 to x.
    OffsetWindowOrgEx(c.dc(), 0, -3, nullptr);
    SetPixelV(c.dc(), 0, 0, RGB(0, 0, 0));
    EXPECT_EQ(c.at(4, 3), RGB(0, 0, 0));
    RestoreDC(c.dc(), -1);
    POINT origin {};
    GetViewportOrgEx(c.dc(), &origin);
    EXPECT_EQ(origin.x, 0);
    GetWindowOrgEx(c.dc(), &origin);
    EXPECT_EQ(origin.y, 0);
}

} // namespace
