#include "unicode.h"

#include "common/utf16.h"
#include "common/utf8.h"

#include "character_set.h"

namespace {

// One byte for the whole process, set under the runtime lock by the thread
// that then converts.
qbyte g_encodingMode = 0;

} // namespace

qbyte encodingMode()
{
    return g_encodingMode;
}

qlong encodeUtf16(qchar codePoint, qoschar* out)
{
    if (codePoint < 0x10000) {
        out[0] = static_cast<qoschar>(codePoint);
        return 1;
    }
    if (codePoint <= 0x10FFFF) {
        out[0] = static_cast<qoschar>(vxutf16::highSurrogate(codePoint));
        out[1] = vxutf16::lowSurrogate(codePoint);
        return 2;
    }
    out[0] = kUtf16Unencodable;
    return 1;
}

qlong CHRunicode::utf8EncodeChar(qulong codePoint, qbyte* out, qbyte)
{
    // Surrogate code points are encoded like any other value.
    if (codePoint <= 0x1FFFFF)
        return static_cast<qlong>(vxutf8::encode(codePoint, out));
    out[0] = '!';
    out[1] = 'B';
    out[2] = 'A';
    out[3] = 'D';
    return 4;
}

qlong CHRunicode::charToUtf8(qchar* text, qlong n, qbyte* out)
{
    if (!text || !out)
        return 0;
    qlong written = 0;
    for (qlong i = 0; i < n; ++i)
        written += utf8EncodeChar(text[i], out + written);
    return written;
}

// Lenient on purpose: continuation bytes are not checked, a stray
// continuation byte reads as the lead of a two-byte sequence, and 0xF8-0xFF
// stand for themselves, so any byte string decodes to something.
qchar CHRunicode::getUtf8EncodedChar(qbyte* data, qlong len, qlong& pos, qbyte)
{
    if (!data || pos < 0 || pos >= len)
        return 0;
    const qbyte lead = data[pos];
    if (lead < 0x80 || lead >= 0xF8)
        return lead;
    qlong following;
    qchar codePoint;
    if (lead >= 0xF0) {
        following = 3;
        codePoint = static_cast<qchar>(lead & 0x07) << 18;
    } else if (lead >= 0xE0) {
        following = 2;
        codePoint = static_cast<qchar>(lead & 0x0F) << 12;
    } else {
        following = 1;
        codePoint = static_cast<qchar>(lead & 0x1F) << 6;
    }
    if (following >= len - pos) {
        // Cut short by the end of the input: 0, and the input ends here.
        pos = len - 1;
        return 0;
    }
    for (qlong i = 1; i <= following; ++i)
        codePoint |= static_cast<qchar>(data[pos + i] & 0x3F) << (6 * (following - i));
    pos += following;
    return codePoint;
}

qlong CHRunicode::utf8ToChar(qbyte* data, qlong len, qchar* out, qlong max)
{
    if (!data || !out)
        return 0;
    qlong stored = 0;
    for (qlong pos = 0; pos < len && (max == 0 || stored < max); ++pos) {
        // A single-byte character is itself: the decoder is called only for
        // the lead byte of a longer one.
        const qbyte lead = data[pos];
        out[stored++] = lead < 0x80 ? lead : getUtf8EncodedChar(data, len, pos);
    }
    return stored;
}

qlong CHRunicode::convertVimoxToUnicode(qbyte* data, qlong len, qchar* out, qlong max)
{
    if (!data || !out)
        return 0;
    if (max != 0 && max < len)
        len = max;
    for (qlong i = 0; i < len; ++i)
        out[i] = CHR8bitTable[data[i]];
    return len < 0 ? 0 : len;
}

qlong CHRunicode::encodedCharactersToChar(qbyte utf8, qbyte* data, qlong len, qchar* out, qlong max)
{
    if (utf8 || g_encodingMode)
        return utf8ToChar(data, len, out, max);
    return convertVimoxToUnicode(data, len, out, max);
}

qlong CHRunicode::charToEncodedCharacters(qbyte utf8, qchar* text, qlong n, qbyte* out)
{
    if (utf8 || g_encodingMode)
        return charToUtf8(text, n, out);
    if (!text || !out)
        return 0;
    qlong i = 0;
    for (; i < n; ++i)
        out[i] = vimoxByteOf(text[i]);
    return i;
}

void CHRunicode::setEncodingMode(qbyte utf8)
{
    g_encodingMode = utf8;
}

qbool CHRunicode::is7Bit(qchar* text, qlong n)
{
    for (qlong i = 0; text && i < n; ++i) {
        if (text[i] >= 0x80)
            return qfalse;
    }
    return qtrue;
}

qbool CHRunicode::isBigEndian()
{
    return qfalse;
}

qshort CHRunicode::charCompare(qchar* a, qchar* b, qlong n)
{
    if (!a || !b)
        return 0;
    for (qlong i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

qshort CHRnormalizeUniType(qshort uniType)
{
    if (uniType == kUniTypeUTF16)
        return kUniTypeUTF16LE;
    if (uniType == kUniTypeUTF32)
        return kUniTypeUTF32LE;
    return uniType;
}

void CHRswap32Array(qulong* values, qlong n)
{
    for (qlong i = 0; values && i < n; ++i)
        values[i] = swap32(values[i]);
}

// Every block a conversion hands out comes from malloc.
static void freeConversionBlock(void* block)
{
    std::free(block);
}

void CHRfreeByteArray(qbyte* block)
{
    freeConversionBlock(block);
}

void CHRfreeCharArray(qchar* block)
{
    freeConversionBlock(block);
}

void CHRfreeOscharArray(qoschar* block)
{
    freeConversionBlock(block);
}

void CHRfreeUcharArray(qoschar* block)
{
    freeConversionBlock(block);
}
