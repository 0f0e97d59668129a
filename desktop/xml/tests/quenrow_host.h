#pragma once

// quenrow.so loaded by file name into the desktop runtime stand-in, with
// raw calls whose arguments may leave numbers out and whose results show
// only what the external added.

#include "vxdesktop/desktop_host.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace quenrow_test {

using vxdesktop::Argument;
using vxdesktop::DesktopHost;
using vxdesktop::Reply;

// The XML library stays mapped after quenrow.so is unloaded, so that leak
// reports name its functions (see the suppression in quenrow_lsan.cpp).
inline void keepXmlLibraryLoaded()
{
    static void* library = dlopen("libxerces-c-3.2.so", RTLD_NOW | RTLD_NODELETE);
    (void)library;
}

inline std::string binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? folder : ".";
}

// One argument of a raw call.
struct Val {
    enum class Kind { Text, Integer, Object, Binary, Absent, List, Value } kind = Kind::Absent;
    std::string text; // UTF-8 text, or the bytes of a binary value
    qlong number = 0;
    // A list: column names, and rows of cells; the first `integers`
    // columns are integer columns, the others character.
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    int integers = 0;
    // Column types when set (else the `integers` rule).
    std::vector<qlong> types;
    static Val typedList(
        const std::vector<std::pair<std::string, qlong>>& typed, std::vector<std::vector<std::string>> cells)
    {
        Val v;
        v.kind = Kind::List;
        for (const auto& [name, type] : typed) {
            v.columns.push_back(name);
            v.types.push_back(type);
        }
        v.rows = std::move(cells);
        return v;
    }
    static Val list(std::vector<std::string> names, std::vector<std::vector<std::string>> cells, int integerColumns)
    {
        Val v;
        v.kind = Kind::List;
        v.columns = std::move(names);
        v.rows = std::move(cells);
        v.integers = integerColumns;
        return v;
    }
    static Val make(Kind kind, std::string text, qlong number)
    {
        Val v;
        v.kind = kind;
        v.text = std::move(text);
        v.number = number;
        return v;
    }
    static Val str(std::string t) { return make(Kind::Text, std::move(t), 0); }
    static Val num(qlong n) { return make(Kind::Integer, {}, n); }
    static Val obj(qlong key) { return make(Kind::Object, {}, key); }
    static Val bin(std::string bytes) { return make(Kind::Binary, std::move(bytes), 0); }
    static Val ref() { return make(Kind::Text, {}, 0); }
    // A value the external gave back earlier, passed again as it is.
    std::shared_ptr<fldval> held;
    static Val value(std::shared_ptr<fldval> v)
    {
        Val out;
        out.kind = Kind::Value;
        out.held = std::move(v);
        return out;
    }
};

// Type, text (UTF-8), number (integers and object keys), bytes (binary
// values) and rows (lists) of a value.
using Shown = vxdesktop::ShownValue;

// The stand-in's argument for a raw one.
inline Argument argumentOf(const Val& v)
{
    switch (v.kind) {
    case Val::Kind::Text:
        return Argument::ofText(v.text);
    case Val::Kind::Integer:
        return Argument::ofInteger(v.number);
    case Val::Kind::Object:
        return Argument::ofObject(v.number);
    case Val::Kind::Binary:
        return Argument::ofBinary(v.text);
    case Val::Kind::List: {
        std::vector<Argument::Column> columns;
        for (size_t c = 0; c < v.columns.size(); ++c)
            columns.push_back({ v.columns[c],
                c < v.types.size()                     ? v.types[c]
                    : static_cast<int>(c) < v.integers ? kFftInteger
                                                       : kFftCharacter,
                0 });
        return Argument::ofList(std::move(columns), v.rows);
    }
    case Val::Kind::Absent:
    case Val::Kind::Value:
        break;
    }
    return Argument();
}

struct RawReply {
    qlong answer = 0;
    bool hasResult = false;
    Shown result;
    // A copy of the result value, to pass on with Val::value.
    std::shared_ptr<fldval> resultValue;
    std::map<int, Shown> changed;
    // Column counts of list arguments that came back changed, and of a
    // list result (at 0).
    std::map<int, int> columns;
    // Lists of list cells that came back: {argument, row, column} to rows.
    std::map<std::tuple<int, qlong, int>, std::vector<std::vector<std::string>>> cells;
};

// Column count of a list value (-1 when it holds none).
inline int columnCount(fldval& value)
{
    if (value.type != fftList || value.kind != kStoreList || !value.data.list)
        return -1;
    return value.data.list->colCnt();
}

// Rows of the lists held by a list's list cells, keyed by argument number.
inline void nestedCells(fldval& value, int argument, RawReply& reply)
{
    if (value.type != fftList || value.kind != kStoreList || !value.data.list)
        return;
    lsttype& list = *value.data.list;
    list.storeRow();
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        list.loadRow(row, qfalse);
        for (qshort column = 1; column <= list.colCnt(); ++column) {
            fldval cell;
            list.getColVal(row, column, fftList, 0, cell);
            if (cell.type == fftList && cell.kind == kStoreList && cell.data.list)
                reply.cells[{ argument, row, column }] = vxdesktop::showValue(cell).rows;
        }
    }
}

class QuenrowHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        keepXmlLibraryLoaded();
        std::string error;
        ASSERT_TRUE(host.load(binFolder() + "/quenrow.so", &error)) << error;
        connectAnswer = host.send(ECM_CONNECT).answer;
    }

    void TearDown() override
    {
        destroyAll();
        host.unload();
    }

    void destroy(qlong key) { host.destroyObject(key); }

    void destroyAll()
    {
        for (qlong key = 101; key < 5000; ++key)
            destroy(key);
    }

    qlong make(qlong classId) { return host.createObject(classId); }

    Reply call(qlong key, qlong id, const std::vector<Argument>& arguments = {})
    {
        return host.callMethod(key, id, arguments);
    }

    RawReply raw(qlong key, qlong id, const std::vector<Val>& arguments, qulong message = ECM_METHODCALL)
    {
        RawReply reply;
        const vxdesktop::Object* o = host.object(key);
        EXTCompInfo eci {};
        host.fillTables(eci, o ? o->compId : 0);
        std::vector<std::unique_ptr<tag_EXTParamInfo>> records;
        std::vector<std::unique_ptr<fldval>> values;
        auto add = [&](qbyte number, const Val* argument) {
            auto value = std::make_unique<fldval>();
            if (argument && argument->kind == Val::Kind::Value && argument->held)
                value->assign(*argument->held);
            else if (argument)
                vxdesktop::setArgument(*value, argumentOf(*argument));
            auto record = std::make_unique<tag_EXTParamInfo>();
            record->mId = id;
            record->mValue = value.get();
            record->mNumber = number;
            if (!records.empty())
                records.back()->mNext = record.get();
            records.push_back(std::move(record));
            values.push_back(std::move(value));
        };
        if (arguments.empty())
            add(0, nullptr);
        for (size_t i = 0; i < arguments.size(); ++i)
            if (arguments[i].kind != Val::Kind::Absent)
                add(static_cast<qbyte>(i + 1), &arguments[i]);
        eci.mParamFirst = records.front().get();
        reply.answer = host.entry()(nullptr, message, 0, key, &eci);
        for (tag_EXTParamInfo* p = eci.mParamFirst; p; p = p->mNext) {
            auto* v = static_cast<fldval*>(p->mValue);
            if (p->mNumber == 0 && (p->mOwnerFlags & kParamAddedByExternal) && v) {
                reply.hasResult = true;
                reply.result = vxdesktop::showValue(*v);
                reply.resultValue = std::make_shared<fldval>();
                reply.resultValue->assign(*v);
                reply.columns[0] = columnCount(*v);
                nestedCells(*v, 0, reply);
            }
            if (p->mNumber != 0 && (p->mOwnerFlags & kParamChanged) && v) {
                reply.changed[p->mNumber] = vxdesktop::showValue(*v);
                reply.columns[p->mNumber] = columnCount(*v);
                nestedCells(*v, p->mNumber, reply);
            }
        }
        host.entry()(nullptr, ECM_MEMORYDELETION, 0, 0, &eci);
        return reply;
    }

    // A static function call: no object under the key.
    RawReply callStatic(qlong id, const std::vector<Val>& arguments) { return raw(0, id, arguments); }

    DesktopHost host;
    qlong connectAnswer = 0;
};

} // namespace quenrow_test
