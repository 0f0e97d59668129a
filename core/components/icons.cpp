/*
 * Keeps pages of icons sent by the server and draws single icons or builds cursors from them.
 * addIconPages turns each list row into a page with its entries and prepared bitmaps, and
 * claimNewPages then ties new pages to a form. A reference looks its icon up once through findIcon
 * and keeps the page and entry index in a record shared by its copies; drawing turns that index
 * into a source rectangle on the page bitmap. A page goes when neither forms nor records hold it,
 * or with its cache, so code that follows a record first checks that its page is alive.
 */
#include "tulbmain/extbmpref.h"

#include <algorithm>
#include <new>
#include <set>

#include "common/byte_order.h"
#include "components/component_services.h"
#include "components/icon_cache.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/image_effects.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbmain/lsttype.h"
#include "vx/win_gdi.h"
#include "vx/win_system.h"

// Owns its pages: they are deleted when their last hold goes or when the cache is freed.
struct IconPageCache {
    std::vector<tTULBiconPage*> pages; // newest first
    // Bits per pixel of the chiselled bitmap made for disabled drawing.
    int disabledDepth = 8;
};

// A reference record, shared by the copies of one reference.
struct EXTBMPrecord {
    // Can point to a page that has been deleted, because a cache takes its pages along even while
    // records exist. Test it with isLivePage before following it.
    tTULBiconPage* page = nullptr;
    // The number as the caller gave it, with any size bits still in it; the lookup uses the masked
    // number.
    qlong iconId = 0;
    qshort cell = 0;
    // Number of references on this record. The page counts the record once, however many copies
    // share it.
    qshort shares = 1;
};

// Ties a cursor number to its icon record and to the cursor last built from it. The record owns
// that cursor and one share of the icon record.
struct EXTCURrecord {
    EXTBMPrecord* icon = nullptr;
    qlong cursorId = 0;
    void* cursor = nullptr;
    qshort shares = 1;
};

namespace {

// Strips the top four bits, where addBmpSize puts the size. 0x900006A4 becomes 0x6A4, which is
// icon 1700.
constexpr qlong kIconNumberMask = 0x0FFFFFFF;
constexpr qcol kPageWhite = 0xFFFFFF;
constexpr qcol kPageGreen = 0x00CC00;
// Colour-table entries the temporary context gets back when a page goes.
constexpr qcol kTempDcText = kBlack;
constexpr qcol kTempDcBackground = kWhite;

// Pages alive in any cache: a reference checks its page here before using
// it, since a cache (and its pages) goes with its instance.
std::set<const tTULBiconPage*>& livePages()
{
    // One set serves all caches, so a page can be checked without knowing which cache it came
    // from.
    static std::set<const tTULBiconPage*> pages;
    return pages;
}

// Clears the pointers too, since a refreshed page goes through here and may get no new bitmaps if
// its picture can't be read.
void freeBitmaps(tTULBiconPage& page)
{
    for (void** bitmap :
        { &page.image, &page.mask, &page.chisel, &page.alphaNormal, &page.alphaDisabled, &page.alphaHilited }) {
        GDIdeleteBitmap(*bitmap);
        *bitmap = nullptr;
    }
    page.alpha = false;
}

// Reads the high byte first, whatever the order of the processor.
qushort readU16(const qbyte* at)
{
    return static_cast<qushort>((at[0] << 8) | at[1]);
}

void writeU16(qbyte* at, qushort value)
{
    at[0] = static_cast<qbyte>(value >> 8);
    at[1] = static_cast<qbyte>(value & 0xFF);
}

// Recolours the palette of a colour pixel map picture: entries of five key
// colours take the real colours of colour-table entries, so that icons
// follow the colour scheme.
void recolourPalette(std::vector<qbyte>& picture)
{
    constexpr size_t kTableOffset = 56;
    constexpr qbyte kPixelMapType = 5;
    // More than 63 bytes are needed because the entry count is read from bytes 62 and 63.
    if (picture.size() <= 63 || picture[1] != kPixelMapType || readU16(picture.data() + 16 + 22) == 0)
        return;
    // The picture stores the number of entries less one.
    const size_t count = static_cast<size_t>(readU16(picture.data() + kTableOffset + 6)) + 1;
    static const struct {
        qushort red, green, blue;
        qcol entry;
    } kKeys[] = {
        { 0xFFFF, 0x0000, 0xCCCC, kColorButtonFace },
        { 0xCCCC, 0x3333, 0x6666, kColorButtonShadow },
        { 0x9999, 0x6666, 0x0000, kColorButtonHighlight },
        { 0x6666, 0x6666, 0xCCCC, kColorWindow },
        { 0x3333, 0x9999, 0x6666, kColorWindowText },
    };
    // Runs from the last entry down to 1, so entry 0 keeps its colour. With a single entry the
    // start value is 0 and nothing is done.
    for (size_t index = std::min<size_t>(255, count - 1); index >= 1; --index) {
        qbyte* entry = picture.data() + kTableOffset + 8 + 8 * index;
        // The stored count may promise more entries than the data holds; those past the end are
        // skipped.
        if (entry + 8 > picture.data() + picture.size())
            continue;
        for (const auto& key : kKeys) {
            // Each 8-byte entry holds red, green and blue as 16-bit values from its third byte on.
            // All three must match a key exactly.
            if (readU16(entry + 2) != key.red || readU16(entry + 4) != key.green || readU16(entry + 6) != key.blue)
                continue;
            const qulong real = GDIgetRealColor(key.entry);
            qulong red = real & 0xFF;
            qulong green = (real >> 8) & 0xFF;
            qulong blue = (real >> 16) & 0xFF;
            // Pure white is the transparent colour of pages without the green flag, so a white
            // scheme colour becomes the light grey 238 and stays distinct from it.
            if (red == 255 && green == 255 && blue == 255)
                red = green = blue = 238;
            // Multiplying by 257 repeats the byte in both halves, which spreads 0 to 255 over the
            // full 16-bit range: 238 (0xEE) becomes 61166 (0xEEEE).
            writeU16(entry + 2, static_cast<qushort>(red * 257));
            writeU16(entry + 4, static_cast<qushort>(green * 257));
            writeU16(entry + 6, static_cast<qushort>(blue * 257));
            break;
        }
    }
}

// The bitmaps of an alpha page; false when the picture is not one.
bool prepareAlpha(tTULBiconPage& page, std::vector<qbyte>& picture)
{
    // The page flag, the display and the picture must all allow alpha. Otherwise the caller goes
    // on with the ordinary image, mask and chisel.
    if (!(page.flags & kIconPageAlpha) || !GDIhasAlphaSupport()
        || !GDIisAlphaImage(picture.data(), static_cast<qlong>(picture.size())))
        return false;
    HPIXMAP map = GDIHPIXMAPfromSharedPicture(picture.data(), static_cast<qlong>(picture.size()));
    if (!map)
        return false;
    HPIXMAPinfo info {};
    GDIgetHPIXMAPinfo(map, &info);
    // Rectangles here include their last pixel, hence the 1 taken off: a picture 320 wide spans 0
    // to 319.
    page.bounds = { 0, 0, info.width - 1, info.height - 1 };
    page.alphaNormal = GDIalphaPixmapToBitmap(map);
    if (page.alphaNormal) {
        // The disabled look is normally a fainter copy of the normal bitmap. If that bitmap
        // couldn't be made, a grey version is built from a second map of the same picture.
        page.alphaDisabled = GDIsetAlphaLevel(page.alphaNormal, 156);
    } else if (HPIXMAP grey = GDIHPIXMAPfromSharedPicture(picture.data(), static_cast<qlong>(picture.size()))) {
        page.alphaDisabled = GDImakeGrayScale(grey);
        GDIdeleteHPIXMAP(grey);
    }
    // The highlight is made last: it changes the map in place.
    page.alphaHilited = GDImakeHilited(map, 128, GetSysColor(COLOR_HIGHLIGHT));
    GDIdeleteHPIXMAP(map);
    page.alpha = true;
    return true;
}

// Deletes the page without looking at its counts and without taking it out of the cache's list;
// callers see to both. It leaves the live set first, so records still pointing to it find it gone.
void destroyPage(tTULBiconPage* page)
{
    livePages().erase(page);
    freeBitmaps(*page);
    delete page;
    void* dc = GDIgetTempDC();
    GDIsetTextColor(dc, kTempDcText);
    GDIsetBkColor(dc, kTempDcBackground);
}

qcol transparentOf(const tTULBiconPage& page)
{
    return (page.flags & kIconPageGreen) ? kPageGreen : kPageWhite;
}

// Draws the page picture into three bitmaps of its size: image, mask and
// the chiselled image for disabled drawing.
void preparePicture(tTULBiconPage& page, const qbyte* data, qlong length, int disabledDepth)
{
    freeBitmaps(page);
    // An inclusive rectangle ending at -1 has width and height 0, which stands for no picture.
    page.bounds = { 0, 0, -1, -1 };
    if (!data || length <= 0)
        return;
    // Works on a copy, because recolouring writes into the palette.
    std::vector<qbyte> picture(data, data + length);
    if (prepareAlpha(page, picture))
        return;
    if (page.flags & kIconPageRecolour)
        recolourPalette(picture);
    HPIXMAP map = GDIHPIXMAPfromSharedPicture(picture.data(), length);
    if (!map)
        return;
    HPIXMAPinfo info {};
    GDIgetHPIXMAPinfo(map, &info);
    if (info.width > 0 && info.height > 0) {
        page.bounds = { 0, 0, info.width - 1, info.height - 1 };
        HDC dc = CreateCompatibleDC(nullptr);
        page.image = GDIcreateBitmap(info.width, info.height, 32, nullptr);
        page.mask = GDIcreateBitmap(info.width, info.height, 1, nullptr);
        page.chisel = GDIcreateBitmap(info.width, info.height, disabledDepth, nullptr);
        qrect rect = page.bounds;
        // The bitmap the context started with is kept once and put back at the end, so none of the
        // three page bitmaps is still selected when the context is deleted.
        void* previous = GDIselectBitmap(dc, page.image);
        GDIdrawHPIXMAP(dc, map, &rect, &rect, qfalse);
        GDIselectBitmap(dc, page.mask);
        // The rectangle is passed by pointer, so it is set afresh before each drawing call.
        rect = page.bounds;
        GDIdrawHPIXMAPmask(dc, map, &rect, transparentOf(page));
        GDIselectBitmap(dc, page.chisel);
        rect = page.bounds;
        GDIdrawHPIXMAPchisel(dc, map, &rect, transparentOf(page));
        GDIselectBitmap(dc, previous);
        DeleteDC(dc);
    }
    GDIdeleteHPIXMAP(map);
}

qlong longOf(lsttype& list, qlong row, qshort column)
{
    fldval cell;
    list.getColVal(row, column, fftLongInteger, 0, cell);
    return cell.getLong();
}

// Replaces the entries as a whole, so after a refresh an index kept in a record may name another
// icon or none. Rows past the twentieth are ignored.
void readEntries(tTULBiconPage& page, lsttype* icons)
{
    page.entries.clear();
    if (!icons)
        return;
    for (qlong row = 1; row <= icons->rowCnt() && page.entries.size() < 20; ++row) {
        tTULBiconEntry entry;
        entry.number = longOf(*icons, row, 1);
        entry.sizeCode = longOf(*icons, row, 2);
        const auto both = static_cast<qulong>(longOf(*icons, row, 3));
        // One number carries two values: 0x00050003 gives 5 in value1 and 3 in value2.
        entry.value1 = static_cast<qshort>(both >> 16);
        entry.value2 = static_cast<qshort>(both & 0xFFFF);
        entry.flags = longOf(*icons, row, 4);
        fldval spots;
        icons->getColVal(row, 5, fftBinary, 0, spots);
        qlong length = 0;
        const qbyte* bytes = spots.getData(length);
        // Takes up to four hot spots of four bytes each. A shorter value fills the first ones and
        // leaves the others at zero; 10 bytes give two.
        for (int i = 0; bytes && i < 4 && 4 * i + 4 <= length; ++i) {
            const qbyte* spot = bytes + static_cast<ptrdiff_t>(i) * 4;
            const qulong value = readU32BE(spot);
            // The low half comes first in the point: 0x00070005 becomes 5, 7.
            entry.hotSpots[i] = { static_cast<qlong>(value & 0xFFFF), static_cast<qlong>(value >> 16) };
        }
        page.entries.push_back(entry);
    }
}

// Decides whether a row refreshes an existing page or adds one. Number and class are enough except
// in class 8, where the name must match too, without regard to case.
bool samePage(const tTULBiconPage& page, qlong id, qlong pageClass, const strxxx& name)
{
    if (page.id != id || page.pageClass != pageClass)
        return false;
    if (pageClass != 8)
        return true;
    str255 a(page.name);
    str255 b(name);
    // Both copies get the same character set before upper-casing, so the comparison treats them
    // alike.
    a.setcset(kCsetStandard);
    b.setcset(kCsetStandard);
    a.upps();
    b.upps();
    return a.compare(b) == 0;
}

// Call this after lowering a count. The page may be deleted on return, so the caller must not use
// the pointer again.
void removeIfUnused(tTULBiconPage* page)
{
    if (page->iconRefs > 0 || page->formCount > 0)
        return;
    if (IconPageCache* cache = page->cache) {
        // The list entry must go before the page is deleted, or later searches would follow a dead
        // pointer.
        auto& pages = cache->pages;
        pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
    }
    destroyPage(page);
}

// Inclusive rectangle of a cell of a size (1-3) on a page with these flags.
qrect cellRect(qlong flags, qlong size, qlong cell)
{
    // The sizes share one bitmap: 16-pixel cells start at the left, 32-pixel cells follow after
    // 320 pixels (twenty small cells) if the page has small ones, and 48-pixel cells lie in a row
    // below either.
    const bool has16 = (flags & kIconPage16) != 0;
    const bool has32 = (flags & kIconPage32) != 0;
    switch (size) {
    case 2: {
        // On a page that also has 16-pixel icons, cell 3 starts at 320 + 96 = 416 and ends at 447.
        const qlong left = (has16 ? 320 : 0) + 32 * cell;
        return { left, 0, left + 31, 31 };
    }
    case 3: {
        const qlong top = has16 || has32 ? 32 : 0;
        return { 48 * cell, top, 48 * cell + 47, top + 47 };
    }
    default:
        return { 16 * cell, 0, 16 * cell + 15, 15 };
    }
}

// The common check before a record is used. It gives null for a missing record, a page that is
// gone, an icon that was not found, or an index past the entries of a refreshed page.
const tTULBiconEntry* entryOf(const EXTBMPrecord* record)
{
    if (!record || !isLivePage(record->page))
        return nullptr;
    const auto& entries = record->page->entries;
    return record->cell >= 0 && static_cast<size_t>(record->cell) < entries.size() ? &entries[record->cell] : nullptr;
}

// The size actually drawn: one the page lacks becomes the own size.
qlong drawnSize(const tTULBiconPage& page, const tTULBiconEntry& entry, ePicSize size)
{
    const qlong bit = size == ePicSize16 ? kIconPage16
        : size == ePicSize32             ? kIconPage32
        : size == ePicSize48             ? kIconPage48
                                         : 0;
    if (size == ePicSizeOwn || !(page.flags & bit))
        return entry.sizeCode;
    return size;
}

// Places a w x h picture in the rectangle by the justification: 2 centred,
// 1 one pixel inside the far edge, else at the near edge.
void place(qlong& low, qlong& high, qlong extent, qjst jst)
{
    // In a range from 0 to 31 with an extent of 16, centring starts at 16 - 8 = 8 and ends at 23,
    // justification 1 starts at 31 - 16 = 15 and ends at 30, and other values start at 0.
    qlong start = low;
    if (jst == 2)
        start = low + ((high - low + 1) / 2 - extent / 2);
    else if (jst == 1)
        start = high - extent;
    low = start;
    high = start + extent - 1;
}

// Source rectangle and drawing target of an icon draw; false without page.
bool prepareDraw(EXTBMPrecord* record, qrect* rect, ePicSize size, ePicModes mode, qbyte disabled, qbyte stretch,
    qjst horizontal, qjst vertical, qrect& source, bool& drawDisabled)
{
    const tTULBiconEntry* entry = entryOf(record);
    if (!entry || !rect)
        return false;
    const tTULBiconPage& page = *record->page;
    qlong cell = record->cell;
    drawDisabled = false;
    // A page with modes holds further looks of an icon in the cells after it, so the mode moves
    // the cell along. Disabled drawing in the normal mode or mode 1 has a cell of its own, 2 or 4
    // further on; other modes use the chiselled bitmap.
    if (page.flags & kIconPageModes) {
        if (!disabled) {
            cell += mode >= 1 && mode <= 3 ? mode : 0;
        } else if (mode == ePicModeNormal) {
            cell += 2;
        } else if (mode == ePicMode1) {
            cell += 4;
        } else {
            cell += mode;
            drawDisabled = true;
        }
    } else {
        drawDisabled = disabled != 0;
    }
    // A whole-page picture is one icon, so cell, size and mode don't matter for its source.
    source = (page.flags & kIconPageWhole) ? page.bounds : cellRect(page.flags, drawnSize(page, *entry, size), cell);
    // Without stretching, the caller's rectangle itself is narrowed to the icon's size and place.
    // With stretching it stays as it is and the icon fills it.
    if (!stretch) {
        place(rect->left, rect->right, source.right - source.left + 1, horizontal);
        place(rect->top, rect->bottom, source.bottom - source.top + 1, vertical);
    }
    return true;
}

// Drops one share. The last one also gives back the page reference that findIcon took for the
// record, which may delete the page.
void releaseRecord(EXTBMPrecord* record)
{
    if (!record || --record->shares > 0)
        return;
    if (isLivePage(record->page))
        releaseIconReference(record->page);
    delete record;
}

EXTBMPrecord* makeRecord(qlong iconId, tTULBinst* inst)
{
    auto* record = new (std::nothrow) EXTBMPrecord();
    if (!record)
        return nullptr;
    record->iconId = iconId;
    ComponentServices* session = ComponentServices::of(inst);
    // A record is returned even if there is no session or the icon isn't found; its page is then
    // null and it draws nothing.
    if (session && (iconId & kIconNumberMask) != 0)
        findIcon(session->iconCache(), iconId & kIconNumberMask, record->page, record->cell);
    return record;
}

} // namespace

// ---------------------------------------------------------------------------
// The cache.

IconPageCache* iconPageCacheCreate()
{
    return new (std::nothrow) IconPageCache();
}

// Pages go whatever their counts say. References that outlive the cache keep their records and
// find through isLivePage that the page is gone.
void iconPageCacheFree(IconPageCache* cache)
{
    if (!cache)
        return;
    for (tTULBiconPage* page : cache->pages)
        destroyPage(page);
    delete cache;
}

// Looks up the address alone and doesn't follow it, so it can be asked about a page that was
// already deleted.
bool isLivePage(const tTULBiconPage* page)
{
    return page && livePages().count(page) != 0;
}

void addIconPages(ComponentServices& session, lsttype* pages)
{
    if (!pages)
        return;
    // The cache is made when the first page list arrives, so a session without icons has none.
    if (!session.iconCache())
        session.setIconCache(iconPageCacheCreate());
    auto* cache = session.iconCache();
    if (!cache)
        return;
    // New pages go to the front of the list, so taking rows from last to first keeps their order:
    // rows A, B, C are inserted as C, B, A and end up as A, B, C.
    for (qlong row = pages->rowCnt(); row >= 1; --row) {
        const qlong id = longOf(*pages, row, 1);
        const qlong pageClass = longOf(*pages, row, 5);
        str255 name;
        if (pageClass == 8) {
            fldval nameCell;
            pages->getColVal(row, 6, fftCharacter, 0, nameCell);
            nameCell.getText(name, qfalse);
        }
        tTULBiconPage* page = nullptr;
        // A page that matches is refreshed in place. Its address and both counts stay, so the
        // forms and records holding it remain valid.
        for (tTULBiconPage* existing : cache->pages)
            if (samePage(*existing, id, pageClass, name))
                page = existing;
        if (!page) {
            page = new (std::nothrow) tTULBiconPage();
            if (!page)
                return;
            try {
                cache->pages.insert(cache->pages.begin(), page);
                livePages().insert(page);
            } catch (...) {
                // Out of memory: the page is freed and the icon stays unloaded.
                delete page;
                return;
            }
            page->cache = cache;
            page->id = id;
            page->pageClass = pageClass;
            page->name.set(name);
        }
        page->flags = longOf(*pages, row, 2);

        fldval icons;
        pages->getColVal(row, 4, fftList, 0, icons);
        readEntries(*page, icons.type == fftList && icons.kind == kStoreList ? icons.data.list : nullptr);
        fldval picture;
        pages->getColVal(row, 3, fftCharacterArgument, 0, picture);
        qlong length = 0;
        const qbyte* data = picture.getData(length);
        preparePicture(*page, data, length, cache->disabledDepth);
        // Set for refreshed pages too, so the next form to claim pages adds its hold to them as
        // well.
        page->isNew = true;
    }
}

// Each page returned carries one form count for the caller, who gives it back by passing the same
// list to releasePages once.
std::vector<tTULBiconPage*> claimNewPages(ComponentServices& session)
{
    std::vector<tTULBiconPage*> claimed;
    auto* cache = session.iconCache();
    if (!cache)
        return claimed;
    for (tTULBiconPage* page : cache->pages) {
        if (!page->isNew)
            continue;
        page->isNew = false;
        ++page->formCount;
        claimed.push_back(page);
    }
    return claimed;
}

void releasePages(ComponentServices&, const std::vector<tTULBiconPage*>& pages)
{
    for (tTULBiconPage* page : pages) {
        // The cache may have gone before the form, and its pages with it.
        if (!isLivePage(page))
            continue;
        if (page->formCount > 0)
            --page->formCount;
        removeIfUnused(page);
    }
}

bool findIcon(IconPageCache* cache, qlong number, tTULBiconPage*& found, qshort& cell)
{
    found = nullptr;
    cell = 0;
    if (!cache)
        return false;
    // Class order outranks age: an older page of class 1 wins over a newer one of class 2. Within
    // a class the newest page is searched first.
    for (const qlong pageClass : { 1, 2, 4, 8 }) {
        for (tTULBiconPage* page : cache->pages) {
            if (page->pageClass != pageClass)
                continue;
            for (size_t i = 0; i < page->entries.size(); ++i) {
                if (page->entries[i].number == number) {
                    // The caller now owes one releaseIconReference for this page; for a record,
                    // releaseRecord pays it.
                    ++page->iconRefs;
                    found = page;
                    cell = static_cast<qshort>(i);
                    return true;
                }
            }
        }
    }
    return false;
}

void releaseIconReference(tTULBiconPage* page)
{
    if (!isLivePage(page))
        return;
    if (page->iconRefs > 0)
        --page->iconRefs;
    removeIfUnused(page);
}

// ---------------------------------------------------------------------------
// EXTBMPref.

EXTBMPref::EXTBMPref(qlong iconId, qlong, tqappfile* instance)
    : m_record(nullptr)
{
    try {
        m_record = makeRecord(iconId, instance);
    } catch (...) {
        // Nothing leaves the constructor; a throw (out of memory) gives a reference that draws nothing.
        m_record = nullptr;
    }
}

// Copies share the record, so the page isn't searched again and its own count doesn't change.
EXTBMPref::EXTBMPref(const EXTBMPref& other)
    : m_record(other.m_record)
{
    if (m_record)
        ++m_record->shares;
}

EXTBMPref::~EXTBMPref()
{
    releaseRecord(m_record);
}

EXTBMPref& EXTBMPref::operator=(const EXTBMPref& other)
{
    if (this == &other)
        return *this;
    // The new share is taken before the old one is dropped, so a record common to both sides can't
    // reach zero in between.
    if (other.m_record)
        ++other.m_record->shares;
    releaseRecord(m_record);
    m_record = other.m_record;
    return *this;
}

// Tells whether a record exists, not whether the icon was found. A reference to an unknown number
// still has a record.
qbool EXTBMPref::operator!() const
{
    return m_record == nullptr;
}

qlong EXTBMPref::getIconId() const
{
    return m_record ? m_record->iconId : 0;
}

// The own size counts as present even for an icon that wasn't found; the other sizes need a live
// page with the matching flag.
qbool EXTBMPref::hasSize(ePicSize size) const
{
    if (size == ePicSizeOwn)
        return qtrue;
    if (!entryOf(m_record))
        return qfalse;
    const qlong bit = size == ePicSize16 ? kIconPage16
        : size == ePicSize32             ? kIconPage32
        : size == ePicSize48             ? kIconPage48
                                         : 0;
    return (m_record->page->flags & bit) != 0;
}

qbool EXTBMPref::hasMode(ePicModes mode) const
{
    if (!entryOf(m_record))
        return qfalse;
    return mode == ePicModeNormal || (m_record->page->flags & kIconPageModes) != 0;
}

qbool EXTBMPref::isAlpha() const
{
    return entryOf(m_record) && m_record->page->alpha;
}

// Gives the rectangle of cell 0, so its size is what counts, not the icon's place on the page. A
// requested size is used even if the page lacks it, and without an icon the own size is taken as
// 16.
void EXTBMPref::getRect(qrect* rect, ePicSize size) const
{
    if (!rect)
        return;
    const tTULBiconEntry* entry = entryOf(m_record);
    if (entry && (m_record->page->flags & kIconPageWhole)) {
        *rect = m_record->page->bounds;
        return;
    }
    const qlong flags = entry ? m_record->page->flags : 0;
    const qlong drawn = size != ePicSizeOwn ? size : entry ? entry->sizeCode : ePicSize16;
    *rect = cellRect(flags, drawn, 0);
}

qcol EXTBMPref::transparentColor() const
{
    return entryOf(m_record) ? transparentOf(*m_record->page) : kPageWhite;
}

// Unless stretch is set, rect is changed to the area the icon takes up. A highlight of 0xFFFFFFFF
// means none.
void EXTBMPref::draw(void* dc, qrect* rect, ePicSize size, ePicModes mode, qbyte disabled, qulong highlight,
    qbyte stretch, qjst horizontal, qjst vertical)
{
    try {
        qrect source {};
        bool drawDisabled = false;
        if (!dc
            || !prepareDraw(m_record, rect, size, mode, disabled, stretch, horizontal, vertical, source, drawDisabled))
            return;
        const tTULBiconPage& page = *m_record->page;
        const tTULBiconEntry& entry = page.entries[m_record->cell];
        qrect target = *rect;
        if (page.alpha) {
            // Alpha pages have three ready bitmaps and no mask or chisel. Disabled comes before
            // highlighted, and the highlight colour was fixed when the page was prepared.
            void* bitmap = disabled       ? page.alphaDisabled
                : highlight == 0xFFFFFFFF ? page.alphaNormal
                                          : page.alphaHilited;
            GDIdrawAlphaBitmap(dc, bitmap, &source, &target, stretch);
            return;
        }
        if (drawDisabled) {
            GDIdrawBitmapChisel(dc, page.chisel, &source, &target, stretch);
            return;
        }
        // Bit 0 of the entry's flags draws the full cell, background included.
        GDIdrawBitmap(dc, page.image, (entry.flags & 1) ? nullptr : page.mask, &source, &target, stretch);
        if (highlight != 0xFFFFFFFF) {
            // The target is set again from rect because the first drawing call was given its
            // address.
            target = *rect;
            GDIhiliteBitmap(dc, page.image, &source, &target, highlight, qfalse);
        }
    } catch (...) {
        // Nothing leaves the component's call; a throw (out of memory) leaves the icon undrawn.
    }
}

void EXTBMPref::drawMask(
    void* dc, qrect* rect, ePicSize size, ePicModes mode, qbyte stretch, qjst horizontal, qjst vertical)
{
    try {
        qrect source {};
        bool drawDisabled = false;
        if (!dc || !prepareDraw(m_record, rect, size, mode, 0, stretch, horizontal, vertical, source, drawDisabled))
            return;
        qrect target = *rect;
        GDIdrawBitmap(dc, m_record->page->mask, nullptr, &source, &target, stretch);
    } catch (...) {
        // Nothing leaves the component's call; a throw (out of memory) leaves the mask undrawn.
    }
}

// Makes a new one-bit bitmap of the icon's size, which the caller owns.
void* EXTBMPref::copyMask(ePicSize size)
{
    if (!entryOf(m_record))
        return nullptr;
    qrect rect {};
    getRect(&rect, size);
    const qlong width = rect.right - rect.left + 1;
    const qlong height = rect.bottom - rect.top + 1;
    void* bitmap = GDIcreateBitmap(width, height, 1, nullptr);
    if (!bitmap)
        return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    void* previous = GDIselectBitmap(dc, bitmap);
    qrect target { 0, 0, width - 1, height - 1 };
    drawMask(dc, &target, size, ePicModeNormal, 0, 0, 0);
    // The bitmap is taken out of the context before it is handed over, since one still selected
    // can't be used freely elsewhere.
    GDIselectBitmap(dc, previous);
    DeleteDC(dc);
    return bitmap;
}

// Fills a new bitmap with the given colour and draws the icon over it, so masked parts show that
// colour. The caller owns the result.
void* EXTBMPref::copyImage(qulong color, ePicSize size)
{
    if (!entryOf(m_record))
        return nullptr;
    qrect rect {};
    getRect(&rect, size);
    const qlong width = rect.right - rect.left + 1;
    const qlong height = rect.bottom - rect.top + 1;
    void* bitmap = GDIcreateBitmap(width, height, 32, nullptr);
    if (!bitmap)
        return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    void* previous = GDIselectBitmap(dc, bitmap);
    qrect target { 0, 0, width - 1, height - 1 };
    // The fill takes its colour from the context's text colour, which is put back before the icon
    // is drawn.
    const qulong oldText = GDIsetTextColor(dc, color);
    GDIfillRect(dc, &target, GDIgetStockBrush(4));
    GDIsetTextColor(dc, oldText);
    draw(dc, &target, size, ePicModeNormal, 0, 0xFFFFFFFF, 0, 0, 0);
    GDIselectBitmap(dc, previous);
    DeleteDC(dc);
    return bitmap;
}

void* EXTBMPref::copyImage(ePicSize size)
{
    return copyImage(transparentColor(), size);
}

qlong EXTBMPref::addBmpSize(qlong id, ePicSize size)
{
    // Arithmetic modulo 2^32: an id below 0x10000000 gains bit 31 too.
    qulong offset = 0;
    // Taking off 0x70000000 equals adding 0x90000000, so for 1700 (0x6A4) the result is
    // 0x900006A4. The other two sizes set bit 29 or bit 30 in the same way, each along with bit
    // 31.
    if (size == ePicSize16)
        offset = 0x70000000;
    else if (size == ePicSize32)
        offset = 0x60000000;
    else if (size == ePicSize48)
        offset = 0x40000000;
    return static_cast<qlong>(static_cast<qulong>(id) - offset);
}

// Undoes addBmpSize by testing bits 30, 29 and 28 in turn. 0x900006A4 has only bit 28 of these and
// gives the 16-pixel size.
ePicSize EXTBMPref::getBmpSize(qlong id)
{
    const auto bits = static_cast<qulong>(id);
    if (bits & 0x40000000)
        return ePicSize48;
    if (bits & 0x20000000)
        return ePicSize32;
    if (bits & 0x10000000)
        return ePicSize16;
    return ePicSizeOwn;
}

// ---------------------------------------------------------------------------
// EXTCURref.

EXTCURref::EXTCURref(qlong cursorId, qlong, tqappfile* instance)
    : m_record(nullptr)
{
    try {
        m_record = new (std::nothrow) EXTCURrecord();
        if (!m_record)
            return;
        m_record->cursorId = cursorId;
        // A number whose low 24 bits are zero names a standard cursor in its top byte and needs no
        // icon.
        if ((static_cast<qulong>(cursorId) & 0x00FFFFFF) != 0)
            m_record->icon = makeRecord(cursorId, instance);
    } catch (...) {
        // Nothing leaves the constructor; a throw (out of memory) gives a cursor without its icon.
    }
}

EXTCURref::EXTCURref(const EXTCURref& other)
    : m_record(other.m_record)
{
    if (m_record)
        ++m_record->shares;
}

// The last reference deletes the built cursor with the record, so a handle from getCursor must not
// be used after that.
EXTCURref::~EXTCURref()
{
    if (!m_record || --m_record->shares > 0)
        return;
    if (m_record->cursor)
        GDIdeleteCursor(m_record->cursor);
    releaseRecord(m_record->icon);
    delete m_record;
}

EXTCURref& EXTCURref::operator=(const EXTCURref& other)
{
    if (this == &other)
        return *this;
    if (other.m_record)
        ++other.m_record->shares;
    this->~EXTCURref();
    m_record = other.m_record;
    return *this;
}

qlong EXTCURref::getCursorId() const
{
    return m_record ? m_record->cursorId : 0;
}

// Builds the cursor anew on each call, which picks up a refreshed page but ends the handle
// returned before. The record keeps ownership of what it returns.
void* EXTCURref::getCursor()
{
    if (!m_record)
        return nullptr;
    if (m_record->cursor) {
        GDIdeleteCursor(m_record->cursor);
        m_record->cursor = nullptr;
    }
    const auto id = static_cast<qulong>(m_record->cursorId);
    // For 0x02000000 the result is the number 2 in pointer form. It isn't stored in the record, so
    // it is not deleted later.
    if ((id & 0x00FFFFFF) == 0)
        return reinterpret_cast<void*>(static_cast<uintptr_t>(id >> 24));
    EXTBMPrecord* icon = m_record->icon;
    if (!icon || !isLivePage(icon->page) || !(icon->page->flags & kIconPageCursors))
        return nullptr;
    const int size = GetSystemMetrics(SM_CXCURSOR);
    if (size != 16 && size != 32)
        return nullptr;
    const tTULBiconPage& page = *icon->page;
    // Columns 0 and 2 of the page serve 16 and 32 pixel cursors; the same index picks the hot spot
    // below.
    const qlong variant = size == 16 ? 0 : 2;
    // Each of the first four entries has a band 32 pixels high. If none has the cursor's number,
    // the first band is used.
    qlong band = 0;
    for (size_t i = 0; i < page.entries.size() && i < 4; ++i) {
        if (page.entries[i].number == static_cast<qlong>(id & kIconNumberMask)) {
            band = static_cast<qlong>(i);
            break;
        }
    }
    static const qlong kVariantLeft[4] = { 0, 16, 32, 64 };
    // For the third entry at size 32 the source runs from 32, 64 to 63, 95.
    qrect source { kVariantLeft[variant], 32 * band, kVariantLeft[variant] + size - 1, 32 * band + size - 1 };
    qrect target { 0, 0, size - 1, size - 1 };
    void* color = GDIcreateBitmap(size, size, 8, nullptr);
    void* mask = GDIcreateBitmap(size, size, 1, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    void* previous = GDIselectBitmap(dc, color);
    RECT all { 0, 0, size, size };
    // White lies under the icon, so the parts its mask leaves out come out white in the colour
    // bitmap.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    qrect drawn = target;
    GDIdrawBitmap(dc, page.image, page.mask, &source, &drawn, qfalse);
    GDIselectBitmap(dc, mask);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    drawn = target;
    GDIdrawBitmap(dc, page.mask, nullptr, &source, &drawn, qfalse);
    // Both bitmaps must be out of the context before the cursor is made from them and they are
    // deleted.
    GDIselectBitmap(dc, previous);
    DeleteDC(dc);
    const size_t entry = static_cast<size_t>(band) < page.entries.size() ? static_cast<size_t>(band) : 0;
    qpoint hotSpot = page.entries.empty() ? qpoint { 0, 0 } : page.entries[entry].hotSpots[variant];
    m_record->cursor = GDIcreateCursor(&hotSpot, color, mask);
    GDIdeleteBitmap(color);
    GDIdeleteBitmap(mask);
    return m_record->cursor;
}
