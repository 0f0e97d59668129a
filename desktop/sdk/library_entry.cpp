/*
 * Answers the host's standard queries from a LibraryDescription, so an external only has to
 * describe its tables and resource ids. answerStandardQuery picks the field that belongs to the
 * message and passes it to a reply builder, which puts the result into the parameter list of eci.
 * An empty optional means that the description has nothing for the message, while 0 is an answer
 * in its own right. No state is kept between calls; the module handle is read from ECOglobals()
 * each time.
 */
#include "desktop/library_entry.h"

#include "desktop/host_api.h"
#include "desktop/resources.h"

#include <cstring>

namespace desktop {

namespace {

// An exact id wins wherever it stands, because an entry with id 0 is only remembered while the
// scan goes on. With entries 0 and 5, mCompId 5 gets the second and mCompId 7 falls back to the
// first.
const ObjectTables* objectTablesOf(const LibraryDescription& library, const EXTCompInfo* eci)
{
    if (!eci)
        return nullptr;
    const ObjectTables* anyObject = nullptr;
    for (const ObjectTables& object : library.objects) {
        if (object.objectId == eci->mCompId)
            return &object;
        if (object.objectId == 0)
            anyObject = &object;
    }
    return anyObject;
}

qlong replyProperties(void* module, EXTCompInfo* eci, std::span<const ECOproperty> table)
{
    // An empty table goes out as null with count 0; the builder then adds no rows and the answer
    // is still 1.
    return ECOreturnProperties(module, eci, table.empty() ? nullptr : table.data(), static_cast<qshort>(table.size()))
        ? 1
        : 0;
}

qlong replyMethodEvents(void* module, EXTCompInfo* eci, std::span<const ECOmethodEvent> table)
{
    return ECOreturnMethodEvents(module, eci, table.empty() ? nullptr : table.data(), static_cast<qshort>(table.size()))
        ? 1
        : 0;
}

// The object's table a table query asks for, when the description has it.
std::optional<qlong> objectTableAnswer(
    const LibraryDescription& library, void* module, qulong message, EXTCompInfo* eci)
{
    const ObjectTables* object = objectTablesOf(library, eci);
    if (!object)
        return std::nullopt;
    // A matching entry without the wanted table ends in no answer; the entry with id 0 is not
    // tried a second time.
    if (message == ECM_GETPROPNAME && object->properties)
        return replyProperties(module, eci, *object->properties);
    if (message == ECM_GETMETHODNAME && object->methods)
        return replyMethodEvents(module, eci, *object->methods);
    if (message == ECM_GETEVENTNAME && object->events)
        return replyMethodEvents(module, eci, *object->events);
    return std::nullopt;
}

qlong replyText(EXTCompInfo* eci, const char* text, qlong length)
{
    EXTfldval reply;
    reply.setChar(text, length);
    ECOaddParam(eci, &reply);
    return 1;
}

std::optional<qlong> constantPrefixAnswer(const LibraryDescription& library, void* module, EXTCompInfo* eci)
{
    // A literal prefix takes precedence over the string resource.
    if (library.constantPrefix)
        return replyText(eci, library.constantPrefix, static_cast<qlong>(std::strlen(library.constantPrefix)));
    if (library.constantPrefixText == 0)
        return std::nullopt;
    char text[256] = {};
    const qlong length = RESloadString(module, library.constantPrefixText, text, sizeof text);
    return replyText(eci, text, length > 0 ? length : 0);
}

qlong displayNameAnswer(const LibraryDescription& library, void* module, EXTCompInfo* eci)
{
    str255 name;
    RESloadString(module, library.displayNameText, name);
    EXTfldval value;
    value.setChar(name, 255);
    ECOaddParam(eci, &value);
    return 1;
}

} // namespace

std::optional<qlong> answerStandardQuery(
    const LibraryDescription& library, qulong message, uintptr_t wParam, EXTCompInfo* eci)
{
    void* module = ECOglobals().moduleInstance;
    switch (message) {
    case ECM_GETCOMPLIBINFO:
        if (library.nameText == 0)
            return std::nullopt;
        return ECOreturnCompInfo(module, eci, library.nameText, library.infoAnswer);
    case ECM_GETCOMPID: {
        if (library.offeredObjectId == 0)
            return std::nullopt;
        // With offeredIndexInLowWord set, a wParam of 0x00020001 counts as index 1; without it the
        // whole value is compared and refused.
        const uintptr_t index = library.offeredIndexInLowWord ? (wParam & 0xFFFF) : wParam;
        if (index != 1)
            return 0;
        // The object id serves as the name's string resource id too.
        return ECOreturnCompID(module, eci, static_cast<qshort>(library.offeredObjectId), library.offeredKind);
    }
    case ECM_GETPROPNAME:
    case ECM_GETMETHODNAME:
    case ECM_GETEVENTNAME:
        return objectTableAnswer(library, module, message, eci);
    case ECM_GETSTATICOBJECT:
        if (!library.staticMethods)
            return std::nullopt;
        return replyMethodEvents(module, eci, *library.staticMethods);
    case ECM_GETOBJECT:
        if (!library.objectRows)
            return std::nullopt;
        // The rows are one flat array of longs, so 12 longs make 3 objects.
        return ECOreturnObjects(
                   module, eci, library.objectRows->data(), static_cast<qshort>(library.objectRows->size() / 4))
            ? 1
            : 0;
    case ECM_CONSTPREFIX:
        return constantPrefixAnswer(library, module, eci);
    case ECM_GETCONSTNAME:
        // The last id alone decides whether there are constants; a first id of 0 does no harm,
        // since ids without text get no row.
        if (library.lastConstantText == 0)
            return std::nullopt;
        return ECOreturnConstants(module, eci, library.firstConstantText, library.lastConstantText) ? 1 : 0;
    case ECM_GETCOMPICON:
        if (library.iconId == 0)
            return std::nullopt;
        // A set iconObjectId ties the icon to that one object, and a query for another object, or
        // without eci, is answered with 0.
        if (library.iconObjectId != 0 && (!eci || eci->mCompId != library.iconObjectId))
            return 0;
        return ECOreturnIcon(module, eci, library.iconId) ? 1 : 0;
    case ECM_GETDISPLAYNAME:
        if (library.displayNameText == 0)
            return std::nullopt;
        return displayNameAnswer(library, module, eci);
    case ECM_GETVERSION:
        if (library.version == 0)
            return std::nullopt;
        return library.version;
    default:
        return std::nullopt;
    }
}

} // namespace desktop
