// $fetchtofile: rows fetched into a list of the statement's own and written
// to a text file, values separated by the column delimiter and rows by the
// row delimiter, in one of the Unicode encodings or as the bytes they are.

#include "dam/dam_statement.h"

#include "common/utf16.h"
#include "dam_statement_internal.h"

#include "dam/dam_codes.h"
#include "dam/dam_values.h"

#include "desktop/list_cursor.h"
#include "vx/win32.h"

#include <algorithm>
#include <memory>
#include <vector>

using dam::kErrorNoFileName;
using dam::kErrorNoResults;
using dam::kErrorOpenFile;

namespace {

// Bytes gathered before a write to the file.
constexpr size_t kWriteBlock = 65536;

// The host's native 8-bit set.
constexpr UINT kNativeCodePage = 1252;

// A text of the native set in the chosen encoding, with the encoding's
// byte-order mark in front when asked.
std::string encodeText(const std::string& text, qshort encoding, bool mark)
{
    if (encoding == kUniTypeNativeCharacters)
        return text;
    std::u16string units;
    if (!text.empty()) {
        const int n = MultiByteToWideChar(kNativeCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        if (n > 0) {
            units.resize(static_cast<size_t>(n));
            MultiByteToWideChar(kNativeCodePage, 0, text.data(), static_cast<int>(text.size()),
                reinterpret_cast<LPWSTR>(units.data()), n);
        }
    }
    std::u32string points;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (vxutf16::isHighSurrogate(c) && i + 1 < units.size() && vxutf16::isLowSurrogate(units[i + 1])) {
            c = vxutf16::combine(c, units[i + 1]);
            ++i;
        }
        points += c;
    }
    if (mark)
        points.insert(points.begin(), U'\xFEFF');
    std::string out;
    auto put16 = [&out](char32_t unit, bool big) {
        const char high = static_cast<char>((unit >> 8) & 0xFF), low = static_cast<char>(unit & 0xFF);
        out += big ? high : low;
        out += big ? low : high;
    };
    for (char32_t c : points) {
        switch (encoding) {
        case kUniTypeUTF16BE:
        case kUniTypeUTF16LE:
        case kUniTypeUTF16: {
            // Plain UTF-16 is written in this machine's (little-endian) order.
            const bool big = encoding == kUniTypeUTF16BE;
            if (c >= 0x10000) {
                put16(vxutf16::highSurrogate(c), big);
                put16(vxutf16::lowSurrogate(c), big);
            } else {
                put16(c, big);
            }
            break;
        }
        case kUniTypeUTF32BE:
        case kUniTypeUTF32LE:
        case kUniTypeUTF32: {
            const bool big = encoding == kUniTypeUTF32BE;
            for (int i = 0; i < 4; ++i) {
                const int shift = big ? 24 - 8 * i : 8 * i;
                out += static_cast<char>((c >> shift) & 0xFF);
            }
            break;
        }
        default: {
            qbyte bytes[4];
            const qlong n = CHRunicode::utf8EncodeChar(c, bytes);
            out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
            break;
        }
        }
    }
    return out;
}

// Appends the text of the cursor's cell when the cursor holds it as it
// reads as characters: a text of 7-bit bytes (the same in the list's
// encoding and the native set) or an integer of a plain integer column
// (decimal digits). False for any other cell.
bool appendCellText(const EXTlistCursor& cursor, qshort column, bool plainInteger, std::string& line)
{
    switch (cursor.read(column)) {
    case CellRead::Text: {
        qlong length = 0;
        const qbyte* bytes = cursor.bytes(column, length);
        if (!std::all_of(bytes, bytes + length, [](qbyte b) { return b < 0x80; }))
            return false;
        line.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        return true;
    }
    case CellRead::Integer:
        if (!plainInteger)
            return false;
        line += std::to_string(cursor.integer(column));
        return true;
    default:
        return false;
    }
}

struct FileCloser {
    void operator()(void* file) const
    {
        FILEclose(file);
        FILEdispose(file);
    }
};

} // namespace

DamFetchResult DamStatement::methodFetchToFile(EXTCompInfo* eci)
{
    if (!m_resultsPending) {
        reportError(kErrorNoResults);
        return DamFetchResult::Error;
    }
    auto fileName = damParameter(eci, 1);
    if (!fileName) {
        reportError(kErrorNoFileName);
        return DamFetchResult::Error;
    }
    ffttype type = 0;
    fileName->getType(type);
    if (type != kFftCharacter) {
        reportError(dam::kErrorWrongType);
        return DamFetchResult::Error;
    }
    const std::string name = damValueText(*fileName);
    qlong count = 1;
    if (auto rows = damParameter(eci, 2)) {
        const qlong wanted = rows->getLong();
        count = wanted > 0 ? wanted : 1;
    }
    bool append = true;
    if (auto flag = damParameter(eci, 3))
        append = flag->isTrue();
    bool columnNames = true;
    if (auto flag = damParameter(eci, 4))
        columnNames = flag->isTrue();
    qshort encoding = kUniTypeNativeCharacters;
    if (auto value = damParameter(eci, 5)) {
        ffttype encodingType = 0;
        value->getType(encodingType);
        if (encodingType == kFftConstant) {
            const qlong number = value->getLong();
            if (number >= kUniTypeUTF8 && number <= kUniTypeNativeCharacters)
                encoding = static_cast<qshort>(number);
        }
    }

    // The file is opened before any row is fetched, so that a file that
    // cannot be had loses no rows.
    str255 path(reinterpret_cast<const qbyte*>(name.data()), static_cast<qlong>(name.size()));
    if (name.size() > 255 || name.empty()) {
        reportError(kErrorOpenFile);
        return DamFetchResult::Error;
    }
    std::unique_ptr<void, FileCloser> file(FILEnew());
    if (!file || (FILEopen(file.get(), &path, 1, 1) != 0 && FILEcreate(file.get(), &path, 1) != 0)) {
        reportError(kErrorOpenFile);
        return DamFetchResult::Error;
    }

    if (!makeOwnTarget())
        return DamFetchResult::Error;
    const DamFetchResult result = fetchRows(count, false);
    if (result == DamFetchResult::Error)
        return result;

    EXTqlist& list = *m_target;
    qlong position = FILEgetSize(file.get());
    if (!append) {
        FILEtruncate(file.get());
        position = 0;
    }
    bool mark = position == 0;
    bool written = true;
    // The encoded rows are gathered and written in blocks of about 64 KB:
    // a write to the file for each row cost more than reading the row.
    std::string pending;
    auto flush = [&]() {
        if (pending.empty())
            return;
        if (FILEwrite(file.get(), reinterpret_cast<const qbyte*>(pending.data()), position,
                static_cast<qlong>(pending.size()))
            != 0)
            written = false;
        position += static_cast<qlong>(pending.size());
        pending.clear();
    };
    auto write = [&](const std::string& text) {
        pending += encodeText(text, encoding, mark);
        mark = false;
        if (pending.size() >= kWriteBlock)
            flush();
    };
    if (append && position > 0)
        write(m_rowDelimiter);
    const qshort columnCount = list.colCnt();
    if (!append && columnNames) {
        std::string header;
        for (qshort column = 1; column <= columnCount; ++column) {
            str255 columnName;
            list.getCol(column, columnName);
            if (column > 1)
                header += m_columnDelimiter;
            header.append(reinterpret_cast<const char*>(columnName.chars()), columnName.length());
        }
        write(header + m_rowDelimiter);
    }
    const qlong rows = list.rowCnt() < m_rowsFetched ? list.rowCnt() : m_rowsFetched;
    // The list is only read here: through a cursor over its image, with
    // the cells whose text the cursor does not give read as characters
    // through the list.
    EXTlistCursor cursor(list);
    std::vector<bool> plainIntegers(static_cast<size_t>(columnCount) + 1, false);
    for (qshort column = 1; column <= columnCount; ++column) {
        ffttype columnType = 0;
        qshort columnSubtype = 0;
        list.getColType(column, columnType, columnSubtype);
        plainIntegers[static_cast<size_t>(column)] = columnType == kFftInteger && columnSubtype == 0;
    }
    std::string line;
    for (qlong row = 1; row <= rows && row <= count; ++row) {
        line.clear();
        if (row > 1)
            line += m_rowDelimiter;
        cursor.seek(row);
        for (qshort column = 1; column <= columnCount; ++column) {
            if (column > 1)
                line += m_columnDelimiter;
            if (!appendCellText(cursor, column, plainIntegers[static_cast<size_t>(column)], line)) {
                EXTfldval cell;
                list.getColVal(row, column, kFftCharacter, 0, cell);
                line += damValueText(cell);
            }
        }
        write(line);
    }
    flush();
    if (!written)
        reportError(kErrorOpenFile);
    return result;
}
