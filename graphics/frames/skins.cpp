// Skin bitmaps: registered once under a key and shared, with a use count,
// by every window that shows them. The last window to give a skin up
// deletes its bitmap and mask.

#include "common/guarded.h"
#include "tulbgui/backgrounds.h"

#include "../window/frame_hooks.h"
#include "frames_internal.h"

#include <new>

namespace {

struct Skin {
    qlong key;
    HBITMAP bitmap;
    HBITMAP mask;
    qlong uses;
    Skin* next;
};

Skin* g_skins = nullptr;

Skin* findByKey(qlong key)
{
    for (Skin* skin = g_skins; skin; skin = skin->next) {
        if (skin->key == key)
            return skin;
    }
    return nullptr;
}

Skin* findByBitmap(HBITMAP bitmap)
{
    for (Skin* skin = g_skins; skin; skin = skin->next) {
        if (skin->bitmap == bitmap)
            return skin;
    }
    return nullptr;
}

// One use of the skin less; the last one unlinks it and deletes its
// bitmap and mask.
void releaseUse(HBITMAP bitmap)
{
    Skin** link = &g_skins;
    while (*link && (*link)->bitmap != bitmap)
        link = &(*link)->next;
    Skin* skin = *link;
    if (!skin || --skin->uses > 0)
        return;
    *link = skin->next;
    if (skin->bitmap)
        DeleteObject(skin->bitmap);
    if (skin->mask && skin->mask != skin->bitmap)
        DeleteObject(skin->mask);
    delete skin;
}

} // namespace

namespace wnd::frames {

void releaseSkin(HWND window)
{
    const WNDrecord* record = recordOf(window);
    if (record && record->skinBitmap)
        WNDsetSkin(window, nullptr, nullptr, 0, record->skinMode);
}

qlong skinKey(HWND window)
{
    const WNDrecord* record = recordOf(window);
    if (!record || !record->skinBitmap)
        return 0;
    const Skin* skin = findByBitmap(record->skinBitmap);
    return skin ? skin->key : 0;
}

} // namespace wnd::frames

qbool WNDsetSkin(void* window, void* bitmap, void* mask, qlong key, qbyte mode)
{
    return vxguard::guarded<qbool>(qfalse, [&]() -> qbool {
        const HWND target = wnd::resolveWindow(window);
        WNDrecord* record = wnd::recordOf(target);
        if (!record)
            return qfalse;
        record->skinMode = mode;
        HBITMAP wanted = static_cast<HBITMAP>(bitmap);
        if (wanted && wanted == record->skinBitmap)
            return qtrue;
        if (record->skinBitmap) {
            releaseUse(record->skinBitmap);
            record->skinBitmap = nullptr;
            record->skinMask = nullptr;
        }
        if (!key || !wanted)
            return qtrue;
        HBITMAP wantedMask = static_cast<HBITMAP>(mask);
        if (Skin* skin = findByKey(key)) {
            // The key's first bitmap and mask stay the shared ones; a
            // bitmap passed again under a known key stays the caller's.
            ++skin->uses;
            wanted = skin->bitmap;
            wantedMask = skin->mask;
        } else {
            Skin* added = new (std::nothrow) Skin { key, wanted, wantedMask, 1, g_skins };
            if (!added)
                return qtrue;
            g_skins = added;
        }
        record->skinBitmap = wanted;
        record->skinMask = wantedMask;
        return qtrue;
    });
}

void* WNDfindSkin(qlong key)
{
    const Skin* skin = key ? findByKey(key) : nullptr;
    return skin ? skin->bitmap : nullptr;
}
