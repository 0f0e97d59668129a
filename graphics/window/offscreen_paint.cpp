/*
 * Paints through a memory bitmap so that the window receives finished pixels in one copy. Begin
 * swaps the caller's window DC for a memory DC and shifts the paint and clip rectangles to the
 * bitmap's origin; End copies the clipped part back and releases what Begin took. The state
 * pointer Begin returns must go to End, or back into Begin for a nested paint. One screen-sized
 * bitmap is lent to one state at a time, and a state that finds it taken or too small gets a
 * bitmap of its own.
 */
#include "tulbgui/offscreen_paint.h"
#include "common/guarded.h"

#include "offscreen_paint_state.h"
#include "tulbgui/geometry.h"
#include "vx/win_system.h"
#include "vx/win_user.h"

#include <new>
#include <optional>

namespace {

struct OffscreenState {
    HDC windowDc = nullptr;
    HDC memoryDc = nullptr;
    // What the memory DC held at first; it is selected back before the bitmap is released, because
    // GDI does not delete a bitmap that is still selected into a DC.
    HGDIOBJ previousBitmap = nullptr;
    HBITMAP bitmap = nullptr;
    bool shared = false;
    // The capacity of the bitmap, not the size of the paint: with the shared bitmap this is the
    // screen size, so a larger nested paint can often keep it.
    int bitmapWidth = 0;
    int bitmapHeight = 0;
    RECT source {}; // in the bitmap
    RECT destination {}; // in the window
    qrect paint {};
    std::optional<qrect> previousPaint;
};

std::optional<qrect> g_currentPaint;
HBITMAP g_sharedBitmap = nullptr;
int g_sharedWidth = 0;
int g_sharedHeight = 0;
bool g_sharedInUse = false;

// A qrect includes its right and bottom edges: left 10 and right 19 make a width of 10.
int width(const qrect& r)
{
    return r.right - r.left + 1;
}

int height(const qrect& r)
{
    return r.bottom - r.top + 1;
}

// Made from the screen's DC because a new memory DC holds a monochrome bitmap, and a bitmap
// compatible with that would be monochrome too.
HBITMAP screenBitmap(int w, int h)
{
    const HDC screen = GetDC(nullptr);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

// The shared screen-sized bitmap when it is free and large enough, else a
// bitmap of its own.
bool takeBitmap(OffscreenState& state, int w, int h)
{
    if (!g_sharedInUse) {
        if (!g_sharedBitmap) {
            g_sharedWidth = GetSystemMetrics(SM_CXSCREEN);
            g_sharedHeight = GetSystemMetrics(SM_CYSCREEN);
            g_sharedBitmap = screenBitmap(g_sharedWidth, g_sharedHeight);
        }
        if (g_sharedBitmap && w <= g_sharedWidth && h <= g_sharedHeight) {
            g_sharedInUse = true;
            state.bitmap = g_sharedBitmap;
            state.shared = true;
            state.bitmapWidth = g_sharedWidth;
            state.bitmapHeight = g_sharedHeight;
            return true;
        }
    }
    state.bitmap = screenBitmap(w, h);
    state.shared = false;
    state.bitmapWidth = w;
    state.bitmapHeight = h;
    return state.bitmap != nullptr;
}

void giveBackBitmap(OffscreenState& state)
{
    // The shared bitmap outlives the paint, so only its mark is cleared; a private one is deleted.
    // A state that never got a bitmap passes through unharmed.
    if (state.shared)
        g_sharedInUse = false;
    else if (state.bitmap)
        DeleteObject(state.bitmap);
    state.bitmap = nullptr;
}

void flush(const OffscreenState& state)
{
    BitBlt(state.windowDc, state.destination.left, state.destination.top,
        state.destination.right - state.destination.left, state.destination.bottom - state.destination.top,
        state.memoryDc, state.source.left, state.source.top, SRCCOPY);
}

} // namespace

namespace gdi {

bool currentPaintRect(qrect& rect)
{
    if (!g_currentPaint)
        return false;
    rect = *g_currentPaint;
    return true;
}

void freeSharedOffscreenBitmap()
{
    if (g_sharedBitmap && !g_sharedInUse) {
        DeleteObject(g_sharedBitmap);
        g_sharedBitmap = nullptr;
        g_sharedWidth = 0;
        g_sharedHeight = 0;
    }
}

} // namespace gdi

// On success dc, paint and clip are rewritten for the bitmap; on null they keep the caller's
// values. Example: paint 10,20 to 109,69 with clip 30,30 to 59,49 returns paint 0,0 to 99,49 and
// clip 20,10 to 49,29.
void* GDIoffscreenPaintBegin(void* stateArgument, void*& dc, qrect& paint, qrect& clip)
{
    return vxguard::guarded<void*>(nullptr, [&]() -> void* {
        qrect area {};
        if (!GDIintersectRect(&area, &clip, &paint))
            return nullptr;
        auto* state = static_cast<OffscreenState*>(stateArgument);
        const int w = width(paint);
        const int h = height(paint);
        if (state) {
            // A nested paint: what the bitmap holds goes to the window first.
            flush(*state);
            if (w > state->bitmapWidth || h > state->bitmapHeight) {
                // The old bitmap must leave the DC before it is given back, since giving back may
                // delete it.
                SelectObject(state->memoryDc, state->previousBitmap);
                giveBackBitmap(*state);
                if (!takeBitmap(*state, w, h))
                    return nullptr;
                SelectObject(state->memoryDc, state->bitmap);
            }
        } else {
            if (!dc)
                return nullptr;
            state = new (std::nothrow) OffscreenState {};
            if (!state)
                return nullptr;
            // Taken at the first Begin only; a nested call ignores its dc argument and still
            // copies to this one.
            state->windowDc = static_cast<HDC>(dc);
            state->memoryDc = CreateCompatibleDC(nullptr);
            if (!state->memoryDc || !takeBitmap(*state, w, h)) {
                if (state->memoryDc)
                    DeleteDC(state->memoryDc);
                giveBackBitmap(*state);
                delete state;
                return nullptr;
            }
            state->previousBitmap = SelectObject(state->memoryDc, state->bitmap);
            state->previousPaint = g_currentPaint;
        }
        state->paint = paint;
        g_currentPaint = paint;
        // BitBlt needs plain widths, so these two rectangles exclude right and bottom: an area
        // from 30 to 59 becomes 30 to 60, 30 pixels wide.
        state->destination = RECT { area.left, area.top, area.right + 1, area.bottom + 1 };
        state->source = RECT { area.left - paint.left, area.top - paint.top, area.right + 1 - paint.left,
            area.bottom + 1 - paint.top };
        dc = state->memoryDc;
        const qlong dx = paint.left;
        const qlong dy = paint.top;
        clip = qrect { area.left - dx, area.top - dy, area.right - dx, area.bottom - dy };
        paint = qrect { 0, 0, w - 1, h - 1 };
        return state;
    });
}

void* GDIoffscreenPaintBeginOS9(void* state, void** dc, qrect* paint, qrect* clip)
{
    if (!paint)
        return nullptr;
    void* context = dc ? *dc : nullptr;
    // Without a clip the whole paint rectangle counts as the clip. The local copies let the
    // caller's dc and clip change only when the paint has begun.
    qrect clipArea = clip ? *clip : *paint;
    void* result = GDIoffscreenPaintBegin(state, context, *paint, clipArea);
    if (result) {
        if (dc)
            *dc = context;
        if (clip)
            *clip = clipArea;
    }
    return result;
}

void GDIoffscreenPaintEnd(void* stateArgument)
{
    auto* state = static_cast<OffscreenState*>(stateArgument);
    if (!state)
        return;
    try {
        flush(*state);
        // The order matters: the copy needs the bitmap still selected, and the bitmap must be
        // deselected before it can be deleted.
        SelectObject(state->memoryDc, state->previousBitmap);
        giveBackBitmap(*state);
        DeleteDC(state->memoryDc);
        g_currentPaint = state->previousPaint;
    } catch (...) {
        // Nothing leaves the entry; a throw during the flush leaves the rest of the tidy-up undone.
    }
    delete state;
}
