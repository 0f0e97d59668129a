#include "tulbgui/drawing.h"

#include "drawing_internal.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"

namespace {

// Nothing depends on it; it only counts.
int g_flushCount = 0;

constexpr UINT kVersionStringId = 31020;

} // namespace

qdmd GDIsetDrawingMode(void* dc, qdmd mode)
{
    return SetROP2(gdi::asDc(dc), mode);
}

void GDIgetDeviceDPI(void* dc, int* x, int* y)
{
    const HDC context = gdi::asDc(dc);
    POINT p { GetDeviceCaps(context, LOGPIXELSX), GetDeviceCaps(context, LOGPIXELSY) };
    // Converted as a distance: with the viewport origin at 0 for the
    // conversion, device units map onto logical units by scale alone.
    POINT origin {};
    GetViewportOrgEx(context, &origin);
    SetViewportOrgEx(context, 0, 0, nullptr);
    POINT zero { 0, 0 };
    DPtoLP(context, &p, 1);
    DPtoLP(context, &zero, 1);
    SetViewportOrgEx(context, origin.x, origin.y, nullptr);
    if (x)
        *x = p.x - zero.x;
    if (y)
        *y = p.y - zero.y;
}

qshort GDIreadVersion(qchar* text, qshort max)
{
    if (!text || max <= 0)
        return 0;
    WCHAR buffer[256];
    const HMODULE self = vxModuleOfAddress(reinterpret_cast<const void*>(&GDIreadVersion));
    int n = LoadStringW(self, kVersionStringId, buffer, 256);
    if (n < 0)
        n = 0;
    // The version text is plain ASCII: one UTF-16 unit per character.
    qshort out = 0;
    for (int i = 0; i < n && out < max; ++i)
        text[out++] = buffer[i];
    return out;
}

void GDIsetFlush(qbool done)
{
    g_flushCount += done ? -1 : 1;
}

void GDIflushDC(void*)
{
}

void GDIsetDeviceDPI(void*, int, int)
{
}
