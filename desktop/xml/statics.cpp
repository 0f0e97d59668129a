// The external's static functions: a hexadecimal dump, removal of an HTTP
// header, a quick look whether bytes are XML, and base64.

#include "class_rows.h"

#include <cstdint>
#include <cstring>

namespace quenrow {

namespace {

// Hands a byte vector back as the call's result. Params has return helpers for numbers, text and
// objects but none for binary, so the value is built and added here directly.
void returnBinary(Params& p, const std::vector<qbyte>& bytes)
{
    EXTfldval result;
    result.setBinary(static_cast<ffttype>(kFftBinary), bytes.data(), static_cast<qlong>(bytes.size()), 0);
    ECOaddParam(p.eci(), &result);
}

// Builds a dump of parameter 1, with parameter 2 as bytes per row and parameter 3 as the most
// bytes to show. Rows end in a carriage return, except a last row that is only partly filled.
// Empty data gives empty text.
void formatBinAsChar(Params& p)
{
    if (!p.has(1)) {
        p.returnEmpty();
        return;
    }
    const std::vector<qbyte> data = p.binary(1);
    qlong perRow = p.integer(2);
    if (perRow < 1)
        perRow = 16;
    // Rows longer than the data shown gain nothing; this also keeps the
    // size computation small.
    if (perRow > 4096)
        perRow = 4096;
    // A maximum below 1, or one not smaller than the data, shows everything.
    const qlong maximum = p.integer(3);
    const int64_t length = static_cast<int64_t>(data.size());
    int64_t n = length;
    if (maximum >= 1 && maximum < n)
        n = maximum;
    // A full row takes 8 offset digits, 2 spaces, 3 characters per byte, 1 space, 1 character per
    // byte and a carriage return, hence 4 * perRow + 12. The extra 80 leaves room for the header.
    // With 20 bytes at 16 per row this is 76 * 2 + 80 = 232.
    const int64_t size = (4 * int64_t { perRow } + 12) * (n / perRow + 1) + 80;
    Bytes out;
    try {
        out.reserve(static_cast<size_t>(size));
    } catch (...) {
        // Out of memory: the method returns empty.
        p.returnEmpty();
        return;
    }
    if (length > n) {
        Bytes header = loadString(10030);
        // Each pass replaces the first "$" still left, so the shown count must come before the
        // full length. The inserted digits hold no "$" that the second pass could hit.
        for (int64_t value : { n, length }) {
            const size_t at = header.find('$');
            if (at != Bytes::npos)
                header.replace(at, 1, std::to_string(value));
        }
        out += header;
        out += "\r\r";
    }
    static const char kHex[] = "0123456789ABCDEF";
    auto chars = [&](int64_t from, int64_t to) {
        for (int64_t k = from; k < to; ++k) {
            const qbyte b = data[static_cast<size_t>(k)];
            // Control bytes and 127 become dots so they cannot break the row; bytes from 128 up
            // pass through unchanged.
            out += (b >= 32 && b != 127) ? static_cast<char>(b) : '.';
        }
    };
    int64_t rowStart = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (i % perRow == 0) {
            char offset[32];
            std::snprintf(offset, sizeof offset, "%08llX  ", static_cast<unsigned long long>(i));
            out += offset;
            rowStart = i;
        }
        const qbyte b = data[static_cast<size_t>(i)];
        out += kHex[b >> 4];
        out += kHex[b & 15];
        out += ' ';
        if ((i + 1) % perRow == 0) {
            out += ' ';
            chars(rowStart, i + 1);
            out += '\r';
        }
    }
    if (n % perRow != 0) {
        // Pads the missing hex cells so the character column lines up with the full rows. With 20
        // bytes at 16 per row, the last row holds 4 bytes and gets 36 spaces.
        out.append(static_cast<size_t>(3 * (perRow - n % perRow)), ' ');
        out += ' ';
        chars(rowStart, n);
    }
    p.returnText(out);
}

// Cuts parameter 1 after its first blank line and writes the rest back to the caller. Without a
// blank line the parameter stays untouched, and the result is still 1; 0 means only that the
// parameter is missing.
void stripHttpHeader(Params& p)
{
    if (!p.has(1)) {
        p.returnLong(0);
        return;
    }
    const Bytes data = p.text(1);
    const size_t at = data.find("\r\n\r\n");
    if (at != Bytes::npos)
        p.setText(1, data.substr(at + 4));
    p.returnLong(1);
}

bool startsWith(const std::vector<qbyte>& data, size_t from, const qbyte* prefix, size_t n)
{
    // The size test must come first, as it keeps memcmp within the data.
    return data.size() >= from + n && std::memcmp(data.data() + from, prefix, n) == 0;
}

bool maybeXml(const std::vector<qbyte>& data)
{
    static const qbyte kAscii[] = { '<', '?', 'x', 'm', 'l', ' ' };
    static const qbyte kUcs4B[]
        = { 0, 0, 0, '<', 0, 0, 0, '?', 0, 0, 0, 'x', 0, 0, 0, 'm', 0, 0, 0, 'l', 0, 0, 0, ' ' };
    static const qbyte kUcs4L[]
        = { '<', 0, 0, 0, '?', 0, 0, 0, 'x', 0, 0, 0, 'm', 0, 0, 0, 'l', 0, 0, 0, ' ', 0, 0, 0 };
    static const qbyte kUtf16B[] = { 0, '<', 0, '?', 0, 'x', 0, 'm', 0, 'l', 0, ' ' };
    static const qbyte kUtf16L[] = { '<', 0, '?', 0, 'x', 0, 'm', 0, 'l', 0, ' ', 0 };
    static const qbyte kEbcdic[] = { 0x4C, 0x6F, 0xA7, 0x94, 0x93, 0x40 };
    if (data.empty())
        return false;
    if (startsWith(data, 0, kAscii, sizeof kAscii))
        return true;
    if (data.size() < 2)
        return false;
    size_t from = 0;
    // Two-byte marks of either byte order are stepped over, so the later patterns are compared
    // from the first character on.
    if ((data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE))
        from = 2;
    // The size test guards data[from], which does not exist when the data is just the two-byte
    // mark. The four patterns below all begin with a zero byte or "<".
    if (data.size() - from > 2 && (data[from] == 0 || data[from] == '<')) {
        if (startsWith(data, from, kUcs4B, sizeof kUcs4B) || startsWith(data, from, kUcs4L, sizeof kUcs4L)
            || startsWith(data, from, kUtf16B, sizeof kUtf16B) || startsWith(data, from, kUtf16L, sizeof kUtf16L))
            return true;
    }
    return startsWith(data, from, kEbcdic, sizeof kEbcdic);
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet, so the two must change together: 'b' gives 27, which is its index
// there. Padding and all other characters give -1.
int alphabetValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == 11 || c == 12 || c == '\r';
}

// Parameter 2 receives the error and is cleared first, so a successful call leaves no old text in
// it.
void base64Encode(Params& p)
{
    p.clearText(2);
    if (!p.has(1)) {
        p.setError(2, 8100);
        p.returnNullText();
        return;
    }
    const std::vector<qbyte> data = p.binary(1);
    Bytes out;
    // Every started group of 3 bytes yields 4 characters: 4 bytes need 8.
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        const unsigned a = data[i];
        const unsigned b = i + 1 < data.size() ? data[i + 1] : 0;
        const unsigned c = i + 2 < data.size() ? data[i + 2] : 0;
        // Missing bytes count as zero bits and their characters become "=". The single byte 77
        // gives indexes 19 and 16, so "TQ==".
        out += kAlphabet[a >> 2];
        out += kAlphabet[((a & 3) << 4) | (b >> 4)];
        out += i + 1 < data.size() ? kAlphabet[((b & 15) << 2) | (c >> 6)] : '=';
        out += i + 2 < data.size() ? kAlphabet[c & 63] : '=';
    }
    p.returnText(out);
}

// Checks the whole text first and decodes in a second pass, so a rejected text returns null and an
// error without any partial bytes.
void base64Decode(Params& p)
{
    p.clearText(2);
    if (!p.has(1)) {
        p.setError(2, 8100);
        p.returnNullText();
        return;
    }
    const Bytes text = p.text(1);
    if (text.empty()) {
        returnBinary(p, {});
        return;
    }
    // Validation, in runs of alphabet and other characters.
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        if (alphabetValue(static_cast<unsigned char>(text[i])) >= 0) {
            ++count;
            ++i;
            continue;
        }
        bool runEnded = false;
        for (; i < text.size() && alphabetValue(static_cast<unsigned char>(text[i])) < 0; ++i) {
            if (runEnded)
                continue;
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (isSpace(c))
                continue;
            if (c == '=') {
                // Padding can only complete a group that already has 2 or 3 characters; count runs
                // over the whole text, not just this run.
                if (count % 4 == 0 || count % 4 == 1) {
                    p.setError(2, 8101);
                    p.returnNullText();
                    return;
                }
                // After an accepted "=", the rest of this run is skipped unchecked, including a
                // second "=".
                runEnded = true;
                continue;
            }
            p.setError(2, 8102);
            p.returnNullText();
            return;
        }
    }
    std::vector<qbyte> out;
    out.reserve(text.size() / 4 * 3 + 3);
    unsigned group[4];
    int have = 0;
    for (unsigned char c : text) {
        if (c == '=')
            break;
        const int v = alphabetValue(c);
        if (v < 0)
            continue;
        group[have++] = static_cast<unsigned>(v);
        if (have == 4) {
            // Four 6-bit values make three bytes. The masks drop bits already used by the byte
            // before.
            out.push_back(static_cast<qbyte>((group[0] << 2) | (group[1] >> 4)));
            out.push_back(static_cast<qbyte>(((group[1] & 15) << 4) | (group[2] >> 2)));
            out.push_back(static_cast<qbyte>(((group[2] & 3) << 6) | group[3]));
            have = 0;
        }
    }
    // Leftover characters become bytes only when the text holds a "=": two give one byte, three
    // give two. For "TQ==" the values 19 and 16 give 76 | 1 = 77.
    if (have >= 2 && text.find('=') != Bytes::npos) {
        out.push_back(static_cast<qbyte>((group[0] << 2) | (group[1] >> 4)));
        if (have == 3)
            out.push_back(static_cast<qbyte>(((group[1] & 15) << 4) | (group[2] >> 2)));
    }
    returnBinary(p, out);
}

void maybeXmlData(Params& p)
{
    p.returnBool(p.has(1) && maybeXml(p.binary(1)));
}

// Ties each method id to its function at compile time. Both the reported table and the dispatch
// below draw on these rows, so a new function needs just one entry here.
constexpr StaticRow kStaticMethods[] = {
    staticRow<formatBinAsChar>(3500),
    staticRow<stripHttpHeader>(3501),
    staticRow<maybeXmlData>(3502),
    staticRow<base64Encode>(3503),
    staticRow<base64Decode>(3504),
};

} // namespace

std::span<const ECOmethodEvent> reportedStaticMethods()
{
    // Static storage keeps the table alive behind the returned span.
    static constexpr auto kTable = VX_REPORTED_TABLE(kStaticMethods);
    return kTable;
}

// Runs the row matching the message's method id and tells whether the dispatch produced an answer.
bool callStaticFunction(EXTCompInfo* eci)
{
    Params p(eci);
    return desktop::answerMethod<Params, EXTCompInfo*>(kStaticMethods, p, p.id(), eci).has_value();
}

} // namespace quenrow
