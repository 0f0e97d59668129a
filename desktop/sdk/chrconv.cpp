/*
 * Converts text between the host's one-byte characters and UTF-8, UTF-16 or UTF-32. Two routines
 * handle single characters, one writing a code point as UTF-8 and one reading it back; the buffer
 * routines loop over them, and the converter classes do their work in the constructor and keep the
 * result. UTF-16 input is first turned into UTF-8 and then takes the same path as UTF-8 input.
 * Charset 1 is the working set: text in another set is converted to it before encoding, or from it
 * after decoding. A constructor that gets no input or no buffer returns early.
 */
#include "desktop/chrconv.h"

#include "common/utf16.h"
#include "common/utf8.h"

#include "desktop/host_api.h"

#include <cstring>
#include <vector>

namespace {

// Code point written for a UTF-16 unit that is half of no pair.
constexpr qulong kReplacementCharacter = 0xFFFD;

// Reverses the four bytes: 0x11223344 gives 0x11, 0x2200, 0x330000 and 0x44000000, together
// 0x44332211.
qulong swap32(qulong v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// The shifts are done in int, so 0x1234 first becomes 0x123412, and the cast cuts it to 0x3412.
qushort swap16(qushort v)
{
    return static_cast<qushort>((v >> 8) | (v << 8));
}

} // namespace

// A type that names no byte order means little-endian. Other values, unknown ones included, come
// back unchanged.
qshort CHRnormalizeUniType(qshort uniType)
{
    if (uniType == kUniTypeUTF16)
        return kUniTypeUTF16LE;
    if (uniType == kUniTypeUTF32)
        return kUniTypeUTF32LE;
    return uniType;
}

qlong CHRunicode::utf8EncodeChar(qulong cp, qbyte* out)
{
    // Four UTF-8 bytes carry at most 21 bits, which is 0x1FFFFF. Anything larger is written as
    // four fixed bytes, so a character never takes more than four, and callers size their buffers
    // by that.
    if (cp <= 0x1FFFFF)
        return static_cast<qlong>(vxutf8::encode(cp, out));
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): four bytes of encoded text
    std::memcpy(out, "!BAD", 4);
    return 4;
}

// Reads one character and leaves pos on its last byte, not past it, so the caller's own ++pos
// reaches the next one. For E2 82 AC the lead byte gives 0x2000, the second adds 0x80 and the
// third 0x2C, making 0x20AC with pos moved by two. With raw set the code point itself is returned,
// otherwise its mapping to the host's set.
qulong CHRunicode::getUtf8EncodedChar(const qbyte* data, qlong n, qlong& pos, qbyte raw)
{
    if (!data || pos < 0 || pos >= n)
        return 0;
    const qbyte b = data[pos];
    qulong value;
    int continuation;
    if (b < 0x80) {
        value = b;
        continuation = 0;
    } else if (b >= 0xF8) {
        value = b;
        continuation = 0;
    } else if (b >= 0xF0) {
        value = static_cast<qulong>(b & 7) << 18;
        continuation = 3;
    } else if (b >= 0xE0) {
        value = static_cast<qulong>(b & 0x0F) << 12;
        continuation = 2;
    } else {
        value = static_cast<qulong>(b & 0x1F) << 6;
        continuation = 1;
    }
    for (int i = continuation - 1; i >= 0; --i) {
        // A sequence cut off by the end of the data gives 0, with pos on the last byte, so the
        // caller's loop ends.
        if (pos + 1 >= n)
            return 0;
        ++pos;
        value |= static_cast<qulong>(data[pos] & 0x3F) << (6 * i);
    }
    if (b < 0x80)
        return b;
    return raw ? value : CHRunicodeToVimox(value);
}

qlong CHRunicode::utf8ToChar(const qbyte* data, qlong n, qbyte* out, qlong max)
{
    qlong written = 0;
    for (qlong pos = 0; pos < n; ++pos) {
        // A max of 0 means no limit. The output then needs room for n bytes at most, since each
        // character uses up at least one input byte.
        if (max != 0 && written >= max)
            break;
        out[written++] = static_cast<qbyte>(getUtf8EncodedChar(data, n, pos, 0));
    }
    return written;
}

qlong CHRunicode::encodedCharactersToChar(qbyte utf8, const qbyte* data, qlong n, qbyte* out, qlong max)
{
    if (utf8)
        return utf8ToChar(data, n, out, max);
    // Takes the smaller of n and max, with max 0 again meaning no limit: n 10 and max 4 copy 4
    // bytes. A negative n copies nothing and answers 0.
    const qlong count = max == 0 || n < max ? n : max;
    if (count > 0)
        std::memcpy(out, data, static_cast<size_t>(count));
    return count > 0 ? count : 0;
}

qlong CHRunicode::charToEncodedCharacters(qbyte utf8, const qbyte* text, qlong n, qbyte* out)
{
    // The caller provides the room: n bytes for a plain copy, n * 4 for UTF-8.
    if (!utf8) {
        if (n > 0)
            std::memcpy(out, text, static_cast<size_t>(n));
        return n > 0 ? n : 0;
    }
    qlong written = 0;
    for (qlong i = 0; i < n; ++i)
        written += utf8EncodeChar(CHRvimoxToUnicode(text[i]), out + written);
    return written;
}

CHRconvToEncodedCharacters::CHRconvToEncodedCharacters(qbyte utf8, const qbyte* text, qlong n, qbyte charset)
{
    if (!text || n <= 0)
        return;
    std::vector<qbyte> copy;
    // The charset conversion works in place and the input is const, so it runs on a copy. The copy
    // must stay in scope until the encoding below has read it.
    if (charset != 1) {
        copy.assign(text, text + n);
        CHRconvertCharSet(charset, 1, copy.data(), n);
        text = copy.data();
    }
    if (!m_buffer.reserve(utf8 ? n * 4 : n))
        return;
    m_length = CHRunicode::charToEncodedCharacters(utf8, text, n, m_buffer.data());
}

CHRconvFromEncodedCharacters::CHRconvFromEncodedCharacters(qbyte utf8, const qbyte* data, qlong n, qbyte charset)
{
    // One output byte per input byte is enough, because decoding never yields more characters than
    // there were bytes.
    if (!data || n <= 0 || !m_buffer.reserve(n))
        return;
    m_length = CHRunicode::encodedCharactersToChar(utf8, data, n, m_buffer.data(), n);
    if (charset != 1 && m_length != 0)
        CHRconvertCharSet(1, charset, m_buffer.data(), m_length);
}

CHRconvToUtf16::CHRconvToUtf16(const qbyte* utf8, qlong n, qbyte swap, qbyte bom)
{
    // n units are enough: a character of one to three bytes becomes one unit and one of four bytes
    // becomes two. The mark needs one more.
    if (!utf8 || n <= 0 || !m_buffer.reserve(n + (bom ? 1 : 0)))
        return;
    qushort* out = m_buffer.data();
    auto put = [&](qushort unit) { out[m_length++] = swap ? swap16(unit) : unit; };
    // The mark goes through the same swap as the text, so it shows the byte order actually
    // written.
    if (bom)
        put(0xFEFF);
    for (qlong pos = 0; pos < n; ++pos) {
        const qulong cp = CHRunicode::getUtf8EncodedChar(utf8, n, pos, 1);
        // Four-byte sequences can hold values up to 0x1FFFFF, but surrogate pairs end at 0x10FFFF,
        // so larger values are left out.
        if (cp > 0x10FFFF)
            continue;
        if (cp >= 0x10000) {
            put(static_cast<qushort>(vxutf16::highSurrogate(cp)));
            put(static_cast<qushort>(vxutf16::lowSurrogate(cp)));
        } else {
            put(static_cast<qushort>(cp));
        }
    }
}

CHRconvFromUtf16::CHRconvFromUtf16(const qushort* units, qlong n, qbyte swap)
{
    if (!units || n <= 0 || !m_buffer.reserve(n * 4))
        return;
    qbyte* out = m_buffer.data();
    auto unitAt = [&](qlong i) { return swap ? swap16(units[i]) : units[i]; };
    for (qlong i = 0; i < n; ++i) {
        const qushort u1 = unitAt(i);
        qulong cp = u1;
        if (vxutf16::isSurrogate(u1)) {
            // Only a high surrogate followed by a low one makes a pair; any
            // other surrogate stands alone, cannot be mapped, and leaves the
            // unit after it to be read on its own.
            const qushort u2 = i + 1 < n ? unitAt(i + 1) : 0;
            if (vxutf16::isHighSurrogate(u1) && vxutf16::isLowSurrogate(u2)) {
                cp = vxutf16::combine(u1, u2);
                ++i;
            } else {
                cp = kReplacementCharacter;
            }
        }
        m_length += CHRunicode::utf8EncodeChar(cp, out + m_length);
    }
}

CHRconvFromUtf32::CHRconvFromUtf32(const qulong* units, qlong n, qbyte swap)
{
    if (!units || n <= 0)
        return;
    // One byte per unit is enough, since each code point maps to a single host character. The
    // length is set only once the array is filled.
    m_data = new (std::nothrow) qbyte[static_cast<size_t>(n)];
    if (!m_data)
        return;
    for (qlong i = 0; i < n; ++i)
        m_data[i] = CHRunicodeToVimox(swap ? swap32(units[i]) : units[i]);
    m_length = n;
}

CHRconvFromUtf32::~CHRconvFromUtf32()
{
    delete[] m_data;
}

// Copies the bytes into an array of this object's own, because the converters they come from are
// locals that end with the case that made them.
void CHRconvFromUnicodeEncoding::take(const qbyte* data, qlong n)
{
    if (n <= 0)
        return;
    m_data = new (std::nothrow) qbyte[static_cast<size_t>(n)];
    if (!m_data)
        return;
    std::memcpy(m_data, data, static_cast<size_t>(n));
    m_length = n;
}

CHRconvFromUnicodeEncoding::CHRconvFromUnicodeEncoding(qshort kUniType, const qbyte* data, qlong n)
{
    // With n at 0 nothing below reads through a null data pointer.
    if (!data || n < 0)
        n = 0;
    qshort type = CHRnormalizeUniType(kUniType);
    if (type == kUniTypeAuto) {
        // Past the end the lookup gives 0x01, a byte found in none of the marks, so short input
        // cannot match one by accident.
        auto at = [&](qlong i) -> qbyte { return i < n ? data[i] : 0x01; };
        if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
            type = kUniTypeUTF8;
        } else if (at(0) == 0xFE && at(1) == 0xFF) {
            type = kUniTypeUTF16BE;
        } else if (at(0) == 0xFF && at(1) == 0xFE) {
            // The UTF-16 mark FF FE is also the start of the UTF-32 mark FF FE 00 00, so the next
            // two bytes decide. Input of just FF FE reads 0x01 there and counts as UTF-16.
            type = at(2) == 0 && at(3) == 0 ? kUniTypeUTF32LE : kUniTypeUTF16LE;
        } else if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) {
            type = kUniTypeUTF32BE;
        } else {
            type = kUniTypeNativeCharacters;
        }
        // The mark is skipped by the conversion of the encoding found.
    }
    switch (type) {
    case kUniTypeUTF8: {
        if (n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
            data += 3;
            n -= 3;
        }
        CHRconvFromEncodedCharacters text(1, data, n, 1);
        take(text.dataPtr(), text.len());
        return;
    }
    case kUniTypeUTF16BE:
    case kUniTypeUTF16LE: {
        // A mark is dropped whether the type was detected or given by the caller. The type, not
        // the mark, sets the byte order used below.
        if (n >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
            data += 2;
            n -= 2;
        }
        // An odd last byte is ignored: five bytes make two units. Units are put together low byte
        // first, so big-endian 00 41 reads as 0x4100 and the swap in the converter turns it into
        // 0x0041.
        std::vector<qushort> units(static_cast<size_t>(n / 2));
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<qushort>(data[2 * i] | data[2 * i + 1] << 8);
        CHRconvFromUtf16 utf8(units.data(), static_cast<qlong>(units.size()), type == kUniTypeUTF16BE);
        CHRconvFromEncodedCharacters text(1, utf8.dataPtr(), utf8.len(), 1);
        take(text.dataPtr(), text.len());
        return;
    }
    case kUniTypeUTF32BE:
    case kUniTypeUTF32LE: {
        if (n >= 4
            && ((data[0] == 0xFF && data[1] == 0xFE && data[2] == 0 && data[3] == 0)
                || (data[0] == 0 && data[1] == 0 && data[2] == 0xFE && data[3] == 0xFF))) {
            data += 4;
            n -= 4;
        }
        std::vector<qulong> units(static_cast<size_t>(n / 4));
        // Copying byte by byte avoids reading the input through a pointer that may not be aligned
        // for four-byte units.
        for (size_t i = 0; i < units.size(); ++i)
            std::memcpy(&units[i], data + 4 * i, 4);
        // Units are read in machine (little-endian) order; big-endian swaps.
        CHRconvFromUtf32 text(units.data(), static_cast<qlong>(units.size()), type == kUniTypeUTF32BE);
        take(text.dataPtr(), text.len());
        return;
    }
    // Reached for the native type and for detection that found no mark. The bytes stay as they
    // are, and m_cset records the set for the caller.
    case kUniTypeNativeCharacters:
        take(data, n);
        m_cset = 2;
        return;
    // A type not handled above is passed on as plain bytes, with m_isChar cleared to say it is not
    // text.
    default:
        take(data, n);
        m_isChar = 0;
        return;
    }
}

CHRconvFromUnicodeEncoding::~CHRconvFromUnicodeEncoding()
{
    delete[] m_data;
}
