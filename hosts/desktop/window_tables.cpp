// The drawing table (EXTCompInfo +28) and the window table (+32), over the
// platform layer's headless windows and raster surfaces. Rectangles of the
// tables have inclusive right and bottom edges.

#include "vxdesktop/desktop_host.h"

#include "tulbgui/colors.h"
#include "vx/win32.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace vxdesktop {

namespace {

// There may be no current host, so the callers here test the result before using it. createFont,
// getFontName, fontNumberFromName and sendMessage then return null or zero, while
// defaultWindowProc and setCursor only skip their recording and carry on.
DesktopHost* host()
{
    return DesktopHost::current();
}

// The table's rectangles are right- and bottom-inclusive.
using TableRect = EXTrect;

// Win32 rectangles leave out their right and bottom edges, so one is added on the way in: the
// inclusive { 0, 0, 9, 9 } becomes { 0, 0, 10, 10 }, both meaning 10 by 10 pixels.
RECT toRect(const TableRect& r)
{
    return RECT { r.left, r.top, r.right + 1, r.bottom + 1 };
}

// The inverse of toRect. An empty RECT { 0, 0, 0, 0 } becomes { 0, 0, -1, -1 }, so an empty table
// rectangle has its right edge left of its left edge; ring tests for just that.
TableRect fromRect(const RECT& r)
{
    return TableRect { r.left, r.top, r.right - 1, r.bottom - 1 };
}

// The length decides how much is read, so the characters need no terminating zero. A null pointer
// or a length of zero or less gives an empty string, which the text functions then measure or draw
// as nothing.
std::u16string toUtf16(const char* characters, qshort length)
{
    std::u16string out;
    if (!characters || length <= 0)
        return out;
    for (char32_t c : nativeToUnicode(characters, static_cast<size_t>(length)))
        out.push_back(static_cast<char16_t>(c));
    return out;
}

// Every colour that comes from an external passes through here before it reaches a GDI call. Both
// paths keep only the low 24 bits, because flag bits in the top byte must not end up in a
// COLORREF.
COLORREF realColour(qulong colour)
{
    // Bit 31: an entry of the window layer's colour table (system colours,
    // then black, the named colours and the button colours from 30 on).
    if (colour & kColorTableFlag)
        return GDIgetRealColor(colour) & 0xFFFFFF;
    return colour & 0xFFFFFF;
}

// ---- drawing

HDC g_tempDC = nullptr;

// One memory context is created on the first call and shared by all later ones. Whoever selects an
// object into it has to put the old one back, as textWidth does, or the next user measures with a
// leftover font.
void* getTempDC()
{
    if (!g_tempDC)
        g_tempDC = CreateCompatibleDC(nullptr);
    return g_tempDC;
}
// Reads the font record by byte offset: the font number in bytes 0 and 1, the size in points in
// byte 2 and the style bits in byte 6, where 1 is bold and 2 is italic. The result is a new GDI
// font that the caller must delete; null comes back without a record or a host.
void* createFont(const qbyte* font, qbyte)
{
    if (!font || !host())
        return nullptr;
    qshort number = 0;
    // Copied bytewise because the record is a plain byte pointer that need not be aligned for a
    // qshort.
    std::memcpy(&number, font, 2);
    const std::u32string name = utf8ToUnicode(host()->fontName(number));
    std::u16string face(name.begin(), name.end());
    // Points to pixels at 96 dots per inch, in whole numbers: 12 points give 12 * 96 / 72 = 16,
    // and 10 points give 13. The minus sign makes CreateFontW take the value as character height
    // rather than cell height.
    const int height = -(font[2] * 96 / 72);
    return CreateFontW(height, 0, 0, 0, (font[6] & 1) ? FW_BOLD : FW_NORMAL, (font[6] & 2) ? 1 : 0, 0, 0,
        DEFAULT_CHARSET, 0, 0, 0, 0, reinterpret_cast<LPCWSTR>(face.c_str()));
}
// CreatePen takes the style first, so the arguments change places here. The caller owns the pen
// and frees it through deleteObject.
void* createPen(qlong width, qulong colour, qshort style)
{
    return CreatePen(style, width, realColour(colour));
}
void* createBrush(qshort)
{
    // Pattern 0 is the solid pattern in the current text colour; the host
    // has no patterns of its own.
    return CreateSolidBrush(GetSysColor(COLOR_WINDOW));
}
void deleteObject(void* object)
{
    DeleteObject(static_cast<HGDIOBJ>(object));
}
// Returns the object that was selected before. The caller needs it to restore the context before
// deleting its own object.
void* selectObject(void* context, void* object)
{
    return SelectObject(static_cast<HDC>(context), static_cast<HGDIOBJ>(object));
}
void* getStockPen(qlong number)
{
    return GetStockObject(static_cast<int>(number));
}
// The line starts at the context's current position and moves that position to (x, y), which is
// also where drawTextHere reads its starting point. LineTo does not draw the end pixel itself.
void lineTo(void* context, qlong x, qlong y)
{
    LineTo(static_cast<HDC>(context), x, y);
}
void fillRect(void* context, const TableRect* rect, void* brush)
{
    if (!rect)
        return;
    const RECT r = toRect(*rect);
    FillRect(static_cast<HDC>(context), &r, static_cast<HBRUSH>(brush));
}
qulong getRealColor(qulong colour)
{
    return realColour(colour);
}
void setBkColor(void* context, qulong colour)
{
    SetBkColor(static_cast<HDC>(context), realColour(colour));
}
void setTextColor(void* context, qulong colour)
{
    SetTextColor(static_cast<HDC>(context), realColour(colour));
}
// Writes the name in native characters, cut to fit and always ended with a zero byte, and returns
// its length without that byte. With a maximum of 5, "Courier" is stored as "Cour" and 4 is
// returned. On a null argument, a maximum below 1 or no host, the buffer is left untouched.
qshort getFontName(const qbyte* font, char* buffer, qshort maximum)
{
    if (!font || !buffer || maximum <= 0 || !host())
        return 0;
    qshort number = 0;
    std::memcpy(&number, font, 2);
    const std::string name = unicodeToNative(utf8ToUnicode(host()->fontName(number)));
    // A name exactly as long as the maximum loses its last character too, since one byte is kept
    // for the terminator.
    const size_t n = name.size() < static_cast<size_t>(maximum) ? name.size() : static_cast<size_t>(maximum) - 1;
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return static_cast<qshort>(n);
}
// Measures the font now selected in the context, whereas textWidth builds its font from a record.
// Zero means the metrics could not be read.
qlong fontHeight(void* context, qshort)
{
    TEXTMETRICW metrics {};
    if (!GetTextMetricsW(static_cast<HDC>(context), &metrics))
        return 0;
    return metrics.tmHeight;
}
// Measures on the shared context, so no window or caller's context is needed. If no font can be
// made from the record, the text is measured in whatever font the context holds.
qlong textWidth(const char* characters, qshort length, const qbyte* font)
{
    const std::u16string text = toUtf16(characters, length);
    HDC dc = static_cast<HDC>(getTempDC());
    HGDIOBJ made = createFont(font, 0);
    HGDIOBJ previous = made ? SelectObject(dc, made) : nullptr;
    SIZE size {};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()), &size);
    if (made) {
        // The old font goes back first: a font must not be deleted while it is selected, and the
        // shared context would otherwise keep a dead handle.
        SelectObject(dc, previous);
        DeleteObject(made);
    }
    return size.cx;
}
void prepareText(const char*, qshort)
{
}
void drawText(void* context, qlong x, qlong y, const char* characters, qshort length, qshort)
{
    const std::u16string text = toUtf16(characters, length);
    TextOutW(static_cast<HDC>(context), x, y, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()));
}
void drawTextHere(void* context, const char* characters, qshort length)
{
    POINT at {};
    GetCurrentPositionEx(static_cast<HDC>(context), &at);
    drawText(context, at.x, at.y, characters, length, 0);
}
void* createBitmap(qlong width, qlong height, qbyte, void*)
{
    // The bitmap is made to match the screen, because a fresh memory context holds a one-bit
    // bitmap and would yield a monochrome one. The screen context is only borrowed and is released
    // at once.
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    return bitmap;
}
void deleteBitmap(void* bitmap)
{
    DeleteObject(static_cast<HGDIOBJ>(bitmap));
}
void* selectBitmap(void* context, void* bitmap)
{
    return SelectObject(static_cast<HDC>(context), static_cast<HGDIOBJ>(bitmap));
}
// A pixel map is a movable block holding a packed device-independent
// bitmap: the 40-byte header, the colour table, the rows bottom-up.
qlong pixmapColours(const BITMAPINFOHEADER& header)
{
    if (header.biBitCount > 8)
        return 0;
    return header.biClrUsed ? static_cast<qlong>(header.biClrUsed) : (1 << header.biBitCount);
}

// Stretches the source part of the pixel map over the destination. Without a source rectangle the
// whole picture is used; a null pixel map or destination, or a block that cannot be locked, draws
// nothing.
void drawPixmap(void* context, void* pixmap, const TableRect* source, const TableRect* destination, qbyte)
{
    if (!pixmap || !destination)
        return;
    const SIZE_T size = GlobalSize(static_cast<HGLOBAL>(pixmap));
    const auto* dib = static_cast<const qbyte*>(GlobalLock(static_cast<HGLOBAL>(pixmap)));
    if (!dib)
        return;
    BITMAPINFOHEADER header;
    // The block must hold a full header before any field is read from it.
    if (size >= sizeof header) {
        std::memcpy(&header, dib, sizeof header);
        // Where the rows begin: an 8-bit map with a full table has them at 40 + 256 * 4 = 1064, a
        // 24-bit map directly at 40.
        const size_t bitsAt = sizeof header + static_cast<size_t>(pixmapColours(header)) * 4;
        if (header.biSize == sizeof header && bitsAt <= size) {
            // A negative height marks rows stored top-down, so its sign is dropped to get the
            // size. The edges are inclusive like all table rectangles, and the + 1 terms below
            // turn them back into widths and heights.
            const TableRect whole { 0, 0, header.biWidth - 1,
                (header.biHeight < 0 ? -header.biHeight : header.biHeight) - 1 };
            const TableRect& from = source ? *source : whole;
            StretchDIBits(static_cast<HDC>(context), destination->left, destination->top,
                destination->right - destination->left + 1, destination->bottom - destination->top + 1, from.left,
                from.top, from.right - from.left + 1, from.bottom - from.top + 1, dib + bitsAt,
                reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS, SRCCOPY);
        }
    }
    // Reached also when the header was refused, so that each successful lock is matched by one
    // unlock.
    GlobalUnlock(static_cast<HGLOBAL>(pixmap));
}
// The reverse of getFontName: the native name is turned into UTF-8 and the host gives its number.
// Each lookup is also recorded and counted, which happens before the number is fetched.
qshort fontNumberFromName(const char* name)
{
    if (!host() || !name)
        return 0;
    host()->record("font", unicodeToUtf8(nativeToUnicode(name, std::strlen(name))));
    host()->countCall("gdi", 604);
    return host()->fontNumber(unicodeToUtf8(nativeToUnicode(name, std::strlen(name))));
}
// A new pixel map, its pixels zero. With 8 bits or fewer the colour table
// is a grey ramp; the caller writes the palette indexes.
void* createPixmap(qlong width, qlong height, qbyte bitsPerPixel, qbyte)
{
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return nullptr;
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return nullptr;
    // Fields not set here stay zero. With biClrUsed at zero, pixmapColours returns the full table
    // size both here and later in drawPixmap, so the two agree on where the rows begin.
    BITMAPINFOHEADER header {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitsPerPixel;
    header.biCompression = BI_RGB;
    // Rows are padded to a multiple of four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) /
    // 32 = 8 words, so 32 bytes instead of 30.
    const qlong rowBytes = ((width * bitsPerPixel + 31) / 32) * 4;
    header.biSizeImage = static_cast<DWORD>(rowBytes * height);
    const qlong colours = pixmapColours(header);
    HGLOBAL block = GlobalAlloc(
        GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof header + static_cast<size_t>(colours) * 4 + header.biSizeImage);
    if (!block)
        return nullptr;
    auto* dib = static_cast<qbyte*>(GlobalLock(block));
    std::memcpy(dib, &header, sizeof header);
    for (qlong i = 0; i < colours; ++i) {
        // Spreads the entries evenly from black to white: with 16 colours entry 1 is 255 / 15 = 17
        // and entry 15 is 255; with two colours they are 0 and 255.
        const qbyte grey = static_cast<qbyte>(colours > 1 ? i * 255 / (colours - 1) : 0);
        qbyte* entry = dib + sizeof header + ptrdiff_t { 4 } * i;
        // The fourth byte of an entry is reserved and stays zero from the zeroed allocation.
        entry[0] = entry[1] = entry[2] = grey;
    }
    // The handle is returned unlocked, and drawPixmap locks it again for itself. No copy of it is
    // kept here, so the block is the caller's to free.
    GlobalUnlock(block);
    return block;
}

EXThostSlot g_drawing[kGdiTableSlots];

// ---- windows

qlong defaultWindowProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo*)
{
    if (host()) {
        host()->record("default", std::to_string(message), static_cast<qlong>(message));
        host()->countCall("wnd", 0);
    }
    if (!window || !IsWindow(static_cast<HWND>(window)))
        return 0;
    return static_cast<qlong>(DefWindowProcW(static_cast<HWND>(window), message, wParam, lParam));
}
void moveWindow(void* window, qlong left, qlong top, qlong width, qlong height, qbyte repaint)
{
    MoveWindow(static_cast<HWND>(window), left, top, width, height, repaint);
}
qbyte setWindowPos(void* window, void* after, qlong x, qlong y, qlong width, qlong height, qlong flags)
{
    return SetWindowPos(
               static_cast<HWND>(window), static_cast<HWND>(after), x, y, width, height, static_cast<UINT>(flags))
        ? 1
        : 0;
}
void mapWindowPoint(void* from, void* to, EXTpoint* point)
{
    if (!point)
        return;
    POINT mapped { point->h, point->v };
    MapWindowPoints(static_cast<HWND>(from), static_cast<HWND>(to), &mapped, 1);
    *point = EXTpoint { mapped.x, mapped.y };
}
// Maps both corners in one call, as two points. The trip through the exclusive form keeps the
// size: { 0, 0, 9, 9 } moved by 5 goes through { 5, 5, 15, 15 } and ends as { 5, 5, 14, 14 }.
void mapWindowRect(void* from, void* to, TableRect* rect)
{
    if (!rect)
        return;
    RECT r = toRect(*rect);
    MapWindowPoints(static_cast<HWND>(from), static_cast<HWND>(to), reinterpret_cast<POINT*>(&r), 2);
    *rect = fromRect(r);
}
// On failure the caller's rectangle keeps its old contents, as it does in getClientRect.
void getWindowRect(void* window, TableRect* rect)
{
    RECT r {};
    if (rect && GetWindowRect(static_cast<HWND>(window), &r))
        *rect = fromRect(r);
}
// A client area of 100 by 50 pixels is reported as { 0, 0, 99, 49 }.
void getClientRect(void* window, TableRect* rect)
{
    RECT r {};
    if (rect && GetClientRect(static_cast<HWND>(window), &r))
        *rect = fromRect(r);
}
void getMinMaxInfo(void*, void*)
{
}
void* setParent(void* window, void* parent)
{
    return SetParent(static_cast<HWND>(window), static_cast<HWND>(parent));
}

// The platform's paint record of each window being painted.
struct PaintLink {
    HWND window;
    PAINTSTRUCT paint;
};
PaintLink g_paint[8];

// Takes the first free entry and copies the context, the erase flag and the update rectangle, made
// inclusive, into the external's record. With all eight entries in use, BeginPaint is not called
// and only the context is written, as null. A null record takes no entry.
void beginPaint(void* window, WNDpaintStruct* record)
{
    if (!record)
        return;
    for (PaintLink& link : g_paint) {
        if (!link.window) {
            link.window = static_cast<HWND>(window);
            HDC dc = BeginPaint(link.window, &link.paint);
            record->context = dc;
            record->erase = link.paint.fErase;
            const TableRect r = fromRect(link.paint.rcPaint);
            record->left = r.left;
            record->top = r.top;
            record->right = r.right;
            record->bottom = r.bottom;
            return;
        }
    }
    record->context = nullptr;
}
// Finds the entry by window, so it must be given the same window as beginPaint; its record is not
// read. Clearing the window frees the entry for the next paint. A window with no entry is ignored.
void endPaint(void* window, WNDpaintStruct*)
{
    for (PaintLink& link : g_paint) {
        if (link.window == static_cast<HWND>(window)) {
            EndPaint(link.window, &link.paint);
            link.window = nullptr;
            return;
        }
    }
}
// The border record an external passes: the border type, then its pen
// (width, pattern, colour) and four colours.
struct BorderRecord {
    qlong type;
    qlong penWidth;
    qshort penPattern;
    qulong penColour;
    qulong colours[4];
};

// Entries of the window layer's colour table that borders are drawn in.
constexpr qulong kBorderHighlight = kColorEmbossLight;
constexpr qulong kBorderShadow = kColorButtonShadow;
constexpr qulong kBorderDarkShadow = kColor3dDarkShadow;
constexpr qulong kBorder3DLight = kColor3dLight;

// A horizontal or vertical run of pixels from (x1, y1) to (x2, y2), both
// ends drawn.
void run(HDC dc, qlong x1, qlong y1, qlong x2, qlong y2, qulong colour)
{
    RECT r { static_cast<LONG>(std::min(x1, x2)), static_cast<LONG>(std::min(y1, y2)),
        static_cast<LONG>(std::max(x1, x2)) + 1, static_cast<LONG>(std::max(y1, y2)) + 1 };
    HBRUSH brush = CreateSolidBrush(realColour(colour));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// One ring of an edge: the top and left lines in one colour, then the
// bottom and right lines in the other.
void ring(HDC dc, const TableRect& r, qulong topLeft, qulong bottomRight)
{
    if (r.right < r.left || r.bottom < r.top)
        return;
    run(dc, r.left, r.top, r.right, r.top, topLeft);
    run(dc, r.left, r.top, r.left, r.bottom, topLeft);
    run(dc, r.left, r.bottom, r.right, r.bottom, bottomRight);
    run(dc, r.right, r.top, r.right, r.bottom, bottomRight);
}

// Slot 204: a border drawn inside the inclusive rectangle. Type 1 is a
// frame in the border's pen; 2 a sunken and 3 a raised edge of two rings;
// 9 and 10 one-pixel frames (shadow top and left, or the reverse). Other
// types draw nothing here.
void paintFrame(void*, void* context, const TableRect* rect, void* borderRecord)
{
    const auto* border = static_cast<const BorderRecord*>(borderRecord);
    if (!context || !rect || !border)
        return;
    HDC dc = static_cast<HDC>(context);
    const TableRect inner { rect->left + 1, rect->top + 1, rect->right - 1, rect->bottom - 1 };
    switch (border->type) {
    case 1:
        // A wide pen is drawn as nested rings, each one pixel further in, and a width below 1
        // still gives one ring. On { 0, 0, 3, 3 } with width 3, the third ring would be { 2, 2, 1,
        // 1 }, which ring refuses.
        for (qlong i = 0; i < std::max<qlong>(border->penWidth, 1); ++i) {
            const TableRect r { rect->left + i, rect->top + i, rect->right - i, rect->bottom - i };
            ring(dc, r, border->penColour, border->penColour);
        }
        break;
    case 2:
        // The dark colours lie on the top and left, which makes the area look pressed in; type 3
        // puts the light ones there instead.
        ring(dc, *rect, kBorderShadow, kBorderHighlight);
        ring(dc, inner, kBorderDarkShadow, kBorder3DLight);
        break;
    case 3:
        ring(dc, *rect, kBorderHighlight, kBorderDarkShadow);
        ring(dc, inner, kBorder3DLight, kBorderShadow);
        break;
    case 9:
        ring(dc, *rect, kBorderShadow, kBorderHighlight);
        break;
    case 10:
        ring(dc, *rect, kBorderHighlight, kBorderShadow);
        break;
    default:
        break;
    }
}
// Slot 216: what is invalid in the window is painted at once.
qbyte updateWindow(void* window)
{
    if (!window || !IsWindow(static_cast<HWND>(window)))
        return 0;
    return UpdateWindow(static_cast<HWND>(window)) ? 1 : 0;
}
// Without a rectangle the whole client area is invalidated. TRUE asks for the background to be
// erased as well, which affects the erase flag that beginPaint later hands on.
void invalidateRect(void* window, const TableRect* rect)
{
    if (rect) {
        const RECT r = toRect(*rect);
        InvalidateRect(static_cast<HWND>(window), &r, TRUE);
    } else {
        InvalidateRect(static_cast<HWND>(window), nullptr, TRUE);
    }
}
void setCapture(void* window, qlong)
{
    SetCapture(static_cast<HWND>(window));
}
void releaseCapture(qlong)
{
    ReleaseCapture();
}
qbyte hasCapture(void* window, qlong)
{
    return GetCapture() == static_cast<HWND>(window) ? 1 : 0;
}
// Messages 1074 and 1075 without a window are meant for the host and are answered before the
// recording, so a polling loop does not fill the record. Everything else is recorded first; then
// the host answers the design mode question itself, and the rest goes to the window if it still
// exists. Without a host nothing is sent and the result is 0.
qlong sendMessage(void* window, qulong message, uintptr_t wParam, intptr_t lParam)
{
    if (!host())
        return 0;
    // The working message of a threaded Java call comes again and again
    // until the call ends: the host answers with its stop request and takes
    // a moment for its own work, which paces the caller's loop.
    if (message == 1074 && !window) {
        // For this message lParam is a pointer to the text to show; null stands for an empty text.
        const auto* text = reinterpret_cast<const EXTstringBytes*>(lParam);
        const std::string shown = text ? unicodeToUtf8(nativeToUnicode(text->mChars, text->mLength)) : std::string();
        const qlong answer = host()->workingMessage(shown);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return answer;
    }
    if (message == 1075 && !window) {
        host()->workingMessageEnd();
        return 0;
    }
    host()->record("message", std::to_string(message) + " " + std::to_string(wParam), static_cast<qlong>(message));
    // Messages to the host: 1025 with 30002 asks for design mode.
    if (message == 1025 && wParam == 30002)
        return host()->designMode() ? 1 : 0;
    if (!window || !IsWindow(static_cast<HWND>(window)))
        return 0;
    return static_cast<qlong>(SendMessageW(static_cast<HWND>(window), message, wParam, lParam));
}
qlong g_cursor = 0;
// Only the number is kept and recorded. The previous one is returned so that a caller can put it
// back later; the first call returns 0.
qlong setCursor(qlong cursor)
{
    if (host())
        host()->record("cursor", std::to_string(cursor), cursor);
    const qlong previous = g_cursor;
    g_cursor = cursor;
    return previous;
}
// The background brush of a window's class; null when it has none. Small
// values name a system colour (its index plus one).
HBRUSH classBackground(HWND window)
{
    const ULONG_PTR value = GetClassLongPtrW(window, GCLP_HBRBACKGROUND);
    if (value == 0)
        return nullptr;
    // The stored value is one above the index: COLOR_WINDOW is 5 and is stored as 6, so 1 is
    // subtracted again. Larger values are real brush handles.
    if (value <= COLOR_MENUBAR + 1)
        return GetSysColorBrush(static_cast<int>(value) - 1);
    return reinterpret_cast<HBRUSH>(value);
}

// Slot 372: the background of a kind filled into the inclusive rectangle.
// 254 is the background of the window's parent (its class brush); 1 to 4
// the button face, 5 the window colour, 6 and 7 the menu colour, 8 to 252
// the current text colour; 0 and the others draw nothing.
void paintBackground(void* window, void* context, const TableRect* rect, qlong kind)
{
    if (!context || !rect)
        return;
    HDC dc = static_cast<HDC>(context);
    const RECT r = toRect(*rect);
    // This brush is borrowed from classBackground, so the branch returns before the DeleteObject
    // at the end. Without a window, a parent or a class brush nothing is filled.
    if (kind == 254) {
        HWND parent = window ? GetParent(static_cast<HWND>(window)) : nullptr;
        if (HBRUSH brush = parent ? classBackground(parent) : nullptr)
            FillRect(dc, &r, brush);
        return;
    }
    COLORREF colour = 0;
    if (kind >= 1 && kind <= 4)
        colour = realColour(kColorButtonFace);
    else if (kind == 5)
        colour = GetSysColor(COLOR_WINDOW);
    else if (kind == 6 || kind == 7)
        colour = GetSysColor(COLOR_MENU);
    else if (kind >= 8 && kind <= 252)
        colour = GetTextColor(dc);
    else
        return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}
qbyte drawThemeControl(void*, void*, qlong, qlong, const EXTrect*)
{
    return 0; // no themes: the external draws the classic form
}

EXThostSlot g_windows[kWndTableSlots];

} // namespace

// The functions above are local to this file and are reached only through their slots, so a new
// one has to be entered here. The array is filled on the first call, and later calls return the
// same one.
EXThostTable drawingTable()
{
    static bool filled = false;
    if (!filled) {
        filled = true;
        EXTputSlot<extslot::drawing::GetTempDC>(g_drawing, &getTempDC);
        EXTputSlot<extslot::drawing::CreateFont>(g_drawing, &createFont);
        EXTputSlot<extslot::drawing::CreatePen>(g_drawing, &createPen);
        EXTputSlot<extslot::drawing::CreateBrush>(g_drawing, &createBrush);
        EXTputSlot<extslot::drawing::DeleteObject>(g_drawing, &deleteObject);
        EXTputSlot<extslot::drawing::SelectObject>(g_drawing, &selectObject);
        EXTputSlot<extslot::drawing::GetStockPen>(g_drawing, &getStockPen);
        EXTputSlot<extslot::drawing::LineTo>(g_drawing, &lineTo);
        EXTputSlot<extslot::drawing::FillRect>(g_drawing, &fillRect);
        EXTputSlot<extslot::drawing::GetRealColor>(g_drawing, &getRealColor);
        EXTputSlot<extslot::drawing::SetBkColor>(g_drawing, &setBkColor);
        EXTputSlot<extslot::drawing::SetTextColor>(g_drawing, &setTextColor);
        EXTputSlot<extslot::drawing::GetFontName>(g_drawing, &getFontName);
        EXTputSlot<extslot::drawing::FontHeight>(g_drawing, &fontHeight);
        EXTputSlot<extslot::drawing::TextWidth>(g_drawing, &textWidth);
        EXTputSlot<extslot::drawing::PrepareText>(g_drawing, &prepareText);
        EXTputSlot<extslot::drawing::DrawText>(g_drawing, &drawText);
        EXTputSlot<extslot::drawing::DrawTextHere>(g_drawing, &drawTextHere);
        EXTputSlot<extslot::drawing::CreateBitmap>(g_drawing, &createBitmap);
        EXTputSlot<extslot::drawing::DeleteBitmap>(g_drawing, &deleteBitmap);
        EXTputSlot<extslot::drawing::SelectBitmap>(g_drawing, &selectBitmap);
        EXTputSlot<extslot::drawing::DrawPixmap>(g_drawing, &drawPixmap);
        EXTputSlot<extslot::drawing::FontNumberFromName>(g_drawing, &fontNumberFromName);
        EXTputSlot<extslot::drawing::CreatePixmap>(g_drawing, &createPixmap);
    }
    return g_drawing;
}

// Works like drawingTable, with a flag and an array of its own, so either table can be asked for
// first.
EXThostTable windowTable()
{
    static bool filled = false;
    if (!filled) {
        filled = true;
        EXTputSlot<extslot::windows::DefWindowProc>(g_windows, &defaultWindowProc);
        EXTputSlot<extslot::windows::MoveWindow>(g_windows, &moveWindow);
        EXTputSlot<extslot::windows::SetWindowPos>(g_windows, &setWindowPos);
        EXTputSlot<extslot::windows::MapWindowPoint>(g_windows, &mapWindowPoint);
        EXTputSlot<extslot::windows::MapWindowRect>(g_windows, &mapWindowRect);
        EXTputSlot<extslot::windows::GetWindowRect>(g_windows, &getWindowRect);
        EXTputSlot<extslot::windows::GetClientRect>(g_windows, &getClientRect);
        EXTputSlot<extslot::windows::GetMinMaxInfo>(g_windows, &getMinMaxInfo);
        EXTputSlot<extslot::windows::SetParent>(g_windows, &setParent);
        EXTputSlot<extslot::windows::BeginPaint>(g_windows, &beginPaint);
        EXTputSlot<extslot::windows::EndPaint>(g_windows, &endPaint);
        EXTputSlot<extslot::windows::PaintFrame>(g_windows, &paintFrame);
        EXTputSlot<extslot::windows::UpdateWindow>(g_windows, &updateWindow);
        EXTputSlot<extslot::windows::InvalidateRect>(g_windows, &invalidateRect);
        EXTputSlot<extslot::windows::SetCapture>(g_windows, &setCapture);
        EXTputSlot<extslot::windows::ReleaseCapture>(g_windows, &releaseCapture);
        EXTputSlot<extslot::windows::HasCapture>(g_windows, &hasCapture);
        EXTputSlot<extslot::windows::SendMessage>(g_windows, &sendMessage);
        EXTputSlot<extslot::windows::SetCursor>(g_windows, &setCursor);
        EXTputSlot<extslot::windows::PaintBackground>(g_windows, &paintBackground);
        EXTputSlot<extslot::windows::DrawThemeControl>(g_windows, &drawThemeControl);
    }
    return g_windows;
}

} // namespace vxdesktop
