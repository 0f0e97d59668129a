#pragma once

// The built-in property ids (negative; a component's own properties are
// positive) that the runtime's objects and the component libraries both
// read, set or answer, each under one name.

#include "common/qtypes.h"

constexpr qshort kPropColumnCountBuiltIn = -38; // a grid's column count, as the inspector shows it
constexpr qshort kPropTooltip = -262;
constexpr qshort kPropHorzScroll = -409;
constexpr qshort kPropVertScroll = -410;
constexpr qshort kPropBackColor = -416;
constexpr qshort kPropBackPattern = -417;
constexpr qshort kPropDataName = -443; // the variable the object shows
constexpr qshort kPropText = -444;
constexpr qshort kPropUpperCase = -453;
constexpr qshort kPropNoScale = -462;
constexpr qshort kPropForeColor = -464;
constexpr qshort kPropFont = -465; // an index into the form's font table
constexpr qshort kPropFontSize = -466;
constexpr qshort kPropFontStyle = -467;
constexpr qshort kPropJustification = -468;
constexpr qshort kPropBorderType = -494;
constexpr qshort kPropFirstSel = -501;
constexpr qshort kPropLastSel = -502;
constexpr qshort kPropActive = -506; // the object and its parents
constexpr qshort kPropDragMode = -508;
constexpr qshort kPropDropObjects = -509; // the drag flags: may other objects be dropped here
constexpr qshort kPropEnabled = -514; // the object and its parents
constexpr qshort kPropAutoTab = -519;
constexpr qshort kPropDragIconId = -549;
constexpr qshort kPropTextColor = -721;
constexpr qshort kPropCursor = -880;
constexpr qshort kPropNoDropCursor = -881;
constexpr qshort kPropCanDropCursor = -882;
constexpr qshort kPropFieldStyle = -887;
constexpr qshort kPropPictureAlign = -986;
constexpr qshort kPropKeepAspect = -987;
constexpr qshort kPropBackgroundTheme = -1019;
constexpr qshort kPropDisableScrollOnRedraw = -1177;
