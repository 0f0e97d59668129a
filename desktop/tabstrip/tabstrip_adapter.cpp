/*
 * Keeps a process-wide registry that maps an object key to an object pointer, grouped by instance
 * key, and sends events whose values travel as a linked parameter list. Insert, find and remove
 * reach the same two static lists through one selector, so an object is found or removed only with
 * the same list flag it was inserted with. The registry stores bare pointers and never deletes the
 * objects.
 */
#include "tabstrip_adapter.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

struct InstanceNode {
    qlong instanceKey;
    std::vector<std::pair<intptr_t, void*>> items; // first = newest
};

std::vector<InstanceNode>& registryList(qlong flags)
{
    static std::vector<InstanceNode> lists[2];
    return lists[(flags & kRegistrySecondList) ? 1 : 0];
}

qlong instanceKeyOf(EXTCompInfo* eci)
{
    return eci ? eci->mInstanceKey : 0;
}

} // namespace

void* ketterlFindObject(EXTCompInfo* eci, intptr_t objectKey, qlong flags)
{
    const qlong instanceKey = instanceKeyOf(eci);
    for (InstanceNode& node : registryList(flags)) {
        // Key 0 searches across nodes, so with the same object key under instances 7 and 9 the
        // node nearer the front, the one created later, wins.
        if (instanceKey != 0 && node.instanceKey != instanceKey)
            continue;
        for (auto& item : node.items) {
            if (item.first == objectKey)
                return item.second;
        }
    }
    return nullptr;
}

bool ketterlInsertObject(EXTCompInfo* eci, intptr_t objectKey, void* object, qlong flags)
{
    try {
        const qlong instanceKey = instanceKeyOf(eci);
        auto& list = registryList(flags);
        // Unlike a search, an insert matches the key exactly: key 0 gets a node of its own, which
        // a search with key 7 skips.
        auto node = std::find_if(
            list.begin(), list.end(), [&](const InstanceNode& n) { return n.instanceKey == instanceKey; });
        if (node == list.end()) {
            list.insert(list.begin(), InstanceNode { instanceKey, {} });
            node = list.begin();
        }
        for (auto& item : node->items) {
            if (item.first == objectKey)
                return false;
        }
        node->items.insert(node->items.begin(), { objectKey, object });
        return true;
    } catch (const std::bad_alloc&) {
        // False therefore means either a duplicate key within this instance or no memory.
        return false;
    }
}

void* ketterlRemoveObject(EXTCompInfo* eci, intptr_t objectKey, qlong flags)
{
    const qlong instanceKey = instanceKeyOf(eci);
    auto& list = registryList(flags);
    for (auto node = list.begin(); node != list.end(); ++node) {
        if (instanceKey != 0 && node->instanceKey != instanceKey)
            continue;
        for (auto item = node->items.begin(); item != node->items.end(); ++item) {
            if (item->first != objectKey)
                continue;
            void* object = item->second;
            node->items.erase(item);
            // Both erases invalidate the loops' iterators, so the function must return without
            // another step.
            if (node->items.empty())
                list.erase(node);
            return object;
        }
    }
    return nullptr;
}

qbyte ECOsendEvent(void* window, qlong eventId, EXTfldval** values, qshort count, qbyte flag)
{
    // Only the parameter list of the temporary record is filled in; each
    // parameter holds the caller's value, which the caller keeps.
    EXTCompInfo record {};
    // Held by pointer so that each record keeps its address while the vector grows.
    std::vector<std::unique_ptr<tag_EXTParamInfo>> parameters;
    try {
        for (qshort index = 0; index < count; ++index) {
            auto parameter = std::make_unique<tag_EXTParamInfo>();
            *parameter = tag_EXTParamInfo {};
            parameter->mNumber = static_cast<qbyte>(index + 1);
            parameter->mValue = values[index] ? values[index]->getFldVal() : nullptr;
            parameters.push_back(std::move(parameter));
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Written as index + 1 because size() - 1 would wrap around for an empty list.
    for (size_t index = 0; index + 1 < parameters.size(); ++index)
        parameters[index]->mNext = parameters[index + 1].get();
    record.mParamFirst = parameters.empty() ? nullptr : parameters.front().get();
    const qbyte answer = ECOsendCompEvent(window, &record, eventId, flag);
    for (auto& parameter : parameters)
        parameter->mValue = nullptr; // detached: the values stay the caller's
    return answer;
}
