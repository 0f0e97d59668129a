/*
 * Turns C++ arguments into host lists, sends them to a Java object by method name and unpacks the
 * host value that comes back. The typed calls of `JavaLink` go through `call`, which picks the
 * bridge function by whether there are arguments. The free functions create and dispose of the ids
 * a `JavaLink` holds, and `listCell` takes list answers apart. A session must exist before an
 * object can be made in it.
 */
#include "jdbc_java.h"

#include "desktop/zimbrel_table.h"

namespace jdbc {

namespace {

constexpr qlong kListAny = 20;

// Row n carries argument n, so the vector's order is the Java parameter order.
std::unique_ptr<EXTqlist> argumentList(const std::vector<JavaArgument>& arguments)
{
    auto list = std::make_unique<EXTqlist>(kListTypeOrdinary);
    str15 value("V");
    str15 type("T");
    list->addCol(kListAny, 0, 255, &value);
    list->addCol(kListAny, 0, 255, &type);
    for (const JavaArgument& argument : arguments) {
        const qlong row = list->insertRow();
        EXTfldval cell;
        switch (argument.kind) {
        case JavaArgument::Kind::Text:
            cell.setChar(argument.text.data(), static_cast<qlong>(argument.text.size()));
            break;
        case JavaArgument::Kind::Integer:
            cell.setLong(argument.integer);
            break;
        case JavaArgument::Kind::Boolean:
            // Host booleans count from 1: false goes in as 1 and true as 2, as in `kConstantFalse`
            // and `kConstantTrue`.
            cell.setBool(argument.integer ? 2 : 1);
            break;
        case JavaArgument::Kind::Value:
            // A null pointer still yields a row, with the cell as constructed, so later arguments
            // keep their positions.
            if (argument.value)
                cell = *argument.value;
            break;
        }
        list->putColVal(row, 1, cell);
        EXTfldval name;
        name.setChar(argument.javaType.data(), static_cast<qlong>(argument.javaType.size()));
        list->putColVal(row, 2, name);
    }
    return list;
}

} // namespace

qlong JavaLink::call(const char* method, const std::vector<JavaArgument>& arguments, EXTfldval* result) const
{
    str255 name(method);
    if (arguments.empty())
        return JcallJavaMethod2(session, object, name, result, nullptr, 0);
    auto list = argumentList(arguments);
    return JcallJavaMethod4(session, object, name, list.get(), result, nullptr, 0);
}

// `answer` is overwritten even when the call fails, so the code has to be checked before it is
// used.
qlong JavaLink::callInteger(const char* method, const std::vector<JavaArgument>& arguments, qlong& answer) const
{
    EXTfldval result;
    const qlong code = call(method, arguments, &result);
    answer = result.getLong();
    return code;
}

// Unlike the integer and boolean forms, a code of 0 or less leaves `answer` as it was.
qlong JavaLink::callText(const char* method, std::string& answer) const
{
    EXTfldval result;
    const qlong code = call(method, {}, &result);
    if (code > 0) {
        const qlong length = result.getCharLen();
        answer.assign(static_cast<size_t>(length > 0 ? length : 0), '\0');
        qlong read = 0;
        if (length > 0)
            result.getChar(length, answer.data(), read);
        // Cuts the buffer to the count actually read, which is 0 when the value was empty.
        answer.resize(static_cast<size_t>(read > 0 ? read : 0));
    }
    return code;
}

qlong JavaLink::callBoolean(const char* method, const std::vector<JavaArgument>& arguments, bool& answer) const
{
    EXTfldval result;
    const qlong code = call(method, arguments, &result);
    answer = result.isTrue();
    return code;
}

void JavaLink::callWithoutResult(const char* method) const
{
    str255 name(method);
    JcallJavaMethod1(session, object, name, 0);
}

// Gives 0 when the table or its slot is missing, otherwise the bridge's own answer, which callers
// must test for being above 0.
qlong createJavaSession()
{
    EXThostTable table = ECOglobals().tables.java;
    auto slot = table ? EXTslotIn<extslot::java::CreateJavaSession>(table) : nullptr;
    return slot ? slot() : 0;
}

qlong createJavaObject(qlong session, const std::string& className, const std::string& classPath)
{
    str255 name(className.c_str());
    str255 path(classPath.c_str());
    qlong object = JcreateJavaObject(session, name, path);
    if (object <= 0)
        return 0;
    // The bridge's new object is a placeholder of its class until it is
    // constructed.
    qlong constructed = 0;
    const qlong code = JconstructJavaObject1(session, object, &constructed);
    if (code < 1 || constructed <= 0) {
        JdisposeJavaObject(session, &object);
        return 0;
    }
    // Construction may answer with a different id. The first one is then released here, as only
    // the constructed id reaches the caller.
    if (constructed != object)
        JdisposeJavaObject(session, &object);
    return constructed;
}

void disposeJavaObject(qlong session, qlong& object)
{
    JdisposeJavaObject(session, &object);
    // Zero marks the link as having no object, which the session's logon and destructor test.
    object = 0;
}

bool listCell(EXTfldval& list, qlong row, EXTfldval& out)
{
    std::unique_ptr<EXTqlist> rows(list.getList(0));
    if (!rows || row < 1 || row > rows->rowCnt())
        return false;
    EXTfldval cell(nullptr, false);
    if (!rows->getColValRef(row, 1, cell, 0))
        return false;
    // The cell was fetched by reference, so it is assigned to `out` before `rows` is destroyed on
    // return.
    out = cell;
    return true;
}

} // namespace jdbc
