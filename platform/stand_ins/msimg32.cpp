// The image library that callers load by name for alpha blending,
// gradients and transparent copies. It holds no drawing of its own: each
// entry hands its arguments to the drawing layer.

#include "vx/win_gdi.h"

VX_PLATFORM_API BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
    int srcWidth, int srcHeight, BLENDFUNCTION blend)
{
    return GdiAlphaBlend(dest, x, y, width, height, source, xSrc, ySrc, srcWidth, srcHeight, blend);
}

VX_PLATFORM_API BOOL GradientFill(
    HDC dc, PTRIVERTEX vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode)
{
    return GdiGradientFill(dc, vertices, vertexCount, mesh, meshCount, mode);
}
