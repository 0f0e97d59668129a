#include "vxdesktop/script.h"

#include "vx/win_module.h"
#include "vxhost/host_messages.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

namespace vxdesktop {

namespace {

// Splits a line into words; a double-quoted word keeps its spaces and is
// marked as text.
struct Word {
    std::string text;
    bool quoted = false;
};

bool splitLine(const std::string& line, std::vector<Word>& words, std::string& error)
{
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        Word word;
        if (line[i] == '"') {
            word.quoted = true;
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                word.text.push_back(line[i++]);
            }
            if (i >= line.size()) {
                error = "unterminated text";
                return false;
            }
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                word.text.push_back(line[i++]);
        }
        words.push_back(std::move(word));
    }
    return true;
}

bool parseNumber(const std::string& text, long long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 0);
    return end && *end == 0;
}

// Texts of the system end their lines with CR; on a terminal or in a pipe
// a line ends with LF, so CR and CR LF are written as LF.
std::string withLineFeeds(const std::string& text)
{
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            lines.push_back(text[i]);
            continue;
        }
        lines.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return lines;
}

void printValue(std::ostream& out, const char* label, const ShownValue& value)
{
    std::string text = withLineFeeds(value.text);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    out << label << " " << text << "\n";
    for (size_t r = 0; r < value.rows.size(); ++r) {
        out << "row " << r + 1 << ":";
        for (const std::string& cell : value.rows[r])
            out << " [" << withLineFeeds(cell) << "]";
        out << "\n";
    }
}

void printReply(std::ostream& out, const Reply& reply)
{
    out << "answer " << reply.answer << "\n";
    if (reply.hasResult)
        printValue(out, "result", reply.result);
    for (const auto& [number, value] : reply.changed) {
        const std::string label = "changed " + std::to_string(number);
        printValue(out, label.c_str(), value);
    }
}

// The cell of a reply row, empty when the row is shorter.
std::string cellOf(const std::vector<std::string>& row, size_t column)
{
    return column < row.size() ? row[column] : std::string();
}

// "name:description" as the externals keep their names.
std::string nameOf(const std::string& text)
{
    return text.substr(0, text.find(':'));
}

// The method or property ids a class offers, as the library lists them,
// asked once per class and kind while one library is loaded (cleared at
// each load and unload).
class OfferedIds {
public:
    explicit OfferedIds(DesktopHost& host)
        : m_host(host)
    {
    }

    // Whether the class lists the id; a class that lists none of the kind
    // is taken at its word for any id (nothing to check against).
    bool offers(qlong compId, bool method, qlong id)
    {
        const auto key = std::make_pair(compId, method);
        auto found = m_ids.find(key);
        if (found == m_ids.end()) {
            std::set<qlong> ids;
            const Reply reply = m_host.send(method ? ECM_GETMETHODNAME : ECM_GETPROPNAME, 0, 0, 0, {}, compId);
            for (const std::vector<std::string>& row : reply.result.rows) {
                long long listed = 0;
                if (parseNumber(cellOf(row, 0), listed))
                    ids.insert(static_cast<qlong>(listed));
            }
            found = m_ids.emplace(key, std::move(ids)).first;
        }
        return found->second.empty() || found->second.count(id) != 0;
    }

    void clear() { m_ids.clear(); }

private:
    DesktopHost& m_host;
    std::map<std::pair<qlong, bool>, std::set<qlong>> m_ids;
};

} // namespace

std::vector<ListedObject> listObjects(DesktopHost& host)
{
    std::vector<ListedObject> objects;
    // Window objects: as many as the library information answers, asked
    // by number from 1.
    const Reply library = host.send(ECM_GETCOMPLIBINFO);
    for (qlong number = 1; number <= library.answer && number <= 1000; ++number) {
        const Reply reply = host.send(ECM_GETCOMPID, static_cast<uintptr_t>(number));
        if (!reply.answer)
            break;
        if (reply.result.text.empty())
            continue;
        objects.push_back({ reply.compId, nameOf(reply.result.text), true });
    }
    // Non-visual objects: one row each, id then name. An object without a
    // name (a data access module's statement, which its session's methods
    // make) is listed too: its methods and properties are called all the
    // same.
    const Reply nonVisual = host.send(ECM_GETOBJECT);
    for (const std::vector<std::string>& row : nonVisual.result.rows) {
        long long id = 0;
        if (parseNumber(cellOf(row, 0), id) && id != 0)
            objects.push_back({ static_cast<qlong>(id), nameOf(cellOf(row, 1)), false });
    }
    return objects;
}

void printObjects(DesktopHost& host, std::ostream& out)
{
    const Reply library = host.send(ECM_GETCOMPLIBINFO);
    out << "library " << vxhost::printable(library.result.text) << "\n";
    for (const ListedObject& object : listObjects(host)) {
        if (object.name.empty()) {
            out << "object " << object.id << " (no name: made by the library's methods)\n";
            continue;
        }
        out << "object " << object.id << " " << vxhost::printable(object.name)
            << (object.visual ? " (window object: create " : " (object: create ") << object.id
            << (object.visual ? " WIDTH HEIGHT)" : ")") << "\n";
    }
}

void printMembers(DesktopHost& host, std::ostream& out, qlong compId)
{
    // Id, name (with its description after a colon), then for methods the
    // parameter rows, which are not listed.
    const Reply methods = host.send(ECM_GETMETHODNAME, 0, 0, 0, {}, compId);
    for (const std::vector<std::string>& row : methods.result.rows) {
        if (cellOf(row, 1).empty())
            continue;
        out << "  method " << cellOf(row, 0) << " " << cellOf(row, 1) << "\n";
    }
    const Reply properties = host.send(ECM_GETPROPNAME, 0, 0, 0, {}, compId);
    for (const std::vector<std::string>& row : properties.result.rows) {
        if (!cellOf(row, 1).empty())
            out << "  property " << cellOf(row, 0) << " " << cellOf(row, 1) << "\n";
    }
}

void printMethods(DesktopHost& host, std::ostream& out)
{
    const Reply library = host.send(ECM_GETCOMPLIBINFO);
    out << "library " << vxhost::printable(library.result.text) << "\n";
    out << "functions (call 0 ID ...)\n";
    printMembers(host, out, 0);
    for (const ListedObject& object : listObjects(host)) {
        out << "object " << object.id << " " << (object.name.empty() ? "(no name)" : vxhost::printable(object.name))
            << "\n";
        printMembers(host, out, object.id);
    }
}

namespace {

// What a number of a script line may be, by what it stands for: a value
// past its range is refused with the range, never cut to its low bits (a
// width of 4294967456 would make a window 160 wide, a class id of
// 4294970296 an object of class 3000).
struct NumberRange {
    const char* what; // "a width", in "4294967456: a width is 0 to 32767"
    long long low;
    long long high;
};
constexpr long long kInt32Low = -2147483648LL;
constexpr long long kInt32High = 2147483647LL;
// The ids and integers the runtime keeps in 32 bits.
constexpr NumberRange kClassId { "a class id", kInt32Low, kInt32High };
constexpr NumberRange kObjectKey { "an object key", kInt32Low, kInt32High };
constexpr NumberRange kPropertyId { "a property id", kInt32Low, kInt32High };
constexpr NumberRange kMethodId { "a method id", kInt32Low, kInt32High };
constexpr NumberRange kLibraryId { "a library id", kInt32Low, kInt32High };
constexpr NumberRange kSeparatorNumber { "a separator number", kInt32Low, kInt32High };
constexpr NumberRange kInteger { "a number", kInt32Low, kInt32High };
constexpr NumberRange kTypeNumber { "a type number", kInt32Low, kInt32High };
// Unsigned 32-bit message numbers and parameters, also given as their
// signed value (-1 for 0xFFFFFFFF).
constexpr NumberRange kMessage { "a message", kInt32Low, 4294967295LL };
constexpr NumberRange kMessageParameter { "a message parameter", kInt32Low, 4294967295LL };
constexpr NumberRange kLParam { "a message parameter", kInt32Low, kInt32High };
// A window's position and size go to the window layer as ints, which it
// keeps within its own range (a size of 0 or less: no window to create).
constexpr NumberRange kCoordinate { "a coordinate", kInt32Low, kInt32High };
// A click's point in the window: the window layer's own range, which a
// window's place on the screen is added to.
constexpr NumberRange kClickCoordinate { "a coordinate", -32768, 32767 };
constexpr NumberRange kWidth { "a width", kInt32Low, kInt32High };
constexpr NumberRange kHeight { "a height", kInt32Low, kInt32High };
// A window message's own parameters are pointer-sized.
constexpr NumberRange kPointerSized { "a message parameter", LLONG_MIN, LLONG_MAX };

// One run of a script: what lasts from line to line (the object made last,
// the names given, the ids each class offers, the failures so far) and the
// line being run, with the helpers its command reads its words through.
class ScriptRun {
public:
    ScriptRun(
        std::ostream& out, std::ostream& errors, DesktopHost& host, const std::string& name, bool fromStandardInput)
        : m_out(out)
        , m_errors(errors)
        , m_host(host)
        , m_name(name)
        , m_fromStandardInput(fromStandardInput)
        , m_offered(host)
    {
    }

    void runLine(const std::string& line);
    // The script could not be read past its last line: the next line
    // fails with the reason.
    void readFailed(const std::string& why)
    {
        ++m_lineNumber;
        fail("cannot read the script: " + why);
    }
    int failures() const { return m_failures; }

private:
    // A command of the language: its name, how many words a line of it has
    // (the command's own among them), and what runs it. A command that
    // answers false did not take the line's words (as "calculation" a line
    // without its "="): the line fails as one with wrong arguments.
    struct Command {
        const char* name;
        size_t fewestWords;
        size_t mostWords;
        bool (ScriptRun::*run)();
    };
    static constexpr size_t kAnyWords = static_cast<size_t>(-1);
    static const Command kCommands[];

    void fail(const std::string& why)
    {
        m_errors << vxhost::scriptError(m_name, m_lineNumber, why) << "\n";
        ++m_failures;
    }
    const std::string& word(size_t i) const { return m_words[i].text; }
    long long number(size_t i, const NumberRange& range, long long fallback = 0);
    bool inRange(const std::string& given, long long value, const NumberRange& range);
    qlong objectKey(size_t i, bool allowLibrary = false);
    Argument argument(size_t i);
    std::vector<Argument> argumentsFrom(size_t first);
    bool offers(qlong key, bool method, long long id);

    bool load();
    bool folder();
    bool separator();
    bool calculation();
    bool variable();
    bool java();
    bool library();
    bool libraries();
    bool design();
    bool send();
    bool create();
    bool nameObject();
    bool set();
    bool get();
    bool call();
    bool message();
    bool move();
    bool click();
    bool snapshot();
    bool destroy();
    bool events();
    bool unload();
    bool resident();
    bool objects();
    bool methods();

    std::ostream& m_out;
    std::ostream& m_errors;
    DesktopHost& m_host;
    const std::string& m_name;
    // The script is read from standard input, which may be a file
    // (`vxdesktop < run.txt`).
    bool m_fromStandardInput;
    OfferedIds m_offered;
    int m_failures = 0;
    qlong m_lastObject = 0;
    // Names the script gave objects ("name NAME"), standing for their keys.
    std::map<std::string, qlong> m_objectNames;
    // The line being run.
    int m_lineNumber = 0;
    std::vector<Word> m_words;
    bool m_ok = true; // every number read was one
    std::string m_outOfRange; // a number past its range: why it is refused
    std::string m_badNumber; // why the first word that was no number is not, quoting it
    bool m_unknownObject = false; // an object key named no object
    std::string m_unknownArgument; // an object:OBJ argument named no object
};

const ScriptRun::Command ScriptRun::kCommands[] = {
    { "load", 2, 2, &ScriptRun::load },
    { "folder", 2, 2, &ScriptRun::folder },
    { "separator", 3, 3, &ScriptRun::separator },
    { "calculation", 4, 4, &ScriptRun::calculation },
    { "variable", 3, 4, &ScriptRun::variable },
    { "java", 3, kAnyWords, &ScriptRun::java },
    { "library", 2, 2, &ScriptRun::library },
    { "libraries", 1, 1, &ScriptRun::libraries },
    { "design", 2, 2, &ScriptRun::design },
    { "send", 2, kAnyWords, &ScriptRun::send },
    { "create", 2, kAnyWords, &ScriptRun::create },
    { "name", 2, 2, &ScriptRun::nameObject },
    { "set", 4, 4, &ScriptRun::set },
    { "get", 3, 3, &ScriptRun::get },
    { "call", 3, kAnyWords, &ScriptRun::call },
    { "message", 3, kAnyWords, &ScriptRun::message },
    { "move", 6, 6, &ScriptRun::move },
    { "click", 4, 4, &ScriptRun::click },
    { "snapshot", 3, 3, &ScriptRun::snapshot },
    { "destroy", 2, 2, &ScriptRun::destroy },
    { "events", 1, 1, &ScriptRun::events },
    { "unload", 1, 1, &ScriptRun::unload },
    { "resident", 1, 1, &ScriptRun::resident },
    { "objects", 1, 1, &ScriptRun::objects },
    { "methods", 1, 1, &ScriptRun::methods },
};

void ScriptRun::runLine(const std::string& line)
{
    ++m_lineNumber;
    m_words.clear();
    std::string error;
    if (!splitLine(line, m_words, error)) {
        fail(error);
        return;
    }
    if (m_words.empty() || m_words[0].text[0] == '#')
        return;
    const std::string& command = m_words[0].text;
    // A load or unload line forgets the ids of the classes, even one with
    // wrong arguments.
    if (command == "load" || command == "unload")
        m_offered.clear();
    const Command* chosen = nullptr;
    for (const Command& candidate : kCommands)
        if (command == candidate.name && m_words.size() >= candidate.fewestWords
            && m_words.size() <= candidate.mostWords)
            chosen = &candidate;
    m_ok = true;
    m_outOfRange.clear();
    m_badNumber.clear();
    m_unknownObject = false;
    m_unknownArgument.clear();
    if (!chosen || !(this->*chosen->run)()) {
        fail("unknown command or wrong arguments: " + vxhost::quoted(command));
        return;
    }
    if (!m_outOfRange.empty())
        fail(m_outOfRange);
    else if (m_unknownObject)
        fail("no object " + vxhost::quoted(word(1)) + ": create one first (\"last\" is the object created last)");
    else if (!m_unknownArgument.empty())
        fail(std::string("no object ")
                 .append(vxhost::quoted(m_unknownArgument))
                 .append(" for the argument object:")
                 .append(vxhost::quoted(m_unknownArgument)));
    else if (!m_ok)
        fail(m_badNumber.empty() ? std::string("a number was expected") : m_badNumber);
}

// The number of word i, `fallback` when the line has no word i; a word
// that is no number, or one past `range`, clears m_ok.
long long ScriptRun::number(size_t i, const NumberRange& range, long long fallback)
{
    if (i >= m_words.size())
        return fallback;
    long long value = 0;
    if (!parseNumber(word(i), value)) {
        if (m_ok)
            m_badNumber = "a number was expected, got " + vxhost::quoted(word(i));
        m_ok = false;
        return 0;
    }
    if (!inRange(word(i), value, range))
        return 0;
    return value;
}

// Whether a number read from `given` is within `range`; when not, the line
// fails naming the range (the first such number of the line).
bool ScriptRun::inRange(const std::string& given, long long value, const NumberRange& range)
{
    errno = 0;
    char* end = nullptr;
    std::strtoll(given.c_str(), &end, 0);
    const bool overflowed = errno == ERANGE;
    if (!overflowed && value >= range.low && value <= range.high)
        return true;
    m_ok = false;
    if (m_outOfRange.empty())
        m_outOfRange = vxhost::quoted(given) + ": " + range.what + " is " + std::to_string(range.low) + " to "
            + std::to_string(range.high);
    return false;
}

// An object the host made, or 0 for the library's own functions where
// `allowLibrary` says so. An unknown key is an error.
qlong ScriptRun::objectKey(size_t i, bool allowLibrary)
{
    qlong key = 0;
    const auto named = i < m_words.size() ? m_objectNames.find(word(i)) : m_objectNames.end();
    if (i < m_words.size() && word(i) == "last")
        key = m_lastObject;
    else if (named != m_objectNames.end())
        key = named->second;
    else
        key = static_cast<qlong>(number(i, kObjectKey));
    if (m_ok && !m_host.object(key) && !(allowLibrary && key == 0 && !(i < m_words.size() && word(i) == "last"))) {
        m_ok = false;
        m_unknownObject = true;
    }
    return key;
}

// An argument: a quoted text, a number, or object:OBJ, the object of that
// key or name (or last) as an object value; anything else is a text.
Argument ScriptRun::argument(size_t i)
{
    long long value = 0;
    if (!m_words[i].quoted && parseNumber(word(i), value))
        return Argument::ofInteger(inRange(word(i), value, kInteger) ? static_cast<qlong>(value) : 0);
    constexpr std::string_view kObject = "object:";
    if (!m_words[i].quoted && word(i).compare(0, kObject.size(), kObject) == 0) {
        const std::string which = word(i).substr(kObject.size());
        const auto named = m_objectNames.find(which);
        qlong key = 0;
        if (which == "last")
            key = m_lastObject;
        else if (named != m_objectNames.end())
            key = named->second;
        else if (parseNumber(which, value) && inRange(which, value, kObjectKey))
            key = static_cast<qlong>(value);
        else if (!m_ok)
            return Argument {};
        if (!m_host.object(key)) {
            m_unknownArgument = which;
            return Argument {};
        }
        return Argument::ofObject(key);
    }
    return Argument::ofText(word(i));
}

std::vector<Argument> ScriptRun::argumentsFrom(size_t first)
{
    std::vector<Argument> arguments;
    for (size_t i = first; i < m_words.size(); ++i)
        arguments.push_back(argument(i));
    return arguments;
}

// A method or property the object's class does not list is refused before
// it is sent: the external would answer it with nothing.
bool ScriptRun::offers(qlong key, bool method, long long id)
{
    const Object* object = m_host.object(key);
    if (m_offered.offers(object ? object->compId : 0, method, static_cast<qlong>(id)))
        return true;
    // The id as the line gave it (word 2 of set, get and call).
    fail("object " + vxhost::quoted(word(1)) + " has no " + (method ? "method " : "property ") + vxhost::quoted(word(2))
        + " (\"methods\" lists the ids of its class)");
    return false;
}

bool ScriptRun::load()
{
    std::string error;
    if (!m_host.load(word(1), &error))
        fail(error);
    else
        m_out << "loaded " << vxhost::printable(word(1)) << "\n";
    return true;
}

bool ScriptRun::folder()
{
    m_host.setHostFolder(word(1));
    return true;
}

bool ScriptRun::separator()
{
    const long long n = number(1, kSeparatorNumber);
    if (m_ok)
        m_host.setSeparator(static_cast<int>(n), word(2));
    return true;
}

bool ScriptRun::calculation()
{
    if (word(2) != "=")
        return false;
    m_host.setCalculation(word(1), word(3));
    return true;
}

// A typed host variable for bind references and value information.
bool ScriptRun::variable()
{
    if (m_words.size() == 3 && word(2) != "null")
        return false;
    const std::string& kind = word(2);
    const std::string value = m_words.size() == 4 ? word(3) : std::string();
    Argument typed;
    long long n = 0;
    if (kind == "text") {
        typed = Argument::ofText(value);
    } else if (kind == "integer" && parseNumber(value, n)) {
        if (!inRange(value, n, kInteger))
            return true;
        typed = Argument::ofInteger(static_cast<qlong>(n));
    } else if (kind == "number") {
        typed = Argument::ofNumber(value);
    } else if (kind == "date") {
        typed = Argument::ofDate(value);
    } else if (kind == "boolean") {
        typed = Argument::ofBoolean(value == "true" || value == "1");
    } else if (kind == "null" && (value.empty() || parseNumber(value, n))) {
        if (!value.empty() && !inRange(value, n, kTypeNumber))
            return true;
        typed = Argument::ofNull(value.empty() ? 21 : static_cast<qlong>(n));
    } else {
        fail("unknown variable kind " + vxhost::quoted(kind));
        return true;
    }
    if (!m_host.setVariable(word(1), typed))
        fail("variable " + vxhost::quoted(word(1)) + " could not be set");
    return true;
}

bool ScriptRun::java()
{
    std::vector<std::string> options;
    for (size_t i = 3; i < m_words.size(); ++i)
        options.push_back(word(i));
    std::string error;
    if (!m_host.startJava(word(1), word(2), options, &error))
        fail(error);
    else
        m_out << "java session " << m_host.javaSession() << "\n";
    return true;
}

bool ScriptRun::library()
{
    const long long id = number(1, kLibraryId);
    if (m_ok)
        m_host.setLibraryId(static_cast<qlong>(id));
    return true;
}

// The library walk: +0 from 0 on, as the external sets it, until it answers
// 0. A zero character prints as "|".
bool ScriptRun::libraries()
{
    qlong id = 0;
    for (int step = 0; step < 10000; ++step) {
        m_host.setLibraryId(id);
        const Reply reply = m_host.send(ECM_GETCOMPLIBINFO);
        std::string text = reply.result.text;
        for (char& c : text)
            c = c == '\0' ? '|' : c;
        m_out << "library " << id << " answer " << reply.answer;
        if (reply.answer)
            m_out << " next " << reply.libraryId << " " << text;
        m_out << "\n";
        if (!reply.answer || reply.libraryId == id)
            break;
        id = reply.libraryId;
    }
    m_host.setLibraryId(0);
    return true;
}

bool ScriptRun::design()
{
    m_host.setDesignMode(word(1) == "on");
    return true;
}

bool ScriptRun::send()
{
    const long long message = number(1, kMessage);
    const long long wParam = number(2, kMessageParameter);
    const long long lParam = number(3, kLParam);
    const std::vector<Argument> arguments = argumentsFrom(4);
    if (m_ok && m_unknownArgument.empty()) {
        printReply(m_out,
            m_host.send(
                static_cast<qulong>(message), static_cast<qulong>(wParam), static_cast<qlong>(lParam), 0, arguments));
    }
    return true;
}

bool ScriptRun::create()
{
    const long long compId = number(1, kClassId);
    const long long width = number(2, kWidth);
    const long long height = number(3, kHeight);
    if (!m_ok)
        return true;
    if (!m_host.loaded()) {
        fail("create: no library loaded (\"load LIBRARY\" first)");
        return true;
    }
    m_lastObject = m_host.createObject(static_cast<qlong>(compId), static_cast<int>(width), static_cast<int>(height));
    if (m_lastObject) {
        m_out << "object " << m_lastObject << "\n";
        return true;
    }
    // A refusal says why when the library's listing tells: the classes it
    // offers (the listing of the moment, as a connect or the Java bridge
    // add classes).
    const std::vector<ListedObject> classes = listObjects(m_host);
    const bool listed = std::any_of(classes.begin(), classes.end(),
        [compId](const ListedObject& object) { return object.id == static_cast<qlong>(compId); });
    if (!classes.empty() && !listed)
        fail("create: the library has no class " + vxhost::quoted(word(1)) + " (\"objects\" lists its classes)");
    else
        fail("the external refused the object");
    return true;
}

// A name for the object made last, usable wherever a key is.
bool ScriptRun::nameObject()
{
    long long unused = 0;
    const std::string& given = word(1);
    if (given == "last" || parseNumber(given, unused) || given.find(':') != std::string::npos)
        fail("name needs a word that is not a number, \"last\" or has a ':': " + vxhost::quoted(given));
    else if (!m_host.object(m_lastObject))
        fail("name " + vxhost::quoted(given) + ": no object made yet");
    else
        m_objectNames[given] = m_lastObject;
    return true;
}

bool ScriptRun::set()
{
    const qlong key = objectKey(1, true);
    const long long id = number(2, kPropertyId);
    const Argument value = argument(3);
    if (m_ok && m_unknownArgument.empty() && offers(key, false, id))
        printReply(m_out, m_host.setProperty(key, static_cast<qlong>(id), value));
    return true;
}

bool ScriptRun::get()
{
    const qlong key = objectKey(1, true);
    const long long id = number(2, kPropertyId);
    if (m_ok && offers(key, false, id))
        printReply(m_out, m_host.getProperty(key, static_cast<qlong>(id)));
    return true;
}

bool ScriptRun::call()
{
    const qlong key = objectKey(1, true);
    const long long id = number(2, kMethodId);
    const std::vector<Argument> arguments = argumentsFrom(3);
    if (!m_ok || !m_unknownArgument.empty() || !offers(key, true, id))
        return true;
    const Reply reply = m_host.callMethod(key, static_cast<qlong>(id), arguments);
    printReply(m_out, reply);
    // An object the call answered (made through the host) is the object
    // made last.
    if (reply.result.type == 38 && m_host.object(reply.result.number))
        m_lastObject = reply.result.number;
    return true;
}

bool ScriptRun::message()
{
    const qlong key = objectKey(1);
    const long long message = number(2, kMessage);
    const long long wParam = number(3, kPointerSized);
    const long long lParam = number(4, kPointerSized);
    if (m_ok) {
        m_out << "answer "
              << m_host.sendWindowMessage(
                     key, static_cast<unsigned>(message), static_cast<uintptr_t>(wParam), static_cast<intptr_t>(lParam))
              << "\n";
    }
    return true;
}

bool ScriptRun::move()
{
    const qlong key = objectKey(1);
    const long long x = number(2, kCoordinate);
    const long long y = number(3, kCoordinate);
    const long long width = number(4, kWidth);
    const long long height = number(5, kHeight);
    if (m_ok
        && !m_host.moveObject(
            key, static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height)))
        fail("the object has no window to move");
    else if (m_ok)
        m_out << "moved " << width << " " << height << "\n";
    return true;
}

bool ScriptRun::click()
{
    const qlong key = objectKey(1);
    const long long x = number(2, kClickCoordinate);
    const long long y = number(3, kClickCoordinate);
    if (m_ok)
        m_host.click(key, static_cast<int>(x), static_cast<int>(y));
    return true;
}

bool ScriptRun::snapshot()
{
    const qlong key = objectKey(1);
    const std::string& file = word(2);
    // Writing over the script would destroy the lines still to run, also
    // when the script comes as standard input redirected from the file.
    const bool overScript
        = m_fromStandardInput ? vxhost::isStandardInput(file) : !m_name.empty() && vxhost::sameFile(file, m_name);
    // Nor does it replace the library loaded (`snapshot last lib.so`).
    char library[PATH_MAX] = {};
    const bool overLibrary = m_host.module()
        && GetModuleFileNameA(static_cast<HMODULE>(m_host.module()), library, sizeof library) != 0
        && vxhost::sameFile(file, library);
    if (m_ok && overScript)
        fail("snapshot: the output " + vxhost::printableName(file) + " is this script"
            + (m_fromStandardInput ? " (standard input)" : "") + ": give another file");
    else if (m_ok && overLibrary)
        fail("snapshot: the output " + vxhost::printableName(file) + " is the library loaded ("
            + vxhost::printableName(library) + "): give another file");
    else if (m_ok && !m_host.object(key)->window)
        fail("snapshot: object " + vxhost::quoted(word(1)) + " has no window (create it with a WIDTH and HEIGHT)");
    else if (m_ok && !m_host.snapshot(key, file))
        fail("cannot write the snapshot " + vxhost::printableName(file) + ": "
            + vxhost::errnoWords(errno ? errno : EIO));
    else if (m_ok)
        m_out << "wrote " << vxhost::printable(file) << "\n";
    return true;
}

bool ScriptRun::destroy()
{
    const qlong key = objectKey(1);
    if (m_ok)
        m_host.destroyObject(key);
    return true;
}

bool ScriptRun::events()
{
    if (const size_t dropped = m_host.droppedEvents())
        m_out << "events dropped " << dropped << "\n";
    for (const HostEvent& e : m_host.events())
        m_out << "event " << e.kind << " " << e.number << " " << vxhost::printable(e.text, SIZE_MAX) << "\n";
    m_host.clearEvents();
    return true;
}

bool ScriptRun::unload()
{
    m_host.unload();
    return true;
}

bool ScriptRun::resident()
{
    m_out << "resident " << vxhost::residentKibibytes() << "\n";
    return true;
}

bool ScriptRun::objects()
{
    if (!m_host.loaded())
        fail("no library loaded");
    else
        printObjects(m_host, m_out);
    return true;
}

bool ScriptRun::methods()
{
    if (!m_host.loaded())
        fail("no library loaded");
    else
        printMethods(m_host, m_out);
    return true;
}

} // namespace

int runScript(std::istream& in, std::ostream& out, std::ostream& errors, DesktopHost& host, const std::string& name)
{
    ScriptRun run(out, errors, host, name, &in == &std::cin);
    std::string line;
    std::string readError;
    while (vxhost::readScriptLine(in, line, readError))
        run.runLine(line);
    if (!readError.empty())
        run.readFailed(readError);
    return run.failures();
}

} // namespace vxdesktop
