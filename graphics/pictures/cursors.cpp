#include "tulbgui/bitmaps.h"

#include "bitmap_support.h"
#include "cursor_image.h"
#include "picture_dib.h"

#include <memory>
#include <set>

using namespace pictures;

namespace {

// D and not S: clears the colour where the mask is white.
constexpr DWORD kRopDestAndNotSource = 0x00220326u;

// Live cursors of this library; a handle is checked here before use.
std::set<const CursorImage*>& liveCursors()
{
    static std::set<const CursorImage*> cursors;
    return cursors;
}

void destroyImage(CursorImage* image)
{
    if (image->andMask)
        DeleteObject(image->andMask);
    if (image->color)
        DeleteObject(image->color);
    delete image;
}

} // namespace

namespace pictures {

const CursorImage* findCursorImage(const void* cursor)
{
    const auto& cursors = liveCursors();
    const auto found = cursors.find(static_cast<const CursorImage*>(cursor));
    return found == cursors.end() ? nullptr : *found;
}

} // namespace pictures

void* GDIcreateCursor(qpoint* hotSpot, void* colorBitmap, void* maskBitmap)
{
    if (!colorBitmap || !maskBitmap)
        return nullptr;
    return guarded<void*>(nullptr, [&]() -> void* {
        const int width = GetSystemMetrics(SM_CXCURSOR);
        const int height = GetSystemMetrics(SM_CYCURSOR);
        if (width <= 0 || height <= 0)
            return nullptr;
        std::unique_ptr<CursorImage, void (*)(CursorImage*)> owner(new CursorImage, destroyImage);
        CursorImage* image = owner.get();
        image->hotSpot = hotSpot ? *hotSpot : qpoint {0, 0};
        image->andMask = CreateBitmap(width, height, 1, 1, nullptr);
        image->color = CreateBitmap(width, height, 1, 32, nullptr);
        MemoryDc andMask(image->andMask);
        MemoryDc color(image->color);
        MemoryDc sourceMask(static_cast<HBITMAP>(maskBitmap));
        MemoryDc sourceColor(static_cast<HBITMAP>(colorBitmap));
        if (!andMask || !color || !sourceMask || !sourceColor)
            return nullptr;
        // The mask to one bit per pixel: white where the mask is white;
        // beyond the mask the screen shows through.
        PatBlt(andMask.dc(), 0, 0, width, height, WHITENESS);
        SetBkColor(sourceMask.dc(), RGB(255, 255, 255));
        BitBlt(andMask.dc(), 0, 0, width, height, sourceMask.dc(), 0, 0, SRCCOPY);
        // The colour where the mask is black, black where it is white.
        PatBlt(color.dc(), 0, 0, width, height, BLACKNESS);
        BitBlt(color.dc(), 0, 0, width, height, sourceColor.dc(), 0, 0, SRCCOPY);
        SetTextColor(color.dc(), RGB(0, 0, 0));
        SetBkColor(color.dc(), RGB(255, 255, 255));
        BitBlt(color.dc(), 0, 0, width, height, andMask.dc(), 0, 0, kRopDestAndNotSource);
        liveCursors().insert(image);
        return owner.release();
    });
}

void GDIdeleteCursor(void* cursor)
{
    const CursorImage* image = findCursorImage(cursor);
    if (!image)
        return;
    liveCursors().erase(image);
    destroyImage(const_cast<CursorImage*>(image));
}
