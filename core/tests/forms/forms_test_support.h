#pragma once

// Shared by the forms tests: a fake host that records the requests, host
// requests and texts an instance hands it, and builders of result lists as
// the server writes them (untyped columns, each cell in its own type).

#include "tulbmain/tulb_instance.h"

#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_protocol.h"
#include "value_test_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace formstest {

inline std::string utf8Of(const qchar* text)
{
    if (!text)
        return "<null>";
    qlong n = 0;
    while (text[n])
        ++n;
    return valuetest::utf8(text, n);
}

struct HostCall {
    eTULBmess type = 0;
    std::vector<qbyte> bytes;
    // Host requests that pass a number in place of the bytes (105, 114, 115).
    uintptr_t inPlace = 0;
    std::vector<std::string> texts; // host requests 106 and 107
};

struct Shown {
    std::string title;
    std::string text;
};

class FakeHost {
public:
    std::vector<HostCall> calls;
    std::vector<Shown> shown;
    // What the host answers when asked whether a form takes the mouse.
    qlong mouseAnswer = 1;
    // The host name of the page's server (host request 117).
    std::string serverHost;
    // Runs after a call is recorded, as a host that answers it would.
    std::function<void(eTULBmess, qbyte*)> onCall;

    static qbyte comm(
        tTULBinst*, eTULBmess type, qbyte* bytes, qlong length, void* userData, qbyte, const qchar*, qbyte)
    {
        auto* host = static_cast<FakeHost*>(userData);
        HostCall call;
        call.type = type;
        if (type < 100 && bytes && length > 0)
            call.bytes.assign(bytes, bytes + length);
        else if (type == cTULBhostSizeToForm && bytes && length == 16)
            call.bytes.assign(bytes, bytes + 16);
        if (type == cTULBhostEditMenu || type == cTULBhostWaitForResult || type == cTULBhostStandardAlert)
            call.inPlace = reinterpret_cast<uintptr_t>(bytes);
        if (type == cTULBhostRedirect) {
            auto* record = reinterpret_cast<TULBredirectRecord*>(bytes);
            call.texts = { utf8Of(record->url), utf8Of(record->frame), utf8Of(record->properties) };
        } else if (type == cTULBhostNewClass) {
            call.texts = { utf8Of(reinterpret_cast<const qchar*>(bytes)) };
        }
        if (type == cTULBhostAskMouse && bytes)
            *reinterpret_cast<qlong*>(bytes) = host->mouseAnswer;
        if (type == cTULBhostServerHost && bytes)
            *reinterpret_cast<str255*>(bytes) = valuetest::text(host->serverHost.c_str());
        host->calls.push_back(std::move(call));
        if (host->onCall)
            host->onCall(type, bytes);
        return 1;
    }

    static qbyte error(const qchar* title, const qchar* text, void* userData, qbyte)
    {
        static_cast<FakeHost*>(userData)->shown.push_back({ title ? utf8Of(title) : "<null>", utf8Of(text) });
        return 1;
    }

    std::vector<eTULBmess> types() const
    {
        std::vector<eTULBmess> out;
        for (const HostCall& call : calls)
            out.push_back(call.type);
        return out;
    }
};

using Bytes = std::vector<qbyte>;
struct ListCellValue {
    std::vector<std::vector<std::string>> rows;
};
// A nested list or row, given by its flattened bytes.
struct FlatList {
    Bytes bytes;
};
using Cell = std::variant<std::monostate, qlong, std::string, Bytes, ListCellValue, FlatList>;
using ResultRows = std::vector<std::vector<Cell>>;

inline void putCell(EXTqlist& list, qlong row, qshort column, const Cell& cell)
{
    EXTfldval value;
    if (const auto* number = std::get_if<qlong>(&cell)) {
        value.setLong(*number);
    } else if (const auto* text = std::get_if<std::string>(&cell)) {
        value.setChar(valuetest::text(text->c_str()), 0);
    } else if (const auto* bytes = std::get_if<Bytes>(&cell)) {
        value.setBinary(fftBinary, bytes->data(), static_cast<qlong>(bytes->size()), 0);
    } else if (const auto* flat = std::get_if<FlatList>(&cell)) {
        qshort err = 0;
        EXTqlist nested(const_cast<qbyte*>(flat->bytes.data()), static_cast<qlong>(flat->bytes.size()), &err);
        value.setList(&nested, qtrue); // the cell now owns the list
    } else if (const auto* inner = std::get_if<ListCellValue>(&cell)) {
        EXTqlist innerList(listOrdinary);
        innerList.addCol(fftCharacter, 0, 0, nullptr);
        for (size_t r = 0; r < inner->rows.size(); ++r) {
            innerList.insertRow(0, nullptr, 0);
            EXTfldval line;
            line.setChar(valuetest::text(inner->rows[r][0].c_str()), 0);
            innerList.putColVal(static_cast<qlong>(r + 1), 1, line);
        }
        value.setList(&innerList, qtrue); // the cell now owns the list
    } else {
        return;
    }
    list.putColVal(row, column, value);
}

// A result list as the server writes it: untyped columns, each cell in its
// own type.
inline Bytes resultBytes(const ResultRows& rows)
{
    EXTqlist list(listOrdinary);
    size_t columns = 7;
    for (const auto& row : rows)
        columns = std::max(columns, row.size());
    for (size_t column = 1; column <= columns; ++column)
        list.addCol(fftNone, 0, 0, nullptr);
    for (size_t r = 0; r < rows.size(); ++r) {
        list.insertRow(0, nullptr, 0);
        for (size_t c = 0; c < rows[r].size(); ++c)
            putCell(list, static_cast<qlong>(r + 1), static_cast<qshort>(c + 1), rows[r][c]);
    }
    Bytes bytes(static_cast<size_t>(list.getBinLen()));
    list.getBinary(bytes.data());
    list = qnil;
    return bytes;
}

// A nested list of result-style rows.
inline FlatList listOf(const ResultRows& rows)
{
    return FlatList { resultBytes(rows) };
}

// A flattened one-line list, as a form definition is packed.
inline Bytes definitionBytes(const std::vector<std::string>& cells)
{
    EXTqlist list(listOrdinary);
    for (size_t c = 0; c < cells.size(); ++c)
        list.addCol(fftCharacter, 0, 0, nullptr);
    list.insertRow(0, nullptr, 0);
    for (size_t c = 0; c < cells.size(); ++c) {
        EXTfldval value;
        value.setChar(valuetest::text(cells[c].c_str()), 0);
        list.putColVal(1, static_cast<qshort>(c + 1), value);
    }
    Bytes bytes(static_cast<size_t>(list.getBinLen()));
    list.getBinary(bytes.data());
    list = qnil;
    return bytes;
}

// Row 37's value: the unpacked length (big-endian) and a zlib stream.
inline Bytes packed(const Bytes& plain, uint32_t announced)
{
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    Bytes stream(size);
    EXPECT_EQ(compress(stream.data(), &size, plain.data(), static_cast<uLong>(plain.size())), Z_OK);
    stream.resize(size);
    Bytes out(4 + stream.size());
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<qbyte>(announced >> (24 - 8 * i));
    std::copy(stream.begin(), stream.end(), out.begin() + 4);
    return out;
}

// A decoded request.
class Request {
public:
    explicit Request(const Bytes& bytes)
        : m_list(const_cast<qbyte*>(bytes.data()), static_cast<qlong>(bytes.size()), &m_err)
    {
    }
    ~Request() { m_list = qnil; }
    qlong number(qlong row, qshort column)
    {
        EXTfldval value;
        m_list.getColVal(row, column, fftInteger, 0, value);
        return value.getLong();
    }
    std::string text(qlong row, qshort column)
    {
        EXTfldval value;
        m_list.getColVal(row, column, fftCharacter, 0, value);
        str255 s;
        value.getChar(s, qfalse);
        return valuetest::utf8(s);
    }
    qlong rows() { return m_list.rowCnt(); }

private:
    qshort m_err = 0;
    EXTqlist m_list;
};

} // namespace formstest
