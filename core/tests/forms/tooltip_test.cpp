// Tooltips of form objects on the manual clock: a tip shows after the mouse
// rests 500 ms on an object, at once when the mouse moves to another object
// within 31 ticks of the last tip closing, and a press closes it.

#include "forms/interaction_fixture.h"
#include "vx/window_host.h"

#include <set>

namespace {

using namespace formstest;

FieldLayout tipField(qlong ident, const std::string& name, qlong top, const std::string& tip)
{
    FieldLayout field = fieldAt(ident, name, 10, top, 120, 24);
    field.cells[50] = tip;
    return field;
}

class TooltipTest : public InteractionTest {
protected:
    // Children of the form window that are not its fields: the tip.
    std::vector<HWND> tips()
    {
        std::set<HWND> fields;
        for (tTULBobj* object : m_inst->forms().front()->children())
            fields.insert(object->window());
        std::vector<HWND> out;
        for (HWND child = GetWindow(m_inst->forms().front()->window(), GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            if (!fields.count(child) && IsWindowVisible(child))
                out.push_back(child);
        }
        return out;
    }
    void mouseTo(POINT point)
    {
        vxInputMouseMove(point.x, point.y);
        vxPumpUntilIdle();
    }
    void wait(DWORD milliseconds)
    {
        vxClockAdvance(milliseconds);
        vxPumpUntilIdle();
    }
};

TEST_F(TooltipTest, TipShowsAfterHalfASecondAndAtOnceForTheNextObject)
{
    ASSERT_NE(open(formOf({ tipField(11, "first", 10, "The first field"), tipField(12, "second", 60, "Second"),
                  fieldAt(13, "plain", 10, 110, 120, 24) })),
        nullptr);
    const POINT first = centreOf(field(0));
    mouseTo(first);
    wait(499);
    EXPECT_TRUE(tips().empty());
    wait(1);
    std::vector<HWND> shown = tips();
    ASSERT_EQ(shown.size(), 1u);
    // Placed 12 pixels right of and below the point.
    RECT rect {};
    GetWindowRect(shown[0], &rect);
    EXPECT_EQ(rect.left, first.x + 12);
    EXPECT_EQ(rect.top, first.y + 12);

    // Another object within 31 ticks (516 ms) of the tip closing: at once.
    wait(200);
    mouseTo(centreOf(field(1)));
    shown = tips();
    ASSERT_EQ(shown.size(), 1u);

    // An object without a tip closes it and shows none.
    mouseTo(centreOf(field(2)));
    EXPECT_TRUE(tips().empty());
    wait(1000);
    EXPECT_TRUE(tips().empty());

    // Long after the last tip closed, the wait is 500 ms again.
    mouseTo(centreOf(field(1)));
    EXPECT_TRUE(tips().empty());
    wait(500);
    EXPECT_EQ(tips().size(), 1u);
}

TEST_F(TooltipTest, PressClosesTheTipAndItStaysClosedInItsArea)
{
    ASSERT_NE(open(formOf({ tipField(11, "first", 10, "Tip") })), nullptr);
    const POINT centre = centreOf(field(0));
    mouseTo(centre);
    wait(500);
    ASSERT_EQ(tips().size(), 1u);
    vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
    vxPumpUntilIdle();
    vxInputMouseButton(VX_MOUSE_LEFT, FALSE);
    vxPumpUntilIdle();
    EXPECT_TRUE(tips().empty());
    // Moving inside the closed tip's area brings no new tip.
    mouseTo(POINT { centre.x + 3, centre.y });
    wait(600);
    EXPECT_TRUE(tips().empty());
}

} // namespace
