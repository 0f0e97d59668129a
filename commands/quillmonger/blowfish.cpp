/*
 * Runs a 64-bit block cipher on pairs of 32-bit halves, with all its state in a context the caller
 * owns. Key setup must succeed first: it loads the fixed starting tables, mixes in the key, then
 * replaces every entry with output of the cipher itself. After that the block functions only read
 * the context, and the byte functions feed them eight bytes at a time.
 */
#include "blowfish.h"

#include <cstring>

namespace {

#include "blowfish_tables.inc"
#include "common/byte_order.h"

// The sums wrap modulo 2^32; since they alternate with XOR, the grouping matters.
inline uint32_t blowfishF(const BlowfishContext& context, uint32_t value)
{
    return ((context.S[0][value >> 24] + context.S[1][(value >> 16) & 0xFF]) ^ context.S[2][(value >> 8) & 0xFF])
        + context.S[3][value & 0xFF];
}

} // namespace

void blowfishEncryptBlock(const BlowfishContext& context, uint32_t& left, uint32_t& right)
{
    uint32_t l = left;
    uint32_t r = right;
    for (int round = 0; round < 16; round += 2) {
        l ^= context.P[round];
        r ^= blowfishF(context, l);
        r ^= context.P[round + 1];
        l ^= blowfishF(context, r);
    }
    l ^= context.P[16];
    r ^= context.P[17];
    // The rounds are unrolled in pairs instead of swapping halves, so the halves cross over here;
    // decryption counts on that.
    left = r;
    right = l;
}

void blowfishDecryptBlock(const BlowfishContext& context, uint32_t& left, uint32_t& right)
{
    uint32_t l = left;
    uint32_t r = right;
    for (int round = 17; round > 1; round -= 2) {
        l ^= context.P[round];
        r ^= blowfishF(context, l);
        r ^= context.P[round - 1];
        l ^= blowfishF(context, r);
    }
    l ^= context.P[1];
    r ^= context.P[0];
    left = r;
    right = l;
}

bool blowfishSetKey(BlowfishContext& context, const uint8_t* key, size_t keyLength)
{
    if (keyLength == 0)
        return false;
    std::memcpy(context.P, kBlowfishInitialP, sizeof context.P);
    std::memcpy(context.S, kBlowfishInitialS, sizeof context.S);
    size_t position = 0;
    // The key repeats to fill 18 words: ABC gives ABCA, BCAB, CABC and so on. They take 72 bytes,
    // so later key bytes have no effect.
    for (uint32_t& subkey : context.P) {
        uint32_t word = 0;
        for (int index = 0; index < 4; ++index) {
            word = (word << 8) | key[position];
            position = (position + 1) % keyLength;
        }
        subkey ^= word;
    }
    uint32_t left = 0;
    uint32_t right = 0;
    // Each encryption starts from the previous result and uses the entries replaced so far, so P
    // must come before S, in index order.
    for (int index = 0; index < 18; index += 2) {
        blowfishEncryptBlock(context, left, right);
        context.P[index] = left;
        context.P[index + 1] = right;
    }
    for (auto& box : context.S) {
        for (int index = 0; index < 256; index += 2) {
            blowfishEncryptBlock(context, left, right);
            box[index] = left;
            box[index + 1] = right;
        }
    }
    return true;
}

void blowfishEncryptBytes(const BlowfishContext& context, uint8_t* bytes, size_t count)
{
    // A tail shorter than 8 bytes stays unchanged: of 20 bytes, 16 are encrypted.
    for (size_t offset = 0; offset + 8 <= count; offset += 8) {
        uint32_t left = readU32BE(bytes + offset);
        uint32_t right = readU32BE(bytes + offset + 4);
        blowfishEncryptBlock(context, left, right);
        writeU32BE(left, bytes + offset);
        writeU32BE(right, bytes + offset + 4);
    }
}

void blowfishDecryptBytes(const BlowfishContext& context, uint8_t* bytes, size_t count)
{
    for (size_t offset = 0; offset + 8 <= count; offset += 8) {
        uint32_t left = readU32BE(bytes + offset);
        uint32_t right = readU32BE(bytes + offset + 4);
        blowfishDecryptBlock(context, left, right);
        writeU32BE(left, bytes + offset);
        writeU32BE(right, bytes + offset + 4);
    }
}
