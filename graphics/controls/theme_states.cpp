/*
 * Turns button flag words into visual-style state numbers. The push button and heading functions
 * return at the first flag that matches, so the order of their tests is a priority, while the
 * combo function adds independent parts into one number.
 */
#include "theme_states.h"

#include "tulbgui/control_drawing.h"
#include "tulbgui/theme.h"

namespace controls {

qulong pushButtonThemeState(qulong flags)
{
    if (flags & kButtonDisabled)
        return kThemeStateDisabled;
    if (flags & kButtonPressed)
        return kThemeStatePressed;
    if (flags & kButtonHot)
        return kThemeStateHot;
    // With both kButtonAnimate and kButtonNoAnimate set, the second wins and the result is 0x10.
    if (flags & kButtonDefault)
        return (flags & kButtonAnimate) && !(flags & kButtonNoAnimate) ? 0x200 : 0x10;
    return 0;
}

qulong headingThemeState(qulong flags)
{
    if (flags & kButtonPressed)
        return kThemeStatePressed;
    if (flags & kButtonHot)
        return kThemeStateHot;
    if (flags & kButtonDefault)
        return 0x10;
    return 0;
}

qulong comboThemeState(qulong flags)
{
    qulong state = 0;
    if (flags & kButtonPressed)
        state = kThemeStatePressed;
    else if (flags & kButtonDefault)
        state = 0x10;
    // The parts use separate bits, so they add without clashing: pressed, disabled and hot with a
    // left arrow give 2 + 8 + 4 + 0x2000000 = 0x200000E.
    if (flags & kButtonDisabled)
        state += kThemeStateDisabled;
    if (flags & kButtonHot)
        state += kThemeStateHot;
    switch (flags & kButtonArrowMask) {
    case 0:
        state += kThemeDirectionDown;
        break;
    case kButtonArrowLeft:
        state += kThemeDirectionLeft;
        break;
    case kButtonArrowRight:
        state += kThemeDirectionRight;
        break;
    default:
        break;
    }
    return state;
}

} // namespace controls
