// Resources, memory blocks, the clipboard and picture values for component
// libraries. No exception leaves an entry.

#include "tulbmain/extres.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/guarded.h"
#include "common/utf16.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/pictures.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/fldval.h"
#include "tulbmain/strxxx.h"
#include "vx/win_gdi.h"
#include "vx/win_memory.h"
#include "vx/win_resource.h"
#include "vx/win_user.h"

namespace {

// Strings up to this length are read on the stack.
constexpr qlong kStackUnits = 512;

// UTF-16 units to 32-bit characters (pairs joined); the count written.
qlong toChars(const char16_t* units, qlong count, qulong* out, qlong maximum)
{
    qlong n = 0;
    // The limit counts characters written, not units read: D83D DE00 uses two units but one place
    // in out, as 1F600.
    for (qlong i = 0; i < count && n < maximum; ++i) {
        qulong c = units[i];
        // The bound on i + 1 keeps a high surrogate at the very end from reading past the input;
        // an unpaired surrogate is passed through as it is.
        if (vxutf16::isHighSurrogate(c) && i + 1 < count && vxutf16::isLowSurrogate(units[i + 1])) {
            c = vxutf16::combine(c, units[i + 1]);
            ++i;
        }
        out[n++] = c;
    }
    return n;
}

void appendUtf16(std::u16string& out, qulong c)
{
    // Characters beyond the 16-bit range need two units, so 1F600 is written as D83D DE00.
    if (c >= 0x10000 && c <= 0x10FFFF) {
        out.push_back(vxutf16::highSurrogate(c));
        out.push_back(vxutf16::lowSurrogate(c));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// Opens the clipboard for one use and always closes it again.
class ClipboardSession {
public:
    // Opening fails while another window has the clipboard open, so callers must test open()
    // before touching it.
    ClipboardSession()
        : m_open(OpenClipboard(nullptr) != FALSE)
    {
    }
    ~ClipboardSession()
    {
        // Closing is tied to this session's own successful open; copying is disabled because a
        // copy would close a second time.
        if (m_open)
            CloseClipboard();
    }
    ClipboardSession(const ClipboardSession&) = delete;
    ClipboardSession& operator=(const ClipboardSession&) = delete;
    bool open() const { return m_open; }

private:
    bool m_open;
};

using vxguard::guarded;

// The value's bytes in a block the value owns, or null.
qHandleInfo* valueBlock(EXTfldval& value)
{
    return value.getFldVal() ? value.getHandle(static_cast<qbyte>(0)) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Resources.

qlong RESloadString(HINSTANCE module, qlong id, qulong* buffer, qlong maximum)
{
    return guarded<qlong>(0, [&]() -> qlong {
        // String identifiers are 16-bit, and 0 is a valid one.
        if (!buffer || maximum <= 0 || id < 0 || id > 0xFFFF)
            return 0;
        // LoadStringW counts the terminating null in its size, hence one more than the caller's
        // maximum. With maximum 511 the 512 units still fit on the stack; 512 needs 513 and goes
        // to the heap. The size is never 0, which would make LoadStringW return a pointer to the
        // resource instead of copying.
        const qlong units = maximum + 1;
        char16_t stackText[kStackUnits + 1];
        std::vector<char16_t> heapText;
        char16_t* text = stackText;
        if (units > kStackUnits) {
            heapText.resize(static_cast<size_t>(units) + 1);
            text = heapText.data();
        }
        const int n
            = LoadStringW(module, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(text), static_cast<int>(units));
        if (n <= 0)
            return 0;
        // The caller's buffer gets no terminator; the returned count is the only mark of where the
        // text ends.
        return toChars(text, n, buffer, maximum);
    });
}

qlong RESloadString(HINSTANCE module, qlong id, strxxx& out)
{
    return guarded<qlong>(0, [&]() -> qlong {
        // The extra element keeps the array non-empty even when maxlength() is 0. If the load
        // fails, n is 0 and out is set with no characters.
        std::vector<qulong> chars(static_cast<size_t>(out.maxlength()) + 1);
        const qlong n = RESloadString(module, id, chars.data(), out.maxlength());
        out.set(reinterpret_cast<const qchar*>(chars.data()), static_cast<qshort>(n), kCsetStandard);
        out.setcset(kCsetStandard);
        return out.length();
    });
}

void* RESloadBitMap(HINSTANCE module, qlong id)
{
    return guarded<void*>(nullptr, [&]() -> void* {
        if (!module || id <= 0 || id > 0xFFFF)
            return nullptr;
        // A bitmap resource is a DIB without the file header, so its first bytes are the info
        // header, starting with that header's own size.
        HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP);
        if (!resource)
            return nullptr;
        HGLOBAL loaded = LoadResource(module, resource);
        const auto* header = static_cast<const qbyte*>(loaded ? LockResource(loaded) : nullptr);
        const DWORD size = SizeofResource(module, resource);
        // 12 bytes is the smallest DIB header, and it also covers the reads at offsets 4 and 8
        // below.
        if (!header || size < 12)
            return nullptr;
        // Copies the bytes rather than casting the pointer, so the offset need not be aligned.
        auto u32 = [&](DWORD at) {
            qulong v = 0;
            std::memcpy(&v, header + at, 4);
            return v;
        };
        // The 12-byte header stores width and height as 16-bit values at 4 and 6; the longer ones
        // store 32-bit values at 4 and 8.
        const qulong headerSize = u32(0);
        const qlong width
            = headerSize == 12 ? static_cast<qlong>(header[4] | (header[5] << 8)) : static_cast<qlong>(u32(4));
        qlong height = headerSize == 12 ? static_cast<qlong>(header[6] | (header[7] << 8)) : static_cast<qlong>(u32(8));
        // A negative height marks rows stored top down; only the magnitude matters for the
        // bitmap's size.
        if (height < 0)
            height = -height;
        if (width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000)
            return nullptr;
        // Created before the pixel data is examined, so a header or palette that can't be drawn
        // still yields a bitmap of the right dimensions.
        void* bitmap = GDIcreateBitmap(width, height, 32, nullptr);
        if (!bitmap || headerSize != 40 || size < 40)
            return bitmap; // only the 40-byte header is drawn
        const qushort bitCount = static_cast<qushort>(header[14] | (header[15] << 8));
        qulong colours = u32(32);
        // A zero colour count means a full palette for indexed images: 8 bits per pixel gives 256
        // entries.
        if (colours == 0) {
            if (bitCount == 1 || bitCount == 4 || bitCount == 8)
                colours = 1u << bitCount;
            else if (bitCount == 24)
                colours = u32(36);
        }
        // Pixels follow the header and the 4-byte palette entries: with 16 colours they start at
        // 40 + 64 = 104.
        const qulong bitsOffset = 40 + 4 * colours;
        if (colours > 256 || bitsOffset >= size)
            return bitmap;
        void* dc = GDIgetTempDC();
        void* previous = GDIselectBitmap(dc, bitmap);
        SetDIBitsToDevice(static_cast<HDC>(dc), 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
            static_cast<UINT>(height), header + bitsOffset, reinterpret_cast<const BITMAPINFO*>(header),
            DIB_RGB_COLORS);
        // The temporary device context is shared, so the bitmap is selected out again before it is
        // handed to the caller.
        GDIselectBitmap(dc, previous);
        return bitmap;
    });
}

// ---------------------------------------------------------------------------
// Memory blocks.

qHandleInfo* HANglobalAlloc(qlong size, qbyte zeroed)
{
    return guarded<qHandleInfo*>(nullptr, [&]() -> qHandleInfo* {
        handle block;
        // A size of zero or less still allocates one byte, so null means that the allocation
        // failed.
        const bool ok = zeroed ? block.setSizeZeroed(size > 0 ? size : 1) : block.setSize(size > 0 ? size : 1);
        return ok ? block.detach() : nullptr;
    });
}

qbool HANglobalReAlloc(qHandleInfo*& info, qlong size)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        if (!info)
            return qfalse;
        handle block;
        block.adopt(info);
        const bool ok = block.setSize(size);
        // Resizing can move the block, so info is rewritten whether or not it succeeded. detach
        // also keeps the local handle from holding on to the caller's block.
        info = block.detach();
        return ok && info != nullptr;
    });
}

void HANglobalFree(qHandleInfo* info)
{
    guarded<int>(0, [&] {
        handle block;
        block.adopt(info);
        // Shrinking the adopted block to nothing is what releases it.
        block.setSize(0);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// The clipboard.

qbool ECOclipboardHasFormat(EXTclipType type)
{
    if (type == eClipText)
        return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
    if (type == eClipPicture)
        return IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(CF_BITMAP)
            || IsClipboardFormatAvailable(CF_METAFILEPICT);
    return qfalse;
}

qbool ECOclipboardSetText(qHandleInfo* text)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        ClipboardSession session;
        // The old contents go before the text is looked at, so empty text clears the clipboard and
        // counts as success.
        if (!session.open() || !EmptyClipboard())
            return qfalse;
        // The block holds 4-byte characters and len is in bytes: 12 bytes are 3 characters.
        const qlong count = text && text->data ? text->len / 4 : 0;
        if (count <= 0)
            return qtrue;
        std::u16string units;
        const auto* chars = reinterpret_cast<const qulong*>(text->data);
        for (qlong i = 0; i < count; ++i) {
            qulong c = 0;
            std::memcpy(&c, chars + i, 4);
            appendUtf16(units, c);
            qulong next = 0;
            if (i + 1 < count)
                std::memcpy(&next, chars + i + 1, 4);
            // A carriage return not followed by a line feed gets one, as Windows text expects:
            // "a\rb" becomes "a\r\nb", while an existing pair is left alone. At the end of the
            // text next is 0, so a final carriage return is completed too.
            if (c == '\r' && next != '\n')
                units.push_back(u'\n');
        }
        // CF_UNICODETEXT must end with a null, and units.size() below then includes it.
        units.push_back(0);
        // SetClipboardData requires movable global memory.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, units.size() * sizeof(char16_t));
        void* bytes = block ? GlobalLock(block) : nullptr;
        if (!bytes) {
            if (block)
                GlobalFree(block);
            return qfalse;
        }
        std::memcpy(bytes, units.data(), units.size() * sizeof(char16_t));
        GlobalUnlock(block);
        // On success the system owns the block and it must not be freed here; on failure it is
        // still ours.
        if (!SetClipboardData(CF_UNICODETEXT, block)) {
            GlobalFree(block);
            return qfalse;
        }
        return qtrue;
    });
}

qbool ECOclipboardGetText(qHandleInfo*& out)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        if (!IsClipboardFormatAvailable(CF_UNICODETEXT))
            return qfalse;
        ClipboardSession session;
        if (!session.open())
            return qfalse;
        HANDLE block = GetClipboardData(CF_UNICODETEXT);
        const auto* units = static_cast<const char16_t*>(block ? GlobalLock(block) : nullptr);
        if (!units)
            return qfalse;
        // The allocation may be larger than the text, so reading stops at the null, or at the
        // block's end if there is none.
        const size_t capacity = GlobalSize(block) / sizeof(char16_t);
        std::u16string text;
        for (size_t i = 0; i < capacity && units[i] != 0; ++i) {
            // Reverses the line ends written by ECOclipboardSetText: "a\r\nb" is read as "a\rb".
            // The line feed in "a\nb" stays.
            if (units[i] == u'\n' && !text.empty() && text.back() == u'\r')
                continue;
            text.push_back(units[i]);
        }
        // The block belongs to the clipboard, so it is unlocked but not freed.
        GlobalUnlock(block);
        // Joining pairs never lengthens the text, so one place per unit is enough; the extra one
        // avoids an empty array.
        std::vector<qulong> chars(text.size() + 1);
        const qlong n
            = toChars(text.data(), static_cast<qlong>(text.size()), chars.data(), static_cast<qlong>(chars.size()));
        qHandleInfo* result = HANglobalAlloc(n * 4, 0);
        if (!result)
            return qfalse;
        if (n > 0)
            std::memcpy(result->data, chars.data(), static_cast<size_t>(n) * 4);
        // Set explicitly because empty text gets a one-byte block from HANglobalAlloc but must
        // report length 0.
        result->len = n * 4;
        out = result;
        return qtrue;
    });
}

qbool ECOclipboardSetPicture(qHandleInfo* picture)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        ClipboardSession session;
        if (!session.open() || !EmptyClipboard())
            return qfalse;
        // Checked after the clipboard was emptied: a missing picture clears it and, unlike empty
        // text, returns false.
        if (!picture || !picture->data || picture->len <= 0)
            return qfalse;
        HPIXMAP map = GDIHPIXMAPfromSharedPicture(picture->data, picture->len);
        if (!map)
            return qfalse;
        // As with text, the clipboard takes over the map on success, so it is deleted only when
        // the call fails.
        if (!SetClipboardData(CF_DIB, map)) {
            GDIdeleteHPIXMAP(map);
            return qfalse;
        }
        return qtrue;
    });
}

qbool ECOclipboardGetPicture(qHandleInfo*& out)
{
    // out starts as a zeroed two-byte block, so a failed call normally still leaves the caller a
    // block to own. Its previous pointer is overwritten without being freed.
    out = HANglobalAlloc(2, 1);
    if (out)
        out->len = 2;
    return guarded<qbool>(qfalse, [&]() -> qbool {
        if (!ECOclipboardHasFormat(eClipPicture))
            return qfalse;
        ClipboardSession session;
        if (!session.open())
            return qfalse;
        // Windows derives CF_DIB from CF_BITMAP when needed, but not from a metafile, which
        // therefore ends in false below.
        HANDLE dib = GetClipboardData(CF_DIB);
        if (!dib)
            return qfalse;
        qHandleInfo* picture = out;
        if (!GDIpixmapToColorShared(static_cast<HPIXMAP>(dib), picture, qtrue))
            return qfalse;
        out = picture;
        return qtrue;
    });
}

// ---------------------------------------------------------------------------
// Picture values.

void GDIconvToVimoxPict(qbyte* data, qlong length, EXTfldval& value)
{
    guarded<int>(0, [&] {
        if (!data || length <= 0) {
            value.setEmpty(fftBinary, 0);
            return 0;
        }
        // The raw bytes have to be in the value first, since the conversion works on the value's
        // own block. Its result is not reported to the caller.
        value.setBinary(fftBinary, data, length, 0);
        GDIconvToSharedPict(value);
        return 0;
    });
}

qbool GDIconvToSharedPict(EXTfldval& value)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        qHandleInfo* info = valueBlock(value);
        if (!info)
            return qfalse;
        // The handle only borrows the block so that the handle overload can work on it; detach
        // gives it up before the destructor runs, since the value still owns it.
        handle picture;
        picture.adopt(info);
        const qbool ok = GDIconvToSharedPict(picture, 0, qfalse);
        // The value keeps its block record, now holding the converted picture.
        picture.detach();
        return ok;
    });
}

void GDIpictGetBounds(EXTfldval& value, qrect* bounds)
{
    guarded<int>(0, [&] {
        if (!bounds)
            return 0;
        *bounds = { 0, 0, 0, 0 };
        qHandleInfo* info = valueBlock(value);
        if (!info)
            return 0;
        handle picture;
        picture.adopt(info);
        GDIpictGetBounds(picture, bounds);
        picture.detach();
        return 0;
    });
}

qbool GDIbitmapToColorShared(void* bitmap, EXTfldval& value)
{
    return guarded<qbool>(qfalse, [&]() -> qbool {
        handle picture;
        if (!GDIbitmapToColorShared(bitmap, picture, 0))
            return qfalse;
        // Ownership passes from the local handle to the value; if the conversion failed above, the
        // value has not been touched.
        qHandleInfo* info = picture.detach();
        value.setHandle(fftBinary, info, 0, 0);
        return qtrue;
    });
}
