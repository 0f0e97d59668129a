// The byte forms of lists and rows: compact lengths and cell encodings
// pinned byte for byte, the headers of flattened lists and definitions, and
// the reader's refusal of truncated and unsafe input, and its lenient
// reading and repair of malformed rows.

#include "flat_list_writer.h"
#include "list_test_support.h"

#include "tulbmain/numbers.h"
#include "tulbmain/tracked_list.h"
#include "vx/handles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using listtest::Bytes;
using listtest::hex;

datestamptype leapDay()
{
    datestamptype date {};
    date.year = 2004;
    date.month = 2;
    date.day = 29;
    date.hasDate = 1;
    return date;
}

// ---------------------------------------------------------------------------
// Compact lengths.

TEST(CompactLength, BoundaryTable)
{
    struct Case {
        qlong length;
        const char* bytes;
    };
    const Case cases[] = {
        { 0, "00" },
        { 1, "01" },
        { 253, "FD" },
        { 254, "FE 00 FE" },
        { 255, "FE 00 FF" },
        { 65535, "FE FF FF" },
        { 65536, "FF 00 01 00 00" },
        { 0x7FFFFFFF, "FF 7F FF FF FF" },
    };
    for (const Case& c : cases) {
        qbyte out[8] {};
        const qlong written = writeCompactLength(c.length, out);
        EXPECT_EQ(hex(out, static_cast<size_t>(written)), c.bytes) << c.length;
        EXPECT_EQ(compactLengthSize(c.length), written) << c.length;
        qlong length = -1;
        qlong used = 0;
        ASSERT_TRUE(readCompactLength(out, written, length, used)) << c.length;
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(used, written);
        // Cut short at every byte: refused, never read past the end.
        for (qlong available = 0; available < written; ++available)
            EXPECT_FALSE(readCompactLength(out, available, length, used)) << c.length << " cut at " << available;
    }
    const qbyte tooLarge[] = { 0xFF, 0x80, 0x00, 0x00, 0x00 };
    qlong length = 0;
    qlong used = 0;
    EXPECT_FALSE(readCompactLength(tooLarge, 5, length, used));
    EXPECT_FALSE(readCompactLengthAt(tooLarge, 5, 5, length, used));
}

// ---------------------------------------------------------------------------
// Cells.

// Every kind of tag as the format defines it, each measured by the inline
// measure and the call, and walked over as the checks and cursors walk: a
// cell that fits, an end tag that stops the walk, a cell cut short.
TEST(CellSize, EveryKindOfTagMeasuresAlikeInEveryWalk)
{
    const Bytes longText = [] {
        Bytes bytes { 0x81, 0xFE, 0x01, 0x00 };
        bytes.resize(bytes.size() + 256, 'x');
        return bytes;
    }();
    struct Case {
        const char* what;
        Bytes bytes;
        qlong size; // -1: runs past its bytes
    };
    const std::vector<Case> cases {
        { "run of empty columns", { 0x00, 0x03 }, 2 },
        { "run of null columns", { 0x40, 0x02 }, 2 },
        { "run cut short", { 0x40 }, -1 },
        { "end tag", { 0xE0 }, 1 },
        { "end tag of another kind", { 0x60 }, 1 },
        { "double", { 0x63, 1, 2, 3, 4, 5, 6, 7, 8 }, 9 },
        { "double cut short", { 0x63, 1, 2, 3, 4, 5, 6, 7 }, -1 },
        { "integer", { 0x64, 0, 0, 1, 0 }, 5 },
        { "byte", { 0x67, 9 }, 2 },
        { "time", { 0x69, 13, 30 }, 3 },
        { "date and time", { 0x6A, 0, 1, 2, 3, 4, 5, 6, 7 }, 9 },
        { "calculation", { 0x73, 1, 2 }, 3 },
        { "fixed kind of a text: the tag alone", { 0x61 }, 1 },
        { "text", { 0x81, 3, 'a', 'b', 'c' }, 5 },
        { "text of 256 bytes", longText, 260 },
        { "text cut short", { 0x81, 3, 'a', 'b' }, -1 },
        { "length cut short", { 0x81, 0xFE, 0x01 }, -1 },
        { "length above 31 bits", { 0x81, 0xFF, 0x80, 0, 0, 0 }, -1 },
        { "reserved", { 0xA4, 1, 2, 3, 4 }, 5 },
        { "integer 1", { 0xC4 }, 1 },
        { "empty value", { 0x24 }, 1 },
        { "null value", { 0x44 }, 1 },
        { "list by id", { 0xEE, 0, 0, 0, 0, 1 }, 6 },
        { "list by id cut short", { 0xEE, 0, 0, 0 }, -1 },
    };
    for (const Case& c : cases) {
        const auto length = static_cast<qlong>(c.bytes.size());
        EXPECT_EQ(cellSize(c.bytes.data(), length), c.size) << c.what;
        EXPECT_EQ(quickCellSize(c.bytes.data(), length), c.size) << c.what;
        const bool ends = cellStoredTypeOf(c.bytes[0]) == kStoredNone && cellKindOf(c.bytes[0]) > kCellKindNull;
        const bool byId = c.bytes[0] == kCellListById && c.size > 0;
        bool refused = false;
        const qlong stop = walkRecordCells(c.bytes.data(), 0, length, refused);
        EXPECT_EQ(refused, byId) << c.what;
        EXPECT_EQ(stop, c.size < 0 || ends || byId ? 0 : c.size) << c.what;
        // Remembered from a record before, a cell is measured the same.
        RecordCellCheck check;
        EXPECT_EQ(check.check(c.bytes.data(), 0, length), !byId) << c.what;
        EXPECT_EQ(check.check(c.bytes.data(), 0, length), !byId) << c.what << ", remembered";
    }
}

// Where each header form puts a row record's length, and the bounds that
// every reader of a list's records checks.
TEST(RowRecordLength, HeaderFormsAndBounds)
{
    struct Case {
        const char* what;
        Bytes rows;
        qlong offset;
        qlong length;
        qlong minimum = kEmptyRowSize;
    };
    const Case cases[] = {
        { "empty row", { 0x01, 0x00, 0xE0 }, 0, 3 },
        { "below a text row's minimum", { 0x02, 0x00, 0x04, 0xE0 }, 0, -1, kEmptyTextRowSize },
        { "length in a byte", { 0x02, 0x00, 0x04, 0xE0 }, 0, 4 },
        { "length in 16 bits", { 0x03, 0x00, 0x00, 0x05, 0xE0 }, 0, 5 },
        { "length in 32 bits", { 0x05, 0x00, 0x00, 0x00, 0x00, 0x07, 0xE0 }, 0, 7 },
        { "text row", { 0x09, 0x00, 0x00, 0x00, 0x00, 0x0B, 1, 0, 0, 0, 0xE0 }, 0, 11 },
        { "at an offset", { 0xFF, 0x01, 0x00, 0xE0 }, 1, 3 },
        { "no such header form", { 0x04, 0x00, 0x00, 0x00, 0x05 }, 0, -1 },
        { "length below an empty row's", { 0x02, 0x00, 0x02, 0xE0 }, 0, -1 },
        { "length past the rows", { 0x02, 0x00, 0x05, 0xE0 }, 0, -1 },
        { "16-bit length cut short", { 0x03, 0x00, 0x00 }, 0, -1 },
        { "32-bit length cut short", { 0x05, 0x00, 0x00, 0x00, 0x00 }, 0, -1 },
        { "32-bit length above 31 bits", { 0x05, 0x00, 0x80, 0x00, 0x00, 0x07, 0xE0 }, 0, -1 },
        { "fewer than 3 bytes left", { 0x01, 0x00, 0xE0 }, 1, -1 },
        { "offset past the rows", { 0x01, 0x00, 0xE0 }, 4, -1 },
        { "negative offset", { 0x01, 0x00, 0xE0 }, -1, -1 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rowRecordLength(c.rows.data(), static_cast<qlong>(c.rows.size()), c.offset, c.minimum), c.length)
            << c.what;
    }
    const qbyte two[] = { 0x01, 0x00 };
    EXPECT_EQ(rowRecordLength(two, 2, 0), -1) << "rows shorter than any record";
}

TEST(CellEncoding, IntegersPickTheSmallestForm)
{
    struct Case {
        qlong value;
        const char* bytes;
    };
    const Case cases[] = {
        { 0, "27" },
        { 1, "C7" },
        { 2, "67 02" },
        { 255, "67 FF" },
        { 256, "71 01 00" },
        { 300, "71 01 2C" },
        { 32767, "71 7F FF" },
        { 32768, "64 00 00 80 00" },
        { -1, "71 FF FF" },
        { -5, "71 FF FB" },
        { -32767, "71 80 01" },
        { -32768, "64 FF FF 80 00" },
        { 70000, "64 00 01 11 70" },
    };
    for (const Case& c : cases) {
        fldval value;
        value.setLong(c.value);
        EXPECT_EQ(hex(listtest::packedCell(value, fftInteger)), c.bytes) << c.value;
    }
}

TEST(CellEncoding, FixedAndVariableValues)
{
    fldval number;
    number.setNum(1.5, kSubtypeDefault);
    EXPECT_EQ(hex(listtest::packedCell(number, fftNumber, kFloatingPlaces)), "63 00 00 00 00 00 00 F8 3F");

    fldval hundredths;
    hundredths.setNum(12.345, 3);
    EXPECT_EQ(hex(listtest::packedCell(hundredths, fftNumber, kSubtypeShort | 2)), "65 00 00 04 D3");

    fldval shortNumber;
    shortNumber.setNum(7.6, 1);
    EXPECT_EQ(hex(listtest::packedCell(shortNumber, fftNumber, kSubtypeShort | 1)), "67 08");

    fldval oneByte;
    oneByte.setLong(300);
    EXPECT_EQ(hex(listtest::packedCell(oneByte, fftInteger, kSubtypeShort)), "67 FF");

    fldval yes;
    yes.setBool(2, 0);
    EXPECT_EQ(hex(listtest::packedCell(yes, fftBoolean)), "6B 02");

    fldval text;
    text.setChar(valuetest::text("abc"), 0);
    EXPECT_EQ(hex(listtest::packedCell(text, fftCharacter)), "81 03 61 62 63");

    fldval setOne;
    setOne.setChar(valuetest::text("x"), 0);
    EXPECT_EQ(hex(listtest::packedCell(setOne, fftCharacter, 1)), "82 01 78");

    fldval empty;
    empty.setEmpty(fftCharacter, 0);
    EXPECT_EQ(hex(listtest::packedCell(empty, fftCharacter)), "21");

    fldval null;
    null.setNull(fftInteger, 0);
    EXPECT_EQ(hex(listtest::packedCell(null, fftInteger)), "44");

    std::vector<qbyte> payload(300);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<qbyte>(i);
    fldval binary;
    binary.setData(fftBinary, payload.data(), 300, 0);
    const Bytes cell = listtest::packedCell(binary, fftBinary);
    ASSERT_EQ(cell.size(), 304u);
    EXPECT_EQ(hex(cell.data(), 4), "8C FE 01 2C");
    EXPECT_EQ(Bytes(cell.begin() + 4, cell.end()), payload);
}

TEST(CellEncoding, DatesAndTimes)
{
    fldval date;
    date.setDate(leapDay(), 0);
    EXPECT_EQ(hex(listtest::packedCell(date)), "68 07 D4 02 1D");

    datestamptype withTime = leapDay();
    withTime.hour = 13;
    withTime.minute = 5;
    withTime.hasTime = 1;
    fldval stamp;
    stamp.setDate(withTime, 0);
    EXPECT_EQ(hex(listtest::packedCell(stamp)), "6A 07 D5 02 1D 0E 05 01 01");

    datestamptype timeOnly {};
    timeOnly.hour = 0;
    timeOnly.minute = 30;
    timeOnly.hasTime = 1;
    fldval time;
    time.setDate(timeOnly, 0);
    EXPECT_EQ(hex(listtest::packedCell(time)), "69 01 1E");

    // The date with a time reads back with seconds and hundredths present.
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(fftBinary, 0, 0, nullptr);
    list.addRow();
    list.putColVal(1, 1, stamp);
    qshort readErr = 0;
    auto back = listtest::read(listtest::flat(list), readErr);
    ASSERT_EQ(readErr, kListOk);
    fldval read;
    back->getColVal(1, 1, fftCharacterArgument, 0, read);
    ASSERT_EQ(read.type, fftDate);
    const datestamptype& got = read.data.date;
    EXPECT_EQ(got.year, 2004);
    EXPECT_EQ(got.month, 2);
    EXPECT_EQ(got.day, 29);
    EXPECT_EQ(got.hour, 13);
    EXPECT_EQ(got.minute, 5);
    EXPECT_TRUE(got.hasSeconds && got.hasHundredths);
    EXPECT_EQ(got.second, 0);
    EXPECT_EQ(got.hundredths, 0);
}

TEST(CellEncoding, IntegerZeroReadsBackAsAnEmptyInteger)
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addRow();
    fldval zero;
    zero.setLong(0);
    list.putColVal(1, 1, zero);
    qshort readErr = 0;
    auto back = listtest::read(listtest::flat(list), readErr);
    ASSERT_EQ(readErr, kListOk);
    fldval read;
    back->getColVal(1, 1, fftCharacterArgument, 0, read);
    EXPECT_EQ(read.type, fftInteger);
    EXPECT_EQ(read.kind, kStoreEmpty);
    EXPECT_EQ(read.getLong(), 0);
}

// ---------------------------------------------------------------------------
// Flattened lists and definitions.

TEST(FlattenedList, EmptyListsAndTheirHeaders)
{
    qshort err = 0;
    lsttype none(listOrdinary, &err);
    EXPECT_TRUE(listtest::flat(none).empty());

    lsttype columns(listOrdinary, &err);
    ASSERT_EQ(columns.addCol(fftInteger, 0, 0, nullptr), 1);
    const Bytes bytes = listtest::flat(columns);
    ASSERT_GT(bytes.size(), 32u + 22u + 7u);
    rdeftype* definition = columns.getRdef();
    ASSERT_NE(definition, nullptr);
    const qlong definitionLength = definition->getFlatSize();
    const qlong rowsOffset = 32 + definitionLength;
    const qlong total = rowsOffset + 7;
    ASSERT_EQ(static_cast<qlong>(bytes.size()), total);
    Bytes header(bytes.begin(), bytes.begin() + 32);
    qbyte expected[32] {};
    expected[0] = 0x82;
    expected[1] = 1;
    writeU16BE(32, expected + 2);
    writeU32BE(static_cast<qulong>(rowsOffset), expected + 4);
    writeU32BE(static_cast<qulong>(total), expected + 8);
    writeU32BE(3, expected + 12);
    writeU32BE(0, expected + 16);
    writeU32BE(1000000000, expected + 20);
    writeU32BE(0, expected + 24);
    writeU32BE(static_cast<qulong>(total), expected + 28);
    EXPECT_EQ(hex(header), hex(expected, 32));
    // The definition: 0x81, 0, header 22, the total three times, flags, total.
    EXPECT_EQ(hex(bytes.data() + 32, 4), "81 00 00 16");
    EXPECT_EQ(readU32BE(bytes.data() + 36), static_cast<qulong>(definitionLength));
    EXPECT_EQ(readU32BE(bytes.data() + 40), static_cast<qulong>(definitionLength));
    EXPECT_EQ(readU32BE(bytes.data() + 44), static_cast<qulong>(definitionLength));
    EXPECT_EQ(readU32BE(bytes.data() + 50), static_cast<qulong>(definitionLength));
    // Rows part: 4 zero bytes and the empty row 0.
    EXPECT_EQ(hex(bytes.data() + rowsOffset, 7), "00 00 00 00 01 00 E0");
}

TEST(FlattenedList, RowRecordOf300BytesHasAThreeByteHeader)
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(fftBinary, 0, 0, nullptr);
    list.addRow();
    // Cells: tag, 3 length bytes, 291 bytes, end tag = 296; header 3.
    std::vector<qbyte> payload(291, 0x5A);
    fldval value;
    value.setData(fftBinary, payload.data(), 291, 0);
    list.putColVal(1, 1, value);
    const Bytes bytes = listtest::flat(list);
    const qlong rowsOffset = static_cast<qlong>(readU32BE(bytes.data() + 4));
    const qbyte* row1 = bytes.data() + rowsOffset + 4 + 3;
    EXPECT_EQ(row1[0], 3);
    EXPECT_EQ(hex(row1 + 2, 2), "01 2C");
    EXPECT_EQ(rowBlockSize(row1, 300), 300);
}

TEST(FlattenedList, TextListRowsKeepTheirValueLittleEndian)
{
    qshort err = 0;
    lsttype list(listText, &err);
    list.addRow();
    str255 ab = valuetest::text("ab");
    list.putRow(1, &ab, 0x01020304);
    const Bytes bytes = listtest::flat(list);
    const qlong rowsOffset = static_cast<qlong>(readU32BE(bytes.data() + 4));
    EXPECT_EQ(readU32BE(bytes.data() + 12), 11u);
    // Row 0 (11 bytes) then row 1: h 9, flags, length 13, value LE, end tag, text.
    EXPECT_EQ(hex(bytes.data() + rowsOffset + 4 + 11, 13), "09 00 00 00 00 0D 04 03 02 01 E0 61 62");
}

TEST(FlattenedList, NegativeOffsetsAreRefusedBeforeAnyArithmetic)
{
    // Found by fuzzing: a rows offset of 0x80000020 once wrapped around when
    // the definition length was taken from it.
    qbyte header[32] {};
    header[0] = 0x82;
    header[1] = 1;
    writeU16BE(32, header + 2);
    writeU32BE(0x80000020u, header + 4);
    writeU32BE(32, header + 8);
    writeU32BE(32, header + 28);
    const Bytes input(header, header + 32);
    qshort err = 0;
    auto list = listtest::read(input, err);
    EXPECT_EQ(err, kListInvalid);
    writeU32BE(32, header + 4);
    writeU32BE(0xFFFFFFF0u, header + 28);
    auto second = listtest::read(Bytes(header, header + 32), err);
    EXPECT_EQ(err, kListInvalid);
}

TEST(FlattenedList, ReaderRefusesShortAndForeignInput)
{
    const Bytes cases[] = {
        {},
        { 0x82, 1, 0 },
        { 0x83, 1, 0, 32 },
        { 0x82, 5, 0, 32 },
        { 0x82, 1, 0, 64, 0, 0, 0, 0 },
    };
    for (const Bytes& input : cases) {
        qshort err = 0;
        auto list = listtest::read(input, err);
        EXPECT_EQ(err, kListInvalid) << hex(input);
        EXPECT_EQ(list->rowCnt(), 0);
        EXPECT_EQ(list->colCnt(), 0);
        EXPECT_EQ(list->listType(), listOrdinary);
    }
}

// A list of two columns and three rows, with an extra row.
Bytes sampleList()
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    str255 nameColumn = valuetest::text("name");
    str255 countColumn = valuetest::text("count");
    list.addCol(fftCharacter, 0, 20, &nameColumn);
    list.addCol(fftInteger, 0, 0, &countColumn);
    for (qlong row = 1; row <= 3; ++row) {
        list.addRow();
        fldval name;
        name.setChar(valuetest::text(row == 2 ? "second" : "row"), 0);
        list.putColVal(row, 1, name);
        fldval count;
        count.setLong(row * 1000);
        list.putColVal(row, 2, count);
    }
    crbtype* extra = CRBcreate();
    CRBsetLong(extra, 1, 42);
    list.setExtraRow(extra, qtrue);
    return listtest::flat(list);
}

TEST(FlattenedList, EveryTruncationIsRefusedWhole)
{
    const Bytes full = sampleList();
    qshort err = 0;
    auto good = listtest::read(full, err);
    ASSERT_EQ(err, kListOk);
    ASSERT_EQ(good->rowCnt(), 3);
    for (size_t cut = 0; cut < full.size(); ++cut) {
        const Bytes part(full.begin(), full.begin() + static_cast<long>(cut));
        qshort cutErr = 0;
        auto list = listtest::read(part, cutErr);
        EXPECT_EQ(cutErr, kListInvalid) << "cut at " << cut;
        EXPECT_EQ(list->rowCnt(), 0) << "cut at " << cut;
        EXPECT_EQ(list->extraRow(), nullptr);
    }
    // Stated lengths that run past the bytes are refused too.
    for (size_t cut = 8; cut < full.size(); cut += 7) {
        Bytes lying(full.begin(), full.begin() + static_cast<long>(cut));
        qshort lyingErr = 0;
        auto list = listtest::read(lying, lyingErr);
        EXPECT_EQ(lyingErr, kListInvalid);
    }
}

TEST(FlattenedList, HeaderOf28BytesHasNoExtraRow)
{
    Bytes full = sampleList();
    // Drop the extra-row field and the extra row itself.
    const qlong rowsOffset = static_cast<qlong>(readU32BE(full.data() + 4));
    const qlong extraOffset = static_cast<qlong>(readU32BE(full.data() + 28));
    Bytes shorter(full.begin(), full.begin() + 28);
    shorter.insert(shorter.end(), full.begin() + 32, full.begin() + extraOffset);
    writeU16BE(28, shorter.data() + 2);
    writeU32BE(static_cast<qulong>(rowsOffset - 4), shorter.data() + 4);
    writeU32BE(static_cast<qulong>(shorter.size()), shorter.data() + 8);
    qshort err = 0;
    auto list = listtest::read(shorter, err);
    ASSERT_EQ(err, kListOk);
    EXPECT_EQ(list->rowCnt(), 3);
    EXPECT_EQ(list->extraRow(), nullptr);
    EXPECT_EQ(listtest::text(*list, 2, 1), "second");
    EXPECT_EQ(listtest::text(*list, 3, 2), "3000");
}

// The sample list with the cell of row 1, column 2 replaced.
Bytes withRowOneCell(const Bytes& cell)
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(fftInteger, 0, 0, nullptr);
    list.addRow();
    fldval value;
    value.setLong(70000); // 64 00 01 11 70
    list.putColVal(1, 1, value);
    Bytes bytes = listtest::flat(list);
    const qbyte pattern[] = { 0x64, 0x00, 0x01, 0x11, 0x70 };
    for (size_t i = 0; i + 5 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, pattern, 5) == 0) {
            // Same length replacement keeps every header consistent.
            Bytes replaced(bytes.begin(), bytes.begin() + static_cast<long>(i));
            replaced.insert(replaced.end(), cell.begin(), cell.end());
            replaced.insert(replaced.end(), bytes.begin() + static_cast<long>(i) + 5, bytes.end());
            return replaced;
        }
    }
    return {};
}

TEST(FlattenedList, ListsByIdAreRefusedFromOutside)
{
    // Each replacement is five bytes, like the cell it replaces.
    const Bytes bad[] = {
        { 0xEE, 0x00, 0x00, 0x00, 0x01 },
        { 0xFF, 0x00, 0x00, 0x00, 0x01 },
    };
    for (const Bytes& cell : bad) {
        const Bytes input = withRowOneCell(cell);
        ASSERT_FALSE(input.empty());
        qshort err = 0;
        auto list = listtest::read(input, err);
        EXPECT_EQ(err, kListInvalid) << hex(cell);
        EXPECT_EQ(list->rowCnt(), 0) << hex(cell);
    }
}

// ---------------------------------------------------------------------------
// Lenient reading: forms written byte by byte, apart from our writer.

namespace fw = flatwriter;

constexpr uint8_t kNumber = 25;
constexpr uint8_t kInteger = 26;
constexpr uint8_t kCharacter = 21;
constexpr uint8_t kList = 29;

// Two columns: an integer and a text.
Bytes integerAndTextDefinition()
{
    return fw::flatDefinition(
        { { fw::columnInfo(kInteger, 0), "count" }, { fw::columnInfo(kCharacter, 0, 40), "name" } });
}

TEST(LenientReading, MalformedRowsReadAndRepairAsTheScanDoes)
{
    const Bytes good = fw::listRecord(fw::concat({ fw::integerCell(9), fw::textCell("after") }));
    struct Case {
        const char* what;
        Bytes row;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        { "cell running past its record",
            fw::listRecord(fw::concat({ fw::integerCell(5), { 0x81, 0x09, 'a', 'b' } }), false), "5", "" },
        { "cell running past its end tag's place",
            fw::listRecord(fw::concat({ fw::integerCell(5), { 0x81, 0x09, 'a' } })), "5", "" },
        { "record without end tag", fw::listRecord(fw::integerCell(5), false), "5", "" },
        { "run of 0 columns", fw::listRecord(fw::concat({ { 0x00, 0x00 }, fw::integerCell(5), fw::textCell("x") })),
            "5", "x" },
        { "integer written with a length", fw::listRecord(fw::concat({ { 0x84, 0x04, 0x00, 0x00, 0x01, 0x2C } })),
            "300", "" },
        { "end tag other than E0", fw::concat({ { 2, 0, 9 }, fw::integerCell(7), { 0x60 } }), "7", "" },
    };
    for (const Case& c : cases) {
        const Bytes input = fw::flatList(1, { c.row, good }, integerAndTextDefinition());
        qshort err = 0;
        auto list = listtest::read(input, err);
        ASSERT_EQ(err, kListOk) << c.what;
        ASSERT_EQ(list->rowCnt(), 2) << c.what;
        EXPECT_EQ(listtest::text(*list, 1, 1), c.first) << c.what;
        EXPECT_EQ(listtest::text(*list, 1, 2), c.second) << c.what;
        // The record's bounds hold: the next row reads whole.
        EXPECT_EQ(listtest::text(*list, 2, 1), "9") << c.what;
        EXPECT_EQ(listtest::text(*list, 2, 2), "after") << c.what;
        // A repaired row written back carries the repair, and reads the same.
        fldval value;
        value.setLong(11);
        ASSERT_EQ(list->putColVal(1, 1, value), kListOk) << c.what;
        auto again = listtest::read(listtest::flat(*list), err);
        ASSERT_EQ(err, kListOk) << c.what;
        EXPECT_EQ(listtest::text(*again, 1, 1), "11") << c.what;
        EXPECT_EQ(listtest::text(*again, 1, 2), c.second) << c.what;
        EXPECT_EQ(listtest::text(*again, 2, 2), "after") << c.what;
    }
}

TEST(LenientReading, RowsAfterWellFormedOnesAreCheckedAsStrictly)
{
    // The reader remembers each column's cells from the rows before; a row
    // that breaks the pattern later on still reads, repairs or is refused
    // as it would be alone.
    const Bytes good = fw::listRecord(fw::concat({ fw::integerCell(9), fw::textCell("after") }));
    struct Case {
        const char* what;
        Bytes row;
        qshort err;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        { "same cells", good, kListOk, "9", "after" },
        { "integer cut short at the record's end",
            fw::listRecord(fw::concat({ fw::integerCell(5), { 0x64, 0x00, 0x01 } }), false), kListOk, "5", "" },
        { "end tag in an integer's place", fw::listRecord({}), kListOk, "0", "" },
        { "integer where the text was", fw::listRecord(fw::concat({ fw::integerCell(5), fw::integerCell(6) })), kListOk,
            "5", "6" },
        { "list by id where integers were",
            fw::listRecord(fw::concat({ { 0xEE, 0x00, 0x00, 0x00, 0x00, 0x01 }, fw::textCell("x") })), kListInvalid, "",
            "" },
        { "list by id after the text",
            fw::listRecord(
                fw::concat({ fw::integerCell(5), fw::textCell("x"), { 0xEE, 0x00, 0x00, 0x00, 0x00, 0x01 } })),
            kListInvalid, "", "" },
        // The text's cell is stepped over by its own length, whatever the
        // length of the text before.
        { "list by id after a longer text",
            fw::listRecord(fw::concat(
                { fw::integerCell(5), fw::textCell("a longer text"), { 0xEE, 0x00, 0x00, 0x00, 0x00, 0x01 } })),
            kListInvalid, "", "" },
        { "a longer text, a list by id's bytes inside it",
            fw::listRecord(fw::concat({ fw::integerCell(5), fw::textCell("xy\xEE\x01\x01\x01\x01\x01z") })), kListOk,
            "5", nullptr },
        { "a text of 200 bytes",
            fw::listRecord(fw::concat({ fw::integerCell(5), fw::textCell(std::string(200, 'w')) })), kListOk, "5",
            nullptr },
        { "a text's length byte at the record's end",
            fw::listRecord(fw::concat({ fw::integerCell(5), { 0x81 } }), false), kListOk, "5", "" },
        { "a text running past the record's end",
            fw::listRecord(fw::concat({ fw::integerCell(5), { 0x81, 40, 'a', 'b' } }), false), kListOk, "5", "" },
    };
    // After two rows, and after rows enough for the reader to have copied
    // some of them already.
    for (const size_t goodRows : { size_t { 2 }, size_t { 3000 } }) {
        for (const Case& c : cases) {
            std::vector<Bytes> rows(goodRows, good);
            rows.push_back(c.row);
            qshort err = 0;
            auto list = listtest::read(fw::flatList(1, rows, integerAndTextDefinition()), err);
            ASSERT_EQ(err, c.err) << c.what << " after " << goodRows;
            if (err != kListOk) {
                EXPECT_EQ(list->rowCnt(), 0) << c.what;
                continue;
            }
            const auto last = static_cast<qlong>(goodRows) + 1;
            ASSERT_EQ(list->rowCnt(), last) << c.what;
            EXPECT_EQ(listtest::text(*list, last - 1, 2), "after") << c.what;
            EXPECT_EQ(listtest::text(*list, last, 1), c.first) << c.what;
            if (c.second) {
                EXPECT_EQ(listtest::text(*list, last, 2), c.second) << c.what;
            }
            EXPECT_EQ(listtest::flat(*list), fw::flatList(1, rows, integerAndTextDefinition()))
                << c.what << " written back";
        }
    }
    // Records with more cells than the reader remembers columns for.
    const Bytes ones(70, 0xC4); // the integer 1, one byte each
    const Bytes wide = fw::listRecord(ones);
    const Bytes wideById = fw::listRecord(fw::concat({ ones, { 0xEE, 0x00, 0x00, 0x00, 0x00, 0x01 } }));
    qshort err = 0;
    auto list = listtest::read(fw::flatList(1, { wide, wide, wide }, integerAndTextDefinition()), err);
    EXPECT_EQ(err, kListOk);
    EXPECT_EQ(list->rowCnt(), 3);
    listtest::read(fw::flatList(1, { wide, wide, wideById }, integerAndTextDefinition()), err);
    EXPECT_EQ(err, kListInvalid);
}

// A record of the cells the shape tests below use: an integer, a double,
// a text, an integer, two doubles, the cells given, and the tail given.
Bytes shapeRecord(const std::string& first, const Bytes& second, const Bytes& tail)
{
    return fw::concat({ fw::integerCell(1), fw::doubleCell(2), fw::textCell(first), fw::integerCell(3),
        fw::doubleCell(4), fw::doubleCell(5), second, tail });
}

// A text of 300 bytes (a two-byte length) whose bytes, where a length of
// 254 would lead, are a run of 2 empty columns and the end tag.
Bytes textWithAFalseEnd()
{
    Bytes text { 0x81, 0xFE, 0x01, 0x2C };
    text.resize(text.size() + 300, 'x');
    text[2 + 254] = 0x00;
    text[2 + 254 + 1] = 0x02;
    text[2 + 254 + 2] = 0xE0;
    return text;
}

// A row record inside a list with a 3-byte header (a two-byte length).
Bytes longListRecord(const Bytes& cells)
{
    Bytes out { 3, 0, 0, 0 };
    out.insert(out.end(), cells.begin(), cells.end());
    out.push_back(0xE0);
    out[2] = static_cast<uint8_t>(out.size() >> 8);
    out[3] = static_cast<uint8_t>(out.size());
    return out;
}

// The check of a list's records accepts a record of the shape of the one
// before by its tags alone. Every record here follows one of the shape
// of `good` (its windows: integer, double and text; integer, two doubles
// and the next text; a text; a run and the end tag) and is followed by
// bytes that may be read, so that the shape is tried on it; each is
// judged as the full walk judges it alone.
TEST(LenientReading, RecordsOfTheShapeBeforeAreJudgedAsAlone)
{
    const Bytes byId { 0xEE, 0x00, 0x00, 0x00, 0x00, 0x01 };
    const Bytes run { 0x00, 0x02 };
    const Bytes end { 0xE0 };
    const auto record = shapeRecord;
    const Bytes good = record("ab", fw::textCell("cd"), fw::concat({ run, end }));
    const Bytes longText = textWithAFalseEnd();
    struct Case {
        const char* what;
        Bytes cells;
        bool accepted;
    };
    const Case cases[] = {
        { "same shape, texts of other lengths", record("a longer text", fw::textCell(""), fw::concat({ run, end })),
            true },
        { "list by id in the end tag's place", record("ab", fw::textCell("cd"), fw::concat({ run, byId, end })),
            false },
        { "list by id in the run's place", record("ab", fw::textCell("cd"), fw::concat({ byId, end })), false },
        // A list by id and a time: the 9 bytes of the double they replace.
        { "list by id in the last double's place",
            fw::concat({ fw::integerCell(1), fw::doubleCell(2), fw::textCell("ab"), fw::integerCell(3),
                fw::doubleCell(4), byId, { 0x69, 13, 30 }, fw::textCell("cd"), run, end }),
            false },
        { "list by id in the second text's place", record("ab", byId, fw::concat({ run, end })), false },
        { "a two-byte length, then a list by id", record("ab", longText, fw::concat({ byId, run, end })), false },
        { "a two-byte length, then the shape's end", record("ab", longText, fw::concat({ run, end })), true },
        { "a text running past the record's end", record("ab", { 0x81, 200, 'c', 'd' }, {}), true },
        // The longest cells the shape takes: its windows read the most.
        { "texts of 253 bytes",
            record(std::string(253, 'a'), fw::textCell(std::string(253, 'b')), fw::concat({ run, end })), true },
        { "the integer 1 where the integer was", fw::concat({ { 0xC4 }, fw::doubleCell(2), fw::textCell("ab") }),
            true },
        { "a list by id after cells that differ", fw::concat({ { 0xC4 }, fw::doubleCell(2), fw::textCell("ab"), byId }),
            false },
    };
    const Bytes after(64, 0xE0);
    for (const Case& c : cases) {
        bool refused = false;
        walkRecordCells(c.cells.data(), 0, static_cast<qlong>(c.cells.size()), refused);
        ASSERT_EQ(!refused, c.accepted) << c.what << ": the full walk";
        const Bytes block = fw::concat({ good, c.cells, after });
        const auto goodEnd = static_cast<qlong>(good.size());
        const auto blockEnd = static_cast<qlong>(block.size());
        RecordCellCheck check;
        ASSERT_TRUE(check.check(block.data(), 0, goodEnd, blockEnd)) << c.what;
        ASSERT_TRUE(check.check(block.data(), 0, goodEnd, blockEnd)) << c.what << ", its shape learned";
        EXPECT_EQ(
            check.check(block.data() + goodEnd, 0, static_cast<qlong>(c.cells.size()), blockEnd - goodEnd), c.accepted)
            << c.what;
        // Only the record's own bytes readable: nothing past them is read.
        std::unique_ptr<qbyte[]> exact(new qbyte[c.cells.size()]);
        std::memcpy(exact.get(), c.cells.data(), c.cells.size());
        EXPECT_EQ(check.check(exact.get(), 0, static_cast<qlong>(c.cells.size())), c.accepted) << c.what << ", alone";
    }
    // Through a list: the record among rows of the good shape, before and
    // after it.
    const Bytes goodRow = fw::listRecord(good);
    for (const Case& c : cases) {
        std::vector<Bytes> rows(40, goodRow);
        rows.insert(rows.begin() + 20, c.cells.size() + 4 > 255 ? longListRecord(c.cells) : fw::listRecord(c.cells));
        qshort err = 0;
        auto list = listtest::read(fw::flatList(1, rows, integerAndTextDefinition()), err);
        EXPECT_EQ(err, c.accepted ? kListOk : kListInvalid) << c.what;
    }
}

TEST(LenientReading, FixedSizeValuesWrittenWithALength)
{
    // A value held in a block is written with a length (kind 4) even when
    // its stored type has a fixed size; it reads as the fixed form.
    const Bytes definition
        = fw::flatDefinition({ { fw::columnInfo(kNumber, 255), "x" }, { fw::columnInfo(kInteger, 0), "n" } });
    const Bytes row = fw::listRecord(
        fw::concat({ fw::variableCell(3, fw::doubleBytes(2.5)), fw::variableCell(4, { 0, 1, 0x11, 0x70 }) }));
    const Bytes shortCell = fw::listRecord(fw::concat({ fw::variableCell(3, { 1, 2 }), fw::integerCell(1) }));
    qshort err = 0;
    auto list = listtest::read(fw::flatList(1, { row, shortCell }, definition), err);
    ASSERT_EQ(err, kListOk);
    fldval value;
    ASSERT_EQ(list->getColVal(1, 1, fftCharacterArgument, 0, value), kListOk);
    double x = 0;
    qshort places = 0;
    value.getNum(x, places, nullptr);
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(listtest::text(*list, 1, 2), "70000");
    // Fewer bytes than the fixed size: an empty value.
    fldval* cell = nullptr;
    ASSERT_EQ(list->getColValRef(2, 1, cell, qfalse), kListOk);
    EXPECT_EQ(cell->kind, kStoreEmpty);
    EXPECT_EQ(listtest::text(*list, 2, 2), "1");
}

TEST(LenientReading, NestedListTooShortReadsAsAnEmptyList)
{
    const Bytes definition
        = fw::flatDefinition({ { fw::columnInfo(kList, 0), "inner" }, { fw::columnInfo(kInteger, 0), "n" } });
    const Bytes row = fw::listRecord(fw::concat({ fw::variableCell(14, { 0x82, 0x01 }), fw::integerCell(4) }));
    qshort err = 0;
    auto list = listtest::read(fw::flatList(1, { row }, definition), err);
    ASSERT_EQ(err, kListOk);
    fldval value;
    ASSERT_EQ(list->getColVal(1, 1, fftCharacterArgument, 0, value), kListOk);
    EXPECT_EQ(value.type, fftList);
    EXPECT_TRUE(value.kind == kStoreEmpty || (value.kind == kStoreList && value.data.list->rowCnt() == 0));
    EXPECT_EQ(listtest::text(*list, 1, 2), "4");
}

TEST(LenientReading, TextListRowsEndedByAnyEndTag)
{
    const Bytes input = fw::flatList(2, { fw::textRecord("one", 1, 0x60), fw::textRecord("two", 2, 0xC0) });
    qshort err = 0;
    auto list = listtest::read(input, err);
    ASSERT_EQ(err, kListOk);
    ASSERT_EQ(list->rowCnt(), 2);
    EXPECT_EQ(listtest::text(*list, 1, 1), "one");
    EXPECT_EQ(listtest::text(*list, 2, 1), "two");
    EXPECT_EQ(list->getRowValue(2), 2);
    // A byte that is no end tag still refuses the row.
    auto refused = listtest::read(fw::flatList(2, { fw::textRecord("one", 1, 0x27) }), err);
    EXPECT_EQ(err, kListInvalid);
}

TEST(LenientReading, UnsafeFormsAreStillRefused)
{
    const Bytes byId = fw::listRecord({ 0xE1, 0, 0, 0, 0, 1 });
    const Bytes byIdAfterRun = fw::listRecord({ 0x00, 0x02, 0xFF, 0, 0, 0, 0, 1 });
    Bytes pastData = fw::flatList(1, { fw::listRecord(fw::integerCell(5)) });
    fw::set32(pastData, 8, static_cast<uint32_t>(pastData.size() + 1)); // total past the bytes
    Bytes recordPastRows = fw::flatList(1, { fw::listRecord(fw::integerCell(5)) });
    recordPastRows[recordPastRows.size() - 7] = 40; // the record's length runs past the rows part
    const Bytes cases[] = { fw::flatList(1, { byId }), fw::flatList(1, { byIdAfterRun }), pastData, recordPastRows };
    for (const Bytes& input : cases) {
        qshort err = 0;
        auto list = listtest::read(input, err);
        EXPECT_EQ(err, kListInvalid) << hex(input);
        EXPECT_EQ(list->rowCnt(), 0);
    }
}

TEST(LenientReading, RowFromBytesIsRepairedAndNeverKeepsItsOldData)
{
    crbtype* row = CRBcreate();
    ASSERT_NE(row, nullptr);
    qbyte old[] = { 0x00, 0x67, 0x08, 0x67, 0x09, 0x67, 0x0A, 0xE0 };
    ASSERT_TRUE(CRBunflatten(row, old, sizeof old));
    EXPECT_EQ(CRBgetLong(row, 3), 10);

    // A cell running past the end: cut there, the rest empty.
    qbyte runningPast[] = { 0x00, 0x67, 0x05, 0x8C, 0x20, 0x01 };
    ASSERT_TRUE(CRBunflatten(row, runningPast, sizeof runningPast));
    EXPECT_EQ(CRBgetLong(row, 1), 5);
    EXPECT_EQ(CRBgetLong(row, 2), 0);
    EXPECT_EQ(CRBgetLong(row, 3), 0);
    qbyte flat[16];
    ASSERT_EQ(CRBflatten(row, flat, sizeof flat), 4);
    EXPECT_EQ(hex(flat, 4), "00 67 05 E0");

    // No end tag.
    ASSERT_TRUE(CRBunflatten(row, old, sizeof old));
    qbyte noEnd[] = { 0x00, 0x67, 0x06 };
    ASSERT_TRUE(CRBunflatten(row, noEnd, sizeof noEnd));
    EXPECT_EQ(CRBgetLong(row, 1), 6);
    EXPECT_EQ(CRBgetLong(row, 2), 0);

    // Too short for a cell, and a header that swallows the record.
    qbyte header[] = { 0x05, 0x67, 0x05 };
    for (auto [bytes, length] : { std::pair<qbyte*, qlong> { header, 1 }, { header, 3 } }) {
        ASSERT_TRUE(CRBunflatten(row, old, sizeof old));
        ASSERT_TRUE(CRBunflatten(row, bytes, length));
        EXPECT_EQ(CRBgetLong(row, 1), 0);
        EXPECT_EQ(CRBgetLong(row, 3), 0);
    }

    // A list by id is refused, and the old data is gone all the same.
    ASSERT_TRUE(CRBunflatten(row, old, sizeof old));
    qbyte byId[] = { 0x00, 0x67, 0x05, 0xE1, 0, 0, 0, 0, 1, 0xE0 };
    EXPECT_FALSE(CRBunflatten(row, byId, sizeof byId));
    EXPECT_EQ(CRBgetLong(row, 1), 0);
    EXPECT_EQ(CRBgetLong(row, 3), 0);
    CRBdestroy(row);
}

// A row value from bytes whose header byte claims more header than the
// record holds has no room for cells: it reads as the empty record, as the
// component interface reads it, and a value set in it is packed without
// any byte the bytes did not give (the scan once grew such a record to its
// first cell's place, and the bytes between were whatever the block held).
// The list reader refuses such records among a list's rows.
TEST(LenientReading, RowWhoseHeaderRunsPastItIsTheEmptyRecord)
{
    constexpr uint8_t kRowType = 31;
    constexpr uint8_t kStoredRowCell = 16;
    const Bytes definition = fw::flatDefinition({ { fw::columnInfo(kRowType, 0), "inner" } });
    const Bytes swallowing { 0x05, 0x67, 0x05 };
    qshort err = 0;
    auto list = listtest::read(
        fw::flatList(1, { fw::listRecord(fw::variableCell(kStoredRowCell, swallowing)) }, definition), err);
    ASSERT_EQ(err, kListOk);
    fldval value;
    ASSERT_EQ(list->getColVal(1, 1, fftRow, 0, value), kListOk);
    ASSERT_EQ(value.kind, kStoreRow);
    crbtype* inner = value.data.crb;
    EXPECT_EQ(inner->getLong(1), 0);
    inner->setLong(1, 7);
    const qlong length = inner->pack();
    EXPECT_EQ(hex(inner->packedBytes(), static_cast<size_t>(length)), "00 67 07 E0");
}

TEST(LenientReading, DeepNestingIsReadLevelByLevel)
{
    // Nested lists are read when their cell is read, one level at a time,
    // so a deep nest needs no limit and no deep recursion.
    qshort err = 0;
    auto inner = std::make_unique<lsttype>(listOrdinary, &err);
    inner->addCol(fftInteger, 0, 0, nullptr);
    inner->addRow();
    fldval seven;
    seven.setLong(77);
    inner->putColVal(1, 1, seven);
    const int depth = kFlatNestingLimit + 8;
    for (int level = 0; level < depth; ++level) {
        auto outer = std::make_unique<lsttype>(listOrdinary, &err);
        outer->addCol(fftList, 0, 0, nullptr);
        outer->addRow();
        fldval value;
        value.setList(inner.release(), qtrue, qfalse);
        outer->putColVal(1, 1, value);
        inner = std::move(outer);
    }
    auto list = listtest::read(listtest::flat(*inner), err);
    ASSERT_EQ(err, kListOk);
    lsttype* level = list.get();
    std::vector<fldval> keep(static_cast<size_t>(depth));
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(level->getColVal(1, 1, fftCharacterArgument, 0, keep[static_cast<size_t>(i)]), kListOk);
        ASSERT_EQ(keep[static_cast<size_t>(i)].kind, kStoreList) << i;
        level = keep[static_cast<size_t>(i)].data.list;
    }
    EXPECT_EQ(listtest::text(*level, 1, 1), "77");
}

TEST(LenientReading, FixedSizeValueOfAnotherTypeTakesSubtype255)
{
    // Number column with 2 places; character column; number column; two
    // date columns of the default format holding the integer 1 as kind 6
    // cells whose tags name a date and an integer; an integer column holding
    // such a 1.
    constexpr uint8_t kDate = 23;
    const Bytes definition
        = fw::flatDefinition({ { fw::columnInfo(kNumber, 2), "a" }, { fw::columnInfo(kCharacter, 0, 10), "b" },
            { fw::columnInfo(kNumber, 2), "c" }, { fw::columnInfo(kDate, 255), "d" },
            { fw::columnInfo(kDate, 255), "e" }, { fw::columnInfo(kInteger, 0), "f" } });
    const Bytes row = fw::listRecord(fw::concat({ fw::integerCell(70000), fw::doubleCell(1.5), fw::doubleCell(3.25),
        Bytes { 0xC8 }, Bytes { 0xC7 }, Bytes { 0xC7 } }));
    qshort err = 0;
    auto list = listtest::read(fw::flatList(1, { row }, definition), err);
    ASSERT_EQ(err, kListOk);
    struct Expect {
        qshort column;
        ffttype type;
        qbyte subtype;
    };
    const Expect expected[]
        = { { 1, fftInteger, kSubtypeDefault }, { 2, fftNumber, kSubtypeDefault }, { 3, fftNumber, 2 },
              { 4, fftInteger, kSubtypeDefault }, { 5, fftInteger, kSubtypeDefault }, { 6, fftInteger, 0 } };
    for (const Expect& e : expected) {
        fldval* cell = nullptr;
        ASSERT_EQ(list->getColValRef(1, e.column, cell, qfalse), kListOk);
        EXPECT_EQ(cell->type, e.type) << e.column;
        EXPECT_EQ(cell->subtype, e.subtype) << e.column;
        if (e.column >= 4) {
            EXPECT_EQ(cell->getLong(), 1) << e.column;
        }
    }
}

TEST(FlattenedList, HugeCountsAreRefusedWithoutAllocating)
{
    Bytes bytes = sampleList();
    writeU32BE(0x7FFFFFF0, bytes.data() + 16);
    qshort err = 0;
    auto list = listtest::read(bytes, err);
    EXPECT_EQ(err, kListInvalid);

    qshort fixedErr = 0;
    lsttype fixed(listFixedRows, &fixedErr);
    fixed.addCol(fftInteger, 0, 0, nullptr);
    fixed.addRow();
    Bytes fixedBytes = listtest::flat(fixed);
    writeU32BE(0x7FFFFFF0, fixedBytes.data() + 16);
    auto refused = listtest::read(fixedBytes, err);
    EXPECT_EQ(err, kListInvalid);
}

TEST(FlattenedDefinition, HeaderAndRefusals)
{
    qshort err = 0;
    rdeftype definition;
    definition.setColInfo(1, crbFieldInfo { fftCharacter, 0, 30 });
    definition.setColName(1, valuetest::text("title"));
    definition.setFlags(0x1234);
    Bytes bytes(static_cast<size_t>(definition.getFlatSize()));
    definition.flatten(bytes.data());
    EXPECT_EQ(hex(bytes.data(), 4), "81 00 00 16");
    EXPECT_EQ(hex(bytes.data() + 16, 2), "12 34");

    rdeftype back(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    ASSERT_EQ(err, kListOk);
    EXPECT_EQ(back.colCnt(), 1);
    EXPECT_EQ(back.flags(), 0x1234);
    const crbFieldInfo info = back.getColInfo(1);
    EXPECT_EQ(info.type, fftCharacter);
    EXPECT_EQ(info.length, 30);
    str255 name;
    back.getColName(1, name);
    EXPECT_EQ(valuetest::utf8(name), "title");

    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        qshort cutErr = 0;
        rdeftype part(bytes.data(), static_cast<qlong>(cut), &cutErr);
        EXPECT_EQ(cutErr, kListInvalid) << cut;
        EXPECT_EQ(part.colCnt(), 0);
    }
    Bytes swapped = bytes;
    writeU32BE(0, swapped.data() + 8);
    writeU32BE(1, swapped.data() + 12);
    writeU32BE(0, swapped.data() + 18);
    qshort badErr = 0;
    rdeftype refused(swapped.data(), static_cast<qlong>(swapped.size()), &badErr);
    EXPECT_EQ(badErr, kListOk); // the fourth total (0 read as the third) is not below the second
    writeU32BE(9999, swapped.data() + 8);
    rdeftype refused2(swapped.data(), static_cast<qlong>(swapped.size()), &badErr);
    EXPECT_EQ(badErr, kListInvalid);
}

TEST(RowRecord, ListHeldByIdInsideTheProcess)
{
    // Inside the process a cell may refer to a list by its handle-table id;
    // reading gives a list the cell does not own, replacing it frees it.
    qshort err = 0;
    auto* held = new lsttype(listOrdinary, &err);
    held->addCol(fftInteger, 0, 0, nullptr);
    const qulong id = vxHandleRegister(kListIdHandleKind, held);
    ASSERT_NE(id, 0u);
    qbyte record[] = { 0x00, kCellListById, 0x00, 0, 0, 0, 0, kCellEnd };
    writeU32BE(id, record + 3);
    crbtype row(&err);
    ASSERT_TRUE(row.putData(record, sizeof record));
    row.countColumnsFromData();
    fldval value;
    row.getValue(1, fftCharacterArgument, 0, value);
    ASSERT_EQ(value.kind, kStoreList);
    EXPECT_EQ(value.data.list, held);
    EXPECT_FALSE(value.owned);
    row.setLong(1, 5);
    row.pack();
    EXPECT_EQ(vxHandleLookup(kListIdHandleKind, id), nullptr);
    EXPECT_FALSE(lsttype::isValidList(held));
    // The same bytes from outside are refused.
    EXPECT_FALSE(checkRowRecord(record, sizeof record, 0));
}

// Writes seeds of the lenient forms into the reader fuzzer's corpus (run by
// hand with VX_LIST_SEEDS set to the corpus folder).
TEST(LenientReading, ARowCountPastTheLastRecordIsRefusedWithinTheBytes)
{
    const Bytes good = fw::listRecord(fw::concat({ fw::integerCell(9), fw::textCell("after the first rows") }));
    Bytes input = fw::flatList(1, { good, good }, integerAndTextDefinition());
    fw::set32(input, 16, 3); // one row more than the bytes hold
    // An exact-size copy, so that a read past the last byte is caught.
    std::unique_ptr<qbyte[]> exact(new qbyte[input.size()]);
    std::memcpy(exact.get(), input.data(), input.size());
    qshort err = 0;
    lsttype list(exact.get(), static_cast<qlong>(input.size()), &err);
    EXPECT_EQ(err, kListInvalid);
}

TEST(LenientReading, DISABLED_WriteFuzzSeeds)
{
    const char* folder = std::getenv("VX_LIST_SEEDS");
    ASSERT_NE(folder, nullptr);
    auto write = [&](const char* name, const Bytes& bytes) {
        const std::string path = std::string(folder) + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    };
    write("lenient_repaired_rows",
        fw::flatList(1,
            { fw::listRecord(fw::concat({ fw::integerCell(5), { 0x81, 0x09, 'a', 'b' } }), false),
                fw::listRecord(fw::concat({ { 0x00, 0x00 }, fw::integerCell(5), fw::textCell("x") })),
                fw::listRecord(fw::concat({ fw::variableCell(14, { 0x82, 0x01 }), fw::integerCell(4) })) },
            integerAndTextDefinition(), fw::listRecord(fw::integerCell(3), false)));
    write("lenient_fixed_with_length",
        fw::flatList(1,
            { fw::listRecord(
                fw::concat({ fw::variableCell(3, fw::doubleBytes(2.5)), fw::variableCell(4, { 0, 1, 0x11, 0x70 }),
                    fw::variableCell(10, { 0x07, 0xD5, 2, 0x1D, 0x0E, 5, 1, 1 }), fw::variableCell(11, { 2 }) })) }));
    // Rows of one shape, one of them (with a 300-byte text) with a list by
    // id after it, and the same rows without.
    std::vector<Bytes> shaped;
    shaped.reserve(41);
    for (int row = 0; row < 40; ++row)
        shaped.push_back(fw::listRecord(
            shapeRecord(std::string(static_cast<size_t>(row % 9), 't'), fw::textCell("cd"), { 0x00, 0x02, 0xE0 })));
    const Bytes byIdAfterLongText = longListRecord(
        shapeRecord("ab", textWithAFalseEnd(), { 0xEE, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0xE0 }));
    write("shape_rows", fw::flatList(1, shaped, integerAndTextDefinition()));
    shaped.insert(shaped.begin() + 20, byIdAfterLongText);
    write("shape_rows_list_by_id", fw::flatList(1, shaped, integerAndTextDefinition()));
    write("lenient_text_end_tags", fw::flatList(2, { fw::textRecord("one", 1, 0x60), fw::textRecord("two", 2, 0xC0) }));
}

} // namespace
