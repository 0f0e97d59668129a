// The clipboard, inside the process. Text formats and the two bitmap
// formats are made from each other on demand; what is made belongs to the
// clipboard like what was set. A host with a real display puts the
// system's clipboard behind it (vxClipboardSetHost): text goes out when
// the clipboard is closed after a change and comes in when it is opened.

#include "../utf.h"
#include "atoms.h"
#include "message_queue.h"
#include "vx/win_codepage.h"
#include "vx/win_error.h"
#include "vx/win_memory.h"
#include "vx/win_thread.h"
#include "vx/window_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace vx;
using namespace vx::user;

namespace {

// The clipboard owns the data handle of each entry from the moment it is stored.
struct Entry {
    UINT format = 0;
    HANDLE data = nullptr;
    bool made = false; // synthesised from another format
};

// Guarded by the user lock.
struct Clipboard {
    bool open = false;
    // The clipboard is opened by a thread, not by a window: openedHere compares this with the
    // calling thread.
    DWORD openThread = 0;
    HWND openWindow = nullptr;
    // Set by EmptyClipboard from openWindow; opening alone does not change the owner.
    HWND owner = nullptr;
    // Set by EmptyClipboard and SetClipboardData, and cleared by CloseClipboard, which counts all
    // changes made in between as one step of the sequence.
    bool changed = false;
    DWORD sequence = 1;
    std::vector<Entry> entries;
};

Clipboard& clipboard()
{
    static auto* instance = new Clipboard;
    return *instance;
}

bool isGdiFormat(UINT format)
{
    return format == CF_BITMAP || format == CF_PALETTE || format == CF_DSPBITMAP
        || (format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST);
}

// The format decides how a handle is released, since GDI objects and global memory blocks have
// different release functions.
void freeData(const Entry& entry)
{
    if (!entry.data)
        return;
    if (isGdiFormat(entry.format))
        DeleteObject(entry.data);
    else if (entry.format != CF_ENHMETAFILE && entry.format != CF_METAFILEPICT)
        GlobalFree(entry.data);
}

// Sets the last error itself, so callers just return their failure value. User lock held.
bool openedHere()
{
    const Clipboard& c = clipboard();
    if (!c.open || c.openThread != GetCurrentThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return false;
    }
    return true;
}

// The pointer goes into the entries vector: adding or erasing an entry invalidates it. User lock
// held.
Entry* findEntry(UINT format)
{
    for (auto& entry : clipboard().entries) {
        if (entry.format == format)
            return &entry;
    }
    return nullptr;
}

bool isText(UINT format)
{
    return format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT;
}

// The format another one can be made from, or 0.
UINT sourceFor(UINT format)
{
    if (isText(format)) {
        // Unicode comes first because it loses no characters. Made entries are skipped so that a
        // conversion starts from what was really set: with CF_TEXT set and CF_UNICODETEXT made
        // from it, CF_OEMTEXT is again made from CF_TEXT.
        for (UINT source : { CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT }) {
            if (source != format && findEntry(source) && findEntry(source)->data && !findEntry(source)->made)
                return source;
        }
    }
    if (format == CF_DIB && findEntry(CF_BITMAP) && !findEntry(CF_BITMAP)->made)
        return CF_BITMAP;
    if (format == CF_BITMAP && findEntry(CF_DIB) && !findEntry(CF_DIB)->made)
        return CF_DIB;
    // 0 can stand for "none" because SetClipboardData refuses it as a format.
    return 0;
}

// The caller owns the block returned. It is moveable because that is the kind of memory Windows
// clipboard data uses.
HGLOBAL copyToGlobal(const void* data, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    void* target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(target, data, size);
    GlobalUnlock(block);
    return block;
}

std::u16string readWide(HGLOBAL block)
{
    const SIZE_T size = GlobalSize(block);
    auto* text = static_cast<const WCHAR*>(GlobalLock(block));
    if (!text)
        return {};
    size_t length = 0;
    // Ends at the first null or at the end of the block, so a block without a terminator is not
    // read past its end. The size is in bytes: 7 bytes hold at most 3 characters.
    while (length < size / sizeof(WCHAR) && text[length])
        ++length;
    std::u16string result(text, length);
    GlobalUnlock(block);
    return result;
}

std::string readNarrow(HGLOBAL block)
{
    const SIZE_T size = GlobalSize(block);
    auto* text = static_cast<const char*>(GlobalLock(block));
    if (!text)
        return {};
    std::string result(text, strnlen(text, size));
    GlobalUnlock(block);
    return result;
}

// Every conversion goes through UTF-16, so two narrow formats are never converted directly into
// each other. The caller owns the result.
HANDLE makeText(UINT format, UINT source, HANDLE data)
{
    std::u16string wide;
    if (source == CF_UNICODETEXT) {
        wide = readWide(data);
    } else {
        std::string narrow = readNarrow(data);
        const UINT page = source == CF_OEMTEXT ? CP_OEMCP : CP_ACP;
        // The first call only measures. As the length is passed explicitly, the count has no
        // terminator in it, and empty text gives 0 and skips the second call.
        int count = MultiByteToWideChar(page, 0, narrow.c_str(), static_cast<int>(narrow.size()), nullptr, 0);
        wide.resize(static_cast<size_t>(std::max(count, 0)));
        if (count > 0)
            MultiByteToWideChar(page, 0, narrow.c_str(), static_cast<int>(narrow.size()), wide.data(), count);
    }
    // The extra character is the terminator that c_str() guarantees: "abc" becomes a block of 8
    // bytes.
    if (format == CF_UNICODETEXT)
        return copyToGlobal(wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    const UINT page = format == CF_OEMTEXT ? CP_OEMCP : CP_ACP;
    int count = WideCharToMultiByte(page, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(std::max(count, 0)), '\0');
    if (count > 0)
        WideCharToMultiByte(
            page, 0, wide.c_str(), static_cast<int>(wide.size()), narrow.data(), count, nullptr, nullptr);
    // One more byte for the terminator, as in the wide case.
    return copyToGlobal(narrow.c_str(), narrow.size() + 1);
}

HANDLE makeDib(HBITMAP bitmap)
{
    BITMAP info {};
    if (!GetObjectW(bitmap, sizeof(info), &info))
        return nullptr;
    BITMAPINFOHEADER header {};
    header.biSize = sizeof(header);
    header.biWidth = info.bmWidth;
    header.biHeight = info.bmHeight;
    header.biPlanes = 1;
    // At 32 bits a pixel the rows need no padding and there is no colour table, so the pixels
    // start right behind the header. A 10 by 5 bitmap takes 40 + 200 bytes.
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(info.bmWidth) * static_cast<DWORD>(info.bmHeight) * 4;
    std::vector<BYTE> packed(sizeof(header) + header.biSizeImage);
    std::memcpy(packed.data(), &header, sizeof(header));
    HDC dc = CreateCompatibleDC(nullptr);
    // The same buffer serves as the format description at its start and as the target of the
    // pixels behind it.
    int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), packed.data() + sizeof(header),
        reinterpret_cast<BITMAPINFO*>(packed.data()), DIB_RGB_COLORS);
    DeleteDC(dc);
    if (lines <= 0)
        return nullptr;
    return copyToGlobal(packed.data(), packed.size());
}

HANDLE makeBitmap(HGLOBAL dib)
{
    const SIZE_T size = GlobalSize(dib);
    auto* bytes = static_cast<const BYTE*>(GlobalLock(dib));
    if (!bytes || size < sizeof(BITMAPINFOHEADER)) {
        if (bytes)
            GlobalUnlock(dib);
        return nullptr;
    }
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(bytes);
    // Zero means the full table for depths up to 8 bits: an 8-bit image has 256 entries of 4
    // bytes, which puts its pixels at 40 + 1024 = 1064.
    size_t colours = header->biClrUsed;
    if (!colours && header->biBitCount <= 8)
        colours = size_t(1) << header->biBitCount;
    size_t offset = header->biSize + colours * sizeof(RGBQUAD);
    // With a plain 40-byte header the three colour masks follow it as separate values; the larger
    // headers contain them, so nothing is added there.
    if (header->biCompression == BI_BITFIELDS && header->biSize == sizeof(BITMAPINFOHEADER))
        offset += 3 * sizeof(DWORD);
    HBITMAP bitmap = nullptr;
    // The header size and the offset come from the data itself; the offset is compared with the
    // block's size before it is used to form the pixel pointer.
    if (header->biSize >= sizeof(BITMAPINFOHEADER) && offset <= size) {
        HDC screen = GetDC(nullptr);
        bitmap = CreateDIBitmap(
            screen, header, CBM_INIT, bytes + offset, reinterpret_cast<const BITMAPINFO*>(bytes), DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
    }
    GlobalUnlock(dib);
    return bitmap;
}

// The system's clipboard behind this one, and the text last exchanged with
// it: text that differs from that was put there by another program.
struct SystemClipboard {
    // Separate from the user lock. CloseClipboard takes this one while holding the user lock, so
    // the user lock must never be taken while this one is held.
    std::mutex mutex;
    VxClipboardHost host {};
    // Without a value, nothing was exchanged with this host yet, and any text, even an empty one,
    // counts as new.
    std::optional<std::string> exchanged;
};

SystemClipboard& systemClipboard()
{
    static auto* instance = new SystemClipboard;
    return *instance;
}

// Returns a copy, so that the host's functions are called without the mutex held.
VxClipboardHost currentHost()
{
    std::lock_guard lock(systemClipboard().mutex);
    return systemClipboard().host;
}

// The clipboard's text in its CF_UNICODETEXT form, made from a narrow
// format when need be; empty when it has none. User lock held.
std::u16string clipboardText()
{
    if (Entry* entry = findEntry(CF_UNICODETEXT); entry && entry->data)
        return readWide(entry->data);
    const UINT source = sourceFor(CF_UNICODETEXT);
    if (!source)
        return {};
    // A temporary block: unlike in GetClipboardData it does not become an entry, so it is freed
    // here.
    HANDLE made = makeText(CF_UNICODETEXT, source, findEntry(source)->data);
    std::u16string text = made ? readWide(made) : std::u16string();
    GlobalFree(made);
    return text;
}

// Line ends: CR LF in the layer's text, LF on the system's clipboard.
std::string toSystemText(const std::u16string& text)
{
    std::u16string lines;
    lines.reserve(text.size());
    // Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR stays.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n'))
            lines += text[i];
    return utf16ToUtf8(lines.data(), static_cast<long>(lines.size()));
}

std::u16string fromSystemText(const std::string& text)
{
    const std::u16string wide = utf8ToUtf16(text);
    std::u16string lines;
    lines.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        // Adds a CR only where the LF has none: "a\nb" becomes "a\r\nb", and text that already has
        // CR LF is unchanged.
        if (wide[i] == u'\n' && (i == 0 || wide[i - 1] != u'\r'))
            lines += u'\r';
        lines += wide[i];
    }
    return lines;
}

// Hands the clipboard's text to the system's clipboard after a change.
void pushSystemText(const std::u16string& text)
{
    const VxClipboardHost host = currentHost();
    if (!host.setText)
        return;
    const std::string out = toSystemText(text);
    host.setText(host.context, out.c_str());
    // Remembered in the form it was sent, so that the next pull recognises this text as our own
    // and does not replace the contents, other formats included, with it.
    std::lock_guard lock(systemClipboard().mutex);
    systemClipboard().exchanged = out;
}

// Takes text that another program put on the system's clipboard since it
// was last exchanged: it replaces the contents, as that program's copy
// would. Not while the clipboard is open, so that what a caller holds stays
// as it is until it closes it. User lock not held.
void pullSystemText()
{
    const VxClipboardHost host = currentHost();
    if (!host.getText)
        return;
    {
        UserLock lock;
        if (clipboard().open)
            return;
    }
    // The host hands over a string allocated with malloc, which is freed here; null reads as empty
    // text. No lock is held during the call.
    char* given = host.getText(host.context);
    const std::string text = given ? given : "";
    std::free(given);
    {
        std::lock_guard lock(systemClipboard().mutex);
        if (systemClipboard().exchanged == text)
            return;
        systemClipboard().exchanged = text;
    }
    HWND previousOwner = nullptr;
    {
        UserLock lock;
        Clipboard& c = clipboard();
        // Checked again because the lock was released while the host was asked, and another thread
        // may have opened the clipboard since.
        if (c.open)
            return;
        previousOwner = c.owner;
        for (const auto& entry : c.entries)
            freeData(entry);
        c.entries.clear();
        c.owner = nullptr;
        // Counted directly, as no CloseClipboard follows for this change. The changed flag stays
        // unset, so the text is not sent back to where it came from.
        ++c.sequence;
        if (!text.empty()) {
            const std::u16string wide = fromSystemText(text);
            if (HGLOBAL block = copyToGlobal(wide.c_str(), (wide.size() + 1) * sizeof(WCHAR)))
                c.entries.push_back({ CF_UNICODETEXT, block, false });
        }
    }
    // Sent after the lock is released, because the window's procedure runs arbitrary code that may
    // use the clipboard or wait for another thread.
    if (previousOwner && IsWindow(previousOwner))
        SendMessageW(previousOwner, WM_DESTROYCLIPBOARD, 0, 0);
}

// An exchange with the system's clipboard that runs out of memory leaves
// the contents as they were and fails no clipboard call.
void pullSystemTextQuietly()
{
    guarded<bool>(false, [] {
        pullSystemText();
        return true;
    });
}

// What is stored comes first, in its stored order, then what could be made from it. With only
// CF_UNICODETEXT set the list is CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT. User lock held.
std::vector<UINT> availableFormats()
{
    std::vector<UINT> formats;
    for (const auto& entry : clipboard().entries)
        formats.push_back(entry.format);
    for (UINT format : { CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT, CF_DIB, CF_BITMAP }) {
        if (std::find(formats.begin(), formats.end(), format) == formats.end() && sourceFor(format))
            formats.push_back(format);
    }
    return formats;
}

} // namespace

BOOL OpenClipboard(HWND owner)
{
    // Must come before the lock is taken, as it calls the host and may send a message. It must
    // also precede the opening, since an open clipboard is not updated from the system.
    pullSystemTextQuietly();
    UserLock lock;
    Clipboard& c = clipboard();
    // Only another thread is refused; the thread that has it open may open it again, which
    // replaces the window recorded.
    if (c.open && c.openThread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    c.open = true;
    c.openThread = GetCurrentThreadId();
    c.openWindow = owner;
    return TRUE;
}

BOOL CloseClipboard(void)
{
    // Without a value there is nothing to send. An empty string is sent, so emptying the clipboard
    // here also clears the text on the system's side.
    std::optional<std::u16string> changedText;
    {
        UserLock lock;
        if (!openedHere())
            return FALSE;
        Clipboard& c = clipboard();
        c.open = false;
        c.openThread = 0;
        c.openWindow = nullptr;
        if (c.changed) {
            ++c.sequence;
            c.changed = false;
            // The text is collected while the lock still protects the entries, but handed to the
            // host only after the lock is released.
            if (currentHost().setText)
                changedText = guarded<std::u16string>({}, [] { return clipboardText(); });
        }
    }
    if (changedText)
        guarded<bool>(false, [&] {
            pushSystemText(*changedText);
            return true;
        });
    return TRUE;
}

BOOL EmptyClipboard(void)
{
    HWND previousOwner = nullptr;
    {
        UserLock lock;
        if (!openedHere())
            return FALSE;
        Clipboard& c = clipboard();
        previousOwner = c.owner;
        for (const auto& entry : c.entries)
            freeData(entry);
        c.entries.clear();
        // The window that opened the clipboard becomes the owner; it is null when OpenClipboard
        // was given none.
        c.owner = c.openWindow;
        c.changed = true;
    }
    // The old owner is told after the lock is released and after its data is gone.
    if (previousOwner && IsWindow(previousOwner))
        SendMessageW(previousOwner, WM_DESTROYCLIPBOARD, 0, 0);
    return TRUE;
}

// On success the clipboard takes over the handle, and the caller must no longer free it. The
// entries made from other formats are dropped with the old entry of this format.
HANDLE SetClipboardData(UINT format, HANDLE data)
{
    if (format == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return guarded<HANDLE>(nullptr, [&]() -> HANDLE {
        UserLock lock;
        if (!openedHere())
            return nullptr;
        Clipboard& c = clipboard();
        // What was made from the old data is stale now.
        auto& list = c.entries;
        for (auto it = list.begin(); it != list.end();) {
            if (it->made || it->format == format) {
                // Setting the same handle again must not free it, as it is stored once more below.
                if (it->data != data)
                    freeData(*it);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        // FIXME: a null handle (rendering on request with WM_RENDERFORMAT)
        // is stored but never rendered.
        list.push_back({ format, data, false });
        c.changed = true;
        return data;
    });
}

HANDLE GetClipboardData(UINT format)
{
    // The handle returned still belongs to the clipboard: callers may read it but not free it, and
    // it is gone once the contents are replaced.
    return guarded<HANDLE>(nullptr, [&]() -> HANDLE {
        UserLock lock;
        if (!openedHere())
            return nullptr;
        if (Entry* entry = findEntry(format))
            return entry->data;
        const UINT source = sourceFor(format);
        if (!source) {
            SetLastError(ERROR_NOT_FOUND);
            return nullptr;
        }
        // The handle is copied out, as adding the made entry below may move the entries in memory.
        HANDLE sourceData = findEntry(source)->data;
        HANDLE made = nullptr;
        if (isText(format))
            made = makeText(format, source, sourceData);
        else if (format == CF_DIB)
            made = makeDib(static_cast<HBITMAP>(sourceData));
        else
            made = makeBitmap(sourceData);
        // Kept as a made entry, so that asking again returns the same handle, and the next
        // SetClipboardData discards it.
        if (made)
            clipboard().entries.push_back({ format, made, true });
        return made;
    });
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    // The clipboard need not be open for this query, so the system's text is fetched here too.
    pullSystemTextQuietly();
    UserLock lock;
    return (findEntry(format) || sourceFor(format)) ? TRUE : FALSE;
}

int CountClipboardFormats(void)
{
    pullSystemTextQuietly();
    UserLock lock;
    return static_cast<int>(availableFormats().size());
}

UINT EnumClipboardFormats(UINT format)
{
    UserLock lock;
    if (!openedHere())
        return 0;
    auto formats = availableFormats();
    // Tells the two meanings of 0 apart: at the end of the list the last error is ERROR_SUCCESS,
    // while a clipboard not opened by this thread leaves ERROR_CLIPBOARD_NOT_OPEN.
    SetLastError(ERROR_SUCCESS);
    if (format == 0)
        return formats.empty() ? 0 : formats.front();
    // Each call returns the format after the given one, so a caller starts with 0 and passes back
    // the last result until it gets 0.
    auto it = std::find(formats.begin(), formats.end(), format);
    if (it == formats.end() || it + 1 == formats.end())
        return 0;
    return *(it + 1);
}

UINT RegisterClipboardFormatW(LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The number is the name's atom, so registering a name again, in any case, gives the same
    // format.
    return atoms::add(name);
}

int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int size)
{
    // Registered formats start at 0xC000, the first atom; the predefined ones below it have no
    // name here.
    if (!buffer || size <= 0 || format < 0xC000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name = atoms::name(static_cast<ATOM>(format));
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // One place is kept for the terminator and a longer name is cut: with a size of 4, "Sample" is
    // returned as "Sam" and the count is 3.
    const int count = std::min(static_cast<int>(name.size()), size - 1);
    std::memcpy(buffer, name.data(), static_cast<size_t>(count) * sizeof(WCHAR));
    buffer[count] = 0;
    return count;
}

HWND GetClipboardOwner(void)
{
    UserLock lock;
    // An owner that has been destroyed since is reported as none.
    return findWindow(clipboard().owner) ? clipboard().owner : nullptr;
}

HWND GetOpenClipboardWindow(void)
{
    UserLock lock;
    const Clipboard& c = clipboard();
    return c.open && findWindow(c.openWindow) ? c.openWindow : nullptr;
}

DWORD GetClipboardSequenceNumber(void)
{
    UserLock lock;
    // Starts at 1 and rises when a changed clipboard is closed or text is taken from the system,
    // not with each SetClipboardData.
    return clipboard().sequence;
}

void vxClipboardSetHost(const VxClipboardHost* host)
{
    std::lock_guard lock(systemClipboard().mutex);
    // The structure is copied, so the caller's may go away, but its functions and context must
    // stay usable while the host is set. Null removes the host.
    systemClipboard().host = host ? *host : VxClipboardHost {};
    // Whatever the new host's clipboard holds is new to this one.
    systemClipboard().exchanged.reset();
}
