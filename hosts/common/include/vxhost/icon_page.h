#pragma once

// The hosts' own icon page, as a server sends one with a form: the check
// images 200 and 206 and the radio image 202, each a 16-pixel icon followed
// by its mode cells (off, on, pressed, pressed and on). The application
// server sends it in a result list and the component test host gives it to
// the instance directly; both take the picture and the layout from here.

#include <cstdint>
#include <vector>

#include "vxhost/shared_picture.h"

namespace vxhost {

// Page flags: mode cells follow each icon; 16-pixel icons.
constexpr int32_t kIconPageModes = 0x01;
constexpr int32_t kIconPage16 = 0x02;
// Mode cells of an icon, the icon's own cell first.
constexpr int kIconModes = 4;

struct HostIcon {
    int32_t number;
    bool radio;
};
inline constexpr HostIcon kHostIcons[] = { { 200, false }, { 202, true }, { 206, false } };

// One cell of our own drawing: a square box with a cross when on (check
// images) or a round one with a dot (radio), grey inside when pressed.
inline void drawIconCell(HDC dc, int x, bool radio, bool on, bool pressed)
{
    const COLORREF inside = pressed ? RGB(200, 200, 200) : RGB(255, 255, 255);
    if (radio) {
        HBRUSH brush = CreateSolidBrush(inside);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
        Ellipse(dc, x + 2, 2, x + 14, 14);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(brush);
        if (on)
            fillRect(dc, x + 6, 6, x + 10, 10, RGB(0, 0, 0));
        return;
    }
    fillRect(dc, x + 2, 2, x + 14, 14, RGB(0, 0, 0));
    fillRect(dc, x + 3, 3, x + 13, 13, inside);
    if (on)
        for (int i = 0; i < 8; ++i) {
            fillRect(dc, x + 4 + i, 4 + i, x + 5 + i, 5 + i, RGB(0, 0, 0));
            fillRect(dc, x + 11 - i, 4 + i, x + 12 - i, 5 + i, RGB(0, 0, 0));
        }
}

// The page's picture: every icon of kHostIcons with its mode cells, left to
// right, in the shared colour format.
inline std::vector<uint8_t> iconPagePicture()
{
    constexpr int kIcons = static_cast<int>(sizeof(kHostIcons) / sizeof(kHostIcons[0]));
    constexpr int width = 16 * kIconModes * kIcons;
    return sharedPicture(width, 16, [](HDC dc) {
        fillRect(dc, 0, 0, width, 16, RGB(255, 255, 255));
        for (int icon = 0; icon < kIcons; ++icon)
            for (int mode = 0; mode < kIconModes; ++mode)
                drawIconCell(
                    dc, 16 * (icon * kIconModes + mode), kHostIcons[icon].radio, (mode & 1) != 0, (mode & 2) != 0);
    });
}

} // namespace vxhost
