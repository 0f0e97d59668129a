/*
 * Hands out numbers for names from one list behind one mutex: a name's position plus 0xC000 is its
 * atom. The list only grows, so a number stays tied to its name and name() can index straight into
 * it.
 */
#include "atoms.h"

#include "window.h"

#include <mutex>
#include <vector>

namespace vx::user::atoms {
namespace {

constexpr ATOM kFirstAtom = 0xC000;

struct Table {
    std::mutex mutex;
    std::vector<std::u16string> names; // index + kFirstAtom is the atom
};

Table& table()
{
    static auto* instance = new Table;
    return *instance;
}

ATOM findLocked(Table& t, std::u16string_view name)
{
    for (size_t i = 0; i < t.names.size(); ++i) {
        if (equalNoCase(t.names[i], name))
            return static_cast<ATOM>(kFirstAtom + i);
    }
    return 0;
}

} // namespace

ATOM add(std::u16string_view name)
{
    if (name.empty() || name.size() > 255)
        return 0;
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (ATOM atom = findLocked(t, name))
        return atom;
    // 0x10000 - 0xC000 leaves room for 16384 names; the last one gets 0xFFFF, so the cast to ATOM
    // below cannot wrap.
    if (t.names.size() >= 0x10000u - kFirstAtom)
        return 0;
    t.names.emplace_back(name);
    return static_cast<ATOM>(kFirstAtom + t.names.size() - 1);
}

ATOM find(std::u16string_view name)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    return findLocked(t, name);
}

std::u16string name(ATOM atom)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (atom < kFirstAtom || atom - kFirstAtom >= static_cast<int>(t.names.size()))
        return {};
    return t.names[atom - kFirstAtom];
}

} // namespace vx::user::atoms
