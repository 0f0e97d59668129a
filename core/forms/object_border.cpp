/*
 * Makes the border structure of a form object's window from a type, a pen colour and a line style,
 * and changes the border of a window that already exists. At creation the values come from row 1
 * of an attribute list, and a colour cell without a value becomes kColorDefault, which
 * objectBorder replaces with the frame colour. The two setters read the window's present border,
 * alter part of it and write it back.
 */
#include "forms/object_border.h"

#include "tulbgui/colors.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

namespace {

// Colour-table entry 30, the usual frame colour; kColorDefault in column 31
// means "the usual".
constexpr qulong kFrameColour = kBlack;

qlong cellLong(lsttype& list, qshort column)
{
    if (column > list.colCnt() || list.rowCnt() < 1)
        return 0;
    fldval cell;
    if (list.getColVal(1, column, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

// cellLong answers 0 for a missing cell as well as for a stored 0, so the colour needs this test
// to tell "not given" from colour 0.
bool hasCell(lsttype& list, qshort column)
{
    if (column > list.colCnt() || list.rowCnt() < 1)
        return false;
    fldval cell;
    if (list.getColVal(1, column, fftInteger, 0, cell) != 0)
        return false;
    return cell.kind != kStoreEmpty && cell.kind != kStoreNull;
}

} // namespace

WNDborderStruct objectBorder(qshort type, qulong penColour, qlong lineStyle)
{
    WNDborderStruct border {};
    border.type = type;
    border.pen.width = 1;
    border.pen.pattern = 0;
    border.pen.color = penColour != kColorDefault ? penColour : kFrameColour;
    border.value1 = border.value2 = border.value3 = 2;
    border.value4 = kColorButtonShadow;
    // Line styles: 0-6 widths 1-7; 7 width 1 with the pen's last byte set;
    // 8-14 width 1 with patterns 20-26; 15 no width with pattern 15.
    if (lineStyle >= 0 && lineStyle <= 6) {
        border.pen.width = lineStyle + 1;
    } else if (lineStyle == 7) {
        border.pen.zero = 1;
    } else if (lineStyle >= 8 && lineStyle <= 14) {
        border.pen.pattern = static_cast<qushort>(lineStyle + 12);
    } else if (lineStyle == 15) {
        border.pen.width = 0;
        border.pen.pattern = 15;
    }
    // A style below 0 or above 15 matches no branch and keeps width 1 and pattern 0 from above.
    return border;
}

WNDborderStruct objectBorderOf(lsttype& attributes)
{
    const qulong colour = hasCell(attributes, kAttrBorderColour)
        ? static_cast<qulong>(cellLong(attributes, kAttrBorderColour))
        : kColorDefault;
    return objectBorder(
        static_cast<qshort>(cellLong(attributes, kAttrBorderType)), colour, cellLong(attributes, kAttrBorderLineStyle));
}

void setBorderType(HWND window, qshort type)
{
    if (!window)
        return;
    WNDborderStruct border {};
    // The present border is read first so that the pen, and the values not set below, go back
    // unchanged.
    WNDgetBorderSpec(window, &border);
    if (border.type == type)
        return;
    border.type = type;
    if (type == kWNDborderShadow) {
        border.value1 = border.value2 = 2;
        border.value4 = kColorButtonShadow;
    } else if (type == kWNDborderRaisedRings || type == kWNDborderSunkenRings) {
        border.value1 = border.value2 = border.value3 = 2;
    }
    WNDsetBorderSpec(window, &border, qtrue);
}

void setBorderColour(HWND window, qulong colour)
{
    if (!window)
        return;
    WNDborderStruct border {};
    WNDgetBorderSpec(window, &border);
    border.pen.color = colour;
    WNDsetBorderSpec(window, &border, qtrue);
}
