#pragma once

// Helpers of the list tests: byte vectors written as hex, lists flattened
// into vectors and read back, and a record of a row's cells.

#include "tulbmain/crb.h"
#include "tulbmain/flattened_list.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "value_test_text.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace listtest {

using Bytes = std::vector<qbyte>;

inline std::string hex(const qbyte* bytes, size_t n)
{
    std::string out;
    char two[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (!out.empty())
            out += ' ';
        out += two;
    }
    return out;
}

inline std::string hex(const Bytes& bytes)
{
    return hex(bytes.data(), bytes.size());
}

inline Bytes flat(lsttype& list, qbool excludeDefinition = qfalse)
{
    Bytes out(static_cast<size_t>(list.getFlatSize(excludeDefinition)));
    if (!out.empty())
        list.flatten(out.data(), excludeDefinition);
    return out;
}

inline std::unique_ptr<lsttype> read(const Bytes& bytes, qshort& err)
{
    return std::make_unique<lsttype>(bytes.data(), static_cast<qlong>(bytes.size()), &err);
}

// The cell of one column packed alone into a fresh row, without the
// record's header byte and end tag.
inline Bytes packedCell(fldval& value, ffttype columnType = fftBinary, qbyte columnSubtype = 0)
{
    qshort err = 0;
    lsttype list(listOrdinary, &err);
    list.addCol(columnType, columnSubtype, 0, nullptr);
    list.addRow();
    list.putColVal(1, 1, value);
    list.loadRow(-1, qfalse);
    qlong length = 0;
    list.loadRow(1, qfalse);
    const qbyte* record = list.packedBytes();
    length = list.packedLength();
    const qlong header = record[0];
    return Bytes(record + 1 + header, record + length - 1);
}

// The whole text of a value (not cut to 255 characters).
inline std::string textOf(fldval& value)
{
    if (value.type == fftCharacter) {
        qlong length = 0;
        const qchar* run = value.charRun(length);
        return run ? valuetest::utf8(run, length) : std::string();
    }
    str255 text;
    value.getText(text, qfalse);
    return valuetest::utf8(text);
}

inline std::string text(lsttype& list, qlong row, qshort column)
{
    fldval value;
    list.getColVal(row, column, fftCharacterArgument, 0, value);
    return textOf(value);
}

// A character value of any length (valuetest::text stops at 255).
inline void setLongText(fldval& value, const std::string& utf8)
{
    const std::vector<qchar> run = valuetest::chars(utf8.c_str());
    value.setChars(kCsetText, run.data(), static_cast<qlong>(run.size()) - 1, 0);
}

} // namespace listtest
