/*
 * Computes MD4 digests and MD5 HMACs through OpenSSL and returns them as raw bytes in a
 * std::string, not as hex text, so that a test can compare them byte for byte.
 */
#pragma once

// OpenSSL as an independent reference for the tests: keyed MD5 and MD4
// (through the legacy provider).

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string>

namespace reference {

inline std::string md4(const std::string& data)
{
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Once one provider is loaded explicitly, OpenSSL stops loading the default one by itself, and
    // MD5 would then be missing.
    static OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)fallback;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD* md = EVP_MD_fetch(nullptr, "MD4", nullptr);
    // Without MD4 the result is an empty string, not 16 bytes.
    if (md == nullptr)
        return {};
    EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
    EVP_MD_free(md);
    return { reinterpret_cast<const char*>(digest), length };
}

inline std::string hmacMd5(const std::string& key, const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, "MD5", nullptr, key.data(), key.size(),
        reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, sizeof digest, &length);
    return { reinterpret_cast<const char*>(digest), length };
}

} // namespace reference
