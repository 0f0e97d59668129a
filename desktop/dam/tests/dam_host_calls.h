#pragma once

// Test support shared by the data access modules' tests, which load a
// module by file name into the desktop runtime stand-in: a host list
// variable, the statement object that $newstatement makes, and method
// calls with host values of the test's own (lists, booleans), which the
// stand-in's argument kinds cannot carry. Header only.

#include "vxdesktop/desktop_host.h"

#include "dam/dam_ids.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace damtest {

// A host list variable that outlives the calls it is passed to, as the
// variables of a host program do.
struct ListVariable {
    ListVariable() { value.setList(new lsttype(listOrdinary), qtrue, qfalse); }
    std::vector<std::vector<std::string>> rows() { return vxdesktop::showValue(value).rows; }
    fldval value;
};

// Calls $newstatement of the session and answers the key of the statement
// object it made (component `statementComponent`), 0 when it made none.
// The key joins `statements`, the objects the test destroys at its end.
inline qlong newStatement(
    vxdesktop::DesktopHost& host, qlong session, qlong statementComponent, std::vector<qlong>& statements)
{
    // A new object asks the host for its instance: no such call, no object.
    const size_t before = host.eventsOfKind("call").size();
    host.callMethod(session, dam::session::kNewStatement, {});
    if (host.eventsOfKind("call").size() == before)
        return 0;
    for (qlong key = session + 1; key < session + 100; ++key) {
        const vxdesktop::Object* object = host.object(key);
        if (object && object->compId == statementComponent
            && std::find(statements.begin(), statements.end(), key) == statements.end()) {
            statements.push_back(key);
            return key;
        }
    }
    return 0;
}

// A method call whose arguments are host values of the test's own; a null
// value leaves its parameter out. Answers the result's text.
inline std::string rawCall(
    vxdesktop::DesktopHost& host, qlong key, qlong component, qlong method, const std::vector<fldval*>& arguments)
{
    EXTCompInfo eci {};
    host.fillTables(eci, component);
    std::vector<std::unique_ptr<tag_EXTParamInfo>> records;
    auto add = [&](qbyte number, fldval* value) {
        auto record = std::make_unique<tag_EXTParamInfo>();
        record->mId = method;
        record->mValue = value;
        record->mNumber = number;
        if (!records.empty())
            records.back()->mNext = record.get();
        records.push_back(std::move(record));
    };
    fldval resultPlace;
    add(0, &resultPlace);
    for (size_t i = 0; i < arguments.size(); ++i)
        if (arguments[i])
            add(static_cast<qbyte>(i + 1), arguments[i]);
    eci.mParamFirst = records.front().get();
    host.entry()(nullptr, ECM_METHODCALL, 0, key, &eci);
    std::string result;
    for (tag_EXTParamInfo* p = eci.mParamFirst; p; p = p->mNext)
        if (p->mNumber == 0 && (p->mOwnerFlags & kParamAddedByExternal) && p->mValue)
            result = vxdesktop::showValue(*static_cast<fldval*>(p->mValue)).text;
    host.entry()(nullptr, ECM_MEMORYDELETION, 0, 0, &eci);
    return result;
}

// $fetch(list, count) of a statement: the rows it put in a new list.
inline std::vector<std::vector<std::string>> fetchAll(
    vxdesktop::DesktopHost& host, qlong statement, qlong statementComponent, qlong count = 1000)
{
    ListVariable list;
    fldval rows;
    rows.setLong(count);
    rawCall(host, statement, statementComponent, dam::statement::kFetch, { &list.value, &rows });
    return list.rows();
}

} // namespace damtest
