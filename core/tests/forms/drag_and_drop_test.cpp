// Drag and drop between the fields of an open form, driven by scripted
// mouse input on the manual clock: a drag dropped on a target that accepts
// it, a right-button release that cancels it, and the drag text of a long
// value. The drag steps (message 1033) that reach each window are taken
// from the platform's message recorder.

#include "forms/interaction_fixture.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/fonts.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbmain/drag_record.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"
#include "tulbmain/qkey.h"
#include "vx/window_host.h"

#include <utility>

namespace {

using namespace formstest;

constexpr qlong kDragModeOne = qlong { 1 } << 28;
constexpr qlong kAcceptsDrops = qlong { 1 } << 14;

// A base field of the wobrel library.
FieldLayout wobrelField(
    qlong ident, const std::string& name, const char* component, qlong left, qlong top, qlong dragCell)
{
    FieldLayout field = fieldAt(ident, name, left, top, 100, 24);
    field.library = "wobrel";
    field.component = component;
    field.cells[34] = dragCell;
    return field;
}

class DragAndDropTest : public InteractionTest {
protected:
    // The drag steps recorded since the recorder started: (window, step).
    std::vector<std::pair<HWND, WPARAM>> steps()
    {
        std::vector<std::pair<HWND, WPARAM>> out;
        for (UINT i = 0; i < vxMessageRecorderCount(); ++i) {
            VxRecordedMessage entry {};
            if (vxMessageRecorderGet(i, &entry) && entry.message == kMsgDrag)
                out.emplace_back(entry.hwnd, entry.wParam);
        }
        return out;
    }
    bool hasStep(HWND window, WPARAM step)
    {
        for (const auto& [hwnd, number] : steps()) {
            if (hwnd == window && number == step)
                return true;
        }
        return false;
    }
    // The last drag record handed to a window with a record step.
    tTULBdrag* lastRecord()
    {
        tTULBdrag* record = nullptr;
        for (UINT i = 0; i < vxMessageRecorderCount(); ++i) {
            VxRecordedMessage entry {};
            if (vxMessageRecorderGet(i, &entry) && entry.message == kMsgDrag && entry.wParam == kDragBuildImage)
                record = reinterpret_cast<tTULBdrag*>(entry.lParam);
        }
        return record;
    }
    void mouseTo(POINT point)
    {
        vxInputMouseMove(point.x, point.y);
        vxPumpUntilIdle();
    }
    void button(int which, bool down)
    {
        vxInputMouseButton(which, down ? TRUE : FALSE);
        vxPumpUntilIdle();
    }
};

TEST_F(DragAndDropTest, ScriptedDragDropsOnTheTarget)
{
    tTULBform* form = open(formOf({ wobrelField(11, "source", "Push Button", 10, 10, kDragModeOne),
        wobrelField(12, "target", "Push Button", 10, 80, kAcceptsDrops) }));
    ASSERT_NE(form, nullptr);
    HWND source = field(0)->window();
    HWND target = field(1)->window();
    vxMessageRecorderStart();
    mouseTo(centreOf(field(0)));
    button(VX_MOUSE_LEFT, true);
    // The drag started at the press: the source's parent heard of it.
    EXPECT_TRUE(hasStep(form->window(), kDragStarted));
    mouseTo(POINT { centreOf(field(0)).x, centreOf(field(0)).y + 30 });
    mouseTo(centreOf(field(1)));
    // The target accepted the record and shows its highlight.
    EXPECT_TRUE(hasStep(target, kDragCanDrop));
    EXPECT_TRUE(hasStep(target, kDragHighlight));
    button(VX_MOUSE_LEFT, false);
    vxMessageRecorderStop();
    EXPECT_TRUE(hasStep(form->window(), kDragEnded));
    EXPECT_TRUE(hasStep(source, kDragDrop));
    EXPECT_TRUE(hasStep(target, kDragUnhighlight));
    EXPECT_TRUE(hasStep(target, kDragDropped));
    // The source itself never was a target.
    EXPECT_FALSE(hasStep(source, kDragDropped));
}

TEST_F(DragAndDropTest, RightButtonCancelsWithoutADropAtTheTarget)
{
    tTULBform* form = open(formOf({ wobrelField(11, "source", "Push Button", 10, 10, kDragModeOne),
        wobrelField(12, "target", "Push Button", 10, 80, kAcceptsDrops) }));
    ASSERT_NE(form, nullptr);
    HWND source = field(0)->window();
    HWND target = field(1)->window();
    vxMessageRecorderStart();
    mouseTo(centreOf(field(0)));
    button(VX_MOUSE_LEFT, true);
    mouseTo(centreOf(field(1)));
    EXPECT_TRUE(hasStep(target, kDragHighlight));
    button(VX_MOUSE_RIGHT, true);
    button(VX_MOUSE_RIGHT, false);
    button(VX_MOUSE_LEFT, false);
    vxMessageRecorderStop();
    // The drag ended at the source, the highlight went, nothing dropped.
    EXPECT_TRUE(hasStep(source, kDragDrop));
    EXPECT_TRUE(hasStep(form->window(), kDragEnded));
    EXPECT_TRUE(hasStep(target, kDragUnhighlight));
    EXPECT_FALSE(hasStep(target, kDragDropped));
    // A later move starts no tracking: the drag is over.
    vxMessageRecorderStart();
    mouseTo(centreOf(field(0)));
    vxMessageRecorderStop();
    EXPECT_FALSE(hasStep(target, kDragCanDrop));
}

TEST_F(DragAndDropTest, PressAndReleaseWithoutMovingStillClicks)
{
    // A button that may be dragged: a press starts the drag at once; a
    // release on the spot hands the press to the button, which clicks.
    FieldLayout button = wobrelField(11, "button", "Push Button", 10, 10, kDragModeOne);
    button.events = { -5 };
    ASSERT_NE(open(formOf({ button })), nullptr);
    vxMessageRecorderStart();
    mouseTo(centreOf(field(0)));
    this->button(VX_MOUSE_LEFT, true);
    this->button(VX_MOUSE_LEFT, false);
    vxMessageRecorderStop();
    EXPECT_TRUE(hasStep(field(0)->window(), kDragDrop));
    ASSERT_FALSE(m_host.calls.empty());
    ASSERT_EQ(m_host.calls.back().type, cTULBmessEvent) << "the click went to the server";
    Request request(m_host.calls.back().bytes);
    EXPECT_EQ(request.number(request.rows(), 1), 16);
}

TEST_F(DragAndDropTest, RestingAtTheFormsEdgeScrollsItAtMostEverySevenTicksToTheEnd)
{
    // A form with a vertical scroll bar whose content reaches y 399: the
    // range is 0 to 50 in lines of 8 pixels, the page 25.
    FieldLayout low = wobrelField(12, "low", "Push Button", 10, 376, 0);
    tTULBform* form
        = open(formOf({ wobrelField(11, "source", "Push Button", 10, 10, kDragModeOne), low }, 1, "", "", 1 << 4));
    ASSERT_NE(form, nullptr);
    SCROLLINFO info {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(form->window(), SB_VERT, &info));
    const int end = info.nMax - static_cast<int>(info.nPage) + 1;
    ASSERT_GT(end, 3);
    ASSERT_EQ(info.nPos, 0);

    mouseTo(centreOf(field(0)));
    button(VX_MOUSE_LEFT, true);
    // Rest inside the bottom 8 pixels of the form window.
    RECT rect {};
    GetWindowRect(form->window(), &rect);
    mouseTo(POINT { rect.left + 150, rect.bottom - 4 });
    // The capture ticks of the window layer find the mouse resting there.
    int scrolls = 0;
    int last = 0;
    DWORD sinceLast = 0;
    for (int step = 0; step < 400; ++step) {
        vxClockAdvance(10);
        vxPumpUntilIdle();
        sinceLast += 10;
        const int now = GetScrollPos(form->window(), SB_VERT);
        if (now != last) {
            EXPECT_EQ(now, last + 1) << "one line a step";
            if (scrolls > 0) {
                EXPECT_GE(sinceLast, 110u) << "7 ticks are 117 ms";
            }
            ++scrolls;
            last = now;
            sinceLast = 0;
        }
    }
    // It stopped at the end of the range.
    EXPECT_EQ(last, end);
    EXPECT_EQ(scrolls, end);
    button(VX_MOUSE_LEFT, false);
}

TEST_F(DragAndDropTest, FieldWithoutDragModeStartsNoDrag)
{
    tTULBform* form = open(formOf({ wobrelField(11, "still", "Push Button", 10, 10, 0),
        wobrelField(12, "target", "Push Button", 10, 80, kAcceptsDrops) }));
    ASSERT_NE(form, nullptr);
    vxMessageRecorderStart();
    mouseTo(centreOf(field(0)));
    button(VX_MOUSE_LEFT, true);
    mouseTo(centreOf(field(1)));
    button(VX_MOUSE_LEFT, false);
    vxMessageRecorderStop();
    EXPECT_FALSE(hasStep(form->window(), kDragStarted));
    EXPECT_FALSE(hasStep(field(1)->window(), kDragCanDrop));
}

TEST_F(DragAndDropTest, DragIconAloneMakesTheImageLeftOfTheCursor)
{
    // Row 7: a page of 16-pixel icons holding icon 200; column 48 makes it
    // the source's drag icon. A button's drag has no text.
    const ResultRows page {
        { qlong { 1 }, qlong { 0x02 }, Bytes {}, listOf({ { qlong { 200 }, qlong { 1 } } }), qlong { 1 } },
    };
    FieldLayout source = wobrelField(11, "source", "Push Button", 10, 10, kDragModeOne);
    source.cells[48] = qlong { 200 };
    tTULBform* form = open(formOf({ source }), { { qlong { 7 }, listOf(page) } });
    ASSERT_NE(form, nullptr);
    vxMessageRecorderStart();
    mouseTo(centreOf(field(0)));
    button(VX_MOUSE_LEFT, true);
    vxMessageRecorderStop();
    tTULBdrag* record = lastRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->magic, kDragRecordMagic) << "the drag is still in progress";
    // The icon's width and 5, its height; left of the cursor by its width
    // and 3, centred on it.
    EXPECT_EQ(record->imageRect.right + 1, 16 + 5);
    EXPECT_EQ(record->imageRect.bottom + 1, 16);
    EXPECT_EQ(record->imageOffset.x, -(16 + 3));
    EXPECT_EQ(record->imageOffset.y, -8);
    button(VX_MOUSE_LEFT, false);
}

TEST_F(DragAndDropTest, AlphaDragIconBlendsTheImageOverTheScreen)
{
    if (!GDIhasAlphaSupport())
        GTEST_SKIP() << "no alpha drawing";
    // A 16-pixel alpha icon: its left half opaque red, its right half
    // transparent.
    HPIXMAP map = GDIcreateHPIXMAP(16, 16, 32, qfalse);
    ASSERT_NE(map, nullptr);
    qbyte* bits = GDIlockHPIXMAP(map);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            qbyte* pixel = bits - static_cast<ptrdiff_t>(y) * 64 + static_cast<ptrdiff_t>(x) * 4; // rows run downwards
            pixel[0] = 0;
            pixel[1] = 0;
            pixel[2] = x < 8 ? 255 : 0;
            pixel[3] = x < 8 ? 255 : 0;
        }
    }
    GDIunlockHPIXMAP(map);
    qHandleInfo* picture = nullptr;
    ASSERT_TRUE(GDIpixmapToColorShared(map, picture, qtrue));
    GDIdeleteHPIXMAP(map);
    const Bytes png(picture->data, picture->data + picture->len);
    HANglobalFree(picture);
    // Row 7: an alpha page (flag 0x200) of 16-pixel icons holding icon 200,
    // the source's drag icon.
    const ResultRows page {
        { qlong { 1 }, qlong { 0x202 }, png, listOf({ { qlong { 200 }, qlong { 1 } } }), qlong { 1 } },
    };
    FieldLayout source = wobrelField(11, "source", "Push Button", 10, 10, kDragModeOne);
    source.cells[48] = qlong { 200 };
    ASSERT_NE(open(formOf({ source }), { { qlong { 7 }, listOf(page) } }), nullptr);
    // The image stands left of the cursor by 16 + 3 and is centred on it:
    // probe a pixel of the icon's red half and one of its transparent half.
    POINT cursor = centreOf(field(0));
    cursor.x += 6;
    const POINT red { cursor.x - 19 + 3, cursor.y };
    const POINT clear { cursor.x - 19 + 12, cursor.y };
    HDC screen = GetDC(nullptr);
    auto at = [&](POINT p) { return GetPixel(screen, p.x, p.y) & 0xFFFFFF; };
    vxMessageRecorderStart();
    mouseTo(centreOf(field(0)));
    button(VX_MOUSE_LEFT, true);
    const COLORREF redBefore = at(red);
    const COLORREF clearBefore = at(clear);
    mouseTo(cursor);
    vxMessageRecorderStop();
    tTULBdrag* record = lastRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->magic, kDragRecordMagic) << "the drag is still in progress";
    ASSERT_TRUE(record->flags & kDragFlagShown);
    // Half transparent red over what was there; the transparent half and
    // the fill around it leave the screen as it was.
    const COLORREF blended = at(red);
    EXPECT_NE(blended, redBefore);
    EXPECT_NE(blended, COLORREF(RGB(255, 0, 0)));
    EXPECT_GT(GetRValue(blended), GetRValue(redBefore) / 2);
    EXPECT_EQ(at(clear), clearBefore);
    ReleaseDC(nullptr, screen);
    button(VX_MOUSE_LEFT, false);
}

TEST_F(DragAndDropTest, OutlineInvertsTheScreenAndLeavesNoTrail)
{
    // A source without drag text or icon is dragged as the outline of its
    // window, an inverting frame on the screen.
    ASSERT_NE(open(formOf({ wobrelField(11, "source", "Push Button", 10, 10, kDragModeOne) })), nullptr);
    RECT frame {};
    ASSERT_TRUE(GetWindowRect(field(0)->window(), &frame));
    const POINT start = centreOf(field(0));
    HDC screen = GetDC(nullptr);
    auto at = [&](POINT p) { return GetPixel(screen, p.x, p.y) & 0xFFFFFF; };
    // The frame's top left corner after a move of (40, 50), then (70, 90).
    const POINT first { frame.left + 40, frame.top + 50 };
    const POINT second { frame.left + 70, frame.top + 90 };
    vxMessageRecorderStart();
    mouseTo(start);
    button(VX_MOUSE_LEFT, true);
    const COLORREF firstBefore = at(first);
    const COLORREF secondBefore = at(second);
    mouseTo(POINT { start.x + 40, start.y + 50 });
    vxMessageRecorderStop();
    tTULBdrag* record = lastRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->magic, kDragRecordMagic) << "the drag is still in progress";
    ASSERT_TRUE(record->outline && *record->outline) << "the drag shows an outline";
    EXPECT_EQ(at(first), firstBefore ^ 0xFFFFFF);
    mouseTo(POINT { start.x + 70, start.y + 90 });
    // The outline moved: its old place is as it was, the new one inverted.
    EXPECT_EQ(at(first), firstBefore);
    EXPECT_EQ(at(second), secondBefore ^ 0xFFFFFF);
    button(VX_MOUSE_LEFT, false);
    EXPECT_EQ(at(second), secondBefore);
    ReleaseDC(nullptr, screen);
}

TEST_F(DragAndDropTest, LongDragTextShowsEightyCharactersAndAnEllipsis)
{
    // An entry bound to a variable of 100 characters, its whole text
    // selected; a press inside the selection drags the text.
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += static_cast<char>('a' + i % 26);
    FieldLayout entry = wobrelField(11, "entry", "Single Line Edit", 10, 10, kDragModeOne);
    entry.width = 280;
    entry.cells[3] = std::string("Text");
    ResultRows rows { { qlong { 1 }, qlong { 5 }, qlong { 6 } },
        { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
        { qlong { 4 }, qlong { 1 }, formOf({ entry }), listOf({ { hundred } }),
            listOf({ { std::string("Text"), qlong { 2 }, qlong { fftCharacter } } }) } };
    respond(cTULBmessConnectResult, rows);
    vxPumpUntilIdle();
    tTULBform* form = m_inst->forms().front();
    ASSERT_NE(form, nullptr);
    HWND window = field(0)->window();
    SendMessageW(form->window(), 0x7009, 1, 0);
    qkey home(vcHome, 0, 0, 0);
    qkey end(vcEnd, 1, 0, 0);
    SendMessageW(window, WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&home));
    SendMessageW(window, WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&end));

    vxMessageRecorderStart();
    RECT rect {};
    GetWindowRect(window, &rect);
    mouseTo(POINT { rect.left + 20, (rect.top + rect.bottom) / 2 });
    button(VX_MOUSE_LEFT, true);
    vxMessageRecorderStop();
    tTULBdrag* record = lastRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->magic, kDragRecordMagic) << "the drag is still in progress";
    // The value is the whole text; the image shows 80 characters and "...",
    // in the field's text look, 5 pixels wider than the text.
    EXTfldval value(record->dragValue);
    qulong chars[128] {};
    qlong length = 0;
    value.getChar(128, chars, length, 0);
    EXPECT_EQ(length, 100);
    GDItextSpecStruct look {};
    SendMessageW(window, 1063, 0, reinterpret_cast<LPARAM>(&look));
    std::vector<qchar> shown(chars, chars + 80);
    shown.insert(shown.end(), { '.', '.', '.' });
    const int shownWidth = GDItextWidth(shown.data(), static_cast<qshort>(shown.size()), &look);
    const int wholeWidth = GDItextWidth(chars, 100, &look);
    ASSERT_GT(wholeWidth, shownWidth);
    EXPECT_EQ(record->imageRect.right + 1, shownWidth + 5);
    button(VX_MOUSE_LEFT, false);
}

} // namespace
