#include "utf.h"

#include "common/utf16.h"
#include "common/utf8.h"

namespace vx {

std::string utf16ToUtf8(const char16_t* text, long length)
{
    std::string out;
    if (!text)
        return out;
    if (length < 0) {
        length = 0;
        while (text[length])
            ++length;
    }
    out.reserve(static_cast<size_t>(length));
    // The leading run of ASCII (a path mostly is one) is copied unit for
    // byte in one step; what follows it is encoded a character at a time.
    long ascii = 0;
    while (ascii < length && text[ascii] < 0x80)
        ++ascii;
    out.resize(static_cast<size_t>(ascii));
    char* bytes = out.data();
    for (long i = 0; i < ascii; ++i)
        bytes[i] = static_cast<char>(text[i]);
    for (long i = ascii; i < length; ++i) {
        uint32_t cp = text[i];
        if (vxutf16::isHighSurrogate(cp) && i + 1 < length && vxutf16::isLowSurrogate(text[i + 1])) {
            cp = vxutf16::combine(cp, text[i + 1]);
            ++i;
        } else if (vxutf16::isSurrogate(cp)) {
            cp = 0xFFFD;
        }
        vxutf8::append(out, cp);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    // The leading run of ASCII (a path mostly is one) is copied byte for
    // unit in one step; what follows it is decoded a character at a time.
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    out.resize(i);
    char16_t* units = out.data();
    for (size_t k = 0; k < i; ++k)
        units[k] = static_cast<char16_t>(static_cast<unsigned char>(text[k]));
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t extra = 0;
        uint32_t minimum = 0;
        if (byte < 0x80) {
            cp = byte;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            cp = byte & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            cp = byte & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            cp = byte & 0x07;
            extra = 3;
            minimum = 0x10000;
        }
        ++i;
        if (extra) {
            size_t taken = 0;
            while (taken < extra && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
                cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
                ++i;
                ++taken;
            }
            if (taken != extra || cp < minimum || cp > 0x10FFFF || vxutf16::isSurrogate(cp))
                cp = 0xFFFD;
        }
        if (cp >= 0x10000) {
            out += vxutf16::highSurrogate(cp);
            out += vxutf16::lowSurrogate(cp);
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

} // namespace vx
