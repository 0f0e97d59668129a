// Recording contexts, metafile objects and the player.
//
// A recording context is a memory context with a recorder attached. The
// drawing entry points report to the recorder first (metafile_recording.h)
// and then go on as on any memory context, so the context's attributes and
// selections stay readable. Objects selected into it are written as create
// records the first time, each taking the lowest free slot, and selected
// by slot afterwards; deleting such an object writes a delete record.
//
// Playing: the 16-bit form draws straight through the context, with the
// mapping the caller set up, as it was recorded. The enhanced form is
// drawn in device units: the player keeps the picture's own mapping,
// takes each point to the reference device and from there, through the
// frame, into the target rectangle.

#include "common/guarded.h"
#include "vx/win_metafile.h"

#include "brush.h"
#include "dc.h"
#include "gdi_object.h"
#include "metafile_recording.h"
#include "unimplemented.h"

#include "vx/win_error.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace vx::gdi::metafile {

std::atomic<int> g_recordingContexts { 0 };

namespace {

// A sum or difference of two coordinates of a record, held to the int range:
// the numbers come from the metafile as it was written, and a corner plus an
// extent near the range's end does not fit.
int clampedSum(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

constexpr uint32_t KindMetafile = KindLastDrawing;

class MetafileObject final : public GdiObject {
public:
    MetafileObject(bool enhanced, std::vector<uint8_t> bytes, Picture picture)
        : GdiObject(KindMetafile)
        , m_enhanced(enhanced)
        , m_bytes(std::move(bytes))
        , m_picture(std::move(picture))
    {
    }
    bool enhanced() const { return m_enhanced; }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    const Picture& picture() const { return m_picture; }

private:
    bool m_enhanced;
    std::vector<uint8_t> m_bytes;
    Picture m_picture;
};

std::shared_ptr<MetafileObject> findMetafile(void* handle, bool enhanced)
{
    auto object = findObjectAs<MetafileObject>(static_cast<HGDIOBJ>(handle), KindMetafile);
    if (!object || object->enhanced() != enhanced)
        return nullptr;
    return object;
}

void* insertMetafile(bool enhanced, std::vector<uint8_t> bytes, Picture picture)
{
    auto object = std::make_shared<MetafileObject>(enhanced, std::move(bytes), std::move(picture));
    return insertObject(object);
}

// ---- recording

struct Recorder {
    bool enhanced = false;
    Picture picture;
    std::unordered_map<HGDIOBJ, int> slots;
    std::vector<bool> used;
    int currentBrush = -1;
    bool hasBounds = false;
    RECT bounds {}; // inclusive, device units of the recording context
    bool frameGiven = false;
    RECT frame {};

    int takeSlot()
    {
        for (size_t i = 0; i < used.size(); ++i) {
            if (!used[i]) {
                used[i] = true;
                return static_cast<int>(i);
            }
        }
        used.push_back(true);
        picture.slots = std::max<int>(picture.slots, static_cast<int>(used.size()));
        return static_cast<int>(used.size() - 1);
    }
};

std::unordered_map<HDC, std::unique_ptr<Recorder>>& recorders()
{
    static std::unordered_map<HDC, std::unique_ptr<Recorder>> map;
    return map;
}

// Under the drawing lock.
Recorder* recorderOf(HDC dc)
{
    auto& map = recorders();
    const auto found = map.find(dc);
    return found == map.end() ? nullptr : found->second.get();
}

// Points of a path drawn with a pen of the width given: the pen covers
// width / 2 pixels on the low side of the path and the rest on the other.
void addBoundsPoints(HDC dc, Recorder& recorder, const POINT* points, size_t count, int penWidth)
{
    const int low = penWidth / 2;
    const int high = std::max(penWidth - 1, 0) - low;
    for (size_t i = 0; i < count; ++i) {
        POINT p = points[i];
        LPtoDP(dc, &p, 1);
        const RECT box { p.x - low, p.y - low, p.x + high, p.y + high };
        if (!recorder.hasBounds) {
            recorder.bounds = box;
            recorder.hasBounds = true;
        } else {
            recorder.bounds.left = std::min(recorder.bounds.left, box.left);
            recorder.bounds.top = std::min(recorder.bounds.top, box.top);
            recorder.bounds.right = std::max(recorder.bounds.right, box.right);
            recorder.bounds.bottom = std::max(recorder.bounds.bottom, box.bottom);
        }
    }
}

// A shape given by a rectangle covers it without its right and bottom edge.
void addBoundsRect(HDC dc, Recorder& recorder, int left, int top, int right, int bottom)
{
    const POINT corners[2] { { std::min(left, right), std::min(top, bottom) },
        { std::max(left, right) - 1, std::max(top, bottom) - 1 } };
    addBoundsPoints(dc, recorder, corners, 2, 1);
}

int penWidth(HDC dc)
{
    LOGPEN pen {};
    if (GetObjectW(GetCurrentObject(dc, OBJ_PEN), sizeof pen, &pen) != sizeof pen)
        return 1;
    return std::max<int>(1, pen.lopnWidth.x);
}

void addBounds(HDC dc, Recorder& recorder, const Record& r)
{
    if (!recorder.enhanced)
        return;
    switch (r.op) {
    case Op::Rectangle:
    case Op::Ellipse:
    case Op::RoundRect: {
        // Without a pen the shape fills one pixel less right and below.
        LOGPEN pen {};
        const bool noPen = GetObjectW(GetCurrentObject(dc, OBJ_PEN), sizeof pen, &pen) == sizeof pen
            && (pen.lopnStyle & PS_STYLE_MASK) == PS_NULL;
        const int less = noPen ? 1 : 0;
        addBoundsRect(
            dc, recorder, std::min(r.a, r.c), std::min(r.b, r.d), std::max(r.a, r.c) - less, std::max(r.b, r.d) - less);
        break;
    }
    case Op::PatBlt:
    case Op::StretchDib:
        addBoundsRect(dc, recorder, r.a, r.b, clampedSum(int64_t { r.a } + r.c), clampedSum(int64_t { r.b } + r.d));
        break;
    case Op::SetPixel: {
        const POINT p { r.a, r.b };
        addBoundsPoints(dc, recorder, &p, 1, 1);
        break;
    }
    case Op::LineTo: {
        POINT points[2] {};
        GetCurrentPositionEx(dc, &points[0]);
        points[1] = POINT { r.a, r.b };
        addBoundsPoints(dc, recorder, points, 2, penWidth(dc));
        break;
    }
    case Op::Polygon:
    case Op::Polyline:
    case Op::PolyPolygon:
        addBoundsPoints(dc, recorder, r.points.data(), r.points.size(), penWidth(dc));
        break;
    case Op::TextOut: {
        SIZE extent {};
        GetTextExtentPoint32W(dc, r.text.data(), static_cast<int>(r.text.size()), &extent);
        TEXTMETRICW metrics {};
        GetTextMetricsW(dc, &metrics);
        const UINT align = GetTextAlign(dc);
        int left = r.a;
        int top = r.b;
        if ((align & TA_CENTER) == TA_CENTER)
            left -= extent.cx / 2;
        else if (align & TA_RIGHT)
            left -= extent.cx;
        if ((align & TA_BASELINE) == TA_BASELINE)
            top -= metrics.tmAscent;
        else if (align & TA_BOTTOM)
            top -= extent.cy;
        addBoundsRect(dc, recorder, left, top, left + extent.cx, top + extent.cy);
        if (r.options & ETO_OPAQUE)
            addBoundsRect(dc, recorder, r.rect.left, r.rect.top, r.rect.right, r.rect.bottom);
        break;
    }
    default:
        break;
    }
}

void append(HDC dc, Recorder& recorder, Record r)
{
    addBounds(dc, recorder, r);
    recorder.picture.records.push_back(std::move(r));
}

// A brush pattern as a top-down packed DIB: a two-tone bitmap in one bit
// per pixel (its colours come from the context it is drawn on), any other
// in 32 bits of its colours. Empty when memory runs out.
std::vector<uint8_t> packPattern(const Surface& pattern)
{
    const int width = pattern.width();
    const int height = pattern.height();
    if (width <= 0 || height <= 0)
        return {};
    const bool twoTone = pattern.isMonochromeDevice();
    const int bits = twoTone ? 1 : 32;
    const size_t stride = static_cast<size_t>(((static_cast<int64_t>(width) * bits + 31) / 32) * 4);
    const size_t infoSize = sizeof(BITMAPINFOHEADER) + (twoTone ? 2 * sizeof(RGBQUAD) : 0);
    std::vector<uint8_t> dib(infoSize + stride * static_cast<size_t>(height), 0);
    BITMAPINFOHEADER header {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biCompression = BI_RGB;
    header.biClrUsed = twoTone ? 2 : 0;
    std::memcpy(dib.data(), &header, sizeof header);
    if (twoTone) {
        const RGBQUAD table[2] { { 0, 0, 0, 0 }, { 255, 255, 255, 0 } };
        std::memcpy(dib.data() + sizeof header, table, sizeof table);
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* row = dib.data() + infoSize + stride * static_cast<size_t>(y);
        for (int x = 0; x < width; ++x) {
            if (twoTone) {
                if (pattern.pixel(x, y) & 1)
                    row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            } else {
                const COLORREF c = pattern.colourOf(pattern.pixel(x, y));
                const uint32_t value = (static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
                std::memcpy(row + 4 * static_cast<size_t>(x), &value, 4);
            }
        }
    }
    return dib;
}

// The create record of an object, as it is now; none for kinds that are
// not recorded (bitmaps, regions, palettes).
std::optional<Record> describe(HGDIOBJ object)
{
    Record r;
    switch (GetObjectType(object)) {
    case OBJ_PEN:
        if (GetObjectW(object, sizeof r.pen, &r.pen) != sizeof r.pen)
            return std::nullopt;
        r.op = Op::CreatePen;
        return r;
    case OBJ_EXTPEN: {
        EXTLOGPEN pen {};
        if (!GetObjectW(object, sizeof pen, &pen))
            return std::nullopt;
        r.op = Op::CreatePen;
        r.pen.lopnStyle = pen.elpPenStyle & PS_STYLE_MASK;
        r.pen.lopnWidth.x = static_cast<LONG>(pen.elpWidth);
        r.pen.lopnColor = pen.elpColor;
        return r;
    }
    case OBJ_BRUSH:
        if (GetObjectW(object, sizeof r.brush, &r.brush) != sizeof r.brush)
            return std::nullopt;
        if (r.brush.lbStyle != BS_SOLID && r.brush.lbStyle != BS_HATCHED && r.brush.lbStyle != BS_NULL) {
            auto brush = findBrush(static_cast<HBRUSH>(object));
            if (!brush || !brush->pattern)
                return std::nullopt;
            r.dib = packPattern(*brush->pattern);
            if (r.dib.empty())
                return std::nullopt;
            r.brush.lbStyle = brush->pattern->isMonochromeDevice() ? BS_PATTERN : BS_DIBPATTERNPT;
            r.brush.lbColor = DIB_RGB_COLORS;
            r.brush.lbHatch = 0;
        }
        r.op = Op::CreateBrush;
        return r;
    case OBJ_FONT:
        if (GetObjectW(object, sizeof r.font, &r.font) != sizeof r.font)
            return std::nullopt;
        r.op = Op::CreateFont;
        return r;
    default:
        return std::nullopt;
    }
}

void selectInto(HDC dc, Recorder& recorder, HGDIOBJ object)
{
    int slot = -1;
    const auto known = recorder.slots.find(object);
    if (known != recorder.slots.end()) {
        slot = known->second;
    } else {
        auto created = describe(object);
        if (!created)
            return;
        slot = recorder.takeSlot();
        created->a = slot;
        recorder.slots.emplace(object, slot);
        append(dc, recorder, std::move(*created));
    }
    if (GetObjectType(object) == OBJ_BRUSH)
        recorder.currentBrush = slot;
    append(dc, recorder, op(Op::SelectObject, slot));
}

// A packed DIB of the bits given: header, colour table and rows.
std::vector<uint8_t> packDib(const BITMAPINFO* info, const void* bits)
{
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0)
        return {};
    const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    size_t colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : h.biClrUsed;
    if (h.biCompression == BI_BITFIELDS)
        colours += 3;
    const size_t infoSize = h.biSize + colours * 4;
    const size_t stride = static_cast<size_t>(((static_cast<int64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4);
    const size_t bitsSize = stride * static_cast<size_t>(height);
    std::vector<uint8_t> dib(infoSize + bitsSize);
    std::memcpy(dib.data(), info, infoSize);
    std::memcpy(dib.data() + infoSize, bits, bitsSize);
    return dib;
}

} // namespace

void record(HDC dc, Record r)
{
    try {
        GdiLock lock(gdiMutex());
        if (Recorder* recorder = recorderOf(dc))
            append(dc, *recorder, std::move(r));
    } catch (...) {
        // Recording is best effort: a record that cannot be stored (out of memory) is left out and the drawing goes on.
    }
}

void recordColour(HDC dc, Op kind, COLORREF colour)
{
    Record r = op(kind);
    r.colour = colour;
    record(dc, std::move(r));
}

void recordSelect(HDC dc, HGDIOBJ object)
{
    try {
        GdiLock lock(gdiMutex());
        if (Recorder* recorder = recorderOf(dc))
            selectInto(dc, *recorder, object);
    } catch (...) {
        // Recording is best effort: a record that cannot be stored (out of memory) is left out and the drawing goes on.
    }
}

void recordDelete(HGDIOBJ object)
{
    try {
        GdiLock lock(gdiMutex());
        for (auto& [dc, recorder] : recorders()) {
            const auto found = recorder->slots.find(object);
            if (found == recorder->slots.end())
                continue;
            const int slot = found->second;
            recorder->slots.erase(found);
            recorder->used[static_cast<size_t>(slot)] = false;
            if (recorder->currentBrush == slot)
                recorder->currentBrush = -1;
            append(dc, *recorder, op(Op::DeleteObject, slot));
        }
    } catch (...) {
        // Recording is best effort: a record that cannot be stored (out of memory) is left out and the deletion goes
        // on.
    }
}

void recordPoints(HDC dc, Op kind, const POINT* points, int count)
{
    if (!points || count <= 0)
        return;
    Record r = op(kind);
    r.points.assign(points, points + count);
    record(dc, std::move(r));
}

void recordPolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons)
{
    if (!points || !counts || polygons <= 0)
        return;
    Record r = op(Op::PolyPolygon);
    size_t total = 0;
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 0)
            return;
        r.counts.push_back(counts[i]);
        total += static_cast<size_t>(counts[i]);
    }
    r.points.assign(points, points + total);
    record(dc, std::move(r));
}

void recordText(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx)
{
    if (!text && count)
        return;
    Record r = op(Op::TextOut, x, y);
    r.options = options & (ETO_OPAQUE | ETO_CLIPPED);
    if (rect)
        r.rect = *rect;
    else
        r.options = 0;
    r.text.assign(text ? text : u"", count);
    if (dx && !(options & ETO_PDY))
        r.widths.assign(dx, dx + count);
    record(dc, std::move(r));
}

void recordFill(HDC dc, const RECT& rect, HBRUSH brush)
{
    try {
        GdiLock lock(gdiMutex());
        Recorder* recorder = recorderOf(dc);
        if (!recorder)
            return;
        // A system colour index + 1 stands for a brush of that colour.
        const uintptr_t value = reinterpret_cast<uintptr_t>(brush);
        HBRUSH own = nullptr;
        if (value > 0 && value <= COLOR_MENUBAR + 1)
            brush = own = CreateSolidBrush(GetSysColor(static_cast<int>(value - 1)));
        const int previous = recorder->currentBrush;
        selectInto(dc, *recorder, brush);
        append(dc, *recorder, op(Op::PatBlt, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
        recorder->picture.records.back().rop = PATCOPY;
        if (previous >= 0)
            append(dc, *recorder, op(Op::SelectObject, previous));
        else
            selectInto(dc, *recorder, GetCurrentObject(dc, OBJ_BRUSH));
        if (own) {
            recordDelete(own);
            DeleteObject(own);
        }
    } catch (...) {
        // Recording is best effort: a record that cannot be stored (out of memory) is left out and the drawing goes on.
    }
}

void recordBlit(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcWidth,
    int srcHeight, DWORD rop)
{
    try {
        GdiLock lock(gdiMutex());
        if (!recorderOf(dest))
            return;
        // The ternary code's bits are indexed by pattern, source and
        // destination bits (4P + 2S + D); it reads the source when flipping
        // S changes a result.
        const uint32_t code = (rop >> 16) & 0xFF;
        const bool usesSource = (((code >> 2) ^ code) & 0x33) != 0;
        if (!source || !usesSource) {
            Record r = op(Op::PatBlt, x, y, width, height);
            r.rop = rop;
            record(dest, std::move(r));
            return;
        }
        if (srcWidth <= 0 || srcHeight <= 0)
            return;
        // The source part becomes a bitmap of its own, kept as 32-bit bits.
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = srcWidth;
        info.bmiHeader.biHeight = srcHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC work = CreateCompatibleDC(nullptr);
        if (section && work && bits) {
            HGDIOBJ old = SelectObject(work, section);
            BitBlt(work, 0, 0, srcWidth, srcHeight, source, xSrc, ySrc, SRCCOPY);
            GdiFlush();
            Record r = op(Op::StretchDib, x, y, width, height, 0, 0);
            r.g = srcWidth;
            r.h = srcHeight;
            r.rop = rop;
            r.dib = packDib(&info, bits);
            SelectObject(work, old);
            if (!r.dib.empty())
                record(dest, std::move(r));
        }
        if (work)
            DeleteDC(work);
        if (section)
            DeleteObject(section);
    } catch (...) {
        // Recording is best effort: a record that cannot be stored (out of memory) is left out and the drawing goes on.
    }
}

void recordDibits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
    int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    if (!bits || !info || usage != DIB_RGB_COLORS)
        return;
    Record r = op(Op::StretchDib, xDest, yDest, destWidth, destHeight, xSrc, ySrc);
    r.g = srcWidth;
    r.h = srcHeight;
    r.rop = rop;
    r.dib = packDib(info, bits);
    if (!r.dib.empty())
        record(dc, std::move(r));
}

void forgetContext(HDC dc)
{
    try {
        GdiLock lock(gdiMutex());
        if (recorders().erase(dc))
            g_recordingContexts.fetch_sub(1);
    } catch (...) {
        // Called as a context goes away, which cannot fail: a throw leaves the recorder to be found no more.
    }
}

namespace {

HDC startRecording(bool enhanced, LPCWSTR file, const RECT* frame)
{
    if (file) {
        // Metafiles live in memory only.
        vx::gdi::notImplemented("metafiles on disk");
        return nullptr;
    }
    try {
        GdiLock lock(gdiMutex());
        HDC dc = CreateCompatibleDC(nullptr);
        if (!dc)
            return nullptr;
        auto recorder = std::make_unique<Recorder>();
        recorder->enhanced = enhanced;
        recorder->picture.enhanced = enhanced;
        if (frame) {
            recorder->frameGiven = true;
            recorder->frame = *frame;
        }
        recorders().emplace(dc, std::move(recorder));
        g_recordingContexts.fetch_add(1);
        return dc;
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

void* finishRecording(HDC dc, bool enhanced)
{
    return vxguard::guarded<void*>(
        nullptr,
        [&]() -> void* {
            GdiLock lock(gdiMutex());
            auto found = recorders().find(dc);
            if (found == recorders().end() || found->second->enhanced != enhanced) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            std::unique_ptr<Recorder> recorder = std::move(found->second);
            recorders().erase(found);
            g_recordingContexts.fetch_sub(1);
            Picture& picture = recorder->picture;
            if (enhanced) {
                const int pixelsX = GetDeviceCaps(dc, HORZRES);
                const int pixelsY = GetDeviceCaps(dc, VERTRES);
                const int millimetresX = GetDeviceCaps(dc, HORZSIZE);
                const int millimetresY = GetDeviceCaps(dc, VERTSIZE);
                picture.devicePixels = SIZE { pixelsX, pixelsY };
                picture.deviceMillimetres = SIZE { millimetresX, millimetresY };
                picture.bounds = recorder->hasBounds ? recorder->bounds : RECT { 0, 0, -1, -1 };
                if (recorder->frameGiven) {
                    picture.frame = recorder->frame;
                } else {
                    // The frame of the drawn bounds, its right and bottom at the
                    // far edge of the last pixel.
                    auto toFrame = [](int value, int millimetres, int pixels) {
                        return static_cast<LONG>(std::lround(static_cast<double>(value) * millimetres * 100 / pixels));
                    };
                    const RECT& b = picture.bounds;
                    picture.frame = recorder->hasBounds ? RECT { toFrame(b.left, millimetresX, pixelsX),
                        toFrame(b.top, millimetresY, pixelsY), toFrame(b.right + 1, millimetresX, pixelsX),
                        toFrame(b.bottom + 1, millimetresY, pixelsY) }
                                                        : RECT { 0, 0, 0, 0 };
                }
            }
            std::vector<uint8_t> bytes = enhanced ? writeEnhancedMetafile(picture) : writeWindowsMetafile(picture);
            DeleteDC(dc);
            if (bytes.empty()) {
                SetLastError(ERROR_INVALID_DATA);
                return nullptr;
            }
            return insertMetafile(enhanced, std::move(bytes), std::move(picture));
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

UINT copyBits(void* handle, bool enhanced, UINT size, void* buffer)
{
    GdiLock lock(gdiMutex());
    auto object = findMetafile(handle, enhanced);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const auto& bytes = object->bytes();
    if (!buffer)
        return static_cast<UINT>(bytes.size());
    if (size < bytes.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    return static_cast<UINT>(bytes.size());
}

void* loadBits(bool enhanced, UINT size, const BYTE* data)
{
    return vxguard::guarded<void*>(
        nullptr,
        [&]() -> void* {
            auto picture = enhanced ? readEnhancedMetafile(data, size) : readWindowsMetafile(data, size);
            if (!picture) {
                SetLastError(ERROR_INVALID_DATA);
                return nullptr;
            }
            GdiLock lock(gdiMutex());
            return insertMetafile(enhanced, std::vector<uint8_t>(data, data + size), std::move(*picture));
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

BOOL deleteMetafile(void* handle, bool enhanced)
{
    GdiLock lock(gdiMutex());
    if (!findMetafile(handle, enhanced)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return deleteObject(static_cast<HGDIOBJ>(handle));
}

// ---- playing

// The mapping of an enhanced picture while it plays: logical units of the
// picture to pixels of its reference device.
struct PictureMapping {
    int mode = MM_TEXT;
    POINT windowOrigin { 0, 0 };
    POINT viewportOrigin { 0, 0 };
    SIZE windowExtent { 1, 1 };
    SIZE viewportExtent { 1, 1 };
};

class Player {
public:
    Player(HDC dc, const Picture& picture)
        : m_dc(dc)
        , m_picture(picture)
    {
    }

    // Enhanced pictures: the picture's frame (in reference pixels) onto the
    // target's device rectangle.
    bool fitFrame(const RECT& target)
    {
        const Picture& p = m_picture;
        if (p.deviceMillimetres.cx <= 0 || p.deviceMillimetres.cy <= 0 || p.devicePixels.cx <= 0
            || p.devicePixels.cy <= 0)
            return false;
        double left = p.frame.left * static_cast<double>(p.devicePixels.cx) / (p.deviceMillimetres.cx * 100.0);
        double right = p.frame.right * static_cast<double>(p.devicePixels.cx) / (p.deviceMillimetres.cx * 100.0);
        double top = p.frame.top * static_cast<double>(p.devicePixels.cy) / (p.deviceMillimetres.cy * 100.0);
        double bottom = p.frame.bottom * static_cast<double>(p.devicePixels.cy) / (p.deviceMillimetres.cy * 100.0);
        if (right - left < 0.5 || bottom - top < 0.5) {
            left = p.bounds.left;
            top = p.bounds.top;
            right = p.bounds.right + 1.0;
            bottom = p.bounds.bottom + 1.0;
        }
        if (right - left < 0.5 || bottom - top < 0.5)
            return false;
        m_transformed = true;
        m_scaleX = (target.right - target.left) / (right - left);
        m_scaleY = (target.bottom - target.top) / (bottom - top);
        m_offsetX = target.left - left * m_scaleX;
        m_offsetY = target.top - top * m_scaleY;
        return true;
    }

    bool play()
    {
        m_base = SaveDC(m_dc);
        if (!m_base)
            return false;
        if (m_transformed) {
            SetMapMode(m_dc, MM_TEXT);
            SetWindowOrgEx(m_dc, 0, 0, nullptr);
            SetViewportOrgEx(m_dc, 0, 0, nullptr);
        }
        m_objects.assign(static_cast<size_t>(std::max(m_picture.slots, 0)), nullptr);
        for (const Record& r : m_picture.records)
            run(r);
        RestoreDC(m_dc, m_base);
        for (HGDIOBJ object : m_objects) {
            if (object)
                DeleteObject(object);
        }
        return true;
    }

private:
    // Scale of the picture's logical units to reference pixels.
    void unitScale(const PictureMapping& m, double& x, double& y) const
    {
        const double perMillimetreX = static_cast<double>(m_picture.devicePixels.cx) / m_picture.deviceMillimetres.cx;
        const double perMillimetreY = static_cast<double>(m_picture.devicePixels.cy) / m_picture.deviceMillimetres.cy;
        switch (m.mode) {
        case MM_LOMETRIC:
            x = perMillimetreX / 10;
            y = -perMillimetreY / 10;
            return;
        case MM_HIMETRIC:
            x = perMillimetreX / 100;
            y = -perMillimetreY / 100;
            return;
        case MM_LOENGLISH:
            x = perMillimetreX * 0.254;
            y = -perMillimetreY * 0.254;
            return;
        case MM_HIENGLISH:
            x = perMillimetreX * 0.0254;
            y = -perMillimetreY * 0.0254;
            return;
        case MM_TWIPS:
            x = perMillimetreX * 25.4 / 1440;
            y = -perMillimetreY * 25.4 / 1440;
            return;
        case MM_ISOTROPIC:
        case MM_ANISOTROPIC: {
            x = m.windowExtent.cx ? static_cast<double>(m.viewportExtent.cx) / m.windowExtent.cx : 1;
            y = m.windowExtent.cy ? static_cast<double>(m.viewportExtent.cy) / m.windowExtent.cy : 1;
            if (m.mode == MM_ISOTROPIC) {
                const double smaller = std::min(std::fabs(x), std::fabs(y));
                x = std::copysign(smaller, x);
                y = std::copysign(smaller, y);
            }
            return;
        }
        default:
            x = 1;
            y = 1;
            return;
        }
    }

    POINT point(int x, int y) const
    {
        if (!m_transformed)
            return POINT { x, y };
        double sx = 1;
        double sy = 1;
        unitScale(m_mapping, sx, sy);
        // In doubles from the start, and held to the int range at the end:
        // a record's point and the window origin are any 32-bit numbers.
        const double deviceX = (double(x) - m_mapping.windowOrigin.x) * sx + m_mapping.viewportOrigin.x;
        const double deviceY = (double(y) - m_mapping.windowOrigin.y) * sy + m_mapping.viewportOrigin.y;
        auto held
            = [](double v) { return static_cast<LONG>(std::lround(std::clamp(v, double(INT_MIN), double(INT_MAX)))); };
        return POINT { held(deviceX * m_scaleX + m_offsetX), held(deviceY * m_scaleY + m_offsetY) };
    }

    int lengthX(int value) const
    {
        if (!m_transformed)
            return value;
        double sx = 1;
        double sy = 1;
        unitScale(m_mapping, sx, sy);
        return static_cast<int>(std::lround(value * std::fabs(sx * m_scaleX)));
    }

    int lengthY(int value) const
    {
        if (!m_transformed)
            return value;
        double sx = 1;
        double sy = 1;
        unitScale(m_mapping, sx, sy);
        return static_cast<int>(std::lround(value * std::fabs(sy * m_scaleY)));
    }

    RECT box(int left, int top, int right, int bottom) const
    {
        const POINT a = point(left, top);
        const POINT b = point(right, bottom);
        return RECT { a.x, a.y, b.x, b.y };
    }

    std::vector<POINT> points(const std::vector<POINT>& in) const
    {
        std::vector<POINT> out;
        out.reserve(in.size());
        for (const POINT& p : in)
            out.push_back(point(p.x, p.y));
        return out;
    }

    void keep(int slot, HGDIOBJ object)
    {
        if (slot < 0 || static_cast<size_t>(slot) >= m_objects.size()) {
            if (object)
                DeleteObject(object);
            return;
        }
        if (m_objects[static_cast<size_t>(slot)])
            DeleteObject(m_objects[static_cast<size_t>(slot)]);
        m_objects[static_cast<size_t>(slot)] = object;
    }

    void mapping(const Record& r)
    {
        if (!m_transformed) {
            switch (r.op) {
            case Op::SetMapMode:
                SetMapMode(m_dc, r.a);
                break;
            case Op::SetWindowOrg:
                SetWindowOrgEx(m_dc, r.a, r.b, nullptr);
                break;
            case Op::SetWindowExt:
                SetWindowExtEx(m_dc, r.a, r.b, nullptr);
                break;
            case Op::SetViewportOrg:
                SetViewportOrgEx(m_dc, r.a, r.b, nullptr);
                break;
            case Op::SetViewportExt:
                SetViewportExtEx(m_dc, r.a, r.b, nullptr);
                break;
            default:
                break;
            }
            return;
        }
        switch (r.op) {
        case Op::SetMapMode:
            if (r.a >= MM_TEXT && r.a <= MM_ANISOTROPIC)
                m_mapping.mode = r.a;
            break;
        case Op::SetWindowOrg:
            m_mapping.windowOrigin = POINT { r.a, r.b };
            break;
        case Op::SetWindowExt:
            if (r.a && r.b && (m_mapping.mode == MM_ISOTROPIC || m_mapping.mode == MM_ANISOTROPIC))
                m_mapping.windowExtent = SIZE { r.a, r.b };
            break;
        case Op::SetViewportOrg:
            m_mapping.viewportOrigin = POINT { r.a, r.b };
            break;
        case Op::SetViewportExt:
            if (r.a && r.b && (m_mapping.mode == MM_ISOTROPIC || m_mapping.mode == MM_ANISOTROPIC))
                m_mapping.viewportExtent = SIZE { r.a, r.b };
            break;
        default:
            break;
        }
    }

    void run(const Record& r)
    {
        switch (r.op) {
        case Op::SetMapMode:
        case Op::SetWindowOrg:
        case Op::SetWindowExt:
        case Op::SetViewportOrg:
        case Op::SetViewportExt:
            mapping(r);
            break;
        case Op::SetTextColor:
            SetTextColor(m_dc, r.colour);
            break;
        case Op::SetBkColor:
            SetBkColor(m_dc, r.colour);
            break;
        case Op::SetBkMode:
            SetBkMode(m_dc, r.a);
            break;
        case Op::SetRop2:
            SetROP2(m_dc, r.a);
            break;
        case Op::SetPolyFillMode:
            SetPolyFillMode(m_dc, r.a);
            break;
        case Op::SetTextAlign:
            SetTextAlign(m_dc, static_cast<UINT>(r.a));
            break;
        case Op::SetStretchMode:
            SetStretchBltMode(m_dc, r.a);
            break;
        case Op::SaveDc:
            if (SaveDC(m_dc)) {
                ++m_depth;
                m_savedMappings.push_back(m_mapping);
            }
            break;
        case Op::RestoreDc: {
            // Levels count within the picture; it never restores past its
            // own start.
            const int level = r.a < 0 ? m_depth + 1 + r.a : r.a;
            if (level < 1 || level > m_depth)
                break;
            if (RestoreDC(m_dc, m_base + level)) {
                m_mapping = m_savedMappings[static_cast<size_t>(level - 1)];
                m_savedMappings.resize(static_cast<size_t>(level - 1));
                m_depth = level - 1;
            }
            break;
        }
        case Op::CreatePen: {
            LOGPEN pen = r.pen;
            pen.lopnWidth.x = lengthX(pen.lopnWidth.x);
            keep(r.a, CreatePenIndirect(&pen));
            break;
        }
        case Op::CreateBrush: {
            HBRUSH brush = nullptr;
            if (r.dib.empty()) {
                // Without a DIB only the styles that carry no pointer or
                // handle: a pattern style's hatch field read from a file is
                // an address from another process.
                if (r.brush.lbStyle == BS_SOLID || r.brush.lbStyle == BS_NULL || r.brush.lbStyle == BS_HATCHED)
                    brush = CreateBrushIndirect(&r.brush);
            } else if (r.brush.lbStyle == BS_PATTERN) {
                // A two-tone pattern goes through a monochrome bitmap so
                // that it draws in the context's text and background colours.
                const auto* info = reinterpret_cast<const BITMAPINFO*>(r.dib.data());
                const int width = info->bmiHeader.biWidth;
                const int height = std::abs(static_cast<int>(info->bmiHeader.biHeight));
                HBITMAP bitmap = CreateBitmap(width, height, 1, 1, nullptr);
                if (bitmap) {
                    // The readers keep the DIB at its exact size: the bits end it.
                    const size_t stride = static_cast<size_t>(
                        ((static_cast<int64_t>(width) * info->bmiHeader.biBitCount + 31) / 32) * 4);
                    const size_t bitsSize = stride * static_cast<size_t>(height);
                    const size_t infoSize = r.dib.size() >= bitsSize ? r.dib.size() - bitsSize : r.dib.size();
                    if (infoSize < r.dib.size()
                        && SetDIBits(nullptr, bitmap, 0, static_cast<UINT>(height), r.dib.data() + infoSize, info,
                            DIB_RGB_COLORS))
                        brush = CreatePatternBrush(bitmap);
                    DeleteObject(bitmap);
                }
            } else {
                brush = CreateDIBPatternBrushPt(r.dib.data(), DIB_RGB_COLORS);
            }
            keep(r.a, brush ? brush : nullptr);
            break;
        }
        case Op::CreateFont: {
            LOGFONTW font = r.font;
            font.lfHeight = font.lfHeight < 0 ? -lengthY(-font.lfHeight) : lengthY(font.lfHeight);
            font.lfWidth = lengthX(font.lfWidth);
            keep(r.a, CreateFontIndirectW(&font));
            break;
        }
        case Op::SelectObject:
            if (r.a < 0)
                SelectObject(m_dc, GetStockObject(-1 - r.a));
            else if (static_cast<size_t>(r.a) < m_objects.size() && m_objects[static_cast<size_t>(r.a)])
                SelectObject(m_dc, m_objects[static_cast<size_t>(r.a)]);
            break;
        case Op::DeleteObject:
            if (r.a >= 0 && static_cast<size_t>(r.a) < m_objects.size() && m_objects[static_cast<size_t>(r.a)]) {
                DeleteObject(m_objects[static_cast<size_t>(r.a)]);
                m_objects[static_cast<size_t>(r.a)] = nullptr;
            }
            break;
        case Op::MoveTo: {
            const POINT p = point(r.a, r.b);
            MoveToEx(m_dc, p.x, p.y, nullptr);
            break;
        }
        case Op::LineTo: {
            const POINT p = point(r.a, r.b);
            LineTo(m_dc, p.x, p.y);
            break;
        }
        case Op::Rectangle: {
            const RECT b = box(r.a, r.b, r.c, r.d);
            Rectangle(m_dc, b.left, b.top, b.right, b.bottom);
            break;
        }
        case Op::Ellipse: {
            const RECT b = box(r.a, r.b, r.c, r.d);
            Ellipse(m_dc, b.left, b.top, b.right, b.bottom);
            break;
        }
        case Op::RoundRect: {
            const RECT b = box(r.a, r.b, r.c, r.d);
            RoundRect(m_dc, b.left, b.top, b.right, b.bottom, lengthX(r.e), lengthY(r.f));
            break;
        }
        case Op::IntersectClip: {
            const RECT b = box(r.a, r.b, r.c, r.d);
            IntersectClipRect(m_dc, b.left, b.top, b.right, b.bottom);
            break;
        }
        case Op::ExcludeClip: {
            const RECT b = box(r.a, r.b, r.c, r.d);
            ExcludeClipRect(m_dc, b.left, b.top, b.right, b.bottom);
            break;
        }
        case Op::SetPixel: {
            const POINT p = point(r.a, r.b);
            SetPixelV(m_dc, p.x, p.y, r.colour);
            break;
        }
        case Op::PatBlt: {
            const RECT b = box(r.a, r.b, clampedSum(int64_t { r.a } + r.c), clampedSum(int64_t { r.b } + r.d));
            PatBlt(m_dc, b.left, b.top, clampedSum(int64_t { b.right } - b.left),
                clampedSum(int64_t { b.bottom } - b.top), r.rop);
            break;
        }
        case Op::Polygon: {
            const auto p = points(r.points);
            Polygon(m_dc, p.data(), static_cast<int>(p.size()));
            break;
        }
        case Op::Polyline: {
            const auto p = points(r.points);
            Polyline(m_dc, p.data(), static_cast<int>(p.size()));
            break;
        }
        case Op::PolyPolygon: {
            const auto p = points(r.points);
            PolyPolygon(m_dc, p.data(), r.counts.data(), static_cast<int>(r.counts.size()));
            break;
        }
        case Op::TextOut: {
            const POINT p = point(r.a, r.b);
            const RECT b = box(r.rect.left, r.rect.top, r.rect.right, r.rect.bottom);
            std::vector<INT> widths;
            for (INT w : r.widths)
                widths.push_back(lengthX(w));
            // A record keeps one width a character, never the pairs that
            // ETO_PDY would have the drawing read (twice as many): the
            // flag, which a file may carry, goes.
            const UINT options = r.options & ~static_cast<UINT>(ETO_PDY);
            ExtTextOutW(m_dc, p.x, p.y, options, r.options ? &b : nullptr, r.text.data(),
                static_cast<UINT>(r.text.size()), widths.empty() ? nullptr : widths.data());
            break;
        }
        case Op::StretchDib: {
            const RECT b = box(r.a, r.b, clampedSum(int64_t { r.a } + r.c), clampedSum(int64_t { r.b } + r.d));
            const auto* info = reinterpret_cast<const BITMAPINFO*>(r.dib.data());
            const BITMAPINFOHEADER& h = info->bmiHeader;
            size_t colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : h.biClrUsed;
            if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER))
                colours += 3;
            const uint8_t* bits = r.dib.data() + h.biSize + colours * 4;
            StretchDIBits(m_dc, b.left, b.top, clampedSum(int64_t { b.right } - b.left),
                clampedSum(int64_t { b.bottom } - b.top), r.e, r.f, r.g, r.h, bits, info, DIB_RGB_COLORS, r.rop);
            break;
        }
        }
    }

    HDC m_dc;
    const Picture& m_picture;
    bool m_transformed = false;
    double m_scaleX = 1;
    double m_scaleY = 1;
    double m_offsetX = 0;
    double m_offsetY = 0;
    PictureMapping m_mapping;
    std::vector<PictureMapping> m_savedMappings;
    std::vector<HGDIOBJ> m_objects;
    int m_base = 0;
    int m_depth = 0;
};

} // namespace

} // namespace vx::gdi::metafile

using namespace vx::gdi;
using namespace vx::gdi::metafile;

HDC CreateMetaFileW(LPCWSTR file)
{
    return startRecording(false, file, nullptr);
}

HMETAFILE CloseMetaFile(HDC dc)
{
    return static_cast<HMETAFILE>(finishRecording(dc, false));
}

BOOL DeleteMetaFile(HMETAFILE metafile)
{
    return deleteMetafile(metafile, false);
}

UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, LPVOID buffer)
{
    return copyBits(metafile, false, size, buffer);
}

HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data)
{
    return static_cast<HMETAFILE>(loadBits(false, size, data));
}

BOOL PlayMetaFile(HDC dc, HMETAFILE metafile)
{
    return vxguard::guarded<BOOL>(
        FALSE,
        [&]() -> BOOL {
            std::shared_ptr<MetafileObject> object;
            {
                GdiLock lock(gdiMutex());
                object = findMetafile(metafile, false);
            }
            if (!object || !findDc(dc)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            Player player(dc, object->picture());
            return player.play() ? TRUE : FALSE;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

HDC CreateEnhMetaFileW(HDC, LPCWSTR file, const RECT* frame, LPCWSTR)
{
    return startRecording(true, file, frame);
}

HENHMETAFILE CloseEnhMetaFile(HDC dc)
{
    return static_cast<HENHMETAFILE>(finishRecording(dc, true));
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile)
{
    return deleteMetafile(metafile, true);
}

UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, LPBYTE buffer)
{
    return copyBits(metafile, true, size, buffer);
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data)
{
    return static_cast<HENHMETAFILE>(loadBits(true, size, data));
}

BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect)
{
    return vxguard::guarded<BOOL>(
        FALSE,
        [&]() -> BOOL {
            if (!rect) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            std::shared_ptr<MetafileObject> object;
            {
                GdiLock lock(gdiMutex());
                object = findMetafile(metafile, true);
            }
            if (!object || !findDc(dc)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            POINT corners[2] { { rect->left, rect->top }, { rect->right, rect->bottom } };
            LPtoDP(dc, corners, 2);
            Player player(dc, object->picture());
            if (!player.fitFrame(RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y })) {
                SetLastError(ERROR_INVALID_DATA);
                return FALSE;
            }
            return player.play() ? TRUE : FALSE;
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}
