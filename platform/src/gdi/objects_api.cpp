// The object functions that apply to every kind: stock objects, selection,
// deletion and descriptions.

#include "bitmap.h"
#include "brush.h"
#include "common/guarded.h"
#include "dc.h"
#include "metafile_recording.h"
#include "palette.h"
#include "pen.h"
#include "region_object.h"
#include "stock_objects.h"

#include "vx/win_error.h"

#include <array>
#include <cstring>

namespace vx::gdi {

// Creates the shared stock objects on first request, puts objects into a context's selection
// slots, and deletes, describes and classifies objects by their kind. Handles are looked up under
// the GDI lock, then a switch on the kind picks the slot, structure or type code; kinds without a
// case of their own go through the hooks registered for them. Selection and deletion tell the
// metafile recorder before they change anything. GetObjectW and GetObjectA share one path that
// checks the handle and the size, then fills the buffer or answers the size it needs.
std::shared_ptr<GdiObject> stockObject(int index)
{
    GdiLock lock(gdiMutex());
    // Filled on demand and kept until the process ends, so a repeated request gives the same
    // object and handle. STOCK_LAST is itself a valid index, hence the extra element.
    static std::array<std::shared_ptr<GdiObject>, STOCK_LAST + 1> objects;
    if (index < 0 || index > STOCK_LAST)
        return nullptr;
    auto& slot = objects[static_cast<size_t>(index)];
    if (slot)
        return slot;
    std::shared_ptr<GdiObject> object;
    switch (index) {
    case WHITE_BRUSH:
        object = makeSolidBrush(RGB(255, 255, 255));
        break;
    case LTGRAY_BRUSH:
        object = makeSolidBrush(RGB(192, 192, 192));
        break;
    case GRAY_BRUSH:
        object = makeSolidBrush(RGB(128, 128, 128));
        break;
    case DKGRAY_BRUSH:
        object = makeSolidBrush(RGB(64, 64, 64));
        break;
    case BLACK_BRUSH:
        object = makeSolidBrush(RGB(0, 0, 0));
        break;
    // Built as a solid brush and then restyled, so its colour means nothing: BS_NULL in the style
    // is what marks it as empty.
    case NULL_BRUSH: {
        auto brush = makeSolidBrush(0);
        brush->style = BS_NULL;
        object = brush;
        break;
    }
    // Starts out the same as WHITE_BRUSH; only the dcBrush flag tells the two apart.
    case DC_BRUSH: {
        auto brush = makeSolidBrush(RGB(255, 255, 255));
        brush->dcBrush = true;
        object = brush;
        break;
    }
    // Width 0 is GDI's thinnest pen, one device pixel wide under any mapping mode.
    case WHITE_PEN:
        object = makePen(PS_SOLID, 0, RGB(255, 255, 255));
        break;
    case BLACK_PEN:
        object = makePen(PS_SOLID, 0, RGB(0, 0, 0));
        break;
    case NULL_PEN:
        object = makePen(PS_NULL, 0, RGB(0, 0, 0));
        break;
    case DC_PEN: {
        auto pen = makePen(PS_SOLID, 0, RGB(0, 0, 0));
        pen->dcPen = true;
        object = pen;
        break;
    }
    // The palette comes ready made, so it skips the marking and inserting below and is only
    // cached.
    case DEFAULT_PALETTE:
        return slot = defaultPalette();
    default: {
        // Fonts belong to the font code.
        const ObjectKindHooks* hooks = objectKindHooks(KindFont);
        // The hook answers with a handle, which is turned back into its object here. This path
        // returns without filling the slot, so each request for a stock font asks the hook again.
        if (hooks && hooks->stockObject) {
            HGDIOBJ handle = hooks->stockObject(index);
            return findObject(handle, KindFont);
        }
        return nullptr;
    }
    }
    object->markStock();
    // The slot is filled only after the insert succeeds; a failure leaves it empty and the next
    // request tries again.
    if (!insertObject(object))
        return nullptr;
    slot = object;
    return slot;
}

} // namespace vx::gdi

using namespace vx::gdi;

HGDIOBJ GetStockObject(int index)
{
    return vxguard::guarded<HGDIOBJ>(
        nullptr,
        [&]() -> HGDIOBJ {
            auto object = stockObject(index);
            return object ? object->handle() : nullptr;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

// Returns the handle that was selected before, which callers keep to restore it later. A region is
// the exception: the answer is a region type cast to a handle, and no slot changes.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (metafile::recording())
        metafile::recordSelect(dc, object);
    try {
        GdiLock lock(gdiMutex());
        Dc* context = lockedDc(dc);
        auto selected = findAnyObject(object);
        if (!context || !selected) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        DcState& s = context->state();
        SelectedObject* slot = nullptr;
        switch (selected->kind()) {
        case KindPen:
            slot = &s.pen;
            break;
        case KindBrush:
            slot = &s.brush;
            break;
        case KindFont:
            slot = &s.font;
            break;
        case KindRegion: {
            // A copy of the region becomes the clip region; the answer is
            // the type of the result.
            int type = ExtSelectClipRgn(dc, static_cast<HRGN>(object), RGN_COPY);
            return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(type));
        }
        case KindBitmap: {
            if (!context->isMemory()) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            auto* bitmap = static_cast<Bitmap*>(selected.get());
            // Stock bitmaps skip both this check and the marking below, so several contexts can
            // hold one at the same time.
            if (!bitmap->stock() && bitmap->selectedDc && bitmap->selectedDc != dc) {
                // One context at a time: refuse while another still holds it.
                auto other = findDc(bitmap->selectedDc);
                // selectedDc alone is not proof: it is not reset here when another bitmap takes
                // the slot, so it can name a context that has moved on. Only a context whose slot
                // still holds this bitmap blocks the selection.
                if (other && other->state().bitmap.get() == bitmap)
                    return nullptr;
            }
            if (!bitmap->stock())
                bitmap->selectedDc = dc;
            slot = &s.bitmap;
            context->invalidateClip();
            break;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Read before the assignment, which overwrites the slot.
        HGDIOBJ previous = slot->handle();
        *slot = SelectedObject(selected);
        // Runs after the slot is set, so the hook finds the new object already selected in the
        // context.
        if (const ObjectKindHooks* hooks = objectKindHooks(selected->kind()); hooks && hooks->selected)
            hooks->selected(*context, *selected);
        return previous;
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object)
{
    // Recorded first, while the handle still leads to the object.
    if (metafile::recording())
        metafile::recordDelete(object);
    GdiLock lock(gdiMutex());
    return deleteObject(object);
}

namespace {

// Size is what the structure takes and available what the caller offers. A null buffer asks for
// the size; a short one gets 0 and stays untouched. For a 2-byte WORD, a 4-byte buffer receives 2
// bytes and the answer is 2, while a 1-byte buffer gives 0.
int copyOut(const void* data, int size, int available, void* buffer)
{
    if (!buffer)
        return size;
    if (available < size)
        return 0;
    std::memcpy(buffer, data, static_cast<size_t>(size));
    return size;
}

int describe(GdiObject& object, int size, void* buffer, bool wide)
{
    switch (object.kind()) {
    case KindPen: {
        auto& pen = static_cast<Pen&>(object);
        if (!pen.extended) {
            LOGPEN l { pen.style, POINT { pen.width, 0 }, pen.colour };
            return copyOut(&l, sizeof(l), size, buffer);
        }
        EXTLOGPEN e {};
        e.elpPenStyle = pen.style;
        e.elpWidth = static_cast<DWORD>(pen.width);
        e.elpBrushStyle = pen.brush.lbStyle;
        e.elpColor = pen.colour;
        e.elpHatch = pen.brush.lbHatch;
        e.elpNumEntries = static_cast<DWORD>(pen.userStyle.size());
        // The style entries trail the structure, so the size counts from where they begin instead
        // of using sizeof: three entries need head + 12 bytes, and a pen without any needs just
        // head.
        size_t head = offsetof(EXTLOGPEN, elpStyleEntry);
        int needed = static_cast<int>(head + pen.userStyle.size() * sizeof(DWORD));
        if (!buffer)
            return needed;
        if (size < needed)
            return 0;
        std::memcpy(buffer, &e, head);
        if (!pen.userStyle.empty())
            std::memcpy(static_cast<char*>(buffer) + head, pen.userStyle.data(), pen.userStyle.size() * sizeof(DWORD));
        return needed;
    }
    case KindBrush: {
        auto& brush = static_cast<Brush&>(object);
        UINT style = brush.style;
        // Both pattern styles are reported as BS_DIBPATTERNPT.
        if (style == BS_DIBPATTERN)
            style = BS_DIBPATTERNPT;
        LOGBRUSH l { style, brush.colour, brush.hatchField };
        return copyOut(&l, sizeof(l), size, buffer);
    }
    case KindBitmap: {
        auto& bitmap = static_cast<Bitmap&>(object);
        BITMAP b = bitmap.describe();
        // A DIB section gives the long form only if the buffer has room for it, or if a null
        // buffer comes with size 0. Any other size falls through to the plain BITMAP, so callers
        // that know only that structure still work.
        if (bitmap.isDibSection() && (size >= static_cast<int>(sizeof(DIBSECTION)) || (!buffer && size == 0))) {
            DIBSECTION d {};
            d.dsBm = b;
            d.dsBmih = bitmap.dibHeader();
            std::memcpy(d.dsBitfields, bitmap.bitfields(), sizeof(d.dsBitfields));
            return copyOut(&d, sizeof(d), size, buffer);
        }
        return copyOut(&b, sizeof(b), size, buffer);
    }
    case KindPalette: {
        WORD count = static_cast<WORD>(static_cast<Palette&>(object).entries().size());
        return copyOut(&count, sizeof(count), size, buffer);
    }
    default: {
        const ObjectKindHooks* hooks = objectKindHooks(object.kind());
        // The wide flag matters only here, where the hook fills a structure that differs between
        // the two character forms.
        auto hook = hooks ? (wide ? hooks->getObjectW : hooks->getObjectA) : nullptr;
        return hook ? hook(object, size, buffer) : 0;
    }
    }
}

int getObject(HGDIOBJ object, int size, LPVOID buffer, bool wide)
{
    return vxguard::guarded<int>(
        0,
        [&]() -> int {
            GdiLock lock(gdiMutex());
            auto found = findAnyObject(object);
            // Contexts and regions have no description to copy and fail like an unknown handle.
            if (!found || found->kind() == KindDc || found->kind() == KindRegion) {
                SetLastError(ERROR_INVALID_HANDLE);
                return 0;
            }
            if (size < 0) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            return describe(*found, size, buffer, wide);
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

} // namespace

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer)
{
    return getObject(object, size, buffer, true);
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer)
{
    return getObject(object, size, buffer, false);
}

DWORD GetObjectType(HGDIOBJ object)
{
    GdiLock lock(gdiMutex());
    auto found = findAnyObject(object);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (found->kind()) {
    case KindDc:
        return static_cast<Dc&>(*found).isMemory() ? OBJ_MEMDC : OBJ_DC;
    case KindPen:
        return static_cast<Pen&>(*found).extended ? OBJ_EXTPEN : OBJ_PEN;
    case KindBrush:
        return OBJ_BRUSH;
    case KindBitmap:
        return OBJ_BITMAP;
    case KindRegion:
        return OBJ_REGION;
    case KindPalette:
        return OBJ_PAL;
    default: {
        const ObjectKindHooks* hooks = objectKindHooks(found->kind());
        // A kind without hooks gives 0 with no error set, unlike an unknown handle.
        return hooks ? hooks->objectType : 0;
    }
    }
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    GdiLock lock(gdiMutex());
    Dc* context = lockedDc(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const DcState& s = context->state();
    switch (type) {
    // Both pen types share one slot, so either request returns the current pen, whichever sort it
    // is.
    case OBJ_PEN:
    case OBJ_EXTPEN:
        return s.pen.handle();
    case OBJ_BRUSH:
        return s.brush.handle();
    case OBJ_PAL:
        return s.palette.handle();
    case OBJ_FONT:
        return s.font.handle();
    case OBJ_BITMAP:
        // A context that is not a memory context yields null here without setting an error.
        return context->isMemory() ? s.bitmap.handle() : nullptr;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}
