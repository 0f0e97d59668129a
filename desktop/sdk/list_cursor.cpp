/*
 * Steps through the rows of a list, reading them from a flattened copy where possible. The
 * constructor takes the row count and the image once and notes where each row's record lies, so
 * the list is expected to stay unchanged while the cursor is in use. If the image cannot be
 * allocated or fails a check, m_records stays empty, and seek takes that as the sign to read
 * through the list instead.
 */
#include "desktop/list_cursor.h"

#include "common/byte_order.h"

#include <new>

namespace {

// List kinds of the image's header whose rows are plain packed records.
constexpr qbyte kImageFixedRows = 0;
constexpr qbyte kImageOrdinary = 1;

} // namespace

EXTlistCursor::EXTlistCursor(EXTqlist& list)
    : m_list(list)
{
    m_rowCount = list.rowCnt();
    const qshort columns = list.colCnt();
    m_cells.setColumns(columns);
    // A long-integer column reads 0 whatever its record holds.
    for (qshort column = 1; column <= columns; ++column) {
        ffttype type = 0;
        qshort subtype = 0;
        list.getColType(column, type, subtype);
        if (type == kFftSequence)
            m_cells.readThroughList(column);
    }
    readImage();
}

void EXTlistCursor::readImage()
{
    // An empty list is not flattened: length 0 is below the header length.
    const qlong length = m_rowCount > 0 ? m_list.getBinLen() : 0;
    if (length < kFlatListHeaderLength)
        return;
    try {
        m_image.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return;
    }
    m_list.getBinary(m_image.data());
    // The header (see tulbmain/flattened_list.h): the kind, where the rows
    // and the extra row lie, the fixed row size and the row count.
    const qbyte* image = m_image.data();
    const qlong headerLength = readU16BE(image + 2);
    const qlong rowsOffset = readBlockLength(image + 4);
    const qlong total = readBlockLength(image + 8);
    const qlong rowSize = readBlockLength(image + 12);
    const qlong count = readBlockLength(image + 16);
    // An end of 0 stands for the total length; replacing it here gives the checks below a single
    // bound.
    qlong rowsEnd = readBlockLength(image + 28);
    if (rowsEnd == 0)
        rowsEnd = total;
    const qbyte kind = image[1];
    // Passing these tests means headerLength <= rowsOffset <= rowsEnd <= total <= length, so a
    // record that ends by rowsEnd lies inside m_image. The count has to agree because seek uses
    // list row numbers as indexes.
    if (image[0] != kFlatListMarker || (kind != kImageOrdinary && kind != kImageFixedRows)
        || headerLength < kFlatListHeaderLength || total > length || rowsOffset < headerLength || rowsEnd < rowsOffset
        || rowsEnd > total || count != m_rowCount) {
        m_image.clear();
        return;
    }
    // Filled locally and moved to m_records only at the end, so that an early return leaves no
    // half-built index. Slot 0 takes the record ahead of row 1, which puts row n at index n.
    std::vector<Record> records;
    try {
        records.resize(static_cast<size_t>(count) + 1);
    } catch (const std::bad_alloc&) {
        m_image.clear();
        return;
    }
    if (kind == kImageFixedRows) {
        // Rows of one size, one after the other.
        if (rowSize < kEmptyRowSize || (static_cast<qlonglong>(count) + 1) * rowSize > rowsEnd - rowsOffset) {
            m_image.clear();
            return;
        }
        for (qlong row = 0; row <= count; ++row)
            records[static_cast<size_t>(row)] = { rowsOffset + row * rowSize, rowSize };
    } else {
        // Four bytes, then each row's record, its length in its header.
        qlong at = rowsOffset + 4;
        for (qlong row = 0; row <= count; ++row) {
            const qlong size = rowRecordLength(image, rowsEnd, at);
            if (size < kEmptyRowSize) {
                m_image.clear();
                return;
            }
            records[static_cast<size_t>(row)] = { at, size };
            at += size;
        }
    }
    m_records = std::move(records);
}

bool EXTlistCursor::seek(qlong row)
{
    // Cleared first, so after a refused seek cell() answers false until another seek succeeds.
    m_row = 0;
    if (row < 1 || row > m_rowCount)
        return false;
    m_row = row;
    if (m_records.empty()) {
        m_cells.readAllThroughList();
    } else {
        const Record& record = m_records[static_cast<size_t>(row)];
        m_cells.read(m_image.data() + record.offset, record.length);
    }
    return true;
}

bool EXTlistCursor::cell(qshort column, EXTfldval& out) const
{
    return m_row != 0 && m_list.getColValRef(m_row, column, out, 0);
}
