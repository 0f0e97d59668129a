#pragma once

// A helper object of the Java side (the class lister, the method lister,
// the overload resolver), made and called through the bridge's table.

#include "common/qtypes.h"
#include "desktop/strxxx.h"

#include <string>
#include <vector>

class EXTqlist;
class EXTfldval;

namespace nasset {

class JavaHelper {
public:
    JavaHelper() = default;
    ~JavaHelper();
    JavaHelper(const JavaHelper&) = delete;
    JavaHelper& operator=(const JavaHelper&) = delete;

    bool create(const std::string& className, const std::string& classPath);
    bool callFlag(const std::string& method);
    // A method with text arguments (and, with `classHandle`, one more: the
    // class typed "Object") whose String[] answer becomes `out`.
    bool callList(const std::string& method, const std::vector<std::string>& arguments, std::vector<std::string>& out,
        qlong classHandle = 0);
    bool callText(const std::string& method, const std::vector<std::string>& arguments, std::string& out);

private:
    qlong m_session = 0;
    qlong m_object = 0;
};

// Text of a host value in the native set.
std::string textOf(EXTfldval& value);
str255 asString(const std::string& text);

} // namespace nasset
