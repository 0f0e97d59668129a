// fennick's entry procedure: the library and table queries, construct and
// destruct of the one object, and every message of a field window handed
// to its JpegField.

#include <new>

#include "component_common.h"
#include "jpeg_field.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"

namespace fennick {

namespace {

constexpr qshort kLibraryNameText = 1001;
constexpr qshort kObjectNameText = 2001;
constexpr qlong kObjectId = 2001;
constexpr qshort kStoreGroupText = 3001;
constexpr qshort kComponentKind = 129;
constexpr qlong kConnectFlags = 9;

constexpr qlong kTypeBuiltIn = 0;
constexpr qlong kTypeBoolean = 22;
constexpr qlong kTypeInteger = 26;
constexpr qlong kTypePicture = 27;
constexpr qlong kFlagDataName = 0x1000;
constexpr qlong kFlagHidden = 0x2000;
constexpr qlong kFlagHostConstants = 0x80000;

constexpr ECOproperty row(qlong id, qlong text, qlong type, qlong flags = 0, qlong first = 0, qlong last = 0)
{
    return ECOproperty {id, text, {type, flags, 0, first, last}};
}

ECOproperty g_properties[] = {
    row(4001, 4001, kTypeBoolean),
    row(4002, 4002, kTypeInteger),
    row(4003, 4003, kTypeInteger),
    row(4004, 4004, kTypeBoolean),
    row(4005, 4005, kTypeBoolean),
    row(-410, 4006, kTypeBoolean),
    row(-409, 4007, kTypeBoolean),
    row(-462, 4008, kTypeBoolean),
    row(-443, 5000, kTypePicture, kFlagDataName),
    row(5024, 5024, kTypeBoolean, 0x40000000),
    row(-416, 4020, kTypeBuiltIn),
    row(-464, 4021, kTypeBuiltIn),
    row(-417, 4022, kTypeBuiltIn),
    row(-987, 4010, kTypeBoolean),
    row(-986, 4011, kTypeInteger, kFlagHostConstants, 1088, 1096),
};

ECOmethodParam g_writeJpegParameters[] = {{7000, 21, 0, 0}};

ECOmethodEvent g_methods[] = {
    {-1001, 4500, 0, 0, nullptr, kFlagHidden | 0x10000000, 0},
    {1, 4501, kTypeBoolean, 1, g_writeJpegParameters, 0, 0},
};

// The static fonts are built when the library is loaded.
[[maybe_unused]] const qfnt& g_fontsBuilt = components::staticFont(0);

qlong construct(HWND window, WPARAM wParam, EXTCompInfo* info)
{
    auto* field = new (std::nothrow) JpegField(window, static_cast<qbyte>(wParam));
    if (field)
        ECOinsertObject(info, window, field, 0);
    return 1;
}

qlong destruct(HWND window, EXTCompInfo* info)
{
    delete static_cast<JpegField*>(ECOremoveObject(info, window, 0));
    return 1;
}

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    ECOsetupCallbacks(window, info, nullptr);
    const HINSTANCE module = components::moduleHandle();
    auto* field = static_cast<JpegField*>(ECOfindObject(info, window, 0));
    switch (message) {
    case ECM_GETCOMPLIBINFO:
        return ECOreturnCompInfo(module, info, kLibraryNameText, 1);
    case ECM_GETCOMPID:
        return wParam == 1 ? ECOreturnCompID(module, info, kObjectNameText, kComponentKind) : 0;
    case ECM_GETPROPNAME:
        return ECOreturnProperties(module, info, g_properties, static_cast<qshort>(std::size(g_properties)));
    case ECM_GETMETHODNAME:
        return ECOreturnMethodEvents(module, info, g_methods, static_cast<qshort>(std::size(g_methods)));
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
        return field ? field->propertyMessage(message, info) : 0;
    case ECM_CONNECT:
        return kConnectFlags;
    case ECM_DISCONNECT:
    case ECM_ISUNICODE:
    case 1031:
    case 0x240000:
    case 0x340000:
        return 1;
    case ECM_GETCOMPICON:
        return info && info->compId == kObjectId ? ECOreturnIcon(module, info, 1) : 0;
    case ECM_METHODCALL:
        if (field)
            field->methodCall(info);
        return 1;
    case ECM_OBJCONSTRUCT:
        return construct(window, wParam, info);
    case ECM_OBJDESTRUCT:
        return destruct(window, info);
    case 0x100000: // ECM_GETPICTEXTENT
        if (!field)
            return 0;
        field->pictureExtent(reinterpret_cast<qrect*>(lParam));
        return 1;
    case ECM_SETPRIMARYDATA:
        if (!field)
            break;
        field->resetDataChange();
        return field->setPrimaryData(info, true);
    case ECM_GETPRIMARYDATA:
        if (!field)
            break;
        field->resetDataChange();
        return field->getPrimaryData(info);
    case ECM_CMPPRIMARYDATA:
        if (!field)
            break;
        return field->comparePrimaryData(info);
    case ECM_PRIMARYDATALEN:
        if (!field)
            break;
        return field->primaryDataLength(lParam);
    case ECM_GETVERSION:
        return 0;
    case 0x320000:
        if (field)
            return 1;
        break;
    case ECM_GETCOMPSTOREGROUP:
        return ECOsetCustomTabName(module, info, kStoreGroupText);
    case ECM_GETDATACHANGE:
        if (!field)
            break;
        return field->dataChangeState();
    default:
        if (field) {
            qlong answer = 0;
            if (field->handleMessage(message, wParam, lParam, info, answer))
                return answer;
        }
        break;
    }
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

} // namespace fennick

extern "C" VX_EXPORT qlong FENNICKWndProc(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // No exception leaves the library: a failure inside the field answers 0.
    try {
        return fennick::entry(window, message, wParam, lParam, info);
    } catch (...) {
        return 0;
    }
}
