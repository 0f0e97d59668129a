// plintor's entry procedure: the tables of its one object, the printing
// control (print_control.h), and the messages the control answers.

#include <optional>

#include "component_common.h"
#include "component_entry.h"
#include "component_tables.h"
#include "print_control.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"

namespace plintor {

namespace {

using namespace components;

constexpr qshort kLibraryNameText = 1001;
constexpr qshort kObjectNameText = 1002;
constexpr qshort kStoreGroupText = 1000;

// The parameters of kPrintError, in the order PrintControl::report fills its values: the code
// first, then its text.
ECOmethodParam g_errorParameters[] = { { 2101, kTypeCharacter, 0, 0 }, { 2102, kTypeCharacter, 0, 0 } };
// The 2 in the kPrintError row counts g_errorParameters and also the values report sends, so all
// three change together; kPrintComplete carries none.
ECOmethodEvent g_events[] = {
    { kPrintComplete, kPrintComplete, 0, 0, nullptr, 0, 0 },
    { kPrintError, kPrintError, 0, 2, g_errorParameters, 0, 0 },
};

// What the library answers alike with every other: names, tables, icon and
// store group.
const LibraryDescription g_library {
    .libraryNameText = kLibraryNameText,
    .objectNameText = kObjectNameText,
    .componentKind = kComponentKind,
    .idForFirstIndexOnly = false,
    .properties = PrintControl::propertyTable(),
    .events = g_events,
    .firstConstantText = 4001,
    .lastConstantText = 4004,
    .iconId = 1000,
    .storeGroupText = kStoreGroupText,
    .storeGroupAnswersOne = true,
};

// Answers the messages the host sends to the library and its controls. A case that returns ends
// the message here; one that breaks lets WNDdefWindowProc see it as well.
qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer = answerStandardMessage(g_library, message, wParam, info))
        return *answer;
    // Null is possible here, so each case below that uses the control tests it first.
    auto* control = objectOf<PrintControl>(window, info);
    switch (message) {
    case ECM_GETDISPLAYNAME:
        ECOsetCustomTabName(moduleHandle(), info, kObjectNameText);
        return ECOreturnCompID(moduleHandle(), info, kObjectNameText, kComponentKind);
    case ECM_CONSTPREFIX: {
        EXTfldval prefix;
        setText(prefix, loadText(4000));
        ECOaddParam(info, &prefix, 0, fftCharacter, 0, 0, 0);
        return 1;
    }
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
        return control ? control->propertyMessage(message, info) : 0;
    case ECM_CONNECT:
        return kConnectFlags;
    case ECM_DISCONNECT:
        resetEngine();
        break;
    case ECM_OBJCONSTRUCT:
        return constructObject<PrintControl>(window, info, window);
    case ECM_OBJDESTRUCT:
        return destructObject<PrintControl>(window, info);
    case ECM_CANBECURRENT:
    case ECM_ACCEPTSMOUSE:
        return 1;
    case ECM_PROPERTYLOAD:
        if (control)
            control->propertyLoad(wParam == 0);
        break;
    case kMsgColoursChanged:
        // The host's colours and pattern changed: read them again.
        if (control)
            control->readHostColours();
        break;
    case WM_ERASEBKGND:
        // With a view open viewMessage answers true and nothing is erased, so the background does
        // not flash under the view; without one it answers false and the control's pattern is
        // drawn. Either way the default erase is skipped.
        if (control && wParam) {
            qlong answer = 0;
            if (!control->viewMessage(message, wParam, lParam, answer))
                control->erase(reinterpret_cast<HDC>(wParam));
            return 0;
        }
        break;
    default:
        if (control) {
            qlong answer = 0;
            // False does not always mean ignored: on WM_SIZE the view is told and viewMessage
            // still answers false, so the default procedure runs too.
            if (control->viewMessage(message, wParam, lParam, answer))
                return answer;
        }
        break;
    }
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

} // namespace plintor

// entry sits in an unnamed namespace, so plintor::entry can be named only in this source file and
// the macro has to stay here.
VX_COMPONENT_ENTRY(PlintorWndProc, plintor::entry)
