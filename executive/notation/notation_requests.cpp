/*
 * Answers the requests by which tulbmain exchanges notation items with the executive, all passed
 * through one block that holds both input and output. notationRequest picks the handler by code,
 * and the handlers fill the block's fields. Some handlers return 1 even when they found nothing
 * and put the real answer in resultByte or in an empty item reference, so a caller must know which
 * of the two to look at. Items made here are given to the block's value, which then owns them.
 */
#include "notation/notation_requests.h"

#include <string>
#include <vector>

#include "notation/notation_form.h"
#include "notation/notation_item.h"
#include "tulbmain/fldval.h"
#include "tulbmain/tulb_executive.h"

namespace {

// Starts from the location of the running method and replaces form and object only together: an
// object without a form in the block is ignored.
MethodLocation locationOf(const TULBexecBlock& block)
{
    MethodLocation location = currentLocation();
    if (block.form) {
        location.form = block.form;
        location.object = block.object;
    }
    return location;
}

qlong itemToBytes(TULBexecBlock& block)
{
    block.resultByte = 0;
    // The length is cleared first, so that a failed request never leaves an old length behind for
    // the caller to trust.
    if (block.lengthOut)
        *block.lengthOut = 0;
    // The address comes from outside and may be that of a destroyed item. It is looked up among
    // the live items before the cast, since even reading its kind would be wrong otherwise.
    if (!notationItemIsLive(block.item))
        return 0;
    auto* item = static_cast<tNotationItem*>(block.item);
    qlong length = 0;
    const bool ok = notationToBytes(item, locationOf(block), block.capacity, static_cast<qbyte*>(block.buffer), length);
    if (ok && block.lengthOut)
        *block.lengthOut = length;
    block.resultByte = ok ? 1 : 0;
    // tulbmain tries a larger buffer when the bytes did not fit.
    return ok ? 1 : 0;
}

// Returns 1 in each case; bytes that form no path show as an empty item reference in the value.
qlong bytesToItem(TULBexecBlock& block)
{
    if (!block.value)
        return 1;
    fldval& value = *block.value;
    if (!block.buffer) {
        setEmptyItemReference(value);
        return 1;
    }
    qlong start = block.position ? *block.position : 0;
    tNotationItem* item = nullptr;
    // The block's length is the end of the buffer and not a count from the position: position 10
    // with length 50 reads bytes 10 to 49. The caller's position moves only when a path was read.
    if (notationFromBytes(item, locationOf(block), static_cast<const qbyte*>(block.buffer), start, block.length)) {
        if (block.position)
            *block.position = start;
        // The value owns the item it was given: nothing else would free it.
        setItemReference(value, item, true);
    } else {
        setEmptyItemReference(value);
    }
    return 1;
}

qlong itemOwner(TULBexecBlock& block)
{
    block.resultByte = 0;
    tNotationItem* item = block.value ? itemOfValue(*block.value) : nullptr;
    // The kind must be tested before the cast, since only a form object item has the fields read
    // below.
    if (!item || item->kind != kItemFormObject)
        return 1;
    auto* formItem = static_cast<tFormObjectItem*>(item);
    // An item can outlive what it names, so its form and object are handed out only when both
    // still pass their checks.
    if (!formItem->liveForm() || !formItem->objectAlive())
        return 1;
    block.form = formItem->form;
    block.object = formItem->object;
    block.resultByte = 1;
    return 1;
}

qlong clientPath(TULBexecBlock& block)
{
    block.resultByte = 0;
    if (!block.value)
        return 0;
    const MethodLocation location = locationOf(block);
    tNotationItem* item = itemOfValue(*block.value);
    // A reference still held as its path bytes (read from a packed row
    // without the executive) is read into an item of its own first.
    fldval held;
    if (!item && block.value->type == fftItemReference && block.value->kind != kStoreExecItem) {
        // The bytes are turned into an item in a copy, which leaves the caller's value as it was.
        // The copy owns the new item and stands outside the block so that it lasts until the path
        // text is written.
        held.assignRef(*block.value);
        held.makeOwnCopy();
        materializeItemReference(held, location);
        item = itemOfValue(held);
    }
    // A value item holds a plain value and has no place in the notation, so there is no path to
    // give.
    if (!item || item->kind == kItemValue)
        return 0;
    // The output value is optional: without it the request only tells whether the value has a
    // path.
    if (block.pointer)
        notationClientPath(item, location, *static_cast<fldval*>(block.pointer));
    block.resultByte = 1;
    return 1;
}

qlong itemForObject(TULBexecBlock& block)
{
    block.resultByte = 0;
    if (!block.form || !block.value)
        return 0;
    // Without an object the item stands for the form itself and gets the id kAttrThisForm; with
    // one its id is 0. The block's value owns the item.
    tNotationItem* item = makeFormObjectItem(block.form, block.object, 0, nullptr, block.object ? 0 : kAttrThisForm);
    setItemReference(*block.value, item, true);
    block.resultByte = item ? 1 : 0;
    return 1;
}

} // namespace

// Walks from the leaf to the root and puts each step in front of the text so far. For an item with
// id 5 below one with id 12 below the root, the text grows from ".[5]" to ".[12].[5]" and ends as
// "$clientnotation.[12].[5]". At most 255 items are visited.
void notationClientPath(tNotationItem* item, const MethodLocation& location, fldval& result)
{
    std::vector<qchar> text;
    int steps = 0;
    for (tNotationItem* at = item; at && steps < 255; at = at->validParent(), ++steps) {
        // "$clientnotation" stands for the root itself.
        if (at->kind == kItemRoot)
            continue;
        std::vector<qchar> step { '.' };
        if (at->id != 0) {
            step.push_back('[');
            // Ids are signed, and the cast writes a negative one as its unsigned value, so no
            // minus sign gets between the brackets.
            for (char c : std::to_string(static_cast<qushort>(at->id)))
                step.push_back(static_cast<qchar>(c));
            step.push_back(']');
        } else {
            fldval name;
            qbyte hasName = 0;
            qbyte computed = 0;
            at->text(location, name, hasName, computed, 0);
            const std::vector<qchar> chars = textOfValue(name);
            // A step without a name or text (a call) adds nothing: the
            // path ends at what it calls.
            if (chars.empty() && !hasName)
                continue;
            step.insert(step.end(), chars.begin(), chars.end());
        }
        text.insert(text.begin(), step.begin(), step.end());
    }
    static const char kPrefix[] = "$clientnotation";
    // The array's size includes its closing zero, which must not become part of the text.
    text.insert(text.begin(), kPrefix, kPrefix + sizeof kPrefix - 1);
    setTextValue(result, text.data(), static_cast<qlong>(text.size()));
}

qlong notationRequest(qlong code, TULBexecBlock& block)
{
    switch (code) {
    case cTULBexecItemToBytes:
        return itemToBytes(block);
    case cTULBexecBytesToItem:
        return bytesToItem(block);
    case cTULBexecOwnCopy:
        // Storage kinds below kStoreRowColumn are left alone; only the kinds from there on are
        // made independent of where they came from.
        if (block.value && block.value->kind >= kStoreRowColumn)
            block.value->makeOwnCopy();
        return 1;
    case cTULBexecRelease:
        if (block.value)
            block.value->release();
        return 1;
    case cTULBexecItemOwner:
        return itemOwner(block);
    case cTULBexecNotationPath:
        return clientPath(block);
    case cTULBexecItemForObject:
        return itemForObject(block);
    default:
        return 0;
    }
}
