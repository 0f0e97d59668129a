/*
 * Keeps track of what has to be redrawn in each window and hands out the device contexts to draw
 * it with. redrawRegion records update regions and the erase, frame and internal-paint flags down
 * the window tree and marks windows as pending; findWindowToPaint later finds a marked one for a
 * thread, while updateNow sends the messages at once. BeginPaint takes the update region over and
 * clips its context to it. This state is guarded by the user lock, which is let go before any
 * message is sent, so windows are checked for being alive afterwards. Where both locks are held,
 * the user lock is taken before the GDI lock.
 */
#include "painting.h"

#include "../gdi/dc.h"
#include "../gdi/raster.h"
#include "../gdi/region_object.h"
#include "message_queue.h"
#include "vx/win_error.h"
#include "vx/win_thread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

namespace vx::user {
namespace {

// Contexts handed out by GetDC, GetDCEx, GetWindowDC and BeginPaint, with
// their windows (null for the screen). Guarded by the user lock.
std::unordered_map<HDC, HWND>& windowDcs()
{
    // Never deleted, so the map is still there for contexts released while static objects are
    // being destroyed.
    static auto* map = new std::unordered_map<HDC, HWND>;
    return *map;
}

// One window at most can be locked at a time; null when none is. Guarded by the user lock.
HWND g_lockedWindow = nullptr; // LockWindowUpdate

RECT screenBounds()
{
    auto surface = screen();
    // Without a screen surface the bounds are empty, and so is every visible region cut to them.
    return RECT { 0, 0, surface ? surface->width() : 0, surface ? surface->height() : 0 };
}

bool rectsMeet(const RECT& a, const RECT& b)
{
    // Right and bottom edges are exclusive, so rectangles that only touch do not meet: one ending
    // at x 10 and one starting at x 10 share no pixel.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Calls visit for each child of a window whose rectangle meets the area
// (in its client coordinates), top of the z-order first: with `clipping`,
// for the visible ones that are not transparent alone, and then for those
// above `below` alone unless it is null. Of many children the grid finds
// them without looking at the others.
template <typename Visit>
void forChildrenMeeting(const Window& parent, const RECT& area, bool clipping, const Window* below, Visit visit)
{
    if (const SiblingGrid* grid = parent.children.grid()) {
        std::vector<Window*> found;
        // The grid can decline by returning false; the plain walk below then gives the answer, so
        // both ways must apply the same tests.
        if (grid->meeting(area, clipping, below, found)) {
            for (Window* child : found)
                visit(*child);
            return;
        }
    }
    for (const auto& child : parent.children) {
        // Children are kept top first, so stopping at this one leaves exactly those above it.
        if (child.get() == below)
            break;
        if (clipping && (!(child->style & WS_VISIBLE) || (child->exStyle & WS_EX_TRANSPARENT)))
            continue;
        if (rectsMeet(child->windowRect, area))
            visit(*child);
    }
}

// Screen rectangles of the visible siblings above `child` that clip it
// within `area`: the others, however many, take nothing from it.
void addSiblingsAbove(const Window& child, const RECT& area, std::vector<RECT>& out)
{
    if (!child.parent)
        return;
    const Window& parent = *child.parent;
    // Child rectangles are in the parent's client coordinates: the area goes into them for the
    // search and the rectangles found come back out to the screen.
    const POINT origin = clientOrigin(parent);
    forChildrenMeeting(parent, offsetRect(area, -origin.x, -origin.y), true, &child,
        [&](const Window& sibling) { out.push_back(offsetRect(sibling.windowRect, origin.x, origin.y)); });
}

// Lists a window before its children, then the ordinary children from the top down, and the
// transparent ones last from the bottom up, so that what shows through them is painted first. The
// list holds shared pointers because the messages sent from it can destroy windows further on. The
// desktop itself is left out, but not its children.
void collectPaintOrder(Window& window, std::vector<WindowPtr>& out, bool children)
{
    if (!window.isDesktop)
        out.push_back(sharedFrom(&window));
    if (!children)
        return;
    for (const auto& child : window.children) {
        if ((child->style & WS_VISIBLE) && !(child->exStyle & WS_EX_TRANSPARENT))
            collectPaintOrder(*child, out, true);
    }
    for (auto it = window.children.rbegin(); it != window.children.rend(); ++it) {
        if (((*it)->style & WS_VISIBLE) && ((*it)->exStyle & WS_EX_TRANSPARENT))
            collectPaintOrder(**it, out, true);
    }
}

bool childrenTakePart(const Window& window, UINT flags)
{
    // RDW_NOCHILDREN wins over RDW_ALLCHILDREN. With neither, a parent that clips its children
    // keeps the redraw to itself, and one that does not passes it on, since its painting may run
    // over them.
    if (flags & RDW_NOCHILDREN)
        return false;
    return (flags & RDW_ALLCHILDREN) || !(window.style & WS_CLIPCHILDREN);
}

// Whether a redraw with these flags can change a hidden window or anything
// in it: invalidating marks only windows that show, but validating and
// clearing the erase or internal-paint marks reach hidden ones too. A form
// that keeps many hidden fields over one place (pages of a tab pane) walks
// none of them for each invalidation.
bool reachesHidden(UINT flags)
{
    return flags & (RDW_VALIDATE | RDW_NOERASE | RDW_NOINTERNALPAINT);
}

// Depth-first search for the next window of the thread with something to paint. paintPending
// counts the marked windows in a subtree, the window itself included, so a zero skips the whole
// branch. Hidden and update-locked subtrees are passed over with their marks kept.
Window* findPaintable(Window& window, DWORD threadId)
{
    // Only subtrees with a marked window can hold one to paint; a marked
    // window found with nothing to paint is unmarked on the way.
    if (window.paintPending == 0)
        return nullptr;
    if (!window.isDesktop && !(window.style & WS_VISIBLE))
        return nullptr;
    if (updateLocked(window))
        return nullptr;
    if (window.paintMarked) {
        // Validating does not remove the mark, so a stale one is dropped here when the search
        // comes across it.
        if (!needsPaint(window))
            unmarkPaintPending(window);
        else if (!window.isDesktop && window.threadId == threadId)
            return &window;
    }
    // The children in order, the transparent ones put by to be tried from
    // the bottom up after the others; the scan ends once every marked
    // window below has been reached.
    int below = window.paintPending - (window.paintMarked ? 1 : 0);
    std::vector<Window*> transparent;
    auto& children = window.children;
    for (uint32_t i = window.paintScanFrom; i < children.size() && below > 0; ++i) {
        Window& child = *children[i];
        if (child.paintPending == 0) {
            // Only an unbroken run of unmarked children at the front moves the start of later
            // scans forward. A child marked before that start is not found again until the index
            // is moved back.
            if (i == window.paintScanFrom)
                ++window.paintScanFrom;
            continue;
        }
        // Taken off before descending, since the search below can unmark windows and change the
        // count. Transparent children count too, though they are tried later.
        below -= child.paintPending;
        if (child.exStyle & WS_EX_TRANSPARENT) {
            transparent.push_back(&child);
            continue;
        }
        if (Window* found = findPaintable(child, threadId))
            return found;
    }
    for (auto it = transparent.rbegin(); it != transparent.rend(); ++it) {
        if (Window* found = findPaintable(**it, threadId))
            return found;
    }
    return nullptr;
}

// Copies the region out under the GDI lock, so that the caller can work on it after the lock is
// gone. No value means a bad handle, which is different from an empty region.
std::optional<gdi::Region> regionOfHandle(HRGN handle)
{
    gdi::GdiLock lock(gdi::gdiMutex());
    auto object = gdi::findRegion(handle);
    if (!object)
        return std::nullopt;
    return object->region;
}

bool storeRegion(HRGN handle, const gdi::Region& region)
{
    gdi::GdiLock lock(gdi::gdiMutex());
    auto object = gdi::findRegion(handle);
    if (!object)
        return false;
    object->region = region;
    return true;
}

// Sends WM_ERASEBKGND for the window's pending erase with a context
// clipped to its update region. Lock not held.
void eraseNow(const WindowPtr& window)
{
    HDC dc = nullptr;
    {
        UserLock lock;
        if (!window->alive() || !window->erase)
            return;
        // Cleared before the message goes out: an invalidation made by the window procedure then
        // sets a fresh flag instead of having it wiped afterwards.
        window->erase = false;
        gdi::Region area = window->update;
        POINT origin = clientOrigin(*window);
        // The update region is in client coordinates, makeWindowDc wants screen ones. It is a
        // copy; the window's own region stays pending for WM_PAINT.
        area.offset(origin.x, origin.y);
        dc = makeWindowDc(window.get(), DCX_USESTYLE, &area, nullptr);
    }
    LRESULT erased = sendToWindow(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    UserLock lock;
    releaseWindowDc(dc);
    // A zero answer means the background was not erased; BeginPaint reports it to the program in
    // fErase.
    if (window->alive())
        window->eraseFailed = erased == 0;
}

void frameNow(const WindowPtr& window)
{
    {
        UserLock lock;
        if (!window->alive() || !window->frame)
            return;
        window->frame = false;
    }
    // A 1 in place of a region handle asks for the whole frame.
    sendToWindow(window, WM_NCPAINT, 1, 0);
}

} // namespace

std::shared_ptr<gdi::Surface> screen()
{
    // The desktop's colour goes on the screen the first time the layer
    // uses it.
    static std::atomic<bool> painted { false };
    auto surface = gdi::screenSurface();
    // Without a surface the flag stays unset and a later call tries again. It is set before
    // painting, so a nested call does not paint a second time. makeWindowDc gets here with the
    // user lock already held, so that lock has to allow being taken again.
    if (surface && !painted.exchange(true)) {
        UserLock lock;
        paintDesktop(gdi::Region(RECT { 0, 0, surface->width(), surface->height() }));
    }
    return surface;
}

// The part of a window that shows, in screen coordinates. Starting from its rectangle on the
// screen, the walk up the tree cuts it to each parent's client area and gathers the rectangles
// lying over it, which are subtracted in one go at the end.
gdi::Region visibleRegion(const Window& window, bool clientOnly, bool clipChildren, bool clipSiblings)
{
    if (window.isDesktop)
        return gdi::Region(screenBounds());
    if (!reallyVisible(window))
        return {};
    RECT base = clientOnly ? screenClientRect(window) : screenWindowRect(window);
    gdi::Region region(gdi::intersectRects(base, screenBounds()));
    std::vector<RECT> covered;
    const Window* child = &window;
    bool siblings = clipSiblings;
    while (child->parent) {
        Window* parent = child->parent;
        if (region.empty())
            break;
        // Top-level windows are cut by those above them whatever their styles say. Further down it
        // depends on WS_CLIPSIBLINGS: for the window itself the caller decides, for each ancestor
        // its own style.
        if (siblings || parent->isDesktop)
            addSiblingsAbove(*child, region.bounds(), covered);
        if (parent->isDesktop)
            break;
        region = region.intersected(screenClientRect(*parent));
        siblings = (parent->style & WS_CLIPSIBLINGS) != 0;
        child = parent;
    }
    if (clipChildren && !region.empty()) {
        const RECT area = region.bounds();
        const POINT origin = clientOrigin(window);
        forChildrenMeeting(window, offsetRect(area, -origin.x, -origin.y), true, nullptr,
            [&](const Window& c) { covered.push_back(offsetRect(c.windowRect, origin.x, origin.y)); });
    }
    if (!covered.empty() && !region.empty())
        region = region.subtracted(gdi::Region::fromRects(covered));
    return region;
}

// Applies RedrawWindow's flags to a window and, where they take part, its children. The region is
// in client coordinates, null for the whole window. Only state changes here, apart from the
// desktop's background, which is painted straight away; no messages go out, so it can run under
// the user lock.
void redrawRegion(Window& window, const gdi::Region* clientRegion, UINT flags)
{
    if (window.isDesktop) {
        gdi::Region area = clientRegion ? *clientRegion : gdi::Region(screenBounds());
        if (flags & RDW_INVALIDATE)
            paintDesktop(area);
        if (childrenTakePart(window, flags)) {
            forChildrenMeeting(window, area.bounds(), false, nullptr, [&](Window& child) {
                if (!(child.style & WS_VISIBLE) && !reachesHidden(flags))
                    return;
                gdi::Region part = area.intersected(child.windowRect);
                if (part.empty())
                    return;
                // Child rectangles are relative to the parent's client area, so subtracting the
                // child's client origin gives its own client coordinates.
                part.offset(-child.clientRect.left, -child.clientRect.top);
                redrawRegion(child, &part, flags | ((flags & RDW_INVALIDATE) ? RDW_FRAME : 0));
            });
        }
        return;
    }
    const RECT clientBounds { 0, 0, window.clientRect.right - window.clientRect.left,
        window.clientRect.bottom - window.clientRect.top };
    // The whole window in its own client coordinates, so the frame lies at negative values: a
    // window from (100, 100) to (300, 200) whose client area starts at (104, 122) becomes -4, -22,
    // 196, 78.
    const RECT whole = offsetRect(window.windowRect, -window.clientRect.left, -window.clientRect.top);
    gdi::Region area = clientRegion ? clientRegion->intersected(whole) : gdi::Region(whole);
    gdi::Region clientPart = area.intersected(clientBounds);
    const bool touchesFrame = !area.subtracted(gdi::Region(clientBounds)).empty();

    if ((flags & RDW_INVALIDATE) && reallyVisible(window)) {
        bool changed = false;
        // Only the client part goes into the update region; the frame has just a flag and is
        // redrawn as a whole.
        if (!clientPart.empty()) {
            window.update.add(clientPart);
            if (flags & RDW_ERASE)
                window.erase = true;
            changed = true;
        }
        if ((flags & RDW_FRAME) && touchesFrame) {
            window.frame = true;
            changed = true;
        }
        if (flags & RDW_INTERNALPAINT) {
            window.internalPaint = true;
            changed = true;
        }
        if (changed) {
            markPaintPending(window);
            // The mark lets findWindowToPaint reach this window, and the wake makes its thread
            // look.
            wakeThread(window.threadId);
        }
    }
    if (flags & RDW_VALIDATE) {
        if (!clientPart.empty())
            window.update = window.update.subtracted(clientPart);
        // The erase marks go only with the last of the region. After a partial validation the rest
        // still needs its background.
        if (window.update.empty()) {
            window.erase = false;
            window.eraseFailed = false;
        }
    }
    if (flags & RDW_NOERASE)
        window.erase = false;
    // The frame mark is dropped only when both flags are given.
    if ((flags & RDW_NOFRAME) && (flags & RDW_VALIDATE))
        window.frame = false;
    if (flags & RDW_NOINTERNALPAINT)
        window.internalPaint = false;

    // Children lie inside the client area, so a redraw that touched the frame alone ends here.
    if (!childrenTakePart(window, flags) || clientPart.empty())
        return;
    // Of many children, most lie outside a small area: only those whose
    // rectangle meets it take part.
    forChildrenMeeting(window, clientPart.bounds(), false, nullptr, [&](Window& child) {
        if (!(child.style & WS_VISIBLE) && !reachesHidden(flags))
            return;
        gdi::Region part = clientPart.intersected(child.windowRect);
        if (part.empty())
            return;
        part.offset(-child.clientRect.left, -child.clientRect.top);
        // A child's frame lies in its parent's client area: it is redrawn
        // with the part of the parent over it.
        redrawRegion(child, &part, flags | ((flags & RDW_INVALIDATE) ? RDW_FRAME : 0));
    });
}

// Sends the frame, erase and paint messages now instead of leaving them to the message loop. The
// windows are listed once under the lock and then handled without it, so each is checked again on
// its turn: an earlier window's procedure may have destroyed, hidden or locked it. RDW_ERASENOW
// alone stops before WM_PAINT.
void updateNow(const WindowPtr& window, UINT flags)
{
    if (!(flags & (RDW_UPDATENOW | RDW_ERASENOW)))
        return;
    std::vector<WindowPtr> order;
    {
        UserLock lock;
        if (!window->alive())
            return;
        collectPaintOrder(*window, order, childrenTakePart(*window, flags));
    }
    for (const auto& w : order) {
        if (!w)
            continue;
        {
            UserLock lock;
            if (!w->alive() || !reallyVisible(*w) || updateLocked(*w))
                continue;
        }
        frameNow(w);
        eraseNow(w);
        if (!(flags & RDW_UPDATENOW))
            continue;
        bool paint = false;
        {
            UserLock lock;
            // The frame was dealt with by frameNow, so only a client update or an internal paint
            // calls for WM_PAINT.
            paint = w->alive() && (!w->update.empty() || w->internalPaint);
        }
        if (!paint)
            continue;
        sendToWindow(w, WM_PAINT, 0, 0);
        UserLock lock;
        // A procedure that did not call BeginPaint leaves its update region in place; dropping it
        // keeps the same WM_PAINT from coming round again.
        if (w->alive() && needsPaint(*w))
            validateAll(*w, false);
    }
}

// Redraws what a moved, hidden or closed window uncovered, given in screen coordinates. Under the
// desktop, each visible top-level window gets its share and paintDesktop fills what none of them
// covers; under another parent, the parent is redrawn along with its children.
void exposeArea(Window& parent, const gdi::Region& screenArea)
{
    if (screenArea.empty())
        return;
    const UINT flags = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN;
    if (parent.isDesktop) {
        for (const auto& top : parent.children) {
            if (!(top->style & WS_VISIBLE))
                continue;
            gdi::Region part = screenArea.intersected(screenWindowRect(*top));
            if (part.empty())
                continue;
            POINT origin = clientOrigin(*top);
            part.offset(-origin.x, -origin.y);
            redrawRegion(*top, &part, flags);
        }
        paintDesktop(screenArea);
        return;
    }
    gdi::Region part = screenArea;
    POINT origin = clientOrigin(parent);
    part.offset(-origin.x, -origin.y);
    redrawRegion(parent, &part, flags);
}

bool needsPaint(const Window& window)
{
    return !window.update.empty() || window.internalPaint || window.frame;
}

WindowPtr findWindowToPaint(DWORD threadId, HWND filter)
{
    Window* root = &desktop();
    // A null filter searches every window, a handle that window and its descendants. The value -1
    // asks for thread messages alone, and no window's paint is one of those.
    if (filter && filter != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        auto window = findWindow(filter);
        if (!window)
            return nullptr;
        root = window.get();
        if (!reallyVisible(*root))
            return nullptr;
    } else if (filter) {
        return nullptr;
    }
    Window* found = findPaintable(*root, threadId);
    return found ? sharedFrom(found) : nullptr;
}

// Leaves the pending mark alone: findPaintable removes it when it finds nothing to paint.
void validateAll(Window& window, bool children)
{
    window.update = gdi::Region();
    window.erase = false;
    window.eraseFailed = false;
    window.frame = false;
    window.internalPaint = false;
    if (children) {
        for (const auto& child : window.children)
            validateAll(*child, true);
    }
}

// Builds a context clipped to what may be drawn on. Both extra regions are in screen coordinates,
// like the visible region, and everything is shifted to the context's origin only at the end. The
// user lock must be held, and each context has to go back through releaseWindowDc, which removes
// its entry in the map.
HDC makeWindowDc(Window* window, DWORD flags, const gdi::Region* intersect, const gdi::Region* exclude)
{
    gdi::Region visible;
    POINT origin { 0, 0 };
    if (!window || window->isDesktop) {
        visible = gdi::Region(screenBounds());
    } else {
        const bool windowDc = (flags & DCX_WINDOW) != 0;
        bool clipChildren = (flags & DCX_CLIPCHILDREN) != 0;
        bool clipSiblings = (flags & DCX_CLIPSIBLINGS) != 0;
        if (flags & DCX_USESTYLE) {
            clipChildren = clipChildren || (window->style & WS_CLIPCHILDREN);
            clipSiblings = clipSiblings || (window->style & WS_CLIPSIBLINGS);
        }
        visible = visibleRegion(*window, !windowDc, clipChildren, clipSiblings);
        // Drawing in a locked window goes nowhere: the caller still gets a context, but with
        // nothing visible, unless it asks with DCX_LOCKWINDOWUPDATE.
        if (updateLocked(*window) && !(flags & DCX_LOCKWINDOWUPDATE))
            visible = gdi::Region();
        if (windowDc) {
            RECT rect = screenWindowRect(*window);
            origin = POINT { rect.left, rect.top };
        } else {
            origin = clientOrigin(*window);
        }
    }
    if (intersect)
        visible = visible.intersected(*intersect);
    if (exclude)
        visible = visible.subtracted(*exclude);
    visible.offset(-origin.x, -origin.y);
    HDC dc = gdi::createSurfaceDc(screen(), origin.x, origin.y, visible);
    // The desktop is stored as null, so WindowFromDC answers null for a screen context.
    if (dc)
        windowDcs()[dc] = window && !window->isDesktop ? window->handle : nullptr;
    return dc;
}

bool releaseWindowDc(HDC dc)
{
    auto& map = windowDcs();
    auto it = map.find(dc);
    // Only contexts handed out here are deleted. A memory context, or one already released, is
    // refused and left alone.
    if (it == map.end())
        return false;
    map.erase(it);
    DeleteDC(dc);
    return true;
}

void moveScreenPixels(const gdi::Region& destination, int dx, int dy)
{
    // Called before the GDI lock is taken, because screen() can take the user lock, which comes
    // first.
    auto surface = screen();
    if (!surface || surface->bitsPerPixel() != 32 || destination.empty() || (dx == 0 && dy == 0))
        return;
    gdi::GdiLock lock(gdi::gdiMutex());
    const RECT bounds { 0, 0, surface->width(), surface->height() };
    // Read every source first: destinations and sources may overlap.
    struct Block {
        RECT rect;
        std::vector<uint32_t> pixels;
    };
    std::vector<Block> blocks;
    for (const RECT& r : destination.rects()) {
        RECT target = gdi::intersectRects(r, bounds);
        // Clipping goes both ways, so that only pixels with a source on the screen are written.
        // With dx 10, a target of x 0 to 50 has its source at -10 to 40, cut to 0 to 40; the
        // target becomes 10 to 50 and the first ten columns stay untouched.
        RECT source = gdi::intersectRects(offsetRect(target, -dx, -dy), bounds);
        target = offsetRect(source, dx, dy);
        if (gdi::rectEmpty(target))
            continue;
        Block block { target, {} };
        const int width = target.right - target.left;
        block.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(target.bottom - target.top));
        for (int y = source.top; y < source.bottom; ++y) {
            // Copied row by row at four bytes a pixel, which is why surfaces of another depth are
            // turned away above.
            std::memcpy(block.pixels.data() + static_cast<size_t>(y - source.top) * static_cast<size_t>(width),
                surface->row32(y) + source.left, static_cast<size_t>(width) * 4);
        }
        blocks.push_back(std::move(block));
    }
    for (const auto& block : blocks) {
        const int width = block.rect.right - block.rect.left;
        for (int y = block.rect.top; y < block.rect.bottom; ++y) {
            std::memcpy(surface->row32(y) + block.rect.left,
                block.pixels.data() + static_cast<size_t>(y - block.rect.top) * static_cast<size_t>(width),
                static_cast<size_t>(width) * 4);
        }
    }
    surface->touch();
}

void paintDesktop(const gdi::Region& screenArea)
{
    // Asks GDI for the surface directly, because screen() itself calls this function.
    auto surface = gdi::screenSurface();
    if (!surface || surface->bitsPerPixel() != 32)
        return;
    std::vector<RECT> covered;
    for (const auto& top : desktop().children) {
        if (top->style & WS_VISIBLE)
            covered.push_back(top->windowRect);
    }
    gdi::Region area = screenArea.intersected(RECT { 0, 0, surface->width(), surface->height() });
    // Visible top-level windows are cut out, so filling the background never wipes their pixels.
    if (!covered.empty())
        area = area.subtracted(gdi::Region::fromRects(covered));
    if (area.empty())
        return;
    gdi::GdiLock lock(gdi::gdiMutex());
    const uint32_t pixel = surface->pixelOf(GetSysColor(COLOR_BACKGROUND));
    for (const RECT& r : area.rects())
        surface->fill32(r, pixel);
    surface->touch();
}

bool updateLocked(const Window& window)
{
    if (!g_lockedWindow)
        return false;
    // Walking up the parents makes the lock hold for everything inside the locked window too.
    for (const Window* w = &window; w; w = w->parent) {
        if (w->handle == g_lockedWindow)
            return true;
    }
    return false;
}

} // namespace vx::user

using namespace vx;
using namespace vx::user;

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags)
{
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        WindowPtr window;
        {
            UserLock lock;
            window = hwnd ? windowOrError(hwnd) : sharedFrom(&desktop());
            if (!window)
                return FALSE;
            std::optional<gdi::Region> area;
            // A region takes precedence over a rectangle; with neither, the whole window is meant.
            if (region) {
                area = regionOfHandle(region);
                if (!area) {
                    SetLastError(ERROR_INVALID_HANDLE);
                    return FALSE;
                }
            } else if (rect) {
                area = gdi::Region(*rect);
            }
            if (flags & (RDW_INVALIDATE | RDW_VALIDATE | RDW_NOERASE | RDW_NOFRAME | RDW_NOINTERNALPAINT))
                redrawRegion(*window, area ? &*area : nullptr, flags);
        }
        // Outside the lock, since this sends messages to window procedures. The shared pointer
        // keeps the window object there meanwhile.
        updateNow(window, flags);
        return TRUE;
    });
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    // A null window redraws every window on the screen, background and frame included, whatever
    // the erase argument says.
    if (!window)
        return RedrawWindow(nullptr, rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return RedrawWindow(window, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase)
{
    if (!region)
        return InvalidateRect(window, nullptr, erase);
    return RedrawWindow(window, nullptr, region, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND window, const RECT* rect)
{
    return RedrawWindow(window, rect, nullptr, RDW_VALIDATE);
}

BOOL ValidateRgn(HWND window, HRGN region)
{
    return RedrawWindow(window, nullptr, region, RDW_VALIDATE);
}

BOOL UpdateWindow(HWND window)
{
    {
        UserLock lock;
        // RedrawWindow takes a null handle for the desktop, so the handle has to pass the lookup
        // here first.
        if (!windowOrError(window))
            return FALSE;
    }
    // Without an invalidate or validate flag the update regions stay as they are, and only what is
    // already pending gets painted.
    return RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase)
{
    WindowPtr window;
    bool pending = false;
    {
        UserLock lock;
        window = windowOrError(hwnd);
        if (!window)
            return FALSE;
        pending = !window->update.empty();
        // Filled in before the erase, whose message may lead the program to change the update
        // region. Asking does not validate anything.
        if (rect)
            *rect = pending ? window->update.bounds() : RECT { 0, 0, 0, 0 };
    }
    if (pending && erase)
        eraseNow(window);
    return pending ? TRUE : FALSE;
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase)
{
    WindowPtr window;
    gdi::Region update;
    {
        UserLock lock;
        window = windowOrError(hwnd);
        if (!window)
            return ERROR;
        // A copy, so that the region can be stored and the erase sent without the user lock.
        update = window->update;
    }
    if (!storeRegion(region, update)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    if (erase && !update.empty())
        eraseNow(window);
    return update.type();
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint)
{
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return guarded<HDC>(nullptr, [&]() -> HDC {
        WindowPtr window;
        {
            UserLock lock;
            window = windowOrError(hwnd);
            if (!window)
                return nullptr;
        }
        // The frame comes first and outside the lock; its message can destroy the window, hence
        // the second check for being alive.
        frameNow(window);
        HDC dc = nullptr;
        bool erase = false;
        gdi::Region area;
        {
            UserLock lock;
            if (!window->alive())
                return nullptr;
            area = window->update;
            erase = window->erase;
            // Says whether an earlier erase, such as one asked for through GetUpdateRect, was left
            // undone. It is overwritten below when the erase happens in this call.
            paint->fErase = window->eraseFailed ? TRUE : FALSE;
            // The region is taken over here, at the start of painting: whatever is invalidated
            // from now on gathers in a new region and brings another WM_PAINT.
            window->update = gdi::Region();
            window->erase = false;
            window->eraseFailed = false;
            window->internalPaint = false;
            gdi::Region screenArea = area;
            POINT origin = clientOrigin(*window);
            screenArea.offset(origin.x, origin.y);
            dc = makeWindowDc(window.get(), DCX_USESTYLE, &screenArea, nullptr);
            const RECT client { 0, 0, window->clientRect.right - window->clientRect.left,
                window->clientRect.bottom - window->clientRect.top };
            // The bounds of what needs painting, in client coordinates. An internal paint with no
            // update region gets an empty rectangle and a context that shows nothing.
            paint->rcPaint = area.empty() ? RECT { 0, 0, 0, 0 } : gdi::intersectRects(area.bounds(), client);
        }
        paint->hdc = dc;
        paint->fRestore = FALSE;
        paint->fIncUpdate = FALSE;
        std::memset(paint->rgbReserved, 0, sizeof(paint->rgbReserved));
        if (erase && dc) {
            // Sent with the lock released and with the context the program is about to paint in,
            // so the background is cut to the same area.
            LRESULT erased = sendToWindow(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            paint->fErase = erased == 0 ? TRUE : FALSE;
        }
        return dc;
    });
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint)
{
    if (!paint)
        return FALSE;
    // Only the context is left to give back, as BeginPaint has already cleared the update region.
    UserLock lock;
    releaseWindowDc(paint->hdc);
    return TRUE;
}

BOOL LockWindowUpdate(HWND hwnd)
{
    HWND unlocked = nullptr;
    {
        UserLock lock;
        if (hwnd) {
            // A second lock is refused until the first is lifted with a null handle.
            if (g_lockedWindow || !windowOrError(hwnd))
                return FALSE;
            g_lockedWindow = hwnd;
            return TRUE;
        }
        unlocked = g_lockedWindow;
        g_lockedWindow = nullptr;
    }
    // Drawing made during the lock was clipped away, so the window and all its children are
    // redrawn. The lock is cleared by then, or the search for windows to paint would still pass
    // them over.
    if (unlocked)
        RedrawWindow(unlocked, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
    return TRUE;
}

HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags)
{
    return guarded<HDC>(nullptr, [&]() -> HDC {
        UserLock lock;
        Window* window = nullptr;
        if (hwnd) {
            auto found = windowOrError(hwnd);
            if (!found)
                return nullptr;
            window = found.get();
        }
        std::optional<gdi::Region> extra;
        if (clip && (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN)))
            extra = regionOfHandle(clip);
        // The flags choose whether the clip region limits the context or is cut out of it; without
        // either flag the handle is not looked at.
        const gdi::Region* intersect = (flags & DCX_INTERSECTRGN) && extra ? &*extra : nullptr;
        const gdi::Region* exclude = (flags & DCX_EXCLUDERGN) && extra ? &*extra : nullptr;
        return makeWindowDc(window, flags, intersect, exclude);
    });
}

HDC GetDC(HWND window)
{
    // DCX_USESTYLE leaves it to the window's own styles whether children and siblings are clipped
    // out.
    return GetDCEx(window, nullptr, DCX_USESTYLE);
}

HDC GetWindowDC(HWND window)
{
    return GetDCEx(window, nullptr, DCX_USESTYLE | DCX_WINDOW);
}

int ReleaseDC(HWND, HDC dc)
{
    UserLock lock;
    // The window argument plays no part: the context alone is looked up, and one that was not
    // handed out here gives 0.
    return releaseWindowDc(dc) ? 1 : 0;
}

HWND WindowFromDC(HDC dc)
{
    UserLock lock;
    auto& map = windowDcs();
    auto it = map.find(dc);
    // Null stands both for a screen context and for one that is not in the map.
    return it == map.end() ? nullptr : it->second;
}
