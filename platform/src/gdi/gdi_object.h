#pragma once

// The common side of every drawing object (pen, brush, bitmap, region,
// palette, font, device context): its handle kind, the stock flag, and the
// selection count that defers DeleteObject while a device context (or one
// of its saved states) still holds the object.
//
// Object kinds that live outside this folder (fonts) register hooks so that
// GetObject, GetStockObject and the default selection of a new device
// context reach their code; SelectObject and DeleteObject need no hook, the
// bookkeeping here is the same for every kind.

#include "vx/win_gdi.h"

#include "../futex_lock.h"
#include "../handle_table.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace vx::gdi {

// Handle kinds of the drawing layer; the window layer uses 24 to 31.
enum ObjectKind : uint32_t {
    KindDc = 16,
    KindBitmap = 17,
    KindPen = 18,
    KindBrush = 19,
    KindRegion = 20,
    KindPalette = 21,
    KindFont = 22,
    KindLastDrawing = 23,
};

class GdiObject : public KernelObject {
public:
    explicit GdiObject(uint32_t kind)
        : m_kind(kind)
    {
    }

    uint32_t kind() const { return m_kind; }
    // The handle while the object is in the handle table.
    HGDIOBJ handle() const { return m_handle; }

    // Stock objects are made once and never deleted.
    bool stock() const { return m_stock; }
    void markStock() { m_stock = true; }

private:
    friend class SelectedObject;
    friend HGDIOBJ insertObject(std::shared_ptr<GdiObject> object);
    friend BOOL deleteObject(HGDIOBJ handle);

    uint32_t m_kind;
    HGDIOBJ m_handle = nullptr;
    bool m_stock = false;
    std::atomic<int> m_selections { 0 };
    std::atomic<bool> m_deletePending { false };
};

// One lock for all drawing objects and device contexts. Every entry point
// that reads or changes a device context or an object takes it; it is
// recursive, so helpers may take it again.
extern constinit FutexRecursiveMutex g_gdiMutex;
inline FutexRecursiveMutex& gdiMutex()
{
    return g_gdiMutex;
}
using GdiLock = std::lock_guard<FutexRecursiveMutex>;

// Puts an object into the handle table: its handle, or null when the table
// is full (last error ERROR_NOT_ENOUGH_MEMORY).
HGDIOBJ insertObject(std::shared_ptr<GdiObject> object);
// The live object of a handle if it has the kind, else null.
std::shared_ptr<GdiObject> findObject(HGDIOBJ handle, uint32_t kind);
// The live object of a handle of any drawing kind (16-23), else null.
std::shared_ptr<GdiObject> findAnyObject(HGDIOBJ handle);
template <typename T> std::shared_ptr<T> findObjectAs(HGDIOBJ handle, uint32_t kind)
{
    return std::static_pointer_cast<T>(findObject(handle, kind));
}
// DeleteObject for any kind: stock objects stay, selected ones are removed
// from the handle table when their last selection ends.
BOOL deleteObject(HGDIOBJ handle);

// A selection slot of a device context state: holds the object alive and
// counted as selected. Copying the slot (SaveDC) counts another selection;
// when the last one ends on an object whose deletion was deferred, its
// handle is removed.
class SelectedObject {
public:
    SelectedObject() = default;
    explicit SelectedObject(std::shared_ptr<GdiObject> object);
    SelectedObject(const SelectedObject& other);
    SelectedObject& operator=(const SelectedObject& other);
    SelectedObject(SelectedObject&& other) noexcept;
    SelectedObject& operator=(SelectedObject&& other) noexcept;
    ~SelectedObject();

    HGDIOBJ handle() const { return m_object ? m_object->handle() : nullptr; }
    GdiObject* get() const { return m_object.get(); }
    const std::shared_ptr<GdiObject>& object() const { return m_object; }
    template <typename T> T* as() const { return static_cast<T*>(m_object.get()); }
    explicit operator bool() const { return m_object != nullptr; }

private:
    void release();

    std::shared_ptr<GdiObject> m_object;
};

class Dc;

// Hooks of an object kind implemented elsewhere. Any hook may be null.
struct ObjectKindHooks {
    // The OBJ_ value GetObjectType returns (OBJ_FONT).
    DWORD objectType = 0;
    // GetObjectW / GetObjectA: bytes written, or the size needed when the
    // buffer is null; 0 on error.
    int (*getObjectW)(GdiObject& object, int size, void* buffer) = nullptr;
    int (*getObjectA)(GdiObject& object, int size, void* buffer) = nullptr;
    // GetStockObject for the indices of the kind (the stock fonts); null
    // for an index it does not have.
    HGDIOBJ (*stockObject)(int index) = nullptr;
    // The object a new device context starts with (the system font).
    HGDIOBJ (*defaultObject)() = nullptr;
    // Called after the object was selected into a device context.
    void (*selected)(Dc& dc, GdiObject& object) = nullptr;
};

// Registers the hooks of a kind (from a static initialiser is fine).
void registerObjectKind(uint32_t kind, const ObjectKindHooks& hooks);
// The hooks of a kind, or null.
const ObjectKindHooks* objectKindHooks(uint32_t kind);

} // namespace vx::gdi
