/*
 * Runs Java methods on one object through the host's J calls and turns the answers into C++
 * strings and flags. A successful create must come first: it stores the session and object handles
 * that the later calls and the destructor share. Arguments with text go out as a two-column list
 * of value and type name, and text answers are copied out of the host's values.
 */
#include "nasset_java.h"

#include "desktop/extfldval.h"
#include "desktop/zimbrel_table.h"

#include <algorithm>
#include <memory>

namespace nasset {

std::string textOf(EXTfldval& value)
{
    const qlong n = value.getCharLen();
    std::string text(static_cast<size_t>(std::max<qlong>(n, 0)), '\0');
    qlong length = 0;
    if (n > 0)
        value.getChar(n, text.data(), length);
    // The buffer was sized before the copy, so it is cut to the length getChar reported.
    text.resize(static_cast<size_t>(std::clamp<qlong>(length, 0, n)));
    return text;
}

// A str255 holds at most 255 bytes: a 300-byte text loses its last 45.
str255 asString(const std::string& text)
{
    str255 s;
    const size_t n = std::min<size_t>(text.size(), 255);
    std::copy(text.begin(), text.begin() + static_cast<long>(n), s.chars());
    s.setLength(static_cast<qbyte>(n));
    return s;
}

JavaHelper::~JavaHelper()
{
    if (m_object)
        JdisposeJavaObject(m_session, &m_object);
}

bool JavaHelper::create(const std::string& className, const std::string& classPath)
{
    m_session = JgetHostSession();
    if (m_session <= 0 || !JisJVMrunning())
        return false;
    str255 name = asString(className);
    str255 path = asString(classPath);
    qlong cls = JcreateJavaClass(m_session, name, path);
    if (cls <= 0)
        return false;
    const qlong code = JconstructJavaObject1(m_session, cls, &m_object);
    // Only construction needs the class handle, so it is released even when that failed.
    JdisposeJavaClass(m_session, &cls);
    return code == 1 && m_object > 0;
}

bool JavaHelper::callFlag(const std::string& method)
{
    str255 name = asString(method);
    EXTfldval result;
    if (JcallJavaMethod2(m_session, m_object, name, &result, nullptr, 0) != 1)
        return false;
    return result.isTrue();
}

namespace {

std::unique_ptr<EXTqlist> textArguments(const std::vector<std::string>& arguments, qlong classHandle)
{
    auto list = std::make_unique<EXTqlist>(kListTypeOrdinary);
    str15 none;
    list->addCol(kFftAny, 0, kColumnLengthMax, &none);
    list->addCol(kFftCharacter, 0, kColumnLengthMax, &none);
    for (const std::string& text : arguments) {
        const qlong row = list->insertRow(0);
        EXTfldval value;
        value.setChar(text.data(), static_cast<qlong>(text.size()));
        list->putColVal(row, 1, value);
        EXTfldval type;
        type.setChar("cString", 7);
        list->putColVal(row, 2, type);
    }
    // Zero adds no row. Texts "a" and "b" with handle 7 give (a, cString), (b, cString), (7,
    // Object).
    if (classHandle) {
        const qlong row = list->insertRow(0);
        EXTfldval value;
        value.setLong(classHandle);
        list->putColVal(row, 1, value);
        EXTfldval type;
        type.setChar("Object", 6);
        list->putColVal(row, 2, type);
    }
    return list;
}

} // namespace

bool JavaHelper::callList(const std::string& method, const std::vector<std::string>& arguments,
    std::vector<std::string>& out, qlong classHandle)
{
    str255 name = asString(method);
    auto args = textArguments(arguments, classHandle);
    EXTfldval result;
    if (JcallJavaMethod4(m_session, m_object, name, args.get(), &result, nullptr, 0) != 1)
        return false;
    // Reached only after a successful call, so a failed one leaves the caller's strings alone.
    out.clear();
    std::unique_ptr<EXTqlist> rows(result.getList(0));
    // An answer without a list counts as success with no strings.
    if (!rows)
        return true;
    // Rows count from 1, and a cell that cannot be fetched is skipped.
    for (qlong r = 1; r <= rows->rowCnt(); ++r) {
        EXTfldval cell(nullptr, false);
        if (rows->getColValRef(r, 1, cell, 0))
            out.push_back(textOf(cell));
    }
    return true;
}

bool JavaHelper::callText(const std::string& method, const std::vector<std::string>& arguments, std::string& out)
{
    str255 name = asString(method);
    // Handle 0 keeps the list to text rows.
    auto args = textArguments(arguments, 0);
    EXTfldval result;
    if (JcallJavaMethod4(m_session, m_object, name, args.get(), &result, nullptr, 0) != 1)
        return false;
    out = textOf(result);
    return true;
}

} // namespace nasset
