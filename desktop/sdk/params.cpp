/*
 * Manages the linked parameter records that hang from an EXTCompInfo: appending, finding by
 * number, counting, marking and freeing. The owner flag set on appending is what later tells
 * ECOmemoryDeletion which records to unlink. Only the failure counter outlives a call.
 */
#include "desktop/params.h"

#include <atomic>
#include <new>

namespace {

std::atomic<qlong> g_failedParamAllocations { 0 };

} // namespace

tag_EXTParamInfo* ECOaddParam(
    EXTCompInfo* eci, EXTfldval* value, qlong id, qshort type, qlong flags, qbyte number, qlong extra)
{
    if (!eci)
        return nullptr;
    auto* record = new (std::nothrow) tag_EXTParamInfo {};
    if (!record) {
        // Reported instead of ignored: the value stays with its wrapper, so
        // nothing leaks and the caller sees the missing result.
        ++g_failedParamAllocations;
        return nullptr;
    }
    record->mId = id;
    record->mTypeFlags = static_cast<qlong>(type) | flags;
    record->mValue = value ? value->getFldVal() : nullptr;
    record->mExtra = extra;
    record->mNumber = number;
    record->mOwnerFlags = kParamAddedByExternal;
    record->mNext = nullptr;
    // The record holds the handle now; a wrapper that still owned it would free the value a first
    // time before ECOmemoryDeletion does.
    if (value)
        value->setDedivOvoa(0);
    tag_EXTParamInfo** link = &eci->mParamFirst;
    while (*link)
        link = &(*link)->mNext;
    *link = record;
    return record;
}

tag_EXTParamInfo* ECOfindParamNum(EXTCompInfo* eci, qlong number)
{
    if (!eci)
        return nullptr;
    for (tag_EXTParamInfo* p = eci->mParamFirst; p; p = p->mNext) {
        if (p->mNumber == static_cast<qbyte>(number))
            return p;
    }
    return nullptr;
}

qshort ECOgetParamCount(EXTCompInfo* eci)
{
    // Counts without gaps from 1, so numbers 1, 2 and 4 give 2. The limit of 255 matters because
    // the lookup cuts numbers to a byte, and 256 would find parameter 0.
    qshort count = 0;
    while (count < 255 && ECOfindParamNum(eci, count + 1))
        ++count;
    return count;
}

void ECOsetParameterChanged(EXTCompInfo* eci, qshort number)
{
    if (tag_EXTParamInfo* p = ECOfindParamNum(eci, number))
        p->mOwnerFlags |= kParamChanged;
}

void ECOmemoryDeletion(EXTCompInfo* eci)
{
    if (!eci)
        return;
    tag_EXTParamInfo** link = &eci->mParamFirst;
    while (tag_EXTParamInfo* record = *link) {
        if (!(record->mOwnerFlags & kParamAddedByExternal)) {
            link = &record->mNext;
            continue;
        }
        if (record->mValue) {
            // Made as owner only so that its destructor frees the value at the end of this block.
            EXTfldval owner(static_cast<fldval*>(record->mValue), true);
        }
        *link = record->mNext;
        delete record;
    }
}

qlong ECOfailedParamAllocations()
{
    return g_failedParamAllocations.load();
}
