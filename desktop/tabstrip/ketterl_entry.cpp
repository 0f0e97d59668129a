// ketterl's component procedure: the library and object descriptions, the
// construction and destruction of tab strips, and every other message
// handed to the tab strip of the window.
#include "tab_strip.h"
#include "tabstrip_adapter.h"

#include <new>

namespace {

constexpr qlong kTabStripObject = 1001;

const ECOmethodParam kTabClickParams[] = { { 4000, kFftInteger, 0, 0 } };
const ECOmethodEvent kEvents[] = {
    { kEventTabClick, 5000, 0, 1, kTabClickParams, 0, 0 },
};

// The library answers the tables of its one object and offers it to the
// runtime's object list; it has no methods and no static methods.
const desktop::LibraryDescription& library()
{
    static const desktop::ObjectTables objects[] = {
        { .objectId = kTabStripObject, .properties = TabStrip::propertyTable(), .events = kEvents },
    };
    static const desktop::LibraryDescription description {
        .nameText = 1000,
        .infoAnswer = 1,
        .offeredObjectId = kTabStripObject,
        .offeredKind = 129,
        .offeredIndexInLowWord = true,
        .objects = objects,
        .iconId = static_cast<qshort>(kTabStripObject),
        .iconObjectId = kTabStripObject,
        .version = 1,
    };
    return description;
}

qlong ketterlProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    if (const auto answer = desktop::answerStandardQuery(library(), message, wParam, eci))
        return *answer;
    const qlong objectId = eci ? eci->mCompId : 0;
    // The queries the description leaves (no methods, no static methods,
    // another object's tables) answer 0 through the default procedure.
    switch (message) {
    case ECM_CONNECT:
    case ECM_DISCONNECT:
        WNDdefWindowProc(window, message, wParam, lParam, eci);
        return 1;
    case ECM_OBJCONSTRUCT:
        if (objectId == kTabStripObject && ketterlFindObject(eci, reinterpret_cast<intptr_t>(window), 0) == nullptr) {
            auto* strip = new (std::nothrow) TabStrip(window);
            if (strip != nullptr && !ketterlInsertObject(eci, reinterpret_cast<intptr_t>(window), strip, 0))
                delete strip;
        }
        return 1;
    case ECM_OBJDESTRUCT:
        if (objectId == kTabStripObject)
            delete static_cast<TabStrip*>(ketterlRemoveObject(eci, reinterpret_cast<intptr_t>(window), 0));
        return 0;
    default:
        break;
    }
    if (window != nullptr) {
        // Window messages come without a component record's object id:
        // the strip registered for the window takes them.
        if (auto* strip = static_cast<TabStrip*>(ketterlFindObject(eci, reinterpret_cast<intptr_t>(window), 0));
            strip != nullptr && (objectId == kTabStripObject || message < 0x10000))
            return strip->wndProc(window, message, wParam, lParam, eci);
    }
    return WNDdefWindowProc(window, message, wParam, lParam, eci);
}

} // namespace

VX_DESKTOP_ENTRY(KetterlWndProc, ketterlProc)
