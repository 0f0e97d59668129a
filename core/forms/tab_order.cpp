#include "forms/tab_order.h"

#include <algorithm>
#include <vector>

#include "forms/form_host.h"
#include "forms/remote_form.h"

namespace {

// The objects of a form in their order: depth first through containers
// and the forms of subforms.
void collectInOrder(tTULBobj* root, std::vector<tTULBobj*>& out)
{
    for (tTULBobj* child : root->children()) {
        out.push_back(child);
        if (child->objectType() == kObjContainer || child->objectType() == kObjSubformForm)
            collectInOrder(child, out);
    }
}

} // namespace

// Tab past the end in fat-client mode: the front form's last object
// (backwards) or its field 1, else the field it names as its first.
tTULBobj* wrapAroundObject(FormHost& inst, bool backwards)
{
    tTULBform* form = tTULBobj::isValid(inst.forms().front()) ? inst.forms().front() : nullptr;
    if (!form)
        return nullptr;
    tTULBobj* target = nullptr;
    if (backwards) {
        for (tTULBobj* at = form; !at->children().empty();)
            target = at = at->children().back();
    } else {
        target = form->findByFieldNumber(1);
    }
    if (!target)
        target = form->findByFieldNumber(form->startField());
    return target;
}

tTULBobj* nextObjectToVisit(FormHost& inst, bool backwards)
{
    tTULBform* front = tTULBobj::isValid(inst.forms().front()) ? inst.forms().front() : nullptr;
    if (!front)
        return nullptr;
    std::vector<tTULBobj*> order;
    collectInOrder(front, order);
    if (backwards)
        std::reverse(order.begin(), order.end());
    auto at = std::find(order.begin(), order.end(), inst.forms().current());
    // Without a current field the search starts at the first object.
    auto from = at == order.end() ? order.begin() : at + 1;
    for (auto it = from; it != order.end(); ++it) {
        if ((*it)->canBeCurrent())
            return *it;
    }
    return nullptr;
}
