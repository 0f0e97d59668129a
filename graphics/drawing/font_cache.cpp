/*
 * Shares font handles between requests for the same font, style and context. cachedFont counts
 * each use, and releaseCachedFont moves an entry whose count reaches 0 to the free list, where its
 * font stays alive for the next request until the entry is recycled. Entries sit in a fixed array
 * and are linked into either the in-use or the free list. Each cachedFont call needs one matching
 * release, and stopFontCache deletes the cached fonts whatever their counts.
 */
#include "font_cache.h"

#include <cstring>

#include "common/utf16.h"
#include "drawing_internal.h"
#include "font_registry.h"
#include "tulbgui/fonts.h"

namespace {

// One cached font. The key is the qfnt's number, its bytes 2 to 5 (size,
// extra, character set, pitch and family), the style and the context the
// font was sized for (null: the screen at 96 DPI).
struct Entry {
    Entry* next = nullptr;
    // Above 0 while the entry is in the in-use list, 0 while it is in the free list.
    qushort uses = 0;
    qshort number = 0;
    uint32_t bytes = 0;
    qbyte last = 0;
    qbyte style = 0;
    HFONT font = nullptr;
    HDC dc = nullptr;
};

struct Cache {
    bool started = false;
    Entry defaultEntry; // never counted, never released
    Entry entries[kGDIfontCacheSize];
    // Entries below this index have been filled; it only grows until stopFontCache, since released
    // entries are reused through the free list.
    int made = 0;
    Entry* inUse = nullptr; // newest first
    Entry* freeList = nullptr; // released most recently first
};

Cache& cache()
{
    static Cache c;
    return c;
}

// Packs the four bytes with the size lowest: size 9, extra 0, character set 0 and pitch and family
// 34 (0x22) give 0x22000009.
uint32_t keyBytes(const qfnt& f)
{
    return uint32_t(f.size) | (uint32_t(f.extra) << 8) | (uint32_t(f.charset) << 16)
        | (uint32_t(f.pitchAndFamily) << 24);
}

bool matches(const Entry& e, const qfnt& f, qbyte style, HDC dc)
{
    return e.number == f.number && e.bytes == keyBytes(f) && e.style == style && e.dc == dc;
}

// Leaves the next link alone, so a recycled entry has to be unlinked before this and pushed onto a
// list after it.
void fill(Entry& e, const qfnt& f, qbyte style, HDC dc, HFONT font)
{
    e.number = f.number;
    e.bytes = keyBytes(f);
    e.last = f.zero;
    e.style = style;
    e.dc = dc;
    e.font = font;
    e.uses = 1;
}

void pushFront(Entry*& list, Entry* e)
{
    e->next = list;
    list = e;
}

// Walks the links themselves and not the entries, so the head needs no special case. An entry that
// is not in the list changes nothing.
void unlink(Entry*& list, Entry* e)
{
    for (Entry** p = &list; *p; p = &(*p)->next) {
        if (*p == e) {
            *p = e->next;
            e->next = nullptr;
            return;
        }
    }
}

// Copies a registered name into a face name: at most 31 characters.
void copyFace(WCHAR* face, const qchar* name, int length)
{
    int out = 0;
    for (int i = 0; i < length && i < LF_FACESIZE - 1; ++i) {
        const qchar c = name[i];
        // A character above 0xFFFF takes two units. With 30 units written, a pair would need 32 of
        // the 31 allowed, so copying stops there and never leaves half a pair.
        if (c > 0xFFFF && c <= 0x10FFFF) {
            if (out + 2 > LF_FACESIZE - 1)
                break;
            face[out++] = static_cast<WCHAR>(vxutf16::highSurrogate(c));
            face[out++] = static_cast<WCHAR>(vxutf16::lowSurrogate(c));
        } else {
            face[out++] = static_cast<WCHAR>(c > 0xFFFF ? 0xFFFD : c);
        }
    }
    face[out] = 0;
}

void setFace(WCHAR* face, const char* ascii)
{
    int i = 0;
    for (; ascii[i] && i < LF_FACESIZE - 1; ++i)
        face[i] = static_cast<WCHAR>(ascii[i]);
    face[i] = 0;
}

bool faceIs(const WCHAR* face, const char* ascii)
{
    int i = 0;
    for (; ascii[i]; ++i) {
        if (face[i] != static_cast<WCHAR>(ascii[i]))
            return false;
    }
    // A longer face name that merely begins with the text does not match.
    return face[i] == 0;
}

} // namespace

namespace gdi {

LOGFONTW logFontFor(const qfnt& font, qbyte style, HDC dc)
{
    LOGFONTW lf;
    std::memset(&lf, 0, sizeof lf);
    const int size = font.size ? font.size : (systemVersion6() ? 9 : 8);
    const int dpi = dc ? dpiY(dc) : 96;
    // A negative height asks for the character height without internal leading. Adding 36 rounds
    // to the nearest pixel: size 9 at 96 DPI is (864 + 36) / 72 = 12, and size 8 is 804 / 72 = 11.
    lf.lfHeight = -((size * dpi + 36) / 72);
    lf.lfQuality = DRAFT_QUALITY;
    lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    lf.lfPitchAndFamily = font.pitchAndFamily;
    lf.lfCharSet = DEFAULT_CHARSET;

    const qchar* name = nullptr;
    int length = 0;
    // A number that is not registered leaves the face name empty, and the system then chooses a
    // font by the other fields.
    if (registeredFontName(font.number, name, length))
        copyFace(lf.lfFaceName, name, length);
    if (font.pitchAndFamily == 49 && faceIs(lf.lfFaceName, "System Fixed"))
        setFace(lf.lfFaceName, "System");
    else if (faceIs(lf.lfFaceName, "Vimox Windows System"))
        setFace(lf.lfFaceName, state().segoeFound && systemVersion6() ? "Segoe UI" : "Tahoma");

    if (style == kGDIstylePlain) {
        lf.lfWeight = FW_NORMAL;
    } else {
        lf.lfItalic = (style & kGDIstyleItalic) ? 1 : 0;
        lf.lfUnderline = (style & kGDIstyleUnderline) ? 1 : 0;
        lf.lfWeight = (style & kGDIstyleBold) ? FW_BOLD : FW_NORMAL;
    }
    return lf;
}

HFONT makeFont(const qfnt& font, qbyte style, HDC dc)
{
    const LOGFONTW lf = logFontFor(font, style, dc);
    return CreateFontIndirectW(&lf);
}

void startFontCache()
{
    Cache& c = cache();
    if (c.started)
        return;
    const bool segoe = state().segoeFound && systemVersion6();
    static const qchar kSegoe[] = { 'S', 'e', 'g', 'o', 'e', ' ', 'U', 'I' };
    static const qchar kTahoma[] = { 'T', 'a', 'h', 'o', 'm', 'a' };
    qfnt f {};
    // The name arrays have no terminator, so the lengths 8 and 6 must match them exactly.
    GDIsetFontName(&f, const_cast<qchar*>(segoe ? kSegoe : kTahoma), segoe ? 8 : 6);
    f.size = segoe ? 9 : 8;
    f.extra = 0;
    f.pitchAndFamily = 34;
    c.defaultEntry = Entry {};
    fill(c.defaultEntry, f, 0, nullptr, makeFont(f, 0, nullptr));
    c.started = true;
}

// Handles still held by callers are dead after this. Fonts that cachedFont made outside the cache
// are not reached; GDIdeleteObject deletes those.
void stopFontCache()
{
    Cache& c = cache();
    for (int i = 0; i < c.made; ++i) {
        if (c.entries[i].font)
            DeleteObject(c.entries[i].font);
        c.entries[i] = Entry {};
    }
    if (c.defaultEntry.font)
        DeleteObject(c.defaultEntry.font);
    c.defaultEntry = Entry {};
    c.made = 0;
    c.inUse = nullptr;
    c.freeList = nullptr;
    c.started = false;
}

// The steps run from cheapest to dearest, and a new font is made only when no living one matches.
// Null means the system could not make the font.
HFONT cachedFont(const qfnt& font, qbyte style, HDC dc)
{
    Cache& c = cache();
    // 1. The default font: the default entry, not counted.
    if (c.started && style == 0 && !dc && c.defaultEntry.font && matches(c.defaultEntry, font, 0, nullptr))
        return c.defaultEntry.font;
    // 2. A font in use.
    for (Entry* e = c.inUse; e; e = e->next) {
        if (matches(*e, font, style, dc)) {
            ++e->uses;
            return e->font;
        }
    }
    // 3. A released font that is still alive.
    for (Entry* e = c.freeList; e; e = e->next) {
        if (matches(*e, font, style, dc)) {
            unlink(c.freeList, e);
            e->uses = 1;
            pushFront(c.inUse, e);
            return e->font;
        }
    }
    // 4. Room for a new entry.
    if (c.made < kGDIfontCacheSize) {
        // The font is made before a slot is taken, so a failure leaves the cache as it was.
        const HFONT made = makeFont(font, style, dc);
        if (!made)
            return nullptr;
        Entry* e = &c.entries[c.made++];
        fill(*e, font, style, dc, made);
        pushFront(c.inUse, e);
        return made;
    }
    // 5. Every entry in use: a font outside the cache.
    if (!c.freeList)
        return makeFont(font, style, dc);
    // 6. Recycle the entry released longest ago.
    Entry* oldest = c.freeList;
    // Releases push to the front, so the last entry has waited longest.
    while (oldest->next)
        oldest = oldest->next;
    // Made before the old font is deleted: on failure the old entry stays valid in the free list.
    const HFONT made = makeFont(font, style, dc);
    if (!made)
        return nullptr;
    unlink(c.freeList, oldest);
    // The old handle dies here, so a caller must not use a font after its last release.
    DeleteObject(oldest->font);
    fill(*oldest, font, style, dc, made);
    pushFront(c.inUse, oldest);
    return made;
}

// True means the cache has dealt with the handle and the caller must not delete it; this includes
// null and the default font. False means the font is not in the cache.
bool releaseCachedFont(HFONT font)
{
    Cache& c = cache();
    if (!font)
        return true;
    if (font == c.defaultEntry.font)
        return true;
    for (Entry* e = c.inUse; e; e = e->next) {
        if (e->font == font) {
            if (e->uses > 0)
                --e->uses;
            // A font requested twice has 2 uses: the first release leaves it in use with 1, the
            // second moves it to the free list.
            if (e->uses == 0) {
                unlink(c.inUse, e);
                pushFront(c.freeList, e);
            }
            return true;
        }
    }
    // Released again after its last use: it stays alive in the free list.
    for (Entry* e = c.freeList; e; e = e->next) {
        if (e->font == font)
            return true;
    }
    return false;
}

} // namespace gdi
