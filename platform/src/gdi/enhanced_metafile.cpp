// The enhanced metafile form: its records written from a picture and read
// back into one.

#include "metafile_bytes.h"

namespace vx::gdi::metafile {

namespace {

// ---- the enhanced form

constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrPolygon = 3;
constexpr uint32_t kEmrPolyline = 4;
constexpr uint32_t kEmrPolyPolygon = 8;
constexpr uint32_t kEmrSetWindowExtEx = 9;
constexpr uint32_t kEmrSetWindowOrgEx = 10;
constexpr uint32_t kEmrSetViewportExtEx = 11;
constexpr uint32_t kEmrSetViewportOrgEx = 12;
constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kEmrSetPixelV = 15;
constexpr uint32_t kEmrSetMapMode = 17;
constexpr uint32_t kEmrSetBkMode = 18;
constexpr uint32_t kEmrSetPolyFillMode = 19;
constexpr uint32_t kEmrSetRop2 = 20;
constexpr uint32_t kEmrSetStretchBltMode = 21;
constexpr uint32_t kEmrSetTextAlign = 22;
constexpr uint32_t kEmrSetTextColor = 24;
constexpr uint32_t kEmrSetBkColor = 25;
constexpr uint32_t kEmrMoveToEx = 27;
constexpr uint32_t kEmrExcludeClipRect = 29;
constexpr uint32_t kEmrIntersectClipRect = 30;
constexpr uint32_t kEmrSaveDc = 33;
constexpr uint32_t kEmrRestoreDc = 34;
constexpr uint32_t kEmrSelectObject = 37;
constexpr uint32_t kEmrCreatePen = 38;
constexpr uint32_t kEmrCreateBrushIndirect = 39;
constexpr uint32_t kEmrDeleteObject = 40;
constexpr uint32_t kEmrEllipse = 42;
constexpr uint32_t kEmrRectangle = 43;
constexpr uint32_t kEmrRoundRect = 44;
constexpr uint32_t kEmrLineTo = 54;
constexpr uint32_t kEmrBitBlt = 76;
constexpr uint32_t kEmrStretchDiBits = 81;
constexpr uint32_t kEmrExtCreateFontIndirectW = 82;
constexpr uint32_t kEmrExtTextOutW = 84;
constexpr uint32_t kEmrCreateMonoBrush = 93;
constexpr uint32_t kEmrCreateDibPatternBrushPt = 94;
// Both directions agree on offset 40 of the header for this value; without it the reader refuses
// the file.
constexpr uint32_t kEmrSignature = 0x464D4520;
constexpr size_t kEmrHeaderSize = 88;
// Set in an object index, this bit means a stock object, whose number is in the remaining bits.
constexpr uint32_t kStockObjectFlag = 0x80000000;
// Five 32-bit values, eight bytes and 32 UTF-16 units: 20 + 8 + 64.
constexpr size_t kLogFontSize = 92;

// Frames one record: the constructor writes the type and a size of 0, the caller appends the body,
// and the destructor pads and fills in the size. The object must therefore live until the body is
// complete and be gone before the next record starts, or the sizes would overlap.
class EmrWriter {
public:
    EmrWriter(Writer& out, uint32_t type)
        : m_out(out)
        , m_start(out.size())
    {
        out.u32(type);
        out.u32(0);
    }
    ~EmrWriter()
    {
        // Padding comes first so that the size includes it; the reader refuses sizes that are not
        // multiples of 4 and uses them to step to the next record.
        m_out.padTo(4);
        m_out.put32At(m_start + 4, static_cast<uint32_t>(m_out.size() - m_start));
    }

private:
    Writer& m_out;
    size_t m_start;
};

void writeRect(Writer& w, const RECT& r)
{
    w.s32(r.left);
    w.s32(r.top);
    w.s32(r.right);
    w.s32(r.bottom);
}

// The bounds include the outermost points themselves: (5, 2) and (1, 7) give 1, 2, 5, 7. With no
// points the right edge lies left of the left one, which marks an empty rectangle.
RECT pointBounds(const std::vector<POINT>& points)
{
    if (points.empty())
        return RECT { 0, 0, -1, -1 };
    RECT r { points[0].x, points[0].y, points[0].x, points[0].y };
    for (const POINT& p : points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

// Appends one recorded operation as an enhanced record. Field order and offsets must match
// readEnhancedMetafile, which reads them back. Object slots count from 0 in a picture and from 1
// in the file, hence the r.a + 1 in the object cases.
void writeEmrRecord(Writer& w, const Record& r)
{
    auto values = [&](uint32_t type, std::initializer_list<int32_t> list) {
        EmrWriter rec(w, type);
        for (int32_t v : list)
            w.s32(v);
    };
    switch (r.op) {
    case Op::SetMapMode:
        values(kEmrSetMapMode, { r.a });
        break;
    case Op::SetWindowOrg:
        values(kEmrSetWindowOrgEx, { r.a, r.b });
        break;
    case Op::SetWindowExt:
        values(kEmrSetWindowExtEx, { r.a, r.b });
        break;
    case Op::SetViewportOrg:
        values(kEmrSetViewportOrgEx, { r.a, r.b });
        break;
    case Op::SetViewportExt:
        values(kEmrSetViewportExtEx, { r.a, r.b });
        break;
    case Op::SetTextColor:
        values(kEmrSetTextColor, { static_cast<int32_t>(r.colour) });
        break;
    case Op::SetBkColor:
        values(kEmrSetBkColor, { static_cast<int32_t>(r.colour) });
        break;
    case Op::SetBkMode:
        values(kEmrSetBkMode, { r.a });
        break;
    case Op::SetRop2:
        values(kEmrSetRop2, { r.a });
        break;
    case Op::SetPolyFillMode:
        values(kEmrSetPolyFillMode, { r.a });
        break;
    case Op::SetTextAlign:
        values(kEmrSetTextAlign, { r.a });
        break;
    case Op::SetStretchMode:
        values(kEmrSetStretchBltMode, { r.a });
        break;
    case Op::SaveDc:
        values(kEmrSaveDc, {});
        break;
    case Op::RestoreDc:
        values(kEmrRestoreDc, { r.a });
        break;
    case Op::CreatePen:
        values(kEmrCreatePen,
            { r.a + 1, static_cast<int32_t>(r.pen.lopnStyle), r.pen.lopnWidth.x, r.pen.lopnWidth.y,
                static_cast<int32_t>(r.pen.lopnColor) });
        break;
    case Op::CreateBrush:
        if (!r.dib.empty()) {
            // The packed DIB is whole (the recorder and the readers check
            // it); its header and colour table come first, then the bits.
            const auto dibSize = checkedDibSize(r.dib.data(), r.dib.size());
            if (!dibSize)
                break;
            Reader dr(r.dib.data(), r.dib.size());
            const int64_t width = dr.s32(4);
            const int64_t height = dr.s32(8);
            // Offsets 4, 8 and 14 are width, height and bit count of the DIB's header. A negative
            // height only means top-down rows, so its magnitude gives the size.
            const size_t bitsSize = dibStride(width, dr.u16(14)) * static_cast<size_t>(height < 0 ? -height : height);
            // What is left after the bits is header, masks and table. An 8x8 one-bit DIB of 80
            // bytes has 8 rows of 4 bytes, 32 in all, so infoSize is 48: a 40-byte header and two
            // colours.
            const size_t infoSize = *dibSize - bitsSize;
            EmrWriter rec(w, r.brush.lbStyle == BS_PATTERN ? kEmrCreateMonoBrush : kEmrCreateDibPatternBrushPt);
            w.s32(r.a + 1);
            w.u32(DIB_RGB_COLORS);
            // The two offsets count from the record's start: 8 bytes of type and size and six
            // 32-bit fields make 32, and the bits follow the info directly.
            w.u32(32); // info offset
            w.u32(static_cast<uint32_t>(infoSize));
            w.u32(static_cast<uint32_t>(32 + infoSize));
            w.u32(static_cast<uint32_t>(bitsSize));
            w.bytes(r.dib.data(), infoSize + bitsSize);
            break;
        }
        values(kEmrCreateBrushIndirect,
            { r.a + 1, static_cast<int32_t>(r.brush.lbStyle), static_cast<int32_t>(r.brush.lbColor),
                static_cast<int32_t>(r.brush.lbHatch) });
        break;
    case Op::CreateFont: {
        EmrWriter rec(w, kEmrExtCreateFontIndirectW);
        w.s32(r.a + 1);
        const LOGFONTW& f = r.font;
        for (int32_t v : { f.lfHeight, f.lfWidth, f.lfEscapement, f.lfOrientation, f.lfWeight })
            w.s32(v);
        for (BYTE b : { f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision, f.lfClipPrecision,
                 f.lfQuality, f.lfPitchAndFamily })
            w.u8(b);
        // The last unit is written as 0, so the face name in the file is terminated whatever the
        // record holds.
        for (int i = 0; i < LF_FACESIZE; ++i)
            w.u16(i < LF_FACESIZE - 1 ? f.lfFaceName[i] : 0);
        break;
    }
    case Op::SelectObject:
        // Negative values stand for stock objects: -1 is stock object 0 and -6 is 5, written as
        // 0x80000005. Slot 2 is written as 3.
        values(kEmrSelectObject,
            { r.a < 0 ? static_cast<int32_t>(kStockObjectFlag | static_cast<uint32_t>(-1 - r.a)) : r.a + 1 });
        break;
    case Op::DeleteObject:
        values(kEmrDeleteObject, { r.a + 1 });
        break;
    case Op::MoveTo:
        values(kEmrMoveToEx, { r.a, r.b });
        break;
    case Op::LineTo:
        values(kEmrLineTo, { r.a, r.b });
        break;
    case Op::Rectangle:
        values(kEmrRectangle, { r.a, r.b, r.c, r.d });
        break;
    case Op::Ellipse:
        values(kEmrEllipse, { r.a, r.b, r.c, r.d });
        break;
    case Op::IntersectClip:
        values(kEmrIntersectClipRect, { r.a, r.b, r.c, r.d });
        break;
    case Op::ExcludeClip:
        values(kEmrExcludeClipRect, { r.a, r.b, r.c, r.d });
        break;
    case Op::RoundRect:
        values(kEmrRoundRect, { r.a, r.b, r.c, r.d, r.e, r.f });
        break;
    case Op::SetPixel:
        values(kEmrSetPixelV, { r.a, r.b, static_cast<int32_t>(r.colour) });
        break;
    // A pattern fill is stored as a bit-block copy without a bitmap; the zero sizes at its end are
    // what the reader checks to accept it.
    case Op::PatBlt: {
        EmrWriter rec(w, kEmrBitBlt);
        // Bounds here are inclusive: x 10 and width 5 give a right edge of 14.
        writeRect(w, RECT { r.a, r.b, r.a + r.c - 1, r.b + r.d - 1 });
        for (int32_t v : { r.a, r.b, r.c, r.d })
            w.s32(v);
        w.u32(r.rop);
        w.s32(0); // source x, y
        w.s32(0);
        const float identity[6] = { 1, 0, 0, 1, 0, 0 };
        w.bytes(identity, sizeof identity);
        for (int i = 0; i < 6; ++i) // background colour, usage, no bitmap
            w.u32(0);
        break;
    }
    case Op::Polygon:
    case Op::Polyline: {
        EmrWriter rec(w, r.op == Op::Polygon ? kEmrPolygon : kEmrPolyline);
        writeRect(w, pointBounds(r.points));
        w.u32(static_cast<uint32_t>(r.points.size()));
        for (const POINT& p : r.points) {
            w.s32(p.x);
            w.s32(p.y);
        }
        break;
    }
    case Op::PolyPolygon: {
        EmrWriter rec(w, kEmrPolyPolygon);
        writeRect(w, pointBounds(r.points));
        // All polygon sizes come first, then the points of all polygons in one run; the reader
        // finds the first point from the number of polygons.
        w.u32(static_cast<uint32_t>(r.counts.size()));
        w.u32(static_cast<uint32_t>(r.points.size()));
        for (INT n : r.counts)
            w.s32(n);
        for (const POINT& p : r.points) {
            w.s32(p.x);
            w.s32(p.y);
        }
        break;
    }
    case Op::TextOut: {
        EmrWriter rec(w, kEmrExtTextOutW);
        writeRect(w, RECT { 0, 0, -1, -1 });
        w.u32(1); // compatible graphics mode
        const float scale = 0;
        w.bytes(&scale, 4);
        w.bytes(&scale, 4);
        w.s32(r.a);
        w.s32(r.b);
        w.u32(static_cast<uint32_t>(r.text.size()));
        // The fixed part is 76 bytes, so the text starts there. Its length is rounded up to 4 to
        // place the widths: 3 characters take 6 bytes, rounded to 8, and the widths start at 84.
        // The padTo below must produce the same gap, which it does because records start at
        // multiples of 4.
        const uint32_t stringOffset = 76;
        const uint32_t textBytes = static_cast<uint32_t>((r.text.size() * 2 + 3) / 4 * 4);
        w.u32(stringOffset);
        w.u32(r.options);
        writeRect(w, r.rect);
        // 0 tells the reader that the record has no widths.
        w.u32(r.widths.empty() ? 0 : stringOffset + textBytes);
        for (char16_t c : r.text)
            w.u16(c);
        w.padTo(4);
        for (INT v : r.widths)
            w.s32(v);
        break;
    }
    case Op::StretchDib: {
        EmrWriter rec(w, kEmrStretchDiBits);
        const auto dibSize = checkedDibSize(r.dib.data(), r.dib.size());
        Reader dr(r.dib.data(), r.dib.size());
        const int bits = dr.u16(14);
        const uint32_t headerSize = dr.u32(0);
        const int64_t width = dr.s32(4);
        const int64_t height = dr.s32(8);
        const size_t bitsSize = dibStride(width, bits) * static_cast<size_t>(height < 0 ? -height : height);
        const size_t infoSize = dibSize ? *dibSize - bitsSize : headerSize;
        writeRect(w, RECT { r.a, r.b, r.a + r.c - 1, r.b + r.d - 1 });
        // Destination corner and source rectangle come here; the destination size follows after
        // the raster operation, so the reader picks c and d from the end.
        for (int32_t v : { r.a, r.b, r.e, r.f, r.g, r.h })
            w.s32(v);
        // Eighteen 32-bit fields after the 8-byte start make 80.
        w.u32(80); // info offset
        w.u32(static_cast<uint32_t>(infoSize));
        w.u32(static_cast<uint32_t>(80 + infoSize));
        w.u32(static_cast<uint32_t>(bitsSize));
        w.u32(DIB_RGB_COLORS);
        w.u32(r.rop);
        w.s32(r.c);
        w.s32(r.d);
        w.bytes(r.dib.data(), infoSize + bitsSize);
        break;
    }
    }
}

// Minimum sizes of the records read, from the record's start.
size_t emrMinimum(uint32_t type)
{
    // The reader compares a record's size with this before it decodes anything, so the fixed
    // fields can be read without further checks; arrays and DIBs inside a record are checked by
    // their own cases. Unlisted types need only the 8 bytes of type and size, since they are
    // skipped.
    switch (type) {
    case kEmrSaveDc:
        return 8;
    case kEmrSetMapMode:
    case kEmrSetBkMode:
    case kEmrSetPolyFillMode:
    case kEmrSetRop2:
    case kEmrSetStretchBltMode:
    case kEmrSetTextAlign:
    case kEmrSetTextColor:
    case kEmrSetBkColor:
    case kEmrRestoreDc:
    case kEmrSelectObject:
    case kEmrDeleteObject:
        return 12;
    case kEmrSetWindowExtEx:
    case kEmrSetWindowOrgEx:
    case kEmrSetViewportExtEx:
    case kEmrSetViewportOrgEx:
    case kEmrMoveToEx:
    case kEmrLineTo:
        return 16;
    case kEmrSetPixelV:
        return 20;
    case kEmrEllipse:
    case kEmrRectangle:
    case kEmrExcludeClipRect:
    case kEmrIntersectClipRect:
    case kEmrCreateBrushIndirect:
        return 24;
    case kEmrCreatePen:
        return 28;
    case kEmrCreateMonoBrush:
    case kEmrCreateDibPatternBrushPt:
        return 32;
    case kEmrPolygon:
    case kEmrPolyline:
        return 28;
    case kEmrRoundRect:
        return 32;
    case kEmrPolyPolygon:
        return 32;
    case kEmrExtTextOutW:
        return 76;
    case kEmrStretchDiBits:
        return 80;
    case kEmrBitBlt:
        return 100;
    case kEmrExtCreateFontIndirectW:
        return 12 + kLogFontSize;
    default:
        return 8;
    }
}

} // namespace

// The order is fixed: header, records, end record, then the two totals, which are filled in once
// everything is written. The header is written by hand at its fixed size of 88 bytes; that is a
// multiple of 4, so the records that follow start aligned.
std::vector<uint8_t> writeEnhancedMetafile(const Picture& picture)
{
    Writer w;
    w.u32(kEmrHeader);
    w.u32(kEmrHeaderSize);
    writeRect(w, picture.bounds);
    writeRect(w, picture.frame);
    w.u32(kEmrSignature);
    w.u32(0x10000);
    w.u32(0); // bytes, below
    w.u32(0); // records, below
    // Index 0 is never given to an object, so the table has one handle more than slots; the field
    // holds 16 bits, so the count stops at 0xFFFF.
    w.u16(static_cast<uint32_t>(std::min(picture.slots + 1, 0xFFFF)));
    w.u16(0);
    w.u32(0); // no description
    w.u32(0);
    w.u32(0); // no palette
    w.s32(picture.devicePixels.cx);
    w.s32(picture.devicePixels.cy);
    w.s32(picture.deviceMillimetres.cx);
    w.s32(picture.deviceMillimetres.cy);
    for (const Record& r : picture.records)
        writeEmrRecord(w, r);
    {
        // The end record repeats its size as its last value: 8 + 12 = 20. The block closes it
        // before the totals are taken.
        EmrWriter rec(w, kEmrEof);
        w.u32(0);
        w.u32(16);
        w.u32(20);
    }
    w.put32At(48, static_cast<uint32_t>(w.size()));
    // The header and the end record count as well.
    w.put32At(52, static_cast<uint32_t>(picture.records.size() + 2));
    return w.take();
}

// Walks the records from the header to the end record and rebuilds a Picture. A header or record
// that fails a check gives an empty result, never a partial picture; a well-formed record of an
// unknown type is passed over. Objects are tracked in live, so a selection or deletion must name a
// slot that has been created and not deleted since.
std::optional<Picture> readEnhancedMetafile(const uint8_t* bytes, size_t length)
{
    Reader in(bytes, length);
    if (!bytes || !in.has(0, kEmrHeaderSize) || in.u32(0) != kEmrHeader || in.u32(40) != kEmrSignature)
        return std::nullopt;
    const size_t headerSize = in.u32(4);
    const size_t total = in.u32(48);
    if (headerSize < kEmrHeaderSize || headerSize % 4 || total > length || total < headerSize)
        return std::nullopt;
    Picture picture;
    picture.enhanced = true;
    picture.bounds = RECT { in.s32(8), in.s32(12), in.s32(16), in.s32(20) };
    picture.frame = RECT { in.s32(24), in.s32(28), in.s32(32), in.s32(36) };
    const int handles = in.u16(56);
    // The handle count includes index 0, so 5 handles make 4 slots; a count of 0 gives none.
    picture.slots = handles > 0 ? handles - 1 : 0;
    picture.devicePixels = SIZE { in.s32(72), in.s32(76) };
    picture.deviceMillimetres = SIZE { in.s32(80), in.s32(84) };
    // Bounded by the size the header states, so records cannot run into bytes that follow the
    // metafile.
    const Reader records(bytes, total);
    std::vector<bool> live(static_cast<size_t>(picture.slots), false);
    // Turns a file index into a slot, index 3 into slot 2, and refuses 0 and numbers past the
    // table. Records that create an object pass false, so they may also take over a slot still in
    // use.
    auto slotOf = [&](uint32_t index, bool mustLive) -> std::optional<int> {
        if (index == 0 || index > static_cast<uint32_t>(picture.slots))
            return std::nullopt;
        if (mustLive && !live[index - 1])
            return std::nullopt;
        return static_cast<int>(index - 1);
    };
    size_t at = headerSize;
    for (;;) {
        // Running out of bytes before an end record is an error; that record is the only way out
        // of the loop with a picture.
        if (!records.has(at, 8))
            return std::nullopt;
        const uint32_t type = records.u32(at);
        const size_t size = records.u32(at + 4);
        // A size of at least 8 ensures the walk moves on, and the has test keeps the whole record
        // inside the metafile, so later checks compare offsets with size alone.
        if (size < 8 || size % 4 || !records.has(at, size) || size < emrMinimum(type))
            return std::nullopt;
        if (type == kEmrEof)
            break;
        // p is where the body starts; v reads its i-th 32-bit value. Offsets stored in records
        // count from at, not from p.
        const size_t p = at + 8;
        auto v = [&](size_t i) { return records.s32(p + 4 * i); };
        Record r;
        // ok ends the read with nothing when a case clears it; known only keeps a skipped type out
        // of the picture.
        bool known = true;
        bool ok = true;
        auto single = [&](Op op) {
            r.op = op;
            r.a = v(0);
        };
        auto pair = [&](Op op) {
            r.op = op;
            r.a = v(0);
            r.b = v(1);
        };
        auto box = [&](Op op) {
            r.op = op;
            r.a = v(0);
            r.b = v(1);
            r.c = v(2);
            r.d = v(3);
        };
        switch (type) {
        case kEmrSetMapMode:
            single(Op::SetMapMode);
            break;
        case kEmrSetWindowOrgEx:
            pair(Op::SetWindowOrg);
            break;
        case kEmrSetWindowExtEx:
            pair(Op::SetWindowExt);
            break;
        case kEmrSetViewportOrgEx:
            pair(Op::SetViewportOrg);
            break;
        case kEmrSetViewportExtEx:
            pair(Op::SetViewportExt);
            break;
        case kEmrSetTextColor:
            r.op = Op::SetTextColor;
            r.colour = records.u32(p);
            break;
        case kEmrSetBkColor:
            r.op = Op::SetBkColor;
            r.colour = records.u32(p);
            break;
        case kEmrSetBkMode:
            single(Op::SetBkMode);
            break;
        case kEmrSetRop2:
            single(Op::SetRop2);
            break;
        case kEmrSetPolyFillMode:
            single(Op::SetPolyFillMode);
            break;
        case kEmrSetTextAlign:
            single(Op::SetTextAlign);
            break;
        case kEmrSetStretchBltMode:
            single(Op::SetStretchMode);
            break;
        case kEmrSaveDc:
            r.op = Op::SaveDc;
            break;
        case kEmrRestoreDc:
            single(Op::RestoreDc);
            break;
        case kEmrCreatePen:
        case kEmrCreateBrushIndirect:
        case kEmrExtCreateFontIndirectW: {
            const auto slot = slotOf(records.u32(p), false);
            ok = slot.has_value();
            if (!ok)
                break;
            live[*slot] = true;
            r.a = *slot;
            if (type == kEmrCreatePen) {
                r.op = Op::CreatePen;
                r.pen.lopnStyle = records.u32(p + 4);
                r.pen.lopnWidth = POINT { v(2), v(3) };
                r.pen.lopnColor = records.u32(p + 16);
            } else if (type == kEmrCreateBrushIndirect) {
                r.op = Op::CreateBrush;
                r.brush.lbStyle = records.u32(p + 4);
                r.brush.lbColor = records.u32(p + 8);
                r.brush.lbHatch = records.u32(p + 12);
            } else {
                r.op = Op::CreateFont;
                r.font = readLogFont(records, p + 4, true);
            }
            break;
        }
        case kEmrCreateMonoBrush:
        case kEmrCreateDibPatternBrushPt: {
            const auto slot = slotOf(records.u32(p), false);
            const uint64_t infoAt = records.u32(p + 8);
            const uint64_t infoSize = records.u32(p + 12);
            const uint64_t bitsAt = records.u32(p + 16);
            const uint64_t bitsSize = records.u32(p + 20);
            // The fields are widened to 64 bits and compared with what is left after the offset,
            // so a huge value cannot wrap: in a record of 100 bytes with infoAt 40, infoSize may
            // be 60 at most. Only tables of RGB colours are accepted.
            ok = slot.has_value() && records.u32(p + 4) == DIB_RGB_COLORS && infoAt <= size && infoSize <= size - infoAt
                && bitsAt <= size && bitsSize <= size - bitsAt;
            if (!ok)
                break;
            live[*slot] = true;
            r.op = Op::CreateBrush;
            r.a = *slot;
            r.brush.lbStyle = type == kEmrCreateMonoBrush ? BS_PATTERN : BS_DIBPATTERNPT;
            r.dib.assign(records.at(at + infoAt), records.at(at + infoAt) + infoSize);
            // Info and bits may lie apart in the record; joined, they form the packed DIB that the
            // picture holds. The check then runs on the result, and surplus bytes at its end are
            // cut off.
            r.dib.insert(r.dib.end(), records.at(at + bitsAt), records.at(at + bitsAt) + bitsSize);
            const auto dibSize = checkedDibSize(r.dib.data(), r.dib.size());
            ok = dibSize.has_value();
            if (ok)
                r.dib.resize(*dibSize);
            break;
        }
        case kEmrSelectObject: {
            const uint32_t index = records.u32(p);
            r.op = Op::SelectObject;
            if (index & kStockObjectFlag) {
                const uint32_t stock = index & ~kStockObjectFlag;
                ok = stock <= 31;
                // Stock number 5 becomes -6, the form the writer turns back.
                r.a = -1 - static_cast<int32_t>(stock);
            } else {
                const auto slot = slotOf(index, true);
                ok = slot.has_value();
                r.a = slot.value_or(0);
            }
            break;
        }
        case kEmrDeleteObject: {
            const auto slot = slotOf(records.u32(p), true);
            ok = slot.has_value();
            if (ok) {
                // From here on the slot cannot be selected or deleted until a record creates an
                // object in it again.
                live[*slot] = false;
                r.op = Op::DeleteObject;
                r.a = *slot;
            }
            break;
        }
        case kEmrMoveToEx:
            pair(Op::MoveTo);
            break;
        case kEmrLineTo:
            pair(Op::LineTo);
            break;
        case kEmrRectangle:
            box(Op::Rectangle);
            break;
        case kEmrEllipse:
            box(Op::Ellipse);
            break;
        case kEmrIntersectClipRect:
            box(Op::IntersectClip);
            break;
        case kEmrExcludeClipRect:
            box(Op::ExcludeClip);
            break;
        case kEmrRoundRect:
            box(Op::RoundRect);
            r.e = v(4);
            r.f = v(5);
            break;
        case kEmrSetPixelV:
            pair(Op::SetPixel);
            r.colour = records.u32(p + 8);
            break;
        case kEmrBitBlt:
            // Only pattern copies: a copy from a bitmap is written as a
            // stretch of its bits by this recorder.
            ok = records.u32(p + 80) == 0 && records.u32(p + 88) == 0;
            // The first four values are the bounds; the destination rectangle follows them.
            r.op = Op::PatBlt;
            r.a = v(4);
            r.b = v(5);
            r.c = v(6);
            r.d = v(7);
            r.rop = records.u32(p + 32);
            break;
        case kEmrPolygon:
        case kEmrPolyline: {
            const uint64_t n = records.u32(p + 16);
            // A 44-byte record has room for (44 - 28) / 8 = 2 points. The count is limited before
            // the loop, so it cannot read past the record.
            ok = n >= 1 && n <= (size - 28) / 8;
            if (ok) {
                r.op = type == kEmrPolygon ? Op::Polygon : Op::Polyline;
                for (size_t i = 0; i < n; ++i)
                    r.points.push_back(POINT { records.s32(p + 20 + 8 * i), records.s32(p + 24 + 8 * i) });
            }
            break;
        }
        case kEmrPolyPolygon: {
            const uint64_t polygons = records.u32(p + 16);
            const uint64_t points = records.u32(p + 20);
            // The number of polygons is limited first, so the subtraction for the points cannot
            // wrap: 96 bytes with 2 polygons leave room for 7 points.
            ok = polygons >= 1 && polygons <= (size - 32) / 4 && points <= (size - 32 - 4 * polygons) / 8;
            uint64_t sum = 0;
            for (size_t i = 0; ok && i < polygons; ++i) {
                const int32_t n = records.s32(p + 24 + 4 * i);
                ok = n >= 0;
                sum += static_cast<uint64_t>(n);
                r.counts.push_back(n);
            }
            // The sizes must add up to the point count, so that they divide the points exactly
            // with none missing or left over.
            ok = ok && sum == points;
            if (ok) {
                r.op = Op::PolyPolygon;
                const size_t first = p + 24 + 4 * polygons;
                for (size_t i = 0; i < points; ++i)
                    r.points.push_back(POINT { records.s32(first + 8 * i), records.s32(first + 8 * i + 4) });
            }
            break;
        }
        case kEmrExtTextOutW: {
            // The bounds, the mode and two scales come before it: 16 + 4 + 8.
            const size_t t = p + 28; // the text part
            r.op = Op::TextOut;
            r.a = records.s32(t);
            r.b = records.s32(t + 4);
            const uint64_t count = records.u32(t + 8);
            const uint64_t textAt = records.u32(t + 12);
            r.options = records.u32(t + 16);
            r.rect = RECT { records.s32(t + 20), records.s32(t + 24), records.s32(t + 28), records.s32(t + 32) };
            const uint64_t dxAt = records.u32(t + 36);
            // Text takes 2 bytes a character and widths, if present, 4 bytes a character; both
            // offsets are measured from the record's start.
            ok = count <= size && textAt <= size && count * 2 <= size - textAt;
            if (ok) {
                for (size_t i = 0; i < count; ++i)
                    r.text.push_back(static_cast<char16_t>(records.u16(at + textAt + 2 * i)));
            }
            if (ok && dxAt) {
                ok = dxAt <= size && count * 4 <= size - dxAt;
                for (size_t i = 0; ok && i < count; ++i)
                    r.widths.push_back(records.s32(at + dxAt + 4 * i));
            }
            break;
        }
        case kEmrStretchDiBits: {
            r.op = Op::StretchDib;
            r.a = v(4);
            r.b = v(5);
            r.e = v(6);
            r.f = v(7);
            r.g = v(8);
            r.h = v(9);
            const uint64_t infoAt = records.u32(p + 40);
            const uint64_t infoSize = records.u32(p + 44);
            const uint64_t bitsAt = records.u32(p + 48);
            const uint64_t bitsSize = records.u32(p + 52);
            r.rop = records.u32(p + 60);
            r.c = v(16);
            r.d = v(17);
            ok = records.u32(p + 56) == DIB_RGB_COLORS && infoAt <= size && infoSize <= size - infoAt && bitsAt <= size
                && bitsSize <= size - bitsAt;
            if (ok) {
                r.dib.assign(records.at(at + infoAt), records.at(at + infoAt) + infoSize);
                r.dib.insert(r.dib.end(), records.at(at + bitsAt), records.at(at + bitsAt) + bitsSize);
                const auto dibSize = checkedDibSize(r.dib.data(), r.dib.size());
                ok = dibSize.has_value();
                if (ok)
                    r.dib.resize(*dibSize);
            }
            break;
        }
        default:
            known = false;
            break;
        }
        if (!ok)
            return std::nullopt;
        if (known)
            picture.records.push_back(std::move(r));
        at += size;
    }
    return picture;
}

} // namespace vx::gdi::metafile
