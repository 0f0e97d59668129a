// What tests and hosts look at: the message recorder, message names, the
// window tree dump and window snapshots.

#include "diagnostics.h"

#include "../gdi/gdi_object.h"
#include "painting.h"
#include "vx/win_error.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace vx::user {
namespace {

// Keeps a log of window messages that callers start, stop and read back, and turns message numbers
// into names, the window tree into text and areas of the screen into PNG files. Messages come in
// through recordMessage in the header, which calls recordMessageNow only while g_recording is set.
// That function and the recorder calls share one Recorder, whose entries are touched only under
// its mutex. The tree dump walks the windows under UserLock; a window snapshot holds that lock
// just to read the rectangle, then copies pixels under the GDI mutex.
struct Recorder {
    std::mutex mutex;
    // Atomic because recordMessageNow tests it once before it takes the mutex. Writes happen with
    // the mutex held.
    std::atomic<bool> on { false };
    // Guarded by the mutex. Only a new start empties it, so the log can still be read after a
    // stop.
    std::vector<VxRecordedMessage> entries;
};

// Built on first use and never deleted, so a message recorded while static objects are destroyed
// at exit still finds a live mutex.
Recorder& recorder()
{
    static auto* instance = new Recorder;
    return *instance;
}

struct MessageName {
    UINT message;
    const char* name;
};

// Searched from the top by exact value, so the order has no meaning. WM_USER names that one
// number: WM_USER + 1 has no entry and gets no name.
constexpr MessageName kNames[] = {
    { WM_NULL, "WM_NULL" },
    { WM_CREATE, "WM_CREATE" },
    { WM_DESTROY, "WM_DESTROY" },
    { WM_MOVE, "WM_MOVE" },
    { WM_SIZE, "WM_SIZE" },
    { WM_ACTIVATE, "WM_ACTIVATE" },
    { WM_SETFOCUS, "WM_SETFOCUS" },
    { WM_KILLFOCUS, "WM_KILLFOCUS" },
    { WM_ENABLE, "WM_ENABLE" },
    { WM_SETREDRAW, "WM_SETREDRAW" },
    { WM_SETTEXT, "WM_SETTEXT" },
    { WM_GETTEXT, "WM_GETTEXT" },
    { WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH" },
    { WM_PAINT, "WM_PAINT" },
    { WM_CLOSE, "WM_CLOSE" },
    { WM_QUIT, "WM_QUIT" },
    { WM_ERASEBKGND, "WM_ERASEBKGND" },
    { WM_SHOWWINDOW, "WM_SHOWWINDOW" },
    { WM_ACTIVATEAPP, "WM_ACTIVATEAPP" },
    { WM_CANCELMODE, "WM_CANCELMODE" },
    { WM_SETCURSOR, "WM_SETCURSOR" },
    { WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE" },
    { WM_CHILDACTIVATE, "WM_CHILDACTIVATE" },
    { WM_GETMINMAXINFO, "WM_GETMINMAXINFO" },
    { WM_DRAWITEM, "WM_DRAWITEM" },
    { WM_MEASUREITEM, "WM_MEASUREITEM" },
    { WM_SETFONT, "WM_SETFONT" },
    { WM_GETFONT, "WM_GETFONT" },
    { WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING" },
    { WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED" },
    { WM_NOTIFY, "WM_NOTIFY" },
    { WM_CONTEXTMENU, "WM_CONTEXTMENU" },
    { WM_STYLECHANGING, "WM_STYLECHANGING" },
    { WM_STYLECHANGED, "WM_STYLECHANGED" },
    { WM_GETICON, "WM_GETICON" },
    { WM_SETICON, "WM_SETICON" },
    { WM_NCCREATE, "WM_NCCREATE" },
    { WM_NCDESTROY, "WM_NCDESTROY" },
    { WM_NCCALCSIZE, "WM_NCCALCSIZE" },
    { WM_NCHITTEST, "WM_NCHITTEST" },
    { WM_NCPAINT, "WM_NCPAINT" },
    { WM_NCACTIVATE, "WM_NCACTIVATE" },
    { WM_GETDLGCODE, "WM_GETDLGCODE" },
    { WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE" },
    { WM_NCLBUTTONDOWN, "WM_NCLBUTTONDOWN" },
    { WM_NCLBUTTONUP, "WM_NCLBUTTONUP" },
    { WM_NCLBUTTONDBLCLK, "WM_NCLBUTTONDBLCLK" },
    { WM_NCRBUTTONDOWN, "WM_NCRBUTTONDOWN" },
    { WM_NCRBUTTONUP, "WM_NCRBUTTONUP" },
    { WM_NCRBUTTONDBLCLK, "WM_NCRBUTTONDBLCLK" },
    { WM_NCMBUTTONDOWN, "WM_NCMBUTTONDOWN" },
    { WM_NCMBUTTONUP, "WM_NCMBUTTONUP" },
    { WM_NCMBUTTONDBLCLK, "WM_NCMBUTTONDBLCLK" },
    { WM_KEYDOWN, "WM_KEYDOWN" },
    { WM_KEYUP, "WM_KEYUP" },
    { WM_CHAR, "WM_CHAR" },
    { WM_DEADCHAR, "WM_DEADCHAR" },
    { WM_SYSKEYDOWN, "WM_SYSKEYDOWN" },
    { WM_SYSKEYUP, "WM_SYSKEYUP" },
    { WM_SYSCHAR, "WM_SYSCHAR" },
    { WM_INITDIALOG, "WM_INITDIALOG" },
    { WM_COMMAND, "WM_COMMAND" },
    { WM_SYSCOMMAND, "WM_SYSCOMMAND" },
    { WM_TIMER, "WM_TIMER" },
    { WM_HSCROLL, "WM_HSCROLL" },
    { WM_VSCROLL, "WM_VSCROLL" },
    { WM_MENUSELECT, "WM_MENUSELECT" },
    { WM_MENUCHAR, "WM_MENUCHAR" },
    { WM_ENTERIDLE, "WM_ENTERIDLE" },
    { WM_MOUSEMOVE, "WM_MOUSEMOVE" },
    { WM_LBUTTONDOWN, "WM_LBUTTONDOWN" },
    { WM_LBUTTONUP, "WM_LBUTTONUP" },
    { WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK" },
    { WM_RBUTTONDOWN, "WM_RBUTTONDOWN" },
    { WM_RBUTTONUP, "WM_RBUTTONUP" },
    { WM_RBUTTONDBLCLK, "WM_RBUTTONDBLCLK" },
    { WM_MBUTTONDOWN, "WM_MBUTTONDOWN" },
    { WM_MBUTTONUP, "WM_MBUTTONUP" },
    { WM_MBUTTONDBLCLK, "WM_MBUTTONDBLCLK" },
    { WM_MOUSEWHEEL, "WM_MOUSEWHEEL" },
    { WM_PARENTNOTIFY, "WM_PARENTNOTIFY" },
    { WM_CAPTURECHANGED, "WM_CAPTURECHANGED" },
    { WM_DROPFILES, "WM_DROPFILES" },
    { WM_MOUSELEAVE, "WM_MOUSELEAVE" },
    { WM_CUT, "WM_CUT" },
    { WM_COPY, "WM_COPY" },
    { WM_PASTE, "WM_PASTE" },
    { WM_CLEAR, "WM_CLEAR" },
    { WM_UNDO, "WM_UNDO" },
    { WM_RENDERFORMAT, "WM_RENDERFORMAT" },
    { WM_DESTROYCLIPBOARD, "WM_DESTROYCLIPBOARD" },
    { WM_PRINT, "WM_PRINT" },
    { WM_PRINTCLIENT, "WM_PRINTCLIENT" },
    { WM_USER, "WM_USER" },
};

// Writes the window's line first, then its children's, one level deeper. The caller must hold
// UserLock for the whole walk, since it follows the live child lists.
void appendWindow(const Window& window, int depth, std::string& out)
{
    char line[512];
    const RECT& r = window.windowRect;
    std::string name = window.windowClass ? toUtf8(window.windowClass->name) : std::string("?");
    // "%*s" with an empty string pads to the given width, which makes the indent: depth 3 gives 6
    // spaces. The casts match each argument to its format letter.
    std::snprintf(line, sizeof(line), "%*s%s \"%s\" id=%llu style=0x%08X ex=0x%08X rect=(%d,%d)-(%d,%d)%s%s\n",
        depth * 2, "", name.c_str(), toUtf8(window.text).c_str(), static_cast<unsigned long long>(window.id),
        static_cast<unsigned>(window.style), static_cast<unsigned>(window.exStyle), static_cast<int>(r.left),
        static_cast<int>(r.top), static_cast<int>(r.right), static_cast<int>(r.bottom),
        (window.style & WS_VISIBLE) ? " visible" : " hidden", (window.style & WS_DISABLED) ? " disabled" : " enabled");
    out += line;
    for (const auto& child : window.children)
        appendWindow(*child, depth + 1, out);
}

// Copies a rectangle in screen coordinates into a temporary bitmap and writes that as a PNG. A
// null path or an empty rectangle fails with ERROR_INVALID_PARAMETER.
BOOL snapshotRect(const RECT& rect, LPCWSTR path)
{
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (!path || width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so row 0 in memory is the top row. The copy
    // below counts on this; a positive height would turn the picture upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows need no padding, so pixel (x, y) lies at y * width + x and the
    // whole block is width * height * 4 bytes.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The pixel memory belongs to the bitmap and goes with DeleteObject, so bits must not be used
    // after that.
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits)
        return FALSE;
    auto surface = screen();
    {
        // Held for the pixel copy only; the block ends before the PNG is written.
        gdi::GdiLock lock(gdi::gdiMutex());
        auto* target = static_cast<uint32_t*>(bits);
        // Whatever the copy skips stays 0, so areas off the screen, or the whole picture when
        // there is no surface, come out black.
        std::memset(target, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        for (int y = 0; surface && y < height; ++y) {
            // With rect.top at -5, rows 0 to 4 map to -5 to -1 and are skipped, and row 5 reads
            // screen row 0.
            const int sy = rect.top + y;
            if (sy < 0 || sy >= surface->height())
                continue;
            for (int x = 0; x < width; ++x) {
                const int sx = rect.left + x;
                if (sx >= 0 && sx < surface->width())
                    target[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]
                        = surface->row32(sy)[sx] & 0x00FFFFFFu;
            }
        }
    }
    // The result is kept so that the bitmap is deleted on success and on failure alike.
    BOOL ok = vxBitmapSnapshotPNG(bitmap, path);
    DeleteObject(bitmap);
    return ok;
}

} // namespace

// constinit gives it its value before any constructor runs, so recordMessage can be called during
// static initialization.
constinit std::atomic<bool> g_recording { false };

void recordMessageNow(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD flags)
{
    Recorder& r = recorder();
    if (!r.on.load())
        return;
    try {
        std::lock_guard lock(r.mutex);
        // Tested again under the mutex because a stop may have come in since the first test. Once
        // vxMessageRecorderStop returns, no entry is added until the next start.
        if (r.on.load())
            r.entries.push_back({ window, message, wParam, lParam, flags });
    } catch (...) {
        // The message log is a diagnostic: an entry that cannot be stored (out of memory) is left out.
    }
}

} // namespace vx::user

using namespace vx;
using namespace vx::user;

// Starting again while the recorder runs drops what was recorded so far.
void vxMessageRecorderStart(void)
{
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    r.entries.clear();
    r.on = true;
    g_recording = true;
}

void vxMessageRecorderStop(void)
{
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    r.on = false;
    g_recording = false;
}

// The count can grow between calls while the recorder runs; stop it first to loop over a fixed
// number of entries.
UINT vxMessageRecorderCount(void)
{
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    return static_cast<UINT>(r.entries.size());
}

// Copies the entry out, so the caller's copy outlives a later start. Index 0 is the oldest entry;
// a null entry or an index past the end gives FALSE.
BOOL vxMessageRecorderGet(UINT index, VxRecordedMessage* entry)
{
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    if (!entry || index >= r.entries.size())
        return FALSE;
    *entry = r.entries[index];
    return TRUE;
}

// Returns a string literal that the caller must not free, or null for a number that is not in the
// table.
const char* vxMessageName(UINT message)
{
    for (const auto& entry : kNames) {
        if (entry.message == message)
            return entry.name;
    }
    return nullptr;
}

// Returns the full length without the terminating 0, even when the buffer took less, so a call
// with a null buffer measures the text. For 300 bytes of text and a size of 100, it copies 99
// bytes and a 0 and returns 300.
DWORD vxDumpWindowTree(HWND hwnd, char* buffer, DWORD size)
{
    std::string text;
    try {
        UserLock lock;
        if (hwnd) {
            auto window = windowOrError(hwnd);
            if (!window)
                return 0;
            appendWindow(*window, 0, text);
        } else {
            // A null handle dumps each top-level window at depth 0; the desktop itself gets no
            // line.
            for (const auto& top : desktop().children)
                appendWindow(*top, 0, text);
        }
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (buffer && size > 0) {
        const size_t count = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), count);
        buffer[count] = 0;
    }
    return static_cast<DWORD>(text.size());
}

// The pixels come from the screen, so whatever covers the window is in the picture too. UserLock
// is released before the copy, so a window moved in between is still taken at its old place.
BOOL vxWindowSnapshotPNG(HWND hwnd, LPCWSTR path)
{
    RECT rect {};
    {
        UserLock lock;
        auto window = windowOrError(hwnd);
        if (!window)
            return FALSE;
        rect = screenWindowRect(*window);
    }
    return snapshotRect(rect, path);
}

BOOL vxScreenSnapshotPNG(LPCWSTR path)
{
    auto surface = screen();
    if (!surface)
        return FALSE;
    return snapshotRect(RECT { 0, 0, surface->width(), surface->height() }, path);
}
