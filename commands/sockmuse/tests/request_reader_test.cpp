// The request assembler and its completeness test, fed in pieces.
#include "request_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sockmuse::RequestLimits;
using sockmuse::RequestModes;
using sockmuse::RequestState;

// Feeds the pieces and reports whether the request became whole after each.
std::vector<bool> feed(RequestState& state, const RequestModes& modes, const std::vector<std::string>& pieces,
    const RequestLimits& limits = {})
{
    std::vector<bool> whole;
    for (const std::string& piece : pieces) {
        // The state carries over from piece to piece, and completeness is asked only once the
        // assembler returns true, so each piece adds exactly one entry to the result.
        const bool firstLine = sockmuse::assembleRequest(state, modes, limits, piece.data(), piece.size());
        whole.push_back(firstLine && sockmuse::requestComplete(state, modes, limits));
    }
    return whole;
}

TEST(RequestReader, WholeAfterTheRightPiece)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        // One flag per piece, in order; a different count fails the comparison.
        std::vector<bool> whole;
        std::string stored;
    };
    // The GET is whole at the bare \r that ends its first line, yet the later "\n\r\n" is still
    // stored, less its linefeeds, which leaves "\r\r". In the escape case "a%4" and "1b" make 3 +
    // 2 = 5 raw bytes and meet the length of 5, though only the three characters "aAb" are stored;
    // the escape is also split across the two pieces.
    const std::vector<Case> cases = {
        { "GET whole at its first line", { "GET /a?x=1", " HTTP/1.0\r", "\n\r\n" }, { false, true, true },
            "GET /a?x=1 HTTP/1.0\r\r" },
        { "POST escaped colon and length 10", { "POST /b HTTP/1.0\r\nContent-Length%3A 10\r\n\r\n", "01234", "56789" },
            { false, false, true }, "POST /b HTTP/1.0\rContent-Length: 10\r\r0123456789" },
        { "body with an escape counts raw bytes", { "POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\n", "a%4", "1b" },
            { false, false, true }, "POST / HTTP/1.0\rContent-Length: 5\r\raAb" },
        { "PUT without length whole at header end", { "PUT+/x HTTP/1.0\r\nHost: h\r\n", "\r\n" }, { false, true },
            "PUT /x HTTP/1.0\rHost: h\r\r" },
        { "first line ampersand becomes the alias", { "GET /?a=1&b=2 HTTP/1.0\r\n\r\n" }, { true },
            "GET /?a=1&b=2 HTTP/1.0\r\r" },
    };
    for (const Case& entry : cases) {
        RequestState state;
        RequestModes modes;
        EXPECT_EQ(feed(state, modes, entry.pieces), entry.whole) << entry.name;
        EXPECT_EQ(state.stored, entry.stored) << entry.name;
    }
}

TEST(RequestReader, ModesKeepLinefeedsAndRawText)
{
    RequestState state;
    RequestModes modes;
    modes.keepLinefeeds = true;
    modes.dontConvert = true;
    modes.delimiterAlias = ';';
    // dontConvert leaves the header's %41 raw, while the first line is still decoded to "A"
    // because dontConvertFL stays unset.
    EXPECT_EQ(feed(state, modes, { "GET /?a=%41&b HTTP/1.0\r\nX: %41\r\n\r\n" }), std::vector<bool> { true });
    EXPECT_EQ(state.stored, "GET /?a=A;b HTTP/1.0\r\nX: %41\r\n\r\n");
    EXPECT_TRUE(state.get);
    EXPECT_FALSE(state.postOrPut);
}

TEST(RequestReader, LimitsRefuseOversizedRequests)
{
    RequestLimits limits;
    limits.maxHeaderBytes = 64;
    limits.maxBodyBytes = 16;
    {
        RequestState state;
        // The header is 39 bytes, under its cap of 64, so only the announced 17 against 16 can
        // trip the limit, before any body byte arrives.
        feed(state, {}, { "POST / HTTP/1.0\r\nContent-Length: 17\r\n\r\n" }, limits);
        EXPECT_TRUE(state.overLimit);
    }
    {
        RequestState state;
        // No blank line ever comes: 17 + 100 = 117 bytes must trip the header cap by themselves.
        feed(state, {}, { "POST / HTTP/1.0\r\n" + std::string(100, 'h') }, limits);
        EXPECT_TRUE(state.overLimit);
    }
    {
        RequestState state;
        // Twenty nines exceed an unsigned 64-bit integer, so a length that wrapped to a small
        // value would be caught here; the header itself is 57 bytes, within its cap.
        const std::vector<bool> whole
            = feed(state, {}, { "POST / HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n" }, limits);
        EXPECT_FALSE(whole.back());
        EXPECT_TRUE(state.overLimit);
    }
}

} // namespace
