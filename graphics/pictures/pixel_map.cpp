/*
 * Creates, frees, locks and describes pixel maps, which are global memory blocks holding a packed
 * DIB: header, colour table, then rows. Functions that look inside a map parse its header again
 * with readDibLayout on each call, so no state is kept beside the block. Creation yields null and
 * the colour functions yield 0 when their checks fail. A successful GDIlockHPIXMAP leaves the
 * block locked until GDIunlockHPIXMAP, while the other functions lock it just for their own
 * duration.
 */
#include "tulbgui/pixmap.h"

#include "application_palette.h"
#include "dib.h"
#include "picture_dib.h"

#include <algorithm>
#include <cstring>

using namespace pictures;

namespace {

// The colour table entries of a depth: 2, 16 or 256, none for deeper maps.
qulong tableEntriesOf(qulong bits)
{
    // The test also keeps the shift in range: shifting a 32-bit value by 32 would be undefined.
    return bits <= 8 ? (1u << bits) : 0;
}

} // namespace

HPIXMAP GDIcreateHPIXMAP(qlong width, qlong height, qbyte bitsPerPixel, qbool usePalette)
{
    return guarded<HPIXMAP>(nullptr, [&]() -> HPIXMAP {
        // Two bits per pixel is stored as four, so such a map gets 16 table entries and later
        // reports a depth of 4.
        qulong bits = bitsPerPixel == 2 ? 4 : bitsPerPixel;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return nullptr;
        const qulong colors = tableEntriesOf(bits);
        HGLOBAL map = makeDib(width, height, bits, colors);
        // A 1-bit map takes the first 2 palette entries, a 4-bit map the first 16. The lock lives
        // in this inner scope, so it ends before the map is returned.
        if (map && usePalette && colors) {
            // The table follows the header; the copy goes only into a block
            // that is locked and holds both.
            BlockLock lock(map);
            const size_t tableBytes = static_cast<size_t>(colors) * sizeof(qColorEntry);
            if (lock.data() && lock.size() >= kDibInfoHeaderSize + tableBytes)
                std::copy_n(
                    reinterpret_cast<const qbyte*>(applicationPalette()), tableBytes, lock.data() + kDibInfoHeaderSize);
        }
        return map;
    });
}

HPIXMAP vxCreateHPIXMAPforWriter(qlong width, qlong height, qbyte bitsPerPixel)
{
    return guarded<HPIXMAP>(nullptr, [&]() -> HPIXMAP {
        const qulong bits = bitsPerPixel == 2 ? 4 : bitsPerPixel;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return nullptr;
        // The application palette is not copied here: the table stays as makeDib leaves it until
        // the caller sets entries, for instance with GDIsetColorEntries.
        return makeDib(width, height, bits, tableEntriesOf(bits), DibPixels::LeftForWriter);
    });
}

void GDIdeleteHPIXMAP(HPIXMAP map)
{
    if (map)
        GlobalFree(map);
}

qbyte* GDIlockHPIXMAP(HPIXMAP map)
{
    if (!map)
        return nullptr;
    auto* data = static_cast<qbyte*>(GlobalLock(map));
    if (!data)
        return nullptr;
    const auto layout = readDibLayout(data, GlobalSize(map));
    if (!layout) {
        // The caller gets null and so has no reason to unlock; the lock taken above must be undone
        // here.
        GlobalUnlock(map);
        return nullptr;
    }
    // This is the address of row 0, past the header and table, not the start of the block.
    return data + layout->rowOffset(0);
}

void GDIunlockHPIXMAP(HPIXMAP map)
{
    if (map)
        GlobalUnlock(map);
}

void GDIgetHPIXMAPinfo(HPIXMAP map, HPIXMAPinfo* info)
{
    if (!info)
        return;
    *info = HPIXMAPinfo { 0, 0, 0, 0 };
    BlockLock lock(map);
    const auto layout = readDibLayout(lock.data(), lock.size());
    // On failure info keeps the zeros set above, so callers can recognise it by a width of 0.
    if (!layout)
        return;
    info->width = layout->width;
    info->height = layout->height;
    // A header count of 0 stands for the full table: 256 for 8 bits, and 0 for depths above 8.
    info->colors = layout->headerColorCount ? layout->headerColorCount : tableEntriesOf(layout->bitsPerPixel);
    info->bitsPerPixel = layout->bitsPerPixel;
}

namespace {

qshort copyColorEntries(HPIXMAP map, qshort first, qshort count, qColorEntry* entries, bool intoMap)
{
    // A negative count, once cast to unsigned, would become huge and select the whole rest of the
    // table.
    if (!entries || first < 0 || count <= 0)
        return 0;
    BlockLock lock(map);
    const auto layout = readDibLayout(lock.data(), lock.size());
    // Requiring first to be below colorCount keeps the subtraction in the next step from wrapping.
    if (!layout || layout->bitsPerPixel > 8 || static_cast<qulong>(first) >= layout->colorCount)
        return 0;
    // With 256 colours, first 250 and count 10, only 6 entries are copied, and 6 is returned.
    const qulong copied = std::min<qulong>(static_cast<qulong>(count), layout->colorCount - static_cast<qulong>(first));
    qbyte* table = lock.data() + layout->colorOffset + static_cast<size_t>(first) * 4;
    if (intoMap)
        std::memcpy(table, entries, static_cast<size_t>(copied) * 4);
    else
        std::memcpy(entries, table, static_cast<size_t>(copied) * 4);
    return static_cast<qshort>(copied);
}

} // namespace

qshort GDIsetColorEntries(HPIXMAP map, qshort first, qshort count, qColorEntry* entries)
{
    return copyColorEntries(map, first, count, entries, true);
}

qshort GDIgetColorEntries(HPIXMAP map, qshort first, qshort count, qColorEntry* entries)
{
    return copyColorEntries(map, first, count, entries, false);
}
