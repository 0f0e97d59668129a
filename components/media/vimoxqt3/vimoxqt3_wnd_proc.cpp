// VIMOXQT3's entry procedure: the library and table queries, construct and
// destruct of the movie field, and the window's messages handed to its
// MovieField.

#include <iterator>
#include <new>

#include "component_common.h"
#include "movie_field.h"
#include "tulbgui/window.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "vx/win_messages.h"

namespace vimoxqt3 {

namespace {

constexpr qshort kLibraryNameText = 1001;
constexpr qshort kObjectNameText = 2000;
constexpr qlong kObjectId = 2000;
constexpr qshort kStoreGroupText = 2010;
constexpr qshort kDisplayNameText = 22000;
constexpr qshort kComponentKind = 129;
constexpr qlong kConnectAnswer = 13;
constexpr qlong kGetDisplayName = 0x210000;
constexpr qlong kTextMessage = 1280;
constexpr qlong kEditMenuState = 1038;

constexpr ECOproperty row(qlong id, qlong text, qlong type)
{
    return ECOproperty { id, text, { type, 0, 0, 0, 0 } };
}

ECOproperty g_properties[] = {
    row(1, 25000, 21),
    row(24, 25023, 21),
    row(2, 25001, 26),
    row(3, 25002, 22),
    row(4, 25003, 22),
    row(5, 25004, 22),
    row(6, 25005, 22),
    row(7, 25006, 22),
    row(8, 25007, 23),
    row(9, 25008, 22),
    row(10, 25009, 26),
    row(11, 25010, 22),
    row(12, 25011, 25),
    row(13, 25012, 22),
    row(14, 25013, 22),
    row(15, 25014, 22),
    row(16, 25015, 23),
    row(17, 25016, 28),
    row(18, 25017, 26),
    row(19, 25018, 22),
    row(20, 25019, 26),
    row(21, 25020, 22),
    row(22, 25021, 26),
    row(23, 25022, 26),
    row(25, 25024, 22),
    row(26, 25025, 22),
};

ECOmethodParam g_textParameters[] = { { 25900, 21, 0, 0 } };
ECOmethodEvent g_events[] = {
    { 1, 26000, 0, 1, g_textParameters, 0, 0 },
};

[[maybe_unused]] const qfnt& g_fontsBuilt = components::staticFont(0);

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    ECOsetupCallbacks(window, info, nullptr);
    const HINSTANCE module = components::moduleHandle();
    auto* field = static_cast<MovieField*>(ECOfindObject(info, window, 0));
    switch (message) {
    case ECM_GETCOMPLIBINFO:
        return ECOreturnCompInfo(module, info, kLibraryNameText, 1);
    case ECM_GETCOMPID:
        return wParam == 1 ? ECOreturnCompID(module, info, kObjectNameText, kComponentKind) : 0;
    case ECM_GETVERSION:
        return 0;
    case ECM_GETPROPNAME:
        return ECOreturnProperties(module, info, g_properties, static_cast<qshort>(std::size(g_properties)));
    case ECM_GETEVENTNAME:
        return ECOreturnMethodEvents(module, info, g_events, static_cast<qshort>(std::size(g_events)));
    case ECM_GETCONSTNAME:
        return ECOreturnConstants(module, info, 23000, 23026);
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
        return field ? field->propertyMessage(message, info) : 0;
    case ECM_CONNECT:
        return kConnectAnswer;
    case ECM_DISCONNECT:
    case ECM_ISUNICODE:
    case 1031:
        return 1;
    case ECM_GETCOMPICON:
        return info && info->compId == kObjectId ? ECOreturnIcon(module, info, 1) : 0;
    case ECM_OBJCONSTRUCT:
        if (auto* made = new (std::nothrow) MovieField(window))
            ECOinsertObject(info, window, made, 0);
        return 1;
    case ECM_OBJDESTRUCT:
        delete static_cast<MovieField*>(ECOremoveObject(info, window, 0));
        return 1;
    case ECM_SETPRIMARYDATA:
        return field ? field->setPrimaryData(info) : 0;
    case ECM_GETPRIMARYDATA:
        return field ? field->getPrimaryData(info) : 0;
    case ECM_CMPPRIMARYDATA:
        return field ? field->comparePrimaryData(info) : 2;
    case ECM_PRIMARYDATALEN:
        return field ? field->primaryDataLength(lParam) : 0;
    case kGetDisplayName:
        ECOsetCustomTabName(module, info, kDisplayNameText);
        return 1;
    case ECM_GETCOMPSTOREGROUP:
        ECOsetCustomTabName(module, info, kStoreGroupText);
        return 1;
    case WM_PAINT:
        if (field)
            return field->paint();
        break;
    case WM_WINDOWPOSCHANGED:
        if (field) {
            const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!position || (position->flags & 0x3) != 0x3 || (position->flags & 0x20))
                field->layout();
            return 1;
        }
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
        return field ? field->key(message, lParam) : 1;
    case kEditMenuState:
        if (wParam == 2 && lParam) {
            // The load-from-file entry of the edit-menu record.
            reinterpret_cast<qbyte*>(lParam)[0] = WNDsendMessage(window, 1025, 30005, 0) ? 1 : 0;
            return 1;
        }
        break;
    case kTextMessage:
        return field ? field->textChanged(reinterpret_cast<const char*>(lParam), static_cast<int32_t>(wParam)) : 0;
    default:
        break;
    }
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

} // namespace vimoxqt3

extern "C" VX_EXPORT qlong QTimeWndProc(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // No exception leaves the library: a failure inside the field answers 0.
    try {
        return vimoxqt3::entry(window, message, wParam, lParam, info);
    } catch (...) {
        return 0;
    }
}
