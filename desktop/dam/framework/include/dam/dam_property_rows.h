#pragma once

// The properties of a data access session or statement, declared once as
// rows: the class table a module reports (ECM_GETPROPNAME) and the answers
// to can-assign, get and set come from the same rows, so the list and the
// behaviour cannot drift apart. The framework declares its own rows; a
// module declares its rows in the same shape, and its session or statement
// answers them through answerModuleProperty.

#include "dam/dam_codes.h"
#include "dam/dam_values.h"

#include "common/property_reading.h"
#include "desktop/sdk.h"

#include <span>
#include <vector>

namespace dam {

// A reader's answers besides a type, and its helpers: the contract of the
// component objects' rows (kReadNoValue: get answers 1 with nothing;
// kReadNothing: get answers 0).
using property_reading::booleanValue;
using property_reading::integerValue;
using property_reading::kReadNothing;
using property_reading::kReadNoValue;
static_assert(property_reading::kTypeInteger == kFftInteger && property_reading::kTypeBoolean == kFftBoolean
    && property_reading::kTypeCharacter == kFftCharacter);

// A text, answered as a character value.
inline qlong textValue(EXTfldval& value, const std::string& text)
{
    damSetText(value, text);
    return kFftCharacter;
}

} // namespace dam

template <class Object> struct DamPropertyRow {
    // The table row: id, name string, type, flags (kPropertyReadOnly marks
    // a property the host shows as read-only).
    ECOproperty row;
    // Reads the property into the value and gives the type it is answered
    // with (dam::kReadNoValue, dam::kReadNothing as above); null: get
    // answers 0.
    qlong (*read)(Object&, EXTfldval&) = nullptr;
    // Takes the new value; null: the property cannot be assigned (-19).
    bool (*write)(Object&, EXTfldval&) = nullptr;
    // Whether the object takes the property now (null: whenever the row
    // has a writer).
    bool (*canAssignWhen)(const Object&) = nullptr;
    // The error a failing writer leaves: a module's rows fail with -19; the
    // framework's writers report their own reason (0 reports nothing more).
    qlong failure = dam::kErrorCannotAssign;
};

// One property message as the rows answer it.
class DamPropertyRequest {
public:
    enum class Kind { CanAssign, Set, Get };

    // `value` is the new value (Set) or receives the property (Get).
    DamPropertyRequest(Kind kind, qlong id, EXTfldval* value)
        : m_kind(kind)
        , m_id(id)
        , m_value(value)
    {
    }

    Kind kind() const { return m_kind; }
    qlong id() const { return m_id; }

    // The answer: can-assign's, or whether set or get succeeded.
    bool succeeded() const { return m_succeeded; }
    // Get: whether the answer adds the value.
    bool addsValue() const { return m_addsValue; }
    // The error to report for a failed set (0: none, or reported already).
    qlong failure() const { return m_failure; }

    // Answers the request from the row that has its id; false when no row
    // has it.
    template <class Object> bool answer(std::span<const DamPropertyRow<Object>> rows, Object& object)
    {
        const DamPropertyRow<Object>* row = nullptr;
        for (const DamPropertyRow<Object>& candidate : rows) {
            if (candidate.row.propertyId == m_id) {
                row = &candidate;
                break;
            }
        }
        if (!row)
            return false;
        const bool assignable = row->write && (!row->canAssignWhen || row->canAssignWhen(object));
        switch (m_kind) {
        case Kind::CanAssign:
            m_succeeded = assignable;
            break;
        case Kind::Set:
            m_succeeded = assignable && row->write(object, *m_value);
            m_failure = !assignable ? dam::kErrorCannotAssign : m_succeeded ? 0 : row->failure;
            break;
        case Kind::Get: {
            const qlong type = row->read ? row->read(object, *m_value) : dam::kReadNothing;
            m_succeeded = type != dam::kReadNothing;
            m_addsValue = type != dam::kReadNoValue;
            break;
        }
        }
        return true;
    }
    template <class Object, size_t N> bool answer(const DamPropertyRow<Object> (&rows)[N], Object& object)
    {
        return answer(std::span<const DamPropertyRow<Object>>(rows), object);
    }

private:
    Kind m_kind;
    qlong m_id;
    EXTfldval* m_value;
    bool m_succeeded = false;
    bool m_addsValue = true;
    qlong m_failure = dam::kErrorCannotAssign;
};

// The table rows of a class's property rows, in their order.
template <class Object> std::vector<ECOproperty> damPropertyTable(std::span<const DamPropertyRow<Object>> rows)
{
    std::vector<ECOproperty> table;
    table.reserve(rows.size());
    for (const DamPropertyRow<Object>& row : rows)
        table.push_back(row.row);
    return table;
}
template <class Object, size_t N> std::vector<ECOproperty> damPropertyTable(const DamPropertyRow<Object> (&rows)[N])
{
    return damPropertyTable(std::span<const DamPropertyRow<Object>>(rows));
}

// A property row's table part: the id doubles as its name string, as every
// data access table has it.
constexpr ECOproperty damProperty(qlong id, qlong type, qlong flags = 0)
{
    return { id, id, type, flags, 0, 0, 0 };
}
