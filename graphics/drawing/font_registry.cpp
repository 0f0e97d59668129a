/*
 * Turns font names into small numbers and back, and reads and writes the fields of a qfnt.
 * GDIsetFontName stores the number that registerFontName finds or assigns, and GDIgetFontName
 * looks the name up again through registeredFontName. The names sit in one process-wide array,
 * where an entry's position plus one is its number, so entries must not be reordered or removed
 * singly.
 */
#include "font_registry.h"

#include <cstdlib>
#include <cstring>

#include "tulbgui/fonts.h"

namespace {

struct Entry {
    qshort length;
    qchar name[kGDIfontNameMax]; // at most 47 characters and a terminator
};

// A plain growable array: entries are added one at a time and the block is
// regrown with realloc, so a failed growth leaves the old block intact.
struct Registry {
    Entry* entries = nullptr;
    int count = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}

bool sameName(const Entry& e, const qchar* name, int length)
{
    return e.length == length && std::memcmp(e.name, name, sizeof(qchar) * length) == 0;
}

} // namespace

namespace gdi {

qshort registerFontName(const qchar* name, int length)
{
    if (length >= kGDIfontNameMax)
        return 1;
    // A negative length or a missing text counts as the empty name, which gets an entry like other
    // names.
    if (length < 0 || (length > 0 && !name))
        length = 0;
    Registry& r = registry();
    for (int i = 0; i < r.count; ++i) {
        if (sameName(r.entries[i], name, length))
            return static_cast<qshort>(i + 1);
    }
    // Numbers are handed out as qshort, so the registry stops at 32767 names.
    if (r.count >= 0x7FFF)
        return 0;
    void* grown = std::realloc(r.entries, sizeof(Entry) * (r.count + 1));
    if (!grown)
        return 0;
    r.entries = static_cast<Entry*>(grown);
    Entry& e = r.entries[r.count];
    std::memset(&e, 0, sizeof e);
    e.length = static_cast<qshort>(length);
    if (length > 0)
        std::memcpy(e.name, name, sizeof(qchar) * length);
    // Counted once the entry is filled; the new count is also the entry's 1-based number.
    ++r.count;
    return static_cast<qshort>(r.count);
}

// The name points into the registry's own block, so use or copy it before the next registration,
// which may move the block.
bool registeredFontName(qshort number, const qchar*& name, int& length)
{
    const Registry& r = registry();
    if (number < 1 || number > r.count)
        return false;
    const Entry& e = r.entries[number - 1];
    name = e.name;
    length = e.length;
    return true;
}

void clearFontRegistry()
{
    Registry& r = registry();
    std::free(r.entries);
    r.entries = nullptr;
    r.count = 0;
}

} // namespace gdi

void GDIsetFontNumber(qfnt* font, qshort number)
{
    if (font)
        font->number = number;
}

qshort GDIgetFontNumber(qfnt* font)
{
    return font ? font->number : 0;
}

void GDIfontSetSize(qfnt* font, qshort size)
{
    if (font)
        font->size = static_cast<qbyte>(size & 0xFF);
}

void GDIfontSetExtra(qfnt* font, qshort extra)
{
    if (font)
        font->extra = static_cast<qbyte>(extra & 0xFF);
}

qshort GDIfontGetSize(qfnt* font)
{
    return font ? font->size : 0;
}

qshort GDIfontGetExtra(qfnt* font)
{
    return font ? font->extra : 0;
}

void GDIsetFontName(qfnt* font, qchar* name, qshort length)
{
    if (!font)
        return;
    int n = length;
    // A length of -1 asks for the text to be measured up to its terminating zero.
    if (n == -1) {
        n = 0;
        while (name && name[n])
            ++n;
    }
    font->number = gdi::registerFontName(name, n);
    font->charset = 1;
}

// Copies at most max characters and returns how many; no terminator is added, so the caller must
// go by the count.
qshort GDIgetFontName(qfnt* font, qchar* out, qshort max)
{
    const qchar* name = nullptr;
    int length = 0;
    if (!font || !out || max <= 0 || !gdi::registeredFontName(font->number, name, length))
        return 0;
    const int n = length < max ? length : max;
    if (n > 0)
        std::memcpy(out, name, sizeof(qchar) * n);
    return static_cast<qshort>(n);
}
