#pragma once

// The theme queries through which controls and borders are drawn in the
// platform's visual style. Without the visual-style library, or while the
// application is not themed, every query answers as an unthemed
// application does and the callers draw their classic look.

#include "tulbgui/colors.h"
#include "tulbgui/gdi_types.h"
#include "vx/export.h"

// Control types of the theme operations.
constexpr int kThemeCheckBox = 1;
constexpr int kThemePushButton = 2;
constexpr int kThemeDropDownButton = 3;
constexpr int kThemeRadioButton = 4;
constexpr int kThemeSizeBox = 5;
constexpr int kThemeHeaderItem = 6;
constexpr int kThemeEdit = 11;
constexpr int kThemeListView = 12;
constexpr int kThemeGroupBox = 14;
constexpr int kThemeListViewItem = 16;

// State flags of the theme operations. The meaning of 0x10 to 0x200
// depends on the control type (default button, combo style, sorted, ...).
constexpr qulong kThemeStateChecked = 0x1;
constexpr qulong kThemeStatePressed = 0x2;
constexpr qulong kThemeStateHot = 0x4;
constexpr qulong kThemeStateDisabled = 0x8;
// Direction or variant in bits 24 to 27; up is 0.
constexpr qulong kThemeDirectionDown = 0x1000000;
constexpr qulong kThemeDirectionLeft = 0x2000000;
constexpr qulong kThemeDirectionRight = 0x3000000;

// The theme colour asked for when there is none.
constexpr qulong kThemeNoColor = kColorDefault;

// 3 on a version-6 system whose application is themed, else 0.
VX_EXPORT qulong WNDisVistaTheme();
// 3 when the application is themed, else 0.
VX_EXPORT qulong WNDgetThemeState(void* window);
// True when the control was drawn in the visual style into the inclusive
// rectangle; false tells the caller to draw its classic look. In
// option-click mode nothing is drawn and types 1 to 25 answer true.
VX_EXPORT qbool WNDdrawThemeControl(void* window, void* dc, int type, qulong state, qrect* rect);
// True with the part's true size; the point is zeroed first.
VX_EXPORT qbool WNDgetThemeControlSize(void* window, void* dc, int type, qulong state, qpoint* size);
// A theme colour as a system colour, or kThemeNoColor.
VX_EXPORT qulong WNDgetThemeColor(int type, qulong state, int propertyId);

// Inside the library (window layer and borders): the part's content rect
// for the given rect, both inclusive; false when not themed.
qbool WNDgetThemeContentRect(int type, qulong state, const qrect* rect, qrect* content);
