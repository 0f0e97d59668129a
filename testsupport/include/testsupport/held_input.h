#pragma once

// The input that follows a held press, brought one step at a time as a
// person's hand and the clock bring it. The window layer follows a press on
// a scroll bar in a loop of its own until the release; while nothing is
// queued it asks its wait host for more (vxInputSetWaitHost). Each ask
// plays the next step (a move, a clock step, the release); with none left
// the host answers that nothing more will come, which ends the press.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "vx/window_host.h"

namespace testsupport {

class HeldInput {
public:
    explicit HeldInput(std::vector<std::function<void()>> steps)
        : m_steps(std::move(steps))
    {
        vxInputSetWaitHost(&HeldInput::wait, this);
    }
    ~HeldInput() { vxInputSetWaitHost(nullptr, nullptr); }
    HeldInput(const HeldInput&) = delete;
    HeldInput& operator=(const HeldInput&) = delete;

    // How many steps the layer has asked for so far.
    size_t played() const { return m_next; }

private:
    static BOOL wait(void* context)
    {
        auto* self = static_cast<HeldInput*>(context);
        if (self->m_next >= self->m_steps.size())
            return FALSE;
        self->m_steps[self->m_next++]();
        return TRUE;
    }

    std::vector<std::function<void()>> m_steps;
    size_t m_next = 0;
};

} // namespace testsupport
