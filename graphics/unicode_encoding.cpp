// Text as file bytes: decoding and encoding the file encodings (kUniType).
// Results are always heap blocks of exactly their size, handed between
// libraries with the file data.

#include "tulbgui/chr.h"

#include <cstring>
#include <memory>

#include "unicode.h"

namespace {

struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
template <class Unit> using Block = std::unique_ptr<Unit[], FreeBlock>;

// Copies of segments, concatenated into one exact-size block; null when empty
// or out of memory.
struct Segment {
    const void* data;
    size_t bytes;
};

// Sums the sizes, allocates once, then copies in order. A segment with null data counts as nothing
// in both passes, so the offset ends exactly at the total: a 3-byte mark and 5 bytes of text land
// at offsets 0 and 3 of an 8-byte block. len is 0 whenever the result is null, and a total above
// 0x7FFFFFFF is refused because it would not fit a signed 32-bit length.
qbyte* joinSegments(std::initializer_list<Segment> segments, qlong& len)
{
    size_t total = 0;
    for (const Segment& segment : segments)
        total += segment.data ? segment.bytes : 0;
    len = 0;
    if (total == 0 || total > 0x7FFFFFFF)
        return nullptr;
    auto* block = static_cast<qbyte*>(std::malloc(total));
    if (!block)
        return nullptr;
    size_t offset = 0;
    for (const Segment& segment : segments) {
        if (segment.data && segment.bytes) {
            std::memcpy(block + offset, segment.data, segment.bytes);
            offset += segment.bytes;
        }
    }
    len = static_cast<qlong>(total);
    return block;
}

bool startsWith(const qbyte* data, qlong n, std::initializer_list<qbyte> prefix)
{
    if (n < static_cast<qlong>(prefix.size()))
        return false;
    qlong i = 0;
    for (qbyte byte : prefix) {
        if (data[i++] != byte)
            return false;
    }
    return true;
}

// Finds the encoding of bytes by their byte order mark. Missing bytes of a
// short input count as 0x01, which no mark contains.
qshort detectByOrderMark(qbyte*& data, qlong& n)
{
    qbyte head[4] = { 0x01, 0x01, 0x01, 0x01 };
    std::memcpy(head, data, static_cast<size_t>(n < 4 ? n : 4));
    qshort uniType = kUniTypeNativeCharacters;
    qlong markBytes = 0;
    if (head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        uniType = kUniTypeUTF8;
        markBytes = 3;
    } else if (head[0] == 0xFE && head[1] == 0xFF) {
        uniType = kUniTypeUTF16BE;
        markBytes = 2;
    } else if (head[0] == 0xFF && head[1] == 0xFE && head[2] == 0x00 && head[3] == 0x00) {
        // Must be tested before UTF-16LE, whose mark FF FE is the first half of this one. For the
        // input FF FE 00 the fourth byte here is still 0x01, so it falls through to UTF-16LE.
        uniType = kUniTypeUTF32LE;
        markBytes = 4;
    } else if (head[0] == 0xFF && head[1] == 0xFE) {
        uniType = kUniTypeUTF16LE;
        markBytes = 2;
    } else if (head[0] == 0x00 && head[1] == 0x00 && head[2] == 0xFE && head[3] == 0xFF) {
        uniType = kUniTypeUTF32BE;
        markBytes = 4;
    }
    // data and n belong to the caller, which therefore continues after the mark; without a mark
    // they do not move.
    data += markBytes;
    n -= markBytes;
    return uniType;
}

// qchar text held at a possibly unaligned byte address, copied so that it
// can be read as characters.
Block<qchar> alignedChars(const qbyte* data, qlong count)
{
    if (count <= 0)
        return nullptr;
    Block<qchar> chars(static_cast<qchar*>(std::malloc(sizeof(qchar) * static_cast<size_t>(count))));
    if (chars)
        std::memcpy(chars.get(), data, sizeof(qchar) * static_cast<size_t>(count));
    return chars;
}

} // namespace

// ---- decoding ---------------------------------------------------------------

CHRconvFromUnicodeEncoding::CHRconvFromUnicodeEncoding()
    : m_data(nullptr)
    , m_len(0)
    , m_isChar(qfalse)
    , m_cset(0)
{
}

CHRconvFromUnicodeEncoding::CHRconvFromUnicodeEncoding(qshort uniType, qbyte* data, qlong n)
    : m_data(nullptr)
    , m_len(0)
    , m_isChar(qfalse)
    , m_cset(0)
{
    init(uniType, data, n);
}

CHRconvFromUnicodeEncoding::~CHRconvFromUnicodeEncoding()
{
    release();
}

void CHRconvFromUnicodeEncoding::release()
{
    std::free(m_data);
    m_data = nullptr;
    m_len = 0;
    m_isChar = qfalse;
    m_cset = 0;
}

void CHRconvFromUnicodeEncoding::init(qshort uniType, qbyte* data, qlong n)
{
    // Frees the previous result, so data must not point into it.
    release();
    if (!data || n < 0)
        n = 0;
    uniType = CHRnormalizeUniType(uniType);
    // Binary and constants outside the known range keep their bytes unchanged, with m_isChar false
    // and m_cset 0 as release left them.
    if (uniType < kUniTypeAuto || uniType > kUniTypeCodePageLast || uniType == kUniTypeBinary) {
        m_data = joinSegments({ { data, static_cast<size_t>(n) } }, m_len);
        return;
    }
    if (uniType == kUniTypeAuto)
        uniType = n > 0 ? detectByOrderMark(data, n) : kUniTypeNativeCharacters;

    // Set before the conversion, so empty input or a failed allocation still reports characters,
    // with null data and length 0.
    m_isChar = qtrue;
    m_cset = kChrCsetUnicode;
    // The converters below are local and may hold their text in an inline buffer, so the
    // characters are copied out before the case ends. The count is in characters but m_len ends up
    // in bytes: 3 characters give 12.
    auto keepChars = [this](const qchar* chars, qlong count) {
        m_data = joinSegments({ { chars, sizeof(qchar) * static_cast<size_t>(count > 0 ? count : 0) } }, m_len);
    };
    switch (uniType) {
    case kUniTypeUTF8: {
        if (startsWith(data, n, { 0xEF, 0xBB, 0xBF })) {
            data += 3;
            n -= 3;
        }
        CHRconvFromBytes chars(data, n);
        keepChars(chars.dataPtr(), chars.len());
        break;
    }
    case kUniTypeUTF16BE:
    case kUniTypeUTF16LE: {
        // The mark is skipped whichever order it gives: the constant alone
        // decides the byte order.
        if (startsWith(data, n, { 0xFF, 0xFE }) || startsWith(data, n, { 0xFE, 0xFF })) {
            data += 2;
            n -= 2;
        }
        const qlong unitCount = n / 2;
        if (unitCount == 0)
            break;
        // data may sit at an odd address, so the units are copied to aligned memory before they
        // are read. An odd last byte is already left out: 5 bytes make 2 units.
        Block<qoschar> units(static_cast<qoschar*>(std::malloc(sizeof(qoschar) * static_cast<size_t>(unitCount))));
        if (!units)
            break;
        std::memcpy(units.get(), data, sizeof(qoschar) * static_cast<size_t>(unitCount));
        // The text goes through UTF-8 on its way to qchar: a surrogate pair becomes one 4-byte
        // sequence and then one character. Big-endian units are swapped as they are read.
        CHRconvFromUtf16 utf8(units.get(), unitCount, uniType == kUniTypeUTF16BE ? 1 : 0);
        CHRconvFromBytes chars(utf8.dataPtr(), utf8.len());
        keepChars(chars.dataPtr(), chars.len());
        break;
    }
    case kUniTypeUTF32BE:
    case kUniTypeUTF32LE: {
        if (n > 3
            && (startsWith(data, n, { 0xFF, 0xFE, 0x00, 0x00 }) || startsWith(data, n, { 0x00, 0x00, 0xFE, 0xFF }))) {
            data += 4;
            n -= 4;
        }
        // Words are taken as characters without checks.
        m_data = joinSegments({ { data, 4 * static_cast<size_t>(n / 4) } }, m_len);
        // The swap runs in place on the new block, not on the caller's data. m_len is a multiple
        // of 4, since 10 input bytes keep only 8.
        if (m_data && uniType == kUniTypeUTF32BE)
            CHRswap32Array(reinterpret_cast<qulong*>(m_data), m_len / 4);
        break;
    }
    case kUniTypeNativeCharacters: {
        m_cset = kChrCsetNative;
        CHRconvFromAnsiCodePage chars(uniType, data, n);
        keepChars(chars.dataPtr(), chars.len());
        break;
    }
    default: { // the Windows code pages
        CHRconvFromAnsiCodePage chars(uniType, data, n);
        keepChars(chars.dataPtr(), chars.len());
        break;
    }
    }
}

// ---- encoding ---------------------------------------------------------------

CHRconvToUnicodeEncoding::CHRconvToUnicodeEncoding(qshort uniType, qbyte* data, qlong n, qbyte bom)
    : m_data(nullptr)
    , m_len(0)
{
    if (!data || n < 0)
        n = 0;
    uniType = CHRnormalizeUniType(uniType);
    // Whole characters only: 10 bytes count as 2, and the 2 left over reach the result just in the
    // unchanged-bytes branch, which uses n.
    const qlong count = n / 4;
    switch (uniType) {
    case kUniTypeUTF8: {
        static const qbyte mark[] = { 0xEF, 0xBB, 0xBF };
        // A null copy, from no characters or no memory, makes the converter yield length 0; the
        // result is then the mark alone, or null without bom.
        Block<qchar> chars = alignedChars(data, count);
        CHRconvToBytes bytes(chars.get(), count); // UTF-8 whatever the encoding mode
        m_data = joinSegments(
            { { mark, bom ? sizeof mark : 0 }, { bytes.dataPtr(), static_cast<size_t>(bytes.len()) } }, m_len);
        break;
    }
    case kUniTypeUTF16BE:
    case kUniTypeUTF16LE: {
        const qbyte swap = uniType == kUniTypeUTF16BE ? 1 : 0;
        // In memory the plain value is FF FE and the swapped one FE FF. The mark is added here,
        // with the converter's own bom off, because that converter writes nothing for empty text.
        const qoschar mark = swap ? swapUnit(0xFEFF) : 0xFEFF;
        Block<qchar> chars = alignedChars(data, count);
        CHRconvToBytes utf8(chars.get(), count);
        // A value from 0x110000 to 0x1FFFFF has a 4-byte UTF-8 form that this step drops; a larger
        // one arrives as the text !BAD.
        CHRconvToUtf16 units(utf8.dataPtr(), utf8.len(), swap, 0);
        m_data = joinSegments({ { &mark, bom ? sizeof mark : 0 },
                                  { units.dataPtr(), sizeof(qoschar) * static_cast<size_t>(units.len()) } },
            m_len);
        break;
    }
    case kUniTypeUTF32BE:
    case kUniTypeUTF32LE: {
        const qulong mark = 0xFEFF;
        m_data = joinSegments({ { &mark, bom ? sizeof mark : 0 }, { data, 4 * static_cast<size_t>(count) } }, m_len);
        // Swapping after the join turns the mark along with the text, from FF FE 00 00 to 00 00 FE
        // FF, so the mark must go in unswapped.
        if (m_data && uniType == kUniTypeUTF32BE)
            CHRswap32Array(reinterpret_cast<qulong*>(m_data), m_len / 4);
        break;
    }
    default:
        if (uniType == kUniTypeNativeCharacters
            || (uniType >= kUniTypeCodePageFirst && uniType <= kUniTypeCodePageLast)) {
            // No mark is written for these encodings, whatever bom says.
            Block<qchar> chars = alignedChars(data, count);
            CHRconvToAnsiCodePage bytes(uniType, chars.get(), count);
            m_data = joinSegments({ { bytes.dataPtr(), static_cast<size_t>(bytes.len()) } }, m_len);
        } else {
            // Binary and every unknown constant: the bytes unchanged.
            m_data = joinSegments({ { data, static_cast<size_t>(n) } }, m_len);
        }
        break;
    }
}

CHRconvToUnicodeEncoding::~CHRconvToUnicodeEncoding()
{
    std::free(m_data);
}
