#include "pen.h"
#include "common/guarded.h"

#include "vx/win_error.h"

namespace vx::gdi {

std::shared_ptr<Pen> makePen(int style, int width, COLORREF colour)
{
    auto pen = std::make_shared<Pen>();
    pen->style = static_cast<DWORD>(style);
    pen->width = width < 0 ? -width : width;
    pen->colour = colour;
    return pen;
}

} // namespace vx::gdi

using namespace vx::gdi;

namespace {

HPEN insertPen(std::shared_ptr<Pen> pen)
{
    return vxguard::guarded<HPEN>(
        nullptr,
        [&]() -> HPEN {
            GdiLock lock(gdiMutex());
            return static_cast<HPEN>(insertObject(std::move(pen)));
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

} // namespace

HPEN CreatePen(int style, int width, COLORREF colour)
{
    if (style < PS_SOLID || style > PS_ALTERNATE || style == PS_USERSTYLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // PS_ALTERNATE needs ExtCreatePen; CreatePen draws it solid.
    if (style == PS_ALTERNATE)
        style = PS_SOLID;
    try {
        return insertPen(makePen(style, width, colour));
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HPEN CreatePenIndirect(const LOGPEN* pen)
{
    if (!pen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles)
{
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int base = static_cast<int>(style & PS_STYLE_MASK);
    bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
    bool valid = base <= PS_ALTERNATE && (style & PS_TYPE_MASK) <= PS_GEOMETRIC;
    if (!geometric && width != 1)
        valid = false;
    if (base == PS_ALTERNATE && geometric)
        valid = false;
    if (base == PS_USERSTYLE && (styleCount == 0 || styleCount > 16 || !styles))
        valid = false;
    if (base != PS_USERSTYLE && styleCount != 0)
        valid = false;
    if (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL && !geometric)
        valid = false;
    if (!valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        // FIXME: geometric pens draw with the brush's colour, not its
        // pattern or hatch.
        auto pen = makePen(static_cast<int>(style), static_cast<int>(width), brush->lbColor);
        if (brush->lbStyle == BS_NULL)
            pen->style = (style & ~PS_STYLE_MASK) | PS_NULL;
        pen->extended = true;
        pen->brush = *brush;
        if (base == PS_USERSTYLE)
            pen->userStyle.assign(styles, styles + styleCount);
        return insertPen(std::move(pen));
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}
