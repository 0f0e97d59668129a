#include "gdi_object.h"

#include "vx/win_error.h"

#include <array>
#include <atomic>

namespace vx::gdi {

constinit FutexRecursiveMutex g_gdiMutex;

HGDIOBJ insertObject(std::shared_ptr<GdiObject> object)
{
    if (!object)
        return nullptr;
    GdiObject* raw = object.get();
    uint32_t id = handles::insert(raw->kind(), std::move(object));
    if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    raw->m_handle = vxHandleFromId(id);
    return raw->m_handle;
}

std::shared_ptr<GdiObject> findObject(HGDIOBJ handle, uint32_t kind)
{
    if (!handle)
        return nullptr;
    return std::static_pointer_cast<GdiObject>(handles::find(kind, vxHandleId(handle)));
}

std::shared_ptr<GdiObject> findAnyObject(HGDIOBJ handle)
{
    if (!handle)
        return nullptr;
    uint32_t kind = 0;
    auto object = handles::findAny(vxHandleId(handle), &kind);
    if (!object || kind < KindDc || kind > KindLastDrawing)
        return nullptr;
    return std::static_pointer_cast<GdiObject>(object);
}

BOOL deleteObject(HGDIOBJ handle)
{
    auto object = findAnyObject(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (object->kind() == KindDc)
        return FALSE;
    if (object->stock())
        return TRUE;
    // Mark first, then look at the count: a selection that ends at the same
    // time sees the mark and removes the handle itself.
    object->m_deletePending = true;
    if (object->m_selections.load() == 0)
        handles::remove(object->kind(), vxHandleId(handle));
    return TRUE;
}

SelectedObject::SelectedObject(std::shared_ptr<GdiObject> object)
    : m_object(std::move(object))
{
    if (m_object)
        ++m_object->m_selections;
}

SelectedObject::SelectedObject(const SelectedObject& other)
    : m_object(other.m_object)
{
    if (m_object)
        ++m_object->m_selections;
}

SelectedObject& SelectedObject::operator=(const SelectedObject& other)
{
    if (this != &other) {
        SelectedObject copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SelectedObject::SelectedObject(SelectedObject&& other) noexcept
    : m_object(std::move(other.m_object))
{
    other.m_object.reset();
}

SelectedObject& SelectedObject::operator=(SelectedObject&& other) noexcept
{
    if (this != &other) {
        release();
        m_object = std::move(other.m_object);
        other.m_object.reset();
    }
    return *this;
}

SelectedObject::~SelectedObject()
{
    release();
}

void SelectedObject::release()
{
    if (!m_object)
        return;
    if (--m_object->m_selections == 0 && m_object->m_deletePending.load() && m_object->m_handle)
        handles::remove(m_object->kind(), vxHandleId(m_object->m_handle));
    m_object.reset();
}

namespace {

// The hooks of each kind, read without the drawing lock: every selection
// and every new context looks them up. A registration publishes a copy that
// stays for the life of the process, so a reader never sees one half-written
// or freed.
std::array<std::atomic<const ObjectKindHooks*>, KindLastDrawing + 1>& hookTable()
{
    static std::array<std::atomic<const ObjectKindHooks*>, KindLastDrawing + 1> table {};
    return table;
}

} // namespace

void registerObjectKind(uint32_t kind, const ObjectKindHooks& hooks)
{
    if (kind < KindDc || kind > KindLastDrawing)
        return;
    // Never freed: a reader may still hold an earlier copy.
    hookTable()[kind].store(new ObjectKindHooks(hooks), std::memory_order_release);
}

const ObjectKindHooks* objectKindHooks(uint32_t kind)
{
    if (kind < KindDc || kind > KindLastDrawing)
        return nullptr;
    return hookTable()[kind].load(std::memory_order_acquire);
}

} // namespace vx::gdi
