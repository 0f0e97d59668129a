// Blowfish, CRC-16 and MD4 against published vectors and OpenSSL.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "blowfish.h"
#include "checksums.h"
#include "quillmonger_functions.h"
#include "reference_crypto.h"

#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// It goes through the library's own hexToBinary, so the vector tests below also rely on that
// decoder.
std::string fromHex(const std::string& hex)
{
    return quill::hexToBinary(hex);
}

// EXPECT_TRUE is used because a fatal ASSERT cannot stand in a function that returns a value. A
// refused key is therefore reported, but the test runs on, so callers pass a key of at least one
// byte.
BlowfishContext keyed(const std::string& key)
{
    BlowfishContext context;
    EXPECT_TRUE(blowfishSetKey(context, reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    return context;
}

TEST(Blowfish, PublishedVectors)
{
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        { "0000000000000000", "0000000000000000", "4ef997456198dd78" },
        { "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a" },
        { "3000000000000000", "1000000000000001", "7d856f9a613063f2" },
        { "1111111111111111", "1111111111111111", "2466dd878b963c9d" },
        { "0123456789abcdef", "1111111111111111", "61f9c3802281b096" },
        { "fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d" },
        { "7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b" },
    };
    for (const auto& test : cases) {
        const BlowfishContext context = keyed(fromHex(test.key));
        std::string block = fromHex(test.plain);
        // The call works in place on one 8-byte block, so block now holds the cipher bytes that
        // the decryption below starts from.
        blowfishEncryptBytes(context, reinterpret_cast<uint8_t*>(block.data()), 8);
        EXPECT_EQ(quill::binaryToHex(block), test.cipher) << test.key;
        blowfishDecryptBytes(context, reinterpret_cast<uint8_t*>(block.data()), 8);
        EXPECT_EQ(quill::binaryToHex(block), test.plain);
    }
}

TEST(Blowfish, RandomKeysAndDataMatchOpenSsl)
{
    // The fixed seed gives the same keys and data on every run, so a failing round can be
    // repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        // OpenSSL cycles keys of up to 72 bytes the same way.
        std::string key(1 + random() % 72, '\0');
        // The key has 1 to 72 bytes, never 0, since an empty key is refused.
        for (char& byte : key)
            byte = static_cast<char>(random());
        // Whole blocks only, 8 to 64 bytes, because neither cipher call pads.
        std::string data(8 * (1 + random() % 8), '\0');
        for (char& byte : data)
            byte = static_cast<char>(random());
        BF_KEY reference;
        BF_set_key(&reference, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
        std::string expected = data;
        // BF_ecb_encrypt handles exactly one 8-byte block per call, so the loop steps through the
        // data. Blocks are independent of each other in this mode.
        for (size_t offset = 0; offset < data.size(); offset += 8)
            BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(data.data() + offset),
                reinterpret_cast<unsigned char*>(expected.data() + offset), &reference, BF_ENCRYPT);
        std::string actual = data;
        blowfishEncryptBytes(keyed(key), reinterpret_cast<uint8_t*>(actual.data()), actual.size());
        // Both sides are compared as hex so that a mismatch prints readably. The first mismatch
        // ends the test.
        ASSERT_EQ(quill::binaryToHex(actual), quill::binaryToHex(expected)) << "key length " << key.size();
    }
}

TEST(Blowfish, EmptyKeyIsRefused)
{
    BlowfishContext context {};
    EXPECT_FALSE(blowfishSetKey(context, nullptr, 0));
}

TEST(Blowfish, StorageForms)
{
    const BlowfishContext context = keyed("abcdefghijklmnopqrstuvwxyz");
    // Eight bytes fill one block exactly, so the text has 8 * 3 = 24 characters and no extra
    // padding block.
    EXPECT_EQ(quill::blowfishEncryptToText(context, "BLOWFISH"), "%32%4E%D0%FE%F4%13%A2%03");
    // Three bytes are padded to one block of 8, which again gives 24 characters.
    EXPECT_EQ(quill::blowfishEncryptToText(context, "abc").size(), 24u);

    std::string bin = quill::blowfishEncryptToBin(context, "x");
    ASSERT_EQ(bin.size(), 12u);
    // After the 8 cipher bytes come 4 bytes with the pad count, low byte first: "x" needs 7 bytes
    // to fill its block. The explicit length 4 is needed because the literal holds zero bytes.
    EXPECT_EQ(bin.substr(8), std::string("\x07\0\0\0", 4));
    bin = quill::blowfishEncryptToBin(context, "12345678");
    ASSERT_EQ(bin.size(), 12u);
    EXPECT_EQ(bin.substr(8), std::string(4, '\0'));

    // Lengths 0 to 40 cover every remainder modulo 8 and up to five blocks.
    for (size_t length = 0; length <= 40; ++length) {
        std::string data;
        for (size_t index = 0; index < length; ++index)
            data += static_cast<char>('A' + index % 26);
        // The empty data has no cipher value: it comes back as the empty text.
        EXPECT_EQ(quill::blowfishDecryptBin(context, quill::blowfishEncryptToBin(context, data)).value_or(""), data);
        // No value_or here: the text form must give a value even for empty data, as an optional
        // without a value would not equal the empty string. The data are letters only, so the
        // dropping of trailing zero bytes does not show.
        EXPECT_EQ(quill::blowfishDecryptText(context, quill::blowfishEncryptToText(context, data)), data);
    }
    // Trailing zero bytes of the plain data vanish in the text form.
    EXPECT_EQ(
        quill::blowfishDecryptText(context, quill::blowfishEncryptToText(context, std::string("ab\0\0", 4))), "ab");
}

TEST(Blowfish, MalformedCipherValuesAreRefused)
{
    const BlowfishContext context = keyed("key");
    // Under 12 bytes, or not 4 + 8k: the decryption would read outside.
    for (size_t length : { 0u, 3u, 4u, 11u, 13u, 19u })
        EXPECT_FALSE(quill::blowfishDecryptBin(context, std::string(length, 'x'))) << length;
    // A pad count of 8 or more counts as 0.
    std::string value = quill::blowfishEncryptToBin(context, "12345678");
    // Byte 8 is the low byte of the pad count, directly after the single cipher block. With 9
    // taken as 0, all 8 plain bytes come back.
    value[8] = 9;
    EXPECT_EQ(quill::blowfishDecryptBin(context, value)->size(), 8u);
    // A text that decodes to a partial block is padded from its bytes.
    EXPECT_TRUE(quill::blowfishDecryptText(context, "%41%42%4"));
}

TEST(Crc16, XmodemCheckValue)
{
    EXPECT_EQ(computeCrc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
    // A leading 0x16 byte leaves the checksum as it was. The literal is split because the hex
    // escape would otherwise take the digits after it as its own.
    EXPECT_EQ(computeCrc16(reinterpret_cast<const uint8_t*>("\x16"
                                                            "123456789"),
                  10),
        0x31C3);
    EXPECT_EQ(computeCrc16(reinterpret_cast<const uint8_t*>("\x16"), 1), 0);
}

TEST(Md4, Rfc1320VectorsAndOpenSsl)
{
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        { "", "31d6cfe0d16ae931b73c59d7e0c089c0" },
        { "a", "bde52cb31de33e46245e05fbdbd6fb24" },
        { "abc", "a448017aaf21d8525fc10ae87aa6729d" },
        { "message digest", "d9130a8164549fe818874806e1c7014b" },
        { "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "e33b4ddc9c38f2199c3e7b164fcc0536" },
    };
    // The last text has 80 characters, more than one 64-byte MD4 block, so it also tests carrying
    // the state over to a second block.
    for (const auto& test : cases) {
        uint8_t digest[16];
        md4Digest(reinterpret_cast<const uint8_t*>(test.text), std::strlen(test.text), digest);
        EXPECT_EQ(quill::hexDigest(digest), test.digest);
        // The reference MD4 is held to the same digests, since the expected NTLM messages are
        // built on it.
        EXPECT_EQ(quill::binaryToHex(reference::md4(test.text)), test.digest);
    }
}

} // namespace
