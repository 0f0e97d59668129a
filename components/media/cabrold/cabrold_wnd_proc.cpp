// cabrold's entry procedure: the library and table queries, construct and
// destruct of the file operations control, and its messages handed to
// the FileOpsObject.

#include <iterator>
#include <new>

#include "component_common.h"
#include "component_entry.h"
#include "component_tables.h"
#include "file_ops.h"
#include "object_messages.h"
#include "tulbgui/window.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"

namespace cabrold {

namespace {

using namespace components;

constexpr qshort kStoreGroupText = 1000;
constexpr qshort kLibraryNameText = 1001;
constexpr qshort kObjectNameText = 1002;
constexpr qshort kPrefixText = 3100;

// The second parameter is passed by reference because the read method stores the file's data into
// it; the write method's table below takes the same pair by value.
ECOmethodParam g_readParameters[] = { { 3300, kTypeCharacter, 0, 0 }, { 3301, kTypeAny, kFlagReference, 0 } };
ECOmethodParam g_writeParameters[] = { { 3300, kTypeCharacter, 0, 0 }, { 3301, kTypeAny, 0, 0 } };
ECOmethodParam g_pathParameter[] = { { 3300, kTypeCharacter, 0, 0 } };
// The third parameter is an integer used as a switch: osOperation gets true for anything but 0.
ECOmethodParam g_osParameters[]
    = { { 3300, kTypeCharacter, 0, 0 }, { 3302, kTypeCharacter, 0, 0 }, { 3303, kTypeInteger, 0, 0 } };
ECOmethodParam g_errorParameters[] = { { 9059, kTypeCharacter, 0, 0 }, { 9060, kTypeCharacter, 0, 0 } };
// The four reference parameters are outputs, numbered 2 to 5 in the call. The split method fills
// them in this order, so a row moved here changes which part a caller receives.
ECOmethodParam g_splitParameters[] = { { 3300, kTypeCharacter, 0, 0 }, { 3304, kTypeCharacter, kFlagReference, 0 },
    { 3305, kTypeCharacter, kFlagReference, 0 }, { 3306, kTypeCharacter, kFlagReference, 0 },
    { 3307, kTypeCharacter, kFlagReference, 0 } };
// The ids here must agree with MethodId in file_ops.cpp, whose switch dispatches on them. The
// count in front of a parameter array must match that array's length, and the type column should
// agree with the result type the switch sets for the method.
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

// Events 2001 and 2002 share this array: the read event sends all four parameters, the write event
// the first three. The file's data therefore has to stay last, and the order must follow the
// values filled in by raiseFileEvent.
ECOmethodParam g_readEventParameters[] = { { 2101, kTypeCharacter, 0, 0 }, { 2102, kTypeCharacter, 0, 0 },
    { 2103, kTypeCharacter, 0, 0 }, { 2105, kTypeAny, 0, 0 } };
ECOmethodParam g_errorEventParameters[] = { { 2104, kTypeInteger, 0, 0 } };
ECOmethodParam g_dirParameters[] = { { 2106, kTypeCharacter, 0, 0 } };
ECOmethodParam g_listParameters[] = { { 2107, kTypeList, 0, 0 } };
// These ids must agree with EventId in file_ops.cpp, and the counts with the number of values
// passed to raise there.
ECOmethodEvent g_events[] = {
    { 2001, 2001, 0, 4, g_readEventParameters, 0, 0 },
    { 2002, 2002, 0, 3, g_readEventParameters, 0, 0 },
    { 2003, 2003, 0, 1, g_errorEventParameters, 0, 0 },
    { 2004, 2004, 0, 0, nullptr, 0, 0 },
    { 2005, 2005, 0, 1, g_dirParameters, 0, 0 },
    { 2006, 2006, 0, 1, g_listParameters, 0, 0 },
    { 2007, 2007, 0, 0, nullptr, 0, 0 },
};

// What the library answers alike with every other: names, tables, icon and
// store group.
const LibraryDescription g_library {
    .libraryNameText = kLibraryNameText,
    .objectNameText = kObjectNameText,
    .componentKind = kComponentKind,
    .idForFirstIndexOnly = false,
    .properties = FileOpsObject::propertyTable(),
    .events = g_events,
    .methods = g_methods,
    .firstConstantText = 3101,
    .lastConstantText = 3132,
    .iconId = 1000,
    .storeGroupText = kStoreGroupText,
    .storeGroupAnswersOne = true,
    .version = 0x10000,
};

// The messages only the file operations control answers.
std::optional<qlong> ownMessage(
    FileOpsObject* object, HWND, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case ECM_CONSTPREFIX: {
        // At most 15 characters are loaded into 16 zeroed places. The length goes to setChar
        // separately, so the text needs no terminator.
        qulong text[16] = {};
        const qlong length = RESloadString(moduleHandle(), kPrefixText, text, 15);
        EXTfldval prefix;
        prefix.setChar(text, length);
        ECOaddParam(info, &prefix, 0, fftCharacter, 0, 0, 0);
        return 1;
    }
    case ECM_GETDATACHANGE:
        return 1;
    case ECM_GETDISPLAYNAME:
        ECOsetCustomTabName(moduleHandle(), info, kObjectNameText);
        return 1;
    // The object is told whether wParam is set, and the message still leaves the switch without an
    // answer, so the caller sees it as not consumed here.
    case ECM_PROPERTYLOAD:
        if (object)
            object->propertyLoad(wParam != 0);
        break;
    case ECM_CANBECURRENT:
    case ECM_ACCEPTSMOUSE:
        return 1;
    default:
        // An answer counts when the object reports the message as handled. Some notifications
        // update the object and still report unhandled, and those end in the empty result below.
        if (object) {
            bool handled = false;
            const qlong answer = object->handleMessage(message, wParam, lParam, handled);
            if (handled)
                return answer;
        }
        break;
    }
    // An empty result means that nothing here answered, which differs from an answer of 0.
    return std::nullopt;
}

// Messages about construction, methods and primary data reach the object through these members;
// whatever is particular to this control goes through ownMessage. The window and info appear twice
// in the construct call because FileOpsObject's constructor takes the same pair.
const ObjectRoutes<FileOpsObject> g_routes {
    .construct
    = [](HWND window, WPARAM, EXTCompInfo* info) { return constructObject<FileOpsObject>(window, info, window, info); },
    .methodCall = memberMethodCall<FileOpsObject>,
    .setPrimaryData = memberSetPrimaryData<FileOpsObject>,
    .getPrimaryData = memberGetPrimaryData<FileOpsObject>,
    .comparePrimaryData = memberComparePrimaryData<FileOpsObject>,
    .primaryDataLength = memberPrimaryDataLength<FileOpsObject>,
    .own = ownMessage,
};

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    return routeObjectMessage(g_library, g_routes, window, message, wParam, lParam, info);
}

} // namespace

} // namespace cabrold

VX_COMPONENT_ENTRY(CabroldWndProc, cabrold::entry)
