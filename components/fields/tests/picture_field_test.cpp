// The picture field: clicks in picture coordinates, the edit commands with
// undo, drawing scaled and at its own size, and loading a bitmap file
// chosen through the (scripted) file dialog.

#include "bitmap_file_builder.h"
#include "field_test_support.h"
#include "two_colour_picture.h"

#include <fstream>
#include <vector>

#include "testsupport/property_cases.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"
#include "vx/scripted_ui.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

using namespace fieldtest;

namespace {

constexpr qlong kEditCommand = 1039;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A shared picture: left half red, right half blue.
std::vector<qbyte> twoColourPicture(int width, int height)
{
    return fieldtest::twoColourPicture(width, height, Halves::LeftRight, kRed, kBlue);
}

void setPicture(HostedField& field, const std::vector<qbyte>& bytes)
{
    EXTfldval value;
    value.setBinary(fftPicture, bytes.data(), static_cast<qlong>(bytes.size()), 0);
    field.setPrimaryValue(value);
}

qlong pictureLength(HostedField& field)
{
    qlong length = -1;
    field.send(ECM_PRIMARYDATALEN, 0, reinterpret_cast<LPARAM>(&length));
    return length;
}

void writeFile(const std::string& path, const std::vector<qbyte>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST_F(FieldTest, PictureClicksCarryPictureCoordinates)
{
    auto picture = make("Picture", 60, 40, { { -409, qlong { 1 } }, { -410, qlong { 1 } } });
    setPicture(*picture, twoColourPicture(200, 100));
    picture->send(WM_HSCROLL, 4, 30);
    picture->send(WM_VSCROLL, 4, 5);
    picture->mouse(WM_LBUTTONUP, 10, 20);
    picture->pressKey(qkey(vcReturn, 0, 0, 0));
    ASSERT_EQ(picture->events().size(), 2u);
    const auto& click = picture->events()[0];
    EXPECT_EQ(click.id, -5);
    ASSERT_EQ(click.parameters.size(), 2u);
    EXPECT_EQ(click.parameters[0].second, "40");
    EXPECT_EQ(click.parameters[1].second, "25");
    const auto& key = picture->events()[1];
    ASSERT_EQ(key.parameters.size(), 2u);
    EXPECT_EQ(key.parameters[0].second, "-1");
    EXPECT_EQ(key.parameters[1].second, "-1");
}

TEST_F(FieldTest, PictureClearUndoUndo)
{
    auto picture = make("Picture", 60, 40, { { 5024, qlong { 1 } } });
    const std::vector<qbyte> bytes = twoColourPicture(20, 10);
    setPicture(*picture, bytes);
    const qlong full = pictureLength(*picture);
    EXPECT_EQ(full, static_cast<qlong>(bytes.size()));
    picture->send(kEditCommand, 2, 5);
    EXPECT_EQ(pictureLength(*picture), 0);
    std::string ignored;
    EXPECT_EQ(picture->fetchDataChange(ignored), 2);
    picture->send(kEditCommand, 2, 1);
    EXPECT_EQ(pictureLength(*picture), full);
    picture->send(kEditCommand, 2, 1);
    EXPECT_EQ(pictureLength(*picture), 0);

    // Without $allowclipboard the commands are the web client's.
    auto locked = make("Picture", 60, 40);
    setPicture(*locked, bytes);
    locked->send(kEditCommand, 2, 5);
    EXPECT_EQ(pictureLength(*locked), full);
}

TEST_F(FieldTest, PictureScaledAndOwnSizeDrawing)
{
    // 40 x 20 picture, red left half, blue right half, in a 80 x 40 field.
    auto picture = make("Picture", 80, 40);
    setPicture(*picture, twoColourPicture(40, 20));
    // Scaled into the field: red up to the middle, blue after it.
    EXPECT_EQ(picture->pixel(10, 30), 0xFF0000u);
    EXPECT_EQ(picture->pixel(70, 30), 0x0000FFu);
    EXPECT_TRUE(picture->snapshot(dataFile("picture_scaled.png")));
    // At its own size: the picture covers 40 x 20 only.
    EXPECT_TRUE(picture->setProperty(-462, qlong { 1 }));
    EXPECT_EQ(picture->pixel(10, 10), 0xFF0000u);
    EXPECT_EQ(picture->pixel(30, 10), 0x0000FFu);
    EXPECT_NE(picture->pixel(70, 30), 0x0000FFu);
    EXPECT_TRUE(picture->snapshot(dataFile("picture_own_size.png")));
}

TEST_F(FieldTest, PictureLoadFromFileChecksTheFile)
{
    const std::string good = dataFile("good.bmp");
    writeFile(good, bitmapFile(8, 6));
    std::vector<qbyte> truncated = bitmapFile(8, 6);
    truncated.resize(truncated.size() - 10);
    writeFile(dataFile("truncated.bmp"), truncated);
    std::vector<qbyte> bogus = bitmapFile(8, 6);
    bogus[18] = 0xFF; // width 255 with the bytes of 8
    writeFile(dataFile("bogus.bmp"), bogus);
    writeFile(dataFile("tiny.bmp"), std::vector<qbyte>(14, 'B'));

    auto picture = make("Picture", 60, 40, { { 5024, qlong { 1 } } });
    const std::vector<qbyte> original = twoColourPicture(20, 10);
    setPicture(*picture, original);
    std::string ignored;
    picture->fetchDataChange(ignored);
    // The clipboard holds a marker picture before each load.
    auto clipboardLength = [] {
        qHandleInfo* held = nullptr;
        ECOclipboardGetPicture(held);
        const qlong length = held ? held->len : -1;
        HANglobalFree(held);
        return length;
    };
    for (const char* name : { "truncated.bmp", "bogus.bmp", "tiny.bmp", "missing.bmp" }) {
        qHandleInfo* marker = HANglobalAlloc(static_cast<qlong>(original.size()), 0);
        std::copy(original.begin(), original.end(), marker->data);
        marker->len = static_cast<qlong>(original.size());
        ECOclipboardSetPicture(marker);
        HANglobalFree(marker);
        const qlong held = clipboardLength();
        const std::string path = dataFile(name);
        const std::u16string wide(path.begin(), path.end());
        vxScriptAnswer(VX_UI_OPEN_FILE, IDOK, reinterpret_cast<LPCWSTR>(wide.c_str()));
        picture->send(kEditCommand, 2, 7);
        EXPECT_EQ(pictureLength(*picture), static_cast<qlong>(original.size())) << name;
        EXPECT_EQ(picture->fetchDataChange(ignored), 1) << name;
        EXPECT_EQ(clipboardLength(), held) << name;
    }
    const std::u16string wide(good.begin(), good.end());
    vxScriptAnswer(VX_UI_OPEN_FILE, IDOK, reinterpret_cast<LPCWSTR>(wide.c_str()));
    picture->send(kEditCommand, 2, 7);
    EXPECT_EQ(picture->fetchDataChange(ignored), 2);
    EXPECT_NE(pictureLength(*picture), static_cast<qlong>(original.size()));
    // Green, as the file's pixels (the screen may round the shade).
    auto green = [](qulong rgb) { return (rgb & 0xFF00FF) == 0 && (rgb & 0xFF00) >= 0xC000; };
    EXPECT_TRUE(green(picture->pixel(30, 20)));
    // The loaded picture went to the clipboard too: clearing and pasting
    // brings it back.
    picture->send(kEditCommand, 2, 5);
    EXPECT_EQ(pictureLength(*picture), 0);
    picture->send(kEditCommand, 2, 3);
    EXPECT_GT(pictureLength(*picture), 0);
    EXPECT_TRUE(green(picture->pixel(30, 20)));
}

// Each of the picture's own properties as the runtime and the inspector ask
// it: it may be assigned, set answers 1 for a value and 0 without one, and
// get answers what was set (a flag as 0 or 1).
TEST_F(FieldTest, PictureOwnPropertiesAssignAndAnswer)
{
    auto picture = make("Picture", 60, 40);
    const testsupport::PropertyCase cases[] = {
        { -410, 1, true, "1" },
        { -409, 1, true, "1" },
        { -410, 0, true, "0" },
        { -930, 0, true, "0" },
        { -462, 5, true, "1" },
        { 5024, 1, true, "1" },
        { -987, 2, true, "1" },
        { -986, 3, true, "3" },
    };
    testsupport::checkPropertyCases(*picture, cases);
}
