/*
 * Wraps the Windows palette calls behind untyped palette pointers and qColorEntry arrays. Colours
 * cross over through a temporary PALETTEENTRY array, because the two entry types order their
 * channels differently. A palette from GDIcreatePalette belongs to the caller until
 * GDIdeletePalette. The last function calls no palette API: it hands the palette to a window by
 * message.
 */
#include "tulbgui/bitmaps.h"

#include "tulbgui/window.h"
#include "vx/win_gdi.h"

#include <cstdlib>
#include <vector>

namespace {

// The message that hands a window its palette (null withdraws it).
constexpr WPARAM kPaletteMessageCode = 30013;

HPALETTE asPalette(void* palette)
{
    return static_cast<HPALETTE>(palette);
}

// Fields are matched by name because PALETTEENTRY starts with red and qColorEntry with blue; a
// plain memory copy would swap the two.
PALETTEENTRY toPaletteEntry(const qColorEntry& entry, BYTE flags)
{
    return PALETTEENTRY { entry.red, entry.green, entry.blue, flags };
}

} // namespace

void* GDIcreatePalette(qshort count, qColorEntry* entries)
{
    if (count <= 0 || !entries)
        return nullptr;
    // LOGPALETTE ends in a one-entry array: room for the rest follows it.
    const size_t bytes = sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(count - 1);
    // For 256 colours this is 8 + 255 * 4 = 1028 bytes.
    auto* palette = static_cast<LOGPALETTE*>(std::calloc(1, bytes));
    if (!palette)
        return nullptr;
    // 0x300 is the version number Windows expects in a LOGPALETTE.
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(count);
    PALETTEENTRY* out = palette->palPalEntry;
    for (qshort i = 0; i < count; ++i)
        out[i] = toPaletteEntry(entries[i], entries[i].flags);
    HPALETTE result = CreatePalette(palette);
    // CreatePalette has made its own copy of the entries, so the block can go whether or not the
    // call succeeded.
    std::free(palette);
    return result;
}

void GDIdeletePalette(void* palette)
{
    if (palette)
        DeleteObject(palette);
}

qshort GDIsetPaletteEntries(void* palette, qshort first, qshort count, qColorEntry* entries)
{
    if (!palette || !entries || first < 0 || count <= 0)
        return 0;
    auto* block = static_cast<PALETTEENTRY*>(std::calloc(static_cast<size_t>(count), sizeof(PALETTEENTRY)));
    if (!block)
        return count;
    for (qshort i = 0; i < count; ++i)
        block[i] = toPaletteEntry(entries[i], entries[i].flags);
    const UINT set = SetPaletteEntries(asPalette(palette), static_cast<UINT>(first), static_cast<UINT>(count), block);
    std::free(block);
    return static_cast<qshort>(set);
}

qshort GDIgetPaletteEntries(void* palette, qshort first, qshort count, qColorEntry* entries)
{
    if (!palette || !entries || first < 0 || count <= 0)
        return 0;
    auto* block = static_cast<PALETTEENTRY*>(std::calloc(static_cast<size_t>(count), sizeof(PALETTEENTRY)));
    if (!block)
        return count;
    const UINT read = GetPaletteEntries(asPalette(palette), static_cast<UINT>(first), static_cast<UINT>(count), block);
    // Only entries that were really read are copied back; the rest of the caller's array keeps its
    // values. The initialiser is positional, so its blue, green, red, flags order must follow the
    // fields of qColorEntry.
    for (UINT i = 0; i < read && i < static_cast<UINT>(count); ++i)
        entries[i] = qColorEntry { block[i].peBlue, block[i].peGreen, block[i].peRed, block[i].peFlags };
    std::free(block);
    return static_cast<qshort>(read);
}

void GDIanimatePalette(void* palette, qshort first, qshort count, qColorEntry* entries)
{
    if (!palette || !entries || first < 0 || count <= 0)
        return;
    std::vector<PALETTEENTRY> block;
    try {
        block.resize(static_cast<size_t>(count));
    } catch (...) {
        // Out of memory (or a count too large to hold): the palette is left as it was.
        return;
    }
    // The caller's flags are ignored here. AnimatePalette changes only palette entries that
    // already carry PC_RESERVED, and setting it again keeps them open to the next call.
    for (qshort i = 0; i < count; ++i)
        block[static_cast<size_t>(i)] = toPaletteEntry(entries[i], PC_RESERVED);
    AnimatePalette(asPalette(palette), static_cast<UINT>(first), static_cast<UINT>(count), block.data());
}

qbool GDIsetPalette(void* window, void* palette)
{
    const qlong answer = WNDsendMessage(window, kMsgNotify, kPaletteMessageCode, reinterpret_cast<LPARAM>(palette));
    // Only the low byte of the answer counts: 0x101 gives 1, but 0x100 gives 0.
    return static_cast<qbool>(answer & 0xFF);
}
