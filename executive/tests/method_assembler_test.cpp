// The method assembler against the byte layouts themselves (exact bytes
// written out here), against the executive's readers, and against the
// value library's own row packer.

#include <vector>

#include <gtest/gtest.h>

#include "method_assembler.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "values/command_record.h"
#include "values/variables.h"

namespace {

using methodasm::Bytes;

TEST(MethodAssembler, RecordHeadersFollowTheDataLength)
{
    struct Case {
        size_t data;
        Bytes header;
    };
    const Case cases[] = {
        { 0, { 0x01, 0x2C, 0x00 } },
        { 253, { 0x01, 0x2C, 0xFD } },
        { 254, { 0x01, 0x2C, 0xFE, 0x00, 0xFE } },
        { 300, { 0x01, 0x2C, 0xFE, 0x01, 0x2C } },
        { 65535, { 0x01, 0x2C, 0xFE, 0xFF, 0xFF } },
        { 70000, { 0x01, 0x2C, 0xFF, 0x00, 0x01, 0x11, 0x70 } },
    };
    for (const Case& c : cases) {
        const Bytes record = methodasm::commandRecord(300, Bytes(c.data, 0xAB));
        ASSERT_EQ(record.size(), c.header.size() + c.data) << c.data;
        EXPECT_EQ(Bytes(record.begin(), record.begin() + static_cast<long>(c.header.size())), c.header) << c.data;
        // The executive reads the same header and total length.
        const auto header = readCommandHeader(record.data(), static_cast<qlong>(record.size()), 0);
        ASSERT_TRUE(header.has_value()) << c.data;
        EXPECT_EQ(header->command, 300);
        EXPECT_EQ(header->headerLength, static_cast<qlong>(c.header.size()));
        EXPECT_EQ(header->totalLength(), static_cast<qlong>(record.size()));
        // One byte short of the data is malformed.
        EXPECT_FALSE(readCommandHeader(record.data(), static_cast<qlong>(record.size()) - 1, 0).has_value());
    }
    // The 300-byte record is 305 bytes; the 70000-byte one 70007.
    EXPECT_EQ(methodasm::commandRecord(1, Bytes(300)).size(), 305u);
    EXPECT_EQ(methodasm::commandRecord(1, Bytes(70000)).size(), 70007u);
}

TEST(MethodAssembler, VariableTokens)
{
    Bytes token;
    std::string error;
    ASSERT_TRUE(methodasm::compileVariable("L7", token, error));
    EXPECT_EQ(token, (Bytes { 0xFF, 0x07 }));
    ASSERT_TRUE(methodasm::compileVariable("I300", token, error));
    EXPECT_EQ(token, (Bytes { 127, 0, 0, 0, 126, 1, 44 }));
    ASSERT_TRUE(methodasm::compileVariable("#e", token, error));
    EXPECT_EQ(token, (Bytes { 0xE4, 'e' }));

    // The executive writes and reads the same forms.
    for (const auto& [scope, column] : { std::pair { 127, 7 }, { 126, 300 }, { 100, 'e' }, { 119, 2 } }) {
        tVarRef reference;
        reference.scope = scope;
        reference.column = static_cast<qshort>(column);
        std::vector<qbyte> written;
        reference.toBytes(written);
        EXPECT_EQ(written, methodasm::variableToken(scope, column));
        tVarRef read;
        qlong consumed = 0;
        ASSERT_TRUE(read.fromBytes(MethodLocation {}, written.data(), static_cast<qlong>(written.size()), consumed));
        EXPECT_EQ(read.scope, scope);
        EXPECT_EQ(read.column, column);
        EXPECT_EQ(consumed, static_cast<qlong>(written.size()));
    }
    // A 7-byte form cut short fails and leaves scope 100, column 255.
    const Bytes cut = { 127, 0, 0, 0, 126, 1 };
    tVarRef read;
    qlong consumed = 0;
    EXPECT_FALSE(read.fromBytes(MethodLocation {}, cut.data(), static_cast<qlong>(cut.size()), consumed));
    EXPECT_EQ(read.scope, 100);
    EXPECT_EQ(read.column, 255);
}

// In a method at a level (a class index that is not a multiple of 256)
// locals, event parameters and instance variables are written as item
// paths: the group's owner, the group as an implicit step, the number.
// The executive reads a local's and an event parameter's path back as the
// variable itself (an instance variable's needs the form, tested on a real
// one in the event tests).
TEST(MethodAssembler, VariablesAtALevelAreWrittenInItemForm)
{
    struct Case {
        const char* name;
        Bytes itemForm;
        qlong scope;
        qshort column;
    };
    const Case cases[] = {
        { "L7", { '~', 0, 3, 0x08, 60, 0x50, 0x01, 0xEB, 0x0B, 7 }, 127, 7 },
        { "E2", { '~', 0, 3, 0x08, 60, 0x48, 87, 0x0B, 2 }, 119, 2 },
        { "I300", { '~', 0, 3, 0x08, 77, 0x48, 146, 0x13, 0x01, 0x2C }, 126, 300 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes token;
        std::string error;
        ASSERT_TRUE(methodasm::compileVariable(c.name, token, error, 1)) << error;
        EXPECT_EQ(token, c.itemForm);
        // Level 0 and 256 write the plain token.
        for (int level : { 0, 256 }) {
            ASSERT_TRUE(methodasm::compileVariable(c.name, token, error, level));
            EXPECT_EQ(token, methodasm::variableToken(static_cast<int32_t>(c.scope), c.column));
        }
        if (c.scope == 126)
            continue;
        MethodLocation location;
        location.fieldNumber = 1;
        tVarRef read;
        qlong consumed = 0;
        ASSERT_TRUE(read.fromBytes(location, c.itemForm.data(), static_cast<qlong>(c.itemForm.size()), consumed));
        EXPECT_EQ(consumed, static_cast<qlong>(c.itemForm.size()));
        EXPECT_EQ(read.scope, c.scope);
        EXPECT_EQ(read.column, c.column);
    }
    // Hash variables and V tokens stay as they are at any level.
    Bytes token;
    std::string error;
    ASSERT_TRUE(methodasm::compileVariable("#e", token, error, 1));
    EXPECT_EQ(token, (Bytes { 0xE4, 'e' }));
    ASSERT_TRUE(methodasm::compileVariable("V127.7", token, error, 1));
    EXPECT_EQ(token, (Bytes { 0xFF, 0x07 }));

    // "Level n" applies to the lines after it; "Byte 0" sets the byte the
    // executive does not read.
    const methodasm::Assembly method
        = methodasm::assembleMethod("Byte 0 7f\nCalculate L7 as 1\nLevel 1\nCalculate L7 as L7\n");
    ASSERT_EQ(method.error, "");
    const Bytes expected = [] {
        Bytes bytes { 0x7F };
        for (const Bytes& row : { methodasm::packRow({ methodasm::Cell::binary(methodasm::rawParameter(1, { '1' })),
                                      methodasm::Cell::empty(), methodasm::Cell::binary({ 0xFF, 0x07 }) }),
                 methodasm::packRow(
                     { methodasm::Cell::binary(methodasm::rawParameter(1, methodasm::itemFormToken(127, 7))),
                         methodasm::Cell::empty(), methodasm::Cell::binary(methodasm::itemFormToken(127, 7)) }) }) {
            const Bytes record = methodasm::commandRecord(1, row);
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        return bytes;
    }();
    EXPECT_EQ(method.bytes, expected);
    for (const char* bad : { "Level x\n", "Level 40000\n", "Byte 0 7\n", "Byte 0 zz\n" })
        EXPECT_EQ(methodasm::assembleMethod(bad).errorLine, 1) << bad;
}

TEST(MethodAssembler, ParameterRowsAndValueLists)
{
    const Bytes calc = methodasm::rawParameter(1, { '1', 0x01, '2' });
    const Bytes row = methodasm::packRow(
        { methodasm::Cell::binary(calc), methodasm::Cell::number(5), methodasm::Cell::binary({ 0xFF, 0x07 }) });
    EXPECT_EQ(row, (Bytes { 0x00, 0x8C, 5, 0x00, 0x01, '1', 0x01, '2', 0x64, 0, 0, 0, 5, 0x8C, 2, 0xFF, 0x07, 0xE0 }));
    // Empty cells in between are empty values (0x27); trailing ones are
    // left out; a calculation cell is of stored type 19.
    EXPECT_EQ(methodasm::packRow({ methodasm::Cell::empty(), methodasm::Cell::empty(), methodasm::Cell::number(1),
                  methodasm::Cell::empty() }),
        (Bytes { 0x00, 0x27, 0x27, 0xC4, 0xE0 }));
    EXPECT_EQ(methodasm::packRow({ methodasm::Cell::calculation({ 0, 1, '7' }) }),
        (Bytes { 0x00, 0x93, 3, 0, 1, '7', 0xE0 }));

    // The executive's reader finds the cells.
    PackedRowReader reader({ row.data(), static_cast<qlong>(row.size()) });
    ByteSpan bytes;
    bool present = false;
    ASSERT_TRUE(reader.variableBytes(1, bytes, present));
    EXPECT_TRUE(present);
    EXPECT_EQ(Bytes(bytes.data, bytes.data + bytes.length), calc);
    qlong options = 0;
    ASSERT_TRUE(reader.integer(2, options));
    EXPECT_EQ(options, 5);
    ASSERT_TRUE(reader.variableBytes(4, bytes, present));
    EXPECT_FALSE(present);

    // The value library's packer writes the same record for a row of
    // binary cells with an empty integer column between them.
    const Bytes sparse = methodasm::packRow(
        { methodasm::Cell::binary(calc), methodasm::Cell::empty(), methodasm::Cell::binary({ 0xFF, 0x07 }) });
    qshort error = 0;
    crbtype packed(&error);
    fldval binary;
    binary.setData(fftBinary, calc.data(), static_cast<qlong>(calc.size()), 0);
    packed.storeValue(1, binary);
    fldval reference;
    const Bytes token = { 0xFF, 0x07 };
    reference.setData(fftBinary, token.data(), static_cast<qlong>(token.size()), 0);
    packed.storeValue(3, reference);
    packed.setLong(2, 0);
    packed.pack();
    EXPECT_EQ(Bytes(packed.packedBytes(), packed.packedBytes() + packed.packedLength()), sparse);
    // Its small integers (a one-byte cell) read as the same option bits.
    packed.setLong(2, 5);
    packed.pack();
    PackedRowReader packedReader({ packed.packedBytes(), packed.packedLength() });
    ASSERT_TRUE(packedReader.integer(2, options));
    EXPECT_EQ(options, 5);

    // Value lists: 1-byte lengths, and a 16-bit length above 255.
    const Bytes list = methodasm::valueList({ { 1, { '4' } }, { 16, Bytes(300, 'x') } });
    ASSERT_EQ(list.size(), 1u + 2 + 1 + 3 + 300);
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 7), (Bytes { 2, 1, 1, '4', 0x90, 0x01, 0x2C }));
    const ValueList values({ list.data(), static_cast<qlong>(list.size()) });
    qbyte type = 0;
    ASSERT_TRUE(values.value(2, type, bytes));
    EXPECT_EQ(type, 16);
    EXPECT_EQ(bytes.length, 300);
    // A length running past the end is cut to what remains.
    const ValueList cut({ list.data(), 20 });
    ASSERT_TRUE(cut.value(2, type, bytes));
    EXPECT_EQ(bytes.length, 13);
}

TEST(MethodAssembler, CalculationsAndErrors)
{
    Bytes stream;
    std::string error;
    ASSERT_TRUE(methodasm::compileCalculation("-L1 * (2 + 'a''b') >= 3", stream, error));
    EXPECT_EQ(stream, (Bytes { 25, 0xFF, 0x01, 3, 5, '2', 1, '\'', 'a', '\'', '\'', 'b', '\'', 6, 11, '3' }));
    // Number literals keep a leading point and an exponent in their bytes.
    ASSERT_TRUE(methodasm::compileCalculation("2.5e-1 - .5 * 1E3", stream, error)) << error;
    EXPECT_EQ(stream, (Bytes { '2', '.', '5', 'e', '-', '1', 2, '.', '5', 3, '1', 'E', '3' }));
    EXPECT_FALSE(methodasm::compileCalculation("'open", stream, error));
    const methodasm::Assembly bad = methodasm::assembleMethod("Calculate L1 as 1\nFrobnicate\n");
    EXPECT_EQ(bad.errorLine, 2);
    EXPECT_FALSE(bad.error.empty());
}

// A calculation cut short or with an unmatched parenthesis is refused
// rather than assembled into bytes the evaluator would read as a value.
TEST(MethodAssembler, IncompleteCalculationsAreRefused)
{
    const struct {
        const char* text;
        const char* error; // empty: assembles
    } cases[] = {
        { "(1 +", "missing ')'" },
        { "1 +", "the calculation ends where a value is expected" },
        { "textPosition('a', 'cat'", "missing ')'" },
        { "2 * (3 + 4))", "')' without '('" },
        { "-", "the calculation ends where a value is expected" },
        { "2 * (3 + 4)", "" },
        { "textPosition('a', 'cat') + -1", "" },
        { "", "" },
    };
    for (const auto& c : cases) {
        Bytes stream;
        std::string error;
        EXPECT_EQ(methodasm::compileCalculation(c.text, stream, error), *c.error == 0) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    const methodasm::Assembly broken = methodasm::assembleMethod("Calculate L1 as 1\nCalculate L1 as (1 +\n");
    EXPECT_EQ(broken.errorLine, 2);
    EXPECT_EQ(broken.error, "missing ')'");
}

} // namespace
