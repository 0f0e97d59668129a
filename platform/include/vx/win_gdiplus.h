#pragma once

// The flat interface of the GDI+ library ("gdiplus.dll", our gdiplus.so)
// as far as callers use it: start-up and shut-down, a graphics object over
// a device context, solid and two-colour linear gradient brushes, pens,
// filled and framed rectangles, lines and clearing. Callers load the
// library by name and look the functions up one by one.
//
// Colours are ARGB (alpha in the top byte). Drawing composites source over
// destination into 32-bit contexts, whose alpha byte it writes as
// premultiplied alpha, so that the result can go to UpdateLayeredWindow.

#include "vx/win_gdi.h"

typedef uint32_t ARGB;
typedef float REAL;
typedef int GpStatus;
typedef struct GpGraphics GpGraphics;
typedef struct GpBrush GpBrush;
typedef GpBrush GpSolidFill;
typedef GpBrush GpLineGradient;
typedef struct GpPen GpPen;

typedef struct GpPoint {
    INT X;
    INT Y;
} GpPoint;

// Status values.
#define GP_OK 0
#define GP_GENERIC_ERROR 1
#define GP_INVALID_PARAMETER 2
#define GP_OUT_OF_MEMORY 3
#define GP_NOT_IMPLEMENTED 6
#define GP_UNSUPPORTED_VERSION 17
#define GP_NOT_INITIALIZED 18

// Units of GdipCreatePen1; only pixels and the world unit (the same here).
#define GP_UNIT_WORLD 0
#define GP_UNIT_PIXEL 2
// Wrap mode of GdipCreateLineBrushI.
#define GP_WRAP_TILE 0

typedef struct GdiplusStartupInput {
    uint32_t GdiplusVersion; // 1
    void* DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
} GdiplusStartupInput;

typedef struct GdiplusStartupOutput {
    void* NotificationHook;
    void* NotificationUnhook;
} GdiplusStartupOutput;

typedef GpStatus (*GdiplusStartupProc)(
    ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
typedef void (*GdiplusShutdownProc)(ULONG_PTR token);
typedef GpStatus (*GdipCreateFromHDCProc)(HDC dc, GpGraphics** graphics);
typedef GpStatus (*GdipDeleteGraphicsProc)(GpGraphics* graphics);
typedef GpStatus (*GdipCreateSolidFillProc)(ARGB colour, GpSolidFill** brush);
typedef GpStatus (*GdipCreateLineBrushIProc)(
    const GpPoint* from, const GpPoint* to, ARGB fromColour, ARGB toColour, int wrapMode, GpLineGradient** brush);
typedef GpStatus (*GdipDeleteBrushProc)(GpBrush* brush);
typedef GpStatus (*GdipCreatePen1Proc)(ARGB colour, REAL width, int unit, GpPen** pen);
typedef GpStatus (*GdipDeletePenProc)(GpPen* pen);
typedef GpStatus (*GdipFillRectangleIProc)(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height);
typedef GpStatus (*GdipDrawRectangleIProc)(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height);
typedef GpStatus (*GdipDrawLineProc)(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
typedef GpStatus (*GdipGraphicsClearProc)(GpGraphics* graphics, ARGB colour);
