// The push button driven like the web client drives it: mouse sequences,
// keys with and without the focus, the timed flash, its properties and
// what it draws.

#include "field_test_support.h"

#include "components/component_library.h"
#include "components/component_link.h"
#include "testsupport/property_cases.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/qkey.h"
#include "vx/win_messages.h"
#include "vx/win_time.h"

using namespace fieldtest;

namespace {

struct MouseStep {
    UINT message;
    int x;
    int y;
};

} // namespace

TEST_F(FieldTest, PushButtonMouseSequencesRaiseOneClickOnlyWhenReleasedInside)
{
    struct Case {
        const char* name;
        std::vector<MouseStep> steps;
        int clicks;
    } cases[] = {
        { "down and up inside", { { WM_LBUTTONDOWN, 20, 10 }, { WM_LBUTTONUP, 20, 10 } }, 1 },
        { "down, leave, return, up",
            { { WM_LBUTTONDOWN, 20, 10 }, { WM_MOUSEMOVE, 200, 10 }, { WM_MOUSEMOVE, 20, 12 },
                { WM_LBUTTONUP, 20, 12 } },
            1 },
        { "down, leave, up outside",
            { { WM_LBUTTONDOWN, 20, 10 }, { WM_MOUSEMOVE, 200, 50 }, { WM_LBUTTONUP, 200, 50 } }, 0 },
        { "up without a press", { { WM_LBUTTONUP, 20, 10 } }, 0 },
    };
    for (const Case& c : cases) {
        auto button = make("Push Button", 80, 24, { { -444, widen("OK") } });
        for (const MouseStep& step : c.steps)
            button->mouse(step.message, step.x, step.y);
        EXPECT_EQ(count(*button, -5), c.clicks) << c.name;
        EXPECT_EQ(button->events().size(), static_cast<size_t>(c.clicks)) << c.name;
    }
}

TEST_F(FieldTest, PushButtonKeysAndTheTimedFlash)
{
    struct Case {
        const char* name;
        qkey key;
        bool focus;
        int clicks;
    } cases[] = {
        { "Space with the focus", qkey(qulong { ' ' }, 0, 0, 0), true, 1 },
        { "Space without the focus", qkey(qulong { ' ' }, 0, 0, 0), false, 0 },
        { "Control+Space", qkey(qulong { ' ' }, 0, 0, 1), true, 0 },
        { "Return without the focus", qkey(vcReturn, 0, 0, 0), false, 1 },
        { "Enter without the focus", qkey(vcEnter, 0, 0, 0), false, 1 },
        { "Return with the focus", qkey(vcReturn, 0, 0, 0), true, 1 },
        { "a letter", qkey(qulong { 'a' }, 0, 0, 0), true, 0 },
    };
    for (const Case& c : cases) {
        auto button = make("Push Button", 80, 24);
        if (c.focus)
            button->setFocus(true);
        const DWORD before = GetTickCount();
        button->pressKey(c.key);
        const DWORD took = GetTickCount() - before;
        EXPECT_EQ(count(*button, -5), c.clicks) << c.name;
        // The pressed face shows for 200 ms of the (manual) clock.
        EXPECT_EQ(took, c.clicks ? 200u : 0u) << c.name;
    }
}

TEST_F(FieldTest, PushButtonProperties)
{
    auto button = make("Push Button", 80, 24);
    // A new button is centred after its property load.
    EXPECT_EQ(componenthost::describe(button->hostProperties().at(-468)), "2");
    EXPECT_TRUE(button->setProperty(-538, qlong { 3 }));
    EXPECT_EQ(button->getProperty(-538), "1");
    EXPECT_TRUE(button->setProperty(-538, qlong { 4 }));
    EXPECT_EQ(button->getProperty(-538), "4");
    EXPECT_TRUE(button->setProperty(-444, widen("One//Two")));
    EXPECT_EQ(button->getProperty(-444), "One//Two");
    EXPECT_EQ(button->getProperty(5032), "1");
    // $nogray reads back what was set.
    EXPECT_EQ(button->getProperty(-461), "0");
    EXPECT_TRUE(button->setProperty(-461, qlong { 1 }));
    EXPECT_EQ(button->getProperty(-461), "1");
    // The button has no primary data: the default answers.
    EXPECT_EQ(button->send(ECM_GETPRIMARYDATA, 0, 0), 0);

    // A stored button with the hidden flag keeps its own justification.
    auto stored = make("Push Button", 80, 24, { { -468, qlong { 0 } }, { 5032, qlong { 1 } } });
    EXPECT_EQ(componenthost::describe(stored->hostProperties().at(-468)), "0");
    // Its default back colour became button face in the web client's store.
    EXPECT_EQ(
        componenthost::describe(stored->hostProperties().at(-416)), std::to_string(static_cast<qlong>(0x80000033)));
}

TEST_F(FieldTest, PushButtonPressedAndReleasedFacesDiffer)
{
    auto button = make("Push Button", 80, 24, { { -444, widen("Press") } });
    EXPECT_TRUE(button->snapshot(dataFile("push_button_normal.png")));
    const qulong released = button->pixel(40, 12);
    button->mouse(WM_LBUTTONDOWN, 40, 12);
    EXPECT_TRUE(button->snapshot(dataFile("push_button_pressed.png")));
    const qulong pressed = button->pixel(40, 12);
    EXPECT_NE(pressed, released);
    button->mouse(WM_LBUTTONUP, 40, 12);
    EXPECT_EQ(button->pixel(40, 12), released);
    button->setFocus(true);
    EXPECT_TRUE(button->snapshot(dataFile("push_button_focused.png")));
    button->setEnabledState(false);
    EXPECT_TRUE(button->snapshot(dataFile("push_button_disabled.png")));
}

TEST_F(FieldTest, BaseAnswersScrollStepCursorAndEditMessages)
{
    auto button = make("Push Button", 80, 24);
    // The scroll step of a new object is 8 pixels either way.
    qlong step = 0;
    EXPECT_EQ(button->send(1078, 1, reinterpret_cast<LPARAM>(&step)), 1);
    EXPECT_EQ(step, 8);
    // A stock cursor number goes into the top byte.
    EXPECT_EQ(button->getProperty(-880), "0");
    EXPECT_TRUE(button->setProperty(-880, qlong { 5 }));
    EXPECT_EQ(button->getProperty(-880), std::to_string(0x05000000));
    EXPECT_TRUE(button->setProperty(-880, qlong { 40 }));
    EXPECT_EQ(button->getProperty(-880), "40");
    // Scroll-bar properties are window style bits.
    EXPECT_EQ(button->getProperty(-409), "0");
    EXPECT_TRUE(button->setProperty(-409, qlong { 1 }));
    EXPECT_EQ(button->getProperty(-409), "1");
    // Colours live in the web client after the property load.
    EXPECT_EQ(button->getProperty(-416), "(none)");
    // Nothing changed by the user: data-change state 1.
    EXPECT_EQ(button->send(ECM_GETDATACHANGE, 0, 0), 1);
}

// The buttons' own properties as the runtime and the inspector ask them:
// the style, icon and hidden justification flag are the push button's only
// (the check box answers 0 for them), set without a value answers 0, and
// the back colour and background theme may be assigned only in the styles
// that draw them, their values kept by the field base.
TEST_F(FieldTest, ButtonPropertiesAssignByKindAndStyle)
{
    auto push = make("Push Button", 80, 24);
    auto check = make("Check Box", 80, 24);
    const auto ask = testsupport::askProperty;
    for (const qshort id : { -444, -538, -250, 5032, -461 }) {
        SCOPED_TRACE(id);
        const bool pushOnly = id == -538 || id == -250 || id == 5032;
        EXPECT_EQ(ask(*push, ECM_CANASSIGNPROPERTY, id), 1);
        EXPECT_EQ(ask(*push, ECM_SETPROPERTY, id), 0);
        EXPECT_EQ(ask(*check, ECM_CANASSIGNPROPERTY, id), pushOnly ? 0 : 1);
        EXPECT_EQ(ask(*check, ECM_SETPROPERTY, id), 0);
        if (pushOnly) {
            EXPECT_FALSE(check->setProperty(id, qlong { 1 }));
            EXPECT_EQ(check->getProperty(id), "(none)");
        }
    }
    EXPECT_TRUE(push->setProperty(-250, qlong { 0 }));
    EXPECT_EQ(push->getProperty(-250), "0");
    EXPECT_TRUE(push->setProperty(5032, qlong { 0 }));
    EXPECT_EQ(push->getProperty(5032), "1");
    // The back colour and the theme follow the style.
    struct Style {
        qlong style;
        qlong theme;
        qlong backColour;
    } styles[] = { { 0, 1, 1 }, { 7, 0, 1 }, { 4, 0, 0 } };
    for (const Style& s : styles) {
        SCOPED_TRACE(s.style);
        EXPECT_TRUE(push->setProperty(-538, s.style));
        EXPECT_EQ(ask(*push, ECM_CANASSIGNPROPERTY, kPropBackgroundTheme), s.theme);
        EXPECT_EQ(ask(*push, ECM_CANASSIGNPROPERTY, kPropBackColor), s.backColour);
    }
    EXPECT_TRUE(push->setProperty(kPropVertScroll, qlong { 1 }));
    EXPECT_EQ(push->getProperty(kPropVertScroll), "1");
}
