#include "handle_table.h"

#include "futex_lock.h"

#include "vx/win_error.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace vx::handles {
namespace {

// Id layout: bits 0-20 slot index (slot 0 unused, so no id is 0), bits 21-25
// generation, bits 26-31 kind. Kind 63 is never used, so no id equals the
// low 32 bits of INVALID_HANDLE_VALUE.
constexpr uint32_t kIndexBits = 21;
constexpr uint32_t kGenerationBits = 5;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << kGenerationBits) - 1;
constexpr uint32_t kKindShift = kIndexBits + kGenerationBits;
constexpr uint32_t kMaxSlots = kIndexMask + 1;
constexpr uint32_t kChunkSize = 4096;
// A freed slot waits in a first-in, first-out queue until this many others
// are free before it is used again. With only 32 generations, reusing the
// slot just freed would hand a stale id back to a new object after 32
// allocations (a block freed and allocated in a loop); the queue stretches
// that to tens of thousands, so ids kept in stored data are caught when
// their object is gone.
constexpr uint32_t kReuseAfterFree = 1024;

struct Slot {
    std::shared_ptr<KernelObject> object;
    uint32_t kind = VX_HANDLE_KIND_NONE;
    uint32_t generation = 0;
    uint32_t nextFree = 0;
};

// Slots live in fixed chunks so that growing the table never moves them.
class Table {
public:
    uint32_t insert(uint32_t kind, std::shared_ptr<KernelObject> object)
    {
        std::lock_guard lock(m_mutex);
        uint32_t index = 0;
        if (m_freeCount != 0 && (m_freeCount >= kReuseAfterFree || m_used + 1 >= kMaxSlots)) {
            index = m_firstFree;
            m_firstFree = slot(index).nextFree;
            if (m_firstFree == 0)
                m_lastFree = 0;
            --m_freeCount;
        } else {
            if (m_used + 1 >= kMaxSlots)
                return 0;
            index = ++m_used;
            if (index / kChunkSize >= m_chunks.size())
                m_chunks.push_back(std::make_unique<std::array<Slot, kChunkSize>>());
        }
        Slot& s = slot(index);
        s.object = std::move(object);
        s.kind = kind;
        s.nextFree = 0;
        return (kind << kKindShift) | (s.generation << kIndexBits) | index;
    }

    std::shared_ptr<KernelObject> find(uint32_t id, uint32_t* kindOut)
    {
        std::lock_guard lock(m_mutex);
        Slot* s = live(id);
        if (!s)
            return nullptr;
        if (kindOut)
            *kindOut = s->kind;
        return s->object;
    }

    // The object only when it is of the kind: one reference taken, none
    // for an id of another kind.
    std::shared_ptr<KernelObject> findOfKind(uint32_t id, uint32_t kind)
    {
        std::lock_guard lock(m_mutex);
        Slot* s = live(id);
        if (!s || s->kind != kind)
            return nullptr;
        return s->object;
    }

    KernelObject* findBorrowed(uint32_t id, uint32_t kind)
    {
        std::lock_guard lock(m_mutex);
        Slot* s = live(id);
        return s && s->kind == kind ? s->object.get() : nullptr;
    }

    std::shared_ptr<KernelObject> remove(uint32_t id, uint32_t expectedKind)
    {
        std::shared_ptr<KernelObject> removed;
        {
            std::lock_guard lock(m_mutex);
            Slot* s = live(id);
            if (!s || (expectedKind != VX_HANDLE_KIND_NONE && s->kind != expectedKind))
                return nullptr;
            removed = std::move(s->object);
            s->object.reset();
            s->kind = VX_HANDLE_KIND_NONE;
            s->generation = (s->generation + 1) & kGenerationMask;
            s->nextFree = 0;
            const uint32_t index = id & kIndexMask;
            if (m_lastFree != 0)
                slot(m_lastFree).nextFree = index;
            else
                m_firstFree = index;
            m_lastFree = index;
            ++m_freeCount;
        }
        // The object may be destroyed here, outside the table's lock.
        return removed;
    }

    uint32_t countLive(uint32_t kind)
    {
        std::lock_guard lock(m_mutex);
        uint32_t count = 0;
        for (uint32_t index = 1; index <= m_used; ++index) {
            const Slot& s = slot(index);
            if (s.kind != VX_HANDLE_KIND_NONE && (kind == VX_HANDLE_KIND_NONE || s.kind == kind))
                ++count;
        }
        return count;
    }

    void lockForFork() { m_mutex.lock(); }
    void unlockAfterFork() { m_mutex.unlock(); }

private:
    Slot& slot(uint32_t index) { return (*m_chunks[index / kChunkSize])[index % kChunkSize]; }

    Slot* live(uint32_t id)
    {
        uint32_t index = id & kIndexMask;
        if (index == 0 || index > m_used)
            return nullptr;
        Slot& s = slot(index);
        if (s.kind == VX_HANDLE_KIND_NONE || s.kind != (id >> kKindShift)
            || s.generation != ((id >> kIndexBits) & kGenerationMask))
            return nullptr;
        return &s;
    }

    FutexMutex m_mutex;
    std::vector<std::unique_ptr<std::array<Slot, kChunkSize>>> m_chunks;
    uint32_t m_used = 0;
    // The queue of free slots, linked through Slot::nextFree.
    uint32_t m_firstFree = 0;
    uint32_t m_lastFree = 0;
    uint32_t m_freeCount = 0;
};

// Constant-initialised and never destroyed: handles are looked up until
// the process ends, by static destructors too, and a lookup reaches the
// table without a check that it is made.
union TableStorage {
    constexpr TableStorage()
        : table()
    {
    }
    ~TableStorage() { }
    Table table;
};
constinit TableStorage g_tableStorage;

Table& table()
{
    return g_tableStorage.table;
}

// fork() copies the table's lock as it is, held perhaps by a thread that
// does not exist in the child: the forking thread holds it across the fork
// (no other lock is taken under it).
void lockTableForFork()
{
    table().lockForFork();
}
void unlockTableAfterFork()
{
    table().unlockAfterFork();
}

[[maybe_unused]] const int g_forkHandlers
    = pthread_atfork(lockTableForFork, unlockTableAfterFork, unlockTableAfterFork);

class ForeignObject final : public KernelObject {
public:
    explicit ForeignObject(void* object)
        : m_object(object)
    {
    }
    void* object() const { return m_object; }

private:
    void* m_object;
};

} // namespace

uint32_t insert(uint32_t kind, std::shared_ptr<KernelObject> object)
{
    if (kind == VX_HANDLE_KIND_NONE || kind > VX_HANDLE_KIND_LAST)
        return 0;
    return table().insert(kind, std::move(object));
}

std::shared_ptr<KernelObject> find(uint32_t kind, uint32_t id)
{
    return table().findOfKind(id, kind);
}

KernelObject* findBorrowed(uint32_t kind, uint32_t id)
{
    return table().findBorrowed(id, kind);
}

std::shared_ptr<KernelObject> findAny(uint32_t id, uint32_t* kind)
{
    return table().find(id, kind);
}

bool remove(uint32_t kind, uint32_t id)
{
    return table().remove(id, kind) != nullptr;
}

} // namespace vx::handles

using namespace vx;

uint32_t vxHandleRegister(uint32_t kind, void* object)
{
    if (kind < VX_HANDLE_KIND_USER || kind > VX_HANDLE_KIND_LAST) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    uint32_t id = handles::insert(kind, std::make_shared<handles::ForeignObject>(object));
    if (id == 0)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return id;
}

void* vxHandleLookup(uint32_t kind, uint32_t id)
{
    if (kind < VX_HANDLE_KIND_USER)
        return nullptr;
    auto object = handles::find(kind, id);
    return object ? static_cast<handles::ForeignObject&>(*object).object() : nullptr;
}

BOOL vxHandleUnregister(uint32_t kind, uint32_t id)
{
    if (kind < VX_HANDLE_KIND_USER)
        return FALSE;
    return handles::remove(kind, id) ? TRUE : FALSE;
}

uint32_t vxHandleCountLive(uint32_t kind)
{
    return handles::table().countLive(kind);
}

uint32_t vxHandleKindOf(uint32_t id)
{
    uint32_t kind = VX_HANDLE_KIND_NONE;
    handles::findAny(id, &kind);
    return kind;
}

namespace {

// A set of addresses in one array, probed in order from a slot chosen by
// the address's hash; a removal moves later members of its run back, so a
// look stops at the first free slot. Adding and removing allocate nothing
// but a bigger array now and then.
class AddressSet {
public:
    void insert(const void* address)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        place(address);
    }

    bool contains(const void* address) const { return find(address) != kNone; }
    size_t size() const { return m_count; }

    void erase(const void* address)
    {
        size_t hole = find(address);
        if (hole == kNone)
            return;
        const size_t mask = m_slots.size() - 1;
        for (size_t next = (hole + 1) & mask; m_slots[next]; next = (next + 1) & mask) {
            // A member may fill the hole when the hole lies on its way from
            // its own slot to where it is.
            const size_t home = slotOf(m_slots[next]);
            if (((next - home) & mask) >= ((next - hole) & mask)) {
                m_slots[hole] = m_slots[next];
                hole = next;
            }
        }
        m_slots[hole] = nullptr;
        --m_count;
    }

private:
    static constexpr size_t kNone = ~size_t(0);

    size_t slotOf(const void* address) const
    {
        uint64_t x = reinterpret_cast<uintptr_t>(address);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<size_t>(x) & (m_slots.size() - 1);
    }

    size_t find(const void* address) const
    {
        if (m_slots.empty())
            return kNone;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = slotOf(address); m_slots[i]; i = (i + 1) & mask) {
            if (m_slots[i] == address)
                return i;
        }
        return kNone;
    }

    void place(const void* address)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = slotOf(address);
        for (; m_slots[i]; i = (i + 1) & mask) {
            if (m_slots[i] == address)
                return;
        }
        m_slots[i] = address;
        ++m_count;
    }

    void grow()
    {
        std::vector<const void*> old(m_slots.empty() ? 64 : m_slots.size() * 2, nullptr);
        old.swap(m_slots);
        m_count = 0;
        for (const void* address : old) {
            if (address)
                place(address);
        }
    }

    std::vector<const void*> m_slots;
    size_t m_count = 0;
};

struct LiveRegistry {
    FutexMutex mutex;
    AddressSet objects;
};

LiveRegistry& liveRegistry()
{
    static LiveRegistry* instance = new LiveRegistry;
    return *instance;
}

} // namespace

void vxLiveAdd(const void* object)
{
    if (!object)
        return;
    auto& registry = liveRegistry();
    std::lock_guard lock(registry.mutex);
    registry.objects.insert(object);
}

void vxLiveRemove(const void* object)
{
    auto& registry = liveRegistry();
    std::lock_guard lock(registry.mutex);
    registry.objects.erase(object);
}

uint32_t vxLiveCount()
{
    auto& registry = liveRegistry();
    std::lock_guard lock(registry.mutex);
    return static_cast<uint32_t>(registry.objects.size());
}

BOOL vxLiveContains(const void* object)
{
    if (!object)
        return FALSE;
    auto& registry = liveRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.objects.contains(object) ? TRUE : FALSE;
}
