#pragma once

// The skeleton every component library's entry procedure is built on: a
// description of the library answers the queries that every library
// answers alike (library and object names, the property, event, method and
// constant tables, the icon, the store group, the version, Unicode), the
// window's object is made and taken back by two small templates, and one
// macro exports the procedure behind the no-throw wrapper that keeps
// exceptions inside the library. What is left in a library's own procedure
// is its tables and the messages only its object answers.

#include <new>
#include <optional>
#include <span>
#include <utility>

#include "common/guarded.h"
#include "tulbmain/extcomp.h"
#include "vx/export.h"

namespace components {

// The tables of one object, for a library that answers its table queries
// object by object.
struct ObjectTables {
    qlong objectId = 0;
    // Rows listed before the object's own (the rows every field shares).
    std::span<ECOproperty> commonProperties {};
    std::span<ECOproperty> properties {};
    // Without events the query is left to the default procedure.
    std::span<ECOmethodEvent> events {};
    // Without methods the object says it has none (answer 1).
    std::span<ECOmethodEvent> methods {};
    // The icon; none when 0.
    qshort iconId = 0;
};

// The kind flags that every web component library gives its objects
// (ECM_GETCOMPID), and the flags most libraries answer ECM_CONNECT with.
constexpr qshort kComponentKind = 129;
constexpr qlong kConnectFlags = 13;

struct LibraryDescription {
    qshort libraryNameText = 0;
    qshort objectCount = 1;
    // Name text and kind flags of the object ECM_GETCOMPID describes.
    qshort objectNameText = 0;
    qshort componentKind = 0;
    // ECM_GETCOMPID describes the object for index 1 only, or for any index.
    bool idForFirstIndexOnly = true;
    // The objects' names are consecutive texts: index i (from 1) is
    // described by text objectNameText + i - 1, whatever the index.
    bool objectNameByIndex = false;
    // When set, the property, event and method tables and the icon are
    // answered for the object the query names, from its entry here; a
    // table query for any other object is left to the default procedure,
    // and its icon query answers 0. The single tables below are then unused.
    std::span<const ObjectTables> objects {};
    // Tables; an empty one leaves its query to the default procedure.
    std::span<ECOproperty> properties {};
    std::span<ECOmethodEvent> events {};
    std::span<ECOmethodEvent> methods {};
    // Text ids of the constants; none when the last is 0.
    qlong firstConstantText = 0;
    qlong lastConstantText = 0;
    // The icon (none when 0), answered for that object id only (any when 0).
    qshort iconId = 0;
    qlong iconObjectId = 0;
    // The store group's name text (none when 0). The answer is the
    // runtime's answer to naming it, or 1.
    qshort storeGroupText = 0;
    bool storeGroupAnswersOne = false;
    qlong version = 0;
};

// The description of a library whose objects each carry their own tables,
// offering one of them to forms: ECM_GETCOMPID describes offeredObjectId
// whatever the index.
LibraryDescription describeObjectsLibrary(qshort libraryNameText, qshort storeGroupText, qlong componentKind,
    qlong offeredObjectId, std::span<const ObjectTables> objects);

// The answer to a message every library answers alike from its
// description; nothing for any other message.
std::optional<qlong> answerStandardMessage(
    const LibraryDescription& library, qlong message, WPARAM wParam, EXTCompInfo* info);

// The object the runtime keeps for the window, as the library's own type.
template <class Object> Object* objectOf(HWND window, EXTCompInfo* info)
{
    return static_cast<Object*>(ECOfindObject(info, window, 0));
}

// Makes the window's object; without memory the window has none and gets
// the default answers. Answers 1, as construct always does.
template <class Object, class... Arguments>
qlong constructObject(HWND window, EXTCompInfo* info, Arguments&&... arguments)
{
    if (auto* made = new (std::nothrow) Object(std::forward<Arguments>(arguments)...))
        ECOinsertObject(info, window, made, 0);
    return 1;
}

// Takes the window's object back and deletes it. Answers 1.
template <class Object> qlong destructObject(HWND window, EXTCompInfo* info)
{
    delete static_cast<Object*>(ECOremoveObject(info, window, 0));
    return 1;
}

} // namespace components

// Exports procedure under the entry name the library's string 31000 gives.
// The web client's callbacks are set up first. No exception leaves the
// library: anything thrown inside (out of memory in practice) answers 0,
// the neutral answer (not handled, nothing given) of every message; the
// component protocol has no last error to leave the failure in.
#define VX_COMPONENT_ENTRY(exportName, procedure)                                                                      \
    extern "C" VX_EXPORT qlong exportName(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) \
    {                                                                                                                  \
        return vxguard::guarded(qlong { 0 }, [&]() -> qlong {                                                          \
            ECOsetupCallbacks(window, info, nullptr);                                                                  \
            return procedure(window, message, wParam, lParam, info);                                                   \
        });                                                                                                            \
    }
