/*
 * Paints the bar behind highlighted text and sets the text colour, which stays set because
 * GDIhiliteTextEnd does nothing.
 */
#include "tulbgui/text_highlight.h"

#include "drawing_internal.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"

namespace {

} // namespace

void GDIhiliteTextStart(void* dc, qrect* rect, qulong)
{
    GDIhiliteRect(dc, rect);
    GDIsetTextColor(dc, kColorHighlightText);
}

void GDIhiliteTextStartEx(void* dc, qrect* rect, qulong, qulong textColor)
{
    if (!dc)
        return;
    if (!gdi::optionClickOn() && rect) {
        // Highlight text gets the highlight colour behind it; other text colours get the button
        // face.
        GDIsetTextColor(dc, textColor == kColorHighlightText ? kColorHighlight : kColorButtonFace);
        const RECT r = gdi::toSystemRect(*rect);
        FillRect(gdi::asDc(dc), &r, static_cast<HBRUSH>(GDIgetStockBrush(4)));
    }
    // Set even when no bar was painted, so text drawn next still has its colour.
    GDIsetTextColor(dc, textColor);
}

void GDIhiliteTextEnd(void*, qrect*, qulong)
{
}
