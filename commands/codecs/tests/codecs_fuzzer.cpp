// Feeds arbitrary bytes to the base64 decoders and the %xx decoders and
// checks what each one may promise: nothing written past the limit, the
// decoded data never longer than the input, and the escape encoder's output
// decoding back to the input.
#include "codecs/maker_codecs.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t limit : { size_t(0), size_t(1), size / 2, maker::base64DecodedSize(size) }) {
        std::vector<uint8_t> out(limit + 1);
        if (maker::base64Decode(text, size, out.data(), limit) > limit)
            std::abort();
        if (maker::base64DecodeText(text, size, out.data(), limit) > limit)
            std::abort();
    }

    std::vector<char> args(data, data + size);
    args.push_back('\0');
    maker::unescapeArgs(args.data(), '|');

    std::vector<uint8_t> bytes(data, data + size);
    uint32_t length = static_cast<uint32_t>(size);
    maker::unescapeData(bytes.data(), length, true);
    if (length > size)
        std::abort();

    // Escaped text without "%" in the input decodes back to it.
    if (size > 1 && std::memchr(data, '%', size) == nullptr && std::memchr(data, '+', size) == nullptr) {
        std::vector<char> escaped(maker::escapeEncodedSize(size));
        const size_t escapedLength = maker::escapeEncode(data, size, false, false, escaped.data());
        if (escapedLength >= escaped.size())
            std::abort();
        std::vector<uint8_t> back(escaped.begin(), escaped.begin() + static_cast<long>(escapedLength));
        uint32_t backLength = static_cast<uint32_t>(escapedLength);
        maker::unescapeData(back.data(), backLength, true);
        if (backLength != size || std::memcmp(back.data(), data, size) != 0)
            std::abort();
    }
    return 0;
}
