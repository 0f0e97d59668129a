/*
 * Builds the client's two messages of an NTLM log-on: the opening one, and the answer to the
 * server's challenge. The answer is made in three steps: the challenge is checked and cut into its
 * parts, the NTLMv2 responses are computed from them and the password, and a 64-byte header is
 * filled with descriptors pointing into the data appended after it. The clock value and the client
 * challenge come from the caller, so equal arguments give equal messages.
 */
#include "ntlm.h"

#include "checksums.h"
#include "codecs/maker_codecs.h"

#include <cstring>

namespace {

// The closing zero byte belongs to the signature, so it is compared and copied as 8 raw bytes.
constexpr char kSignature[8] = { 'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0' };

// The casts to uint8_t keep a byte such as 0x80 from being sign-extended into the high half.
// Nothing here checks the range; the caller must have done so.
uint16_t read16(const std::string& bytes, size_t offset)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) | (static_cast<uint8_t>(bytes[offset + 1]) << 8));
}

uint32_t read32(const std::string& bytes, size_t offset)
{
    // The high half is widened before the shift, as shifting it as a signed int could overflow.
    return read16(bytes, offset) | (uint32_t(read16(bytes, offset + 2)) << 16);
}

void put16(std::string& bytes, size_t offset, uint32_t value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& bytes, size_t offset, uint32_t value)
{
    put16(bytes, offset, value & 0xFFFF);
    put16(bytes, offset + 2, value >> 16);
}

// A field descriptor: 16-bit length, 16-bit maximum length, 32-bit offset.
void ntlmPutSecurityBuffer(std::string& message, size_t at, size_t length, size_t offset)
{
    put16(message, at, static_cast<uint32_t>(length));
    put16(message, at + 2, static_cast<uint32_t>(length));
    put32(message, at + 4, static_cast<uint32_t>(offset));
}

// 8-bit text widened to UTF-16LE, each character with a zero high byte.
std::string ntlmPutUnicode(const std::string& text)
{
    std::string wide;
    for (char character : text) {
        wide += character;
        wide += '\0';
    }
    return wide;
}

// Works byte by byte and leaves zero bytes alone, so it can also fold a-z in text that is already
// UTF-16.
std::string upperAscii(std::string text)
{
    for (char& character : text) {
        if (character >= 'a' && character <= 'z')
            character = static_cast<char>(character - 'a' + 'A');
    }
    return text;
}

std::string hmac(const std::string& key, const std::string& data)
{
    uint8_t digest[16];
    // hmacMd5 takes the data before the key, the reverse of this function's own order.
    maker::hmacMd5(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
        reinterpret_cast<const uint8_t*>(key.data()), key.size(), digest);
    return { reinterpret_cast<const char*>(digest), 16 };
}

void wipe(std::string& secret)
{
    std::memset(secret.data(), 0, secret.size());
}

// Each response is a 16-byte HMAC followed by the client's part of the data it covers, which the
// server needs to recompute it.
struct NtlmV2 {
    std::string ntResponse;
    std::string lmResponse;
};

NtlmV2 ntlmV2Response(const std::string& userName, const std::string& password, const std::string& targetName,
    const std::string& serverChallenge, const std::string& targetInfo, uint64_t fileTime,
    const uint8_t clientChallenge[8])
{
    std::string widePassword = ntlmPutUnicode(password);
    uint8_t ntHashBytes[16];
    md4Digest(reinterpret_cast<const uint8_t*>(widePassword.data()), widePassword.size(), ntHashBytes);
    wipe(widePassword);
    std::string ntHash(reinterpret_cast<const char*>(ntHashBytes), 16);
    std::memset(ntHashBytes, 0, sizeof ntHashBytes);

    // A target name without zero bytes is 8-bit text, widened here; one
    // with zero bytes is already UTF-16 and only has a-z folded.
    const bool eightBit = std::strlen(targetName.c_str()) == targetName.size();
    const std::string identity = ntlmPutUnicode(upperAscii(userName))
        + (eightBit ? ntlmPutUnicode(upperAscii(targetName)) : upperAscii(targetName));
    // The password hash keys only this HMAC; the result, bound to user and target, keys both
    // responses.
    std::string v2Hash = hmac(ntHash, identity);
    wipe(ntHash);

    const std::string client(reinterpret_cast<const char*>(clientChallenge), 8);
    // The explicit length keeps the zero bytes; without it the string would end after two bytes.
    std::string blob("\x01\x01\x00\x00\x00\x00\x00\x00", 8);
    // The time goes in low byte first: 0x0102 becomes 02 01 and six zeros.
    for (int index = 0; index < 8; ++index)
        blob += static_cast<char>((fileTime >> (8 * index)) & 0xFF);
    blob += client;
    blob += std::string(4, '\0');
    blob += targetInfo;
    blob += std::string(4, '\0');

    NtlmV2 result;
    result.ntResponse = hmac(v2Hash, serverChallenge + blob) + blob;
    result.lmResponse = hmac(v2Hash, serverChallenge + client) + client;
    wipe(v2Hash);
    return result;
}

} // namespace

// The bytes from 16 on stay zero, which leaves the domain and workstation descriptors empty.
std::string ntlmNegotiateMessage()
{
    std::string message(32, '\0');
    std::memcpy(message.data(), kSignature, 8);
    put32(message, 8, 1);
    // Unicode, request target, NTLM, always sign, NTLM2 session security.
    message[12] = 0x05;
    // With its neighbours this forms the little-endian flags value 0x00088205.
    message[13] = static_cast<char>(0x82);
    message[14] = 0x08;
    return message;
}

std::optional<std::string> ntlmResponse(const std::string& challenge, const std::string& userName,
    const std::string& password, const std::string& workstation, uint64_t fileTime, const uint8_t clientChallenge[8])
{
    // Every field of the challenge is checked against the message's own
    // length before it is read: the message comes from the network.
    if (challenge.size() < 48 || challenge.size() > kNtlmMaxChallenge)
        return std::nullopt;
    if (std::memcmp(challenge.data(), kSignature, 8) != 0 || read32(challenge, 8) != 2)
        return std::nullopt;
    // The fixed fields read here end at byte 48, the minimum size checked above.
    const size_t targetLength = read16(challenge, 14);
    const size_t targetOffset = read32(challenge, 16);
    const size_t infoLength = read16(challenge, 42);
    const size_t infoOffset = read32(challenge, 44);
    // The offset is tested first so that the subtraction cannot wrap. In a challenge of 100 bytes,
    // offset 90 with length 20 fails because only 10 bytes remain.
    if (targetLength > 255 || targetOffset > challenge.size() || targetLength > challenge.size() - targetOffset)
        return std::nullopt;
    if (infoOffset > challenge.size() || infoLength > challenge.size() - infoOffset)
        return std::nullopt;
    const std::string targetName = challenge.substr(targetOffset, targetLength);
    const std::string serverChallenge = challenge.substr(24, 8);
    const std::string targetInfo = challenge.substr(infoOffset, infoLength);

    const NtlmV2 responses
        = ntlmV2Response(userName, password, targetName, serverChallenge, targetInfo, fileTime, clientChallenge);
    const std::string wideUser = ntlmPutUnicode(userName);
    const std::string wideWorkstation = ntlmPutUnicode(workstation);

    std::string message(64, '\0');
    std::memcpy(message.data(), challenge.data(), 8);
    put32(message, 8, 3);
    // Offsets follow the order in which the parts are appended below. With a 6-byte target, user
    // bob and workstation PC, they are 64 for the target, 70 for the user, 76 for the workstation,
    // 80 for the 24-byte LM response and 104 for the NT response.
    size_t offset = 64;
    const size_t domainOffset = offset;
    offset += targetName.size();
    const size_t userOffset = offset;
    offset += wideUser.size();
    const size_t workstationOffset = offset;
    offset += wideWorkstation.size();
    const size_t lmOffset = offset;
    offset += responses.lmResponse.size();
    const size_t ntOffset = offset;
    offset += responses.ntResponse.size();
    ntlmPutSecurityBuffer(message, 12, responses.lmResponse.size(), lmOffset);
    ntlmPutSecurityBuffer(message, 20, responses.ntResponse.size(), ntOffset);
    // The target name goes back in the bytes it arrived in; the folded, widened form serves only
    // the hash.
    ntlmPutSecurityBuffer(message, 28, targetName.size(), domainOffset);
    ntlmPutSecurityBuffer(message, 36, wideUser.size(), userOffset);
    ntlmPutSecurityBuffer(message, 44, wideWorkstation.size(), workstationOffset);
    // The session key is empty, so its offset is simply the end of the message.
    ntlmPutSecurityBuffer(message, 52, 0, offset);
    // Flags 0x0201: Unicode and NTLM.
    message[60] = 0x01;
    message[61] = 0x02;
    // This order must match the offsets computed above, or the descriptors would point at the
    // wrong parts.
    message += targetName + wideUser + wideWorkstation + responses.lmResponse + responses.ntResponse;
    return message;
}
