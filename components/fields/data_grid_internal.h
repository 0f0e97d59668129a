#pragma once

// What the data grid's sources share: the numbers of its texts, events,
// messages and colours, and the small helpers they use.

#include <string>

#include "component_common.h"
#include "component_tables.h"
#include "tulbgui/colors.h"
#include "tulbgui/window.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"

namespace fields {

namespace data_grid {

constexpr qlong kParkFlags = 0x4D;
constexpr qcol kColorDesignFrame = kRed;
constexpr qlong kCheckIcon = 206;
constexpr qlong kMaxHeadingLines = 32000;
constexpr qlong kMaxFittedLines = 5;
constexpr qlong kMaxPictureHeight = 200;
constexpr qlong kTextFalse = 5500;
constexpr qlong kTextTrue = 5501;
constexpr qlong kTextEmpty = 5510;
constexpr qlong kEventCellChanging = 3;

inline std::u32string resourceText(qlong id)
{
    str255 text;
    RESloadString(components::moduleHandle(), id, text);
    std::u32string out;
    for (qshort i = 1; i <= text.length(); ++i)
        out.push_back(static_cast<char32_t>(text[i]));
    return out;
}

inline std::u32string truncated(const std::u32string& text)
{
    return text.substr(0, 255);
}

} // namespace data_grid

} // namespace fields
