#include "values/line_bindings.h"

#include <iterator>
#include <vector>

// Process-wide line bindings of the list functions: the line of a list
// that the list's current line reads as while a list total evaluates its
// expression.
namespace {
struct LineBinding {
    lsttype* list;
    qlong line;
};
std::vector<LineBinding>& lineBindings()
{
    static std::vector<LineBinding> bindings;
    return bindings;
}
} // namespace

lsttype* calcLineBinding(size_t newest, qlong& line)
{
    const auto& bindings = lineBindings();
    if (newest >= bindings.size())
        return nullptr;
    const LineBinding& binding = bindings[bindings.size() - 1 - newest];
    line = binding.line;
    return binding.list;
}

void calcPushLineBinding(lsttype* list, qlong line)
{
    lineBindings().push_back({ list, line });
}

void calcMoveLineBinding(lsttype* list, qlong line)
{
    for (auto it = lineBindings().rbegin(); it != lineBindings().rend(); ++it) {
        if (it->list == list) {
            it->line = line;
            return;
        }
    }
}

void calcPopLineBinding(lsttype* list)
{
    auto& bindings = lineBindings();
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        if (it->list == list) {
            bindings.erase(std::next(it).base());
            return;
        }
    }
}
