#pragma once

// The icon page cache of an instance: pages of icons delivered by the
// server, newest first, with the bitmaps prepared for normal, disabled and
// highlighted drawing. References (EXTBMPref, EXTCURref) hold a page
// through its icon reference count; forms hold it through its form count.

#include <vector>

#include "common/qtypes.h"
#include "tulbgui/gdi_types.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_protocol.h"

class ComponentServices;
class lsttype;
struct IconPageCache;

// One icon of a page.
struct tTULBiconEntry {
    qlong number = 0;
    qlong sizeCode = 0; // own size 1-3
    qshort value1 = 0; // high half of column 3
    qshort value2 = 0; // low half
    qlong flags = 0; // bit 0: draw without mask
    qpoint hotSpots[4] {}; // cursor pages
};

struct tTULBiconPage {
    qlong id = 0;
    qlong flags = 0;
    qlong pageClass = 0;
    str255 name;
    std::vector<tTULBiconEntry> entries; // at most 20
    qrect bounds {};
    void* image = nullptr;
    void* mask = nullptr;
    void* chisel = nullptr;
    // Pages of alpha pictures (flag bit 9 on a display with alpha) draw
    // these instead: normal, disabled and highlighted 32-bit bitmaps.
    void* alphaNormal = nullptr;
    void* alphaDisabled = nullptr;
    void* alphaHilited = nullptr;
    bool alpha = false;
    qshort iconRefs = 0;
    qshort formCount = 0;
    bool isNew = false;
    IconPageCache* cache = nullptr;
};

// The page flags (kIconPage*) are in tulbmain/tulb_protocol.h.

IconPageCache* iconPageCacheCreate();
void iconPageCacheFree(IconPageCache* cache);
// Adds or refreshes the pages of a page list (rows taken last to first).
void addIconPages(ComponentServices& session, lsttype* pages);
// Records every new page in a form: the new flag goes, the form count grows.
std::vector<tTULBiconPage*> claimNewPages(ComponentServices& session);
// Drops a form's hold on its pages.
void releasePages(ComponentServices& session, const std::vector<tTULBiconPage*>& pages);
// The page and entry index holding the icon number (classes 1, 2, 4, 8 in
// that order); the page's icon reference count grows. False when none.
bool findIcon(IconPageCache* cache, qlong number, tTULBiconPage*& page, qshort& cell);
// Takes one icon reference away; a page held by nothing is removed.
void releaseIconReference(tTULBiconPage* page);
// Whether the page is still alive.
bool isLivePage(const tTULBiconPage* page);
