#pragma once

// glibc's iconv as an independent reference for the character tests.

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/qtypes.h"

namespace iconv_reference {

using Bytes = std::vector<unsigned char>;

inline std::optional<Bytes> convert(const char* from, const char* to, const Bytes& input)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    Bytes output(input.size() * 4 + 16);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
    size_t inLeft = input.size();
    char* out = reinterpret_cast<char*>(output.data());
    size_t outLeft = output.size();
    bool ok = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
    // Stateful charsets (1255, 1258) hold back a base character that a
    // combining mark might follow: flush it.
    ok = ok && iconv(cd, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    output.resize(output.size() - outLeft);
    return output;
}

// Decodes bytes of a charset to code points; nullopt when iconv rejects them.
inline std::optional<std::vector<qchar>> decode(const char* charset, const Bytes& input)
{
    auto utf32 = convert(charset, "UTF-32LE", input);
    if (!utf32)
        return std::nullopt;
    std::vector<qchar> chars(utf32->size() / 4);
    for (size_t i = 0; i < chars.size(); ++i) {
        const unsigned char* b = utf32->data() + 4 * i;
        chars[i] = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<qchar>(b[3]) << 24);
    }
    return chars;
}

inline Bytes encode(const char* charset, const std::vector<qchar>& chars)
{
    Bytes utf32;
    for (qchar c : chars) {
        for (int shift = 0; shift < 32; shift += 8)
            utf32.push_back(static_cast<unsigned char>(c >> shift));
    }
    return convert("UTF-32LE", charset, utf32).value_or(Bytes {});
}

} // namespace iconv_reference
