#pragma once

// The declarative side of a desktop object: each of its properties and
// methods is declared once, as a row, and both the tables the library
// reports (ECM_GETPROPNAME, ECM_GETMETHODNAME) and the answers to
// can-assign, get, set and method calls come from those rows, so the list
// and the behaviour cannot drift apart. A method's body is a named
// function that its row points to; a property's reader and writer are
// plain functions, usually captureless lambdas in the object's class
// scope, so they reach its private state.
//
// Readers share the contract of the web client's component rows and the
// data access rows (common/property_reading.h): a reader puts the property
// into the value and gives the type it answers with, kReadNoValue (get
// answers 1 with nothing) or kReadNothing (get answers 0).

#include "desktop/extfldval.h"
#include "desktop/library_entry.h"
#include "desktop/params.h"

#include "common/property_reading.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace desktop {

using property_reading::booleanValue;
using property_reading::integerValue;
using property_reading::kReadNothing;
using property_reading::kReadNoValue;
static_assert(property_reading::kTypeInteger == kFftInteger && property_reading::kTypeBoolean == kFftBoolean
    && property_reading::kTypeCharacter == kFftCharacter);

// A text, answered as a character value.
inline qlong textValue(EXTfldval& value, const char* text, qlong length)
{
    value.setChar(text, length);
    return kFftCharacter;
}

// Whether a row is reported in the library's table.
enum class Listed : unsigned char {
    Yes,
    // Answered but not reported.
    No,
};

template <class Object> struct PropertyRow {
    // The table row: id, text id of its name, type, flags, constants.
    ECOproperty row;
    // Reads the property into the value and gives the type it is answered
    // with; null: get answers 0.
    qlong (*read)(Object&, EXTfldval&) = nullptr;
    // Takes the new value (parameter 1) and gives set's answer; null: set
    // answers 0.
    qlong (*write)(Object&, EXTfldval&) = nullptr;
    qlong canAssign = 1;
    Listed listed = Listed::Yes;
    // Whether the object's state lets the property be assigned now (a node
    // property of an object that holds no node cannot be); can-assign
    // answers 0 when it says no. Null: canAssign alone answers.
    bool (*canAssignWhen)(const Object&) = nullptr;
};

// A method row: the table row and the named function that runs the call,
// which gets the object and the call's context (the component record, or
// the library's own view of the parameters) and gives the call's answer.
template <class Object, class Context = EXTCompInfo*> struct MethodRow {
    ECOmethodEvent row;
    qlong (*call)(Object&, Context) = nullptr;
    Listed listed = Listed::Yes;
};

// How an object's rows answer what the rows leave open.
struct PropertyAnswers {
    // Set's answer when parameter 1 is missing.
    qlong setWithoutParameter = 0;
    // Set without parameter 1 hands the writer a value that holds nothing
    // (reading as empty, 0), instead of answering setWithoutParameter.
    bool writeWithoutParameter = false;
};

// The number of rows reported in the table.
template <class Row, std::size_t N> constexpr std::size_t listedCount(const Row (&rows)[N])
{
    std::size_t count = 0;
    for (const Row& row : rows)
        count += row.listed == Listed::Yes ? 1 : 0;
    return count;
}

// The table the library reports: the listed rows' table rows, in their
// order. Count must be listedCount(rows) (see VX_REPORTED_TABLE).
template <std::size_t Count, class Row, std::size_t N>
constexpr auto reportedTable(const Row (&rows)[N]) -> std::array<decltype(Row::row), Count>
{
    std::array<decltype(Row::row), Count> table {};
    std::size_t at = 0;
    for (const Row& row : rows) {
        if (row.listed != Listed::Yes)
            continue;
        if (at == Count)
            throw "more listed rows than the table holds"; // a compile error in a constant expression
        table[at++] = row.row;
    }
    if (at != Count)
        throw "fewer listed rows than the table holds"; // a compile error in a constant expression
    return table;
}

// The reported table of a constant array of rows, made at compile time.
#define VX_REPORTED_TABLE(rows) ::desktop::reportedTable<::desktop::listedCount(rows)>(rows)

// The row of an id; null when no row has it.
template <class Object> const PropertyRow<Object>* propertyRowOf(std::span<const PropertyRow<Object>> rows, qlong id)
{
    for (const PropertyRow<Object>& row : rows) {
        if (row.row.propertyId == id)
            return &row;
    }
    return nullptr;
}

template <class Object, class Context>
const MethodRow<Object, Context>* methodRowOf(std::span<const MethodRow<Object, Context>> rows, qlong id)
{
    for (const MethodRow<Object, Context>& row : rows) {
        if (row.row.id == id)
            return &row;
    }
    return nullptr;
}

// Answers a property message (can-assign, get, set) for the id it names
// from the rows; 0 for any other message about a row's id. Nothing for an
// id no row has: the caller answers it.
template <class Object>
std::optional<qlong> answerProperty(std::span<const PropertyRow<Object>> rows, Object& object, qulong message,
    EXTCompInfo* eci, PropertyAnswers answers = {})
{
    const PropertyRow<Object>* row = propertyRowOf(rows, messageIdOf(eci));
    if (!row)
        return std::nullopt;
    switch (message) {
    case ECM_CANASSIGNPROPERTY:
        return row->canAssignWhen && !row->canAssignWhen(object) ? 0 : row->canAssign;
    case ECM_SETPROPERTY: {
        tag_EXTParamInfo* parameter = ECOfindParamNum(eci, 1);
        if (!parameter && !answers.writeWithoutParameter)
            return answers.setWithoutParameter;
        if (!row->write)
            return 0;
        if (!parameter) {
            EXTfldval nothing(nullptr, false);
            return row->write(object, nothing);
        }
        EXTfldval value(static_cast<fldval*>(parameter->mValue));
        return row->write(object, value);
    }
    case ECM_GETPROPERTY: {
        if (!row->read)
            return 0;
        EXTfldval value;
        const qlong type = row->read(object, value);
        if (type == kReadNothing)
            return 0;
        if (type != kReadNoValue)
            ECOaddParam(eci, &value);
        return 1;
    }
    default:
        return 0;
    }
}

// Runs the method a call names through its row; nothing for an id no row
// has: the caller answers it.
template <class Object, class Context>
std::optional<qlong> answerMethod(
    std::span<const MethodRow<Object, Context>> rows, Object& object, qlong id, Context context)
{
    const MethodRow<Object, Context>* row = methodRowOf(rows, id);
    if (!row || !row->call)
        return std::nullopt;
    return row->call(object, context);
}

// The rows of one object: its properties and its methods.
template <class Object, class Context = EXTCompInfo*> struct ObjectRows {
    std::span<const PropertyRow<Object>> properties {};
    std::span<const MethodRow<Object, Context>> methods {};
    PropertyAnswers answers {};
};

// Routes an object's property and method messages to its rows: can-assign,
// get, set and method calls for the id the message names. Nothing for any
// other message and for an id no row has.
template <class Object, class Context>
std::optional<qlong> answerObjectMessage(
    const ObjectRows<Object, Context>& rows, Object& object, qulong message, EXTCompInfo* eci, Context context)
{
    switch (message) {
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
    case ECM_SETPROPERTY:
        return answerProperty(rows.properties, object, message, eci, rows.answers);
    case ECM_METHODCALL:
        return answerMethod(rows.methods, object, messageIdOf(eci), context);
    default:
        return std::nullopt;
    }
}

template <class Object>
std::optional<qlong> answerObjectMessage(
    const ObjectRows<Object>& rows, Object& object, qulong message, EXTCompInfo* eci)
{
    return answerObjectMessage(rows, object, message, eci, eci);
}

} // namespace desktop
