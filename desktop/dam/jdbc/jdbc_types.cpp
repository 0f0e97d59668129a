/*
 * Maps host data types to a JDBC driver's SQL types and result columns back to host types.
 * jdbcReadTypeEntry turns a row of driver type information into an entry, and the table keeps
 * entries in one chain per SQL type, in order of arrival. Going out, jdbcTypeClass reduces a host
 * type to a class with a wanted precision and scale, choose walks that class's SQL types in order
 * of preference, and jdbcTypeText writes the result. Coming back, jdbcColumnFromSqlType reads the
 * table just for signedness. Choices are cached per class as pointers into the chains, so changing
 * the table must drop the cache.
 */
#include "jdbc_types.h"

#include <algorithm>

namespace jdbc {

namespace {

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// Works out what a column of the host type must hold, before any driver type is considered. Type
// 25 with subtype 2 gives kClassFixed with precision 15 and scale 2, while subtype 24 is above 14
// and gives kClassFloating.
TypeClass jdbcTypeClass(qlong type, qshort subtype, qlong length, qlong& precision, qlong& scale)
{
    scale = 0;
    switch (type) {
    case 22:
        precision = 1;
        return kClassBoolean;
    case 21:
        precision = length;
        return kClassCharacter;
    case 23:
        if (subtype >= 0 && subtype <= 2) {
            precision = 10;
            return kClassDate;
        }
        if (subtype == 6) {
            precision = 8;
            return kClassTime;
        }
        precision = 23;
        scale = 3;
        return kClassDateTime;
    case 24:
    case 26:
        if (subtype & 0x20) {
            precision = 3;
            return kClassSmallInteger;
        }
        precision = 10;
        return kClassInteger;
    case 25:
        scale = subtype & 0x1F;
        // The sign is tested first because a negative subtype can have bit 0x20 set as well: -1
        // would pass the mask but must end as floating.
        if (subtype >= 0 && (subtype & 0x20)) {
            precision = 9;
            return kClassFixed;
        }
        precision = 15;
        return subtype >= 0 && subtype <= 14 ? kClassFixed : kClassFloating;
    default:
        precision = length;
        return type >= 27 && type <= 37 ? kClassBinary : kClassOther;
    }
}

void JdbcTypeTable::clear()
{
    m_chains.clear();
    m_cache = {};
}

bool JdbcTypeTable::add(const JdbcTypeEntry& entry)
{
    for (auto& chain : m_chains) {
        if (chain.front().sqlType == entry.sqlType) {
            // The cache points into the chains: a grown chain may move.
            m_cache = {};
            chain.push_back(entry);
            return true;
        }
    }
    // The limit is tested after the search, so a full table still takes further entries for the
    // SQL types it already has.
    if (m_chains.size() >= kMaxTypes)
        return false;
    // A new SQL type can rank above a cached choice: once 91 is added, dates must no longer get a
    // cached 93.
    m_cache = {};
    m_chains.push_back({ entry });
    return true;
}

const std::vector<JdbcTypeEntry>* JdbcTypeTable::chain(qshort sqlType) const
{
    for (const auto& chain : m_chains)
        if (chain.front().sqlType == sqlType)
            return &chain;
    return nullptr;
}

const JdbcTypeEntry* JdbcTypeTable::first(qshort sqlType) const
{
    const auto* c = chain(sqlType);
    return c ? &c->front() : nullptr;
}

const JdbcTypeEntry* JdbcTypeTable::sized(qshort sqlType, qlong& precision, qlong scale) const
{
    const auto* c = chain(sqlType);
    if (!c)
        return nullptr;
    // The first entry that is large enough wins, so the driver's order within a chain matters. A
    // scale of 0 or more also demands an entry that takes a length; -1 lifts that demand. A wanted
    // precision of 0 is replaced in the caller's variable by the entry's own, at most 15.
    for (const JdbcTypeEntry& entry : *c) {
        if (entry.precision >= precision && (entry.takesLength || scale < 0)) {
            if (entry.precision >= 0 && precision == 0)
                precision = std::min<qlong>(entry.precision, 15);
            return &entry;
        }
    }
    return nullptr;
}

const JdbcTypeEntry* JdbcTypeTable::choose(TypeClass typeClass, qlong& precision, qlong& scale, bool mysql)
{
    // Character, binary and other types depend on the length asked for, so one call's choice
    // cannot serve the next.
    const bool cacheable = typeClass != kClassOther && typeClass != kClassCharacter && typeClass != kClassBinary;
    if (cacheable && m_cache[typeClass].entry) {
        precision = m_cache[typeClass].precision;
        scale = m_cache[typeClass].scale;
        return m_cache[typeClass].entry;
    }
    const JdbcTypeEntry* e = nullptr;
    // Each helper does nothing once an entry is found, which makes the order of calls below the
    // order of preference.
    auto tryFirst = [&](qshort t) { return e ? e : (e = first(t)); };
    auto trySized = [&](qshort t) { return e ? e : (e = sized(t, precision, scale)); };
    auto tryOther = [&]() {
        if (e)
            return e;
        const JdbcTypeEntry* other = first(1111);
        if (other && other->precision >= precision)
            e = other;
        return e;
    };
    switch (typeClass) {
    case kClassBoolean:
        tryFirst(-7);
        tryFirst(-6);
        tryFirst(5);
        trySized(2);
        trySized(3);
        if (!e) {
            precision = 1;
            scale = -1;
        }
        trySized(1);
        trySized(12);
        trySized(6);
        break;
    case kClassOther:
        scale = -1;
        trySized(1);
        trySized(12);
        trySized(-1);
        break;
    case kClassCharacter:
        scale = -1;
        trySized(12);
        trySized(1);
        trySized(-1);
        trySized(2005);
        tryOther();
        break;
    case kClassSmallInteger: {
        const JdbcTypeEntry* tiny = first(-6);
        // A TINYINT that is signed, or whose sign the driver leaves open, is passed over for
        // SMALLINT, as a signed byte ends at 127.
        e = tiny && tiny->unsignedAttribute == 1 ? tiny : first(5);
        if (!e) {
            precision = 10;
            return choose(kClassInteger, precision, scale, mysql);
        }
        break;
    }
    case kClassInteger:
        tryFirst(4);
        trySized(2);
        trySized(3);
        if (!e)
            scale = -1;
        trySized(6);
        trySized(8);
        break;
    case kClassFixed:
    case kClassFloating:
        // With scale -1, entries without a length qualify too. MySQL keeps the scale, so only
        // entries that take a length can match.
        if (!mysql)
            scale = -1;
        trySized(6);
        trySized(8);
        break;
    case kClassBinary:
        scale = -1;
        trySized(-3);
        trySized(-2);
        trySized(-4);
        trySized(2004);
        tryOther();
        break;
    case kClassDate:
        tryFirst(91);
        tryFirst(93);
        break;
    case kClassTime:
        tryFirst(92);
        tryFirst(93);
        break;
    case kClassDateTime:
        tryFirst(93);
        break;
    default:
        break;
    }
    if (e && cacheable)
        m_cache[typeClass] = { e, precision, scale };
    return e;
}

JdbcTypeEntry jdbcReadTypeEntry(const std::string& name, qlong sqlType, qlong precision,
    const std::string& createParams, qlong unsignedAttribute, const std::string& driverName)
{
    JdbcTypeEntry entry;
    entry.name = name;
    qlong type = sqlType;
    if (type == 1111 && contains(name, "CLOB"))
        type = 2005;
    // Type 2005 is tested again, so a name containing both CLOB and BLOB ends as 2004.
    if (type == 1111 || type == 2005) {
        if (contains(name, "BLOB"))
            type = 2004;
    }
    const bool mysql = contains(driverName, "mysql");
    // Moving these to 1111 keeps them out of the chain of the type the driver reported, where a
    // plain text column could pick them.
    if ((contains(name, "ENUM") || contains(name, "SET")) && mysql)
        type = 1111;
    entry.sqlType = static_cast<qshort>(type);
    entry.precision = precision;
    entry.takesLength = !createParams.empty();
    if (entry.takesLength && mysql && (type == 4 || type == 5 || type == -6 || type == -5))
        entry.takesLength = false;
    if ((contains(driverName, "OracleDriver") || contains(driverName, "SybaseDriver")
            || contains(driverName, "SybDriver"))
        && type == 12 && !contains(name, "longsysname"))
        entry.takesLength = true;
    entry.unsignedAttribute = unsignedAttribute;
    return entry;
}

bool jdbcTypeText(
    JdbcTypeTable& table, qlong type, qshort subtype, qlong length, const std::string& driverName, std::string& text)
{
    qlong precision = 0;
    qlong scale = 0;
    const TypeClass typeClass = jdbcTypeClass(type, subtype, length, precision, scale);
    const JdbcTypeEntry* entry = table.choose(typeClass, precision, scale, contains(driverName, "mysql"));
    if (!entry)
        return false;
    // Text is appended only after a choice is made, so a failure leaves the caller's text as it
    // was. A character type of length 40 that gets VARCHAR adds "VARCHAR(40)", as its scale is -1.
    text += entry->name;
    if (entry->takesLength) {
        text += "(" + std::to_string(precision);
        if (scale != -1)
            text += "," + std::to_string(scale);
        text += ")";
    }
    return true;
}

void jdbcAddServerDouble(JdbcTypeTable& table, const std::string& dbmsName, const std::string& dbmsVersion)
{
    if (!contains(dbmsVersion, "Adaptive Server") && !contains(dbmsName, "SQL Anywhere"))
        return;
    qlong precision = 15;
    qlong scale = 0;
    if (!table.choose(kClassFloating, precision, scale, false))
        table.add({ 8, "double precision", 15, 0, false });
}

HostColumnType jdbcColumnFromSqlType(const JdbcTypeTable& table, qlong sqlType, qlong precision, qlong scale)
{
    auto isUnsigned = [&](qshort t) {
        // The chain's first entry decides, and a type missing from the table counts as signed.
        const auto* chain = table.chain(t);
        return chain && chain->front().unsignedAttribute == 1;
    };
    switch (sqlType) {
    case 1:
    case 12:
    case -1:
    case 2005:
        return { 21, 0, precision == 0 ? 100000000 : precision, 0 };
    case 2:
    case 3:
    case -5:
        // An unknown scale becomes subtype 24, which jdbcTypeClass reads as floating.
        return { 25, static_cast<qshort>(scale < 0 ? 24 : scale), 8, 6 };
    case 6:
    case 8:
        return { 25, 24, 8, 6 };
    case 7:
        return { 25, 24, 4, 5 };
    case 4:
        return { 26, 0, 4, isUnsigned(4) ? 3 : 4 };
    case 5:
        return { 26, 0, 2, isUnsigned(5) ? 2 : 1 };
    case -6:
        // Subtype 32 is bit 0x20, so an unsigned byte column maps back to kClassSmallInteger.
        return isUnsigned(-6) ? HostColumnType { 26, 32, 1, 8 } : HostColumnType { 26, 0, 2, 7 };
    case -7:
    case 16:
        return { 22, 0, 1, 14 };
    case 91:
        return { 23, 1, 12, 10 };
    case 92:
        return { 23, 6, 12, 11 };
    case 93:
        return { 23, 4, 4, 12 };
    case -4:
    case -3:
    case -2:
    case 1111:
    case 2000:
    case 2001:
    case 2002:
    case 2003:
    case 2004:
    case 2006:
        return { 28, 0, precision, 9 };
    default:
        return { 20, 0, 0, 0 };
    }
}

} // namespace jdbc
