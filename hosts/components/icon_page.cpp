// The host's own icon page: the check images 200 and 206 and the radio
// image 202, each in four mode cells (off, on, pressed, pressed and on), as
// a page of 16-pixel icons that the server would send with a form.

#include "component_host.h"

#include <vector>

#include "tulbgui/bitmaps.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/extres.h"
#include "vx/win_gdi.h"

namespace componenthost {

namespace {

// Page flags: mode cells follow each icon; 16-pixel icons.
constexpr qlong kPageModes = 0x01;
constexpr qlong kPage16 = 0x02;
constexpr int kModes = 4;

void fillRect(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    RECT rect { left, top, right, bottom };
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void frameRect(HDC dc, int left, int top, int right, int bottom)
{
    fillRect(dc, left, top, right, top + 1, RGB(0, 0, 0));
    fillRect(dc, left, bottom - 1, right, bottom, RGB(0, 0, 0));
    fillRect(dc, left, top, left + 1, bottom, RGB(0, 0, 0));
    fillRect(dc, right - 1, top, right, bottom, RGB(0, 0, 0));
}

// One cell: a box (check images) or a round frame (radio) at x, grey
// inside when pressed, with a mark when on.
void drawCell(HDC dc, int x, bool radio, bool on, bool pressed)
{
    const COLORREF inside = pressed ? RGB(192, 192, 192) : RGB(255, 255, 255);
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
    fillRect(dc, x + 2, 2, x + 14, 14, inside);
    frameRect(dc, x + 2, 2, x + 14, 14);
    if (on) {
        for (int i = 0; i < 7; ++i)
            fillRect(dc, x + 4 + i, 4 + i, x + 6 + i, 5 + i, RGB(0, 0, 0));
        for (int i = 0; i < 7; ++i)
            fillRect(dc, x + 10 - i, 4 + i, x + 12 - i, 5 + i, RGB(0, 0, 0));
    }
}

std::vector<qbyte> pagePicture(const std::vector<bool>& radios)
{
    HDC dc = CreateCompatibleDC(nullptr);
    void* bitmap = GDIcreateBitmap(320, 16, 32, nullptr);
    void* previous = GDIselectBitmap(dc, bitmap);
    fillRect(dc, 0, 0, 320, 16, RGB(255, 255, 255));
    for (size_t icon = 0; icon < radios.size(); ++icon)
        for (int mode = 0; mode < kModes; ++mode)
            drawCell(dc, static_cast<int>(16 * (icon * kModes + static_cast<size_t>(mode))), radios[icon],
                (mode & 1) != 0, (mode & 2) != 0);
    GDIselectBitmap(dc, previous);
    DeleteDC(dc);
    std::vector<qbyte> bytes;
    HPIXMAP map = GDIbitmapToPIXMAP(bitmap);
    qHandleInfo* picture = nullptr;
    if (map && GDIpixmapToColorShared(map, picture, qfalse) && picture)
        bytes.assign(picture->data, picture->data + picture->len);
    GDIdeleteHPIXMAP(map);
    HANglobalFree(picture);
    GDIdeleteBitmap(bitmap);
    return bytes;
}

} // namespace

void addHostIconPage(tTULBinst* inst)
{
    struct Icon {
        qlong number;
        bool radio;
    } icons[] = { { 200, false }, { 202, true }, { 206, false } };
    std::vector<bool> radios;
    for (const Icon& icon : icons)
        radios.push_back(icon.radio);
    const std::vector<qbyte> picture = pagePicture(radios);

    EXTqlist pages(listOrdinary);
    pages.addCol(fftInteger, 0, 0, nullptr);
    pages.addCol(fftInteger, 0, 0, nullptr);
    pages.addCol(fftBinary, 0, 0, nullptr);
    pages.addCol(fftList, 0, 0, nullptr);
    pages.addCol(fftInteger, 0, 0, nullptr);
    pages.addCol(fftCharacter, 0, 0, nullptr);
    const qlong row = pages.insertRow(1, nullptr, 0);
    EXTfldval cell;
    cell.setLong(1);
    pages.putColVal(row, 1, cell);
    cell.setLong(kPageModes | kPage16);
    pages.putColVal(row, 2, cell);
    cell.setBinary(fftBinary, picture.data(), static_cast<qlong>(picture.size()), 0);
    pages.putColVal(row, 3, cell);
    // An icon's mode cells follow it: the entries between are unnamed.
    EXTqlist entries(listOrdinary);
    for (int column = 0; column < 4; ++column)
        entries.addCol(fftInteger, 0, 0, nullptr);
    entries.addCol(fftBinary, 0, 0, nullptr);
    for (const Icon& icon : icons) {
        for (int mode = 0; mode < kModes; ++mode) {
            const qlong entry = entries.insertRow(entries.rowCnt() + 1, nullptr, 0);
            EXTfldval value;
            value.setLong(mode == 0 ? icon.number : 0);
            entries.putColVal(entry, 1, value);
            value.setLong(1);
            entries.putColVal(entry, 2, value);
        }
    }
    EXTfldval list;
    list.setList(&entries, 1);
    pages.putColVal(row, 4, list);
    cell.setLong(1);
    pages.putColVal(row, 5, cell);
    vxComponentHost()->addIconPages(inst, &pages);
    pages = qnil;
}

} // namespace componenthost
