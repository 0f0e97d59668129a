#include "tulbgui/bitmaps.h"

#include "bitmap_support.h"
#include "picture_dib.h"
#include "vx/win_input.h"

using namespace pictures;

namespace {

// D and not S: clears the colour where the mask is white.
constexpr DWORD kRopDestAndNotSource = 0x00220326u;

// The two images of a cursor of the system cursor size, deleted with the
// object (the cursor keeps copies of them).
struct CursorImages {
    HBITMAP andMask = nullptr; // 1 bit: set where the screen shows through
    HBITMAP color = nullptr; // 32 bits: black where the mask is set
    ~CursorImages()
    {
        if (andMask)
            DeleteObject(andMask);
        if (color)
            DeleteObject(color);
    }
};

bool makeImages(CursorImages& images, int width, int height, HBITMAP colorBitmap, HBITMAP maskBitmap)
{
    images.andMask = CreateBitmap(width, height, 1, 1, nullptr);
    images.color = CreateBitmap(width, height, 1, 32, nullptr);
    MemoryDc andMask(images.andMask);
    MemoryDc color(images.color);
    MemoryDc sourceMask(maskBitmap);
    MemoryDc sourceColor(colorBitmap);
    if (!andMask || !color || !sourceMask || !sourceColor)
        return false;
    // The mask to one bit per pixel: white where the mask is white; beyond
    // the mask the screen shows through.
    PatBlt(andMask.dc(), 0, 0, width, height, WHITENESS);
    SetBkColor(sourceMask.dc(), RGB(255, 255, 255));
    BitBlt(andMask.dc(), 0, 0, width, height, sourceMask.dc(), 0, 0, SRCCOPY);
    // The colour where the mask is black, black where it is white.
    PatBlt(color.dc(), 0, 0, width, height, BLACKNESS);
    BitBlt(color.dc(), 0, 0, width, height, sourceColor.dc(), 0, 0, SRCCOPY);
    SetTextColor(color.dc(), RGB(0, 0, 0));
    SetBkColor(color.dc(), RGB(255, 255, 255));
    BitBlt(color.dc(), 0, 0, width, height, andMask.dc(), 0, 0, kRopDestAndNotSource);
    return true;
}

} // namespace

void* GDIcreateCursor(qpoint* hotSpot, void* colorBitmap, void* maskBitmap)
{
    if (!colorBitmap || !maskBitmap)
        return nullptr;
    return guarded<void*>(nullptr, [&]() -> void* {
        const int width = GetSystemMetrics(SM_CXCURSOR);
        const int height = GetSystemMetrics(SM_CYCURSOR);
        if (width <= 0 || height <= 0)
            return nullptr;
        CursorImages images;
        if (!makeImages(images, width, height, static_cast<HBITMAP>(colorBitmap), static_cast<HBITMAP>(maskBitmap)))
            return nullptr;
        const qpoint hot = hotSpot ? *hotSpot : qpoint { 0, 0 };
        ICONINFO info { FALSE, static_cast<DWORD>(hot.x), static_cast<DWORD>(hot.y), images.andMask, images.color };
        return CreateIconIndirect(&info);
    });
}

void GDIdeleteCursor(void* cursor)
{
    if (cursor)
        DestroyCursor(static_cast<HCURSOR>(cursor));
}
