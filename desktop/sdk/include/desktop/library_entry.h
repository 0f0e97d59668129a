#pragma once

// The skeleton of a desktop external's entry procedure: a description of
// the library answers the queries every library answers alike (the
// library's and the offered object's names, the tables of each object, the
// constants and their prefix, the static methods, the object list, the
// icon, the display name and the version), and one macro exports the
// procedure behind the no-throw wrapper that keeps exceptions inside the
// library. What is left in a library's own procedure is its objects' life
// and the messages only they answer.

#include "desktop/desktop_records.h"
#include "desktop/params.h"

#include "common/guarded.h"

#include <optional>
#include <span>

namespace desktop {

// The tables of one object. A table that is not given leaves its query to
// the library's procedure; a given table, even an empty one, is the answer.
struct ObjectTables {
    qlong objectId = 0;
    std::optional<std::span<const ECOproperty>> properties {};
    std::optional<std::span<const ECOmethodEvent>> methods {};
    std::optional<std::span<const ECOmethodEvent>> events {};
};

struct LibraryDescription {
    // ECM_GETCOMPLIBINFO: the library's name text (none when 0: left to the
    // procedure), and the answer (the number the runtime reads beside the
    // name).
    qshort nameText = 0;
    qshort infoAnswer = 0;
    // ECM_GETCOMPID: the object offered to the runtime's object list (none
    // when 0) and its kind flags, which are also the answer. Only index 1
    // is described; the index is wParam, or its low word when set.
    qlong offeredObjectId = 0;
    qshort offeredKind = 0;
    bool offeredIndexInLowWord = false;
    // The tables of each object (ECM_GETPROPNAME, ECM_GETMETHODNAME,
    // ECM_GETEVENTNAME); an entry with object id 0 serves every object not
    // listed by its id; an object not served leaves them to the procedure.
    std::span<const ObjectTables> objects {};
    // ECM_GETSTATICOBJECT: the library's static methods (none: left to the
    // procedure).
    std::optional<std::span<const ECOmethodEvent>> staticMethods {};
    // ECM_GETOBJECT: four longs per object (id, name text, flags, group
    // text); none: left to the procedure.
    std::optional<std::span<const qlong>> objectRows {};
    // ECM_CONSTPREFIX: the prefix as text, or the id of the string that
    // holds it; neither: left to the procedure.
    const char* constantPrefix = nullptr;
    qlong constantPrefixText = 0;
    // ECM_GETCONSTNAME: the constants' text ids (none when the last is 0).
    qlong firstConstantText = 0;
    qlong lastConstantText = 0;
    // ECM_GETCOMPICON: the icon (none when 0), for that object only (any
    // when 0); another object's query answers 0.
    qshort iconId = 0;
    qlong iconObjectId = 0;
    // ECM_GETDISPLAYNAME: the text of the library's display name (none: left
    // to the procedure).
    qlong displayNameText = 0;
    // ECM_GETVERSION: the version (none when 0: left to the procedure).
    qlong version = 0;
};

// The answer to a query the description answers; nothing for any other
// message, which the library's procedure answers.
std::optional<qlong> answerStandardQuery(
    const LibraryDescription& library, qulong message, uintptr_t wParam, EXTCompInfo* eci);

// The id a property or method message names: its first parameter's, 0
// without one.
inline qlong messageIdOf(const EXTCompInfo* eci)
{
    return eci && eci->mParamFirst ? eci->mParamFirst->mId : 0;
}

} // namespace desktop

// Exports `procedure` as the library's entry procedure `name` (the name
// string 31000 gives); only this symbol leaves the library. The SDK's
// callbacks are set up first. No exception leaves the library: anything
// thrown inside (out of memory in practice) answers 0, the neutral answer
// (not handled, nothing given) of every message.
#define VX_DESKTOP_ENTRY(name, procedure)                                                                              \
    extern "C" __attribute__((visibility("default"))) qlong name(                                                      \
        void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)                             \
    {                                                                                                                  \
        return vxguard::guarded(qlong { 0 }, [&]() -> qlong {                                                          \
            ECOsetupCallbacks(window, eci, nullptr);                                                                   \
            return procedure(window, message, wParam, lParam, eci);                                                    \
        });                                                                                                            \
    }
