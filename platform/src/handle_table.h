#pragma once

// Internal side of the handle table: kernel objects are reference counted,
// so that an object stays valid for a thread that is using it while another
// thread closes its last handle.

#include "vx/handles.h"

#include <memory>

namespace vx {

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

namespace handles {

// A new id for the object, or 0 when the table is full.
uint32_t insert(uint32_t kind, std::shared_ptr<KernelObject> object);
// The object of a live id of the kind, or null.
std::shared_ptr<KernelObject> find(uint32_t kind, uint32_t id);
// As find, without taking a reference: the pointer stays valid only while
// the caller keeps the id from being removed by other means (windows: the
// user lock, under which every window leaves the table).
KernelObject* findBorrowed(uint32_t kind, uint32_t id);
// Any kind: the object and its kind of a live id.
std::shared_ptr<KernelObject> findAny(uint32_t id, uint32_t* kind);
// Removes the id; false when it was not live or of another kind.
bool remove(uint32_t kind, uint32_t id);

template <typename T> std::shared_ptr<T> get(uint32_t kind, HANDLE handle)
{
    return std::static_pointer_cast<T>(find(kind, vxHandleId(handle)));
}

} // namespace handles
} // namespace vx
