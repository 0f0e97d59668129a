// The 16-bit (Windows) metafile form: its records written from a picture
// and read back into one.

#include "metafile_bytes.h"

namespace vx::gdi::metafile {

namespace {

// ---- the 16-bit form

constexpr uint16_t kMetaEof = 0x0000;
// These numbers serve both directions: writeMetaRecord puts them out and readWindowsMetafile
// switches on them.
constexpr uint16_t kMetaSetBkColor = 0x0201;
constexpr uint16_t kMetaSetBkMode = 0x0102;
constexpr uint16_t kMetaSetMapMode = 0x0103;
constexpr uint16_t kMetaSetRop2 = 0x0104;
constexpr uint16_t kMetaSetPolyFillMode = 0x0106;
constexpr uint16_t kMetaSetStretchBltMode = 0x0107;
constexpr uint16_t kMetaSetTextColor = 0x0209;
constexpr uint16_t kMetaSetWindowOrg = 0x020B;
constexpr uint16_t kMetaSetWindowExt = 0x020C;
constexpr uint16_t kMetaSetViewportOrg = 0x020D;
constexpr uint16_t kMetaSetViewportExt = 0x020E;
constexpr uint16_t kMetaLineTo = 0x0213;
constexpr uint16_t kMetaMoveTo = 0x0214;
constexpr uint16_t kMetaExcludeClipRect = 0x0415;
constexpr uint16_t kMetaIntersectClipRect = 0x0416;
constexpr uint16_t kMetaEllipse = 0x0418;
constexpr uint16_t kMetaRectangle = 0x041B;
constexpr uint16_t kMetaRoundRect = 0x061C;
constexpr uint16_t kMetaPatBlt = 0x061D;
constexpr uint16_t kMetaSaveDc = 0x001E;
constexpr uint16_t kMetaSetPixel = 0x041F;
// Only read: text is written as kMetaExtTextOut, which can also carry options and widths.
constexpr uint16_t kMetaTextOut = 0x0521;
constexpr uint16_t kMetaPolygon = 0x0324;
constexpr uint16_t kMetaPolyline = 0x0325;
constexpr uint16_t kMetaRestoreDc = 0x0127;
constexpr uint16_t kMetaSelectObject = 0x012D;
constexpr uint16_t kMetaSetTextAlign = 0x012E;
constexpr uint16_t kMetaDeleteObject = 0x01F0;
constexpr uint16_t kMetaPolyPolygon = 0x0538;
constexpr uint16_t kMetaExtTextOut = 0x0A32;
constexpr uint16_t kMetaStretchDib = 0x0F43;
constexpr uint16_t kMetaCreatePenIndirect = 0x02FA;
constexpr uint16_t kMetaCreateFontIndirect = 0x02FB;
constexpr uint16_t kMetaCreateBrushIndirect = 0x02FC;
// Objects this player does not build still take a slot.
constexpr uint16_t kMetaCreatePalette = 0x00F7;
constexpr uint16_t kMetaCreatePatternBrush = 0x01F9;
// Unlike its neighbours this one is built when its bitmap is usable, and it is the form in which
// pattern brushes are written.
constexpr uint16_t kMetaDibCreatePatternBrush = 0x0142;
constexpr uint16_t kMetaCreateRegion = 0x06FF;

constexpr size_t kMetaHeaderSize = 18;
// A 32-bit size in words and a 16-bit function number, so the smallest record is 3 words.
constexpr size_t kMetaRecordHead = 6;

// Frames one record: the constructor writes the head and the destructor fills in the size.
// Parameters must be written while the object lives, and a record must be closed before the next
// begins, which is why each case gives it a scope of its own.
class MetaRecordWriter {
public:
    MetaRecordWriter(Writer& out, uint16_t function)
        : m_out(out)
        , m_start(out.size())
    {
        // A placeholder, since the length is not known until the parameters are written.
        out.u32(0);
        out.u16(function);
    }
    ~MetaRecordWriter()
    {
        // The size counts words, so an odd byte is padded before it is measured. A record from
        // offset 18 to 28 gets size 5, its own head included.
        m_out.padTo(2);
        m_out.put32At(m_start, static_cast<uint32_t>((m_out.size() - m_start) / 2));
    }

private:
    Writer& m_out;
    // An offset rather than a pointer, so it stays valid when the output grows.
    size_t m_start;
};

// Writes one picture record, or returns false when a value has no 16-bit form, which makes
// writeWindowsMetafile give up the whole file. Values are checked before a record is begun. Most
// parameters go out last to first, mirrored by the reader's lambdas. An op without a case writes
// nothing and still counts as success.
bool writeMetaRecord(Writer& w, const Record& r, size_t& maxWords)
{
    // Each value is one word: a signed coordinate or an unsigned half.
    auto words = [&](uint16_t function, std::initializer_list<int32_t> values) {
        // The range covers both readings of a word, -32768 to 65535. Coordinates need fits16 as
        // well: 40000 would pass here but read back as -25536.
        for (int32_t v : values)
            if (v < std::numeric_limits<int16_t>::min() || v > 0xFFFF)
                return false;
        MetaRecordWriter rec(w, function);
        for (int32_t v : values)
            w.u16(static_cast<uint32_t>(v) & 0xFFFF);
        return true;
    };
    const size_t before = w.size();
    bool ok = true;
    switch (r.op) {
    case Op::SetMapMode:
        ok = words(kMetaSetMapMode, { r.a });
        break;
    case Op::SetWindowOrg:
        ok = fits16(r.a) && fits16(r.b) && words(kMetaSetWindowOrg, { r.b, r.a });
        break;
    case Op::SetWindowExt:
        ok = fits16(r.a) && fits16(r.b) && words(kMetaSetWindowExt, { r.b, r.a });
        break;
    case Op::SetViewportOrg:
        ok = fits16(r.a) && fits16(r.b) && words(kMetaSetViewportOrg, { r.b, r.a });
        break;
    case Op::SetViewportExt:
        ok = fits16(r.a) && fits16(r.b) && words(kMetaSetViewportExt, { r.b, r.a });
        break;
    case Op::SetTextColor:
        // The low half goes first, so the reader can take both as one 32-bit value: 0x00FF8040 is
        // written as 0x8040, then 0x00FF.
        ok = words(
            kMetaSetTextColor, { static_cast<int32_t>(r.colour & 0xFFFF), static_cast<int32_t>(r.colour >> 16) });
        break;
    case Op::SetBkColor:
        ok = words(kMetaSetBkColor, { static_cast<int32_t>(r.colour & 0xFFFF), static_cast<int32_t>(r.colour >> 16) });
        break;
    case Op::SetBkMode:
        ok = words(kMetaSetBkMode, { r.a });
        break;
    case Op::SetRop2:
        ok = words(kMetaSetRop2, { r.a });
        break;
    case Op::SetPolyFillMode:
        ok = words(kMetaSetPolyFillMode, { r.a });
        break;
    case Op::SetTextAlign:
        ok = words(kMetaSetTextAlign, { r.a });
        break;
    case Op::SetStretchMode:
        ok = words(kMetaSetStretchBltMode, { r.a });
        break;
    case Op::SaveDc:
        ok = words(kMetaSaveDc, {});
        break;
    case Op::RestoreDc:
        // A negative count is stored in two's complement, -1 as 0xFFFF, and the reader's signed
        // word restores it.
        ok = fits16(r.a) && words(kMetaRestoreDc, { r.a });
        break;
    case Op::CreatePen: {
        // No slot number is written for this or any other created object: the reader works it out
        // from the order of creations and deletions. The five words are the style, the width, an
        // unused height and the colour.
        ok = fits16(r.pen.lopnWidth.x);
        if (ok) {
            MetaRecordWriter rec(w, kMetaCreatePenIndirect);
            w.u16(r.pen.lopnStyle);
            w.u16(static_cast<uint32_t>(r.pen.lopnWidth.x));
            w.u16(0);
            w.u32(r.pen.lopnColor);
        }
        break;
    }
    case Op::CreateBrush: {
        if (!r.dib.empty()) {
            // A pattern: its style tells a two-tone bitmap from a colour one.
            ok = checkedDibSize(r.dib.data(), r.dib.size()).has_value();
            // The bitmap has passed the same size check that the reader applies.
            if (ok) {
                MetaRecordWriter rec(w, kMetaDibCreatePatternBrush);
                // Any style but BS_PATTERN goes out as BS_DIBPATTERN, which the reader turns into
                // BS_DIBPATTERNPT.
                w.u16(r.brush.lbStyle == BS_PATTERN ? BS_PATTERN : BS_DIBPATTERN);
                w.u16(DIB_RGB_COLORS);
                w.bytes(r.dib.data(), r.dib.size());
            }
            break;
        }
        // Four words: the style, the colour in two and the low 16 bits of the hatch.
        MetaRecordWriter rec(w, kMetaCreateBrushIndirect);
        w.u16(r.brush.lbStyle);
        w.u32(r.brush.lbColor);
        w.u16(static_cast<uint32_t>(r.brush.lbHatch));
        break;
    }
    case Op::CreateFont: {
        ok = fits16(r.font.lfHeight) && fits16(r.font.lfWidth);
        if (ok) {
            MetaRecordWriter rec(w, kMetaCreateFontIndirect);
            const LOGFONTW& f = r.font;
            // These five words and the eight bytes after them make the 18 bytes that the reader
            // requires before the face name.
            for (int32_t v : { f.lfHeight, f.lfWidth, f.lfEscapement, f.lfOrientation, f.lfWeight })
                w.u16(static_cast<uint32_t>(v) & 0xFFFF);
            for (BYTE b : { f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision, f.lfClipPrecision,
                     f.lfQuality, f.lfPitchAndFamily })
                w.u8(b);
            std::u16string face;
            // The bound matters for a name that fills the array without a terminator.
            for (int i = 0; i < LF_FACESIZE && f.lfFaceName[i]; ++i)
                face.push_back(f.lfFaceName[i]);
            std::string ansi = toAnsi(face);
            // The field is exactly 32 bytes: a shorter name is padded with zeros, a longer one cut
            // to 31 bytes and a terminator.
            ansi.resize(32, '\0');
            ansi[31] = '\0';
            w.bytes(ansi.data(), 32);
        }
        break;
    }
    case Op::SelectObject:
        // The sign is tested apart because words() alone would let -1 through as 0xFFFF.
        ok = r.a >= 0 && words(kMetaSelectObject, { r.a });
        break;
    case Op::DeleteObject:
        ok = r.a >= 0 && words(kMetaDeleteObject, { r.a });
        break;
    case Op::MoveTo:
        ok = fits16(r.a) && fits16(r.b) && words(kMetaMoveTo, { r.b, r.a });
        break;
    case Op::LineTo:
        ok = fits16(r.a) && fits16(r.b) && words(kMetaLineTo, { r.b, r.a });
        break;
    case Op::Rectangle:
    case Op::Ellipse:
    case Op::IntersectClip:
    case Op::ExcludeClip: {
        const uint16_t function = r.op == Op::Rectangle ? kMetaRectangle
            : r.op == Op::Ellipse                       ? kMetaEllipse
            : r.op == Op::IntersectClip                 ? kMetaIntersectClipRect
                                                        : kMetaExcludeClipRect;
        // Written as d, c, b, a; the reader's box lambda undoes the order.
        ok = fits16(r.a) && fits16(r.b) && fits16(r.c) && fits16(r.d) && words(function, { r.d, r.c, r.b, r.a });
        break;
    }
    case Op::RoundRect:
        ok = fits16(r.a) && fits16(r.b) && fits16(r.c) && fits16(r.d) && fits16(r.e) && fits16(r.f)
            && words(kMetaRoundRect, { r.f, r.e, r.d, r.c, r.b, r.a });
        break;
    case Op::SetPixel:
        ok = fits16(r.a) && fits16(r.b)
            && words(kMetaSetPixel,
                { static_cast<int32_t>(r.colour & 0xFFFF), static_cast<int32_t>(r.colour >> 16), r.b, r.a });
        break;
    case Op::PatBlt:
        ok = fits16(r.a) && fits16(r.b) && fits16(r.c) && fits16(r.d)
            && words(kMetaPatBlt,
                { static_cast<int32_t>(r.rop & 0xFFFF), static_cast<int32_t>(r.rop >> 16), r.d, r.c, r.b, r.a });
        break;
    case Op::Polygon:
    case Op::Polyline: {
        // The count is a single word. One point out of range refuses the whole outline rather than
        // bending it.
        ok = r.points.size() <= 0x7FFF;
        for (const POINT& p : r.points)
            ok = ok && fits16(p.x) && fits16(p.y);
        if (ok) {
            MetaRecordWriter rec(w, r.op == Op::Polygon ? kMetaPolygon : kMetaPolyline);
            w.u16(static_cast<uint32_t>(r.points.size()));
            // Points keep x before y, unlike the reversed parameters of the simple records.
            for (const POINT& p : r.points) {
                w.u16(static_cast<uint32_t>(p.x) & 0xFFFF);
                w.u16(static_cast<uint32_t>(p.y) & 0xFFFF);
            }
        }
        break;
    }
    case Op::PolyPolygon: {
        ok = r.points.size() <= 0x7FFF && r.counts.size() <= 0x7FFF;
        for (const POINT& p : r.points)
            ok = ok && fits16(p.x) && fits16(p.y);
        for (INT n : r.counts)
            ok = ok && n >= 0 && n <= 0x7FFF;
        if (ok) {
            // The number of polygons, then the points of each, then all points in a row: two
            // triangles take 1 + 2 + 12 = 15 words.
            MetaRecordWriter rec(w, kMetaPolyPolygon);
            w.u16(static_cast<uint32_t>(r.counts.size()));
            for (INT n : r.counts)
                w.u16(static_cast<uint32_t>(n));
            for (const POINT& p : r.points) {
                w.u16(static_cast<uint32_t>(p.x) & 0xFFFF);
                w.u16(static_cast<uint32_t>(p.y) & 0xFFFF);
            }
        }
        break;
    }
    case Op::TextOut: {
        const std::string ansi = toAnsi(r.text);
        // The rectangle is present only with one of these options. The reader makes the same test,
        // so the two must change together or the text would be looked for at the wrong offset.
        const bool withRect = (r.options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
        ok = fits16(r.a) && fits16(r.b) && ansi.size() <= 0x7FFF
            && (!withRect
                || (fits16(r.rect.left) && fits16(r.rect.top) && fits16(r.rect.right) && fits16(r.rect.bottom)));
        // Widths are per character; they are written only when every
        // character became one byte.
        const bool widths = !r.widths.empty() && ansi.size() == r.text.size();
        for (size_t i = 0; widths && i < r.widths.size(); ++i)
            ok = ok && fits16(r.widths[i]);
        if (ok) {
            MetaRecordWriter rec(w, kMetaExtTextOut);
            w.u16(static_cast<uint32_t>(r.b) & 0xFFFF);
            w.u16(static_cast<uint32_t>(r.a) & 0xFFFF);
            w.u16(static_cast<uint32_t>(ansi.size()));
            w.u16(r.options & 0xFFFF);
            if (withRect) {
                // Left, top, right, bottom: this rectangle is not reversed.
                for (int32_t v : { r.rect.left, r.rect.top, r.rect.right, r.rect.bottom })
                    w.u16(static_cast<uint32_t>(v) & 0xFFFF);
            }
            w.bytes(ansi.data(), ansi.size());
            // An odd text gets a filler byte so that the widths start on a word: 5 characters
            // occupy 3 words, as the reader computes with (count + 1) / 2.
            w.padTo(2);
            if (widths) {
                for (INT v : r.widths)
                    w.u16(static_cast<uint32_t>(v) & 0xFFFF);
            }
        }
        break;
    }
    case Op::StretchDib: {
        ok = fits16(r.a) && fits16(r.b) && fits16(r.c) && fits16(r.d) && fits16(r.e) && fits16(r.f) && fits16(r.g)
            && fits16(r.h) && checkedDibSize(r.dib.data(), r.dib.size()).has_value();
        if (ok) {
            MetaRecordWriter rec(w, kMetaStretchDib);
            w.u32(r.rop);
            w.u16(DIB_RGB_COLORS);
            // The fixed part is 4 bytes of raster operation, 2 of colour use and 16 of
            // coordinates, so the bitmap begins at byte 22, where the reader expects it.
            for (int32_t v : { r.h, r.g, r.f, r.e, r.d, r.c, r.b, r.a })
                w.u16(static_cast<uint32_t>(v) & 0xFFFF);
            w.bytes(r.dib.data(), r.dib.size());
        }
        break;
    }
    }
    // Keeps the largest record size, head included, for the header.
    if (ok && w.size() > before)
        maxWords = std::max(maxWords, (w.size() - before) / 2);
    return ok;
}

// Object slots as the 16-bit form hands them out: each new object takes
// the lowest free slot.
class SlotTable {
public:
    // After slots 0, 1 and 2 are taken and 1 is released, the next object gets 1 and the one after
    // it 3.
    int take()
    {
        for (size_t i = 0; i < m_used.size(); ++i) {
            if (!m_used[i]) {
                m_used[i] = true;
                return static_cast<int>(i);
            }
        }
        m_used.push_back(true);
        return static_cast<int>(m_used.size() - 1);
    }
    // The range is tested first, since the slot may come straight from a file.
    bool live(int slot) const { return slot >= 0 && static_cast<size_t>(slot) < m_used.size() && m_used[slot]; }
    void release(int slot)
    {
        if (live(slot))
            m_used[slot] = false;
    }
    // The most slots ever in use at once, not the number live now, as releasing does not shrink
    // the list.
    int size() const { return static_cast<int>(m_used.size()); }

private:
    std::vector<bool> m_used;
};

} // namespace

// Writes the header with two sizes left open, then the records and an end record, and fills in the
// sizes last. One record that cannot be expressed makes the result empty, so there is no partial
// file.
std::vector<uint8_t> writeWindowsMetafile(const Picture& picture)
{
    Writer w;
    w.u16(1); // in memory
    w.u16(9); // header words
    w.u16(0x300); // version
    w.u32(0); // size in words, below
    w.u16(static_cast<uint32_t>(std::min(picture.slots, 0xFFFF)));
    w.u32(0); // largest record, below
    w.u16(0);
    // The end record is 3 words and does not pass through writeMetaRecord, so the largest size
    // starts there.
    size_t maxWords = 3;
    for (const Record& r : picture.records) {
        if (!writeMetaRecord(w, r, maxWords))
            return {};
    }
    // The end record: its size of 3 words and a zero function number.
    w.u32(3);
    w.u16(kMetaEof);
    // Offsets 6 and 12 are the two 32-bit fields left at zero above: three words come before the
    // first, and the slot count lies between them.
    w.put32At(6, static_cast<uint32_t>(w.size() / 2));
    w.put32At(12, static_cast<uint32_t>(maxWords));
    return w.take();
}

// Walks the records by their own sizes until the end record. A truncated record, a reference to a
// dead slot or a file without an end record gives nullopt, never a partial picture; bytes after
// the end record are ignored. The size fields of the header are not consulted.
std::optional<Picture> readWindowsMetafile(const uint8_t* bytes, size_t length)
{
    Reader in(bytes, length);
    if (!bytes || !in.has(0, kMetaHeaderSize))
        return std::nullopt;
    const uint16_t type = in.u16(0);
    const uint16_t version = in.u16(4);
    // Nine header words are required because the first record is looked for at a fixed 18 bytes.
    if ((type != 1 && type != 2) || in.u16(2) != 9 || (version != 0x100 && version != 0x300))
        return std::nullopt;
    // Zero sets no limit on the slots; see create below.
    const int declaredSlots = in.u16(10);
    Picture picture;
    SlotTable slots;
    size_t at = kMetaHeaderSize;
    for (;;) {
        if (!in.has(at, kMetaRecordHead))
            return std::nullopt; // no end record
        const uint64_t words = in.u32(at);
        const uint16_t function = in.u16(at + 4);
        // A size below 3 could not hold the head, and a size of 0 would leave `at` where it is and
        // loop for ever.
        if (words < 3 || !in.has(at, static_cast<size_t>(words) * 2))
            return std::nullopt;
        const size_t size = static_cast<size_t>(words) * 2;
        // Counted in words without the head, while p is the byte offset of the first parameter.
        const size_t params = (size - kMetaRecordHead) / 2;
        const size_t p = at + kMetaRecordHead;
        // Reads with sign, so -1 comes back from 0xFFFF. It does not check the record's length:
        // need() has to be asked first.
        auto word = [&](size_t i) { return in.s16(p + 2 * i); };
        auto need = [&](size_t n) { return params >= n; };
        if (function == kMetaEof)
            break;
        Record r;
        // Two separate outcomes: a record that is not known is skipped, while one that is not ok
        // rejects the file.
        bool known = true;
        bool ok = true;
        // The second word is the first argument, undoing the writer's reversed order.
        auto pair = [&](Op op) {
            ok = need(2);
            if (ok) {
                r.op = op;
                r.a = word(1);
                r.b = word(0);
            }
        };
        auto single = [&](Op op) {
            ok = need(1);
            if (ok) {
                r.op = op;
                r.a = word(0);
            }
        };
        auto colour = [&](Op op) {
            ok = need(2);
            if (ok) {
                r.op = op;
                r.colour = in.u32(p);
            }
        };
        auto box = [&](Op op) {
            ok = need(4);
            if (ok) {
                r.op = op;
                r.a = word(3);
                r.b = word(2);
                r.c = word(1);
                r.d = word(0);
            }
        };
        // Takes the slot as the record is met, so that later select and delete records refer to
        // the right object. With 2 declared slots, 0 and 1 are accepted and a third live object
        // fails the file.
        auto create = [&](Op op) -> bool {
            const int slot = slots.take();
            if (declaredSlots && slot >= declaredSlots)
                return false;
            r.op = op;
            r.a = slot;
            return true;
        };
        switch (function) {
        case kMetaSetMapMode:
            single(Op::SetMapMode);
            break;
        case kMetaSetWindowOrg:
            pair(Op::SetWindowOrg);
            break;
        case kMetaSetWindowExt:
            pair(Op::SetWindowExt);
            break;
        case kMetaSetViewportOrg:
            pair(Op::SetViewportOrg);
            break;
        case kMetaSetViewportExt:
            pair(Op::SetViewportExt);
            break;
        case kMetaSetTextColor:
            colour(Op::SetTextColor);
            break;
        case kMetaSetBkColor:
            colour(Op::SetBkColor);
            break;
        case kMetaSetBkMode:
            single(Op::SetBkMode);
            break;
        case kMetaSetRop2:
            single(Op::SetRop2);
            break;
        case kMetaSetPolyFillMode:
            single(Op::SetPolyFillMode);
            break;
        case kMetaSetTextAlign:
            ok = need(1);
            r.op = Op::SetTextAlign;
            // Read without sign, unlike single(), so a set top bit does not become a negative
            // value.
            r.a = ok ? in.u16(p) : 0;
            break;
        case kMetaSetStretchBltMode:
            single(Op::SetStretchMode);
            break;
        case kMetaSaveDc:
            r.op = Op::SaveDc;
            break;
        case kMetaRestoreDc:
            single(Op::RestoreDc);
            break;
        case kMetaCreatePenIndirect:
            ok = need(5) && create(Op::CreatePen);
            if (ok) {
                r.pen.lopnStyle = in.u16(p);
                // Word 2, the height, is passed over; the colour starts at byte 6.
                r.pen.lopnWidth.x = word(1);
                r.pen.lopnColor = in.u32(p + 6);
            }
            break;
        case kMetaCreateBrushIndirect:
            ok = need(4) && create(Op::CreateBrush);
            if (ok) {
                r.brush.lbStyle = in.u16(p);
                r.brush.lbColor = in.u32(p + 2);
                r.brush.lbHatch = in.u16(p + 6);
            }
            break;
        case kMetaCreateFontIndirect:
            // Nine words are the 18 bytes of fixed fields; the name after them may be missing
            // altogether.
            ok = need(9) && create(Op::CreateFont);
            if (ok) {
                // The face name may be shorter than 32 bytes; read what is there.
                std::vector<uint8_t> copy(in.at(p), in.at(p) + params * 2);
                // Zeros fill a short name up to the 50 bytes that readLogFont is given, and longer
                // data is cut to that length.
                copy.resize(18 + 32, 0);
                r.font = readLogFont(Reader(copy.data(), copy.size()), 0, false);
            }
            break;
        case kMetaDibCreatePatternBrush: {
            // A two-tone or colour pattern in RGB colours; any other form
            // is kept as a hollow brush like the objects below.
            ok = create(Op::CreateBrush);
            // Set before the tests, so an unusable pattern leaves a hollow brush in its slot and
            // reading goes on.
            r.brush.lbStyle = BS_NULL;
            if (!ok || !need(2) || in.u16(p + 2) != DIB_RGB_COLORS)
                break;
            const uint16_t style = in.u16(p);
            // Two words precede the bitmap, so its available length is the record less the head
            // and those 4 bytes.
            const auto dibSize = checkedDibSize(in.at(p + 4), size - kMetaRecordHead - 4);
            if ((style == BS_PATTERN || style == BS_DIBPATTERN) && dibSize) {
                r.brush.lbStyle = style == BS_PATTERN ? BS_PATTERN : BS_DIBPATTERNPT;
                // Only the checked size is copied, which leaves out padding at the end of the
                // record.
                r.dib.assign(in.at(p + 4), in.at(p + 4) + *dibSize);
            }
            break;
        }
        case kMetaCreatePalette:
        case kMetaCreatePatternBrush:
        case kMetaCreateRegion:
            // Kept as a hollow brush so that the slots stay numbered.
            ok = create(Op::CreateBrush);
            r.brush.lbStyle = BS_NULL;
            break;
        case kMetaSelectObject:
            single(Op::SelectObject);
            // A slot that was never created, or was deleted since, rejects the file.
            ok = ok && slots.live(r.a);
            break;
        case kMetaDeleteObject:
            single(Op::DeleteObject);
            // Tested before the release, so deleting the same slot twice is an error. Once
            // released, the slot is the next create's if no lower one is free.
            ok = ok && slots.live(r.a);
            if (ok)
                slots.release(r.a);
            break;
        case kMetaMoveTo:
            pair(Op::MoveTo);
            break;
        case kMetaLineTo:
            pair(Op::LineTo);
            break;
        case kMetaRectangle:
            box(Op::Rectangle);
            break;
        case kMetaEllipse:
            box(Op::Ellipse);
            break;
        case kMetaIntersectClipRect:
            box(Op::IntersectClip);
            break;
        case kMetaExcludeClipRect:
            box(Op::ExcludeClip);
            break;
        case kMetaRoundRect:
            ok = need(6);
            if (ok) {
                r.op = Op::RoundRect;
                r.a = word(5);
                r.b = word(4);
                r.c = word(3);
                r.d = word(2);
                r.e = word(1);
                r.f = word(0);
            }
            break;
        case kMetaSetPixel:
            ok = need(4);
            if (ok) {
                r.op = Op::SetPixel;
                // The colour fills the first two words, then come y and x.
                r.colour = in.u32(p);
                r.b = word(2);
                r.a = word(3);
            }
            break;
        case kMetaPatBlt:
            ok = need(6);
            if (ok) {
                r.op = Op::PatBlt;
                // The raster operation fills words 0 and 1, so the reversed coordinates start at
                // word 2.
                r.rop = in.u32(p);
                r.d = word(2);
                r.c = word(3);
                r.b = word(4);
                r.a = word(5);
            }
            break;
        case kMetaPolygon:
        case kMetaPolyline: {
            // The cast removes the sign that word() gives: a count of 0x8000 would otherwise
            // become an enormous size_t.
            const size_t n = need(1) ? static_cast<uint16_t>(word(0)) : 0;
            // The count is known to be there before the points are measured: a triangle needs 1 +
            // 6 = 7 words.
            ok = need(1) && n >= 1 && need(1 + 2 * n);
            if (ok) {
                r.op = function == kMetaPolygon ? Op::Polygon : Op::Polyline;
                for (size_t i = 0; i < n; ++i)
                    r.points.push_back(POINT { word(1 + 2 * i), word(2 + 2 * i) });
            }
            break;
        }
        case kMetaPolyPolygon: {
            const size_t polygons = need(1) ? static_cast<uint16_t>(word(0)) : 0;
            // All the counts must lie in the record before they are read, and their sum then
            // decides whether the points do.
            ok = need(1) && polygons >= 1 && need(1 + polygons);
            size_t total = 0;
            for (size_t i = 0; ok && i < polygons; ++i) {
                const INT n = static_cast<uint16_t>(word(1 + i));
                r.counts.push_back(n);
                total += static_cast<size_t>(n);
            }
            ok = ok && need(1 + polygons + 2 * total);
            if (ok) {
                r.op = Op::PolyPolygon;
                // The points start after the counts and are kept in one list; r.counts tells where
                // each polygon ends.
                for (size_t i = 0; i < total; ++i)
                    r.points.push_back(POINT { word(1 + polygons + 2 * i), word(2 + polygons + 2 * i) });
            }
            break;
        }
        case kMetaTextOut: {
            const size_t count = need(1) ? static_cast<uint16_t>(word(0)) : 0;
            // The position follows the text, so it moves with the rounded length: 5 characters
            // take words 1 to 3, with y in word 4 and x in word 5.
            const size_t textWords = (count + 1) / 2;
            ok = need(1 + textWords + 2);
            if (ok) {
                r.op = Op::TextOut;
                r.text = fromAnsi(in.at(p + 2), count);
                r.b = word(1 + textWords);
                r.a = word(2 + textWords);
            }
            break;
        }
        case kMetaExtTextOut: {
            ok = need(4);
            if (!ok)
                break;
            r.op = Op::TextOut;
            r.b = word(0);
            r.a = word(1);
            const size_t count = static_cast<uint16_t>(word(2));
            r.options = in.u16(p + 6);
            // `next` is the word where the variable part goes on: 4 without a rectangle, 8 with
            // one.
            size_t next = 4;
            if (r.options & (ETO_OPAQUE | ETO_CLIPPED)) {
                ok = need(8);
                if (!ok)
                    break;
                r.rect = RECT { word(4), word(5), word(6), word(7) };
                next = 8;
            }
            const size_t textWords = (count + 1) / 2;
            ok = need(next + textWords);
            if (!ok)
                break;
            r.text = fromAnsi(in.at(p + 2 * next), count);
            next += textWords;
            // Widths are optional: when fewer than one per character remain, the text is kept
            // without any.
            if (params >= next + count && count) {
                for (size_t i = 0; i < count; ++i)
                    r.widths.push_back(word(next + i));
            }
            break;
        }
        case kMetaStretchDib: {
            ok = need(11);
            if (!ok)
                break;
            r.op = Op::StretchDib;
            r.rop = in.u32(p);
            r.h = word(3);
            r.g = word(4);
            r.f = word(5);
            r.e = word(6);
            r.d = word(7);
            r.c = word(8);
            r.b = word(9);
            r.a = word(10);
            // The 11 fixed words are 22 bytes.
            const size_t dibAt = p + 22;
            const auto dibSize = checkedDibSize(in.at(dibAt), at + size - dibAt);
            // Another colour use rejects the file here, whereas a pattern brush falls back to a
            // hollow one.
            ok = dibSize.has_value() && in.u16(p + 4) == DIB_RGB_COLORS;
            if (ok)
                r.dib.assign(in.at(dibAt), in.at(dibAt) + *dibSize);
            break;
        }
        default:
            known = false; // records this player does not draw are passed over
            break;
        }
        if (!ok)
            return std::nullopt;
        if (known)
            picture.records.push_back(std::move(r));
        // The step is the record's own size, so surplus parameters and unknown records are passed
        // over alike.
        at += size;
    }
    // The slots really used, not the number declared in the header.
    picture.slots = slots.size();
    return picture;
}

} // namespace vx::gdi::metafile
