#pragma once

// The declarative side of the object protocol: an object declares each of
// its own properties once, as a row, and both the property table the
// library reports (ECM_GETPROPNAME) and the answers to can-assign, get and
// set (ECM_CANASSIGNPROPERTY, ECM_GETPROPERTY, ECM_SETPROPERTY) come from
// those rows, so the list and the behaviour cannot drift apart.
//
// A row's reader and writer are plain functions, usually captureless
// lambdas written in the object's own class scope (the static member array
// kPropertyRows), so they reach the object's private state. A row marked
// passOn is listed only: the messages for its id go on to the next handler
// (the field base, or the web client for a built-in id). A row with a part
// hands every message for its id, whole, to a part of the object that
// answers it as its own (the combo box's edit part).
//
// Properties that several objects list alike (an object that lists what a
// base class answers, or another library's object that lists the same
// property under its own text) take their table rows from one shared
// array, through tableRowOf, so the copies cannot drift.

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "common/property_reading.h"
#include "component_tables.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/strxxx.h"

namespace components {

// The id a property message names: the first parameter's, 0 without one.
inline qlong propertyIdOf(const EXTCompInfo* info)
{
    return info && info->params ? info->params->id : 0;
}

// A reader's answers besides a type (kReadNoValue: get answers 1 with
// nothing; kReadNothing: get answers 0), and its helpers for a number and
// a flag: the contract the desktop's data access rows share.
using property_reading::booleanValue;
using property_reading::integerValue;
using property_reading::kReadNothing;
using property_reading::kReadNoValue;
static_assert(property_reading::kTypeInteger == fftInteger && property_reading::kTypeBoolean == fftBoolean
    && property_reading::kTypeCharacter == fftCharacter);

// Whether a row is reported in the library's table.
enum class Listed : unsigned char {
    Yes,
    // Answered but not reported: a built-in id the runtime asks about
    // though the object does not offer it in its table.
    No,
};

template <class Object> struct PropertyRow {
    // The table row: id, text id of "name:help", type, flags, constants.
    ECOproperty row;
    // Reads the property into the value and gives the type it is answered
    // with (kReadNoValue: answered without a value); null: get answers 0.
    qlong (*read)(Object&, EXTfldval&) = nullptr;
    // Takes the new value (parameter 1) and gives set's answer; null: set
    // answers 0.
    qlong (*write)(Object&, EXTfldval&) = nullptr;
    // Can-assign's answer; a row with canAssignWhen asks the object.
    qlong canAssign = 1;
    bool (*canAssignWhen)(const Object&) = nullptr;
    Listed listed = Listed::Yes;
    // The object, not the runtime, keeps this built-in id's value; a row
    // with ownsBuiltInWhen asks the object.
    bool ownsBuiltIn = false;
    bool (*ownsBuiltInWhen)(const Object&) = nullptr;
    // Listed only: another handler answers for the id.
    bool passOn = false;
    // The row answers can-assign only (the object decides when the
    // property may be assigned); the other messages go on to the next
    // handler, which keeps the value.
    bool canAssignOnly = false;
    // Answers every message for the id through a part of the object, which
    // gets the message whole; the fields above are not asked. A property
    // message carries nothing in its wParam and lParam, so the part gets
    // only the message and its parameters.
    qlong (*part)(Object&, qlong message, EXTCompInfo* info) = nullptr;
};

// A row listed here whose messages go on to the next handler.
template <class Object> constexpr PropertyRow<Object> passOnRow(ECOproperty row)
{
    return { .row = row, .passOn = true };
}

// The row of an id in a shared array of table rows; with a text, the same
// row under that text (another library's string table). An id the array
// does not hold is a compile error in a constant expression.
template <size_t N> constexpr ECOproperty tableRowOf(const ECOproperty (&rows)[N], qlong id, qlong text = 0)
{
    for (const ECOproperty& row : rows) {
        if (row.propertyId != id)
            continue;
        ECOproperty found = row;
        if (text != 0)
            found.resourceId = text;
        return found;
    }
    throw "an id the shared rows do not hold"; // a compile error in a constant expression
}

// How an object's rows answer what the rows leave open.
struct PropertyAnswers {
    // Set's answer when parameter 1 or its value is missing.
    qlong setWithoutValue = 0;
    // Set without a value writes an empty value instead.
    bool writeEmptyWithoutValue = false;
    // Set answers 0 for a property that may not be assigned now.
    bool setOnlyWhenAssignable = false;
};

// The table the library reports: the listed rows, in their order.
template <size_t Listed, class Object, size_t N>
constexpr std::array<ECOproperty, Listed> propertyTable(const PropertyRow<Object> (&rows)[N])
{
    std::array<ECOproperty, Listed> table {};
    size_t at = 0;
    for (const PropertyRow<Object>& row : rows) {
        if (row.row.propertyId == 0)
            throw "a row without an id"; // a compile error in a constant expression
        if (row.listed != components::Listed::Yes)
            continue;
        if (at == Listed)
            throw "more listed rows than the table holds"; // a compile error in a constant expression
        table[at++] = row.row;
    }
    if (at != Listed)
        throw "fewer listed rows than the table holds";
    return table;
}

template <class Object, size_t N> constexpr size_t listedCount(const PropertyRow<Object> (&rows)[N])
{
    size_t count = 0;
    for (const PropertyRow<Object>& row : rows)
        count += row.listed == Listed::Yes ? 1 : 0;
    return count;
}

// The table the library reports for an object, made once at compile time
// from its rows (Object::kPropertyRows): a call in the file that defines
// the rows, where their number is known.
template <class Object> std::span<ECOproperty> reportedTable()
{
    static constinit std::array<ECOproperty, listedCount(Object::kPropertyRows)> table
        = propertyTable<listedCount(Object::kPropertyRows)>(Object::kPropertyRows);
    return table;
}

// The row of an id that the object answers itself; null for any other id
// and for a row that only lists a property answered elsewhere.
template <class Object> const PropertyRow<Object>* answeringRow(std::span<const PropertyRow<Object>> rows, qlong id)
{
    for (const PropertyRow<Object>& row : rows)
        if (row.row.propertyId == id)
            return row.passOn ? nullptr : &row;
    return nullptr;
}

// Can-assign's answer of a row, asked of the object where the row says so.
template <class Object> qlong canAssignNow(const PropertyRow<Object>& row, const Object& object)
{
    return row.canAssignWhen ? (row.canAssignWhen(object) ? 1 : 0) : row.canAssign;
}

// Answers a property message from the rows: can-assign, owns-built-in, get
// and set for the ids the object answers itself, 0 for any other message
// about them.
// Nothing for an id the rows do not answer: the caller passes it on.
template <class Object>
std::optional<qlong> answerProperty(std::span<const PropertyRow<Object>> rows, Object& object, qlong message,
    EXTCompInfo* info, PropertyAnswers answers = {})
{
    const qlong id = propertyIdOf(info);
    const PropertyRow<Object>* row = answeringRow(rows, id);
    if (!row || (row->canAssignOnly && message != ECM_CANASSIGNPROPERTY))
        return std::nullopt;
    if (row->part)
        return row->part(object, message, info);
    switch (message) {
    case ECM_CANASSIGNPROPERTY:
        return canAssignNow(*row, object);
    case ECM_OWNSBUILTINPROPERTY:
        return (row->ownsBuiltInWhen ? row->ownsBuiltInWhen(object) : row->ownsBuiltIn) ? 1 : 0;
    case ECM_GETPROPERTY: {
        if (!row->read)
            return 0;
        EXTfldval value;
        const qlong type = row->read(object, value);
        if (type == kReadNothing)
            return 0;
        if (type != kReadNoValue)
            ECOaddParam(info, &value, id, type, 0, 0, 0);
        return 1;
    }
    case ECM_SETPROPERTY: {
        if (!row->write)
            return 0;
        if (answers.setOnlyWhenAssignable && !canAssignNow(*row, object))
            return 0;
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        if ((!param || !param->value) && !answers.writeEmptyWithoutValue)
            return answers.setWithoutValue;
        EXTfldval empty;
        EXTfldval value(param && param->value ? param->value : empty.getFldVal());
        return row->write(object, value);
    }
    default:
        return 0;
    }
}

// The answer of an object that takes every id: can-assign and set answer
// 1, get answers an empty text, other messages 0.
inline qlong answerAnyIdAsEmpty(qlong message, EXTCompInfo* info)
{
    switch (message) {
    case ECM_CANASSIGNPROPERTY:
    case ECM_SETPROPERTY:
        return 1;
    case ECM_GETPROPERTY: {
        EXTfldval empty;
        empty.setChar(str255(), 0);
        ECOaddParam(info, &empty, propertyIdOf(info), fftCharacter, 0, 0, 0);
        return 1;
    }
    default:
        return 0;
    }
}

// The answer of an object for an id it does not keep: it may be assigned,
// set answers 1 when there is no value to take and 0 for a value, and get
// leaves it to the web client.
inline qlong answerUnkeptId(qlong message, EXTCompInfo* info)
{
    if (message == ECM_CANASSIGNPROPERTY)
        return 1;
    if (message == ECM_SETPROPERTY) {
        const tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        return !param || !param->value ? 1 : 0;
    }
    return 0;
}

template <class> struct MemberPointer;
template <class Object, class Value> struct MemberPointer<Value Object::*> {
    using ObjectType = Object;
    using ValueType = Value;
};

// A row for a member kept as a number: get answers it as an integer, set
// stores the value's number.
template <auto Member>
constexpr PropertyRow<typename MemberPointer<decltype(Member)>::ObjectType> integerMemberRow(ECOproperty row)
{
    using Object = typename MemberPointer<decltype(Member)>::ObjectType;
    using Value = typename MemberPointer<decltype(Member)>::ValueType;
    return { .row = row,
        .read = [](Object& object, EXTfldval& value) -> qlong {
            return integerValue(value, static_cast<qlong>(object.*Member));
        },
        .write = [](Object& object, EXTfldval& value) -> qlong {
            object.*Member = static_cast<Value>(value.getLong());
            return 1;
        } };
}

// A row for a member kept as a flag: get answers it as a boolean, set
// turns it on for the value 1 only.
template <auto Member>
constexpr PropertyRow<typename MemberPointer<decltype(Member)>::ObjectType> booleanMemberRow(ECOproperty row)
{
    using Object = typename MemberPointer<decltype(Member)>::ObjectType;
    using Value = typename MemberPointer<decltype(Member)>::ValueType;
    return { .row = row,
        .read = [](Object& object, EXTfldval& value) -> qlong { return booleanValue(value, object.*Member); },
        .write = [](Object& object, EXTfldval& value) -> qlong {
            object.*Member = static_cast<Value>(value.getLong() == 1);
            return 1;
        } };
}

} // namespace components
