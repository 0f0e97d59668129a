#include "instance/executive_bridge.h"

#include <cstring>
#include <new>
#include <vector>

#include "components/component_library.h"
#include "handles/handle.h"
#include "instance/runtime_lock.h"
#include "instance/tulb_inst.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/string_utilities.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/value_object_hooks.h"

namespace {

// tulbmain's string holding the executive's file name ("TULBEXEC").
constexpr qlong kExecutiveNameString = 31001;

// The chain of links (its head) and the loaded executive with the one
// component record used for every call. All three are touched only under
// the runtime lock.
TULBexecLink* g_chain = nullptr;
tTULBlib* g_executive = nullptr;
EXTCompInfo* g_compInfo = nullptr;

// The link that executive values go through: the current instance's, or
// any while none is current (the library is process-wide).
TULBexecLink* valueLink()
{
    TULBexecLink* link = currentExecLink();
    return link && link->block ? link : g_chain;
}

// tulbmain's value cells that hold something of the executive (an item,
// or a value the executive flags) ask the executive to let go of it
// (request 11), to copy it (10) and for its bytes (8, into 80 bytes and
// then, when those do not hold them, into 30000).
void executiveRelease(fldval& cell)
{
    TULBexecLink* link = valueLink();
    TULBexecBlock* block = execBlock(link);
    if (!block)
        return;
    TULBclaim claim(link->instance);
    block->value = &cell;
    execSend(link, cTULBexecRelease);
    block->value = nullptr;
}

bool executiveCopy(fldval& target, const fldval& source)
{
    TULBexecLink* link = valueLink();
    TULBexecBlock* block = execBlock(link);
    if (!block)
        return false;
    TULBclaim claim(link->instance);
    target.assignRef(source);
    block->value = &target;
    const bool copied = execSend(link, cTULBexecOwnCopy) != 0;
    block->value = nullptr;
    return copied;
}

bool executiveFetchBytes(fldval& cell, handle& out)
{
    TULBexecLink* link = valueLink();
    TULBexecBlock* block = execBlock(link);
    if (!block || !cell.data.object)
        return false;
    TULBclaim claim(link->instance);
    for (const qlong capacity : { qlong { 80 }, qlong { 30000 } }) {
        std::vector<qbyte> buffer(static_cast<size_t>(capacity));
        qlong length = 0;
        block->item = cell.data.object;
        block->capacity = capacity;
        block->buffer = buffer.data();
        block->lengthOut = &length;
        const qlong fitted = execSend(link, cTULBexecItemToBytes);
        block->item = nullptr;
        block->buffer = nullptr;
        block->lengthOut = nullptr;
        if (fitted == 0 || length < 0 || length > capacity)
            continue;
        if (!out.setSize(length))
            return false;
        // The cell's writer takes the used length.
        out.setLen(length);
        if (length > 0)
            std::memcpy(out.data(), buffer.data(), static_cast<size_t>(length));
        return true;
    }
    return false;
}

// A cell of stored type 18 read from a packed row: the executive rebuilds
// its value from the bytes (request 9); the value then holds what the
// executive made of them (an empty reference for bytes it cannot read).
bool executiveRebuild(fldval& cell, const qbyte* bytes, qlong length)
{
    TULBexecLink* link = valueLink();
    TULBexecBlock* block = execBlock(link);
    if (!block || !bytes || length <= 0)
        return false;
    TULBclaim claim(link->instance);
    qlong position = 0;
    block->value = &cell;
    block->buffer = const_cast<qbyte*>(bytes);
    block->length = length;
    block->position = &position;
    const bool rebuilt = execSend(link, cTULBexecBytesToItem) != 0;
    block->value = nullptr;
    block->buffer = nullptr;
    block->length = 0;
    block->position = nullptr;
    return rebuilt;
}

void loadExecutive(tTULBinst* inst)
{
    if (g_executive)
        return;
    // The name comes from the library's own string table, which stays as
    // it is while the library is loaded: the executive is loaded again
    // after every last instance, but its name is read once.
    static const str255 name = [] {
        str255 read;
        rstr(kExecutiveNameString, read);
        return read;
    }();
    tTULBlib* record = acquireLibrary(inst, name, true);
    if (record && !record->module) {
        // Not there, no entry, or refused: the record goes again and no
        // executive is used.
        releaseLibrary(record);
        record = nullptr;
    }
    g_executive = record;
    if (g_executive && !g_compInfo)
        g_compInfo = new (std::nothrow) EXTCompInfo();
    if (g_executive)
        fldvalSetExecutiveOperations({ executiveRelease, executiveCopy, executiveFetchBytes, executiveRebuild });
}

void unloadExecutive()
{
    // Without the library executive values are held as they are.
    fldvalSetExecutiveOperations(FldvalExecutiveOperations {});
    if (g_executive) {
        // The loader sends the disconnect message and frees the library.
        releaseLibrary(g_executive);
        g_executive = nullptr;
    }
    if (g_compInfo) {
        freeAllParams(*g_compInfo);
        delete g_compInfo;
        g_compInfo = nullptr;
    }
}

} // namespace

TULBexecBlock* execBlock(TULBexecLink* link)
{
    return link ? link->block : nullptr;
}

qlong execSend(TULBexecLink* link, qlong code)
{
    if (!link || !link->block)
        return 0;
    TULBclaim claim(link->instance);
    if (!g_executive || !g_executive->proc)
        return 0;
    return sendToLibrary(*g_executive, nullptr, code, 0, reinterpret_cast<LPARAM>(link->block), g_compInfo);
}

bool execResume(TULBexecLink* link)
{
    TULBexecBlock* block = execBlock(link);
    if (!block)
        return false;
    TULBclaim claim(link->instance);
    block->resultByte = 0;
    execSend(link, cTULBexecResume);
    return block->resultByte != 0;
}

TULBexecLink* execLinkCreate(tTULBinst& inst)
{
    {
        TULBclaim claim(nullptr);
        loadExecutive(&inst);
        // Without an executive the instance keeps no link: every code then
        // answers 0 without a call, and the callers that ask whether an
        // executive is present see none.
        if (!g_executive)
            return nullptr;
    }
    auto* link = new (std::nothrow) TULBexecLink();
    if (!link) {
        TULBclaim claim(nullptr);
        if (!g_chain)
            unloadExecutive();
        return nullptr;
    }
    link->instance = &inst;
    // Without a block the link exists but sends nothing.
    link->block = new (std::nothrow) TULBexecBlock();
    {
        TULBclaim claim(nullptr);
        link->next = g_chain;
        if (g_chain)
            g_chain->previous = link;
        g_chain = link;
    }
    execSend(link, cTULBexecOpen);
    return link;
}

void execLinkDestroy(TULBexecLink* link)
{
    if (!link)
        return;
    execSend(link, cTULBexecClose);
    {
        TULBclaim claim(nullptr);
        if (link->previous)
            link->previous->next = link->next;
        else if (g_chain == link)
            g_chain = link->next;
        if (link->next)
            link->next->previous = link->previous;
        if (!g_chain)
            unloadExecutive();
    }
    delete link->block;
    delete link;
}

bool execEvent(TULBexecLink* link, tTULBform* form, tTULBobj* object, qlong eventCode, strxxx* text, lsttype* list,
    const qkey& key, bool* discarded)
{
    if (discarded)
        *discarded = false;
    TULBexecBlock* block = execBlock(link);
    if (!block)
        return false;
    TULBclaim claim(link->instance);
    // Set immediately before the call: calls nest and may reuse the block.
    block->form = form;
    block->object = object;
    block->eventCode = eventCode;
    block->eventText = text;
    block->eventList = list;
    block->key = key;
    block->resultByte = 0;
    const qlong handled = execSend(link, cTULBexecEvent);
    if (discarded)
        *discarded = block->resultByte != 0;
    block->eventText = nullptr;
    block->eventList = nullptr;
    return handled != 0;
}

void execServerResult(TULBexecLink* link, tTULBform* form, tTULBobj* object, qlong threadSerial, lsttype* result)
{
    TULBexecBlock* block = execBlock(link);
    if (!block)
        return;
    TULBclaim claim(link->instance);
    block->form = form;
    block->object = object;
    block->threadSerial = threadSerial;
    block->resultList = result;
    execSend(link, cTULBexecServerResult);
    block->resultList = nullptr;
}

bool execNotationPath(TULBexecLink* link, tTULBform* form, fldval& value, fldval& text)
{
    TULBexecBlock* block = execBlock(link);
    if (!block)
        return false;
    TULBclaim claim(link->instance);
    block->form = form;
    block->object = nullptr;
    block->value = &value;
    block->pointer = &text;
    block->resultByte = 0;
    const bool written = execSend(link, cTULBexecNotationPath) != 0 && block->resultByte != 0;
    block->value = nullptr;
    block->pointer = nullptr;
    return written;
}

void execTaskDefinitions(TULBexecLink* link, fldval* value)
{
    TULBexecBlock* block = execBlock(link);
    if (!block)
        return;
    TULBclaim claim(link->instance);
    block->value = value;
    execSend(link, cTULBexecTaskDefinitions);
    block->value = nullptr;
}

void execConstants(TULBexecLink* link, fldval* constants, strxxx* prefix)
{
    TULBexecBlock* block = execBlock(link);
    if (!block)
        return;
    TULBclaim claim(link->instance);
    block->value = constants;
    block->buffer = prefix;
    execSend(link, cTULBexecConstants);
    block->value = nullptr;
    block->buffer = nullptr;
}
