/*
 * Converts a Picture, a list of drawing records with numbered object slots, to and from two binary
 * metafile forms: one built of 16-bit words, the other of 32-bit fields with byte offsets. Writing
 * loops over the records; scoped helpers patch each record's size as they are destroyed, and the
 * totals in the file header are patched at the end. Reading checks the header, then walks from
 * record to record up to the end record, and a record that fails its checks makes the whole read
 * return none. Slots tie create, select and delete records together, so their numbering must come
 * out the same in both directions.
 */
#include "metafile_format.h"

#include "vx/win_codepage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vx::gdi::metafile {

namespace {

// ---- writing

class Writer {
public:
    void u8(uint8_t v) { m_bytes.push_back(v); }
    // Accepts 32 bits and keeps the low 16, so a negative coordinate cast to unsigned can be
    // passed directly: -2 is stored as FE FF.
    void u16(uint32_t v)
    {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    // Low half first, each half low byte first: 0x00010203 is stored as 03 02 01 00.
    void u32(uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void s32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    // Pads the length of the whole buffer, not of one record. Record padding works because each
    // record starts on a multiple of the same unit.
    void padTo(size_t multiple)
    {
        while (m_bytes.size() % multiple)
            u8(0);
    }
    size_t size() const { return m_bytes.size(); }
    // Fills in a size or count that is known only after later bytes were appended. The four bytes
    // must already exist; the buffer is not extended.
    void put32At(size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void put16At(size_t offset, uint32_t v)
    {
        m_bytes[offset] = static_cast<uint8_t>(v);
        m_bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
    }
    // Moves the buffer out, so sizes and patches have to be finished before this call.
    std::vector<uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

// ---- reading

class Reader {
public:
    Reader(const uint8_t* bytes, size_t length)
        : m_bytes(bytes)
        , m_length(length)
    {
    }
    // The first test keeps the subtraction from wrapping, and the subtraction avoids adding two
    // untrusted numbers: an offset equal to the length passes only with a count of 0.
    bool has(size_t offset, size_t count) const { return offset <= m_length && count <= m_length - offset; }
    // None of the accessors check the range; callers prove it with has() or by a record's minimum
    // size. The bytes are combined one by one, so odd offsets work on any host.
    uint16_t u16(size_t offset) const { return static_cast<uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8)); }
    int16_t s16(size_t offset) const { return static_cast<int16_t>(u16(offset)); }
    uint32_t u32(size_t offset) const { return u16(offset) | (static_cast<uint32_t>(u16(offset + 2)) << 16); }
    int32_t s32(size_t offset) const { return static_cast<int32_t>(u32(offset)); }
    const uint8_t* at(size_t offset) const { return m_bytes + offset; }

private:
    const uint8_t* m_bytes;
    size_t m_length;
};

// Stride of a DIB row in bytes, 4-byte aligned.
size_t dibStride(int64_t width, int bits)
{
    // Works in bits and rounds up to 32-bit units: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32
    // = 2 units, so 8 bytes per row.
    return static_cast<size_t>(((width * bits + 31) / 32) * 4);
}

// A packed DIB whose header, colour table and bits all lie inside the
// bytes given: the size it needs, or none.
std::optional<size_t> checkedDibSize(const uint8_t* bytes, size_t length)
{
    Reader r(bytes, length);
    // The fixed fields read below all lie in the first 40 bytes, so this one check covers them.
    if (!r.has(0, 40))
        return std::nullopt;
    const uint32_t headerSize = r.u32(0);
    const int64_t width = r.s32(4);
    const int64_t height = r.s32(8);
    const int bits = r.u16(14);
    const uint32_t compression = r.u32(16);
    const uint32_t used = r.u32(32);
    // A negative height is valid and marks rows stored top down, so only zero and the extremes are
    // refused. The limits on both sides also bound the size computed below.
    if (headerSize < 40 || headerSize > 124 || width <= 0 || width > 32767 || height == 0 || height < -32767
        || height > 32767)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return std::nullopt;
    // Uncompressed bits, or value 3 with 16 or 32 bits per pixel, where colour masks describe the
    // pixels. For these the bit size follows from width, height and depth alone; other values are
    // refused.
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return std::nullopt;
    // Zero entries used means a full table for paletted images: 2 at 1 bit, 16 at 4 bits, 256 at 8
    // bits. Deeper images have a table only if the header counts one, and both cases are capped at
    // 256 entries.
    size_t colours = bits <= 8 ? (used ? used : (1u << bits)) : used;
    if (colours > 256)
        return std::nullopt;
    // Three 32-bit masks follow a plain 40-byte header; a longer header is taken to hold them
    // inside its own size.
    const size_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
    // For an 8-bit image of 10 by 2 with a full table: 40 + 0 + 1024 + 12 * 2 = 1088 bytes. The
    // largest pixel area allowed above, 131068 * 32767, leaves room for header and table below
    // 2^32, so the sum does not wrap with a 32-bit size_t either.
    const size_t needed = headerSize + masks + colours * 4
        + dibStride(width, bits) * static_cast<size_t>(height < 0 ? -height : height);
    // Extra bytes behind the image are accepted; the readers below use the returned size to cut
    // them off.
    if (needed > length)
        return std::nullopt;
    return needed;
}

// True if the value survives being stored as one signed word and read back. Coordinates need this
// test because storing keeps just the low 16 bits.
bool fits16(int32_t v)
{
    return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

// ---- the 16-bit form

constexpr uint16_t kMetaEof = 0x0000;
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
constexpr uint16_t kMetaDibCreatePatternBrush = 0x0142;
constexpr uint16_t kMetaCreateRegion = 0x06FF;

// Nine words, which is also the header length that the writer stores and the reader insists on.
constexpr size_t kMetaHeaderSize = 18;
// A 32-bit record size counted in words, then the 16-bit function number; parameters start right
// after.
constexpr size_t kMetaRecordHead = 6;

// Frames one 16-bit record: the constructor writes the head with a zero size and the destructor
// pads and patches it. The object must therefore go out of scope before the next record starts or
// the record is measured. It holds a reference, so the Writer has to outlive it.
class MetaRecordWriter {
public:
    MetaRecordWriter(Writer& out, uint16_t function)
        : m_out(out)
        , m_start(out.size())
    {
        out.u32(0);
        out.u16(function);
    }
    ~MetaRecordWriter()
    {
        m_out.padTo(2);
        // The size counts the head too and is in words: a record with two parameters has 6 + 4 =
        // 10 bytes and stores 5. Padding comes first so that the division leaves no remainder.
        m_out.put32At(m_start, static_cast<uint32_t>((m_out.size() - m_start) / 2));
    }

private:
    Writer& m_out;
    size_t m_start;
};

// Converts to the ANSI code page with two bytes of room per UTF-16 unit, then trims to the length
// reported. Empty input returns early because the conversion call treats a length of zero as an
// error.
std::string toAnsi(const std::u16string& text)
{
    if (text.empty())
        return {};
    std::string out(text.size() * 2, '\0');
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
        static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// One UTF-16 unit per byte is enough room for single- and double-byte code pages. A double-byte
// character makes the result shorter than count, so byte counts and character counts must not be
// mixed.
std::u16string fromAnsi(const uint8_t* bytes, size_t count)
{
    if (!count)
        return {};
    std::u16string out(count, u'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(count),
        out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Appends one record in the 16-bit form and raises maxWords to its size if it is the largest so
// far. Returns false when a value does not fit a word or a DIB fails its check, and the caller
// then drops the whole file.
bool writeMetaRecord(Writer& w, const Record& r, size_t& maxWords)
{
    // Each value is one word: a signed coordinate or an unsigned half.
    auto words = [&](uint16_t function, std::initializer_list<int32_t> values) {
        // All values are checked before the record is opened, so a refusal leaves no half-written
        // record. The upper bound is 0xFFFF because colour halves and flags are unsigned.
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
        // Parameters are stored in reverse, r.b before r.a. The fits16 tests are needed on top of
        // the range check in words: 40000 would pass there but read back as -25536.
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
        // The low half goes first, so the two words together form one little-endian 32-bit value,
        // which the reader fetches in a single step.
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
        ok = fits16(r.a) && words(kMetaRestoreDc, { r.a });
        break;
    // The slot in r.a is not written. A reader hands out the lowest free slot for each create
    // record, so the records must already be numbered by that rule or later selections hit the
    // wrong object.
    case Op::CreatePen: {
        ok = fits16(r.pen.lopnWidth.x);
        if (ok) {
            MetaRecordWriter rec(w, kMetaCreatePenIndirect);
            w.u16(r.pen.lopnStyle);
            w.u16(static_cast<uint32_t>(r.pen.lopnWidth.x));
            // The second half of the pen's width point is written as zero, and the reader skips
            // it.
            w.u16(0);
            w.u32(r.pen.lopnColor);
        }
        break;
    }
    case Op::CreateBrush: {
        if (!r.dib.empty()) {
            // A pattern: its style tells a two-tone bitmap from a colour one.
            ok = checkedDibSize(r.dib.data(), r.dib.size()).has_value();
            if (ok) {
                MetaRecordWriter rec(w, kMetaDibCreatePatternBrush);
                // Any style but BS_PATTERN is stored as BS_DIBPATTERN, since the bits are embedded
                // in the record; the reader turns that back into BS_DIBPATTERNPT.
                w.u16(r.brush.lbStyle == BS_PATTERN ? BS_PATTERN : BS_DIBPATTERN);
                w.u16(DIB_RGB_COLORS);
                w.bytes(r.dib.data(), r.dib.size());
            }
            break;
        }
        // Style, a two-word colour and the hatch make the four parameter words the reader asks
        // for.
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
            for (int32_t v : { f.lfHeight, f.lfWidth, f.lfEscapement, f.lfOrientation, f.lfWeight })
                w.u16(static_cast<uint32_t>(v) & 0xFFFF);
            for (BYTE b : { f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision, f.lfClipPrecision,
                     f.lfQuality, f.lfPitchAndFamily })
                w.u8(b);
            std::u16string face;
            // Stops at the terminator or at the end of the array, so a name that fills the array
            // without a terminator is not overrun.
            for (int i = 0; i < LF_FACESIZE && f.lfFaceName[i]; ++i)
                face.push_back(f.lfFaceName[i]);
            std::string ansi = toAnsi(face);
            // The name field has a fixed width of 32 bytes: shorter names are filled with zeros,
            // longer ones are cut, and the last byte is forced to zero so that a terminator is
            // present.
            ansi.resize(32, '\0');
            ansi[31] = '\0';
            w.bytes(ansi.data(), 32);
        }
        break;
    }
    case Op::SelectObject:
        // Negative numbers stand for stock objects, which this form has no way to select here, so
        // such a record fails the write. The enhanced form does encode them.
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
        // The four edges go out in reverse order, r.d first and r.a last, matching how box() reads
        // them back.
        ok = fits16(r.a) && fits16(r.b) && fits16(r.c) && fits16(r.d) && words(function, { r.d, r.c, r.b, r.a });
        break;
    }
    case Op::RoundRect:
        ok = fits16(r.a) && fits16(r.b) && fits16(r.c) && fits16(r.d) && fits16(r.e) && fits16(r.f)
            && words(kMetaRoundRect, { r.f, r.e, r.d, r.c, r.b, r.a });
        break;
    case Op::SetPixel:
        // The colour's two words come before the position, which is again stored with r.b ahead of
        // r.a.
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
        // The count is stored in one word, so more than 32767 points cannot be written.
        ok = r.points.size() <= 0x7FFF;
        for (const POINT& p : r.points)
            ok = ok && fits16(p.x) && fits16(p.y);
        if (ok) {
            MetaRecordWriter rec(w, r.op == Op::Polygon ? kMetaPolygon : kMetaPolyline);
            w.u16(static_cast<uint32_t>(r.points.size()));
            // Points keep the order x, then y, unlike the reversed single parameters of the other
            // records.
            for (const POINT& p : r.points) {
                w.u16(static_cast<uint32_t>(p.x) & 0xFFFF);
                w.u16(static_cast<uint32_t>(p.y) & 0xFFFF);
            }
        }
        break;
    }
    case Op::PolyPolygon: {
        // Both the number of polygons and the points in each must fit a word. The layout is the
        // polygon count, then the counts, then all points in one run.
        ok = r.points.size() <= 0x7FFF && r.counts.size() <= 0x7FFF;
        for (const POINT& p : r.points)
            ok = ok && fits16(p.x) && fits16(p.y);
        for (INT n : r.counts)
            ok = ok && n >= 0 && n <= 0x7FFF;
        if (ok) {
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
        // Converted first because the record stores the length in bytes, which may differ from the
        // number of UTF-16 units.
        const std::string ansi = toAnsi(r.text);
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
            // The extended record serves plain text as well: without ETO_OPAQUE or ETO_CLIPPED the
            // rectangle is left out, and the reader uses the same two flags to decide whether to
            // expect it.
            MetaRecordWriter rec(w, kMetaExtTextOut);
            w.u16(static_cast<uint32_t>(r.b) & 0xFFFF);
            w.u16(static_cast<uint32_t>(r.a) & 0xFFFF);
            w.u16(static_cast<uint32_t>(ansi.size()));
            w.u16(r.options & 0xFFFF);
            if (withRect) {
                for (int32_t v : { r.rect.left, r.rect.top, r.rect.right, r.rect.bottom })
                    w.u16(static_cast<uint32_t>(v) & 0xFFFF);
            }
            w.bytes(ansi.data(), ansi.size());
            // Text of odd length needs a filler byte so that the widths start on a word. With 5
            // bytes of text the widths begin 6 bytes after the text's start.
            w.padTo(2);
            if (widths) {
                for (INT v : r.widths)
                    w.u16(static_cast<uint32_t>(v) & 0xFFFF);
            }
        }
        break;
    }
    case Op::StretchDib: {
        // All eight coordinates and the DIB are checked before the record is opened; an empty or
        // damaged DIB fails the write.
        ok = fits16(r.a) && fits16(r.b) && fits16(r.c) && fits16(r.d) && fits16(r.e) && fits16(r.f) && fits16(r.g)
            && fits16(r.h) && checkedDibSize(r.dib.data(), r.dib.size()).has_value();
        if (ok) {
            MetaRecordWriter rec(w, kMetaStretchDib);
            w.u32(r.rop);
            w.u16(DIB_RGB_COLORS);
            // Source size and source position go first, then destination size and position, each
            // pair reversed. With the raster operation and the usage word this makes 11 words
            // before the DIB.
            for (int32_t v : { r.h, r.g, r.f, r.e, r.d, r.c, r.b, r.a })
                w.u16(static_cast<uint32_t>(v) & 0xFFFF);
            w.bytes(r.dib.data(), r.dib.size());
        }
        break;
    }
    }
    // Reached after the record helper was destroyed, so the padding is already counted. A failed
    // record does not affect the maximum.
    if (ok && w.size() > before)
        maxWords = std::max(maxWords, (w.size() - before) / 2);
    return ok;
}

// Object slots as the 16-bit form hands them out: each new object takes
// the lowest free slot.
class SlotTable {
public:
    // Returns the lowest free number and grows the table only if none is free. After taking 0, 1
    // and 2 and releasing 1, the next call returns 1 and the one after it 3.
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
    // The range test comes first, so a negative or oversized number from a file is simply not
    // live.
    bool live(int slot) const { return slot >= 0 && static_cast<size_t>(slot) < m_used.size() && m_used[slot]; }
    void release(int slot)
    {
        if (live(slot))
            m_used[slot] = false;
    }
    // Counts slots ever used, not those live now, because releasing does not shrink the table.
    int size() const { return static_cast<int>(m_used.size()); }

private:
    std::vector<bool> m_used;
};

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
constexpr uint32_t kEmrSignature = 0x464D4520;
constexpr size_t kEmrHeaderSize = 88;
// Set in a select record's index when the rest of the number names a stock object instead of a
// slot.
constexpr uint32_t kStockObjectFlag = 0x80000000;
// The wide font layout: five 32-bit values, eight single bytes and 32 UTF-16 units, 20 + 8 + 64.
constexpr size_t kLogFontSize = 92;

// Frames one enhanced record: type and a zero size at construction, padding and the real size at
// destruction. As with the 16-bit helper, scope decides where the record ends, so nothing else may
// be appended while it is alive unless it belongs to the record.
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
        // Pads to 4 bytes before measuring. The size is in bytes here and includes the 8-byte
        // head, and it stays a multiple of 4 because the record began on one.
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

// Smallest rectangle holding the points, with right and bottom inclusive: points (1, 5) and (4, 2)
// give 1, 2, 4, 5. No points give 0, 0, -1, -1, an empty rectangle in inclusive terms.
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

// Appends one record in the enhanced form. It has no failure result, and coordinates need no range
// test because the fields are 32 bits wide. The parameters keep their natural order, r.a first.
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
        // Object indices in the file start at 1, since index 0 is reserved, so slot 0 is stored as
        // 1. The readers take the one off again.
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
            const size_t bitsSize = dibStride(width, dr.u16(14)) * static_cast<size_t>(height < 0 ? -height : height);
            // Everything ahead of the bits: header, masks if present, and colour table. It is
            // found by subtraction so that it always agrees with the size check.
            const size_t infoSize = *dibSize - bitsSize;
            EmrWriter rec(w, r.brush.lbStyle == BS_PATTERN ? kEmrCreateMonoBrush : kEmrCreateDibPatternBrushPt);
            w.s32(r.a + 1);
            w.u32(DIB_RGB_COLORS);
            // The head of 8 bytes and six 32-bit fields come to 32. For a 1-bit pattern of 8 by 8,
            // infoSize is 40 + 8 = 48, the bits start at 80, take 4 * 8 = 32 bytes and end the
            // record at 112.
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
        // All 32 units are written, the last one as zero, which keeps the layout at a fixed size
        // and the name terminated.
        for (int i = 0; i < LF_FACESIZE; ++i)
            w.u16(i < LF_FACESIZE - 1 ? f.lfFaceName[i] : 0);
        break;
    }
    case Op::SelectObject:
        // Maps -1 to stock object 0, -2 to stock object 1 and so on, with the flag in the top bit;
        // -6 becomes 0x80000005. Slots from 0 up get the usual shift by one.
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
    case Op::PatBlt: {
        EmrWriter rec(w, kEmrBitBlt);
        // Bounds are inclusive, hence the minus one: a start of 10 and a width of 5 give a right
        // edge of 14.
        writeRect(w, RECT { r.a, r.b, r.a + r.c - 1, r.b + r.d - 1 });
        for (int32_t v : { r.a, r.b, r.c, r.d })
            w.s32(v);
        w.u32(r.rop);
        w.s32(0); // source x, y
        w.s32(0);
        // The source transform is left neutral, since a pattern copy has no source bitmap.
        const float identity[6] = { 1, 0, 0, 1, 0, 0 };
        w.bytes(identity, sizeof identity);
        // Two of these six zeros are the bitmap sizes that the reader tests to recognise a plain
        // pattern copy.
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
        // The total number of points is stored next to the number of polygons, and the reader
        // later compares it with the sum of the counts.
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
        // An empty inclusive rectangle, so the record claims no bounds for the text.
        writeRect(w, RECT { 0, 0, -1, -1 });
        w.u32(1); // compatible graphics mode
        const float scale = 0;
        w.bytes(&scale, 4);
        w.bytes(&scale, 4);
        w.s32(r.a);
        w.s32(r.b);
        w.u32(static_cast<uint32_t>(r.text.size()));
        // The record head of 8, the bounds of 16, the mode and two scales of 12 and the text
        // fields of 40 bytes add up to 76.
        const uint32_t stringOffset = 76;
        // The string's size rounded up to 4, which must match the padTo below: 3 characters take 6
        // bytes, rounded to 8, so the widths start at 76 + 8 = 84.
        const uint32_t textBytes = static_cast<uint32_t>((r.text.size() * 2 + 3) / 4 * 4);
        w.u32(stringOffset);
        w.u32(r.options);
        writeRect(w, r.rect);
        // Zero says that no widths follow; the reader skips them on that value.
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
        // Destination position, source position and source size come here; the destination size
        // r.c and r.d follows only after the raster operation.
        for (int32_t v : { r.a, r.b, r.e, r.f, r.g, r.h })
            w.s32(v);
        // All fixed fields end at byte 80, counted from the start of the record. With an info part
        // of 48 bytes, the bits are announced at 128.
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
    // The reader checks a record's size against this before it touches a field, so its
    // fixed-offset reads need no tests of their own. Anyone who reads a further field of a record
    // must raise its value here. Parts of variable length are checked separately.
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
        // The head and the object index take 12 bytes, followed by the full wide font layout.
        return 12 + kLogFontSize;
    default:
        // Records not listed need just their type and size, which is enough to step over them.
        return 8;
    }
}

// Decodes either font layout into a zeroed LOGFONTW: five numbers of 4 or 2 bytes, eight single
// bytes, then the face name. There are no bounds checks, so the caller provides 92 bytes for the
// wide layout, or a 50-byte copy for the narrow one.
LOGFONTW readLogFont(const Reader& in, size_t at, bool wide)
{
    LOGFONTW f {};
    if (wide) {
        f.lfHeight = in.s32(at);
        f.lfWidth = in.s32(at + 4);
        f.lfEscapement = in.s32(at + 8);
        f.lfOrientation = in.s32(at + 12);
        f.lfWeight = in.s32(at + 16);
        at += 20;
    } else {
        f.lfHeight = in.s16(at);
        f.lfWidth = in.s16(at + 2);
        f.lfEscapement = in.s16(at + 4);
        f.lfOrientation = in.s16(at + 6);
        f.lfWeight = in.s16(at + 8);
        at += 10;
    }
    const uint8_t* b = in.at(at);
    f.lfItalic = b[0];
    f.lfUnderline = b[1];
    f.lfStrikeOut = b[2];
    f.lfCharSet = b[3];
    f.lfOutPrecision = b[4];
    f.lfClipPrecision = b[5];
    f.lfQuality = b[6];
    f.lfPitchAndFamily = b[7];
    at += 8;
    if (wide) {
        // Copies all but the last unit, which stays zero from the initialisation and ends the
        // name.
        for (int i = 0; i < LF_FACESIZE - 1; ++i)
            f.lfFaceName[i] = in.u16(at + size_t { 2 } * i);
    } else {
        size_t n = 0;
        // Looks at no more than 31 bytes of the 32-byte field, so a name without a terminator does
        // not run past it.
        while (n < 31 && in.at(at)[n])
            ++n;
        const std::u16string face = fromAnsi(in.at(at), n);
        for (size_t i = 0; i < face.size() && i < LF_FACESIZE - 1; ++i)
            f.lfFaceName[i] = face[i];
    }
    return f;
}

} // namespace

// Writes an 18-byte header with two fields left open, the records, and the end record, then
// patches the open fields. One record that cannot be expressed in 16 bits gives an empty result
// rather than a partial file.
std::vector<uint8_t> writeWindowsMetafile(const Picture& picture)
{
    Writer w;
    w.u16(1); // in memory
    w.u16(9); // header words
    w.u16(0x300); // version
    w.u32(0); // size in words, below
    // Limited to what a word can hold. The readers check created slots against this number.
    w.u16(static_cast<uint32_t>(std::min(picture.slots, 0xFFFF)));
    w.u32(0); // largest record, below
    w.u16(0);
    // Starts at the size of the end record, which is three words and does not pass through
    // writeMetaRecord.
    size_t maxWords = 3;
    for (const Record& r : picture.records) {
        if (!writeMetaRecord(w, r, maxWords))
            return {};
    }
    // The end record is a bare head: three words in a 32-bit size and a 16-bit function number.
    w.u32(3);
    w.u16(kMetaEof);
    // Offset 6 follows three words and takes the file size in words; offset 12 follows the slot
    // count and takes the largest record.
    w.put32At(6, static_cast<uint32_t>(w.size() / 2));
    w.put32At(12, static_cast<uint32_t>(maxWords));
    return w.take();
}

// Writes the 88-byte header, the records and an end record, then patches the byte and record
// totals at offsets 48 and 52. The header is a multiple of 4 bytes, which puts the first record on
// the alignment that padding relies on.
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
    // One more than the slots, because the reserved index 0 is counted too.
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
        // The inner scope closes the end record before the totals are taken. Without it the total
        // would be read before the record's size is patched. The final value repeats the record's
        // own size, 8 + 12 = 20.
        EmrWriter rec(w, kEmrEof);
        w.u32(0);
        w.u32(16);
        w.u32(20);
    }
    w.put32At(48, static_cast<uint32_t>(w.size()));
    // The extra two are the header, which counts as a record, and the end record.
    w.put32At(52, static_cast<uint32_t>(picture.records.size() + 2));
    return w.take();
}

// Parses the 16-bit form into a Picture. The file size and largest record in the header are not
// relied on; the walk is bounded by length and ends at the end record. Slots are not stored in
// create records, so they are worked out here in file order.
std::optional<Picture> readWindowsMetafile(const uint8_t* bytes, size_t length)
{
    Reader in(bytes, length);
    // A null pointer or fewer than 18 bytes ends here, before any header field is read.
    if (!bytes || !in.has(0, kMetaHeaderSize))
        return std::nullopt;
    const uint16_t type = in.u16(0);
    const uint16_t version = in.u16(4);
    if ((type != 1 && type != 2) || in.u16(2) != 9 || (version != 0x100 && version != 0x300))
        return std::nullopt;
    // Zero turns the slot limit off; any other value caps the numbers that create records may
    // receive.
    const int declaredSlots = in.u16(10);
    Picture picture;
    SlotTable slots;
    size_t at = kMetaHeaderSize;
    for (;;) {
        if (!in.has(at, kMetaRecordHead))
            return std::nullopt; // no end record
        const uint64_t words = in.u32(at);
        const uint16_t function = in.u16(at + 4);
        // Fewer than three words could not hold the head, and a size of zero would keep the loop
        // in place for ever. The second test makes the whole record readable.
        if (words < 3 || !in.has(at, static_cast<size_t>(words) * 2))
            return std::nullopt;
        const size_t size = static_cast<size_t>(words) * 2;
        // Parameter words after the head: a record of 5 words leaves 5 - 3 = 2.
        const size_t params = (size - kMetaRecordHead) / 2;
        const size_t p = at + kMetaRecordHead;
        // Sign-extends, so counts and flags that may use the top bit are cast back to uint16_t or
        // read with u16. Check with need() before calling it.
        auto word = [&](size_t i) { return in.s16(p + 2 * i); };
        auto need = [&](size_t n) { return params >= n; };
        if (function == kMetaEof)
            break;
        Record r;
        bool known = true;
        bool ok = true;
        // The file holds r.b first, so word 1 goes to r.a. On a short record the helper only
        // clears ok, and the record is refused after the switch.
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
        // Undoes the reversed order: the words 40, 30, 20, 10 become r.a = 10, r.b = 20, r.c = 30,
        // r.d = 40.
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
        // Claims the next slot for a created object. It must run for each create record, even for
        // kinds that are not drawn, or the numbers used by later select and delete records would
        // shift.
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
            // Read unsigned, unlike the values that go through single().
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
            // The length is tested before create, so a short record does not claim a slot. The
            // colour starts at byte 6, behind the style and the two width words.
            ok = need(5) && create(Op::CreatePen);
            if (ok) {
                r.pen.lopnStyle = in.u16(p);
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
            ok = need(9) && create(Op::CreateFont);
            if (ok) {
                // The face name may be shorter than 32 bytes; read what is there.
                std::vector<uint8_t> copy(in.at(p), in.at(p) + params * 2);
                // Brings the copy to exactly 50 bytes, filling a short name with zeros and cutting
                // surplus, as readLogFont reads without checks. The need(9) test above covers the
                // 18 bytes before the name.
                copy.resize(18 + 32, 0);
                r.font = readLogFont(Reader(copy.data(), copy.size()), 0, false);
            }
            break;
        case kMetaDibCreatePatternBrush: {
            // A two-tone or colour pattern in RGB colours; any other form
            // is kept as a hollow brush like the objects below.
            ok = create(Op::CreateBrush);
            // Hollow until the bits are accepted. The slot is already taken, so leaving early
            // still keeps the numbering.
            r.brush.lbStyle = BS_NULL;
            // Only a refused slot fails the read here; a short record or another colour usage
            // leaves ok true and yields the hollow brush.
            if (!ok || !need(2) || in.u16(p + 2) != DIB_RGB_COLORS)
                break;
            const uint16_t style = in.u16(p);
            // Style and usage take 4 bytes, so the DIB may use the rest of the record. need(2)
            // keeps this subtraction from wrapping.
            const auto dibSize = checkedDibSize(in.at(p + 4), size - kMetaRecordHead - 4);
            if ((style == BS_PATTERN || style == BS_DIBPATTERN) && dibSize) {
                r.brush.lbStyle = style == BS_PATTERN ? BS_PATTERN : BS_DIBPATTERNPT;
                // Copies just the size that was computed, dropping padding at the end of the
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
            // Needs no parameters: the record's content is ignored and only its place in the slot
            // order matters.
            r.brush.lbStyle = BS_NULL;
            break;
        case kMetaSelectObject:
            single(Op::SelectObject);
            // A selection of a slot that was never created or is already deleted refuses the file.
            // The && order matters, as r.a is not set from the record if it was too short.
            ok = ok && slots.live(r.a);
            break;
        case kMetaDeleteObject:
            single(Op::DeleteObject);
            ok = ok && slots.live(r.a);
            // Frees the number for the next create record, which is how a 16-bit file reuses
            // slots.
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
                // The colour fills words 0 and 1, so the position starts at word 2, with r.b
                // first.
                r.colour = in.u32(p);
                r.b = word(2);
                r.a = word(3);
            }
            break;
        case kMetaPatBlt:
            ok = need(6);
            if (ok) {
                r.op = Op::PatBlt;
                // The raster operation fills words 0 and 1; size and position follow in reverse
                // order.
                r.rop = in.u32(p);
                r.d = word(2);
                r.c = word(3);
                r.b = word(4);
                r.a = word(5);
            }
            break;
        case kMetaPolygon:
        case kMetaPolyline: {
            // The cast undoes the sign extension of word(), so a count above 32767 stays positive
            // and is then tested against the record's size.
            const size_t n = need(1) ? static_cast<uint16_t>(word(0)) : 0;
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
            ok = need(1) && polygons >= 1 && need(1 + polygons);
            size_t total = 0;
            // The loop is skipped if the counts do not fit the record, since ok is already false.
            for (size_t i = 0; ok && i < polygons; ++i) {
                const INT n = static_cast<uint16_t>(word(1 + i));
                r.counts.push_back(n);
                total += static_cast<size_t>(n);
            }
            // One count word, one word per polygon, two per point: polygons of 3 and 4 points need
            // 1 + 2 + 14 = 17 words.
            ok = ok && need(1 + polygons + 2 * total);
            if (ok) {
                r.op = Op::PolyPolygon;
                for (size_t i = 0; i < total; ++i)
                    r.points.push_back(POINT { word(1 + polygons + 2 * i), word(2 + polygons + 2 * i) });
            }
            break;
        }
        case kMetaTextOut: {
            const size_t count = need(1) ? static_cast<uint16_t>(word(0)) : 0;
            const size_t textWords = (count + 1) / 2;
            // The position comes after the text, so its offset depends on the padded length: 5
            // bytes of text fill words 1 to 3, r.b is word 4 and r.a word 5, and 6 words are
            // needed.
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
            size_t next = 4;
            // The rectangle is present only with one of these flags; without them the text starts
            // at word 4 instead of word 8.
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
            // Nothing in the record says whether widths follow, so it is judged by the room left.
            // With 3 bytes of text and no rectangle, the text ends at word 6 and widths are read
            // if there are at least 9 words.
            if (params >= next + count && count) {
                for (size_t i = 0; i < count; ++i)
                    r.widths.push_back(word(next + i));
            }
            break;
        }
        case kMetaStretchDib: {
            // Eleven words cover the raster operation, the usage and eight coordinates, which puts
            // the DIB 22 bytes into the parameters.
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
            const size_t dibAt = p + 22;
            // The DIB may reach up to the end of this record but not into the next one.
            const auto dibSize = checkedDibSize(in.at(dibAt), at + size - dibAt);
            ok = dibSize.has_value() && in.u16(p + 4) == DIB_RGB_COLORS;
            if (ok)
                r.dib.assign(in.at(dibAt), in.at(dibAt) + *dibSize);
            break;
        }
        default:
            known = false; // records this player does not draw are passed over
            break;
        }
        // The helpers and cases above only clear ok; this is the one place that turns it into a
        // refusal of the whole file.
        if (!ok)
            return std::nullopt;
        if (known)
            picture.records.push_back(std::move(r));
        at += size;
    }
    // The highest number of slots ever used, taken from the records and not from the header's
    // count.
    picture.slots = slots.size();
    return picture;
}

// Parses the enhanced form into a Picture. Create records carry their own index here, so no slot
// is worked out, but a table of live slots still checks that select and delete refer to something
// created before.
std::optional<Picture> readEnhancedMetafile(const uint8_t* bytes, size_t length)
{
    Reader in(bytes, length);
    if (!bytes || !in.has(0, kEmrHeaderSize) || in.u32(0) != kEmrHeader || in.u32(40) != kEmrSignature)
        return std::nullopt;
    const size_t headerSize = in.u32(4);
    const size_t total = in.u32(48);
    // The header may be longer than 88 bytes, and its stated size says where the records start.
    // The stated total may be smaller than the buffer but not larger.
    if (headerSize < kEmrHeaderSize || headerSize % 4 || total > length || total < headerSize)
        return std::nullopt;
    Picture picture;
    picture.enhanced = true;
    picture.bounds = RECT { in.s32(8), in.s32(12), in.s32(16), in.s32(20) };
    picture.frame = RECT { in.s32(24), in.s32(28), in.s32(32), in.s32(36) };
    const int handles = in.u16(56);
    // Takes off the reserved index 0, so a header with 5 handles gives slots 0 to 3.
    picture.slots = handles > 0 ? handles - 1 : 0;
    picture.devicePixels = SIZE { in.s32(72), in.s32(76) };
    picture.deviceMillimetres = SIZE { in.s32(80), in.s32(84) };
    // A second reader limited to the stated total, so bytes that follow the metafile in the buffer
    // are never taken for records.
    const Reader records(bytes, total);
    std::vector<bool> live(static_cast<size_t>(picture.slots), false);
    // Turns a file index into a slot, refusing index 0 and anything above the header's handle
    // count. Create records pass false, so an index may be created again while it is still live.
    auto slotOf = [&](uint32_t index, bool mustLive) -> std::optional<int> {
        if (index == 0 || index > static_cast<uint32_t>(picture.slots))
            return std::nullopt;
        if (mustLive && !live[index - 1])
            return std::nullopt;
        return static_cast<int>(index - 1);
    };
    size_t at = headerSize;
    for (;;) {
        if (!records.has(at, 8))
            return std::nullopt;
        const uint32_t type = records.u32(at);
        const size_t size = records.u32(at + 4);
        // The size must hold the head, be a multiple of 4, lie in the file and reach the minimum
        // for its type. After this the fixed fields can be read directly, and the walk advances by
        // at least 8 bytes.
        if (size < 8 || size % 4 || !records.has(at, size) || size < emrMinimum(type))
            return std::nullopt;
        if (type == kEmrEof)
            break;
        const size_t p = at + 8;
        // The i-th signed 32-bit parameter after the head. Records with bounds have those in 0 to
        // 3, so their own values begin at 4.
        auto v = [&](size_t i) { return records.s32(p + 4 * i); };
        Record r;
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
            // Marked before the details are read; nothing after this point in the case can fail.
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
                // The font starts behind the object index, and the minimum size for this type
                // covers all 92 bytes.
                r.font = readLogFont(records, p + 4, true);
            }
            break;
        }
        case kEmrCreateMonoBrush:
        case kEmrCreateDibPatternBrushPt: {
            const auto slot = slotOf(records.u32(p), false);
            // Offsets count from the start of the record, not from its parameters. They are held
            // in 64 bits, and each size is compared with the space left after its offset so that
            // no sum can wrap.
            const uint64_t infoAt = records.u32(p + 8);
            const uint64_t infoSize = records.u32(p + 12);
            const uint64_t bitsAt = records.u32(p + 16);
            const uint64_t bitsSize = records.u32(p + 20);
            ok = slot.has_value() && records.u32(p + 4) == DIB_RGB_COLORS && infoAt <= size && infoSize <= size - infoAt
                && bitsAt <= size && bitsSize <= size - bitsAt;
            if (!ok)
                break;
            live[*slot] = true;
            r.op = Op::CreateBrush;
            r.a = *slot;
            // The record type alone tells a two-tone pattern from a colour one, and the writer
            // picks the type from this style.
            r.brush.lbStyle = type == kEmrCreateMonoBrush ? BS_PATTERN : BS_DIBPATTERNPT;
            r.dib.assign(records.at(at + infoAt), records.at(at + infoAt) + infoSize);
            // Header part and bits may lie apart in the record; joining them gives the packed DIB
            // that the rest of the code expects in r.dib.
            r.dib.insert(r.dib.end(), records.at(at + bitsAt), records.at(at + bitsAt) + bitsSize);
            // The joined bytes are checked as one DIB, then trimmed to the size its header calls
            // for. If they are too few, the file is refused.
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
                // The inverse of the writer's mapping: stock object 5 becomes -6, so stock objects
                // never collide with slots, which start at 0.
                r.a = -1 - static_cast<int32_t>(stock);
            } else {
                const auto slot = slotOf(index, true);
                ok = slot.has_value();
                // The fallback of 0 is never used as a result, since ok is false in that case and
                // the read stops.
                r.a = slot.value_or(0);
            }
            break;
        }
        case kEmrDeleteObject: {
            const auto slot = slotOf(records.u32(p), true);
            ok = slot.has_value();
            if (ok) {
                // A second delete or a later select of the same index is refused until it is
                // created again.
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
            r.op = Op::PatBlt;
            // Values 0 to 3 are the bounds, which are not kept, because the writer works them out
            // again.
            r.a = v(4);
            r.b = v(5);
            r.c = v(6);
            r.d = v(7);
            r.rop = records.u32(p + 32);
            break;
        case kEmrPolygon:
        case kEmrPolyline: {
            const uint64_t n = records.u32(p + 16);
            // The fixed part is 28 bytes and each point takes 8, so a record of 52 bytes can hold
            // at most 3 points. Dividing the space avoids multiplying a count that comes from the
            // file.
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
            // The order of the tests matters: the polygon count is known to fit before 4 *
            // polygons is subtracted, so the subtraction cannot wrap.
            ok = polygons >= 1 && polygons <= (size - 32) / 4 && points <= (size - 32 - 4 * polygons) / 8;
            uint64_t sum = 0;
            for (size_t i = 0; ok && i < polygons; ++i) {
                const int32_t n = records.s32(p + 24 + 4 * i);
                // A negative count ends the loop and refuses the file, so the huge value it adds
                // to the sum is never used.
                ok = n >= 0;
                sum += static_cast<uint64_t>(n);
                r.counts.push_back(n);
            }
            // The counts must use up the points exactly, so a player can step through them polygon
            // by polygon without running out.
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
            // The bounds, the mode and two scales take 16 + 4 + 8 = 28 bytes and are skipped.
            const size_t t = p + 28; // the text part
            r.op = Op::TextOut;
            r.a = records.s32(t);
            r.b = records.s32(t + 4);
            const uint64_t count = records.u32(t + 8);
            const uint64_t textAt = records.u32(t + 12);
            r.options = records.u32(t + 16);
            r.rect = RECT { records.s32(t + 20), records.s32(t + 24), records.s32(t + 28), records.s32(t + 32) };
            const uint64_t dxAt = records.u32(t + 36);
            // Testing count against the record size first keeps the products small. The text may
            // stand anywhere in the record; its offset is taken from the file, not assumed to be
            // 76.
            ok = count <= size && textAt <= size && count * 2 <= size - textAt;
            if (ok) {
                for (size_t i = 0; i < count; ++i)
                    r.text.push_back(static_cast<char16_t>(records.u16(at + textAt + 2 * i)));
            }
            // Widths are optional, and an offset of zero means none. If there is an offset, one
            // 32-bit width per character must fit in the record.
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
            // The source position and size come directly after the destination position; the
            // destination size is stored last, in values 16 and 17.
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
            // Both parts must lie inside this record. The usage must be DIB_RGB_COLORS because the
            // writers store that value for every DIB.
            ok = records.u32(p + 56) == DIB_RGB_COLORS && infoAt <= size && infoSize <= size - infoAt && bitsAt <= size
                && bitsSize <= size - bitsAt;
            if (ok) {
                // Packs the two parts into one block, as for pattern brushes, then checks it and
                // drops anything beyond the computed size.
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
            // Types without a case are stepped over by their size and leave no entry in the
            // picture, so writing it again does not bring them back.
            known = false;
            break;
        }
        if (!ok)
            return std::nullopt;
        if (known)
            picture.records.push_back(std::move(r));
        // The size was checked as a multiple of 4 within the total, so the next record starts
        // aligned and not beyond the end.
        at += size;
    }
    return picture;
}

} // namespace vx::gdi::metafile
