// Rectangle arithmetic of the interface: right and bottom are exclusive.

#include "vx/win_gdi.h"

#include "vx/win_error.h"

#include <algorithm>

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return FALSE;
    *rect = RECT { left, top, right, bottom };
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rect)
{
    if (!rect)
        return FALSE;
    *rect = RECT { 0, 0, 0, 0 };
    return TRUE;
}

BOOL CopyRect(LPRECT destination, const RECT* source)
{
    if (!destination || !source)
        return FALSE;
    *destination = *source;
    return TRUE;
}

// A null pointer counts as empty, and so does a rectangle whose sides cross, not just one without
// width or height.
BOOL IsRectEmpty(const RECT* rect)
{
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL EqualRect(const RECT* a, const RECT* b)
{
    if (!a || !b)
        return FALSE;
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// The left and top edges belong to the rectangle: { 0, 0, 10, 10 } holds (0, 0) and (9, 9) but not
// (10, 5).
BOOL PtInRect(const RECT* rect, POINT point)
{
    if (!rect)
        return FALSE;
    return point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

// Opposite sides both move, so the width changes by twice dx. Negative amounts can make the sides
// cross: { 10, 10, 20, 20 } with dx -6 gets left 16 and right 14, which IsRectEmpty reports as
// empty.
BOOL InflateRect(LPRECT rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(LPRECT destination, const RECT* a, const RECT* b)
{
    if (!destination || !a || !b)
        return FALSE;
    // The emptiness tests are needed besides the side tests: { 5, 0, 5, 10 } would pass those
    // against { 0, 0, 10, 10 }. Rectangles that only share an edge count as apart.
    if (IsRectEmpty(a) || IsRectEmpty(b) || a->left >= b->right || b->left >= a->right || a->top >= b->bottom
        || b->top >= a->bottom) {
        *destination = RECT { 0, 0, 0, 0 };
        return FALSE;
    }
    *destination = RECT { std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
        std::min(a->bottom, b->bottom) };
    return TRUE;
}

BOOL UnionRect(LPRECT destination, const RECT* a, const RECT* b)
{
    if (!destination || !a || !b)
        return FALSE;
    bool emptyA = IsRectEmpty(a);
    bool emptyB = IsRectEmpty(b);
    if (emptyA && emptyB) {
        *destination = RECT { 0, 0, 0, 0 };
        return FALSE;
    }
    // An empty rectangle is left out, or its corners would stretch the result: { 0, 0, 0, 0 } with
    // { 5, 5, 10, 10 } would give { 0, 0, 10, 10 }.
    if (emptyA) {
        *destination = *b;
        return TRUE;
    }
    if (emptyB) {
        *destination = *a;
        return TRUE;
    }
    *destination = RECT { std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
        std::max(a->bottom, b->bottom) };
    return TRUE;
}

// The work is done in locals, so destination may be a or b. With a { 0, 0, 10, 10 } and b { 6, -5,
// 20, 15 } the overlap is { 6, 0, 10, 10 }, which has the full height and a's right side, so the
// result is { 0, 0, 6, 10 }.
BOOL SubtractRect(LPRECT destination, const RECT* a, const RECT* b)
{
    if (!destination || !a || !b)
        return FALSE;
    if (IsRectEmpty(a)) {
        *destination = RECT { 0, 0, 0, 0 };
        return FALSE;
    }
    RECT result = *a;
    RECT overlap;
    if (IntersectRect(&overlap, a, b)) {
        // Only a cut that takes a whole side off leaves a rectangle.
        if (overlap.top == a->top && overlap.bottom == a->bottom) {
            // When b covers a, the overlap is a itself: left moves onto right, and the emptiness
            // test below turns that into zeros and FALSE.
            if (overlap.left == a->left)
                result.left = overlap.right;
            else if (overlap.right == a->right)
                result.right = overlap.left;
        } else if (overlap.left == a->left && overlap.right == a->right) {
            if (overlap.top == a->top)
                result.top = overlap.bottom;
            else if (overlap.bottom == a->bottom)
                result.bottom = overlap.top;
        }
    }
    if (IsRectEmpty(&result)) {
        *destination = RECT { 0, 0, 0, 0 };
        return FALSE;
    }
    *destination = result;
    return TRUE;
}
