/*
 * Turns a library's description into answers to the component queries, passing its tables and text
 * ids to the ECOreturn functions together with the module handle. A description with per-object
 * tables is asked first, by the object id in the query; the library-wide fields serve what that
 * step leaves open. An empty optional means the message is not answered here, so the caller must
 * pass it on, while a contained 0 is a final answer.
 */
#include "component_entry.h"

#include <algorithm>

#include "component_common.h"

namespace components {

namespace {

qshort count(auto table)
{
    return static_cast<qshort>(table.size());
}

// The table and icon queries of a library that answers them object by
// object; nothing for other messages.
std::optional<qlong> answerObjectTables(
    std::span<const ObjectTables> objects, HINSTANCE module, qlong message, EXTCompInfo* info)
{
    if (message != ECM_GETPROPNAME && message != ECM_GETEVENTNAME && message != ECM_GETMETHODNAME
        && message != ECM_GETCOMPICON)
        return std::nullopt;
    // A null info is treated like an unknown object id, so info is not dereferenced below without
    // a match.
    const auto named = info ? std::find_if(objects.begin(), objects.end(),
                           [&](const ObjectTables& object) { return object.objectId == info->compId; })
                            : objects.end();
    // An unknown object still gets a definite 0 for its icon, which keeps the library-wide icon
    // from being tried; a table query stays open.
    if (named == objects.end())
        return message == ECM_GETCOMPICON ? std::optional<qlong>(0) : std::nullopt;
    const ObjectTables& object = *named;
    switch (message) {
    // Two calls keep the shared rows ahead of the object's own. The answer is 1 even when both
    // tables are empty.
    case ECM_GETPROPNAME:
        if (!object.commonProperties.empty())
            ECOreturnProperties(module, info, object.commonProperties.data(), count(object.commonProperties));
        if (!object.properties.empty())
            ECOreturnProperties(module, info, object.properties.data(), count(object.properties));
        return 1;
    case ECM_GETEVENTNAME:
        if (object.events.empty())
            return std::nullopt;
        return ECOreturnMethodEvents(module, info, object.events.data(), count(object.events));
    case ECM_GETMETHODNAME:
        if (object.methods.empty())
            return 1;
        return ECOreturnMethodEvents(module, info, object.methods.data(), count(object.methods));
    default: // ECM_GETCOMPICON
        return object.iconId ? ECOreturnIcon(module, info, object.iconId) : 0;
    }
}

} // namespace

LibraryDescription describeObjectsLibrary(qshort libraryNameText, qshort storeGroupText, qlong componentKind,
    qlong offeredObjectId, std::span<const ObjectTables> objects)
{
    LibraryDescription library;
    library.libraryNameText = libraryNameText;
    // The object's id doubles as the text id of its name, so the string table must hold the name
    // under that same number.
    library.objectNameText = static_cast<qshort>(offeredObjectId);
    library.componentKind = static_cast<qshort>(componentKind);
    // The default is true, which would answer 0 for every index but 1.
    library.idForFirstIndexOnly = false;
    // The span only refers to the caller's array, which must outlive the description.
    library.objects = objects;
    library.storeGroupText = storeGroupText;
    return library;
}

std::optional<qlong> answerStandardMessage(
    const LibraryDescription& library, qlong message, WPARAM wParam, EXTCompInfo* info)
{
    const HINSTANCE module = moduleHandle();
    if (!library.objects.empty()) {
        // This tests whether an answer is present, not its value, so an icon answer of 0 is
        // returned too.
        if (const std::optional<qlong> answer = answerObjectTables(library.objects, module, message, info))
            return answer;
        // Stops here so that the single tables are not reported for an object that has none of its
        // own. Icon queries never get this far, as the step above always answers them.
        if (message == ECM_GETPROPNAME || message == ECM_GETEVENTNAME || message == ECM_GETMETHODNAME)
            return std::nullopt;
    }
    switch (message) {
    case ECM_GETCOMPLIBINFO:
        return ECOreturnCompInfo(module, info, library.libraryNameText, library.objectCount);
    case ECM_GETCOMPID:
        // Checked before idForFirstIndexOnly, which therefore has no effect here. With
        // objectNameText 1000, index 3 gives text 1000 + 3 - 1 = 1002.
        if (library.objectNameByIndex)
            return ECOreturnCompID(
                module, info, static_cast<qshort>(library.objectNameText + wParam - 1), library.componentKind);
        if (library.idForFirstIndexOnly && wParam != 1)
            return 0;
        return ECOreturnCompID(module, info, library.objectNameText, library.componentKind);
    case ECM_GETPROPNAME:
        if (library.properties.empty())
            return std::nullopt;
        return ECOreturnProperties(module, info, library.properties.data(), count(library.properties));
    case ECM_GETEVENTNAME:
        if (library.events.empty())
            return std::nullopt;
        return ECOreturnMethodEvents(module, info, library.events.data(), count(library.events));
    case ECM_GETMETHODNAME:
        if (library.methods.empty())
            return std::nullopt;
        return ECOreturnMethodEvents(module, info, library.methods.data(), count(library.methods));
    case ECM_GETCONSTNAME:
        // Only the last id decides whether there are constants; the first is passed on as it is.
        if (!library.lastConstantText)
            return std::nullopt;
        return ECOreturnConstants(module, info, library.firstConstantText, library.lastConstantText);
    case ECM_GETCOMPICON:
        if (!library.iconId)
            return std::nullopt;
        // With an icon bound to one object, a query without info or for another object answers 0
        // instead of going to the default procedure.
        if (library.iconObjectId && !(info && info->compId == library.iconObjectId))
            return 0;
        return ECOreturnIcon(module, info, library.iconId);
    case ECM_GETCOMPSTOREGROUP: {
        if (!library.storeGroupText)
            return std::nullopt;
        // The group is named in either case; storeGroupAnswersOne replaces only the answer.
        const qlong named = ECOsetCustomTabName(module, info, library.storeGroupText);
        return library.storeGroupAnswersOne ? 1 : named;
    }
    // Answered even when the version is 0, unlike the fields above, where 0 means there is nothing
    // to give.
    case ECM_GETVERSION:
        return library.version;
    case ECM_ISUNICODE:
        return 1;
    default:
        return std::nullopt;
    }
}

} // namespace components
