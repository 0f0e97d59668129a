#include "vxdesktop/script.h"

#include "vxhost/host_messages.h"

#include <algorithm>
#include <cerrno>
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
    out << "library " << library.result.text << "\n";
    for (const ListedObject& object : listObjects(host)) {
        if (object.name.empty()) {
            out << "object " << object.id << " (no name: made by the library's methods)\n";
            continue;
        }
        out << "object " << object.id << " " << object.name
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
    out << "library " << library.result.text << "\n";
    out << "functions (call 0 ID ...)\n";
    printMembers(host, out, 0);
    for (const ListedObject& object : listObjects(host)) {
        out << "object " << object.id << " " << (object.name.empty() ? "(no name)" : object.name) << "\n";
        printMembers(host, out, object.id);
    }
}

int runScript(std::istream& in, std::ostream& out, std::ostream& errors, DesktopHost& host, const std::string& name)
{
    int failures = 0;
    qlong lastObject = 0;
    // Names the script gave objects ("name NAME"), standing for their keys.
    std::map<std::string, qlong> objectNames;
    OfferedIds offered(host);
    std::string line;
    int lineNumber = 0;
    std::string readError;
    while (vxhost::readScriptLine(in, line, readError)) {
        ++lineNumber;
        std::vector<Word> words;
        std::string error;
        auto fail = [&](const std::string& why) {
            errors << vxhost::scriptError(name, lineNumber, why) << "\n";
            ++failures;
        };
        if (!splitLine(line, words, error)) {
            fail(error);
            continue;
        }
        if (words.empty() || words[0].text[0] == '#')
            continue;
        const std::string& command = words[0].text;
        auto number = [&](size_t i, long long fallback, bool& ok) -> long long {
            if (i >= words.size())
                return fallback;
            long long value = 0;
            if (!parseNumber(words[i].text, value)) {
                ok = false;
                return 0;
            }
            return value;
        };
        // An object the host made, or 0 for the library's own functions
        // where `allowLibrary` says so. An unknown key is an error.
        bool unknownObject = false;
        std::string unknownArgument;
        auto objectKey = [&](size_t i, bool& ok, bool allowLibrary = false) -> qlong {
            qlong key = 0;
            const auto named = i < words.size() ? objectNames.find(words[i].text) : objectNames.end();
            if (i < words.size() && words[i].text == "last")
                key = lastObject;
            else if (named != objectNames.end())
                key = named->second;
            else
                key = static_cast<qlong>(number(i, 0, ok));
            if (ok && !host.object(key)
                && !(allowLibrary && key == 0 && !(i < words.size() && words[i].text == "last"))) {
                ok = false;
                unknownObject = true;
            }
            return key;
        };
        // An argument: a quoted text, a number, or object:OBJ, the object of
        // that key or name (or last) as an object value; anything else is a
        // text.
        auto argument = [&](size_t i) {
            long long value = 0;
            if (!words[i].quoted && parseNumber(words[i].text, value))
                return Argument::ofInteger(static_cast<qlong>(value));
            constexpr std::string_view kObject = "object:";
            if (!words[i].quoted && words[i].text.compare(0, kObject.size(), kObject) == 0) {
                const std::string which = words[i].text.substr(kObject.size());
                const auto named = objectNames.find(which);
                qlong key = 0;
                if (which == "last")
                    key = lastObject;
                else if (named != objectNames.end())
                    key = named->second;
                else if (parseNumber(which, value))
                    key = static_cast<qlong>(value);
                if (!host.object(key)) {
                    unknownArgument = which;
                    return Argument {};
                }
                return Argument::ofObject(key);
            }
            return Argument::ofText(words[i].text);
        };
        // A method or property the object's class does not list is refused
        // before it is sent: the external would answer it with nothing.
        auto offers = [&](qlong key, bool method, long long id) {
            const Object* object = host.object(key);
            if (offered.offers(object ? object->compId : 0, method, static_cast<qlong>(id)))
                return true;
            fail("object " + vxhost::quoted(words[1].text) + " has no " + (method ? "method " : "property ")
                + std::to_string(id) + " (\"methods\" lists the ids of its class)");
            return false;
        };
        bool ok = true;
        if (command == "load" || command == "unload")
            offered.clear();
        if (command == "load" && words.size() == 2) {
            if (!host.load(words[1].text, &error))
                fail(error);
            else
                out << "loaded " << words[1].text << "\n";
        } else if (command == "folder" && words.size() == 2) {
            host.setHostFolder(words[1].text);
        } else if (command == "separator" && words.size() == 3) {
            const long long n = number(1, 0, ok);
            if (ok)
                host.setSeparator(static_cast<int>(n), words[2].text);
        } else if (command == "calculation" && words.size() == 4 && words[2].text == "=") {
            host.setCalculation(words[1].text, words[3].text);
        } else if (command == "variable" && (words.size() == 4 || (words.size() == 3 && words[2].text == "null"))) {
            // A typed host variable for bind references and value information.
            const std::string& kind = words[2].text;
            const std::string value = words.size() == 4 ? words[3].text : std::string();
            Argument typed;
            long long n = 0;
            if (kind == "text") {
                typed = Argument::ofText(value);
            } else if (kind == "integer" && parseNumber(value, n)) {
                typed = Argument::ofInteger(static_cast<qlong>(n));
            } else if (kind == "number") {
                typed = Argument::ofNumber(value);
            } else if (kind == "date") {
                typed = Argument::ofDate(value);
            } else if (kind == "boolean") {
                typed = Argument::ofBoolean(value == "true" || value == "1");
            } else if (kind == "null" && (value.empty() || parseNumber(value, n))) {
                typed = Argument::ofNull(value.empty() ? 21 : static_cast<qlong>(n));
            } else {
                fail("unknown variable kind " + vxhost::quoted(kind));
                continue;
            }
            if (!host.setVariable(words[1].text, typed))
                fail("variable " + vxhost::quoted(words[1].text) + " could not be set");
        } else if (command == "java" && words.size() >= 3) {
            std::vector<std::string> options;
            for (size_t i = 3; i < words.size(); ++i)
                options.push_back(words[i].text);
            if (!host.startJava(words[1].text, words[2].text, options, &error))
                fail(error);
            else
                out << "java session " << host.javaSession() << "\n";
        } else if (command == "library" && words.size() == 2) {
            const long long id = number(1, 0, ok);
            if (ok)
                host.setLibraryId(static_cast<qlong>(id));
        } else if (command == "libraries" && words.size() == 1) {
            // The library walk: +0 from 0 on, as the external sets it,
            // until it answers 0. A zero character prints as "|".
            qlong id = 0;
            for (int step = 0; step < 10000; ++step) {
                host.setLibraryId(id);
                const Reply reply = host.send(ECM_GETCOMPLIBINFO);
                std::string text = reply.result.text;
                for (char& c : text)
                    c = c == '\0' ? '|' : c;
                out << "library " << id << " answer " << reply.answer;
                if (reply.answer)
                    out << " next " << reply.libraryId << " " << text;
                out << "\n";
                if (!reply.answer || reply.libraryId == id)
                    break;
                id = reply.libraryId;
            }
            host.setLibraryId(0);
        } else if (command == "design" && words.size() == 2) {
            host.setDesignMode(words[1].text == "on");
        } else if (command == "send" && words.size() >= 2) {
            const long long message = number(1, 0, ok);
            const long long wParam = number(2, 0, ok);
            const long long lParam = number(3, 0, ok);
            std::vector<Argument> arguments;
            for (size_t i = 4; i < words.size(); ++i)
                arguments.push_back(argument(i));
            if (ok && unknownArgument.empty()) {
                printReply(out,
                    host.send(static_cast<qulong>(message), static_cast<qulong>(wParam), static_cast<qlong>(lParam), 0,
                        arguments));
            }
        } else if (command == "create" && words.size() >= 2) {
            const long long compId = number(1, 0, ok);
            const long long width = number(2, 0, ok);
            const long long height = number(3, 0, ok);
            if (ok && !host.loaded()) {
                fail("create: no library loaded (\"load LIBRARY\" first)");
            } else if (ok) {
                lastObject
                    = host.createObject(static_cast<qlong>(compId), static_cast<int>(width), static_cast<int>(height));
                // A refusal says why when the library's listing tells:
                // the classes it offers (the listing of the moment, as a
                // connect or the Java bridge add classes).
                const std::vector<ListedObject> classes = lastObject ? std::vector<ListedObject>() : listObjects(host);
                const bool listed = std::any_of(classes.begin(), classes.end(),
                    [compId](const ListedObject& object) { return object.id == static_cast<qlong>(compId); });
                if (lastObject)
                    out << "object " << lastObject << "\n";
                else if (!classes.empty() && !listed)
                    fail("create: the library has no class " + std::to_string(compId)
                        + " (\"objects\" lists its classes)");
                else
                    fail("the external refused the object");
            }
        } else if (command == "name" && words.size() == 2) {
            // A name for the object made last, usable wherever a key is.
            long long unused = 0;
            const std::string& given = words[1].text;
            if (given == "last" || parseNumber(given, unused) || given.find(':') != std::string::npos)
                fail("name needs a word that is not a number, \"last\" or has a ':': " + vxhost::quoted(given));
            else if (!host.object(lastObject))
                fail("name " + vxhost::quoted(given) + ": no object made yet");
            else
                objectNames[given] = lastObject;
        } else if (command == "set" && words.size() == 4) {
            const qlong key = objectKey(1, ok, true);
            const long long id = number(2, 0, ok);
            const Argument value = argument(3);
            if (ok && unknownArgument.empty() && offers(key, false, id))
                printReply(out, host.setProperty(key, static_cast<qlong>(id), value));
        } else if (command == "get" && words.size() == 3) {
            const qlong key = objectKey(1, ok, true);
            const long long id = number(2, 0, ok);
            if (ok && offers(key, false, id))
                printReply(out, host.getProperty(key, static_cast<qlong>(id)));
        } else if (command == "call" && words.size() >= 3) {
            const qlong key = objectKey(1, ok, true);
            const long long id = number(2, 0, ok);
            std::vector<Argument> arguments;
            for (size_t i = 3; i < words.size(); ++i)
                arguments.push_back(argument(i));
            if (ok && unknownArgument.empty() && offers(key, true, id)) {
                const Reply reply = host.callMethod(key, static_cast<qlong>(id), arguments);
                printReply(out, reply);
                // An object the call answered (made through the host) is
                // the object made last.
                if (reply.result.type == 38 && host.object(reply.result.number))
                    lastObject = reply.result.number;
            }
        } else if (command == "message" && words.size() >= 3) {
            const qlong key = objectKey(1, ok);
            const long long message = number(2, 0, ok);
            const long long wParam = number(3, 0, ok);
            const long long lParam = number(4, 0, ok);
            if (ok) {
                out << "answer "
                    << host.sendWindowMessage(key, static_cast<unsigned>(message), static_cast<uintptr_t>(wParam),
                           static_cast<intptr_t>(lParam))
                    << "\n";
            }
        } else if (command == "move" && words.size() == 6) {
            const qlong key = objectKey(1, ok);
            const long long x = number(2, 0, ok);
            const long long y = number(3, 0, ok);
            const long long width = number(4, 0, ok);
            const long long height = number(5, 0, ok);
            if (ok
                && !host.moveObject(
                    key, static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height)))
                fail("the object has no window to move");
            else if (ok)
                out << "moved " << width << " " << height << "\n";
        } else if (command == "click" && words.size() == 4) {
            const qlong key = objectKey(1, ok);
            const long long x = number(2, 0, ok);
            const long long y = number(3, 0, ok);
            if (ok)
                host.click(key, static_cast<int>(x), static_cast<int>(y));
        } else if (command == "snapshot" && words.size() == 3) {
            const qlong key = objectKey(1, ok);
            // Writing over the script would destroy the lines still to run.
            errno = 0;
            if (ok && !name.empty() && vxhost::sameFile(words[2].text, name))
                fail("snapshot: the output " + words[2].text + " is this script: give another file");
            else if (ok && !host.object(key)->window)
                fail("snapshot: object " + vxhost::quoted(words[1].text)
                    + " has no window (create it with a WIDTH and HEIGHT)");
            else if (ok && !host.snapshot(key, words[2].text))
                fail("cannot write the snapshot " + words[2].text + ": " + vxhost::errnoWords(errno ? errno : EIO));
            else if (ok)
                out << "wrote " << words[2].text << "\n";
        } else if (command == "destroy" && words.size() == 2) {
            const qlong key = objectKey(1, ok);
            if (ok)
                host.destroyObject(key);
        } else if (command == "events" && words.size() == 1) {
            if (const size_t dropped = host.droppedEvents())
                out << "events dropped " << dropped << "\n";
            for (const HostEvent& e : host.events())
                out << "event " << e.kind << " " << e.number << " " << e.text << "\n";
            host.clearEvents();
        } else if (command == "unload" && words.size() == 1) {
            host.unload();
        } else if (command == "resident" && words.size() == 1) {
            out << "resident " << vxhost::residentKibibytes() << "\n";
        } else if ((command == "objects" || command == "methods") && words.size() == 1) {
            if (!host.loaded())
                fail("no library loaded");
            else if (command == "objects")
                printObjects(host, out);
            else
                printMethods(host, out);
        } else {
            fail("unknown command or wrong arguments: " + vxhost::quoted(command));
            continue;
        }
        if (unknownObject)
            fail("no object " + vxhost::quoted(words[1].text)
                + ": create one first (\"last\" is the object created last)");
        else if (!unknownArgument.empty())
            fail(std::string("no object ")
                     .append(vxhost::quoted(unknownArgument))
                     .append(" for the argument object:")
                     .append(vxhost::quoted(unknownArgument)));
        else if (!ok)
            fail("a number was expected");
    }
    if (!readError.empty()) {
        errors << vxhost::scriptError(name, lineNumber + 1, "cannot read the script: " + readError) << "\n";
        ++failures;
    }
    return failures;
}

} // namespace vxdesktop
