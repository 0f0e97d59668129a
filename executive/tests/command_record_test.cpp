// Command records read through the run loop's decoded form: a command that
// runs again reads from what its first run decoded, and must read exactly
// what a fresh read of its bytes gives, malformed records included.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "method_assembler.h"
#include "values/command_record.h"

namespace {

using methodasm::Bytes;
using methodasm::Cell;

// Everything a handler can ask of a command.
std::string readAll(tCommand& command)
{
    std::string out;
    auto span = [&](ByteSpan bytes) {
        out += std::to_string(bytes.length) + ":" + std::string(bytes.data, bytes.data + bytes.length) + " ";
    };
    auto raw = [&](const RawParameter& parameter) {
        out += std::to_string(parameter.kind) + (parameter.present ? "+" : "-");
        span(parameter.bytes);
    };
    raw(command.rawParameter(0));
    span(command.referenceBytes(false));
    span(command.referenceBytes(true));
    for (qshort n = 1; n <= 3; ++n)
        out += command.hasOption(n) ? "1" : "0";
    raw(command.titleParameter());
    raw(command.rawParameter(1));
    raw(command.rawParameter(9)); // column 15: past the decoded columns
    out += command.wellFormed() ? " well" : " malformed";
    return out;
}

TEST(CommandRecords, DecodedReadsEqualFreshReads)
{
    const Bytes calc = methodasm::rawParameter(1, { '1', 0x01, '2' });
    const Bytes token = methodasm::variableToken(1, 2);
    std::vector<Cell> many(15, Cell::binary(token));
    many[0] = Cell::binary(calc);
    const std::vector<Bytes> rows = {
        methodasm::packRow({ Cell::binary(calc), Cell::number(5), Cell::binary(token), Cell::binary(token) }),
        methodasm::packRow({ Cell::empty(), Cell::empty(), Cell::binary(token), Cell::empty(), Cell::binary(calc),
            Cell::empty(), Cell::binary(calc) }),
        methodasm::packRow(many), {}, { 0x00, 0x8C, 40, 'x' }, // column 1 runs past the record
        { 0x00, 0x8C, 1, 'x', 0x64, 0, 0 }, // column 2 cut short
        { 0x00, 0x8C, 1, 'x' }, // no end tag
        { 0x05 }, // a row header longer than the record
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes code = { 0 };
        const Bytes record = methodasm::commandRecord(1, rows[i]);
        code.insert(code.end(), record.begin(), record.end());
        const auto length = static_cast<qlong>(code.size());
        const auto header = readCommandHeader(code.data(), length, 1);
        ASSERT_TRUE(header);
        tCommand fresh(code.data(), length, 1, *header);
        const std::string expected = readAll(fresh);

        tCommandCache cache;
        tDecodedCommand* decoded = cache.find(code.data(), length, 1);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->header.totalLength(), header->totalLength());
        // The first run decodes, the second reads what was decoded.
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(cache.find(code.data(), length, 1), decoded);
            tCommand command(code.data(), 1, *decoded);
            EXPECT_EQ(readAll(command), expected);
        }
    }
}

TEST(CommandRecords, CacheFollowsTheBytes)
{
    const Bytes first = methodasm::commandRecord(1, methodasm::packRow({ Cell::binary({ 0, 1, 'a' }) }));
    const Bytes second = methodasm::commandRecord(22, methodasm::packRow({ Cell::binary({ 0, 1, 'b', 'c' }) }));
    std::vector<qbyte> code = { 0 };
    code.insert(code.end(), first.begin(), first.end());
    tCommandCache cache;
    tDecodedCommand* decoded = cache.find(code.data(), static_cast<qlong>(code.size()), 1);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->header.command, 1);
    // Offsets outside the code, and a header that runs past its end, are
    // not kept.
    EXPECT_EQ(cache.find(code.data(), static_cast<qlong>(code.size()), static_cast<qlong>(code.size())), nullptr);
    EXPECT_EQ(cache.find(code.data(), 3, 1), nullptr);

    // Other bytes of another length are decoded anew.
    std::vector<qbyte> other = { 0 };
    other.insert(other.end(), second.begin(), second.end());
    decoded = cache.find(other.data(), static_cast<qlong>(other.size()), 1);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->header.command, 22);
    tCommand command(other.data(), 1, *decoded);
    EXPECT_EQ(command.rawParameter(0).bytes.length, 2);

    // Bytes rewritten in place are read anew once the cache is cleared.
    other[2] = 23;
    cache.clear();
    decoded = cache.find(other.data(), static_cast<qlong>(other.size()), 1);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->header.command, 23);
}

} // namespace
