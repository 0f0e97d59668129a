#include "run_length_dib.h"

#include "common/byte_order.h"
#include "dib.h"
#include "picture_limits.h"

#include <cstring>

namespace pictures {

namespace {

// Escapes that follow a zero count.
constexpr qbyte kEndOfLine = 0;
constexpr qbyte kEndOfBitmap = 1;
constexpr qbyte kDelta = 2;

// Writes decoded indexes into the rows of the plain DIB, dropping any that
// fall outside it: coded data may name pixels beyond the line's width or
// rows above the picture, and such pixels are simply not shown. A run is
// written as one span and a delta only moves the position, so decoding
// costs in proportion to the code, not to the pixels it stands for.
class RowWriter {
public:
    RowWriter(qbyte* bits, size_t stride, qlong width, qlong height, qulong depth)
        : m_bits(bits)
        , m_stride(stride)
        , m_width(width)
        , m_height(height)
        , m_depth(depth)
    {
    }

    // count pixels of the repeated pattern: at 8 bits every pixel is value,
    // at 4 bits they alternate between its high and its low half.
    void fill(qbyte value, qlong count)
    {
        const qlong n = count < m_width - m_x ? count : m_width - m_x;
        if (n > 0 && m_row < m_height) {
            qbyte* row = currentRow();
            if (m_depth == 8) {
                std::memset(row + m_x, value, static_cast<size_t>(n));
            } else {
                const auto high = static_cast<qbyte>(value >> 4);
                const auto low = static_cast<qbyte>(value & 0x0F);
                qlong done = 0;
                if (m_x & 1) {
                    setHalf(row, m_x, high);
                    ++done;
                }
                // Whole bytes: their pixels are the pattern's, in order
                // from the one at this byte's high half.
                const qbyte whole = (done & 1) ? static_cast<qbyte>((low << 4) | high) : value;
                const qlong bytes = (n - done) / 2;
                std::memset(row + ((m_x + done) >> 1), whole, static_cast<size_t>(bytes));
                done += bytes * 2;
                if (done < n)
                    setHalf(row, m_x + done, (done & 1) ? low : high);
            }
        }
        if (n > 0)
            m_x += n;
    }
    // One pixel of an absolute run.
    void put(qbyte index)
    {
        if (m_x >= m_width)
            return;
        if (m_row < m_height) {
            if (m_depth == 8)
                currentRow()[m_x] = index;
            else
                setHalf(currentRow(), m_x, index);
        }
        ++m_x;
    }
    bool lineFull() const { return m_x >= m_width; }
    void endLine()
    {
        m_x = 0;
        ++m_row;
    }
    void move(qlong across, qlong down)
    {
        m_x = m_x + across > m_width ? m_width : m_x + across;
        m_row = m_row + down > m_height ? m_height : m_row + down;
    }
    bool pastLastRow() const { return m_row >= m_height; }

private:
    qbyte* currentRow() const { return m_bits + static_cast<size_t>(m_row) * m_stride; }
    // Sets the 4-bit pixel at x of the row.
    static void setHalf(qbyte* row, qlong x, qbyte index)
    {
        qbyte& cell = row[x >> 1];
        cell = (x & 1) ? static_cast<qbyte>((cell & 0xF0) | (index & 0x0F))
                       : static_cast<qbyte>((cell & 0x0F) | (index << 4));
    }

    qbyte* m_bits;
    size_t m_stride;
    qlong m_width;
    qlong m_height;
    qulong m_depth;
    qlong m_x = 0;
    qlong m_row = 0; // 0 is the bottom row, the first in memory
};

// Decodes the code into the writer. False when the code stops inside a
// pair, an escape or an absolute run.
bool decode(const qbyte* code, size_t length, qulong depth, RowWriter& out)
{
    size_t at = 0;
    while (at < length && !out.pastLastRow()) {
        if (length - at < 2)
            return false;
        const qbyte count = code[at];
        const qbyte value = code[at + 1];
        at += 2;
        if (count > 0) {
            out.fill(value, count);
            continue;
        }
        switch (value) {
        case kEndOfLine:
            out.endLine();
            break;
        case kEndOfBitmap:
            return true;
        case kDelta:
            if (length - at < 2)
                return false;
            out.move(code[at], code[at + 1]);
            at += 2;
            break;
        default: {
            // An absolute run of value pixels, stored in whole bytes and
            // padded to an even number of bytes.
            const size_t bytes = depth == 8 ? value : (static_cast<size_t>(value) + 1) / 2;
            const size_t padded = bytes + (bytes & 1);
            if (length - at < bytes)
                return false;
            for (qbyte i = 0; i < value && !out.lineFull(); ++i) {
                if (depth == 8)
                    out.put(code[at + i]);
                else
                    out.put((i & 1) ? static_cast<qbyte>(code[at + i / 2] & 0x0F)
                                    : static_cast<qbyte>(code[at + i / 2] >> 4));
            }
            // A last run may end without its pad byte.
            at += padded <= length - at ? padded : bytes;
            break;
        }
        }
    }
    return true;
}

} // namespace

bool isRunLengthDib(const qbyte* dib, size_t size)
{
    if (!dib || size < kDibInfoHeaderSize)
        return false;
    const qulong compression = readU32LE(dib + 16);
    return compression == kDibCompressionRle8 || compression == kDibCompressionRle4;
}

HGLOBAL decodeRunLengthDib(const qbyte* dib, size_t size)
{
    if (!isRunLengthDib(dib, size))
        return nullptr;
    const qulong headerSize = readU32LE(dib);
    const int64_t width = static_cast<qlong>(readU32LE(dib + 4));
    const int64_t height = static_cast<qlong>(readU32LE(dib + 8));
    const qushort planes = readU16LE(dib + 12);
    const qulong depth = readU16LE(dib + 14);
    const qulong compression = readU32LE(dib + 16);
    const qulong codeSize = readU32LE(dib + 20);
    const qulong headerColors = readU32LE(dib + 32);
    // Run-length coded rows are always stored bottom-up.
    if (headerSize < kDibInfoHeaderSize || headerSize > size || planes != 1 || width <= 0 || width > kMaxPictureSide
        || height <= 0 || height > kMaxPictureSide)
        return nullptr;
    if ((compression == kDibCompressionRle8 && depth != 8) || (compression == kDibCompressionRle4 && depth != 4))
        return nullptr;
    const qulong fullTable = 1u << depth;
    if (headerColors > fullTable)
        return nullptr;
    const qulong colors = headerColors ? headerColors : fullTable;
    const size_t codeOffset = headerSize + static_cast<size_t>(colors) * 4;
    if (codeOffset > size)
        return nullptr;
    // The header's image size bounds the code when it is given; the block
    // bounds it always.
    size_t codeLength = size - codeOffset;
    if (codeSize != 0 && codeSize < codeLength)
        codeLength = codeSize;

    OwnedBlock block(makeDib(static_cast<qlong>(width), static_cast<qlong>(height), depth, colors));
    if (!block)
        return nullptr;
    BlockLock lock(block.get());
    const auto target = readDibLayout(lock.data(), lock.size());
    if (!target)
        return nullptr;
    std::memcpy(lock.data() + target->colorOffset, dib + headerSize, static_cast<size_t>(colors) * 4);
    RowWriter writer(lock.data() + target->bitsOffset, target->stride, target->width, target->height, depth);
    if (!decode(dib + codeOffset, codeLength, depth, writer))
        return nullptr;
    return block.release();
}

} // namespace pictures
