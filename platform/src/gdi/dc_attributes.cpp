// The simple attributes of a device context: colours, modes, brush origin.

#include "dc.h"
#include "metafile_recording.h"

#include "vx/win_error.h"

using namespace vx::gdi;

namespace {

// Runs f on the state of a live context under the lock, or returns the
// failure value with ERROR_INVALID_HANDLE.
template <typename R, typename F> R withState(HDC dc, R failure, F&& f)
{
    // Held until f returns, so reading the old value and storing the new one is a single step for
    // other threads that take the lock.
    GdiLock lock(gdiMutex());
    Dc* context = lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failure;
    }
    // The references are good only during the call, so f should copy out what it needs. Its result
    // is converted to R, the type of the failure value.
    return f(*context, context->state());
}

// Sets the error and passes the failure value through, so a setter can reject an argument in one
// return statement before it looks at the handle.
template <typename R> R invalidParameter(R failure)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return failure;
}

} // namespace

COLORREF SetBkColor(HDC dc, COLORREF colour)
{
    // Recording happens before withState takes the lock, here and in the other recorded setters.
    if (metafile::recording())
        metafile::recordColour(dc, metafile::Op::SetBkColor, colour);
    return withState(dc, CLR_INVALID, [&](Dc&, DcState& s) {
        COLORREF previous = s.backgroundColour;
        // Stored as given, flag byte included. A palette index therefore stays an index, and
        // GetBkColor returns it unresolved.
        s.backgroundColour = colour;
        return previous;
    });
}

COLORREF GetBkColor(HDC dc)
{
    return withState(dc, CLR_INVALID, [](Dc&, DcState& s) { return s.backgroundColour; });
}

int SetBkMode(HDC dc, int mode)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::SetBkMode, mode));
    // Both modes are nonzero, so a return of 0 always means failure and never a previous mode.
    if (mode != TRANSPARENT && mode != OPAQUE)
        return invalidParameter(0);
    return withState(dc, 0, [&](Dc&, DcState& s) {
        int previous = s.backgroundMode;
        s.backgroundMode = mode;
        return previous;
    });
}

int GetBkMode(HDC dc)
{
    return withState(dc, 0, [](Dc&, DcState& s) { return s.backgroundMode; });
}

COLORREF SetTextColor(HDC dc, COLORREF colour)
{
    if (metafile::recording())
        metafile::recordColour(dc, metafile::Op::SetTextColor, colour);
    // CLR_INVALID marks failure because 0 is black, a valid previous colour and the initial one.
    return withState(dc, CLR_INVALID, [&](Dc&, DcState& s) {
        COLORREF previous = s.textColour;
        s.textColour = colour;
        return previous;
    });
}

COLORREF GetTextColor(HDC dc)
{
    return withState(dc, CLR_INVALID, [](Dc&, DcState& s) { return s.textColour; });
}

int SetROP2(HDC dc, int mode)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::SetRop2, mode));
    // The raster operations are the consecutive values 1 to 16, so a range check covers them; 0
    // and 17 are refused.
    if (mode < R2_BLACK || mode > R2_WHITE)
        return invalidParameter(0);
    return withState(dc, 0, [&](Dc&, DcState& s) {
        int previous = s.rop2;
        s.rop2 = mode;
        return previous;
    });
}

int GetROP2(HDC dc)
{
    return withState(dc, 0, [](Dc&, DcState& s) { return s.rop2; });
}

int SetPolyFillMode(HDC dc, int mode)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::SetPolyFillMode, mode));
    // A refused mode leaves the current one in place, since the state is not reached.
    if (mode != ALTERNATE && mode != WINDING)
        return invalidParameter(0);
    return withState(dc, 0, [&](Dc&, DcState& s) {
        int previous = s.polyFillMode;
        s.polyFillMode = mode;
        return previous;
    });
}

int GetPolyFillMode(HDC dc)
{
    return withState(dc, 0, [](Dc&, DcState& s) { return s.polyFillMode; });
}

int SetStretchBltMode(HDC dc, int mode)
{
    if (metafile::recording())
        metafile::record(dc, metafile::op(metafile::Op::SetStretchMode, mode));
    // Accepts the four consecutive modes 1 to 4. Choosing HALFTONE changes only this field; the
    // brush origin is left as it was.
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return invalidParameter(0);
    return withState(dc, 0, [&](Dc&, DcState& s) {
        int previous = s.stretchMode;
        s.stretchMode = mode;
        return previous;
    });
}

int GetStretchBltMode(HDC dc)
{
    return withState(dc, 0, [](Dc&, DcState& s) { return s.stretchMode; });
}

int SetArcDirection(HDC dc, int direction)
{
    // Checked before the handle, so a bad direction on a dead handle reports
    // ERROR_INVALID_PARAMETER.
    if (direction != AD_COUNTERCLOCKWISE && direction != AD_CLOCKWISE)
        return invalidParameter(0);
    return withState(dc, 0, [&](Dc&, DcState& s) {
        int previous = s.arcDirection;
        s.arcDirection = direction;
        return previous;
    });
}

int GetArcDirection(HDC dc)
{
    return withState(dc, 0, [](Dc&, DcState& s) { return s.arcDirection; });
}

BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous)
{
    return withState(dc, FALSE, [&](Dc&, DcState& s) {
        // The old origin is copied out before it is overwritten; callers that don't want it pass
        // null.
        if (previous)
            *previous = s.brushOrigin;
        s.brushOrigin = POINT { x, y };
        return TRUE;
    });
}

BOOL GetBrushOrgEx(HDC dc, LPPOINT origin)
{
    // Unlike the setter's optional pointer, this one is required. On a dead handle the point is
    // left unwritten.
    if (!origin)
        return invalidParameter(FALSE);
    return withState(dc, FALSE, [&](Dc&, DcState& s) {
        *origin = s.brushOrigin;
        return TRUE;
    });
}

COLORREF SetDCBrushColor(HDC dc, COLORREF colour)
{
    // Kept in the state whichever brush is selected, so SaveDC and RestoreDC carry it along. It
    // starts as white.
    return withState(dc, CLR_INVALID, [&](Dc&, DcState& s) {
        COLORREF previous = s.dcBrushColour;
        s.dcBrushColour = colour;
        return previous;
    });
}

COLORREF GetDCBrushColor(HDC dc)
{
    return withState(dc, CLR_INVALID, [](Dc&, DcState& s) { return s.dcBrushColour; });
}

COLORREF SetDCPenColor(HDC dc, COLORREF colour)
{
    // The pen's counterpart, starting as black.
    return withState(dc, CLR_INVALID, [&](Dc&, DcState& s) {
        COLORREF previous = s.dcPenColour;
        s.dcPenColour = colour;
        return previous;
    });
}

COLORREF GetDCPenColor(HDC dc)
{
    return withState(dc, CLR_INVALID, [](Dc&, DcState& s) { return s.dcPenColour; });
}

COLORREF GetNearestColor(HDC dc, COLORREF colour)
{
    return withState(dc, CLR_INVALID, [&](Dc& context, DcState&) {
        const Surface* s = context.surface();
        // A round trip through the surface's pixel format: flags and palette indexes become RGB,
        // RGB becomes a pixel value, and that value is read back as a colour. On a 1-bit surface
        // the answer is thus one of at most two colours.
        return s->colourOf(s->pixelOf(resolveColour(context, colour)));
    });
}

BOOL GetDCOrgEx(HDC dc, LPPOINT origin)
{
    if (!origin)
        return invalidParameter(FALSE);
    // Gives the position of device (0, 0) within the surface. For memory contexts this is (0, 0),
    // as createMemory leaves the origin at its default.
    return withState(dc, FALSE, [&](Dc& context, DcState&) {
        *origin = context.origin();
        return TRUE;
    });
}

BOOL GdiFlush(void)
{
    // Drawing happens at once; there is no batch to flush.
    return TRUE;
}
