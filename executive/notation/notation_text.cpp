#include "notation/notation_text.h"

#include "calculation/constants.h"
#include "method_codes.h"
#include "notation/notation_item.h"
#include "notation/notation_root.h"
#include "tulbmain/fldval.h"
#include "values/variables.h"

namespace {

constexpr qlong kMaxSteps = 255;
constexpr qlong kMaxTextLength = 65534;

bool isBlank(char32_t c)
{
    return c == U' ' || c == U'\t';
}

std::u32string trimmed(const std::u32string& text, size_t from, size_t to)
{
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

// The elements between the full stops that stand outside square brackets;
// false for an empty element or unbalanced brackets.
bool splitElements(const std::u32string& text, std::vector<std::u32string>& elements)
{
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char32_t c = i < text.size() ? text[i] : U'.';
        if (c == U'[') {
            ++depth;
        } else if (c == U']') {
            if (--depth < 0)
                return false;
        } else if (c == U'.' && depth == 0) {
            std::u32string element = trimmed(text, start, i);
            if (element.empty())
                return false;
            // More elements than steps a path can hold: no path.
            if (static_cast<qlong>(elements.size()) >= kMaxSteps)
                return false;
            elements.push_back(std::move(element));
            start = i + 1;
        }
    }
    return depth == 0;
}

bool equalsIgnoringCase(const std::u32string& text, const char* ascii)
{
    size_t i = 0;
    for (; ascii[i]; ++i) {
        if (i >= text.size())
            return false;
        char32_t c = text[i];
        if (c >= U'A' && c <= U'Z')
            c = c - U'A' + U'a';
        if (c != static_cast<char32_t>(ascii[i]))
            return false;
    }
    return i == text.size();
}

// A whole number of at most ten digits; false for anything else.
bool wholeNumber(const std::u32string& text, bool allowMinus, long long& out)
{
    size_t i = 0;
    bool negative = false;
    if (allowMinus && !text.empty() && text[0] == U'-') {
        negative = true;
        i = 1;
    }
    if (i >= text.size() || text.size() - i > 10)
        return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < U'0' || text[i] > U'9')
            return false;
        value = value * 10 + (text[i] - U'0');
    }
    out = negative ? -value : value;
    return true;
}

// The id of an element "[n]"; false when it is no such element or the id
// is out of range.
bool bracketId(const std::u32string& element, qshort& id)
{
    if (element.size() < 3 || element.front() != U'[' || element.back() != U']')
        return false;
    const std::u32string inner = trimmed(element, 1, element.size() - 1);
    long long value = 0;
    if (!wholeNumber(inner, true, value) || value == 0 || value < -32768 || value > 65535)
        return false;
    id = static_cast<qshort>(static_cast<qushort>(value));
    return true;
}

bool hasBracket(const std::u32string& element)
{
    return element.find_first_of(U"[]") != std::u32string::npos;
}

class PathWriter {
public:
    PathWriter() { m_bytes = { operand_codes::kNotationPath, 0, 0 }; }

    bool id(qshort id, qbyte implicitStep)
    {
        return step(writeNumberStep(kUnbounded, nullptr, m_measure, 0, implicitStep, 0, id, true),
            [&](qbyte* buffer, qlong& position) {
                return writeNumberStep(kUnbounded, buffer, position, 0, implicitStep, 0, id, true);
            });
    }
    bool number(qulong kind, qlong number)
    {
        return step(writeNumberStep(kUnbounded, nullptr, m_measure, kind, 0, 0, number, false),
            [&](qbyte* buffer, qlong& position) {
                return writeNumberStep(kUnbounded, buffer, position, kind, 0, 0, number, false);
            });
    }
    bool text(qulong kind, const std::u32string& chars)
    {
        fldval value;
        setTextValue(value, reinterpret_cast<const qchar*>(chars.data()), static_cast<qlong>(chars.size()));
        return step(
            writeTextStep(kUnbounded, nullptr, m_measure, kind, 0, 0, value), [&](qbyte* buffer, qlong& position) {
                return writeTextStep(kUnbounded, buffer, position, kind, 0, 0, value);
            });
    }

    std::vector<qbyte>& bytes() { return m_bytes; }

private:
    static constexpr qlong kUnbounded = 0x7FFFFFFF;

    template <typename Write> bool step(bool measured, Write write)
    {
        if (!measured || m_bytes[2] >= kMaxSteps)
            return false;
        const qlong size = m_measure;
        m_measure = 0;
        qlong position = static_cast<qlong>(m_bytes.size());
        m_bytes.resize(m_bytes.size() + static_cast<size_t>(size));
        if (!write(m_bytes.data(), position))
            return false;
        ++m_bytes[2];
        return true;
    }

    std::vector<qbyte> m_bytes;
    qlong m_measure = 0;
};

// The first element: a step of the root, the form or a variable.
bool writeFirst(const MethodLocation& location, const std::u32string& element, bool alone, PathWriter& path,
    std::vector<qbyte>& out)
{
    qshort id = 0;
    if (bracketId(element, id))
        return path.id(id, 0);
    if (hasBracket(element))
        return false;
    if (element[0] == U'$') {
        if (equalsIgnoringCase(element, "$clientnotation"))
            return path.id(kAttrRoot, 0);
        if (equalsIgnoringCase(element, "$cinst"))
            return path.id(kAttrThisForm, 0);
        if (equalsIgnoringCase(element, "$objs"))
            return path.id(kAttrThisForm, 1) && path.id(kAttrObjects, 0);
        // Other names of the server's are not known here.
        return false;
    }
    tVarRef variable;
    if (!calcFindVariableByName(location, element, variable, false)) {
        qshort number = 0;
        qshort fieldNumber = 0;
        const bool instance = location.form && instanceVariableNamed(location, element, number, fieldNumber);
        const qshort parameter = instance ? 0 : eventParameterNamed(location, element);
        if (parameter <= 0) {
            // An instance variable by the form's own lookup (the form's
            // variable names are tulbmain's): the name under the running
            // method's form, which was not written (an implicit step).
            return location.form && path.id(kAttrThisForm, 1) && path.text(1, element);
        }
        // A parameter of the running event by the name the event gave it
        // (as the event parameters' group finds it), when no variable has
        // the name.
        variable.clear();
        variable.location = location;
        variable.scope = kScopeEventParameter;
        variable.column = parameter;
    }
    if (alone) {
        // The variable itself: its token.
        variable.toBytes(out);
        return !out.empty();
    }
    qshort group = 0;
    switch (variable.scope) {
    case kScopeLocal:
        group = kAttrLocalVariables;
        break;
    case kScopeInstance:
        group = kAttrInstanceVariables;
        break;
    case kScopeEventParameter:
        group = kAttrEventParameters;
        break;
    default:
        // Constants and hash variables hold nothing to step into.
        return false;
    }
    // The group in front of the variable was not written (an implicit step), and the
    // variable is found by its number in that group.
    return path.id(group, 1) && path.number(3, static_cast<qushort>(variable.column));
}

bool writeNext(const std::u32string& element, PathWriter& path)
{
    qshort id = 0;
    if (bracketId(element, id))
        return path.id(id, 0);
    if (hasBracket(element))
        return false;
    if (element[0] == U'$') {
        if (equalsIgnoringCase(element, "$cinst"))
            return path.id(kAttrThisForm, 0);
        if (equalsIgnoringCase(element, "$objs"))
            return path.id(kAttrObjects, 0);
        if (equalsIgnoringCase(element, "$clientnotation"))
            return false;
        return path.text(8, element);
    }
    long long number = 0;
    if (wholeNumber(element, false, number))
        return number <= 0x7FFFFFFF && path.number(7, static_cast<qlong>(number));
    return path.text(1, element);
}

} // namespace

bool notationTextToBytes(const MethodLocation& location, const std::u32string& text, std::vector<qbyte>& out)
{
    out.clear();
    if (text.size() > static_cast<size_t>(kMaxTextLength))
        return false;
    std::vector<std::u32string> elements;
    if (!splitElements(trimmed(text, 0, text.size()), elements) || elements.empty())
        return false;
    PathWriter path;
    if (!writeFirst(location, elements[0], elements.size() == 1, path, out))
        return false;
    if (!out.empty())
        return true; // a variable token
    for (size_t i = 1; i < elements.size(); ++i)
        if (!writeNext(elements[i], path))
            return false;
    out = std::move(path.bytes());
    return true;
}

tNotationItem* notationTextItem(const MethodLocation& location, const std::u32string& text, std::vector<qbyte>* bytes)
{
    std::vector<qbyte> path;
    if (bytes)
        bytes->clear();
    if (!notationTextToBytes(location, text, path))
        return nullptr;
    tNotationItem* item = nullptr;
    qlong position = 0;
    if (!notationFromBytes(item, location, path.data(), position, static_cast<qlong>(path.size())) || !item)
        return nullptr;
    tNotationItem* resolved = nullptr;
    qshort error = 0;
    const bool found = resolveChain(item, location, resolved, error);
    destroyItem(item);
    if (!found || !resolved || resolved->isPlain()) {
        destroyItem(resolved);
        return nullptr;
    }
    if (bytes)
        *bytes = std::move(path);
    return resolved;
}
