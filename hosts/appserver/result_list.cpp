/*
 * Converts between rows of typed cells and the flattened list bytes that travel as a frame's
 * payload. Reading builds a library list from the bytes and walks it recursively into cells;
 * writing builds a library list from cells, flattening nested lists first, and asks it for its
 * bytes. The public entry points take one shared lock before touching the value library, and the
 * recursive helpers rely on it being held. Nesting is bounded in both directions by the same
 * limit.
 */
#include "appserver/result_list.h"

#include "common/utf8.h"
#include "tulbmain/numbers.h"

#include "tulbmain/crb.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/strxxx.h"

#include <algorithm>
#include <mutex>

namespace appserver {

ListCell ListCell::of(int32_t value)
{
    ListCell cell;
    cell.kind = Kind::Integer;
    cell.integer = value;
    return cell;
}

ListCell ListCell::ofNumber(double value)
{
    ListCell cell;
    cell.kind = Kind::Number;
    cell.number = value;
    return cell;
}

// Shares the integer field with Integer cells but keeps its own kind, so asInteger gives no value
// for it.
ListCell ListCell::ofBoolean(bool value)
{
    ListCell cell;
    cell.kind = Kind::Boolean;
    cell.integer = value ? 1 : 0;
    return cell;
}

ListCell ListCell::of(std::string value)
{
    ListCell cell;
    cell.kind = Kind::Character;
    cell.text = std::move(value);
    return cell;
}

// The text ends at the first zero byte; use the string overload for text that contains one.
ListCell ListCell::of(const char* value)
{
    return of(std::string(value));
}

ListCell ListCell::ofBinary(std::vector<uint8_t> value)
{
    ListCell cell;
    cell.kind = Kind::Binary;
    cell.bytes = std::move(value);
    return cell;
}

ListCell ListCell::ofList(std::vector<std::vector<ListCell>> rows)
{
    ListCell cell;
    cell.kind = Kind::List;
    cell.rows = std::move(rows);
    return cell;
}

// An empty cell that is not null counts as 0, while a null cell gives no value. Other kinds,
// Number included, are not converted.
std::optional<int32_t> ListCell::asInteger() const
{
    if (kind == Kind::Integer)
        return integer;
    if (kind == Kind::Empty && !null)
        return 0;
    return std::nullopt;
}

// Each column pair is a field type and a column name. They also set a minimum column count when
// flattened, so a list without rows can still carry its columns.
ListCell ListCell::ofList(std::vector<std::pair<int32_t, std::string>> columns, std::vector<std::vector<ListCell>> rows)
{
    ListCell cell = ofList(std::move(rows));
    cell.columns = std::move(columns);
    return cell;
}

// Stores the cells as the single entry of rows. Flattening uses only the integer field of each,
// whatever its kind.
ListCell ListCell::ofRow(std::vector<ListCell> integers)
{
    ListCell cell;
    cell.kind = Kind::Row;
    cell.rows = { std::move(integers) };
    return cell;
}

namespace {

// The peer calls the value library from its server threads and from the
// test's thread; one lock keeps those calls apart.
std::mutex& valueLibraryLock()
{
    // Built on first use, which the language makes thread-safe. The mutex is not recursive, so
    // code already holding it must call flatten, not buildList or flattenListCell.
    static std::mutex lock;
    return lock;
}

// Decodes without validating. For C3 A9 the lead byte gives count 1 and value 3, and the next byte
// makes it 3 * 64 + 41 = 233, which is U+00E9.
std::vector<qulong> codePointsOf(const std::string& text)
{
    std::vector<qulong> out;
    size_t i = 0;
    while (i < text.size()) {
        auto lead = uint8_t(text[i]);
        size_t count = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
        qulong value = count == 0 ? lead : count == 1 ? (lead & 0x1F) : count == 2 ? (lead & 0x0F) : (lead & 0x07);
        // The second condition stops at the end of the text, so a cut-off sequence yields a value
        // from the bytes present.
        for (size_t k = 1; k <= count && i + k < text.size(); ++k)
            value = (value << 6) | (uint8_t(text[i + k]) & 0x3F);
        out.push_back(value);
        i += count + 1;
    }
    return out;
}

std::string utf8Of(const std::vector<qulong>& chars)
{
    std::string out;
    for (qulong c : chars)
        vxutf8::append(out, c);
    return out;
}

// The outermost list has depth 0, so depths 0 to 8 are handled, nine levels in all.
constexpr int kMaxNesting = 8;

// Declared ahead because readRows and readCell call each other for nested lists.
ListCell readCell(EXTqlist& list, qlong row, qshort column, int depth, TextEncoding encoding);

void readRows(EXTqlist& list, std::vector<ListRow>& rows, int32_t& columns, int depth, TextEncoding encoding)
{
    // A list read from bytes takes the encoding its texts were written in.
    if (encoding == TextEncoding::Unicode)
        list.alwaysUseUtf8Encoding(1);
    columns = list.colCnt();
    qlong count = list.rowCnt();
    // The library counts rows and columns from 1, while the vectors filled here count from 0.
    for (qlong row = 1; row <= count; ++row) {
        ListRow cells;
        // A negative column count would turn into a huge size in the cast, so it is raised to 0
        // first.
        cells.reserve(static_cast<size_t>(std::max(columns, int32_t { 0 })));
        for (int32_t column = 1; column <= columns; ++column)
            cells.push_back(readCell(list, row, static_cast<qshort>(column), depth, encoding));
        rows.push_back(std::move(cells));
    }
}

ListCell readCell(EXTqlist& list, qlong row, qshort column, int depth, TextEncoding encoding)
{
    EXTfldval value;
    list.getColVal(row, column, value);
    ListCell cell;
    ffttype type = fftNone;
    qshort subtype = 0;
    value.getType(type, &subtype);
    // Recorded before the empty check, so an empty cell still tells which type it had.
    cell.fieldType = type;
    // Handled before the type switch, so an empty number stays distinguishable from a stored 0.
    if (value.isEmpty() || value.isNull()) {
        cell.kind = ListCell::Kind::Empty;
        cell.null = value.isNull() != 0;
        return cell;
    }
    switch (type) {
    // Booleans share this branch, so a cell written as Boolean comes back with kind Integer.
    case fftInteger:
    case fftLongInteger:
    case fftConstant:
    case fftBoolean:
        cell.kind = ListCell::Kind::Integer;
        cell.integer = value.getLong();
        break;
    case fftNumber: {
        cell.kind = ListCell::Kind::Number;
        qshort places = 0;
        qbyte ok = 0;
        value.getNum(cell.number, places, &ok);
        break;
    }
    case fftCharacter: {
        cell.kind = ListCell::Kind::Character;
        qlong length = value.getCharLen();
        // The extra element keeps the buffer non-empty even for length 0; the resize below trims
        // it to the characters delivered.
        std::vector<qulong> chars(size_t(length > 0 ? length : 0) + 1);
        qlong got = 0;
        value.getChar(length, chars.data(), got, 0);
        chars.resize(size_t(got > 0 ? got : 0));
        cell.text = utf8Of(chars);
        break;
    }
    case fftBinary:
    case fftPicture:
    case fftObject: {
        cell.kind = ListCell::Kind::Binary;
        qlong length = value.getBinLen();
        cell.bytes.resize(size_t(length > 0 ? length : 0));
        qlong got = 0;
        value.getBinary(length, cell.bytes.data(), got);
        // Trims to the count actually delivered, which may differ from the length asked for.
        cell.bytes.resize(size_t(got > 0 ? got : 0));
        break;
    }
    case fftList: {
        // Nested lists (the parameter lists of rows 16 and 22) are read
        // into their rows, a few levels deep at most.
        cell.kind = ListCell::Kind::List;
        // At the limit the cell keeps kind List but has no rows, which bounds the recursion on
        // deeply nested input.
        if (depth < kMaxNesting) {
            EXTqlist nested; // a copy of the cell's list, freed below
            value.getList(&nested, qtrue);
            int32_t columns = 0;
            readRows(nested, cell.rows, columns, depth + 1, encoding);
            nested = qnil;
        }
        break;
    }
    default:
        cell.kind = ListCell::Kind::Other;
        break;
    }
    return cell;
}

} // namespace

// Fills either list or error. Empty input means a list without rows, matching what buildList
// writes for no rows.
ListDecodeResult decodeList(const std::vector<uint8_t>& flattened, TextEncoding encoding)
{
    ListDecodeResult result;
    if (flattened.empty()) {
        result.list = DecodedList {};
        return result;
    }
    // Declared before the list, so the list is destroyed while the lock is still held.
    std::lock_guard guard(valueLibraryLock());
    // Also declared before the list, so the buffer outlives the object built on it.
    std::vector<uint8_t> copy = flattened; // the reader takes a non-const pointer
    qshort err = 0;
    EXTqlist list(copy.data(), qlong(copy.size()), &err);
    if (err != 0) {
        result.error = "the request list cannot be read (error " + std::to_string(err) + ")";
        list = qnil;
        return result;
    }
    DecodedList decoded;
    readRows(list, decoded.rows, decoded.columnCount, 0, encoding);
    list = qnil;
    result.list = std::move(decoded);
    return result;
}

namespace {

// Flattens rows with the value library (the caller holds its lock). A list
// cell is flattened first and carried by value in its cell.
std::optional<std::vector<uint8_t>> flatten(const std::vector<ListRow>& rows, int depth, TextEncoding encoding,
    const std::vector<std::pair<int32_t, std::string>>& types = {})
{
    // The widest row decides. Rows of 4 and 3 cells give 4 columns, and the last cell of the
    // shorter row is left unset.
    size_t columns = types.size();
    for (const ListRow& row : rows)
        columns = std::max(columns, row.size());
    // Rows that hold no cells at all fail here, as do lists that are too wide or too deep.
    if (columns == 0 || columns > 512 || depth > kMaxNesting)
        return std::nullopt;

    EXTqlist list(listOrdinary);
    if (encoding == TextEncoding::Unicode)
        list.alwaysUseUtf8Encoding(1);
    bool ok = true;
    // Columns without a type keep each cell's own type, as result rows need:
    // column 2 is an integer in row 1 and a text in row 20.
    for (size_t column = 0; column < columns && ok; ++column) {
        if (column < types.size()) {
            const std::vector<qulong> chars = codePointsOf(types[column].second);
            // Column names are cut to 31 characters.
            str31 name;
            name.set(reinterpret_cast<const qchar*>(chars.data()),
                static_cast<qshort>(std::min<size_t>(chars.size(), 31)), 2);
            const auto type = static_cast<ffttype>(types[column].first);
            // A number column keeps the decimal places each value has.
            const qshort subtype = type == fftNumber ? kFloatingPlaces : 0;
            // The library returns the new column's number, counted from 1; any other result ends
            // the build.
            ok = list.addCol(type, subtype, type == fftCharacter ? 10000 : 0, &name) == qshort(column + 1);
        } else {
            ok = list.addCol(fftNone, 0, 0, nullptr) == qshort(column + 1);
        }
    }
    for (size_t r = 0; r < rows.size() && ok; ++r) {
        // Rows must be appended in order, so the returned number has to be r + 1. Anything else
        // fails the whole list rather than misplacing cells.
        qlong row = list.insertRow(0, nullptr, 0);
        ok = row == qlong(r + 1);
        for (size_t column = 0; column < rows[r].size() && ok; ++column) {
            const ListCell& cell = rows[r][column];
            EXTfldval value;
            switch (cell.kind) {
            case ListCell::Kind::Integer:
                value.setLong(cell.integer);
                break;
            case ListCell::Kind::Number:
                value.setNum(cell.number, 0);
                break;
            case ListCell::Kind::Boolean:
                // 1 false, 2 true
                value.setBool(cell.integer != 0 ? 2 : 1);
                break;
            case ListCell::Kind::Row: {
                crbtype* record = CRBcreate();
                // The conditional yields a temporary copy, which the reference keeps alive to the
                // end of this block. Record columns count from 1 and stop at 255.
                const ListRow& cells = cell.rows.empty() ? ListRow {} : cell.rows.front();
                for (size_t c = 0; c < cells.size() && c < 255; ++c)
                    CRBsetLong(record, static_cast<qshort>(c + 1), cells[c].integer);
                value.setCrbRef(record, qtrue); // the cell now owns the row
                break;
            }
            case ListCell::Kind::Character: {
                std::vector<qulong> chars = codePointsOf(cell.text);
                value.setChar(chars.data(), qlong(chars.size()));
                break;
            }
            case ListCell::Kind::Binary:
                value.setBinary(fftBinary, cell.bytes.data(), qlong(cell.bytes.size()), 0);
                break;
            case ListCell::Kind::List: {
                std::optional<std::vector<uint8_t>> inner;
                // An empty list without columns would make flatten fail on its zero column check,
                // so it is set directly.
                if (cell.rows.empty() && cell.columns.empty()) {
                    EXTqlist empty(listOrdinary);
                    value.setList(&empty, qfalse);
                    empty = qnil;
                    break;
                }
                // The nested list takes the detour through bytes: flattened one level deeper, then
                // rebuilt as a list the cell can own.
                inner = flatten(cell.rows, depth + 1, encoding, cell.columns);
                if (!inner) {
                    // Clearing ok and continuing skips the store below and ends both loops, so a
                    // failed inner list fails the outer one too.
                    ok = false;
                    continue;
                }
                qshort err = 0;
                EXTqlist nested(inner->data(), qlong(inner->size()), &err);
                if (err != 0) {
                    nested = qnil;
                    ok = false;
                    continue;
                }
                if (encoding == TextEncoding::Unicode)
                    nested.alwaysUseUtf8Encoding(1);
                value.setList(&nested, qtrue); // the cell now owns the list
                break;
            }
            default:
                // Empty, and kinds a result list cannot carry, stay empty.
                continue;
            }
            list.putColVal(row, qshort(column + 1), value);
        }
    }
    std::optional<std::vector<uint8_t>> out;
    if (ok) {
        // A size of zero or less leaves the result without a value, so callers see a failure, not
        // an empty payload.
        qlong size = list.getBinLen();
        if (size > 0) {
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            list.getBinary(bytes.data());
            out = std::move(bytes);
        }
    }
    list = qnil;
    return out;
}

} // namespace

// No rows give an empty vector, which is a success; a missing value means the list could not be
// built.
std::optional<std::vector<uint8_t>> buildList(const std::vector<ListRow>& rows, TextEncoding encoding)
{
    if (rows.empty())
        return std::vector<uint8_t> {};
    std::lock_guard guard(valueLibraryLock());
    return flatten(rows, 0, encoding);
}

} // namespace appserver

namespace appserver {

// Unlike buildList, this fails for a list with neither rows nor columns, because flatten finds no
// column. Column names and types are kept.
std::optional<std::vector<uint8_t>> flattenListCell(const ListCell& list, TextEncoding encoding)
{
    if (list.kind != ListCell::Kind::List)
        return std::nullopt;
    std::lock_guard guard(valueLibraryLock());
    return flatten(list.rows, 0, encoding, list.columns);
}

} // namespace appserver
