/*
 * Creates, selects and deletes pens, brushes and other GDI objects, and hands out shared stock
 * objects. A pen whose dashes are drawn by hand is made as an inside-frame pen, and its pattern
 * and colour go into a small table that findPatternedPen searches by handle. GDIdeleteObject
 * undoes each kind in its own way: stock objects are left alone, a pen loses its table entry, and
 * a cached font goes back to the font cache.
 */
#include "tulbgui/drawing_objects.h"

#include "drawing_internal.h"
#include "fill_patterns.h"
#include "font_cache.h"
#include "tulbgui/colors.h"

namespace {

// A slot is free while its pen is null. The colour is already resolved, so a later update of the
// colour table does not change it.
struct PatternedPen {
    HPEN pen = nullptr;
    qushort pattern = 0;
    COLORREF color = 0;
};

constexpr int kPatternedPenSlots = 8;

struct PenTable {
    PatternedPen slots[kPatternedPenSlots];
    int used = 0;
};

PenTable& penTable()
{
    static PenTable t;
    return t;
}

// Takes the first free slot. A ninth pen alive at the same time is not entered, and
// findPatternedPen then returns false for it.
void enterPatternedPen(HPEN pen, qushort pattern, COLORREF color)
{
    PenTable& t = penTable();
    for (PatternedPen& slot : t.slots) {
        if (!slot.pen) {
            slot = PatternedPen { pen, pattern, color };
            ++t.used;
            return;
        }
    }
    // All slots in use: the pen still draws, as an ordinary inside-frame pen.
}

void releasePatternedPen(HGDIOBJ pen)
{
    PenTable& t = penTable();
    for (PatternedPen& slot : t.slots) {
        if (slot.pen && slot.pen == pen) {
            slot = PatternedPen {};
            --t.used;
            return;
        }
    }
}

// Slot 5 is not filled, so stockObject returns null for it.
HGDIOBJ g_stock[kGDIstockCount] = {};
bool g_stockMade = false;

// Stock brush slots 0 to 4 and their fill patterns.
constexpr int kStockBrushPatterns[5] = { 1, 17, 16, 18, 0 };

bool isStock(HGDIOBJ object)
{
    for (HGDIOBJ s : g_stock) {
        if (s && s == object)
            return true;
    }
    return false;
}

} // namespace

namespace gdi {

bool findPatternedPen(HGDIOBJ pen, qushort& pattern, COLORREF& color)
{
    if (!pen)
        return false;
    for (const PatternedPen& slot : penTable().slots) {
        if (slot.pen && slot.pen == pen) {
            pattern = slot.pattern;
            color = slot.color;
            return true;
        }
    }
    return false;
}

void makeStockObjects()
{
    if (g_stockMade)
        return;
    // Each brush is owned here, but its bitmap still belongs to patternBitmap. If a bitmap is not
    // available the slot stays null, and it is not tried again until freeStockObjects clears
    // g_stockMade.
    for (int i = 0; i < 5; ++i) {
        if (HBITMAP pattern = patternBitmap(kStockBrushPatterns[i]))
            g_stock[i] = CreatePatternBrush(pattern);
    }
    g_stock[6] = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    g_stock[7] = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    g_stockMade = true;
}

// Handles given out earlier are dead after this; the next stockObject call makes new ones.
void freeStockObjects()
{
    for (HGDIOBJ& s : g_stock) {
        if (s)
            DeleteObject(s);
        s = nullptr;
    }
    g_stockMade = false;
}

HGDIOBJ stockObject(int index)
{
    if (index < 0 || index >= kGDIstockCount)
        return nullptr;
    makeStockObjects();
    return g_stock[index];
}

} // namespace gdi

// The special patterns are tested before the solid pen at the end. The no-pen and grey cases
// ignore the colour asked for, and the dotted case ignores the width, because the system draws
// PS_DOT as dots only at width 1.
void* GDIcreatePen(qpen* pen)
{
    if (!pen)
        return nullptr;
    const COLORREF color = GDIgetRealColor(pen->color);
    const qushort pattern = pen->pattern;
    const int width = pen->width;
    if (pattern == kGDIpatternNoPen)
        return CreatePen(PS_NULL, 0, 0);
    if (pattern == kGDIpatternGrey)
        return CreatePen(PS_SOLID, width, RGB(0xC0, 0xC0, 0xC0));
    if (pattern == kGDIpatternDotted)
        return CreatePen(PS_DOT, 1, color);
    if (gdi::isHandDrawnPattern(pattern)) {
        const HPEN made = CreatePen(PS_INSIDEFRAME, width, color);
        if (made)
            enterPatternedPen(made, pattern, color);
        return made;
    }
    return CreatePen(PS_SOLID, width, color);
}

void* GDIcreatePen(int width, qulong color, qushort pattern)
{
    qpen pen { width, pattern, color, 0 };
    return GDIcreatePen(&pen);
}

// The caller owns the brush and gives it back through GDIdeleteObject; an index outside 0 to 31
// gives null.
void* GDIcreateBrush(qushort index)
{
    const HBITMAP pattern = gdi::patternBitmap(index);
    return pattern ? CreatePatternBrush(pattern) : nullptr;
}

void GDIdeleteObject(void* object)
{
    if (!object || isStock(object))
        return;
    const DWORD type = GetObjectType(object);
    if (type == OBJ_PEN || type == OBJ_EXTPEN) {
        // The entry goes before the handle does: the system may reuse the handle value, and a new
        // plain pen would then be taken for a patterned one.
        releasePatternedPen(object);
        DeleteObject(object);
        return;
    }
    if (type == OBJ_BRUSH) {
        DeleteObject(object);
        return;
    }
    // True means the cache keeps the font, so it must not be deleted here. False means a font from
    // outside the cache, which is deleted below.
    if (type == OBJ_FONT && gdi::releaseCachedFont(static_cast<HFONT>(object)))
        return;
    DeleteObject(object);
}

void* GDIselectObject(void* dc, void* object)
{
    return SelectObject(gdi::asDc(dc), object);
}

void* GDIgetStockBrush(int index)
{
    return gdi::stockObject(index);
}

void* GDIgetStockPen(int index)
{
    return gdi::stockObject(index);
}

void* GDIgetTempDC()
{
    return gdi::tempDc();
}

void GDIcreateScreenDC(void** dc, void** previousPalette)
{
    // The screen here has 32 bits per pixel, never a palette device, so no
    // application palette is selected.
    if (previousPalette)
        *previousPalette = nullptr;
    // This is a memory context, which starts with a one-pixel monochrome bitmap; a caller selects
    // a bitmap of its own before drawing. GDIdeleteScreenDC frees the context.
    if (dc)
        *dc = CreateCompatibleDC(gdi::measureDc());
}

void GDIdeleteScreenDC(void* dc, void* previousPalette)
{
    if (!dc)
        return;
    if (previousPalette)
        SelectPalette(gdi::asDc(dc), static_cast<HPALETTE>(previousPalette), FALSE);
    DeleteDC(gdi::asDc(dc));
}
