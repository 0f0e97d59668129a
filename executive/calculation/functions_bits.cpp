// The bit and byte functions of calculations (codes 128 to 150 and 180).
//
// An integer (type 26 or 35) is a 32-bit word whose bit 0 is the most
// significant; any other value is its bytes, bit 0 being the most
// significant bit of the first byte. The functions that change a variable
// act on the variable the first argument came from: without one they do
// nothing and give 0.

#include <vector>

#include "calculation/functions_internal.h"
#include "method_codes.h"

namespace {

using Bytes = std::vector<qbyte>;

// A binary value grows to at most 16 MiB: a method that asks for more (a
// bit or byte index near 2^31) is treated like memory that cannot be had.
constexpr size_t kMaxGrownBytes = 0x1000000;

// Constants count as words here too, so the bit functions treat one as 32 bits of fixed length and
// not as bytes that can grow.
bool isWord(const fldval& value)
{
    return value.type == fftInteger || value.type == fftLongInteger || value.type == fftConstant;
}

qulong wordOf(fldval& value)
{
    return static_cast<qulong>(value.getLong());
}

// Gives a copy of any value's bytes. A word gives four, most significant first, so 0x12345678
// becomes 12 34 56 78 and bit 0 stays at the front as in a binary value. None, empty and null
// values, and a read that yields no data, give an empty vector, which callers must expect.
Bytes bytesOf(fldval& value)
{
    if (isWord(value)) {
        const qulong word = wordOf(value);
        return { static_cast<qbyte>(word >> 24), static_cast<qbyte>(word >> 16), static_cast<qbyte>(word >> 8),
            static_cast<qbyte>(word) };
    }
    if (value.type == fftNone || value.kind == kStoreEmpty || value.kind == kStoreNull)
        return {};
    // The data is read through a private copy of the value. The vector returned below copies the
    // run once more, so nothing points into this local after it goes away.
    fldval copy;
    copy.assignRef(value);
    copy.makeOwnCopy();
    qlong length = 0;
    const qbyte* data = copy.getData(length);
    if (!data || length <= 0)
        return {};
    return Bytes(data, data + length);
}

// Replaces whatever the value held by a binary value. An empty vector goes through setEmpty,
// because it may have no data pointer to pass on.
void setBytes(fldval& value, const Bytes& bytes)
{
    value.reset();
    if (bytes.empty())
        value.setEmpty(fftBinary, 0);
    else
        value.setData(fftBinary, bytes.data(), static_cast<qlong>(bytes.size()), 0);
}

// The bit must lie inside the bytes, since nothing is checked here. Bit 10 is in byte 1, where a
// shift of 7 - 2 = 5 brings it down to the lowest place.
bool bitOf(const Bytes& bytes, qlonglong bit)
{
    return (bytes[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1;
}

// Uses the numbering of bitOf: bit 10 is mask 0x20 of byte 1. The bytes must already be long
// enough, which is why changeVariable grows them first.
void putBit(Bytes& bytes, qlonglong bit, bool on)
{
    const qbyte mask = static_cast<qbyte>(0x80 >> (bit % 8));
    qbyte& byte = bytes[static_cast<size_t>(bit / 8)];
    byte = on ? (byte | mask) : (byte & ~mask);
}

qulong wordBits(qlong from, qlong to)
{
    // Bits from..to of a word, bit 0 the most significant.
    qulong mask = 0;
    // Stopping at 31 keeps the shift below the width of the word, so positions past the word are
    // ignored and a range that starts there gives 0. The callers rule out a negative start. Bits 4
    // to 7 give 0x0F000000.
    for (qlong bit = from; bit <= to && bit <= 31; ++bit)
        mask |= 0x80000000u >> bit;
    return mask;
}

// Writes the new value into the variable of argument 1.
void store(FunctionCall& call, fldval& value)
{
    // changeVariable can rely on this reference because callBitFunction has already turned away a
    // first argument that has none.
    call.extra(1).reference.assign(value);
}

// Leaves the result in the slot of argument 1. Two words give a word; if either side is not a
// word, both are taken as bytes and the result is binary.
void combine(FunctionCall& call)
{
    fldval& a = call.arg(1);
    fldval& b = call.arg(2);
    const qshort code = call.call.code;
    if (isWord(a) && isWord(b)) {
        const qulong x = wordOf(a);
        const qulong y = wordOf(b);
        const qulong r = code == 128 ? (x & y) : code == 129 ? (x | y) : (x ^ y);
        a.setLong(static_cast<qlong>(r));
        return;
    }
    const Bytes x = bytesOf(a);
    const Bytes y = bytesOf(b);
    // The result has the length of the longer value, as if the shorter one were filled up with
    // zero bytes. F0 0F with FF gives F0 00 for "and", where the tail keeps its initial 0, and FF
    // 0F for "or", where the tail is copied.
    const Bytes& longer = x.size() >= y.size() ? x : y;
    const size_t common = x.size() < y.size() ? x.size() : y.size();
    Bytes out(longer.size(), 0);
    for (size_t i = 0; i < longer.size(); ++i) {
        if (i < common)
            out[i] = code == 128 ? (x[i] & y[i]) : code == 129 ? (x[i] | y[i]) : (x[i] ^ y[i]);
        else if (code != 128)
            out[i] = longer[i];
    }
    setBytes(a, out);
}

// Codes 131 to 133 and 135 to 138: change the variable; 1 when done.
bool changeVariable(FunctionCall& call, qshort code)
{
    // The new value is built in a local and stored only at the end, so a return of false leaves
    // the variable as it was. The slot of argument 1 is not touched here; the caller puts the 1 or
    // 0 there.
    fldval& value = call.arg(1);
    const qlong from = call.has(2) ? argLong(call.arg(2)) : 0;
    const qlong to = call.has(3) ? argLong(call.arg(3)) : 0;
    const bool ranged = code == 132 || code == 133;
    // Only set and clear read arguments 2 and 3 as a range. For shifts and rotations argument 2 is
    // a distance, which is masked for words and checked further down for bytes.
    if (ranged && (from < 0 || to < from))
        return false;
    fldval changed;
    if (isWord(value)) {
        qulong word = wordOf(value);
        // A shift by 32 or more is undefined in C++, so the distance is taken modulo 32: 33 moves
        // by 1, and 32 leaves the word unchanged.
        const qlong n = from & 31;
        switch (code) {
        case function_codes::kBitNot:
            word = ~word;
            break;
        case function_codes::kBitSet:
            word |= wordBits(from, to);
            break;
        case function_codes::kBitClear:
            word &= ~wordBits(from, to);
            break;
        case function_codes::kBitShiftLeft:
            word <<= n;
            break;
        case function_codes::kBitShiftRight:
            word >>= n;
            break;
        case function_codes::kBitRotateLeft:
            // With n at 0 the second shift would be by 32, which is undefined, hence the separate
            // case. 0x80000001 rotated left by 1 gives 0x00000003.
            word = n ? (word << n) | (word >> (32 - n)) : word;
            break;
        default:
            word = n ? (word >> n) | (word << (32 - n)) : word;
            break;
        }
        changed.setLong(static_cast<qlong>(word));
        store(call, changed);
        return true;
    }
    Bytes bytes = bytesOf(value);
    const qlonglong bits = static_cast<qlonglong>(bytes.size()) * 8;
    switch (code) {
    case function_codes::kBitNot:
        for (auto& byte : bytes)
            byte = static_cast<qbyte>(~byte);
        break;
    case function_codes::kBitSet:
    case function_codes::kBitClear: {
        // Both set and clear lengthen the value with zero bytes until it holds the last bit.
        // Setting bit 20 of the single byte FF needs 20 / 8 + 1 = 3 bytes and gives FF 00 08. The
        // limit is tested before the resize, so a huge index allocates nothing.
        if (bytes.size() < static_cast<size_t>(to / 8 + 1)) {
            if (static_cast<size_t>(to / 8 + 1) > kMaxGrownBytes)
                return false;
            bytes.resize(static_cast<size_t>(to / 8 + 1), 0);
        }
        for (qlonglong bit = from; bit <= to; ++bit)
            putBit(bytes, bit, code == 132);
        break;
    }
    default: {
        const qlonglong n = from;
        // Unlike a word, a binary value refuses a distance beyond its length. A distance equal to
        // the length is accepted: a shift then clears every bit, and a rotation gives the same
        // value back.
        if (n < 0 || n > bits)
            return false;
        // Bits are read from this copy while the target is overwritten; reading and writing the
        // same bytes would pick up bits that had already moved.
        const Bytes old = bytes;
        for (qlonglong bit = 0; bit < bits; ++bit) {
            qlonglong source = 0;
            bool on = false;
            // Each target bit looks up the bit it comes from, and a shift takes 0 where that lies
            // outside the value. Moving 81 left by 1 gives 02 as a shift and 03 as a rotation.
            if (code == 135) {
                source = bit + n;
                on = source < bits && bitOf(old, source);
            } else if (code == 136) {
                source = bit - n;
                on = source >= 0 && bitOf(old, source);
            } else if (code == 137) {
                on = bits > 0 && bitOf(old, (bit + n) % bits);
            } else {
                // The remainder of a negative number is negative in C++, so the length is added
                // and the remainder taken again. For bit 0, n = 3 and 8 bits this gives (-3 + 8) %
                // 8 = 5.
                on = bits > 0 && bitOf(old, ((bit - n) % bits + bits) % bits);
            }
            putBit(bytes, bit, on);
        }
        break;
    }
    }
    setBytes(changed, bytes);
    store(call, changed);
    return true;
}

void bitTest(FunctionCall& call)
{
    fldval& value = call.arg(1);
    const qlong from = call.has(2) ? argLong(call.arg(2)) : 0;
    const qlong to = call.has(3) ? argLong(call.arg(3)) : 0;
    bool any = false;
    // An invalid range gives 0, and positions past the end of the value count as clear bits.
    if (from >= 0 && to >= from) {
        if (isWord(value)) {
            any = (wordOf(value) & wordBits(from, to)) != 0;
        } else {
            const Bytes bytes = bytesOf(value);
            const qlonglong bits = static_cast<qlonglong>(bytes.size()) * 8;
            // The loop ends at the first set bit, since one is enough for a result of 1.
            for (qlonglong bit = from; bit <= to && bit < bits && !any; ++bit)
                any = bitOf(bytes, bit);
        }
    }
    value.setLong(any ? 1 : 0);
}

void bitExtract(FunctionCall& call)
{
    fldval& value = call.arg(1);
    const qlong from = call.has(2) ? argLong(call.arg(2)) : 0;
    qlong to = call.has(3) ? argLong(call.arg(3)) : 0;
    // An invalid range gives the integer 0 for binary values too, whereas a valid range that
    // starts past their end gives an empty binary value.
    if (from < 0 || to < from) {
        value.setLong(0);
        return;
    }
    if (isWord(value)) {
        if (to > 31)
            to = 31;
        if (from > to) {
            value.setLong(0);
            return;
        }
        const qulong word = wordOf(value) & wordBits(from, to);
        // The extracted bits are moved down to the low end of the word. Bits 4 to 7 of 0x12345678
        // leave 0x02000000, and a shift by 31 - 7 = 24 gives 2.
        value.setLong(static_cast<qlong>(word >> (31 - to)));
        return;
    }
    const Bytes bytes = bytesOf(value);
    const qlonglong bits = static_cast<qlonglong>(bytes.size()) * 8;
    // For a value without bytes this makes the end -1, so the test below catches it before any bit
    // is read.
    if (to >= bits)
        to = static_cast<qlong>(bits - 1);
    if (from > to) {
        setBytes(value, {});
        return;
    }
    // Here the bits are packed from the front, and unused low bits of the last byte stay 0. Bits 4
    // to 11 of 12 34 are 8 bits and give the byte 23.
    Bytes out(static_cast<size_t>((to - from + 1 + 7) / 8), 0);
    for (qlonglong bit = from; bit <= to; ++bit)
        putBit(out, bit - from, bitOf(bytes, bit));
    setBytes(value, out);
}

// Searches from the most significant end and gives the position counted from 0, or -1 when no bit
// is set. The word 0x00010000 gives 15.
void firstSetBit(fldval& value)
{
    qlong found = -1;
    if (isWord(value)) {
        const qulong word = wordOf(value);
        for (qlong bit = 0; bit < 32 && found < 0; ++bit)
            if (word & (0x80000000u >> bit))
                found = bit;
    } else {
        const Bytes bytes = bytesOf(value);
        const qlonglong bits = static_cast<qlonglong>(bytes.size()) * 8;
        for (qlonglong bit = 0; bit < bits && found < 0; ++bit)
            if (bitOf(bytes, bit))
                found = static_cast<qlong>(bit);
    }
    value.setLong(found);
}

// Upper-casing first makes both cases of a letter equal: 'a' and 'A' give 65 - 55 = 10.
int hexDigit(char32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    const qchar upper = csetCharCase(kCsetText, c, qtrue);
    return static_cast<int>(upper) - 55;
}

} // namespace

bool callBitFunction(FunctionCall& call, qlong&)
{
    const qshort code = call.call.code;
    // Returning false passes the code on to another family. Errors are not reported through the
    // second parameter, which is left unnamed.
    if (!((code >= 128 && code <= 150) || code == 180))
        return false;
    // The result shares its slot with argument 1, so each case must finish reading that argument
    // before it writes here.
    fldval& first = call.result();
    // The codes that act on the first argument's variable give 0 for a
    // value that came from no variable.
    const bool onVariable = (code >= 131 && code <= 141) || code == 143 || code == 145 || code == 146;
    if (onVariable && !call.extra(1).hasReference) {
        first.setLong(0);
        return true;
    }
    switch (code) {
    case function_codes::kBitAnd:
    case function_codes::kBitOr:
    case function_codes::kBitXor:
        combine(call);
        break;
    case function_codes::kBitNot:
    case function_codes::kBitSet:
    case function_codes::kBitClear:
    case function_codes::kBitShiftLeft:
    case function_codes::kBitShiftRight:
    case function_codes::kBitRotateLeft:
    case function_codes::kBitRotateRight: {
        const bool done = changeVariable(call, code);
        first.setLong(done ? 1 : 0);
        break;
    }
    case function_codes::kBitTest:
        bitTest(call);
        break;
    case function_codes::kBitExtract:
        bitExtract(call);
        break;
    case function_codes::kFirstSetBit:
        firstSetBit(first);
        break;
    case function_codes::kByteExtract: {
        const Bytes bytes = bytesOf(first);
        const qlong from = call.has(2) ? argLong(call.arg(2)) : 0;
        qlong to = call.has(3) ? argLong(call.arg(3)) : 0;
        // An end past the last byte is pulled back, so 1 to 9 of a three-byte value gives its last
        // two bytes. Without bytes the end becomes -1 and the result is the integer 0.
        if (to >= static_cast<qlong>(bytes.size()))
            to = static_cast<qlong>(bytes.size()) - 1;
        if (from < 0 || to < from)
            first.setLong(0);
        else
            setBytes(first, Bytes(bytes.begin() + from, bytes.begin() + to + 1));
        break;
    }
    case function_codes::kBinaryConcat: {
        Bytes bytes = bytesOf(first);
        const Bytes more = call.has(2) ? bytesOf(call.arg(2)) : Bytes {};
        bytes.insert(bytes.end(), more.begin(), more.end());
        setBytes(first, bytes);
        break;
    }
    case function_codes::kByteSet: {
        const qlong index = call.has(2) ? argLong(call.arg(2)) : 0;
        const qlong byte = call.has(3) ? argLong(call.arg(3)) : 0;
        // The index is checked before the resize below. Index 5 on a three-byte value makes it six
        // bytes long, with zeros in the gap.
        if (index < 0 || static_cast<size_t>(index) >= kMaxGrownBytes) {
            first.setLong(0);
            break;
        }
        Bytes bytes = bytesOf(first);
        if (bytes.size() <= static_cast<size_t>(index))
            bytes.resize(static_cast<size_t>(index) + 1, 0);
        bytes[static_cast<size_t>(index)] = static_cast<qbyte>(byte & 0xFF);
        fldval changed;
        setBytes(changed, bytes);
        store(call, changed);
        first.setLong(1);
        break;
    }
    case function_codes::kBinaryEqual: {
        const Bytes a = bytesOf(first);
        const Bytes b = call.has(2) ? bytesOf(call.arg(2)) : Bytes {};
        first.setLong(a == b ? 1 : 0);
        break;
    }
    case function_codes::kByteSize:
        first.setLong(static_cast<qlong>(bytesOf(first).size()));
        break;
    case function_codes::kByteSum: {
        qlong sum = 0;
        for (const qbyte byte : bytesOf(first))
            sum += byte;
        first.setLong(sum);
        break;
    }
    case function_codes::kBytesToHex: {
        static const char kDigits[] = "0123456789ABCDEF";
        std::u32string text;
        for (const qbyte byte : bytesOf(first)) {
            // The high half of the byte comes first, so 4F gives "4F" and the text is twice as
            // long as the value.
            text.push_back(static_cast<char32_t>(kDigits[byte >> 4]));
            text.push_back(static_cast<char32_t>(kDigits[byte & 15]));
        }
        setText(first, text, kCsetText);
        break;
    }
    case function_codes::kHexToBytes: {
        const std::u32string text = valueText(first).chars;
        Bytes bytes;
        // Characters are taken in pairs and a last odd one is dropped. Writing the bound as i + 1
        // also covers the empty text, where size() - 1 would wrap around.
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            bytes.push_back(static_cast<qbyte>(hexDigit(text[i]) * 16 + hexDigit(text[i + 1])));
        setBytes(first, bytes);
        break;
    }
    case function_codes::kBinaryToInteger: {
        const Bytes bytes = bytesOf(first);
        qulong word = 0;
        // Always takes four bytes, the first as the most significant. Missing ones count as 0 at
        // the low end, so the single byte 12 gives 0x12000000, and bytes after the fourth are
        // ignored.
        for (size_t i = 0; i < 4; ++i)
            word = (word << 8) | (i < bytes.size() ? bytes[i] : 0);
        first.setLong(static_cast<qlong>(word));
        break;
    }
    case function_codes::kIntegerToBinary: {
        const qulong word = static_cast<qulong>(argLong(first));
        setBytes(first,
            { static_cast<qbyte>(word >> 24), static_cast<qbyte>(word >> 16), static_cast<qbyte>(word >> 8),
                static_cast<qbyte>(word) });
        break;
    }
    case function_codes::kBinaryFind: {
        const Bytes find = bytesOf(first);
        const Bytes within = call.has(2) ? bytesOf(call.arg(2)) : Bytes {};
        // Start and result count from 1, and 0 means not found. Searching for 02 03 in 01 02 03 02
        // 03 from 3 gives 4.
        qlong start = call.has(3) ? argLong(call.arg(3)) : 1;
        if (start < 1)
            start = 1;
        qlong found = 0;
        if (!find.empty() && find.size() <= within.size()) {
            // The bound keeps the whole pattern inside the searched bytes, so std::equal never
            // reads past their end; a start beyond the last possible place skips the loop.
            for (size_t at = static_cast<size_t>(start - 1); at + find.size() <= within.size(); ++at) {
                if (std::equal(find.begin(), find.end(), within.begin() + static_cast<long>(at))) {
                    found = static_cast<qlong>(at + 1);
                    break;
                }
            }
        }
        first.setLong(found);
        break;
    }
    default:
        break;
    }
    return true;
}
