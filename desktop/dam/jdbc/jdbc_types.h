#pragma once

// The driver's SQL types, read at logon from its type information: host
// types to the driver's type names and SQL type numbers, and SQL types of
// result columns back to host types.

#include "desktop/sdk.h"

#include <array>
#include <string>
#include <vector>

namespace jdbc {

struct JdbcTypeEntry {
    qshort sqlType = 0;
    std::string name;
    qlong precision = 0;
    qlong unsignedAttribute = 2; // 0 false, 1 true, 2 not given
    bool takesLength = false;
};

// Type classes of host types.
enum TypeClass {
    kClassBoolean,
    kClassOther,
    kClassCharacter,
    kClassSmallInteger,
    kClassInteger,
    kClassFixed,
    kClassFloating,
    kClassBinary,
    kClassDate,
    kClassTime,
    kClassDateTime,
    kClassCount
};

// The class of a host type with the precision and scale it wants.
TypeClass jdbcTypeClass(qlong type, qshort subtype, qlong length, qlong& precision, qlong& scale);

class JdbcTypeTable {
public:
    static constexpr size_t kMaxTypes = 32;

    void clear();
    // Adds an entry: a new SQL type opens a chain while fewer than 32
    // exist (later types are left out: false); otherwise the entry ends
    // its type's chain.
    bool add(const JdbcTypeEntry& entry);
    // The chain of an SQL type, or null.
    const std::vector<JdbcTypeEntry>* chain(qshort sqlType) const;
    // The choice for a class, or null; fits precision and scale.
    const JdbcTypeEntry* choose(TypeClass typeClass, qlong& precision, qlong& scale, bool mysql);
    size_t typeCount() const { return m_chains.size(); }

private:
    const JdbcTypeEntry* sized(qshort sqlType, qlong& precision, qlong scale) const;
    const JdbcTypeEntry* first(qshort sqlType) const;

    std::vector<std::vector<JdbcTypeEntry>> m_chains;
    struct Cached {
        const JdbcTypeEntry* entry = nullptr;
        qlong precision = 0;
        qlong scale = 0;
    };
    std::array<Cached, kClassCount> m_cache {};
};

// A row of the driver's type information made into an entry.
JdbcTypeEntry jdbcReadTypeEntry(const std::string& name, qlong sqlType, qlong precision,
    const std::string& createParams, qlong unsignedAttribute, const std::string& driverName);

// Appends the SQL type text of a host type (the chosen entry's name and,
// when it takes a length, "(precision)" or "(precision,scale)"); false
// when no entry fits.
bool jdbcTypeText(
    JdbcTypeTable& table, qlong type, qshort subtype, qlong length, const std::string& driverName, std::string& text);

// An Adaptive Server or SQL Anywhere driver without a floating type gets
// "double precision".
void jdbcAddServerDouble(JdbcTypeTable& table, const std::string& dbmsName, const std::string& dbmsVersion);

// The host description of a result column of an SQL type.
struct HostColumnType {
    qlong type = 20;
    qshort subtype = 0;
    qlong length = 0;
    qlong bufferKind = 0;
};
HostColumnType jdbcColumnFromSqlType(const JdbcTypeTable& table, qlong sqlType, qlong precision, qlong scale);

} // namespace jdbc
