// Reading a report: container, inflating, the page list with its settings
// row, the font and page-setup lists and each page's item list. Every
// offset, length, count and row number is checked before it is used.

#include "report_data.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/byte_order.h"
#include "tulbgui/uncompress.h"
#include "tulbmain/crb.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vx/win_print.h"

namespace plintor {

namespace {

// A list this reader made or copied, freed when it goes.
class OwnedList {
public:
    OwnedList() = default;
    ~OwnedList() { release(); }
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
    // Does nothing unless the list was marked as held, and clears the mark, so a second call has
    // no effect. Copying is disabled so that two objects never release the same list.
    void release()
    {
        if (m_held)
            m_list = qnil;
        m_held = false;
    }
    EXTqlist& list() { return m_list; }
    // Must follow every filling of list(); without the mark, release() leaves the list alone.
    void held() { m_held = true; }

private:
    EXTqlist m_list;
    bool m_held = false;
};

bool unflatten(const uint8_t* data, size_t length, OwnedList& out)
{
    // The limit also keeps the length within the list constructor's signed type.
    if (length == 0 || length > static_cast<size_t>(kMaxReportLength))
        return false;
    qshort err = 0;
    EXTqlist list(const_cast<qbyte*>(data), static_cast<qlong>(length), &err);
    out.list() = EXTqlist(list.getLstPtr());
    // Marked before the error is looked at, so that whatever was made from damaged data is
    // released as well.
    out.held();
    return err == 0;
}

ffttype typeOf(EXTfldval& value)
{
    ffttype type = fftNone;
    value.getType(type, nullptr);
    return type;
}

// A column the list doesn't have reads as 0, so shorter lists are accepted and callers needn't
// check the column count.
int32_t integer(EXTqlist& list, qlong row, qshort column)
{
    if (column > list.colCnt())
        return 0;
    EXTfldval cell;
    list.getColVal(row, column, cell);
    return static_cast<int32_t>(cell.getLong());
}

std::u32string text(EXTfldval& cell)
{
    const qlong n = cell.getCharLen();
    if (n <= 0)
        return {};
    // The buffer is sized from the reported length, but only the characters actually delivered are
    // copied out.
    std::vector<qulong> chars(static_cast<size_t>(n));
    qlong got = 0;
    cell.getChar(n, chars.data(), got, 0);
    std::u32string out;
    for (qlong i = 0; i < got; ++i)
        out.push_back(static_cast<char32_t>(chars[static_cast<size_t>(i)]));
    return out;
}

// A list value held in a column, as the caller's own copy.
bool nestedList(EXTqlist& list, qlong row, qshort column, OwnedList& out)
{
    if (column > list.colCnt())
        return false;
    EXTfldval cell;
    list.getColVal(row, column, cell);
    if (typeOf(cell) != fftList || cell.isNull())
        return false;
    cell.getList(&out.list(), qtrue);
    // Marked before the column test below, so a copy that turns out unusable is still released.
    out.held();
    // An unset list cell reads as a list without columns.
    return out.list().getLstPtr() != nullptr && out.list().colCnt() > 0;
}

void readSetup(EXTqlist& list, qlong row, PageSetup& setup)
{
    // Serves both the report's settings row and the rows of the setup list. Column 2 says which of
    // columns 3 to 9 count, one bit each: 66 is 64 + 2, so the paper size is taken from column 4
    // and the copies from column 9. Values without their bit keep their defaults.
    const int32_t fields = integer(list, row, 2) & 0x7F;
    setup.fields |= static_cast<uint8_t>(fields);
    if (fields & 1)
        setup.orientation = static_cast<int16_t>(integer(list, row, 3));
    if (fields & 2)
        setup.paperSize = static_cast<int16_t>(integer(list, row, 4));
    if (fields & 4)
        setup.paperLength = integer(list, row, 5);
    if (fields & 8)
        setup.paperWidth = integer(list, row, 6);
    if (fields & 16)
        setup.scale = static_cast<int16_t>(integer(list, row, 7));
    if (fields & 32)
        setup.scale2 = static_cast<int16_t>(integer(list, row, 8));
    if (fields & 64)
        setup.copies = static_cast<int16_t>(integer(list, row, 9));
}

// The pen: a row value, as the server stores it, or a list whose first line
// is the pen. Columns: style, width, pattern, colour and four border values.
void readPen(EXTqlist& items, qlong row, Pen& pen)
{
    // Without a usable pen column the pen keeps its defaults; that is not an error.
    if (items.colCnt() < 18)
        return;
    int32_t fields[8] = {};
    EXTfldval cell;
    items.getColVal(row, 18, cell);
    if (typeOf(cell) == fftRow && !cell.isNull()) {
        // The caller's own copy of the row, destroyed here.
        crbtype* copy = cell.getCrbRef(qtrue);
        if (!copy)
            return;
        const qshort columns = CRBgetIndexCount(copy);
        // A row with fewer than eight columns leaves the remaining values at 0.
        for (qshort c = 1; c <= 8 && c <= columns; ++c)
            fields[c - 1] = static_cast<int32_t>(CRBgetLong(copy, c));
        CRBdestroy(copy);
    } else {
        OwnedList nested;
        if (!nestedList(items, row, 18, nested) || nested.list().rowCnt() < 1)
            return;
        for (qshort c = 1; c <= 8; ++c)
            fields[c - 1] = integer(nested.list(), 1, c);
    }
    pen.style = static_cast<int16_t>(fields[0]);
    pen.width = static_cast<int16_t>(fields[1]);
    pen.pattern = static_cast<uint16_t>(fields[2]);
    pen.colour = static_cast<uint32_t>(fields[3]);
    // Values 5 to 7 are narrowed to 16 bits, while the eighth goes to border4 with its full width.
    for (int i = 0; i < 3; ++i)
        pen.border[i] = static_cast<int16_t>(fields[4 + i]);
    pen.border4 = fields[7];
}

bool readItems(EXTqlist& list, std::vector<Item>& items)
{
    const qlong rows = list.rowCnt();
    // A negative count would become a huge size in the reserve below.
    if (rows < 0)
        return false;
    items.reserve(static_cast<size_t>(rows));
    for (qlong row = 1; row <= rows; ++row) {
        Item item;
        item.kind = integer(list, row, 2);
        item.options = integer(list, row, 3);
        item.mode = integer(list, row, 4);
        item.part = static_cast<int16_t>(integer(list, row, 6));
        item.page = static_cast<int16_t>(integer(list, row, 7));
        item.rect
            = Rect { integer(list, row, 8), integer(list, row, 9), integer(list, row, 10), integer(list, row, 11) };
        if (list.colCnt() >= 12) {
            EXTfldval value;
            list.getColVal(row, 12, value);
            // The meaning of column 12 depends on the kind: picture bytes for 52, text for 101 and
            // 102. Other kinds leave both members empty.
            if (item.kind == 52) {
                const qlong n = value.getBinLen();
                if (n > 0 && n <= kMaxReportLength) {
                    item.picture.resize(static_cast<size_t>(n));
                    qlong got = 0;
                    value.getBinary(n, item.picture.data(), got);
                    // Shrinks the picture to the bytes really delivered, so no padding is taken
                    // for picture data.
                    item.picture.resize(static_cast<size_t>(std::clamp<qlong>(got, 0, n)));
                }
            } else if (item.kind == 101 || item.kind == 102) {
                item.text = text(value);
            }
        }
        item.fillPattern = static_cast<uint16_t>(integer(list, row, 15));
        item.fillBack = static_cast<uint32_t>(integer(list, row, 16));
        item.fillFore = static_cast<uint32_t>(integer(list, row, 17));
        readPen(list, row, item.pen);
        item.font = integer(list, row, 19);
        item.fontSize = integer(list, row, 20);
        item.textColour = static_cast<uint32_t>(integer(list, row, 21));
        item.textStyle = integer(list, row, 22) & 0xFF;
        item.justification = integer(list, row, 23);
        items.push_back(std::move(item));
    }
    return true;
}

void readFonts(EXTqlist& list, std::vector<FontRow>& fonts)
{
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        FontRow font;
        font.flags = integer(list, row, 1);
        OwnedList nested;
        if (nestedList(list, row, 3, nested) && nested.list().rowCnt() >= 1) {
            EXTqlist& inner = nested.list();
            if (inner.colCnt() >= 1) {
                EXTfldval name;
                inner.getColVal(1, 1, name);
                font.name = text(name);
            }
            font.number = integer(inner, 1, 2);
            font.size = integer(inner, 1, 3);
            font.style = integer(inner, 1, 4);
            font.justification = integer(inner, 1, 5);
            font.colour = static_cast<uint32_t>(integer(inner, 1, 6));
            font.charset = integer(inner, 1, 7);
            font.pitch = integer(inner, 1, 8);
        } else {
            // An unreadable row is still added, with flags 0 and default values. Leaving it out
            // would shift the rows after it, and fonts[i] would no longer belong to list row i +
            // 1.
            font.flags = 0;
        }
        fonts.push_back(std::move(font));
    }
}

int readPages(const uint8_t* data, size_t length, Report& out)
{
    // The data begins with "PRI2" and a four-byte big-endian offset to the page list, which runs
    // to the end. The length test comes first, as the eight header bytes are read right after it.
    if (length < 8 || std::memcmp(data, "PRI2", 4) != 0)
        return kInvalidReportData;
    const uint32_t offset = readU32BE(data + 4);
    if (offset < 8 || offset >= length)
        return kInvalidReportData;
    OwnedList pages;
    if (!unflatten(data + offset, length - offset, pages))
        return kInvalidReportData;
    EXTqlist& list = pages.list();
    // Every row but the last is a page, and the last holds the report's settings. A list with a
    // single row is therefore a valid report without pages.
    const qlong rows = list.rowCnt();
    if (rows < 1)
        return kInvalidReportData;

    // The settings row: the last one.
    readSetup(list, rows, out.settings);
    OwnedList fonts;
    OwnedList setups;
    // A missing or empty font or setup list is reported as kOutOfMemory, unlike the other format
    // errors. The setups have to be read before the pages, whose row numbers are checked against
    // them.
    if (!nestedList(list, rows, 16, fonts) || !nestedList(list, rows, 17, setups))
        return kOutOfMemory;
    readFonts(fonts.list(), out.fonts);
    for (qlong row = 1; row <= setups.list().rowCnt(); ++row) {
        PageSetup setup;
        readSetup(setups.list(), row, setup);
        out.setups.push_back(setup);
    }
    out.pageFrames = integer(list, rows, 18) != 0;

    for (qlong row = 1; row < rows; ++row) {
        Page page;
        page.extraParts = integer(list, row, 2);
        // Taken as unsigned, so values from 2^31 up don't turn negative, and held in 64 bits, so
        // the sum of offset and length below can't overflow.
        const int64_t itemOffset = static_cast<uint32_t>(integer(list, row, 4));
        const int64_t itemLength = static_cast<uint32_t>(integer(list, row, 5));
        if (page.extraParts < 0 || page.extraParts >= kMaxParts)
            return kInvalidReportData;
        if (itemLength <= 0 || itemOffset + itemLength > static_cast<int64_t>(length))
            return kInvalidReportData;
        page.top = integer(list, row, 6);
        for (int area = 0; area < 5; ++area) {
            // Five rectangles of four columns each: 7-10, 11-14, 15-18, 19-22 and 23-26. The setup
            // row follows in column 27.
            const qshort first = static_cast<qshort>(7 + area * 4);
            page.areas[area] = Rect { integer(list, row, first), integer(list, row, static_cast<qshort>(first + 1)),
                integer(list, row, static_cast<qshort>(first + 2)),
                integer(list, row, static_cast<qshort>(first + 3)) };
        }
        page.setupRow = integer(list, row, 27);
        // 0 means the report's own settings, and 1 up to the number of setups names a row of the
        // list. Printing indexes the setups with this number and depends on the check.
        if (page.setupRow < 0 || page.setupRow > static_cast<int32_t>(out.setups.size()))
            return kInvalidReportData;
        OwnedList items;
        if (!unflatten(data + itemOffset, static_cast<size_t>(itemLength), items)
            || !readItems(items.list(), page.items))
            return kInvalidReportData;
        out.pages.push_back(std::move(page));
    }
    return kOk;
}

} // namespace

int readReport(const uint8_t* data, size_t length, int64_t declaredLength, Report& out)
{
    // Cleared first, so a failed call never leaves an earlier report in out. It can leave a partly
    // read one, which callers must not use.
    out = Report {};
    if (!data || length == 0)
        return kInvalidReportData;
    if (declaredLength > kMaxReportLength)
        return kOutOfMemory;
    // Data with the header is read as it stands; without it the data is taken as compressed and
    // inflated to at most declaredLength bytes. If that fails, the final call gets the raw data
    // and rejects it for its missing header.
    const bool headed = length >= 8 && std::memcmp(data, "PRI2", 4) == 0;
    if (!headed && declaredLength > 0 && length <= static_cast<size_t>(kMaxReportLength)) {
        std::unique_ptr<uint8_t[]> inflated(new (std::nothrow) uint8_t[static_cast<size_t>(declaredLength)]);
        if (!inflated)
            return kOutOfMemory;
        qlong made = static_cast<qlong>(declaredLength);
        // made goes in as the buffer's size and comes back as the bytes produced. The buffer ends
        // with this block, so the report has to hold copies of its texts and pictures.
        if (GDIuncompress(inflated.get(), made, const_cast<qbyte*>(data), static_cast<qlong>(length)) && made > 0)
            return readPages(inflated.get(), static_cast<size_t>(made), out);
    }
    return readPages(data, length, out);
}

// An inch is 25400 micrometres. Half of that is added away from zero before dividing, so positive
// and negative values round alike: at 96 dpi 1000 becomes 108700 / 25400 = 4, and -1000 becomes
// -4.
int32_t toPixels(int64_t micrometres, int dpi)
{
    const int64_t scaled = micrometres * dpi;
    return static_cast<int32_t>(micrometres >= 0 ? (scaled + 12700) / 25400 : (scaled - 12700) / 25400);
}

// Rounds in the same way but doesn't undo toPixels exactly: at 96 dpi 1000 micrometres are 4
// pixels, and 4 pixels are 1058 micrometres. A resolution of zero or less gives 0 and avoids the
// division.
int32_t toMicrometres(int64_t pixels, int dpi)
{
    if (dpi <= 0)
        return 0;
    return static_cast<int32_t>(pixels >= 0 ? (pixels * 25400 + dpi / 2) / dpi : (pixels * 25400 - dpi / 2) / dpi);
}

Rect toPixels(const Rect& rect, int dpiX, int dpiY)
{
    Rect out;
    out.left = toPixels(rect.left, dpiX);
    out.top = toPixels(rect.top, dpiY);
    // right and bottom belong to the rectangle, hence the + 1 and - 1. Left 0 and right 25399 at
    // 96 dpi are 25400 micrometres, so 96 pixels and a right edge of 95. Scaling the width and not
    // the edge gives rectangles of equal width the same pixel width wherever they lie.
    out.right = out.left + toPixels(int64_t { rect.right } - rect.left + 1, dpiX) - 1;
    out.bottom = out.top + toPixels(int64_t { rect.bottom } - rect.top + 1, dpiY) - 1;
    return out;
}

int penPixels(const Pen& pen, int dpi)
{
    // A positive width is in points and a negative one in micrometres. At 600 dpi a width of 1 is
    // 353 micrometres or 8 pixels, and -500 is 12 pixels. The widening to 32 bits lets even -32768
    // be negated.
    const int32_t magnitude = pen.width < 0 ? -int32_t { pen.width } : pen.width;
    // One point is 352.777... micrometres.
    const int64_t micrometres = pen.width < 0 ? magnitude : (int64_t { magnitude } * 25400 + 36) / 72;
    // Even a width of 0 draws one pixel.
    return std::max(1, toPixels(micrometres, dpi));
}

// Gives the sheet in micrometres, with 0 by 0 meaning no known size. That is the answer for codes
// 69 to 253 and for a failed lookup, while codes below 1 or above 255 are treated as code 1.
void paperSize(int code, int32_t& width, int32_t& length)
{
    width = 0;
    length = 0;
    if (code == 254) {
        width = 355811;
        length = 279400;
        return;
    }
    if (code == 255) {
        width = 209761;
        length = 305011;
        return;
    }
    if (code >= 69 && code <= 253)
        return;
    if (code < 1 || code > 255)
        code = 1;
    LONG w = 0;
    LONG l = 0;
    if (vxPaperSize(code, &w, &l)) {
        width = w;
        length = l;
    }
}

bool pageRange(const std::u32string& textIn, int pageCount, int shownPage, std::vector<int>& pages)
{
    // Spaces and tabs are dropped, then the elements between commas are read in order. With six
    // pages, "2-4,o,7-5" gives 2, 3, 4, then 1, 3, 5, then 6, 5. Repeated pages are kept. After a
    // false result pages may hold earlier elements and must not be used.
    pages.clear();
    std::u32string range;
    for (char32_t c : textIn)
        if (c != U' ' && c != U'\t')
            range.push_back(c);
    if (range.empty()) {
        for (int page = 1; page <= pageCount; ++page)
            pages.push_back(page);
        return true;
    }
    size_t start = 0;
    while (start <= range.size()) {
        size_t end = range.find(U',', start);
        if (end == std::u32string::npos)
            end = range.size();
        std::u32string element = range.substr(start, end - start);
        start = end + 1;
        // Empty elements are skipped, so "1,,3" reads like "1,3".
        if (element.empty()) {
            if (end >= range.size())
                break;
            continue;
        }
        int filter = 0; // 1 odd, 2 even
        int first = 0;
        int last = 0;
        size_t at = 0;
        // A leading letter filters for odd or even pages or stands for the shown page. Numbers may
        // follow it: "o3-9" gives 3, 5, 7, 9.
        const char32_t letter = element[0];
        if (letter == U'o' || letter == U'O')
            filter = 1, at = 1;
        else if (letter == U'e' || letter == U'E')
            filter = 2, at = 1;
        else if (letter == U'c' || letter == U'C')
            at = 1, first = last = shownPage;
        auto number = [&element, &at](int& value) {
            const size_t begin = at;
            long n = 0;
            while (at < element.size() && element[at] >= U'0' && element[at] <= U'9') {
                // The value is held at 1000000 so that a long run of digits can't overflow; the
                // page count cuts it further below.
                n = std::min<long>(n * 10 + static_cast<long>(element[at] - U'0'), 1000000);
                ++at;
            }
            value = static_cast<int>(n);
            return at > begin;
        };
        if (at < element.size()) {
            if (!number(first))
                return false;
            last = first;
            if (at < element.size() && element[at] == U'-') {
                ++at;
                if (!number(last))
                    return false;
            }
            // Anything left over, as in "3x", makes the whole range invalid.
            if (at != element.size())
                return false;
        } else if (first == 0) {
            // A letter alone, such as "e", filters all the pages.
            first = 1;
            last = pageCount;
        }
        if (pageCount < 1)
            return true;
        // Only the end is cut: a page 0 stays, and drawing it fails.
        first = std::min(first, pageCount);
        last = std::min(last, pageCount);
        const int step = first <= last ? 1 : -1;
        // Runs in either direction, so "5-3" gives 5, 4, 3. The end test comes after the page is
        // handled, so a single page is added once.
        for (int page = first;; page += step) {
            if (!(filter == 1 && page % 2 == 0) && !(filter == 2 && page % 2 == 1))
                pages.push_back(page);
            if (page == last)
                break;
        }
        if (end >= range.size())
            break;
    }
    return true;
}

} // namespace plintor
