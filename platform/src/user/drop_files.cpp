// Dropped files: the HDROP block (DROPFILES and the paths) and the scripted
// drop that posts WM_DROPFILES.

#include "common/guarded.h"
#include "message_queue.h"
#include "vx/win_error.h"
#include "vx/win_memory.h"
#include "vx/window_host.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vx;
using namespace vx::user;

namespace {

// The paths of a drop; false when the block is not a wide DROPFILES.
bool readDrop(HDROP drop, std::vector<std::u16string>* paths, DROPFILES* header)
{
    // An HDROP is the handle of a global memory block that starts with a DROPFILES.
    HGLOBAL block = reinterpret_cast<HGLOBAL>(drop);
    const SIZE_T size = GlobalSize(block);
    auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    // The size is checked before the header is read, and the block is unlocked only if the lock
    // succeeded.
    if (!bytes || size < sizeof(DROPFILES)) {
        if (bytes)
            GlobalUnlock(block);
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    DROPFILES files {};
    std::memcpy(&files, bytes, sizeof(files));
    if (header)
        *header = files;
    // pFiles is the byte offset of the list from the start of the block. Keeping it within size
    // also keeps the subtraction below from wrapping round.
    bool ok = files.fWide && files.pFiles >= sizeof(DROPFILES) && files.pFiles <= size;
    if (ok && paths) {
        // What is left of the block bounds the list: 40 bytes with pFiles at 20 give 10
        // characters.
        const size_t count = (size - files.pFiles) / sizeof(WCHAR);
        std::u16string all(count, 0);
        std::memcpy(all.data(), bytes + files.pFiles, count * sizeof(WCHAR));
        size_t at = 0;
        // An empty name ends the list. For "a", 0, "bc", 0, 0 it takes "a" at 0 and "bc" at 2,
        // then stops at 5. A list without its last 0 ends with the block.
        while (at < all.size() && all[at] != 0) {
            size_t end = all.find(char16_t(0), at);
            if (end == std::u16string::npos)
                end = all.size();
            paths->push_back(all.substr(at, end - at));
            at = end + 1;
        }
    }
    GlobalUnlock(block);
    if (!ok)
        SetLastError(ERROR_INVALID_DATA);
    return ok;
}

} // namespace

// Only switches WS_EX_ACCEPTFILES, the style vxInputDropFiles looks for when it picks the target.
void DragAcceptFiles(HWND hwnd, BOOL accept)
{
    UserLock lock;
    auto window = windowOrError(hwnd);
    if (!window)
        return;
    if (accept)
        window->exStyle |= WS_EX_ACCEPTFILES;
    else
        window->exStyle &= ~WS_EX_ACCEPTFILES;
}

// Index 0xFFFFFFFF asks for the number of paths, and a null buffer for the length of one without
// its 0. Otherwise the path is cut to fit: 10 characters into a size of 5 copy 4 and a 0, and
// return 4.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size)
{
    return vxguard::guarded<UINT>(
        0,
        [&]() -> UINT {
            std::vector<std::u16string> paths;
            if (!readDrop(drop, &paths, nullptr))
                return 0;
            if (index == 0xFFFFFFFFu)
                return static_cast<UINT>(paths.size());
            if (index >= paths.size())
                return 0;
            const std::u16string& path = paths[index];
            if (!buffer)
                return static_cast<UINT>(path.size());
            if (size == 0)
                return 0;
            const UINT count = std::min<UINT>(static_cast<UINT>(path.size()), size - 1);
            std::memcpy(buffer, path.data(), count * sizeof(WCHAR));
            buffer[count] = 0;
            return count;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

// FALSE can also mean that the point lies outside the client area (fNC); the point is filled in
// even then.
BOOL DragQueryPoint(HDROP drop, LPPOINT point)
{
    DROPFILES header {};
    if (!point || !readDrop(drop, nullptr, &header))
        return FALSE;
    *point = header.pt;
    return header.fNC ? FALSE : TRUE;
}

// The receiver of WM_DROPFILES calls this when done; the handle is dead afterwards.
void DragFinish(HDROP drop)
{
    GlobalFree(reinterpret_cast<HGLOBAL>(drop));
}

// The point is in client coordinates of hwnd, even when a parent ends up taking the drop.
BOOL vxInputDropFiles(HWND hwnd, POINT point, const LPCWSTR* paths, UINT count)
{
    if (!paths && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        HWND target = nullptr;
        POINT local = point;
        {
            UserLock lock;
            auto window = windowOrError(hwnd);
            if (!window)
                return FALSE;
            Window* w = window.get();
            // Climbs from the window to the nearest one that accepts files, itself included;
            // reaching the desktop means that none does.
            while (w && !w->isDesktop && !(w->exStyle & WS_EX_ACCEPTFILES))
                w = w->parent;
            if (!w || w->isDesktop) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
            const POINT from = clientOrigin(*window);
            const POINT to = clientOrigin(*w);
            // Goes through screen coordinates: (5, 5) in a window with its origin at (100, 50)
            // becomes (25, 35) in a parent with its origin at (80, 20).
            local = POINT { point.x + from.x - to.x, point.y + from.y - to.y };
            // The handle is kept, not the pointer, because the post happens after the lock is
            // released.
            target = w->handle;
        }
        std::u16string list;
        for (UINT i = 0; i < count; ++i) {
            list += paths[i] ? paths[i] : u"";
            list.push_back(0);
        }
        list.push_back(0);
        const SIZE_T size = sizeof(DROPFILES) + list.size() * sizeof(WCHAR);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        auto* bytes = static_cast<BYTE*>(GlobalLock(block));
        if (!bytes) {
            GlobalFree(block);
            return FALSE;
        }
        // The list follows the header directly, the point is in the client area, and the names are
        // wide, as readDrop requires.
        DROPFILES header { sizeof(DROPFILES), local, FALSE, TRUE };
        std::memcpy(bytes, &header, sizeof(header));
        // The list carries its own terminators: one after each name and one more at the end.
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the copy holds both terminators
        std::memcpy(bytes + sizeof(header), list.data(), list.size() * sizeof(WCHAR));
        GlobalUnlock(block);
        // Once posted, the block belongs to the receiver; if the post fails nobody else will free
        // it.
        if (!PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
            GlobalFree(block);
            return FALSE;
        }
        return TRUE;
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
