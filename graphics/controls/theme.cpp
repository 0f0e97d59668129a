// The theme queries answer as an unthemed application does: the platform
// has no visual-style service, so callers fall back to their classic
// drawing.

#include "tulbgui/theme.h"

#include "../drawing/drawing_internal.h"

namespace {

// In option-click mode the theme claims these types as drawn, so that
// callers draw nothing either.
constexpr int kOptionClickFirstType = 1;
constexpr int kOptionClickLastType = 25;

} // namespace

qulong WNDisVistaTheme()
{
    return 0;
}

qulong WNDgetThemeState(void*)
{
    return 0;
}

qbool WNDdrawThemeControl(void*, void*, int type, qulong, qrect*)
{
    if (gdi::optionClickOn())
        return type >= kOptionClickFirstType && type <= kOptionClickLastType ? qtrue : qfalse;
    return qfalse;
}

qbool WNDgetThemeControlSize(void*, void*, int, qulong, qpoint* size)
{
    if (size)
        *size = qpoint { 0, 0 };
    return qfalse;
}

qulong WNDgetThemeColor(int, qulong, int)
{
    return kThemeNoColor;
}

qbool WNDgetThemeContentRect(int, qulong, const qrect*, qrect*)
{
    return qfalse;
}
