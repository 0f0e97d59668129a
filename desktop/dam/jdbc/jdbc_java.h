#pragma once

// Calls on the session's jdbcdam.JdbcDamObj through the Java bridge's table
// (EXTCompInfo +72): arguments travel as a list of (value, Java type name)
// rows; every answer is the bridge's result code and a host value.

#include "desktop/sdk.h"

#include <memory>
#include <string>
#include <vector>

namespace jdbc {

// One argument: a host value and the name of its Java type.
struct JavaArgument {
    enum class Kind { Text, Integer, Boolean, Value };
    Kind kind = Kind::Text;
    std::string text;
    qlong integer = 0;
    EXTfldval* value = nullptr; // Kind::Value: copied as it is
    std::string javaType;

    static JavaArgument ofText(std::string t) { return { Kind::Text, std::move(t), 0, nullptr, "CSTRING" }; }
    static JavaArgument ofInteger(qlong n) { return { Kind::Integer, {}, n, nullptr, "INTEGER" }; }
    static JavaArgument ofBoolean(bool b) { return { Kind::Boolean, {}, b ? 1 : 0, nullptr, "BOOLEAN" }; }
    static JavaArgument ofValue(EXTfldval& v, std::string type) { return { Kind::Value, {}, 0, &v, std::move(type) }; }
};

// The session's link to its Java object.
struct JavaLink {
    qlong session = 0; // the bridge's session, 0 until the first logon
    qlong object = 0; // the JdbcDamObj instance, 0 when none

    // The method's result code (at least 1 on success); the answer goes
    // into `result` when given.
    qlong call(const char* method, const std::vector<JavaArgument>& arguments, EXTfldval* result) const;
    // The answer as an integer, text or boolean, with the call's code.
    qlong callInteger(const char* method, const std::vector<JavaArgument>& arguments, qlong& answer) const;
    qlong callText(const char* method, std::string& answer) const;
    qlong callBoolean(const char* method, const std::vector<JavaArgument>& arguments, bool& answer) const;
    void callWithoutResult(const char* method) const;
};

// The bridge's own calls: a new Java session (0 without one), a new object
// of a class on a class path, and the disposal of an object.
qlong createJavaSession();
qlong createJavaObject(qlong session, const std::string& className, const std::string& classPath);
void disposeJavaObject(qlong session, qlong& object);

// Cell (row, 1) of a list value, copied into `out`; false when absent.
bool listCell(EXTfldval& list, qlong row, EXTfldval& out);

} // namespace jdbc
