#include "codecs/maker_codecs.h"

#include <nettle/hmac.h>
#include <nettle/md5.h>

#include <cstring>
#include <new>

namespace maker {

static_assert(sizeof(md5_ctx) <= sizeof(Md5Context::storage));

namespace {

md5_ctx& state(Md5Context& context)
{
    return *std::launder(reinterpret_cast<md5_ctx*>(context.storage));
}

} // namespace

void md5Init(Md5Context& context)
{
    md5_init(new (context.storage) md5_ctx);
}

void md5Update(Md5Context& context, const uint8_t* bytes, size_t count)
{
    md5_update(&state(context), count, bytes);
}

void md5Final(Md5Context& context, uint8_t digest[16])
{
    md5_digest(&state(context), MD5_DIGEST_SIZE, digest);
    // The state may have held key material (keyed MD5).
    std::memset(context.storage, 0, sizeof context.storage);
}

void md5(const uint8_t* bytes, size_t count, uint8_t digest[16])
{
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, count, bytes);
    md5_digest(&context, MD5_DIGEST_SIZE, digest);
}

void hmacMd5(const uint8_t* data, size_t length, const uint8_t* key, size_t keyLength, uint8_t digest[16])
{
    hmac_md5_ctx context;
    hmac_md5_set_key(&context, keyLength, key);
    hmac_md5_update(&context, length, data);
    hmac_md5_digest(&context, MD5_DIGEST_SIZE, digest);
    std::memset(static_cast<void*>(&context), 0, sizeof context);
}

} // namespace maker
