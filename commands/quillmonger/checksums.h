#pragma once

// Quillmonger's CRC-16 and MD4.

#include <cstddef>
#include <cstdint>

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final
// XOR). A first byte of 0x16 (the synchronous idle character that may lead
// a block) is skipped.
uint16_t computeCrc16(const uint8_t* bytes, size_t count);
// MD4 (RFC 1320), through nettle.
void md4Digest(const uint8_t* bytes, size_t count, uint8_t digest[16]);
