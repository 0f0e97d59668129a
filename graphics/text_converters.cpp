// The converters between qchar text and UTF-16, UTF-8 and the 8-bit Vimox
// set. Each keeps results of up to 1024 target units in its own buffer, so
// the short strings of window messages and property accesses convert
// without touching the heap.

#include "tulbgui/chr.h"

#include <cstring>

#include "character_set.h"
#include "common/utf16.h"
#include "unicode.h"

namespace {

template <class Unit> qlong terminatedLength(const Unit* text)
{
    qlong n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// After converting a zero-terminated input with its terminator: the result
// keeps its terminator but its length leaves it out. A conversion that
// stopped early (malformed input) is terminated where it stopped.
template <class Unit> void finishTerminated(Unit* data, qlong& len, qlonglong capacity)
{
    if (!data)
        return;
    if (len > 0 && data[len - 1] == 0)
        --len;
    else if (len < capacity)
        data[len] = 0;
}

template <class Unit> void releaseResult(Unit*& data, qlong& len, qbool& owned)
{
    if (owned)
        std::free(data);
    data = nullptr;
    len = 0;
    owned = qfalse;
}

} // namespace

// ---- qchar -> UTF-16 -------------------------------------------------------

CHRconvToOs::CHRconvToOs(qchar* text, qlong n)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    convert(text, n);
}

CHRconvToOs::CHRconvToOs(qchar* text)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    if (!text)
        return;
    convert(text, terminatedLength(text) + 1);
    finishTerminated(m_data, m_len, 0);
}

CHRconvToOs::~CHRconvToOs()
{
    releaseResult(m_data, m_len, m_owned);
}

void CHRconvToOs::convert(qchar* text, qlong n)
{
    if (!text || n <= 0)
        return;
    // Short input starts inline and grows by 1024 units when supplementary
    // characters overflow it; long input gets room for the worst case.
    qlonglong capacity = n <= kChrInlineUnits ? kChrInlineUnits : 2 * static_cast<qlonglong>(n);
    m_data = chooseResultBuffer(m_buffer, capacity, m_owned);
    if (!m_data)
        return;
    for (qlong i = 0; i < n; ++i) {
        if (m_len + utf16UnitsOf(text[i]) > capacity) {
            const qlonglong grown = capacity + kChrInlineUnits;
            auto* block = static_cast<qoschar*>(std::malloc(sizeof(qoschar) * static_cast<size_t>(grown)));
            if (!block) {
                releaseResult(m_data, m_len, m_owned);
                return;
            }
            std::memcpy(block, m_data, sizeof(qoschar) * static_cast<size_t>(m_len));
            if (m_owned)
                std::free(m_data);
            m_data = block;
            m_owned = qtrue;
            capacity = grown;
        }
        m_len += encodeUtf16(text[i], m_data + m_len);
    }
}

qlong CHRconvToOs::convToOs(qchar* text, qlong n, qoschar* out)
{
    if (!text || !out)
        return 0;
    qlong written = 0;
    for (qlong i = 0; i < n; ++i)
        written += encodeUtf16(text[i], out + written);
    return written;
}

// ---- UTF-16 -> qchar -------------------------------------------------------

CHRconvFromOs::CHRconvFromOs(qoschar* text, qlong n)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    convert(text, n);
}

CHRconvFromOs::CHRconvFromOs(qoschar* text)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    if (!text)
        return;
    const qlong n = terminatedLength(text) + 1;
    convert(text, n);
    finishTerminated(m_data, m_len, n);
}

CHRconvFromOs::~CHRconvFromOs()
{
    releaseResult(m_data, m_len, m_owned);
}

void CHRconvFromOs::convert(qoschar* text, qlong n)
{
    if (!text || n <= 0)
        return;
    const qlonglong capacity = n <= kChrInlineUnits ? kChrInlineUnits : n;
    m_data = chooseResultBuffer(m_buffer, capacity, m_owned);
    if (m_data)
        m_len = convFromOs(text, n, m_data, static_cast<qlong>(capacity));
}

// A low surrogate first or a high surrogate without its low one ends the
// conversion: what came before stands, the rest is dropped.
qlong CHRconvFromOs::convFromOs(qoschar* text, qlong n, qchar* out, qlong max)
{
    if (!text || !out)
        return 0;
    qlong stored = 0;
    qlong i = 0;
    while (i < n && stored < max) {
        const qoschar unit = text[i];
        if (!vxutf16::isSurrogate(unit)) {
            out[stored++] = unit;
            ++i;
            continue;
        }
        if (vxutf16::isLowSurrogate(unit) || i + 1 >= n)
            break;
        const qoschar low = text[i + 1];
        if (!vxutf16::isLowSurrogate(low))
            break;
        out[stored++] = vxutf16::combine(unit, low);
        i += 2;
    }
    return stored;
}

qlong CHRconvFromOs::pascalStringFromOs(qoschar* text, qlong n, qchar* out, qlong max)
{
    if (!out || max <= 0)
        return 0;
    const qlong count = convFromOs(text, n, out + 1, max - 1);
    out[0] = static_cast<qchar>(count);
    return count;
}

// ---- qchar -> UTF-8 ---------------------------------------------------------

CHRconvToBytes::CHRconvToBytes(qchar* text, qlong n)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    convert(text, n);
}

CHRconvToBytes::CHRconvToBytes(qchar* text)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    if (!text)
        return;
    convert(text, terminatedLength(text) + 1);
    finishTerminated(m_data, m_len, 0);
}

CHRconvToBytes::~CHRconvToBytes()
{
    releaseResult(m_data, m_len, m_owned);
}

void CHRconvToBytes::convert(qchar* text, qlong n)
{
    if (!text || n <= 0)
        return;
    m_data = m_buffer;
    for (qlong i = 0; i < n; ++i) {
        // One character takes at most 4 bytes. Once fewer are left inline,
        // the bytes so far move to a block with room for 4 per character.
        if (!m_owned && kChrInlineUnits - m_len < 4) {
            auto* block = static_cast<qbyte*>(std::malloc(4 * static_cast<size_t>(n)));
            if (!block) {
                releaseResult(m_data, m_len, m_owned);
                return;
            }
            std::memcpy(block, m_buffer, static_cast<size_t>(m_len));
            m_data = block;
            m_owned = qtrue;
        }
        m_len += CHRunicode::utf8EncodeChar(text[i], m_data + m_len);
    }
}

// ---- UTF-8 -> qchar ---------------------------------------------------------

CHRconvFromBytes::CHRconvFromBytes(qbyte* data, qlong n)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    convert(data, n);
}

CHRconvFromBytes::CHRconvFromBytes(qbyte* data)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    if (!data)
        return;
    const qlong n = terminatedLength(data) + 1;
    convert(data, n);
    finishTerminated(m_data, m_len, n <= kChrInlineUnits ? kChrInlineUnits : n);
}

CHRconvFromBytes::~CHRconvFromBytes()
{
    releaseResult(m_data, m_len, m_owned);
}

void CHRconvFromBytes::convert(qbyte* data, qlong n)
{
    if (!data || n <= 0)
        return;
    // Every sequence takes at least one byte: one qchar per byte suffices.
    const qlonglong capacity = n <= kChrInlineUnits ? kChrInlineUnits : n;
    m_data = chooseResultBuffer(m_buffer, capacity, m_owned);
    if (m_data)
        m_len = CHRunicode::utf8ToChar(data, n, m_data, static_cast<qlong>(capacity));
}

// ---- qchar <-> encoded characters (UTF-8 or the 8-bit set) -----------------

CHRconvToEncodedCharacters::CHRconvToEncodedCharacters(qbyte utf8, qchar* text, qlong n, qbyte)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    if (!text || n <= 0)
        return;
    const bool asUtf8 = utf8 || encodingMode();
    const qlonglong needed = static_cast<qlonglong>(n) * (asUtf8 ? 4 : 1);
    m_data = chooseResultBuffer(m_buffer, needed, m_owned);
    if (m_data)
        m_len = CHRunicode::charToEncodedCharacters(asUtf8 ? 1 : 0, text, n, m_data);
}

CHRconvToEncodedCharacters::~CHRconvToEncodedCharacters()
{
    releaseResult(m_data, m_len, m_owned);
}

CHRconvFromEncodedCharacters::CHRconvFromEncodedCharacters(qbyte utf8, qbyte* data, qlong n, qbyte)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    convert(utf8, data, n);
}

CHRconvFromEncodedCharacters::CHRconvFromEncodedCharacters(qbyte utf8, qbyte* data)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    if (!data)
        return;
    const qlong n = terminatedLength(data) + 1;
    convert(utf8, data, n);
    finishTerminated(m_data, m_len, n <= kChrInlineUnits ? kChrInlineUnits : n);
}

CHRconvFromEncodedCharacters::~CHRconvFromEncodedCharacters()
{
    releaseResult(m_data, m_len, m_owned);
}

void CHRconvFromEncodedCharacters::convert(qbyte utf8, qbyte* data, qlong n)
{
    if (!data || n <= 0)
        return;
    const qlonglong capacity = n <= kChrInlineUnits ? kChrInlineUnits : n;
    m_data = chooseResultBuffer(m_buffer, capacity, m_owned);
    if (m_data)
        m_len = CHRunicode::encodedCharactersToChar(utf8, data, n, m_data, static_cast<qlong>(capacity));
}

// ---- qchar <-> the 8-bit Vimox set -----------------------------------------

CHRconvToVimox::CHRconvToVimox(qchar* text, qlong n)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    if (!text || n <= 0)
        return;
    m_data = chooseResultBuffer(m_buffer, n, m_owned);
    if (!m_data)
        return;
    for (qlong i = 0; i < n; ++i)
        m_data[i] = vimoxByteOf(text[i]);
    m_len = n;
}

CHRconvToVimox::~CHRconvToVimox()
{
    releaseResult(m_data, m_len, m_owned);
}

CHRconvFromVimox::CHRconvFromVimox(qbyte* data, qlong n)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    if (!data || n <= 0)
        return;
    m_data = chooseResultBuffer(m_buffer, n, m_owned);
    if (m_data)
        m_len = CHRunicode::convertVimoxToUnicode(data, n, m_data, 0);
}

CHRconvFromVimox::~CHRconvFromVimox()
{
    releaseResult(m_data, m_len, m_owned);
}

// ---- qchar -> zero-terminated UTF-16 ---------------------------------------

CHRconvToUniChar::CHRconvToUniChar(qchar* text, qlong n)
    : m_owned(qfalse)
    , m_len(0)
    , m_data(nullptr)
{
    if (!text || n <= 0)
        return;
    qlonglong units = 0;
    for (qlong i = 0; i < n; ++i)
        units += utf16UnitsOf(text[i]);
    m_data = chooseResultBuffer(m_buffer, units + 1, m_owned);
    if (!m_data)
        return;
    m_len = CHRconvToOs::convToOs(text, n, m_data);
    m_data[m_len] = 0;
}

CHRconvToUniChar::~CHRconvToUniChar()
{
    releaseResult(m_data, m_len, m_owned);
}

// ---- UTF-8 <-> UTF-16 -------------------------------------------------------

CHRconvToUtf16::CHRconvToUtf16(qbyte* data, qlong n, qbyte swap, qbyte bom)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    if (!data || n <= 0)
        return;
    // A sequence that yields a surrogate pair takes 4 bytes, every other
    // sequence yields one unit: one unit per byte suffices.
    m_data = chooseResultBuffer(m_buffer, static_cast<qlonglong>(n) + (bom ? 1 : 0), m_owned);
    if (!m_data)
        return;
    if (bom)
        m_data[m_len++] = swap ? swapUnit(0xFEFF) : 0xFEFF;
    for (qlong pos = 0; pos < n; ++pos) {
        const qchar codePoint = CHRunicode::getUtf8EncodedChar(data, n, pos);
        if (codePoint > 0x10FFFF)
            continue; // UTF-16 cannot hold it: dropped
        qoschar units[2];
        const qlong count = encodeUtf16(codePoint, units);
        for (qlong i = 0; i < count; ++i)
            m_data[m_len++] = swap ? swapUnit(units[i]) : units[i];
    }
}

CHRconvToUtf16::~CHRconvToUtf16()
{
    releaseResult(m_data, m_len, m_owned);
}

CHRconvFromUtf16::CHRconvFromUtf16(qoschar* text, qlong n, qbyte swap)
    : m_data(nullptr)
    , m_len(0)
    , m_owned(qfalse)
{
    if (!text || n <= 0)
        return;
    m_data = chooseResultBuffer(m_buffer, 4 * static_cast<qlonglong>(n), m_owned);
    if (!m_data)
        return;
    for (qlong i = 0; i < n; ++i) {
        qchar codePoint = swap ? swapUnit(text[i]) : text[i];
        // Any surrogate is paired with the next unit without checking that
        // the pair is well formed. A surrogate that is the last unit has no
        // partner: it is encoded on its own, as the 3-byte form of its value.
        if (vxutf16::isSurrogate(codePoint) && i + 1 < n) {
            const qchar next = swap ? swapUnit(text[i + 1]) : text[i + 1];
            codePoint = vxutf16::combine(codePoint, next);
            ++i;
        }
        m_len += CHRunicode::utf8EncodeChar(codePoint, m_data + m_len);
    }
}

CHRconvFromUtf16::~CHRconvFromUtf16()
{
    releaseResult(m_data, m_len, m_owned);
}
