#pragma once

// quenrow.so loaded by file name into the desktop runtime stand-in, with
// calls that pass object and binary values (which the stand-in's own
// argument kinds do not cover) through the same entry procedure.

#include "vxdesktop/desktop_host.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <string>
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
    enum class Kind { Text, Integer, Object, Binary, Absent, List } kind = Kind::Absent;
    std::string text;  // UTF-8 text, or the bytes of a binary value
    qlong number = 0;
    // A list: column names, and rows of cells; the first `integers`
    // columns are integer columns, the others character.
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    int integers = 0;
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
};

// The key of an object value. The stand-in keeps an object reference as an
// integer under the object type, which its own integer read refuses (its
// value slot 184 answers 0 for every object): read it as an integer.
inline qlong objectKeyOf(fldval& value)
{
    const ffttype type = value.type;
    value.type = fftInteger;
    const qlong key = value.getLong();
    value.type = type;
    return key;
}

inline qlong readObjectParameter(fldval* value, qlong)
{
    if (!value || value->type != static_cast<ffttype>(kFftObjectReference))
        return 0;
    return objectKeyOf(*value);
}

struct Shown {
    qlong type = 0;
    std::string text;    // character values as UTF-8
    std::string bytes;   // binary values
    qlong number = 0;    // integers and object keys
    std::vector<std::vector<std::string>> rows;
};

struct RawReply {
    qlong answer = 0;
    bool hasResult = false;
    Shown result;
    std::map<int, Shown> changed;
};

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

    // The stand-in destroys objects with wParam 0, which keeps the holder;
    // a real destruction carries wParam 1.
    void destroy(qlong key)
    {
        const vxdesktop::Object* o = host.object(key);
        if (!o)
            return;
        host.send(ECM_OBJDESTRUCT, 1, key, 0, {}, o->compId);
        host.destroyObject(key);
    }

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

    static Shown show(fldval& value)
    {
        Shown shown;
        shown.type = value.type;
        if (value.type == static_cast<ffttype>(kFftBinary)) {
            qlong n = 0;
            qbyte* data = value.getData(n);
            if (data)
                shown.bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
            return shown;
        }
        if (value.type == static_cast<ffttype>(kFftObjectReference))
            shown.number = objectKeyOf(value);
        else if (value.type == static_cast<ffttype>(kFftInteger))
            shown.number = value.getLong();
        const vxdesktop::ShownValue v = vxdesktop::showValue(value);
        shown.text = v.text;
        shown.rows = v.rows;
        return shown;
    }

    RawReply raw(qlong key, qlong id, const std::vector<Val>& arguments, qulong message = ECM_METHODCALL)
    {
        RawReply reply;
        const vxdesktop::Object* o = host.object(key);
        EXTCompInfo eci{};
        host.fillTables(eci, o ? o->compId : 0);
        // The value table with a working object read (see objectKeyOf).
        for (int i = 0; i < kFldTableSlots; ++i)
            m_values[i] = eci.mFldApi[i];
        m_values[184 / 4] = reinterpret_cast<EXThostSlot>(&readObjectParameter);
        eci.mFldApi = m_values;
        std::vector<std::unique_ptr<tag_EXTParamInfo>> records;
        std::vector<std::unique_ptr<fldval>> values;
        auto add = [&](qbyte number, const Val* argument) {
            auto value = std::make_unique<fldval>();
            if (argument) {
                switch (argument->kind) {
                case Val::Kind::Text: vxdesktop::setValueText(*value, vxdesktop::utf8ToUnicode(argument->text)); break;
                case Val::Kind::Integer: value->setLong(argument->number); break;
                case Val::Kind::Object:
                    value->setLong(argument->number);
                    value->type = static_cast<ffttype>(kFftObjectReference);
                    break;
                case Val::Kind::Binary:
                    value->setData(static_cast<ffttype>(kFftBinary), argument->text.data(),
                                   static_cast<qlong>(argument->text.size()), 0);
                    break;
                case Val::Kind::List: {
                    auto* list = new lsttype(static_cast<listtype>(1));
                    // Columns are read by number; their names are not needed.
                    for (size_t c = 0; c < argument->columns.size(); ++c) {
                        const bool integer = static_cast<int>(c) < argument->integers;
                        list->addCol(integer ? fftInteger : fftCharacter, 0, integer ? 0 : 100000000, nullptr);
                    }
                    for (const auto& cells : argument->rows) {
                        qlong row = 0;
                        list->insertRow(list->rowCnt() + 1, &row);
                        for (size_t c = 0; c < cells.size(); ++c) {
                            fldval cell;
                            if (static_cast<int>(c) < argument->integers)
                                cell.setLong(std::atoi(cells[c].c_str()));
                            else
                                vxdesktop::setValueText(cell, vxdesktop::utf8ToUnicode(cells[c]));
                            list->putColVal(row, static_cast<qshort>(c + 1), cell);
                        }
                    }
                    value->setList(list, qtrue, qfalse);
                    break;
                }
                case Val::Kind::Absent: break;
                }
            }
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
                reply.result = show(*v);
            }
            if (p->mNumber != 0 && (p->mOwnerFlags & kParamChanged) && v)
                reply.changed[p->mNumber] = show(*v);
        }
        host.entry()(nullptr, ECM_MEMORYDELETION, 0, 0, &eci);
        return reply;
    }

    // A static function call: no object under the key.
    RawReply callStatic(qlong id, const std::vector<Val>& arguments) { return raw(0, id, arguments); }

    DesktopHost host;
    qlong connectAnswer = 0;
    EXThostSlot m_values[kFldTableSlots] = {};
};

}  // namespace quenrow_test
