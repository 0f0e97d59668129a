// The drag steps (message 1033) that the fields answer themselves, with a
// drag record as the runtime hands it to them.

#include "field_test_support.h"

#include <string>

#include "tulbmain/drag_record.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/qkey.h"
#include "vx/clock.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

using namespace fieldtest;

namespace {

// A drag record with its own type and value cells.
struct Drag {
    Drag()
    {
        record.magic = kDragRecordMagic;
        record.dragType = type.getFldVal();
        record.dragValue = value.getFldVal();
        value.setChar(nullptr, 0);
    }
    LPARAM param() { return reinterpret_cast<LPARAM>(&record); }
    std::string valueText()
    {
        qulong chars[64] {};
        qlong length = 0;
        value.getChar(64, chars, length, 0);
        return std::string(chars, chars + length);
    }

    EXTfldval type;
    EXTfldval value;
    tTULBdrag record {};
};

qpoint screenPoint(HostedField& field, int x, int y)
{
    POINT point { x, y };
    ClientToScreen(field.window(), &point);
    return qpoint { point.x, point.y };
}

void setPrimaryNumber(HostedField& field, qlong number)
{
    EXTfldval value;
    value.setLong(number);
    field.setPrimaryValue(value);
}

void press(HostedField& field, vchar key, bool shift = false)
{
    field.pressKey(qkey(key, shift ? 1 : 0, 0, 0));
}

} // namespace

TEST_F(FieldTest, DragFromCheckBoxAndRadioGroupCarriesTheirValue)
{
    auto box = make("Check Box", 120, 20, { { -444, widen("Remember") }, { -508, qlong { 1 } } });
    setPrimaryNumber(*box, 1);
    Drag fromBox;
    EXPECT_EQ(box->send(kMsgDrag, kDragSetValue, fromBox.param()), 1);
    EXPECT_EQ(fromBox.type.getLong(), 1);
    EXPECT_EQ(fromBox.value.getLong(), 1);

    auto group = make("Radio Group", 200, 80,
        { { -444, widen("Red,Green,Blue") }, { 5009, qlong { 3 } }, { 5010, qlong { 5 } }, { -508, qlong { 1 } } });
    setPrimaryNumber(*group, 4);
    Drag fromGroup;
    EXPECT_EQ(group->send(kMsgDrag, kDragSetValue, fromGroup.param()), 1);
    EXPECT_EQ(fromGroup.type.getLong(), 1);
    EXPECT_EQ(fromGroup.value.getLong(), 4);

    // A record without the magic is not touched; the base answers.
    Drag stale;
    stale.record.magic = 0;
    EXPECT_NE(group->send(kMsgDrag, kDragSetValue, stale.param()), 1);
    EXPECT_EQ(stale.type.getLong(), 0);
}

TEST_F(FieldTest, DragFromFieldsWithoutDragModeOneSetsNothing)
{
    auto box = make("Check Box", 120, 20, { { -444, widen("Remember") } });
    auto entry = make("Single Line Edit", 150, 22);
    entry->setPrimaryText(widen("text"));
    for (HostedField* field : { box.get(), entry.get() }) {
        Drag drag;
        EXPECT_NE(field->send(kMsgDrag, kDragSetValue, drag.param()), 1);
        EXPECT_EQ(drag.type.getLong(), 0);
    }
}

TEST_F(FieldTest, DragFromEntryCarriesTheSelectionOrTheWholeText)
{
    auto entry = make("Single Line Edit", 150, 22, { { -508, qlong { 1 } } });
    entry->setPrimaryText(widen("one two"));
    entry->setFocus(true);
    press(*entry, vcHome);
    for (int i = 0; i < 3; ++i)
        press(*entry, vcRight, true);
    Drag selected;
    EXPECT_EQ(entry->send(kMsgDrag, kDragSetValue, selected.param()), 1);
    EXPECT_EQ(selected.type.getLong(), 1);
    EXPECT_EQ(selected.valueText(), "one");
    // Disabled, the whole text goes.
    entry->setEnabledState(false);
    Drag whole;
    EXPECT_EQ(entry->send(kMsgDrag, kDragSetValue, whole.param()), 1);
    EXPECT_EQ(whole.valueText(), "one two");
}

TEST_F(FieldTest, EntryPressInsideTheSelectionMayStartADragElseSelects)
{
    auto entry = make("Single Line Edit", 150, 22, { { -508, qlong { 1 } } });
    entry->setPrimaryText(widen("hello world"));
    entry->setFocus(true);
    // All selected: a press inside waits for a drag; a release without
    // one places the caret there.
    entry->mouse(WM_LBUTTONDOWN, 20, 11);
    EXPECT_EQ(entry->getProperty(-501), "0");
    EXPECT_EQ(entry->getProperty(-502), "11");
    entry->mouse(WM_LBUTTONUP, 20, 11);
    const std::string caret = entry->getProperty(-501);
    EXPECT_EQ(entry->getProperty(-502), caret);
    EXPECT_NE(caret, "0");
    // With nothing selected a press, a move and a release select.
    entry->mouse(WM_LBUTTONDOWN, 3, 11);
    entry->mouse(WM_MOUSEMOVE, 40, 11);
    entry->mouse(WM_LBUTTONUP, 40, 11);
    EXPECT_EQ(entry->getProperty(-501), "0");
    EXPECT_GT(std::stoi(entry->getProperty(-502)), 3);
}

TEST_F(FieldTest, EntryDropPositionFromTheSearchPointShownInverted)
{
    auto entry = make("Single Line Edit", 150, 22);
    entry->setPrimaryText(widen("abcdef"));
    Drag drag;
    drag.record.flags = kDragFlagNoAutoScroll;
    drag.record.searchPoint = screenPoint(*entry, 140, 11);
    EXPECT_EQ(entry->send(kMsgDrag, kDragCanDrop, drag.param()), 1);
    EXPECT_EQ(drag.record.reserved, 6);
    drag.record.searchPoint = screenPoint(*entry, 0, 11);
    EXPECT_EQ(entry->send(kMsgDrag, kDragCanDrop, drag.param()), 1);
    EXPECT_EQ(drag.record.reserved, 0);

    // The line is drawn at the index's place and taken away again.
    drag.record.reserved = 3;
    std::vector<qulong> before;
    before.reserve(60);
    for (int x = 0; x < 60; ++x)
        before.push_back(entry->pixel(x, 11));
    EXPECT_EQ(entry->send(kMsgDrag, kDragHighlight, drag.param()), 1);
    EXPECT_TRUE(drag.record.flags & kDragFlagHighlighted);
    int changed = 0;
    for (int x = 0; x < 60; ++x)
        changed += entry->shownPixel(x, 11) != before[static_cast<size_t>(x)];
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(entry->send(kMsgDrag, kDragUnhighlight, drag.param()), 1);
    EXPECT_FALSE(drag.record.flags & kDragFlagHighlighted);
    for (int x = 0; x < 60; ++x)
        EXPECT_EQ(entry->shownPixel(x, 11), before[static_cast<size_t>(x)]) << x;

    // A record that carries no text, or a disabled field, is no place for
    // a drop.
    Drag noText;
    noText.record.searchPoint = screenPoint(*entry, 10, 11);
    EXPECT_NE(entry->send(kMsgDrag, kDragCanDrop, noText.param()), 1);
    entry->setEnabledState(false);
    EXPECT_NE(entry->send(kMsgDrag, kDragCanDrop, drag.param()), 1);
}

TEST_F(FieldTest, EntryAutoScrollWhileDraggingNearItsEdges)
{
    auto entry = make("Single Line Edit", 80, 22, { { -409, qlong { 1 } } });
    entry->setPrimaryText(widen("a long line of text that does not fit"));
    Drag drag;
    drag.record.flags = kDragFlagNoAutoScroll;
    drag.record.sourceFrame = entry->window();
    // It may scroll only with $horzscroll and a record carrying text.
    EXPECT_EQ(entry->send(kMsgDrag, kDragMayAutoScroll, drag.param()), 1);
    Drag noText;
    EXPECT_EQ(entry->send(kMsgDrag, kDragMayAutoScroll, noText.param()), 0);

    const qpoint right = screenPoint(*entry, 77, 11);
    const qpoint middle = screenPoint(*entry, 40, 11);
    const qpoint left = screenPoint(*entry, 2, 11);
    auto step = [&](qpoint point) { return entry->send(kMsgDrag, kDragAutoScroll, reinterpret_cast<LPARAM>(&point)); };
    // The point comes as lParam; the record is the one step 1 handed over.
    EXPECT_EQ(entry->send(kMsgDrag, kDragBuildImage, drag.param()), static_cast<qlong>(0xFFFFFFFF));
    auto position = [&] { return GetScrollPos(entry->window(), SB_HORZ); };

    EXPECT_EQ(step(middle), 0);
    EXPECT_EQ(step(left), 0); // already at the start
    EXPECT_EQ(step(right), 1);
    const int first = position();
    EXPECT_GT(first, 0);
    EXPECT_LT(drag.record.grabPoint.x, 0); // the source's grab point moved along
    // Not again before 19 ticks have passed.
    EXPECT_EQ(step(right), 1);
    EXPECT_EQ(position(), first);
    vxClockAdvance(400);
    EXPECT_EQ(step(right), 1);
    EXPECT_GT(position(), first);
    vxClockAdvance(400);
    EXPECT_EQ(step(left), 1);
    EXPECT_LT(position(), first + 1);
}
