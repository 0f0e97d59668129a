// cabrold's entry procedure: the library and table queries, construct and
// destruct of the file operations control, and its messages handed to
// the FileOpsObject.

#include <iterator>
#include <new>

#include "component_common.h"
#include "file_ops.h"
#include "tulbgui/window.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"

namespace cabrold {

namespace {

constexpr qshort kStoreGroupText = 1000;
constexpr qshort kLibraryNameText = 1001;
constexpr qshort kObjectNameText = 1002;
constexpr qshort kPrefixText = 3100;
constexpr qshort kComponentKind = 129;
constexpr qlong kGetDisplayName = 0x210000;

constexpr qlong kTypeHost = 0;
constexpr qlong kTypeAny = 20;
constexpr qlong kTypeCharacter = 21;
constexpr qlong kTypeBoolean = 22;
constexpr qlong kTypeInteger = 26;
constexpr qlong kTypeList = 29;
constexpr qlong kFlagHidden = 0x2000;
constexpr qlong kFlagReference = 0x200000;

constexpr ECOproperty row(qlong id, qlong text, qlong type, qlong flags = 0, qlong first = 0, qlong last = 0)
{
    return ECOproperty { id, text, { type, flags, 0, first, last } };
}

ECOproperty g_properties[] = {
    row(-444, 3010, kTypeCharacter, 0x400000),
    row(3003, 3003, kTypeCharacter, 0x401000),
    row(-468, 3011, kTypeHost),
    row(-465, 3012, kTypeHost),
    row(-466, 3013, kTypeHost),
    row(-467, 3014, kTypeHost),
    row(-887, 3015, kTypeHost),
    row(-721, 3016, kTypeHost),
    row(-538, 3002, kTypeInteger, 0x80000, 730, 738),
    row(-250, 3007, kTypeInteger, 0x2000000),
    row(3001, 3001, kTypeInteger, 0x40000, 3101, 3112),
    row(3004, 3004, kTypeCharacter),
    row(3005, 3005, kTypeCharacter),
    row(3006, 3006, kTypeCharacter),
    row(3018, 3018, kTypeAny, 0x800),
    row(-400, 3008, kTypeCharacter),
    row(3008, 3009, kTypeCharacter),
    row(3019, 3019, kTypeCharacter, 0x800),
    row(3020, 3020, kTypeInteger, 0x800),
    row(3021, 3021, kTypeBoolean, 0x800),
    row(3022, 3022, kTypeInteger, 0x80000, 1500, 1548),
    row(3023, 3023, kTypeInteger, 0x80000, 1501, 1548),
};

ECOmethodParam g_readParameters[] = { { 3300, kTypeCharacter, 0, 0 }, { 3301, kTypeAny, kFlagReference, 0 } };
ECOmethodParam g_writeParameters[] = { { 3300, kTypeCharacter, 0, 0 }, { 3301, kTypeAny, 0, 0 } };
ECOmethodParam g_pathParameter[] = { { 3300, kTypeCharacter, 0, 0 } };
ECOmethodParam g_osParameters[]
    = { { 3300, kTypeCharacter, 0, 0 }, { 3302, kTypeCharacter, 0, 0 }, { 3303, kTypeInteger, 0, 0 } };
ECOmethodParam g_errorParameters[] = { { 9059, kTypeCharacter, 0, 0 }, { 9060, kTypeCharacter, 0, 0 } };
ECOmethodParam g_splitParameters[] = { { 3300, kTypeCharacter, 0, 0 }, { 3304, kTypeCharacter, kFlagReference, 0 },
    { 3305, kTypeCharacter, kFlagReference, 0 }, { 3306, kTypeCharacter, kFlagReference, 0 },
    { 3307, kTypeCharacter, kFlagReference, 0 } };
ECOmethodEvent g_methods[] = {
    { 3200, 3200, kTypeInteger, 2, g_readParameters, 0, 0 },
    { 3201, 3201, kTypeCharacter, 0, nullptr, 0, 0 },
    { 3202, 3202, kTypeInteger, 2, g_writeParameters, 0, 0 },
    { 3203, 3203, kTypeInteger, 1, g_pathParameter, 0, 0 },
    { 3204, 3204, kTypeBoolean, 1, g_pathParameter, 0, 0 },
    { 3205, 3205, kTypeList, 1, g_pathParameter, 0, 0 },
    { 3206, 3206, kTypeBoolean, 3, g_osParameters, 0, 0 },
    { 3207, 3207, kTypeCharacter, 0, nullptr, 0, 0 },
    { 3208, 3208, kTypeInteger, 1, g_pathParameter, 0, 0 },
    { 3209, 3209, kTypeBoolean, 2, g_errorParameters, kFlagHidden, 0 },
    { 3210, 3210, kTypeInteger, 5, g_splitParameters, 0, 0 },
};

ECOmethodParam g_readEventParameters[] = { { 2101, kTypeCharacter, 0, 0 }, { 2102, kTypeCharacter, 0, 0 },
    { 2103, kTypeCharacter, 0, 0 }, { 2105, kTypeAny, 0, 0 } };
ECOmethodParam g_errorEventParameters[] = { { 2104, kTypeInteger, 0, 0 } };
ECOmethodParam g_dirParameters[] = { { 2106, kTypeCharacter, 0, 0 } };
ECOmethodParam g_listParameters[] = { { 2107, kTypeList, 0, 0 } };
ECOmethodEvent g_events[] = {
    { 2001, 2001, 0, 4, g_readEventParameters, 0, 0 },
    { 2002, 2002, 0, 3, g_readEventParameters, 0, 0 },
    { 2003, 2003, 0, 1, g_errorEventParameters, 0, 0 },
    { 2004, 2004, 0, 0, nullptr, 0, 0 },
    { 2005, 2005, 0, 1, g_dirParameters, 0, 0 },
    { 2006, 2006, 0, 1, g_listParameters, 0, 0 },
    { 2007, 2007, 0, 0, nullptr, 0, 0 },
};

[[maybe_unused]] const qfnt& g_fontsBuilt = components::staticFont(0);

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    ECOsetupCallbacks(window, info, nullptr);
    const HINSTANCE module = components::moduleHandle();
    auto* object = static_cast<FileOpsObject*>(ECOfindObject(info, window, 0));
    switch (message) {
    case ECM_GETCOMPLIBINFO:
        return ECOreturnCompInfo(module, info, kLibraryNameText, 1);
    case ECM_GETCOMPID:
        return ECOreturnCompID(module, info, kObjectNameText, kComponentKind);
    case ECM_CONSTPREFIX: {
        qulong text[16] = {};
        const qlong length = RESloadString(module, kPrefixText, text, 15);
        EXTfldval prefix;
        prefix.setChar(text, length);
        ECOaddParam(info, &prefix, 0, 21, 0, 0, 0);
        return 1;
    }
    case ECM_GETPROPNAME:
        return ECOreturnProperties(module, info, g_properties, static_cast<qshort>(std::size(g_properties)));
    case ECM_GETEVENTNAME:
        return ECOreturnMethodEvents(module, info, g_events, static_cast<qshort>(std::size(g_events)));
    case ECM_GETMETHODNAME:
        return ECOreturnMethodEvents(module, info, g_methods, static_cast<qshort>(std::size(g_methods)));
    case ECM_GETCONSTNAME:
        return ECOreturnConstants(module, info, 3101, 3132);
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
        return object ? object->propertyMessage(message, info) : 0;
    case ECM_METHODCALL:
        return object ? object->methodCall(info) : 1;
    case ECM_OBJCONSTRUCT:
        if (auto* made = new (std::nothrow) FileOpsObject(window, info))
            ECOinsertObject(info, window, made, 0);
        return 1;
    case ECM_OBJDESTRUCT:
        delete static_cast<FileOpsObject*>(ECOremoveObject(info, window, 0));
        return 1;
    case ECM_SETPRIMARYDATA:
        return object ? object->setPrimaryData(info) : 0;
    case ECM_GETPRIMARYDATA:
        return object ? object->getPrimaryData(info) : 0;
    case ECM_CMPPRIMARYDATA:
        return object ? object->comparePrimaryData(info) : 0;
    case ECM_PRIMARYDATALEN:
        return object ? object->primaryDataLength(lParam) : 0;
    case ECM_GETDATACHANGE:
        return 1;
    case ECM_GETCOMPICON:
        return ECOreturnIcon(module, info, 1000);
    case kGetDisplayName:
        ECOsetCustomTabName(module, info, kObjectNameText);
        return 1;
    case ECM_GETCOMPSTOREGROUP:
        ECOsetCustomTabName(module, info, kStoreGroupText);
        return 1;
    case ECM_GETVERSION:
        return 0x10000;
    case ECM_PROPERTYLOAD:
        if (object)
            object->propertyLoad(wParam != 0);
        break;
    case ECM_ISUNICODE:
    case ECM_CANBECURRENT:
    case ECM_ACCEPTSMOUSE:
        return 1;
    default:
        if (object) {
            bool handled = false;
            const qlong answer = object->handleMessage(message, wParam, lParam, handled);
            if (handled)
                return answer;
        }
        break;
    }
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

} // namespace cabrold

extern "C" VX_EXPORT qlong CabroldWndProc(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // No exception leaves the library: a failure inside the control answers 0.
    try {
        return cabrold::entry(window, message, wParam, lParam, info);
    } catch (...) {
        return 0;
    }
}
