// Operations that only the method executive's copy of the value library
// has: the row definition of a value, bytes appended to a text, and the
// types the list commands treat like text.

#ifdef VX_EXECUTIVE_BUILD

#include "executive_seams.h"

#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/rdef.h"

#include <new>

namespace {

// Errors from 100 on mean the definition is unusable (1109: no memory).
constexpr qshort kFirstFatalDefinitionError = 100;

} // namespace

rdeftype* valueRowDefinition(fldval& value, bool copy)
{
    if (value.kind == kStoreRowDefinition && value.data.rdef) {
        if (!copy)
            return value.data.rdef;
        qshort error = 0;
        auto* duplicate = new (std::nothrow) rdeftype(*value.data.rdef, &error);
        if (duplicate && error >= kFirstFatalDefinitionError) {
            delete duplicate;
            duplicate = nullptr;
        }
        return duplicate;
    }
    rdeftype* definition = nullptr;
    qshort error = 0;
    if (value.type == fftBinary || value.type == fftRowDefinition) {
        qlong length = 0;
        const qbyte* bytes = value.getData(length);
        if (bytes && length > 0)
            definition = new (std::nothrow) rdeftype(bytes, length, &error);
    }
    if (!definition && error == 0)
        definition = new (std::nothrow) rdeftype();
    if (!definition)
        return nullptr;
    if (error >= kFirstFatalDefinitionError || !definition->isUsable()) {
        delete definition;
        return nullptr;
    }
    value.reset();
    value.setRdef(definition, qtrue);
    return definition;
}

void appendBytesToText(fldval& value, const qbyte* bytes, qlong length)
{
    if (!bytes || length <= 0)
        return;
    fldval decoded;
    // Neither flag set: the process-wide encoding mode decides.
    decoded.setEncoded(0, bytes, length);
    qlong count = 0;
    const qchar* chars = decoded.charRun(count);
    if (chars && count > 0)
        value.concat(chars, count, kCsetText);
    else
        value.convToChar(qfalse);
}

bool isTextLikeType(qlong type)
{
    return type == fftCharacter || (type >= fftPicture && type <= fftRowDefinition) || type == fftObject;
}

#endif
