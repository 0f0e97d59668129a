#include "codecs/maker_codecs.h"

// MD5 through libcrypto's digest core, which has an assembly compression
// function on common processors; its one-shot interface is marked
// deprecated in favour of the provider interface, whose per-call set-up
// costs more than a short message takes to hash.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <cstring>
#include <new>

namespace maker {

static_assert(sizeof(MD5_CTX) <= sizeof(Md5Context::storage));

namespace {

MD5_CTX& state(Md5Context& context)
{
    return *std::launder(reinterpret_cast<MD5_CTX*>(context.storage));
}

constexpr size_t kBlock = 64;

} // namespace

void md5Init(Md5Context& context)
{
    MD5_Init(new (context.storage) MD5_CTX);
}

void md5Update(Md5Context& context, const uint8_t* bytes, size_t count)
{
    MD5_Update(&state(context), bytes, count);
}

void md5Final(Md5Context& context, uint8_t digest[16])
{
    MD5_Final(digest, &state(context));
    // The state may have held key material (keyed MD5).
    std::memset(context.storage, 0, sizeof context.storage);
}

void md5(const uint8_t* bytes, size_t count, uint8_t digest[16])
{
    MD5_CTX context;
    MD5_Init(&context);
    MD5_Update(&context, bytes, count);
    MD5_Final(digest, &context);
}

void hmacMd5(const uint8_t* data, size_t length, const uint8_t* key, size_t keyLength, uint8_t digest[16])
{
    // RFC 2104: a key longer than a block is hashed first.
    uint8_t block[kBlock] {};
    if (keyLength > kBlock)
        md5(key, keyLength, block);
    else if (keyLength > 0)
        std::memcpy(block, key, keyLength);
    uint8_t pad[kBlock];
    uint8_t inner[16];
    MD5_CTX context;
    for (size_t i = 0; i < kBlock; ++i)
        pad[i] = block[i] ^ 0x36;
    MD5_Init(&context);
    MD5_Update(&context, pad, kBlock);
    MD5_Update(&context, data, length);
    MD5_Final(inner, &context);
    for (size_t i = 0; i < kBlock; ++i)
        pad[i] = block[i] ^ 0x5c;
    MD5_Init(&context);
    MD5_Update(&context, pad, kBlock);
    MD5_Update(&context, inner, sizeof inner);
    MD5_Final(digest, &context);
    // Key material is not left on the stack.
    std::memset(block, 0, sizeof block);
    std::memset(pad, 0, sizeof pad);
    std::memset(inner, 0, sizeof inner);
    std::memset(static_cast<void*>(&context), 0, sizeof context);
}

} // namespace maker
