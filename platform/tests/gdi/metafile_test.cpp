// Metafiles: recording contexts keep what is drawn on them, the byte forms
// read back into the same metafile, the 16-bit form plays through the
// caller's mapping, the enhanced form maps its frame onto the rectangle
// given, and malformed bytes are refused before anything is drawn.

#include "gdi_test_support.h"

#include "vx/win32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vxtest::Canvas;

const COLORREF kRed = RGB(255, 0, 0);

// A red square of 10 x 10 at the origin, drawn without a pen.
void drawSquare(HDC dc)
{
    HBRUSH brush = CreateSolidBrush(kRed);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    SetTextColor(dc, RGB(1, 2, 3));
    Rectangle(dc, 0, 0, 11, 11);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

std::vector<BYTE> bitsOf(HMETAFILE metafile)
{
    std::vector<BYTE> bits(GetMetaFileBitsEx(metafile, 0, nullptr));
    EXPECT_EQ(GetMetaFileBitsEx(metafile, static_cast<UINT>(bits.size()), bits.data()), bits.size());
    return bits;
}

std::vector<BYTE> bitsOf(HENHMETAFILE metafile)
{
    std::vector<BYTE> bits(GetEnhMetaFileBits(metafile, 0, nullptr));
    EXPECT_EQ(GetEnhMetaFileBits(metafile, static_cast<UINT>(bits.size()), bits.data()), bits.size());
    return bits;
}

TEST(Metafiles, WindowsFormPlaysThroughTheCallersMappingAndLeavesItsState)
{
    HDC recorder = CreateMetaFileW(nullptr);
    ASSERT_NE(recorder, nullptr);
    drawSquare(recorder);
    EXPECT_EQ(GetTextColor(recorder), RGB(1, 2, 3)) << "a recording context keeps its attributes";
    HMETAFILE metafile = CloseMetaFile(recorder);
    ASSERT_NE(metafile, nullptr);
    EXPECT_EQ(GetTextColor(recorder), CLR_INVALID) << "closing ends the context";

    // The bytes read back into a metafile that writes the same bytes.
    const std::vector<BYTE> bits = bitsOf(metafile);
    HMETAFILE copy = SetMetaFileBitsEx(static_cast<UINT>(bits.size()), bits.data());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(bitsOf(copy), bits);

    Canvas canvas(32, 32);
    SetViewportOrgEx(canvas.dc(), 3, 4, nullptr);
    HGDIOBJ pen = GetCurrentObject(canvas.dc(), OBJ_PEN);
    ASSERT_TRUE(PlayMetaFile(canvas.dc(), copy));
    EXPECT_EQ(canvas.boxOf(kRed), (RECT { 3, 4, 13, 14 }));
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_PEN), pen);
    EXPECT_EQ(GetTextColor(canvas.dc()), RGB(0, 0, 0));
    EXPECT_FALSE(PlayEnhMetaFile(canvas.dc(), reinterpret_cast<HENHMETAFILE>(copy), nullptr));
    EXPECT_TRUE(DeleteMetaFile(copy));
    EXPECT_TRUE(DeleteMetaFile(metafile));
    EXPECT_FALSE(DeleteMetaFile(metafile));
}

TEST(Metafiles, EnhancedFormMapsItsFrameOntoTheRectangle)
{
    HDC recorder = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(recorder, nullptr);
    drawSquare(recorder);
    HENHMETAFILE metafile = CloseEnhMetaFile(recorder);
    ASSERT_NE(metafile, nullptr);
    const std::vector<BYTE> bits = bitsOf(metafile);
    HENHMETAFILE copy = SetEnhMetaFileBits(static_cast<UINT>(bits.size()), bits.data());
    ASSERT_NE(copy, nullptr);

    struct Case {
        RECT target;
        RECT drawn;
    };
    // The recorded rectangle's corners scale; the fill without a pen then
    // leaves out its right and bottom edge at the new size.
    const Case cases[] {
        { { 0, 0, 10, 10 }, { 0, 0, 10, 10 } }, { { 4, 6, 24, 26 }, { 4, 6, 25, 27 } }, // twice as large
        { { 2, 2, 22, 6 }, { 2, 2, 23, 5 } }, // wide and flat
    };
    for (const Case& c : cases) {
        Canvas canvas(32, 32);
        ASSERT_TRUE(PlayEnhMetaFile(canvas.dc(), copy, &c.target));
        EXPECT_EQ(canvas.boxOf(kRed), c.drawn) << c.target;
    }
    DeleteEnhMetaFile(copy);
    DeleteEnhMetaFile(metafile);
}

// Pattern brushes keep their pixels through both byte forms: a colour
// DIB pattern plays in its own colours, a monochrome bitmap pattern in the
// text and background colours of the context it plays on.
TEST(Metafiles, PatternBrushesKeepTheirPixels)
{
    // A 2 x 2 top-down checker of red and blue.
    struct {
        BITMAPINFOHEADER header;
        uint32_t pixels[4];
    } dib {};
    dib.header.biSize = sizeof dib.header;
    dib.header.biWidth = 2;
    dib.header.biHeight = -2;
    dib.header.biPlanes = 1;
    dib.header.biBitCount = 32;
    dib.header.biCompression = BI_RGB;
    dib.pixels[0] = dib.pixels[3] = 0x00FF0000; // red
    dib.pixels[1] = dib.pixels[2] = 0x000000FF; // blue
    // Monochrome rows of 16 bits: 10 over 01, set bits in the background.
    const uint16_t monoRows[2] { 0x0080, 0x0040 };
    HBITMAP mono = CreateBitmap(2, 2, 1, 1, monoRows);
    ASSERT_NE(mono, nullptr);

    auto draw = [&](HDC dc) {
        HBRUSH colour = CreateDIBPatternBrushPt(&dib, DIB_RGB_COLORS);
        HBRUSH twoTone = CreatePatternBrush(mono);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        HGDIOBJ oldBrush = SelectObject(dc, colour);
        Rectangle(dc, 0, 0, 5, 5);
        SelectObject(dc, twoTone);
        Rectangle(dc, 4, 0, 9, 5);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(colour);
        DeleteObject(twoTone);
    };
    const COLORREF kBlue = RGB(0, 0, 255);
    const COLORREF kGreen = RGB(0, 255, 0);
    const COLORREF kYellow = RGB(255, 255, 0);
    auto check = [&](Canvas& canvas, const char* form) {
        EXPECT_EQ(canvas.at(0, 0), kRed) << form;
        EXPECT_EQ(canvas.at(1, 0), kBlue) << form;
        EXPECT_EQ(canvas.at(0, 1), kBlue) << form;
        EXPECT_EQ(canvas.at(3, 3), kRed) << form;
        // The pattern is aligned to the brush origin (0, 0).
        EXPECT_EQ(canvas.at(4, 0), kYellow) << form;
        EXPECT_EQ(canvas.at(5, 0), kGreen) << form;
        EXPECT_EQ(canvas.at(4, 1), kGreen) << form;
        EXPECT_EQ(canvas.at(5, 1), kYellow) << form;
    };
    auto colours = [&](HDC dc) {
        SetTextColor(dc, kGreen);
        SetBkColor(dc, kYellow);
    };

    {
        Canvas direct(16, 8);
        colours(direct.dc());
        draw(direct.dc());
        check(direct, "drawn directly");
    }
    {
        HDC recorder = CreateMetaFileW(nullptr);
        draw(recorder);
        HMETAFILE recorded = CloseMetaFile(recorder);
        const std::vector<BYTE> bits = bitsOf(recorded);
        HMETAFILE metafile = SetMetaFileBitsEx(static_cast<UINT>(bits.size()), bits.data());
        ASSERT_NE(metafile, nullptr);
        EXPECT_EQ(bitsOf(metafile), bits);
        Canvas canvas(16, 8);
        colours(canvas.dc());
        ASSERT_TRUE(PlayMetaFile(canvas.dc(), metafile));
        check(canvas, "16-bit form");
        DeleteMetaFile(metafile);
        DeleteMetaFile(recorded);
    }
    {
        HDC recorder = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
        draw(recorder);
        HENHMETAFILE recorded = CloseEnhMetaFile(recorder);
        const std::vector<BYTE> bits = bitsOf(recorded);
        HENHMETAFILE metafile = SetEnhMetaFileBits(static_cast<UINT>(bits.size()), bits.data());
        ASSERT_NE(metafile, nullptr);
        EXPECT_EQ(bitsOf(metafile), bits);
        Canvas canvas(16, 8);
        colours(canvas.dc());
        const RECT target { 0, 0, 8, 4 };
        ASSERT_TRUE(PlayEnhMetaFile(canvas.dc(), metafile, &target));
        check(canvas, "enhanced form");
        DeleteEnhMetaFile(metafile);
        DeleteEnhMetaFile(recorded);
    }
    DeleteObject(mono);
}

TEST(Metafiles, WhatCannotBeRecordedOrReadIsRefused)
{
    SetLastError(0);
    EXPECT_EQ(CreateMetaFileW(u"picture.wmf"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));

    // The 16-bit form cannot hold a coordinate beyond 32767.
    HDC recorder = CreateMetaFileW(nullptr);
    Rectangle(recorder, 0, 0, 40000, 10);
    SetLastError(0);
    EXPECT_EQ(CloseMetaFile(recorder), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));

    recorder = CreateMetaFileW(nullptr);
    drawSquare(recorder);
    HMETAFILE metafile = CloseMetaFile(recorder);
    const std::vector<BYTE> bits = bitsOf(metafile);
    DeleteMetaFile(metafile);
    // Every cut of the bytes is refused: the end record is missing or a
    // record runs past the end.
    for (size_t length = 0; length < bits.size(); ++length) {
        SetLastError(0);
        EXPECT_EQ(SetMetaFileBitsEx(static_cast<UINT>(length), bits.data()), nullptr) << length;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << length;
    }
    EXPECT_EQ(SetEnhMetaFileBits(static_cast<UINT>(bits.size()), bits.data()), nullptr) << "not the enhanced form";
    // A context deleted while it records stops recording.
    recorder = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(DeleteDC(recorder));
    EXPECT_EQ(CloseEnhMetaFile(recorder), nullptr);
}

} // namespace
