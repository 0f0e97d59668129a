/*
 * Computes a CRC bit by bit, without a table, and wraps nettle's three MD4 steps in one call.
 */
#include "checksums.h"

#include <nettle/md4.h>

uint16_t computeCrc16(const uint8_t* bytes, size_t count)
{
    size_t start = count > 0 && bytes[0] == 0x16 ? 1 : 0;
    uint16_t crc = 0;
    for (size_t index = start; index < count; ++index) {
        // Each byte enters at the top: a first byte 0x01 gives 0x0100, and eight shifts turn that
        // into 0x1021.
        crc ^= static_cast<uint16_t>(bytes[index] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

void md4Digest(const uint8_t* bytes, size_t count, uint8_t digest[16])
{
    md4_ctx context;
    md4_init(&context);
    md4_update(&context, count, bytes);
    md4_digest(&context, MD4_DIGEST_SIZE, digest);
}
