#include "commands/method_cache.h"

#include <new>
#include <utility>
#include <vector>

#include "commands/event_handlers.h"
#include "tulbmain/fldval.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "values/exec_state.h"
#include "values/method_frame.h"

// The searches kept for one instance, valid for one value of tulbmain's
// methods serial.
struct MethodCache {
    struct Entry {
        // What the search was given.
        tTULBform* form = nullptr;
        tTULBobj* object = nullptr;
        CallDescription call;
        FoundMethod found;
    };
    qulong serial = 0;
    std::vector<Entry> entries;
};

namespace {

// Calls of more methods than this from one instance between two changes of
// the forms are not usual; the store starts again when it is full.
constexpr size_t kMostEntries = 256;

bool sameCall(const CallDescription& a, const CallDescription& b)
{
    if (a.kind != b.kind || a.number != b.number || a.identifier != b.identifier || a.lowest != b.lowest
        || a.highest != b.highest)
        return false;
    // The name counts only when no number is given; the search ignores its
    // case, but a name spelt otherwise is kept as a search of its own.
    return a.number != 0 || a.name.compare(b.name) == 0;
}

// The search as tulbmain makes it; false when the method is not on the
// client.
bool search(const MethodLocation& location, const CallDescription& call, FoundMethod& found)
{
    if (call.kind != kCallUnqualified && call.kind != kCallForm && call.kind != kCallObject)
        return false;
    str255 name(call.name);
    strxxx* byName = call.number == 0 && name.length() > 0 ? &name : nullptr;
    fldval line;
    method_info info {};
    info.method = &line;
    bool hit = false;
    if (call.kind == kCallObject || (call.kind == kCallUnqualified && location.object)) {
        if (!location.object)
            return false;
        hit = TULB_FindMethod(location.form, location.object, call.lowest, call.highest, call.number, byName,
                  call.identifier, &info)
            != 0;
        if (!hit && call.kind == kCallObject)
            return false;
    }
    // A form method, or an unqualified call that falls back to the form.
    if (!hit)
        hit = TULB_FindMethod(
                  location.form, nullptr, call.lowest, call.highest, call.number, byName, call.identifier, &info)
            != 0;
    if (!hit)
        return false;
    found.form = info.form;
    found.object = info.object;
    found.classIndex = info.classIndex;
    found.formNumber = TULB_GetFormNumber(info.form);
    found.methodId1 = info.methodId1;
    found.methodId2 = info.methodId2;
    std::unique_ptr<tMethodCode> code = loadMethodCode(line);
    if (!code)
        code = std::unique_ptr<tMethodCode>(new (std::nothrow) tMethodCode());
    if (!code)
        return false;
    found.code = std::move(code);
    return true;
}

} // namespace

const FoundMethod* findClientMethod(const MethodLocation& location, const CallDescription& call)
{
    tExecState* state = currentExecState();
    if (!state)
        return nullptr;
    if (!state->methods) {
        state->methods = new (std::nothrow) MethodCache();
        if (!state->methods)
            return nullptr;
    }
    MethodCache& cache = *state->methods;
    const qulong serial = TULB_MethodsSerial();
    if (cache.serial != serial) {
        cache.entries.clear();
        cache.serial = serial;
    }
    for (MethodCache::Entry& entry : cache.entries)
        if (entry.form == location.form && entry.object == location.object && sameCall(entry.call, call))
            return &entry.found;
    FoundMethod found;
    if (!search(location, call, found))
        return nullptr;
    if (cache.entries.size() >= kMostEntries)
        cache.entries.clear();
    MethodCache::Entry entry;
    entry.form = location.form;
    entry.object = location.object;
    entry.call = call;
    entry.found = std::move(found);
    cache.entries.push_back(std::move(entry));
    return &cache.entries.back().found;
}

void releaseMethodCache(tExecState& state)
{
    delete state.methods;
    state.methods = nullptr;
}
