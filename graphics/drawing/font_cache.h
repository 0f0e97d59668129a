#pragma once

// The font cache: font handles made from (qfnt, style, device context).
// It keeps up to 24 fonts: the ones in use, and the ones released most
// recently, which stay alive for reuse until their entry is recycled.

#include "tulbgui/gdi_types.h"
#include "vx/win_font.h"

namespace gdi {

// Makes the cache with its default entry: "Segoe UI" 9 points on version 6
// systems that have it, else "Tahoma" 8 points.
void startFontCache();
// Deletes every font of the cache.
void stopFontCache();

// A font for the request from the cache (see the cache rules in the
// source); null when the font cannot be made.
HFONT cachedFont(const qfnt& font, qbyte style, HDC dc);
// Gives a font back to the cache: the default font stays, a cached font
// loses one use. False when the cache does not know the font (the caller
// deletes it).
bool releaseCachedFont(HFONT font);

// A new font for the request, outside the cache.
HFONT makeFont(const qfnt& font, qbyte style, HDC dc);

} // namespace gdi
