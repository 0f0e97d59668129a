// travin's entry procedure: the library of one object, the masked entry
// field (2501). Library and table queries are answered from the tables
// below and the library's string table; construct makes the field object
// of the window, destruct takes it back; every other message goes to the
// window's object, or to the web client's default procedure when the
// window has none.

#include <iterator>
#include <new>

#include "component_common.h"
#include "masked_edit_field.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"

namespace fields {

namespace {

constexpr qshort kLibraryNameText = 1000;
constexpr qshort kStoreGroupText = 3000;
constexpr qlong kComponentKind = 129;
constexpr qlong kConnectFlags = 13;
constexpr qshort kObjectCount = 1;
constexpr qshort kIcon = 1;

constexpr qlong kTypeBuiltIn = 0;
constexpr qlong kTypeCharacter = 21;
constexpr qlong kTypeBoolean = 22;
constexpr qlong kTypeInteger = 26;
constexpr qlong kTypeFieldReference = 33;
constexpr qlong kFlagHidden = 0x2000;
constexpr qlong kFlagHostConstants = 0x80000;

constexpr ECOproperty row(
    qlong id, qlong text, qlong type = kTypeBuiltIn, qlong flags = 0, qlong first = 0, qlong last = 0)
{
    return ECOproperty { id, text, { type, flags, 0, first, last } };
}

// The rows every field lists first; their texts are 4100-4112 here.
ECOproperty g_commonProperties[] = {
    row(-465, 4100), // $font
    row(-466, 4101), // $fontsize
    row(-467, 4102), // $fontstyle
    row(-887, 4103), // $fieldstyle
    row(-721, 4104), // $textcolor
    row(-880, 4105), // $cursor
    row(-1019, 4106), // $backgroundtheme
    row(-508, 4107), // $dragmode
    row(-549, 4108), // $dragiconid
    row(-509, 4109), // $dropobjects
    row(-881, 4110), // $nodropcursor
    row(-882, 4111), // $candropcursor
    row(-262, 4112), // $tooltip
    row(5031, 0, kTypeInteger, kFlagHidden), // colours kept by the web client
};

ECOproperty g_maskedEdit[] = {
    row(2002, 5002, kTypeCharacter, 0x401000), // $dataname
    row(-416, 4005), // $backcolor
    row(-468, 5010), // $align
    row(-501, 5033, kTypeInteger), // $firstsel
    row(-502, 5034, kTypeInteger), // $lastsel
    row(-454, 5035, kTypeBoolean), // $negallowed
    row(-726, 5037, kTypeInteger, kFlagHostConstants, 790, 793), // $formatmode
    row(-724, 5036, kTypeCharacter), // $formatstring
    row(-725, 5038, kTypeCharacter), // $inputmask
    row(-927, 5039, kTypeBoolean), // $allowempty
    row(-455, 5040, kTypeBoolean), // $zeroempty
};

// The drag events, built into the web client, which supplies their names.
ECOmethodParam g_dropParams[]
    = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 }, { 11002, kTypeFieldReference, 0, 0 } };
ECOmethodParam g_dragParams[] = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 } };
ECOmethodParam g_willDropParams[]
    = { { 11000, kTypeInteger, 0, 0 }, { 11001, kTypeInteger, 0, 0 }, { 11003, kTypeFieldReference, 0, 0 } };
ECOmethodEvent g_events[] = {
    { -18, 0, 0, 3, g_dropParams, 0, 0 }, // a drop arrives
    { -13, 0, 0, 2, g_dragParams, 0, 0 }, // a drag starts
    { -51, 0, 0, 3, g_dropParams, 0, 0 }, // may the data be dropped here
    { -50, 0, 0, 3, g_willDropParams, 0, 0 }, // this object's data is about to be dropped
    { -83, 0, 0, 0, nullptr, 0, 0 }, // the drag has ended
};

// The static fonts are built when the library is loaded.
[[maybe_unused]] const qfnt& g_fontsBuilt = components::staticFont(0);

bool isOurObject(const EXTCompInfo* info)
{
    return info && info->compId == kMaskedEditId;
}

qlong construct(HWND window, EXTCompInfo* info)
{
    if (!isOurObject(info))
        return 1;
    auto* object = new (std::nothrow) MaskedEditField(window);
    if (!object)
        return 1;
    object->setApp(ECOgetApp(static_cast<locptype*>(info->object)));
    ECOinsertObject(info, window, object, 0);
    object->attach(info);
    object->init();
    return 1;
}

qlong destruct(HWND window, EXTCompInfo* info)
{
    auto* object = static_cast<FieldObject*>(ECOremoveObject(info, window, 0));
    if (object) {
        object->detach(info);
        delete object;
    }
    return 1;
}

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    ECOsetupCallbacks(window, info, nullptr);
    const HINSTANCE module = components::moduleHandle();
    switch (message) {
    case ECM_DISCONNECT:
        return 1;
    case ECM_GETCOMPLIBINFO:
        return ECOreturnCompInfo(module, info, kLibraryNameText, kObjectCount);
    case ECM_GETCOMPID:
        // One object, whatever the index.
        return ECOreturnCompID(module, info, static_cast<qshort>(kMaskedEditId), static_cast<qshort>(kComponentKind));
    case ECM_GETPROPNAME:
        if (!isOurObject(info))
            break;
        ECOreturnProperties(module, info, g_commonProperties, static_cast<qshort>(std::size(g_commonProperties)));
        ECOreturnProperties(module, info, g_maskedEdit, static_cast<qshort>(std::size(g_maskedEdit)));
        return 1;
    case ECM_GETEVENTNAME:
        if (!isOurObject(info))
            break;
        return ECOreturnMethodEvents(module, info, g_events, static_cast<qshort>(std::size(g_events)));
    case ECM_GETMETHODNAME:
        if (!isOurObject(info))
            break;
        return 1;
    case ECM_CONNECT:
        return kConnectFlags;
    case ECM_GETCOMPICON:
        return isOurObject(info) ? ECOreturnIcon(module, info, kIcon) : 0;
    case ECM_OBJCONSTRUCT:
        return construct(window, info);
    case ECM_OBJDESTRUCT:
        return destruct(window, info);
    case ECM_GETVERSION:
        return 0;
    case ECM_ISUNICODE:
        return 1;
    case ECM_GETCOMPSTOREGROUP:
        return ECOsetCustomTabName(module, info, kStoreGroupText);
    default:
        break;
    }
    if (auto* object = static_cast<FieldObject*>(ECOfindObject(info, window, 0)))
        return object->handleMessage(window, message, wParam, lParam, info);
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

} // namespace fields

extern "C" VX_EXPORT qlong MaskWndProc(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // No exception leaves the library: a failure inside the field answers 0.
    try {
        return fields::entry(window, message, wParam, lParam, info);
    } catch (...) {
        return 0;
    }
}
