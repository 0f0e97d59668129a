#include "text_conversion.h"

#include "common/utf16.h"
#include "common/utf8.h"

namespace nptulb {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || vxutf16::isSurrogate(c))
        c = kReplacement;
    vxutf8::append(out, c);
}

// Decodes one character at text[i], moving i past it.
char32_t nextUtf8(std::string_view text, size_t& i)
{
    auto lead = uint8_t(text[i++]);
    if (lead < 0x80)
        return lead;
    int extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size() || (uint8_t(text[i]) & 0xC0) != 0x80)
            return kReplacement;
        c = (c << 6) | (uint8_t(text[i++]) & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || vxutf16::isSurrogate(c))
        return kReplacement;
    return c;
}

} // namespace

std::string utf8FromQchars(const qchar* text)
{
    std::string out;
    if (!text)
        return out;
    for (; *text; ++text)
        appendUtf8(out, char32_t(*text));
    return out;
}

std::vector<qchar> qcharsFromUtf8(std::string_view text)
{
    std::vector<qchar> out;
    size_t i = 0;
    while (i < text.size())
        out.push_back(qchar(nextUtf8(text, i)));
    out.push_back(0);
    return out;
}

std::string utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (vxutf16::isHighSurrogate(c) && i + 1 < text.size() && vxutf16::isLowSurrogate(text[i + 1])) {
            c = vxutf16::combine(c, text[i + 1]);
            ++i;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string utf16FromUtf8(std::string_view text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = nextUtf8(text, i);
        if (c >= 0x10000) {
            out += vxutf16::highSurrogate(c);
            out += vxutf16::lowSurrogate(c);
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

} // namespace nptulb
