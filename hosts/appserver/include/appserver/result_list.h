#pragma once

// Lists as the peer reads and writes them: a request list decoded into
// plain rows of cells, and result rows turned into the flattened list that
// a response carries. Both go through the value library of tulbmain, so the
// peer reads and writes exactly what the client's own library does.
//
// Result lists never hold lists by address: the builder writes integers,
// numbers, characters, binaries, empty cells and nested lists, which are
// flattened into the cell's bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace appserver {

// One cell of a decoded or scripted list.
struct ListCell {
    enum class Kind { Empty, Integer, Number, Character, Binary, List, Boolean, Row, Other };
    Kind kind = Kind::Empty;
    int32_t integer = 0; // Integer; Boolean: 0 or 1 (written only)
    double number = 0;
    std::string text; // Character: UTF-8
    std::vector<uint8_t> bytes; // Binary
    std::vector<std::vector<ListCell>> rows; // List: its rows, as read or to write
    // List to write: the columns' field types and names, as a form's list
    // variable defines them (fields such as the data grid read a column's
    // type, not its cells'); empty for untyped columns named C1, C2, ...
    std::vector<std::pair<int32_t, std::string>> columns;
    int32_t fieldType = 0; // the value library's field type as read
    bool null = false; // Empty: a null value rather than an empty one

    static ListCell empty() { return {}; }
    static ListCell of(int32_t value);
    static ListCell ofNumber(double value);
    // A boolean cell (a check box's value in a data grid). Booleans read
    // from requests come back as Integer cells.
    static ListCell ofBoolean(bool value);
    static ListCell of(std::string text);
    static ListCell of(const char* text);
    static ListCell ofBinary(std::vector<uint8_t> bytes);
    // A nested list of result-style rows (untyped columns, each cell in its
    // own type), as form definitions and their parts are sent.
    static ListCell ofList(std::vector<std::vector<ListCell>> rows);
    // A row value of integers (a report item's pen), written only: its
    // cells are the first of `rows`.
    static ListCell ofRow(std::vector<ListCell> integers);
    // A list variable's value: typed, named columns and the rows.
    static ListCell ofList(
        std::vector<std::pair<int32_t, std::string>> columns, std::vector<std::vector<ListCell>> rows);

    // The cell taken as the value of an integer variable: an integer cell's
    // value, and 0 for an empty (not null) cell. The client writes the
    // integer 0 as the one-byte empty cell 0x27, and a request's columns
    // carry no type, so the cell reads back empty: the value 0 is known only
    // from the variable's type. nullopt for a null or any other cell.
    std::optional<int32_t> asInteger() const;

    // Compares the values; the field type as read is not part of them.
    bool operator==(const ListCell& other) const
    {
        return kind == other.kind && integer == other.integer && number == other.number && text == other.text
            && bytes == other.bytes && rows == other.rows;
    }
};

using ListRow = std::vector<ListCell>;

// A decoded list: rows 1..n, each with its cells from column 1.
struct DecodedList {
    std::vector<ListRow> rows;
    int32_t columnCount = 0;
};

struct ListDecodeResult {
    std::optional<DecodedList> list;
    std::string error;
};

// How a list's texts are written: in the client's 8-bit character set, or
// as UTF-8, which a Unicode server and its clients use throughout (the
// client learns it from its page). 7-bit text is the same in both.
enum class TextEncoding { EightBit, Unicode };

// Unflattens a request payload. An empty payload is an empty list.
ListDecodeResult decodeList(const std::vector<uint8_t>& flattened, TextEncoding encoding = TextEncoding::EightBit);

// Flattens result rows into the bytes of a response payload. Every cell
// keeps its own type, whatever the other rows hold in that column. No rows
// give an empty payload.
// nullopt when the value library refuses the list.
std::optional<std::vector<uint8_t>> buildList(
    const std::vector<ListRow>& rows, TextEncoding encoding = TextEncoding::EightBit);
// Flattens a list cell (ListCell::ofList) into the bytes of a list value,
// with its columns' types and names; nullopt when the value library
// refuses it.
std::optional<std::vector<uint8_t>> flattenListCell(
    const ListCell& list, TextEncoding encoding = TextEncoding::EightBit);

} // namespace appserver
