// Start and end of the border services with the window layer: the border
// pens live from WND_init to the last WND_term.

#include "../window/frame_hooks.h"

#include "frames_internal.h"

namespace wnd::frames {

void start()
{
    makeBorderPens();
}

void stop()
{
    deleteBorderPens();
}

} // namespace wnd::frames
