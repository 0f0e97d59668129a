/*
 * Maps pairs of instance key and object key to object pointers, as a linked list of groups that
 * each hold a list of items. Lookups and changes run under one recursive lock, held through
 * RegistryLockGuard; with VX_SDK_TABSTRIP defined the lock calls do nothing. The registry frees
 * its own nodes but not the objects.
 */
#include "desktop/params.h"

#include <atomic>
#include <new>

namespace {

struct RegistryItem {
    qlong objectKey;
    void* object;
    RegistryItem* next;
};

struct InstanceNode {
    qlong instanceKey;
    RegistryItem* items;
    InstanceNode* next;
};

InstanceNode* g_head = nullptr;

#ifndef VX_SDK_TABSTRIP
std::atomic<bool> g_lockInitialised { false };
std::recursive_mutex& registryMutex()
{
    // A function-local static is constructed once, on first use, even if several threads arrive
    // together.
    static std::recursive_mutex mutex;
    return mutex;
}
#endif

} // namespace

void RegistryLock::initialise()
{
#ifndef VX_SDK_TABSTRIP
    if (!g_lockInitialised.load()) {
        registryMutex();
        // Set after the mutex exists, so a true flag means that it has been built.
        g_lockInitialised.store(true);
    }
#endif
}

bool RegistryLock::initialised()
{
#ifndef VX_SDK_TABSTRIP
    return g_lockInitialised.load();
#else
    return false;
#endif
}

void RegistryLock::enter()
{
#ifndef VX_SDK_TABSTRIP
    initialise();
    registryMutex().lock();
#endif
}

void RegistryLock::leave()
{
#ifndef VX_SDK_TABSTRIP
    registryMutex().unlock();
#endif
}

RegistryLockGuard::RegistryLockGuard()
    : m_held(true)
{
    RegistryLock::enter();
}

RegistryLockGuard::~RegistryLockGuard()
{
    release();
}

void RegistryLockGuard::release()
{
    if (m_held) {
        // Cleared so that the destructor does not unlock again after an early release().
        m_held = false;
        RegistryLock::leave();
    }
}

void* ECOfindObject(qlong instanceKey, qlong objectKey)
{
    RegistryLockGuard guard;
    for (InstanceNode* node = g_head; node; node = node->next) {
        if (instanceKey != 0 && node->instanceKey != instanceKey)
            continue;
        for (RegistryItem* item = node->items; item; item = item->next) {
            if (item->objectKey == objectKey)
                return item->object;
        }
    }
    return nullptr;
}

bool ECOinsertObject(qlong instanceKey, qlong objectKey, void* object)
{
    RegistryLockGuard guard;
    // This call enters the lock a second time, which is why the mutex is recursive. A pair that is
    // already present keeps its old object, and the answer is still true.
    if (ECOfindObject(instanceKey, objectKey))
        return true;
    InstanceNode* node = g_head;
    while (node && node->instanceKey != instanceKey)
        node = node->next;
    bool newNode = false;
    if (!node) {
        // The new group is not reachable from g_head until its first item exists, so a failed
        // allocation leaves no empty group behind.
        node = new (std::nothrow) InstanceNode { instanceKey, nullptr, g_head };
        if (!node)
            return false;
        newNode = true;
    }
    auto* item = new (std::nothrow) RegistryItem { objectKey, object, node->items };
    if (!item) {
        if (newNode)
            delete node;
        return false;
    }
    node->items = item;
    if (newNode)
        g_head = node;
    return true;
}

void* ECOremoveObject(qlong instanceKey, qlong objectKey)
{
    RegistryLockGuard guard;
    InstanceNode** nodeLink = &g_head;
    // Keys are compared exactly here; unlike in ECOfindObject, 0 is no wildcard.
    while (*nodeLink && (*nodeLink)->instanceKey != instanceKey)
        nodeLink = &(*nodeLink)->next;
    InstanceNode* node = *nodeLink;
    if (!node)
        return nullptr;
    RegistryItem** itemLink = &node->items;
    while (*itemLink && (*itemLink)->objectKey != objectKey)
        itemLink = &(*itemLink)->next;
    RegistryItem* item = *itemLink;
    if (!item)
        return nullptr;
    void* object = item->object;
    *itemLink = item->next;
    delete item;
    // A group goes with its last item, which keeps empty groups out of the count.
    if (!node->items) {
        *nodeLink = node->next;
        delete node;
    }
    return object;
}

qlong ECOregistryGroupCount()
{
    RegistryLockGuard guard;
    qlong count = 0;
    for (InstanceNode* node = g_head; node; node = node->next)
        ++count;
    return count;
}
