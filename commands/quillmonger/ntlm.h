#pragma once

// The client side of NTLM authentication: the negotiate message and the
// authenticate message with NTLMv2 responses to a server's challenge.

#include <cstdint>
#include <optional>
#include <string>

// The largest decoded challenge message accepted; larger ones are refused.
constexpr size_t kNtlmMaxChallenge = 4096;

// The 32-byte negotiate message (type 1).
std::string ntlmNegotiateMessage();

// The authenticate message (type 3) answering `challenge`, the decoded bytes
// of a type-2 message, or nothing when the challenge is not a valid type-2
// message (bad signature or type, a field reaching past the message's end,
// a target name over 255 bytes). `fileTime` is the local time as a 64-bit
// file time, `clientChallenge` 8 random bytes.
std::optional<std::string> ntlmResponse(const std::string& challenge, const std::string& userName,
    const std::string& password, const std::string& workstation, uint64_t fileTime, const uint8_t clientChallenge[8]);
