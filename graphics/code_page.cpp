#include "code_page.h"

#include <cstring>
#include <memory>

#include "codepage_tables.h"
#include "unicode.h"
#include "vx/win_codepage.h"

namespace {

constexpr qbyte kNoCodePageByte = '.';
// The byte the native code page writes for a character it cannot hold.
constexpr char kNativeDefaultChar[] = "\xBF";

bool isCodePageTable(qshort uniType)
{
    return uniType >= kUniTypeCodePageFirst && uniType <= kUniTypeCodePageLast;
}

// Reverse tables, built on first use for output and kept for the life of
// the process: a count (highest code point of the code page plus one) and
// that many bytes, '.' where no byte maps to the code point. Filled in byte
// order, so where two bytes share a code point the later byte wins. Plain
// pointers, never freed, so the tables stay usable until the very end.
struct ReverseTable {
    qlong count;
    qbyte* bytes;
};
ReverseTable g_reverseTables[kWindowsCodePageCount];

const ReverseTable& reverseTable(qshort uniType)
{
    ReverseTable& reverse = g_reverseTables[uniType - kUniTypeCodePageFirst];
    if (reverse.bytes)
        return reverse;
    const uint16_t* table = codePageTable(uniType);
    qlong highest = 0;
    for (int byte = 0; byte < 256; ++byte)
        highest = table[byte] > highest ? table[byte] : highest;
    auto* bytes = new (std::nothrow) qbyte[static_cast<size_t>(highest) + 1];
    if (!bytes)
        return reverse; // count 0: every character becomes '.'
    std::memset(bytes, kNoCodePageByte, static_cast<size_t>(highest) + 1);
    for (int byte = 0; byte < 256; ++byte)
        bytes[table[byte]] = static_cast<qbyte>(byte);
    reverse.bytes = bytes;
    reverse.count = highest + 1;
    return reverse;
}

// Native code page bytes -> qchar through UTF-16; returns the characters
// stored, at most max.
qlong nativeToChars(qbyte* data, qlong n, qchar* out, qlong max)
{
    const auto* source = reinterpret_cast<LPCSTR>(data);
    const int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, source, n, nullptr, 0);
    if (units <= 0)
        return 0;
    std::unique_ptr<qoschar[]> wide(new (std::nothrow) qoschar[static_cast<size_t>(units)]);
    if (!wide)
        return 0;
    const int written = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, source, n, wide.get(), units);
    return CHRconvFromOs::convFromOs(wide.get(), written, out, max);
}

} // namespace

const uint16_t* codePageTable(qshort uniType)
{
    return isCodePageTable(uniType) ? kWindowsCodePageTables[uniType - kUniTypeCodePageFirst] : nullptr;
}

qbyte codePageByteOf(qshort uniType, qchar codePoint)
{
    const ReverseTable& reverse = reverseTable(uniType);
    return codePoint < static_cast<qulong>(reverse.count) ? reverse.bytes[codePoint] : kNoCodePageByte;
}

CHRconvFromAnsiCodePage::CHRconvFromAnsiCodePage(qshort uniType, qbyte* data, qlong n)
    : m_data(nullptr)
    , m_len(0)
    , m_codePageOk(qfalse)
    , m_owned(qfalse)
{
    const uint16_t* table = codePageTable(uniType);
    if (!table && uniType != kUniTypeNativeCharacters)
        return;
    m_codePageOk = qtrue;
    if (!data || n <= 0)
        return;
    m_data = chooseResultBuffer(m_buffer, n, m_owned);
    if (!m_data)
        return;
    if (table) {
        for (qlong i = 0; i < n; ++i)
            m_data[i] = table[data[i]];
        m_len = n;
    } else {
        m_len = nativeToChars(data, n, m_data, n <= kChrInlineUnits ? kChrInlineUnits : n);
    }
}

CHRconvFromAnsiCodePage::~CHRconvFromAnsiCodePage()
{
    if (m_owned)
        std::free(m_data);
}

CHRconvToAnsiCodePage::CHRconvToAnsiCodePage(qshort uniType, qchar* text, qlong n)
    : m_data(nullptr)
    , m_len(0)
    , m_codePageOk(qfalse)
    , m_owned(qfalse)
{
    const bool table = isCodePageTable(uniType);
    if (!table && uniType != kUniTypeNativeCharacters)
        return;
    m_codePageOk = qtrue;
    if (!text || n <= 0)
        return;
    if (table) {
        m_data = chooseResultBuffer(m_buffer, n, m_owned);
        if (!m_data)
            return;
        for (qlong i = 0; i < n; ++i)
            m_data[i] = codePageByteOf(uniType, text[i]);
        m_len = n;
        return;
    }
    // The native code page: through UTF-16, with composite checking and
    // 0xBF for characters it cannot hold.
    CHRconvToOs wide(text, n);
    if (!wide.dataPtr())
        return;
    const int needed = WideCharToMultiByte(
        CP_ACP, WC_COMPOSITECHECK, wide.dataPtr(), wide.len(), nullptr, 0, kNativeDefaultChar, nullptr);
    if (needed <= 0)
        return;
    const qlong capacity = needed > n ? needed : n;
    m_data = chooseResultBuffer(m_buffer, capacity, m_owned);
    if (!m_data)
        return;
    m_len = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, wide.dataPtr(), wide.len(), reinterpret_cast<LPSTR>(m_data),
        capacity, kNativeDefaultChar, nullptr);
    if (m_len < 0)
        m_len = 0;
}

CHRconvToAnsiCodePage::~CHRconvToAnsiCodePage()
{
    if (m_owned)
        std::free(m_data);
}
