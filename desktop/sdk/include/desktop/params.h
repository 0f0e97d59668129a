#pragma once

// Parameters, replies and the object registry of a desktop external.
//
// Parameter 0 of a message is its result, 1..n its arguments. Records the
// external adds carry the flag 0x40 and are freed (with their values) after
// the call by ECOmemoryDeletion; records of the host are never touched.

#include "desktop/extfldval.h"

#include <mutex>

// ---------------------------------------------------------------- parameters

// Appends a record with flag 0x40; the record takes over the value's handle
// and the wrapper stops owning it. Null when the record cannot be allocated
// (the value then stays with the wrapper).
tag_EXTParamInfo* ECOaddParam(EXTCompInfo* eci, EXTfldval* value, qlong id = 0, qshort type = 0, qlong flags = 0,
    qbyte number = 0, qlong extra = 0);
tag_EXTParamInfo* ECOfindParamNum(EXTCompInfo* eci, qlong number);
qshort ECOgetParamCount(EXTCompInfo* eci);
void ECOsetParameterChanged(EXTCompInfo* eci, qshort number);
void ECOmemoryDeletion(EXTCompInfo* eci);
// Allocations of parameter records that failed since the process started.
qlong ECOfailedParamAllocations();

// ---------------------------------------------------------------- replies

struct ECOproperty {
    qlong propertyId;
    qlong nameResource;
    qlong dataType;
    qlong flags;
    qlong flags2;
    qlong firstConstant;
    qlong lastConstant;
};

struct ECOmethodParam {
    qlong nameResource;
    qlong dataType;
    qlong flags;
    qlong flags2;
};

struct ECOmethodEvent {
    qlong id;
    qlong nameResource;
    qlong returnType;
    qlong parameterCount;
    const ECOmethodParam* parameters;
    qlong flags;
    qlong flags2;
};

qlong ECOreturnCompInfo(void* hinstance, EXTCompInfo* eci, qshort nameResource, qshort answer);
qlong ECOreturnCompID(void* hinstance, EXTCompInfo* eci, qshort nameResource, qshort answer);
bool ECOreturnIcon(void* hinstance, EXTCompInfo* eci, qshort bitmapId);
bool ECOreturnConstants(void* hinstance, EXTCompInfo* eci, qlong first, qlong last);
// `table` holds 4 longs per object: id, name resource, flags, group resource.
bool ECOreturnObjects(void* hinstance, EXTCompInfo* eci, const qlong* table, qshort count);
bool ECOreturnProperties(void* hinstance, EXTCompInfo* eci, const ECOproperty* table, qshort count);
bool ECOreturnMethodEvents(void* hinstance, EXTCompInfo* eci, const ECOmethodEvent* table, qshort count);

// ---------------------------------------------------------------- registry

// The one lock of the SDK: re-entrant, initialised at every entry call (and
// by whoever needs it before the first one), never deleted.
class RegistryLock {
public:
    static void initialise();
    static bool initialised();
    static void enter();
    static void leave();
};

// Enters the lock when constructed, leaves it when destroyed; at most once
// each.
class RegistryLockGuard {
public:
    RegistryLockGuard();
    ~RegistryLockGuard();
    void release();
    RegistryLockGuard(const RegistryLockGuard&) = delete;
    RegistryLockGuard& operator=(const RegistryLockGuard&) = delete;

private:
    bool m_held;
};

// Registers the item under (instance key, object key) unless the pair is
// registered already. False when the registry could not allocate its node.
bool ECOinsertObject(qlong instanceKey, qlong objectKey, void* object);
// The item under the pair; an instance key of 0 matches every group.
void* ECOfindObject(qlong instanceKey, qlong objectKey);
// Unregisters the pair and answers its item (the caller deletes it).
void* ECOremoveObject(qlong instanceKey, qlong objectKey);
// Number of instance groups (tests look at node clean-up).
qlong ECOregistryGroupCount();
