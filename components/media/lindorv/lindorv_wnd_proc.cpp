// lindorv's entry procedure: the library and table queries, construct and
// destruct of the tree list field, and the window's messages handed to its
// TreeListObject.

#include <iterator>
#include <new>

#include "component_common.h"
#include "tree_list.h"
#include "tulbgui/window.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "vx/win_messages.h"

namespace lindorv {

namespace {

constexpr qshort kLibraryNameText = 1000;
constexpr qshort kObjectNameText = 2000;
constexpr qlong kObjectId = 2000;
constexpr qshort kStoreGroupText = 3000;
constexpr qshort kComponentKind = 129;
constexpr qlong kConnectAnswer = 13;
constexpr qlong kUnlistedQuery = 0x430000;

constexpr qlong kTypeHost = 0;
constexpr qlong kTypeCharacter = 21;
constexpr qlong kTypeBoolean = 22;
constexpr qlong kTypeInteger = 26;
constexpr qlong kTypeList = 29;
constexpr qlong kTypeField = 33;
constexpr qlong kFlagDataName = 0x1000;
constexpr qlong kFlagHidden = 0x2000;
constexpr qlong kFlagOwnConstants = 0x40000;
constexpr qlong kFlagParameter = 0x4000;

constexpr ECOproperty row(qlong id, qlong text, qlong type, qlong flags = 0, qlong first = 0, qlong last = 0)
{
    return ECOproperty { id, text, { type, flags, 0, first, last } };
}

// The rows of the two scroll bars and of the default node icon take the
// texts of $vertscroll, $horzscroll and $defaultnodeicon, the properties
// their handlers serve.
ECOproperty g_properties[] = {
    row(5031, 0, kTypeInteger, kFlagHidden),
    row(1, 5000, kTypeList, kFlagDataName),
    row(-416, 5009, kTypeHost),
    row(-465, 5004, kTypeHost),
    row(-466, 5005, kTypeHost),
    row(-467, 5006, kTypeHost),
    row(-887, 5007, kTypeHost),
    row(-721, 5008, kTypeHost),
    row(-410, 5013, kTypeHost),
    row(-409, 5012, kTypeHost),
    row(-751, 5019, kTypeHost),
    row(-749, 5002, kTypeHost),
    row(-748, 5003, kTypeHost),
    row(-747, 5014, kTypeHost),
    row(-744, 5015, kTypeHost),
    row(-745, 5016, kTypeHost),
    row(-746, 5017, kTypeHost),
    row(-750, 5018, kTypeHost),
    row(-752, 5020, kTypeHost),
    row(-767, 5021, kTypeHost),
    row(5023, 5023, kTypeInteger, kFlagOwnConstants, 20006, 20010),
    row(-508, 6011, kTypeHost),
    row(-549, 6012, kTypeHost),
    row(-509, 6013, kTypeHost),
    row(-881, 6015, kTypeHost),
    row(-882, 6016, kTypeHost),
};

ECOmethodParam g_findIdentParameters[] = { { 8000, kTypeInteger, 0, 0 }, { 8002, kTypeBoolean, 0, 0 } };
ECOmethodParam g_findTagParameters[] = { { 8001, kTypeCharacter, 0, 0 }, { 8002, kTypeBoolean, 0, 0 } };
ECOmethodParam g_countParameters[] = { { 8000, kTypeCharacter, kFlagParameter, 0 }, { 8001, kTypeBoolean, 0, 0 } };
ECOmethodParam g_namespaceParameters[] = { { 8003, kTypeList, 0, 0 } };
ECOmethodParam g_pathParameters[] = { { 8004, kTypeInteger, 0, 0 } };
ECOmethodEvent g_methods[] = {
    { 1, 9000, 0, 2, g_findIdentParameters, 0, 0 },
    { 2, 9001, 0, 2, g_findTagParameters, 0, 0 },
    { 3, 9002, 0, 2, g_countParameters, 0, 0 },
    { 4, 9003, 0, 1, g_namespaceParameters, kFlagHidden, 0 },
    { 5, 9004, 0, 1, g_pathParameters, kFlagHidden, 0 },
};

ECOmethodParam g_dropParameters[]
    = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 }, { 11002, kTypeField, 0, 0 } };
ECOmethodParam g_dragParameters[] = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 } };
ECOmethodParam g_willDropParameters[]
    = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 }, { 11003, kTypeField, 0, 0 } };
ECOmethodParam g_nodeParameters[] = { { 8000, kTypeInteger, 0, 0 }, { 8001, kTypeCharacter, 0, 0 } };
ECOmethodEvent g_events[] = {
    { -18, 0, 0, 3, g_dropParameters, 0, 0 },
    { -13, 0, 0, 2, g_dragParameters, 0, 0 },
    { -51, 0, 0, 3, g_dropParameters, 0, 0 },
    { -50, 0, 0, 3, g_willDropParameters, 0, 0 },
    { -83, 0, 0, 2, g_dragParameters, 0, 0 },
    { 1, 7000, 0, 2, g_nodeParameters, 0, 0 },
    { 2, 7001, 0, 2, g_nodeParameters, 0, 0 },
    { 3, 7002, 0, 2, g_nodeParameters, 0, 0 },
    { 4, 7003, 0, 2, g_nodeParameters, 0, 0 },
    { 5, 7004, 0, 2, g_nodeParameters, 0, 0 },
};

[[maybe_unused]] const qfnt& g_fontsBuilt = components::staticFont(0);

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    ECOsetupCallbacks(window, info, nullptr);
    const HINSTANCE module = components::moduleHandle();
    auto* tree = static_cast<TreeListObject*>(ECOfindObject(info, window, 0));
    switch (message) {
    case ECM_GETCOMPLIBINFO:
        return ECOreturnCompInfo(module, info, kLibraryNameText, 1);
    case ECM_GETCOMPID:
        return wParam == 1 ? ECOreturnCompID(module, info, kObjectNameText, kComponentKind) : 0;
    case ECM_GETPROPNAME:
        return ECOreturnProperties(module, info, g_properties, static_cast<qshort>(std::size(g_properties)));
    case ECM_GETEVENTNAME:
        return ECOreturnMethodEvents(module, info, g_events, static_cast<qshort>(std::size(g_events)));
    case ECM_GETMETHODNAME:
        return ECOreturnMethodEvents(module, info, g_methods, static_cast<qshort>(std::size(g_methods)));
    case ECM_GETCONSTNAME:
        return ECOreturnConstants(module, info, 20000, 20010);
    case ECM_CONNECT:
        return kConnectAnswer;
    case ECM_ISUNICODE:
        return 1;
    case ECM_OBJCONSTRUCT:
        if (auto* made = new (std::nothrow) TreeListObject(window, info))
            ECOinsertObject(info, window, made, 0);
        return 1;
    case ECM_OBJDESTRUCT:
        delete static_cast<TreeListObject*>(ECOremoveObject(info, window, 0));
        return 1;
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
        return tree ? tree->propertyMessage(message, info) : 0;
    case kUnlistedQuery:
        return 0;
    case ECM_METHODCALL:
        return tree ? tree->methodCall(info) : 1;
    case ECM_SETPRIMARYDATA:
        return tree ? tree->setPrimaryData(info) : 0;
    case ECM_GETPRIMARYDATA:
        return tree ? tree->getPrimaryData(info) : 0;
    case ECM_CMPPRIMARYDATA:
        return tree ? tree->comparePrimaryData(info) : 0;
    case ECM_PRIMARYDATALEN:
        return tree ? tree->primaryDataLength(lParam) : 0;
    case ECM_GETCOMPICON:
        return info && info->compId == kObjectId ? ECOreturnIcon(module, info, 1) : 0;
    case ECM_GETVERSION:
    case ECM_GETDATACHANGE:
        return 0;
    case ECM_GETCOMPSTOREGROUP:
        ECOsetCustomTabName(module, info, kStoreGroupText);
        return 1;
    default:
        if (tree) {
            bool handled = false;
            const qlong answer = tree->viewMessage(message, wParam, lParam, info, handled);
            if (handled)
                return answer;
        } else if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP
            || message == WM_LBUTTONDBLCLK || message == WM_HSCROLL || message == WM_VSCROLL) {
            return 1;
        }
        break;
    }
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

} // namespace lindorv

extern "C" VX_EXPORT qlong WebTreeWndProc(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // No exception leaves the library: a failure inside the tree answers 0.
    try {
        return lindorv::entry(window, message, wParam, lParam, info);
    } catch (...) {
        return 0;
    }
}
