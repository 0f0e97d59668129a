#pragma once

// Blowfish (16 rounds, electronic code book) with keys of 1 to 255 bytes
// taken cyclically, as Quillmonger's cipher functions use it.

#include <cstddef>
#include <cstdint>

struct BlowfishContext {
    uint32_t P[18];
    uint32_t S[4][256];
};

// An empty key leaves the context as it was and answers false.
bool blowfishSetKey(BlowfishContext& context, const uint8_t* key, size_t keyLength);
void blowfishEncryptBlock(const BlowfishContext& context, uint32_t& left, uint32_t& right);
void blowfishDecryptBlock(const BlowfishContext& context, uint32_t& left, uint32_t& right);
// Whole 8-byte blocks in place; each block is two big-endian halves, left
// first. count must be a multiple of 8.
void blowfishEncryptBytes(const BlowfishContext& context, uint8_t* bytes, size_t count);
void blowfishDecryptBytes(const BlowfishContext& context, uint8_t* bytes, size_t count);
