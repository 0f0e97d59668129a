/*
 * Builds both sides of an NTLM exchange as plain byte strings, so that a test can feed in a
 * challenge and compare the whole answer. The small helpers write little-endian numbers and
 * two-byte characters, and the two builders join their results. Each message is a fixed header of
 * length and offset fields followed by the payload they point to, so a change in the payload order
 * must be matched in the offsets. Nothing is kept between calls.
 */
#pragma once

// NTLM messages built in the tests from the message rules, with OpenSSL's
// MD4 and keyed MD5: a challenge message, and the authenticate message that
// must answer it.

#include "reference_crypto.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace reference {

inline std::string le16(size_t value)
{
    return { static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF) };
}

inline std::string le32(size_t value)
{
    return le16(value & 0xFFFF) + le16(value >> 16);
}

// Each byte is followed by a zero byte, which is UTF-16LE for ASCII text only.
inline std::string wide(const std::string& text)
{
    std::string out;
    for (char character : text)
        out += std::string { character, '\0' };
    return out;
}

inline std::string upper(std::string text)
{
    for (char& character : text)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    return text;
}

// A type-2 message with the target name first, then the target information.
inline std::string challengeMessage(
    const std::string& target, const std::string& info, const std::string& serverChallenge)
{
    // The header takes 8 + 4 + 8 + 4 + 8 + 8 + 8 = 48 bytes, which is why the target starts at 48.
    std::string message = std::string("NTLMSSP\0", 8) + le32(2);
    message += le16(target.size()) + le16(target.size()) + le32(48);
    message += le32(0x00028201);
    message += serverChallenge;
    message += std::string(8, '\0');
    message += le16(info.size()) + le16(info.size()) + le32(48 + target.size());
    return message + target + info;
}

inline std::string expectedResponse(const std::string& target, const std::string& info, const std::string& server,
    const std::string& user, const std::string& password, const std::string& workstation, uint64_t fileTime,
    const std::string& client)
{
    const std::string ntHash = reference::md4(wide(password));
    const std::string v2Hash = reference::hmacMd5(ntHash, wide(upper(user)) + wide(upper(target)));
    std::string time;
    for (int index = 0; index < 8; ++index)
        time += static_cast<char>((fileTime >> (8 * index)) & 0xFF);
    const std::string blob
        = std::string("\x01\x01\0\0\0\0\0\0", 8) + time + client + std::string(4, '\0') + info + std::string(4, '\0');
    const std::string nt = reference::hmacMd5(v2Hash, server + blob) + blob;
    const std::string lm = reference::hmacMd5(v2Hash, server + client) + client;
    const std::string payload = target + wide(user) + wide(workstation) + lm + nt;
    // The payload starts after the 64-byte header: 12 bytes, five fields of 8, 8 more and the last
    // 4.
    size_t at = 64;
    // Each call moves the offset on, so the calls must follow the payload order, although the
    // header lists the LM and NT fields first. After the last call it equals the message length.
    auto field = [&](size_t length) {
        std::string out = le16(length) + le16(length) + le32(at);
        at += length;
        return out;
    };
    const std::string domainField = field(target.size());
    const std::string userField = field(2 * user.size());
    const std::string workstationField = field(2 * workstation.size());
    const std::string lmField = field(lm.size());
    const std::string ntField = field(nt.size());
    return std::string("NTLMSSP\0", 8) + le32(3) + lmField + ntField + domainField + userField + workstationField
        + le16(0) + le16(0) + le32(at) + std::string("\x01\x02\0\0", 4) + payload;
}

} // namespace reference
