#pragma once

// The hosts' own icon pages, as a server sends one with a form, each icon a
// 16-pixel cell followed by its mode cells (off, on, pressed, pressed and
// on). The component test host gives the instance the check images 200
// and 206 and the radio image 202; the application server sends those and
// the other icons that fields name by default: the tree list's
// expand/collapse box 613 (collapsed, expanded), its node icon 620 (closed,
// open) and its element and attribute icons 2171 and 2172. Both take the
// pictures and the layout from here.

#include <cstdint>
#include <span>
#include <vector>

#include "tulbmain/tulb_protocol.h"
#include "vxhost/shared_picture.h"

namespace vxhost {

// The page flags (kIconPageModes: mode cells follow each icon; kIconPage16:
// 16-pixel icons) are in tulbmain/tulb_protocol.h.
// Mode cells of an icon, the icon's own cell first.
constexpr int kIconModes = 4;

enum class IconKind { Check, Radio, Box, Node, Element, Attribute };

struct HostIcon {
    int32_t number;
    IconKind kind;
};
inline constexpr HostIcon kHostIcons[]
    = { { 200, IconKind::Check }, { 202, IconKind::Radio }, { 206, IconKind::Check } };
inline constexpr HostIcon kServerIcons[]
    = { { 200, IconKind::Check }, { 202, IconKind::Radio }, { 206, IconKind::Check }, { 613, IconKind::Box },
          { 620, IconKind::Node }, { 2171, IconKind::Element }, { 2172, IconKind::Attribute } };

inline void ellipseIn(HDC dc, int left, int top, int right, int bottom, COLORREF inside, COLORREF edge)
{
    HBRUSH brush = CreateSolidBrush(inside);
    HPEN pen = CreatePen(PS_SOLID, 1, edge);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Ellipse(dc, left, top, right, bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

// One cell of our own drawing, at x of a 16-pixel high strip. Check images:
// a square box with a cross when on; radio: a round one with a dot; both
// grey inside when pressed. The expand/collapse box: a small grey-edged
// square, light inside, with a plus (off: collapsed) or a minus (on:
// expanded). The node icon: a folder, closed (off) or open (on). The
// element and attribute icons: a blue square and a green dot.
inline void drawIconCell(HDC dc, int x, IconKind kind, bool on, bool pressed)
{
    const COLORREF inside = pressed ? RGB(200, 200, 200) : RGB(255, 255, 255);
    switch (kind) {
    case IconKind::Radio:
        ellipseIn(dc, x + 2, 2, x + 14, 14, inside, RGB(0, 0, 0));
        if (on)
            fillRect(dc, x + 6, 6, x + 10, 10, RGB(0, 0, 0));
        return;
    case IconKind::Check:
        fillRect(dc, x + 2, 2, x + 14, 14, RGB(0, 0, 0));
        fillRect(dc, x + 3, 3, x + 13, 13, inside);
        if (on)
            for (int i = 0; i < 8; ++i) {
                fillRect(dc, x + 4 + i, 4 + i, x + 5 + i, 5 + i, RGB(0, 0, 0));
                fillRect(dc, x + 11 - i, 4 + i, x + 12 - i, 5 + i, RGB(0, 0, 0));
            }
        return;
    case IconKind::Box:
        // Inside a light grey, not the page's white, which is transparent:
        // the box covers the tree's dotted lines under it instead of
        // letting them show through.
        fillRect(dc, x + 4, 4, x + 13, 13, RGB(128, 128, 128));
        fillRect(dc, x + 5, 5, x + 12, 12, RGB(240, 240, 240));
        fillRect(dc, x + 6, 8, x + 11, 9, RGB(0, 0, 0));
        if (!on)
            fillRect(dc, x + 8, 6, x + 9, 11, RGB(0, 0, 0));
        return;
    case IconKind::Node:
        fillRect(dc, x + 1, 3, x + 7, 5, RGB(128, 96, 0));
        fillRect(dc, x + 1, 5, x + 15, 14, RGB(128, 96, 0));
        fillRect(dc, x + 2, 6, x + 14, 13, RGB(255, 220, 100));
        if (on)
            fillRect(dc, x + 4, 8, x + 15, 13, RGB(255, 240, 170));
        return;
    case IconKind::Element:
        fillRect(dc, x + 3, 3, x + 13, 13, RGB(0, 0, 128));
        fillRect(dc, x + 4, 4, x + 12, 12, on ? RGB(160, 190, 255) : RGB(90, 130, 230));
        return;
    case IconKind::Attribute:
        ellipseIn(dc, x + 4, 4, x + 12, 12, on ? RGB(150, 220, 150) : RGB(60, 170, 60), RGB(0, 96, 0));
        return;
    }
}

// A page's picture: every icon given with its mode cells, left to right,
// in the shared colour format.
inline std::vector<uint8_t> iconPagePicture(std::span<const HostIcon> icons = kHostIcons)
{
    const int width = 16 * kIconModes * static_cast<int>(icons.size());
    return sharedPicture(width, 16, [icons, width](HDC dc) {
        fillRect(dc, 0, 0, width, 16, RGB(255, 255, 255));
        for (size_t icon = 0; icon < icons.size(); ++icon)
            for (int mode = 0; mode < kIconModes; ++mode)
                drawIconCell(dc, 16 * (static_cast<int>(icon) * kIconModes + mode), icons[icon].kind, (mode & 1) != 0,
                    (mode & 2) != 0);
    });
}

} // namespace vxhost
