// The NTLM messages, checked byte for byte against messages built here from
// the message rules with OpenSSL's MD4 and keyed MD5.
#include "ntlm.h"
#include "ntlm_reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using reference::challengeMessage;
using reference::expectedResponse;
using reference::wide;

const uint8_t kClient[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };

TEST(Ntlm, NegotiateMessage)
{
    EXPECT_EQ(ntlmNegotiateMessage(), std::string("NTLMSSP\0\x01\0\0\0\x05\x82\x08\0", 16) + std::string(16, '\0'));
}

TEST(Ntlm, AuthenticateMessageMatchesIndependentBuild)
{
    // No byte is zero, so the literal keeps its full 8 bytes without an explicit length.
    const std::string server = "\x01\x23\x45\x67\x89\xab\xcd\xef";
    // One entry with the length 0x000c = 12, the two-byte form of "Domain", then four zero bytes
    // as the end.
    const std::string info = std::string("\x02\x00\x0c\x00", 4) + wide("Domain") + std::string(4, '\0');
    const uint64_t fileTime = 0x01D5A2B3C4D5E6F7ull;
    const auto message
        = ntlmResponse(challengeMessage("Domain", info, server), "user", "SecREt01", "WKS", fileTime, kClient);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message,
        expectedResponse("Domain", info, server, "user", "SecREt01", "WKS", fileTime,
            std::string(reinterpret_cast<const char*>(kClient), 8)));
}

TEST(Ntlm, LongTargetInformationKeepsItsFullLength)
{
    // 300 does not fit in one byte, so a length cut to its low byte would show.
    const std::string info(300, 'i');
    const auto message = ntlmResponse(challengeMessage("D", info, std::string(8, 's')), "u", "p", "w", 0, kClient);
    ASSERT_TRUE(message);
    // The NT length follows the signature (8), the type (4) and the LM field (8), hence offset 20.
    // The casts keep bytes above 127 from turning negative.
    const size_t ntLength = static_cast<uint8_t>((*message)[20]) | (static_cast<uint8_t>((*message)[21]) << 8);
    EXPECT_EQ(ntLength, 16u + 28u + 300u + 4u);
    EXPECT_EQ(*message,
        expectedResponse(
            "D", info, std::string(8, 's'), "u", "p", "w", 0, std::string(reinterpret_cast<const char*>(kClient), 8)));
}

TEST(Ntlm, MalformedChallengesGiveNothing)
{
    // This message has 53 bytes: the header of 48, "D" and "info". The target offset lies at 16,
    // the two information lengths at 40 and 42, and its offset at 44.
    const std::string good = challengeMessage("D", "info", std::string(8, 's'));
    std::string pastEnd = good;
    pastEnd[16] = 100; // target name offset beyond the message
    std::string infoPastEnd = good;
    infoPastEnd[42] = 0x10; // target information longer than the message
    std::string wrongType = good;
    wrongType[8] = 3;
    std::string badSignature = good;
    badSignature[0] = 'X';
    std::string longTarget = challengeMessage(std::string(256, 't'), "", std::string(8, 's'));
    std::string wrapping = good;
    // With an offset of 0xffffffff, adding the length 4 in 32 bits would wrap to 3 and seem to lie
    // inside.
    wrapping[44] = wrapping[45] = wrapping[46] = wrapping[47] = '\xff';
    // The cut to 47 bytes is one short of the header.
    for (const std::string& challenge :
        { pastEnd, infoPastEnd, wrongType, badSignature, longTarget, wrapping, good.substr(0, 47), std::string() })
        EXPECT_FALSE(ntlmResponse(challenge, "u", "p", "w", 0, kClient));
    // The unchanged message is accepted, so the refusals above come from the single changes.
    EXPECT_TRUE(ntlmResponse(good, "u", "p", "w", 0, kClient));
}

} // namespace
