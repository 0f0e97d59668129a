// Cursors and icons. Nothing is drawn for the cursor on the headless
// screen; the objects keep their size, hot spot and bitmaps so callers can
// read them back and draw icons.

#include "window.h"

#include "vx/win_error.h"
#include "vx/win_resource.h"
#include "vx/win_system.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vx::user {
namespace {

// One class serves both cursors and icons, and the icon flag tells them apart. The destructor runs
// when the last CursorPtr goes, so a caller that took a reference under the lock can keep using
// the bitmaps after destroy() has removed the handle.
class CursorIcon final : public KernelObject {
public:
    // Null until insert() has registered the object.
    HICON handle = nullptr;
    bool icon = false;
    // Set by loadShared() only. destroy() reports success for such an object but leaves it in
    // place.
    bool shared = false;
    // The size of one image. The mask of a monochrome cursor is twice as high as this.
    int width = 0;
    int height = 0;
    POINT hotspot { 0, 0 };
    // Null for the objects made by loadShared(), so readers must test it before use.
    HBITMAP mask = nullptr; // owned
    HBITMAP colour = nullptr; // owned; null for a monochrome cursor
    ~CursorIcon() override
    {
        if (mask)
            DeleteObject(mask);
        if (colour)
            DeleteObject(colour);
    }
};

using CursorPtr = std::shared_ptr<CursorIcon>;

// Shared cursors and icons by (module, name or id). Guarded by the user lock.
std::map<std::pair<HINSTANCE, std::u16string>, HICON>& sharedObjects()
{
    // Allocated once and never deleted, so the map stays usable while other static objects are
    // destroyed at exit.
    static auto* map = new std::map<std::pair<HINSTANCE, std::u16string>, HICON>;
    return *map;
}

// A plain handle that keeps no reference to its object, so SetCursor() and GetCursor() look it up
// again before they return it. Guarded by the user lock.
HCURSOR g_cursor = nullptr;
int g_showCount = 0;

CursorPtr find(HICON handle)
{
    // Cursors and icons share one handle kind, so either sort of handle is found here. The static
    // cast relies on insert() storing nothing but CursorIcon objects under that kind.
    return std::static_pointer_cast<CursorIcon>(handles::find(kCursorKind, vxHandleId(handle)));
}

// Callers hold the user lock. On failure the object was never registered, so it is freed, bitmaps
// included, when the caller drops its reference.
HICON insert(const CursorPtr& object)
{
    uint32_t id = handles::insert(kCursorKind, object);
    if (!id) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    object->handle = reinterpret_cast<HICON>(vxHandleFromId(id));
    return object->handle;
}

// An integer id becomes text so that ids and names fit one key type: 32512 gives "#32512".
std::u16string keyOf(LPCWSTR name)
{
    if (IS_INTRESOURCE(name)) {
        const std::string number = "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
        return std::u16string(number.begin(), number.end());
    }
    return toU16(name);
}

// Returns a new bitmap that the caller owns. A null source also gives null, so a caller that must
// tell "nothing to copy" from "copy failed" has to check the source itself.
HBITMAP copyBitmap(HBITMAP source)
{
    if (!source)
        return nullptr;
    BITMAP info {};
    if (!GetObjectW(source, sizeof(info), &info))
        return nullptr;
    // Only two depths are kept: 1 bit stays 1 bit, and anything else, such as 24, becomes 32.
    HBITMAP copy = CreateBitmap(info.bmWidth, info.bmHeight, 1, info.bmBitsPixel == 1 ? 1 : 32, nullptr);
    if (!copy)
        return nullptr;
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, source);
    HGDIOBJ oldTo = SelectObject(to, copy);
    BitBlt(to, 0, 0, info.bmWidth, info.bmHeight, from, 0, 0, SRCCOPY);
    // The old objects go back first, because a bitmap that is still selected into a device context
    // cannot be deleted.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    return copy;
}

// Both ranges include their ends, and 32647 is the one gap: 32646 and 32648 are accepted, 32647 is
// not.
bool knownSystemCursor(UINT id)
{
    return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651 && id != 32647);
}

bool knownSystemIcon(UINT id)
{
    return id >= 32512 && id <= 32517;
}

// Looks in the cache first, so repeated loads of the same name from the same module return the
// same handle. Failures are not cached, and a later call tries again.
HICON loadShared(HINSTANCE instance, LPCWSTR name, bool icon)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Held from the lookup to the insertion, so two threads cannot both create an object for one
    // key.
    UserLock lock;
    // The prefix keeps a cursor and an icon with the same id apart: 32512 is stored as "C#32512"
    // or "I#32512".
    auto key = std::make_pair(instance, (icon ? u"I" : u"C") + keyOf(name));
    auto& map = sharedObjects();
    if (auto it = map.find(key); it != map.end())
        return it->second;
    if (!instance) {
        // Without a module only the predefined ids exist. A string name becomes id 0, which
        // neither table accepts.
        const UINT id = IS_INTRESOURCE(name) ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)) : 0;
        if (!(icon ? knownSystemIcon(id) : knownSystemCursor(id))) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
    } else {
        // FIXME: the image of a resource cursor or icon is not decoded; the
        // object has the system size and no bitmaps.
        LPCWSTR group = icon ? RT_GROUP_ICON : RT_GROUP_CURSOR;
        LPCWSTR single = icon ? RT_ICON : RT_CURSOR;
        // Either a group or a single image under this name is enough.
        if (!FindResourceW(instance, name, group) && !FindResourceW(instance, name, single))
            return nullptr;
    }
    auto object = std::make_shared<CursorIcon>();
    object->icon = icon;
    object->shared = true;
    object->width = GetSystemMetrics(icon ? SM_CXICON : SM_CXCURSOR);
    object->height = GetSystemMetrics(icon ? SM_CYICON : SM_CYCURSOR);
    HICON handle = insert(object);
    if (handle)
        map[key] = handle;
    return handle;
}

// The size grip of the classic look: three diagonal ridges on button face.
HBITMAP sizeGripBitmap()
{
    constexpr int size = 13;
    std::vector<uint32_t> pixels(size_t { size } * size);
    // A COLORREF has red in its low byte, while a 32-bit pixel has blue there, so the two are
    // swapped: 0x00112233 becomes 0x00332211.
    auto bgr = [](COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
    const uint32_t face = bgr(GetSysColor(COLOR_3DFACE));
    const uint32_t light = bgr(GetSysColor(COLOR_3DHIGHLIGHT));
    const uint32_t shadow = bgr(GetSysColor(COLOR_3DSHADOW));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Runs from -12 in the top left corner to 12 in the bottom right. Negative values lie
            // above the diagonal and stay plain face colour.
            const int d = x + y - (size - 1); // 0 on the anti-diagonal
            uint32_t p = face;
            if (d >= 0) {
                // The pattern repeats every four diagonals: 0 is light, 1 and 2 are shadow, 3 is
                // face, then 4 is light again.
                const int phase = d % 4;
                p = phase == 0 ? light : (phase == 1 || phase == 2) ? shadow : face;
            }
            pixels[static_cast<size_t>(y * size + x)] = p;
        }
    }
    return CreateBitmap(size, size, 1, 32, pixels.data());
}

// A bitmap resource is a header, then optional colour masks or a colour table, then the pixels.
// Most of the work here is finding where the pixels start.
HBITMAP bitmapFromResource(HINSTANCE instance, LPCWSTR name)
{
    HRSRC resource = FindResourceW(instance, name, RT_BITMAP);
    if (!resource)
        return nullptr;
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, resource)));
    const DWORD size = SizeofResource(instance, resource);
    // The size is checked before any header field is read.
    if (!data || size < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(data);
    // A zero count means a full table for depths up to 8 bits, so 4 bits gives 16 entries. Deeper
    // images with a zero count have no table.
    size_t colours = header->biClrUsed;
    if (!colours && header->biBitCount <= 8)
        colours = size_t(1) << header->biBitCount;
    // For a 40-byte header at 8 bits with a full table this is 40 + 256 * 4 = 1064.
    size_t offset = header->biSize + colours * sizeof(RGBQUAD);
    // With the plain 40-byte header the three colour masks follow it as 12 extra bytes. Larger
    // headers hold the masks inside themselves.
    if (header->biCompression == BI_BITFIELDS && header->biSize == sizeof(BITMAPINFOHEADER))
        offset += 3 * sizeof(DWORD);
    if (header->biSize < sizeof(BITMAPINFOHEADER) || offset > size) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    HDC screen = GetDC(nullptr);
    // CBM_INIT copies the pixels into the new bitmap, so the result does not depend on the
    // resource memory afterwards.
    HBITMAP bitmap = CreateDIBitmap(
        screen, header, CBM_INIT, data + offset, reinterpret_cast<const BITMAPINFO*>(data), DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

BOOL destroy(HICON handle, bool icon)
{
    UserLock lock;
    auto object = find(handle);
    // A handle of the other sort counts as invalid: DestroyIcon() on a cursor fails with
    // ERROR_INVALID_ICON_HANDLE.
    if (!object || object->icon != icon) {
        SetLastError(icon ? ERROR_INVALID_ICON_HANDLE : ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    // The handle is still cached in sharedObjects(), and removing the object would leave later
    // loads with a dead handle.
    if (object->shared)
        return TRUE;
    if (g_cursor == handle)
        g_cursor = nullptr;
    // This drops only the table's reference. A DrawIconEx() or GetIconInfo() running in another
    // thread may still hold one, and the bitmaps then live until it finishes.
    handles::remove(kCursorKind, vxHandleId(handle));
    return TRUE;
}

} // namespace
} // namespace vx::user

using namespace vx;
using namespace vx::user;

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    return guarded<HCURSOR>(nullptr, [&] { return loadShared(instance, name, false); });
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    return guarded<HICON>(nullptr, [&] { return loadShared(instance, name, true); });
}

// Nothing is cached here, unlike cursors and icons: each successful call makes a new bitmap that
// the caller must delete.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name)
{
    return guarded<HBITMAP>(nullptr, [&]() -> HBITMAP {
        if (!name) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (!instance) {
            const ULONG_PTR id = reinterpret_cast<ULONG_PTR>(name);
            if (IS_INTRESOURCE(name) && (id == OBM_SIZE || id == OBM_BTSIZE))
                return sizeGripBitmap();
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        return bitmapFromResource(instance, name);
    });
}

// Of the flags only LR_LOADFROMFILE is looked at. Cursors and icons come back shared and bitmaps
// come back new, whatever the other flags say.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int, int, UINT flags)
{
    if (flags & LR_LOADFROMFILE) {
        // FIXME: images are loaded from resources only.
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return nullptr;
    }
    switch (type) {
    case IMAGE_BITMAP:
        return LoadBitmapW(instance, name);
    case IMAGE_CURSOR:
        return LoadCursorW(instance, name);
    case IMAGE_ICON:
        return LoadIconW(instance, name);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HCURSOR CreateCursor(
    HINSTANCE, int xHotspot, int yHotspot, int width, int height, const void* andPlane, const void* xorPlane)
{
    if (width <= 0 || height <= 0 || !andPlane || !xorPlane) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return guarded<HCURSOR>(nullptr, [&]() -> HCURSOR {
        // A monochrome cursor keeps both planes in one bitmap of twice the
        // height: the AND plane on top, the XOR plane below.
        const size_t rowBytes = static_cast<size_t>((width + 15) / 16 * 2);
        const size_t planeBytes = rowBytes * static_cast<size_t>(height);
        std::vector<BYTE> bits(planeBytes * 2);
        std::memcpy(bits.data(), andPlane, planeBytes);
        std::memcpy(bits.data() + planeBytes, xorPlane, planeBytes);
        auto object = std::make_shared<CursorIcon>();
        object->width = width;
        object->height = height;
        object->hotspot = POINT { xHotspot, yHotspot };
        object->mask = CreateBitmap(width, height * 2, 1, 1, bits.data());
        if (!object->mask)
            return nullptr;
        // The lock covers only the registration; the bitmap is built before it is taken.
        UserLock lock;
        return insert(object);
    });
}

// Both bitmaps are copied, so the caller keeps ownership of the ones it passed in.
HICON CreateIconIndirect(PICONINFO info)
{
    if (!info || !info->hbmMask) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return guarded<HICON>(nullptr, [&]() -> HICON {
        BITMAP mask {};
        if (!GetObjectW(info->hbmMask, sizeof(mask), &mask)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto object = std::make_shared<CursorIcon>();
        object->icon = info->fIcon != FALSE;
        object->width = mask.bmWidth;
        // Without a colour bitmap the mask holds both planes, one above the other, so a 32 by 64
        // mask describes a 32 by 32 image.
        object->height = info->hbmColor ? mask.bmHeight : mask.bmHeight / 2;
        // An icon's hot spot is its centre, (16, 16) for 32 by 32, and the values passed in are
        // ignored.
        object->hotspot = info->fIcon ? POINT { mask.bmWidth / 2, object->height / 2 }
                                      : POINT { static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot) };
        object->mask = copyBitmap(info->hbmMask);
        object->colour = copyBitmap(info->hbmColor);
        // A null colour copy is a failure only when there was a colour bitmap to copy.
        if (!object->mask || (info->hbmColor && !object->colour))
            return nullptr;
        UserLock lock;
        return insert(object);
    });
}

// The bitmaps handed out are new ones, never the object's own, and the caller must delete them.
BOOL GetIconInfo(HICON handle, PICONINFO info)
{
    if (!info)
        return FALSE;
    CursorPtr object;
    {
        UserLock lock;
        object = find(handle);
    }
    if (!object) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    info->fIcon = object->icon ? TRUE : FALSE;
    info->xHotspot = static_cast<DWORD>(object->hotspot.x);
    info->yHotspot = static_cast<DWORD>(object->hotspot.y);
    if (object->mask) {
        info->hbmMask = copyBitmap(object->mask);
        info->hbmColor = copyBitmap(object->colour);
    } else {
        // The shared system objects have no image: a transparent one.
        std::vector<BYTE> ones(
            static_cast<size_t>((object->width + 15) / 16 * 2) * static_cast<size_t>(object->height), 0xFF);
        if (object->icon) {
            info->hbmMask = CreateBitmap(object->width, object->height, 1, 1, ones.data());
            info->hbmColor = CreateBitmap(object->width, object->height, 1, 32, nullptr);
        } else {
            // Ones in the AND plane followed by zeros in the XOR plane leave every screen pixel as
            // it was.
            std::vector<BYTE> planes(ones);
            planes.resize(ones.size() * 2, 0);
            info->hbmMask = CreateBitmap(object->width, object->height * 2, 1, 1, planes.data());
            info->hbmColor = nullptr;
        }
    }
    return info->hbmMask ? TRUE : FALSE;
}

// The copy is never shared, even when the original is, so the caller can destroy it. Cursors work
// too, because the ICONINFO carries the kind along.
HICON CopyIcon(HICON handle)
{
    ICONINFO info {};
    if (!GetIconInfo(handle, &info))
        return nullptr;
    HICON copy = CreateIconIndirect(&info);
    // GetIconInfo() made these bitmaps for this call and CreateIconIndirect() took its own copies,
    // so they are deleted whether or not the copy succeeded.
    DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    return copy;
}

BOOL DestroyCursor(HCURSOR cursor)
{
    return destroy(cursor, false);
}

BOOL DestroyIcon(HICON icon)
{
    return destroy(icon, true);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON handle, int width, int height, UINT, HBRUSH, UINT flags)
{
    CursorPtr object;
    {
        UserLock lock;
        object = find(handle);
    }
    if (!object) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    // Each zero dimension is filled in by itself, from the system icon size with DI_DEFAULTSIZE
    // and from the object otherwise.
    if (width == 0)
        width = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : object->width;
    if (height == 0)
        height = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : object->height;
    if (!object->mask)
        return TRUE; // FIXME: the shared system icons have no image to draw
    // Flags that name neither the mask nor the image mean both.
    if (!(flags & DI_NORMAL))
        flags |= DI_NORMAL;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(source, object->mask);
    // The AND step must come first: it clears the destination where the mask is 0, and the XOR
    // step below then puts the image there.
    if (flags & DI_MASK)
        StretchBlt(dc, x, y, width, height, source, 0, 0, object->width, object->height, SRCAND);
    if (flags & DI_IMAGE) {
        if (object->colour) {
            SelectObject(source, object->colour);
            // With DI_IMAGE alone nothing has been cleared, so the image is copied over the
            // destination instead of being combined with it.
            StretchBlt(dc, x, y, width, height, source, 0, 0, object->width, object->height,
                (flags & DI_MASK) ? SRCINVERT : SRCCOPY);
        } else {
            // The XOR plane is the lower half of the mask, so the source starts at row 32 for a 32
            // by 32 cursor.
            StretchBlt(dc, x, y, width, height, source, 0, object->height, object->width, object->height, SRCINVERT);
        }
    }
    SelectObject(source, previous);
    DeleteDC(source);
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

// Null is accepted and leaves no current cursor. An invalid handle changes nothing.
HCURSOR SetCursor(HCURSOR cursor)
{
    UserLock lock;
    if (cursor && !find(cursor)) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return nullptr;
    }
    HCURSOR previous = find(g_cursor) ? g_cursor : nullptr;
    g_cursor = cursor;
    return previous;
}

HCURSOR GetCursor(void)
{
    UserLock lock;
    return find(g_cursor) ? g_cursor : nullptr;
}

int ShowCursor(BOOL show)
{
    UserLock lock;
    // Hiding from 0 gives -1, and showing again gives 0.
    g_showCount += show ? 1 : -1;
    return g_showCount;
}
