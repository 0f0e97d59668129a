#pragma once

// The tab strip's own forms of two SDK services: an object registry of two
// separate lists of instance nodes (chosen by bit 0x8000 of a flags
// argument, without a lock) whose calls read the instance key from the
// component record, and ECOsendEvent, which sends an event with a list of
// values.

#include "desktop/sdk.h"

#include <cstdint>

constexpr qlong kRegistrySecondList = 0x8000;

// Instance key 0 (or no record) in a search matches any instance node. An
// insert of a registered pair does nothing and answers false; a new
// instance node goes first, a new item first in its node. A removal frees
// an instance node that becomes empty and answers the object.
bool ketterlInsertObject(EXTCompInfo* eci, intptr_t objectKey, void* object, qlong flags);
void* ketterlFindObject(EXTCompInfo* eci, intptr_t objectKey, qlong flags);
void* ketterlRemoveObject(EXTCompInfo* eci, intptr_t objectKey, qlong flags);

// Sends event `eventId` for `window` with `count` values as parameters 1 to
// count (the caller keeps the values) through the component table's slot 4
// and answers the low byte of the host's answer.
qbyte ECOsendEvent(void* window, qlong eventId, EXTfldval** values, qshort count, qbyte flag);
