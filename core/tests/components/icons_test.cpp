// Icons: icon pages added to an instance's cache as the result interpreter
// hands them over, drawn through EXTBMPref and probed pixel by pixel.

#include "component_test_support.h"

#include <cstring>

#include "tulbgui/bitmaps.h"
#include "tulbgui/colors.h"
#include "tulbgui/fonts.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbgui/styled_text.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extres.h"
#include "vx/win_gdi.h"

using namespace componenttest;

namespace {

// Page flag: the page holds 16-pixel icons.
constexpr qlong kIconPage16Flag = 0x02;
constexpr COLORREF kRedPixel = RGB(255, 0, 0);
constexpr COLORREF kBluePixel = RGB(0, 0, 255);
constexpr COLORREF kWhitePixel = RGB(255, 255, 255);

// A memory context on a white 32-bit bitmap.
class Canvas {
public:
    // The bitmap is selected before the fill, since drawing goes to whatever the context holds at
    // that moment. The former bitmap is remembered for the destructor.
    Canvas(int width, int height)
        : m_width(width)
    {
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = GDIcreateBitmap(width, height, 32, nullptr);
        m_previous = GDIselectBitmap(m_dc, m_bitmap);
        RECT all { 0, 0, width, height };
        FillRect(m_dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~Canvas()
    {
        // A bitmap should not be deleted while a context holds it, so the old one is put back
        // first, then the context and the bitmap go.
        GDIselectBitmap(m_dc, m_previous);
        DeleteDC(m_dc);
        GDIdeleteBitmap(m_bitmap);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return m_dc; }
    void* bitmap() const { return m_bitmap; }
    // Drops the top byte, so the result compares equal to an RGB() value even if the pixel carries
    // something there.
    COLORREF at(int x, int y) const { return GetPixel(m_dc, x, y) & 0xFFFFFF; }
    // Right and bottom are exclusive, as FillRect takes them: 0 to 16 paints columns 0 to 15. The
    // qrect values in the tests include their last pixel, so the same area is written there as 0
    // to 15.
    void fill(int left, int top, int right, int bottom, COLORREF color)
    {
        HBRUSH brush = CreateSolidBrush(color);
        RECT rect { left, top, right, bottom };
        FillRect(m_dc, &rect, brush);
        DeleteObject(brush);
    }
    // The x range of pixels of the colour in row y: first and last, -1 when none.
    std::pair<int, int> span(int y, COLORREF color) const
    {
        int first = -1;
        int last = -1;
        for (int x = 0; x < m_width; ++x) {
            if (at(x, y) == color) {
                // The first match is fixed once, while last moves on with each further match.
                // Pixels of another colour in between do not end the span.
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        return { first, last };
    }

private:
    int m_width;
    HDC m_dc;
    void* m_bitmap;
    void* m_previous;
};

// A shared picture of the canvas.
std::vector<qbyte> sharedPicture(const Canvas& canvas)
{
    // Converts in two steps, bitmap to pixel map and pixel map to the shared format. If either
    // fails, the result is an empty vector, which callers can test for.
    HPIXMAP map = GDIbitmapToPIXMAP(canvas.bitmap());
    qHandleInfo* picture = nullptr;
    std::vector<qbyte> bytes;
    if (map && GDIpixmapToColorShared(map, picture, qfalse) && picture)
        bytes.assign(picture->data, picture->data + picture->len);
    // The bytes were copied above, so both intermediate objects can be released here.
    GDIdeleteHPIXMAP(map);
    HANglobalFree(picture);
    return bytes;
}

// A page list as the server sends it; each page: id, flags, class, picture,
// icon numbers (own size 1).
struct TestPage {
    qlong id;
    qlong flags;
    // Decides which page wins when two hold the same icon number: the lower class does.
    qlong pageClass;
    std::vector<qbyte> picture;
    std::vector<qlong> icons;
};

// Builds the nested list the host expects, one row per page with a list of icons inside it, and
// adds it to the cache of inst.
void addPages(tTULBinst* inst, const std::vector<TestPage>& testPages)
{
    // Column order is the contract with the host: 1 id, 2 flags, 3 picture, 4 icon list, 5 class.
    // The sixth, a character column, is left empty here.
    EXTqlist pages(listOrdinary);
    pages.addCol(fftInteger, 0, 0, nullptr);
    pages.addCol(fftInteger, 0, 0, nullptr);
    pages.addCol(fftBinary, 0, 0, nullptr);
    pages.addCol(fftList, 0, 0, nullptr);
    pages.addCol(fftInteger, 0, 0, nullptr);
    pages.addCol(fftCharacter, 0, 0, nullptr);
    for (const TestPage& page : testPages) {
        // Inserting at one past the row count appends, so rows keep the order of testPages; the
        // returned number addresses the new row.
        const qlong row = pages.insertRow(pages.rowCnt() + 1, nullptr, 0);
        EXTfldval cell;
        cell.setLong(page.id);
        pages.putColVal(row, 1, cell);
        cell.setLong(page.flags);
        pages.putColVal(row, 2, cell);
        cell.setBinary(fftBinary, page.picture.data(), static_cast<qlong>(page.picture.size()), 0);
        pages.putColVal(row, 3, cell);
        // Five columns are declared, four integer and one binary, but only the first two are
        // filled: icon number and size. An icon's row gives its cell in the picture, so the order
        // of the numbers matters.
        EXTqlist icons(listOrdinary);
        for (int column = 0; column < 4; ++column)
            icons.addCol(fftInteger, 0, 0, nullptr);
        icons.addCol(fftBinary, 0, 0, nullptr);
        for (const qlong number : page.icons) {
            const qlong iconRow = icons.insertRow(icons.rowCnt() + 1, nullptr, 0);
            EXTfldval value;
            value.setLong(number);
            icons.putColVal(iconRow, 1, value);
            value.setLong(1);
            icons.putColVal(iconRow, 2, value);
        }
        EXTfldval list;
        list.setList(&icons, 1);
        pages.putColVal(row, 4, list);
        cell.setLong(page.pageClass);
        pages.putColVal(row, 5, cell);
    }
    vxComponentHost()->addIconPages(inst, &pages);
    pages = qnil;
}

// A page of 16-pixel icons: icon i of the list in cell i, filled with its colour.
std::vector<qbyte> pagePicture(const std::vector<COLORREF>& colors)
{
    // 320 by 16 pixels gives 20 cells in one row. Colour 0 fills columns 0 to 15, colour 1 fills
    // 16 to 31, and more than 20 colours would run off the page.
    Canvas page(320, 16);
    for (size_t i = 0; i < colors.size(); ++i)
        page.fill(static_cast<int>(16 * i), 0, static_cast<int>(16 * i + 16), 16, colors[i]);
    return sharedPicture(page);
}

class IconTest : public ComponentTest {
protected:
    // The cache belongs to the instance, so it is freed while the instance still exists; the base
    // class deletes that next.
    void TearDown() override
    {
        vxComponentHost()->freeIconCache(m_inst);
        ComponentTest::TearDown();
    }
};

} // namespace

TEST_F(IconTest, SizesFoldIntoTheIconId)
{
    // The size sits in the top bits and the icon number in the low ones: 5 at 32 pixels becomes
    // 0xA0000005. The cast to unsigned matters because the top bit is set.
    EXPECT_EQ(static_cast<qulong>(EXTBMPref::addBmpSize(5, ePicSize32)), 0xA0000005u);
    for (const ePicSize size : { ePicSize16, ePicSize32, ePicSize48 })
        EXPECT_EQ(EXTBMPref::getBmpSize(EXTBMPref::addBmpSize(5, size)), size);
    // A plain number without size bits stands for the icon's own size.
    EXPECT_EQ(EXTBMPref::getBmpSize(5), ePicSizeOwn);
}

TEST_F(IconTest, UnstretchedIconIsPlacedByTheJustification)
{
    addPages(m_inst, { { 1, kIconPage16Flag, 1, pagePicture({ kRedPixel }), { 9 } } });
    // The rectangle spans columns 0 to 99 and the icon is 16 wide. Value 2 centres it: (100 - 16)
    // / 2 = 42, so it covers 42 to 57. Value 0 keeps it at the left edge, and value 1 moves it to
    // the right, ending at column 98, one short of the last.
    struct Case {
        qjst horizontal;
        int first;
        int last;
    } cases[] = { { 1, 83, 98 }, { 2, 42, 57 }, { 0, 0, 15 } };
    // A page that no form claimed lives while a reference holds it.
    EXTBMPref holder(9, 0, m_inst);
    for (const Case& c : cases) {
        EXTBMPref icon(9, 0, m_inst);
        ASSERT_TRUE(icon.hasSize(ePicSize16));
        Canvas canvas(100, 16);
        // Declared inside the loop because draw() overwrites it; a shared one would carry the
        // previous placement into the next case.
        qrect rect { 0, 0, 99, 15 };
        icon.draw(canvas.dc(), &rect, ePicSize16, ePicModeNormal, 0, 0xFFFFFFFF, 0, c.horizontal, 0);
        EXPECT_EQ(canvas.span(8, kRedPixel), std::make_pair(c.first, c.last)) << c.horizontal;
        // The caller's rectangle becomes the placed one.
        EXPECT_EQ(rect.left, c.first);
        EXPECT_EQ(rect.right, c.last);
        // The top and bottom rows are probed too, so an icon that is shifted or cut vertically
        // fails even though row 8 is right.
        EXPECT_EQ(canvas.at(c.first, 0), kRedPixel);
        EXPECT_EQ(canvas.at(c.first, 15), kRedPixel);
    }
}

TEST_F(IconTest, StyledTextDrawsTheCurrentInstancesIconAtItsOwnSize)
{
    // The instance hands the graphics library its icon callback: a host icon
    // in styled text is the instance's icon, its point rectangle grown to
    // the icon's 16 x 16.
    addPages(m_inst, { { 1, kIconPage16Flag, 1, pagePicture({ kRedPixel }), { 9 } } });
    EXTBMPref holder(9, 0, m_inst);
    // An escape, the code for a host icon, and four places that the next call fills with the icon
    // number.
    std::vector<qchar> text { kJstEscape, kJstHostIcon, 0, 0, 0, 0 };
    // Icon number 9 as four bytes, lowest first.
    const std::vector<qbyte> number { 9, 0, 0, 0 };
    ASSERT_EQ(GDIaddDataToJstText(const_cast<qbyte*>(number.data()), 4, text.data() + 2), 4);
    std::vector<qchar> arial { 'A', 'r', 'i', 'a', 'l' };
    GDItextSpecStruct textLook {};
    GDIsetFontName(&textLook.fnt, arial.data(), static_cast<qshort>(arial.size()));
    GDIfontSetSize(&textLook.fnt, 10);
    Canvas canvas(40, 30);
    GDIdrawTextStruct request {};
    request.dc = canvas.dc();
    request.x = 4;
    request.y = 6;
    request.text = text.data();
    // The length is given explicitly since the icon number contains zero characters, which would
    // end a terminated string too early.
    request.length = static_cast<qushort>(text.size());
    request.textSpec = &textLook;
    EXPECT_TRUE(GDIdrawTextJst(&request));
    // Starting at x 4 and y 6, a 16-pixel icon covers columns 4 to 19 and rows 6 to 21. The probes
    // below check both corners inside and the rows just outside, 5 and 22.
    EXPECT_EQ(canvas.span(10, kRedPixel), std::make_pair(4, 19));
    EXPECT_EQ(canvas.at(4, 6), kRedPixel);
    EXPECT_EQ(canvas.at(19, 21), kRedPixel);
    EXPECT_EQ(canvas.at(4, 22), kWhitePixel);
    EXPECT_EQ(canvas.at(4, 5), kWhitePixel);
}

TEST_F(IconTest, LowerClassPagesWinAndMissingIconsDrawNothing)
{
    // Pages are taken from the last row to the first; class decides, not order.
    addPages(m_inst,
        {
            { 10, kIconPage16Flag, 1, pagePicture({ kWhitePixel, kBluePixel }), { 3, 7 } },
            { 11, kIconPage16Flag, 2, pagePicture({ kRedPixel }), { 7 } },
        });
    // Icon 7 exists twice: blue in the second cell of page 10, class 1, and red in the first cell
    // of page 11, class 2. Page 11 is met first, so blue proves that the class outweighs the
    // order.
    EXTBMPref icon(7, 0, m_inst);
    Canvas canvas(16, 16);
    qrect rect { 0, 0, 15, 15 };
    icon.draw(canvas.dc(), &rect, ePicSizeOwn, ePicModeNormal, 0, 0xFFFFFFFF, 0, 0, 0);
    EXPECT_EQ(canvas.at(8, 8), kBluePixel);

    // Copies share the reference.
    EXTBMPref copy(0, 0, nullptr);
    // The target starts out with no icon and no instance, so the 7 read back can only come from
    // the assignment.
    copy = icon;
    EXPECT_EQ(copy.getIconId(), 7);

    EXTBMPref missing(12345, 0, m_inst);
    // A reference to an unknown icon is not empty: it keeps its number and merely has no picture.
    // It still claims its own size, but no fixed size, no mode and no mask.
    EXPECT_FALSE(!missing);
    EXPECT_TRUE(missing.hasSize(ePicSizeOwn));
    EXPECT_FALSE(missing.hasSize(ePicSize16));
    EXPECT_FALSE(missing.hasMode(ePicModeNormal));
    EXPECT_EQ(missing.copyMask(ePicSize16), nullptr);
    qrect fallback {};
    // With no picture to measure, the rectangle comes from the requested size: 32 pixels, so 0 to
    // 31.
    missing.getRect(&fallback, ePicSize32);
    EXPECT_EQ(fallback.left, 0);
    EXPECT_EQ(fallback.right, 31);
    Canvas blank(16, 16);
    qrect where { 0, 0, 15, 15 };
    missing.draw(blank.dc(), &where, ePicSizeOwn, ePicModeNormal, 0, 0xFFFFFFFF, 0, 0, 0);
    // The canvas starts white, so white from column 0 to 15 means nothing was painted over the
    // ends of the row.
    EXPECT_EQ(blank.span(8, kWhitePixel), std::make_pair(0, 15));
}

TEST_F(IconTest, WindowLayerCursorIdsAnswerWithoutTheCache)
{
    // The cursor number sits in the top byte: 0x05000000 answers 5 as the handle. No instance is
    // given, so there is no icon cache to ask.
    EXTCURref sizeAll(0x05000000, 0, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sizeAll.getCursor()), 5u);
    EXPECT_EQ(sizeAll.getCursorId(), 0x05000000);
    // An icon cursor without a page: nothing.
    EXTCURref none(77, 0, m_inst);
    EXPECT_EQ(none.getCursor(), nullptr);
}

TEST_F(IconTest, PictureValuesAndTheClipboard)
{
    // Width and height differ on purpose, so swapped dimensions would show in the bounds.
    Canvas canvas(5, 3);
    canvas.fill(0, 0, 2, 3, kRedPixel);
    std::vector<qbyte> bytes = sharedPicture(canvas);
    ASSERT_FALSE(bytes.empty());

    EXTfldval value;
    GDIconvToVimoxPict(bytes.data(), static_cast<qlong>(bytes.size()), value);
    // Preset to 9, so values left untouched cannot pass. Bounds include the last pixel: a 5 by 3
    // picture ends at 4 and 2.
    qrect bounds { 9, 9, 9, 9 };
    GDIpictGetBounds(value, &bounds);
    EXPECT_EQ(bounds.right, 4);
    EXPECT_EQ(bounds.bottom, 2);

    // Through the clipboard and back: the same picture size.
    qHandleInfo* block = HANglobalAlloc(static_cast<qlong>(bytes.size()), 0);
    ASSERT_NE(block, nullptr);
    std::memcpy(block->data, bytes.data(), bytes.size());
    block->len = static_cast<qlong>(bytes.size());
    ASSERT_TRUE(ECOclipboardSetPicture(block));
    // Released before reading back, so the picture that follows has to come from the clipboard and
    // not from this block.
    HANglobalFree(block);
    EXPECT_TRUE(ECOclipboardHasFormat(eClipPicture));
    qHandleInfo* out = nullptr;
    ASSERT_TRUE(ECOclipboardGetPicture(out));
    ASSERT_NE(out, nullptr);
    EXTfldval back;
    GDIconvToVimoxPict(out->data, out->len, back);
    // The handle filled in by ECOclipboardGetPicture is the caller's to free, once the picture has
    // been converted into back.
    HANglobalFree(out);
    qrect backBounds {};
    GDIpictGetBounds(back, &backBounds);
    EXPECT_EQ(backBounds.right, 4);
    EXPECT_EQ(backBounds.bottom, 2);
}

TEST_F(IconTest, RecolouredPagesFollowTheColourTable)
{
    // A palette picture holding one of the key colours.
    const COLORREF key = RGB(0xFF, 0x00, 0xCC);
    Canvas source(16, 16);
    source.fill(0, 0, 16, 16, key);
    HPIXMAP map = GDIbitmapToPIXMAP(source.bitmap());
    ASSERT_NE(map, nullptr);
    qHandleInfo* picture = nullptr;
    ASSERT_TRUE(GDIpixmapToColorShared(map, picture, qfalse));
    GDIdeleteHPIXMAP(map);
    std::vector<qbyte> bytes(picture->data, picture->data + picture->len);
    HANglobalFree(picture);
    ASSERT_EQ(bytes[1], 5); // a colour pixel map with a colour table

    // Both pages hold the same picture and differ in flag 0x10. Icon 4 on the flagged page must
    // change colour, while icon 5 on the other must keep the key colour.
    addPages(m_inst, { { 1, kIconPage16Flag | 0x10, 1, bytes, { 4 } }, { 2, kIconPage16Flag, 1, bytes, { 5 } } });
    // The expected colour is looked up at run time because it depends on the current colour table.
    const qulong real = GDIgetRealColor(0x80000033);
    COLORREF expected = real & 0xFFFFFF;
    // If the table yields pure white, the page is expected to use a light grey, 238 in each
    // channel, in its place.
    if (expected == RGB(255, 255, 255))
        expected = RGB(238, 238, 238);
    struct Case {
        qlong icon;
        COLORREF color;
    } cases[] = { { 4, expected }, { 5, key } };
    for (const Case& c : cases) {
        EXTBMPref icon(c.icon, 0, m_inst);
        Canvas canvas(16, 16);
        qrect rect { 0, 0, 15, 15 };
        icon.draw(canvas.dc(), &rect, ePicSizeOwn, ePicModeNormal, 0, 0xFFFFFFFF, 0, 0, 0);
        EXPECT_EQ(canvas.at(8, 8), c.color) << c.icon;
    }
}

TEST_F(IconTest, AlphaPagesDrawByTheirAlpha)
{
    // Skipping leaves the test body here, so nothing below runs where the platform cannot draw
    // alpha.
    if (!GDIhasAlphaSupport())
        GTEST_SKIP() << "no alpha drawing";
    // Left half opaque red, right half transparent.
    HPIXMAP map = GDIcreateHPIXMAP(16, 16, 32, qfalse);
    ASSERT_NE(map, nullptr);
    qbyte* bits = GDIlockHPIXMAP(map); // the rows
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // A row takes 16 * 4 = 64 bytes and the pointer is at the top row, with later rows at
            // lower addresses. Pixel x 2 in row 1 is therefore at bits - 64 + 8.
            qbyte* pixel = bits - static_cast<ptrdiff_t>(y) * 64 + static_cast<ptrdiff_t>(x) * 4; // rows run downwards
            // The bytes of a pixel are blue, green, red and alpha. The right half is zero in all
            // four, so its colour is zero along with its alpha.
            pixel[0] = 0;
            pixel[1] = 0;
            pixel[2] = x < 8 ? 255 : 0;
            pixel[3] = x < 8 ? 255 : 0;
        }
    }
    // Unlocked once the pixels are written and before the map is converted.
    GDIunlockHPIXMAP(map);
    qHandleInfo* picture = nullptr;
    // Passes qtrue where the other pictures pass qfalse; the result must then be recognised as an
    // alpha image, which is checked below.
    ASSERT_TRUE(GDIpixmapToColorShared(map, picture, qtrue));
    GDIdeleteHPIXMAP(map);
    std::vector<qbyte> bytes(picture->data, picture->data + picture->len);
    HANglobalFree(picture);
    ASSERT_TRUE(GDIisAlphaImage(bytes.data(), static_cast<qlong>(bytes.size())));

    // Flag 0x200 accompanies the alpha picture, and the reference must report isAlpha() for it.
    addPages(m_inst, { { 1, kIconPage16Flag | 0x200, 1, bytes, { 3 } } });
    EXTBMPref icon(3, 0, m_inst);
    EXPECT_TRUE(icon.isAlpha());
    Canvas canvas(16, 16);
    qrect rect { 0, 0, 15, 15 };
    icon.draw(canvas.dc(), &rect, ePicSizeOwn, ePicModeNormal, 0, 0xFFFFFFFF, 0, 0, 0);
    // Column 2 lies in the opaque half and must be pure red; column 12 lies in the transparent
    // half and must still show the white canvas.
    EXPECT_EQ(canvas.at(2, 8), kRedPixel);
    EXPECT_EQ(canvas.at(12, 8), kWhitePixel);

    // Disabled: the same picture at a lower alpha, lighter than red.
    Canvas disabled(16, 16);
    // Reset because the first draw may have changed the rectangle.
    rect = { 0, 0, 15, 15 };
    icon.draw(disabled.dc(), &rect, ePicSizeOwn, ePicModeNormal, 1, 0xFFFFFFFF, 0, 0, 0);
    // Blending red with the white canvas gives a colour that is neither of the two. The test does
    // not fix the exact shade, while the transparent half must stay white as before.
    EXPECT_NE(disabled.at(2, 8), kRedPixel);
    EXPECT_NE(disabled.at(2, 8), kWhitePixel);
    EXPECT_EQ(disabled.at(12, 8), kWhitePixel);
}
