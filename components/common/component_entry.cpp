#include "component_entry.h"

#include "component_common.h"

namespace components {

std::optional<qlong> answerStandardMessage(
    const LibraryDescription& library, qlong message, WPARAM wParam, EXTCompInfo* info)
{
    const HINSTANCE module = moduleHandle();
    auto count = [](auto table) { return static_cast<qshort>(table.size()); };
    switch (message) {
    case ECM_GETCOMPLIBINFO:
        return ECOreturnCompInfo(module, info, library.libraryNameText, library.objectCount);
    case ECM_GETCOMPID:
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
        if (!library.lastConstantText)
            return std::nullopt;
        return ECOreturnConstants(module, info, library.firstConstantText, library.lastConstantText);
    case ECM_GETCOMPICON:
        if (!library.iconId)
            return std::nullopt;
        if (library.iconObjectId && !(info && info->compId == library.iconObjectId))
            return 0;
        return ECOreturnIcon(module, info, library.iconId);
    case ECM_GETCOMPSTOREGROUP: {
        if (!library.storeGroupText)
            return std::nullopt;
        const qlong named = ECOsetCustomTabName(module, info, library.storeGroupText);
        return library.storeGroupAnswersOne ? 1 : named;
    }
    case ECM_GETVERSION:
        return library.version;
    case ECM_ISUNICODE:
        return 1;
    default:
        return std::nullopt;
    }
}

} // namespace components
