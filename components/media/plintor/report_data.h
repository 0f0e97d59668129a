#pragma once

// The report a printing control receives: its container ("PRI2", a
// big-endian offset and one flattened page list, or that compressed with
// zlib), the lists inside it, and the in-memory report the destinations
// draw. Lengths and coordinates are micrometres.

#include <cstdint>
#include <string>
#include <vector>

namespace plintor {

// Result codes (their texts are strings 10000 + code).
enum Code : int {
    kOk = 0,
    kInvalidJob = 1,
    kInvalidDestination = 2,
    kInvalidPageSetup = 4,
    kInvalidReportData = 6,
    kInvalidParameters = 7,
    kAlreadyOpen = 16,
    kOutOfMemory = 22,
    kAborted = 23,
    kBufferRead = 24,
    kBufferWrite = 25,
};

// The largest report after inflating that a control accepts.
constexpr int64_t kMaxReportLength = int64_t { 64 } * 1024 * 1024;
// The most horizontal parts a page may have.
constexpr int kMaxParts = 256;

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    // In 64 bits: the corners come from the report's rows as they stand, and
    // a width of two far corners does not fit 32 bits.
    int64_t width() const { return int64_t { right } - left + 1; }
    int64_t height() const { return int64_t { bottom } - top + 1; }
};

// Columns 2-9 of a settings or page-setup row; bit n of fields tells
// whether the field of column n + 3 is given.
struct PageSetup {
    uint8_t fields = 0;
    int16_t orientation = 1;
    int16_t paperSize = 1;
    int32_t paperLength = 0;
    int32_t paperWidth = 0;
    int16_t scale = 100;
    int16_t scale2 = 100;
    int16_t copies = 1;
    bool operator==(const PageSetup&) const = default;
};

struct Pen {
    int16_t style = 0;
    int16_t width = 0; // sign bit set: micrometres, clear: points
    uint16_t pattern = 0;
    uint32_t colour = 0;
    int16_t border[3] {};
    int32_t border4 = 0;
};

struct Item {
    int32_t kind = 0;
    int32_t options = 0;
    int32_t mode = 0;
    int32_t part = 0;
    int32_t page = 0;
    Rect rect;
    std::u32string text;
    std::vector<uint8_t> picture;
    uint16_t fillPattern = 15;
    uint32_t fillBack = 0;
    uint32_t fillFore = 0;
    Pen pen;
    int32_t font = 0;
    int32_t fontSize = 0;
    uint32_t textColour = 0;
    int32_t textStyle = 0;
    int32_t justification = 0;
};

struct Page {
    int32_t extraParts = 0;
    int32_t top = 0;
    Rect areas[5];
    int32_t setupRow = 0;
    std::vector<Item> items;
};

// A row of the font list: the flags and the nested row's columns.
struct FontRow {
    int32_t flags = 0;
    std::u32string name;
    int32_t number = 0;
    int32_t size = 0;
    int32_t style = 0;
    int32_t justification = 0;
    uint32_t colour = 0;
    int32_t charset = 0;
    int32_t pitch = 0;
};

struct Report {
    std::vector<Page> pages;
    std::vector<FontRow> fonts;
    std::vector<PageSetup> setups;
    PageSetup settings;
    bool pageFrames = false;
    // Font lookups by name made while drawing (the first one writes the
    // number back into the row).
    int fontLookups = 0;
};

// Reads the report from the bytes as received; declaredLength is
// $reportdatalen (the length after inflating, 0 when not compressed).
int readReport(const uint8_t* data, size_t length, int64_t declaredLength, Report& out);

// Micrometres to device pixels and back, rounded half away from zero.
int32_t toPixels(int64_t micrometres, int dpi);
int32_t toMicrometres(int64_t pixels, int dpi);
// A rectangle in pixels: left and top converted, right and bottom from the
// converted width and height.
Rect toPixels(const Rect& rect, int dpiX, int dpiY);
// A pen width in pixels (at least 1).
int penPixels(const Pen& pen, int dpi);

// The paper size of a code in micrometres: codes 1-68 as the platform's
// paper table, 69-253 0 x 0, 254 and 255 their own, others Letter.
void paperSize(int code, int32_t& width, int32_t& length);

// The pages a range text selects on a report of pageCount pages, in print
// order; false when the text cannot be read.
bool pageRange(const std::u32string& text, int pageCount, int shownPage, std::vector<int>& pages);

} // namespace plintor
