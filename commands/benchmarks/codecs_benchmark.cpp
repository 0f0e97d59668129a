// MD5, keyed MD5, MD4, Blowfish-ECB and base64 through our functions, each
// beside OpenSSL's over 64-byte, 4 KiB and 1 MiB inputs. Goal: ours within
// 1.2x of OpenSSL's time. Beside them, how wrapLinesWith grows with its
// text (wrap_lines_with_growth).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "blowfish.h"
#include "checksums.h"
#include "codecs/maker_codecs.h"
#include "quillmonger_functions.h"
#include "vxbench/growth_bench.h"

#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> input(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<uint8_t>(index * 131 + 7);
    return bytes;
}

const uint8_t kKey[] = "a key of some length";

void sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(64)->Arg(4096)->Arg(1 << 20);
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ours_md5(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    uint8_t digest[16];
    for (auto _ : state) {
        maker::md5(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void openssl_md5(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(md);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ours_hmac_md5(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    uint8_t digest[16];
    for (auto _ : state) {
        maker::hmacMd5(data.data(), data.size(), kKey, sizeof kKey - 1, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void openssl_hmac_md5(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    unsigned char digest[16];
    size_t length = 0;
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    char digestName[] = "MD5";
    OSSL_PARAM params[] = { OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_construct_end() };
    for (auto _ : state) {
        EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
        EVP_MAC_init(context, kKey, sizeof kKey - 1, params);
        EVP_MAC_update(context, data.data(), data.size());
        EVP_MAC_final(context, digest, &length, sizeof digest);
        EVP_MAC_CTX_free(context);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MAC_free(mac);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ours_md4(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    uint8_t digest[16];
    for (auto _ : state) {
        md4Digest(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void openssl_md4(benchmark::State& state)
{
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
    benchmark::DoNotOptimize(legacy);
    benchmark::DoNotOptimize(fallback);
    const auto data = input(static_cast<size_t>(state.range(0)));
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_MD* md = EVP_MD_fetch(nullptr, "MD4", nullptr);
    if (md == nullptr) {
        state.SkipWithError("MD4 is not available");
        return;
    }
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(md);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ours_blowfish_ecb(benchmark::State& state)
{
    auto data = input(static_cast<size_t>(state.range(0)));
    BlowfishContext context;
    blowfishSetKey(context, kKey, sizeof kKey - 1);
    for (auto _ : state) {
        blowfishEncryptBytes(context, data.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void openssl_blowfish_ecb(benchmark::State& state)
{
    auto data = input(static_cast<size_t>(state.range(0)));
    BF_KEY key;
    BF_set_key(&key, sizeof kKey - 1, kKey);
    for (auto _ : state) {
        for (size_t offset = 0; offset < data.size(); offset += 8)
            BF_ecb_encrypt(data.data() + offset, data.data() + offset, &key, BF_ENCRYPT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ours_base64_encode(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    std::vector<char> out(maker::base64EncodedSize(data.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(maker::base64Encode(data.data(), data.size(), out.data()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void openssl_base64_encode(benchmark::State& state)
{
    const auto data = input(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> out(maker::base64EncodedSize(data.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), data.data(), static_cast<int>(data.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

std::string encodedInput(size_t size)
{
    const auto data = input(size);
    std::vector<char> out(maker::base64EncodedSize(size));
    const size_t length = maker::base64Encode(data.data(), data.size(), out.data());
    return { out.data(), length };
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ours_base64_decode(benchmark::State& state)
{
    const std::string text = encodedInput(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> out(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(maker::base64Decode(text.data(), text.size(), out.data(), out.size() - 1));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void openssl_base64_decode(benchmark::State& state)
{
    const std::string text = encodedInput(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> out(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(
            out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

// Quote-aware token search over quoted parts that are never closed: the
// time per character stays flat as the text grows (linear search).
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void ours_quote_aware_parts(benchmark::State& state)
{
    std::string text;
    for (int64_t index = 0; index < state.range(0) / 3; ++index)
        text += "\"a,";
    for (auto _ : state)
        benchmark::DoNotOptimize(quill::indexOfPart("none", text, ",", true));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(ours_quote_aware_parts)->Arg(30000)->Arg(600000);
BENCHMARK(ours_md5)->Apply(sizes);
BENCHMARK(openssl_md5)->Apply(sizes);
BENCHMARK(ours_hmac_md5)->Apply(sizes);
BENCHMARK(openssl_hmac_md5)->Apply(sizes);
BENCHMARK(ours_md4)->Apply(sizes);
BENCHMARK(openssl_md4)->Apply(sizes);
BENCHMARK(ours_blowfish_ecb)->Apply(sizes);
BENCHMARK(openssl_blowfish_ecb)->Apply(sizes);
BENCHMARK(ours_base64_encode)->Apply(sizes);
BENCHMARK(openssl_base64_encode)->Apply(sizes);
BENCHMARK(ours_base64_decode)->Apply(sizes);
BENCHMARK(openssl_base64_decode)->Apply(sizes);

// wrapLinesWith over texts of 100 KB, 1 MB and 10 MB of words whose only
// line break ends the text: every output line looks for the text's own
// break, which lies at the far end.
// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void wrap_lines_with_growth(benchmark::State& state)
{
    vxbench::measureGrowth(state, { 100000, 1000000, 10000000 }, [](int64_t size, vxbench::GrowthTimer& timer) {
        std::string text;
        text.reserve(static_cast<size_t>(size));
        while (static_cast<int64_t>(text.size()) + 6 < size)
            text += "words ";
        text.resize(static_cast<size_t>(size) - 1, 'x');
        text += '\n';
        timer.start();
        const std::string wrapped = quill::wrapLinesWith(text, "> ", "\r\n", 72);
        timer.stop();
        benchmark::DoNotOptimize(wrapped.data());
    });
}
BENCHMARK(wrap_lines_with_growth)->Iterations(1)->Unit(benchmark::kSecond);
