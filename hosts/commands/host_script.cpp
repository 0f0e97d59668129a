#include "command_host/host_script.h"

#include "vxhost/host_messages.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ostream>

namespace cmdhost {

namespace {

bool setFieldFrom(CommandHost& host, const std::string& assignment, std::ostream& err)
{
    std::string name;
    HostValue value;
    std::string why;
    if (!parseFieldAssignment(assignment, name, value, why)) {
        err << "field: " << why << "\n";
        return false;
    }
    host.setField(name, std::move(value));
    return true;
}

bool addListLine(CommandHost& host, const std::vector<std::string>& words, std::ostream& err)
{
    const HostValue* list = host.field(words[1]);
    if (list == nullptr || list->kind != HostValue::Kind::List || !list->list) {
        err << "line: " << vxhost::quoted(words[1]) << " is no list\n";
        return false;
    }
    if (words.size() - 2 > list->list->columns.size()) {
        err << "line: " << vxhost::quoted(words[1]) << " has " << list->list->columns.size() << " columns, got "
            << words.size() - 2 << " values\n";
        return false;
    }
    std::vector<HostValue> line;
    for (size_t index = 2; index < words.size(); ++index) {
        HostValue value;
        if (!parseHostValue(words[index], value) || value.kind == HostValue::Kind::List) {
            err << "line: malformed value \"" << vxhost::printable(words[index], vxhost::kQuotedBytes) << "\"\n";
            return false;
        }
        line.push_back(std::move(value));
    }
    // Cells left out are empty texts.
    line.resize(list->list->columns.size());
    list->list->lines.push_back(std::move(line));
    return true;
}

// A script line's number, which must lie in low..high: a word that is no
// number, or one past the range, is refused quoting it as given, never cut
// to its low bits (`message 65537` would send message 1).
bool numberIn(const std::string& word, long low, long high, const char* what, long& value, std::ostream& err)
{
    char* end = nullptr;
    errno = 0;
    value = word.empty() ? 0 : std::strtol(word.c_str(), &end, 10);
    if (word.empty() || end == nullptr || *end != 0) {
        err << what << ": a number was expected, got " << vxhost::quoted(word) << "\n";
        return false;
    }
    if (errno == ERANGE || value < low || value > high) {
        err << what << ": " << vxhost::quoted(word) << " is past the range " << low << " to " << high << "\n";
        return false;
    }
    return true;
}

// How many arguments an entry takes, from its text: "name(a, b [,c [,d]])"
// takes two to four; "..." among them takes any number more; a flag named
// with a '?' ("dialog?") is optional, and so is every name after it. Field
// names in quotes at the end of the needed ones ("(sessIDFld, 'errorFld')")
// do not count as needed: an external may take a call without them (a new
// session writes no error field when none is named), and its answer then
// decides. Answers false when the text names no arguments at all (no
// parentheses).
struct ArgumentRange {
    size_t least = 0;
    size_t most = 0; // SIZE_MAX: no limit
    std::string names;
};

bool argumentRangeOf(const std::string& entryText, ArgumentRange& range)
{
    const size_t open = entryText.find('(');
    const size_t close = entryText.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    range.names = entryText.substr(open + 1, close - open - 1);
    bool optional = false;
    bool name = false;
    char first = 0;
    char last = 0;
    auto endName = [&] {
        if (!name)
            return;
        ++range.most;
        optional = optional || last == '?';
        if (!optional && first != '\'')
            range.least = range.most;
        name = false;
    };
    for (char c : range.names) {
        if (c == '[') {
            endName();
            optional = true;
        } else if (c == ',' || c == ']') {
            endName();
        } else if (c != ' ' && c != '\t') {
            if (!name)
                first = c;
            name = true;
            last = c;
        }
    }
    endName();
    // "..": any number more (it counted as a name above).
    if (range.names.find("..") != std::string::npos) {
        range.most = SIZE_MAX;
        if (range.least > 0 && range.names.find('[') == std::string::npos)
            --range.least;
    }
    return true;
}

void printInfo(const CommandHost& host, std::ostream& out)
{
    const LibraryInfo& info = host.info();
    out << "kind " << info.kind << " first " << info.firstId << " entries " << info.entries.size() << " export "
        << info.entryName << "\n";
    for (size_t index = 0; index < info.entries.size(); ++index)
        out << "  " << index + 1 << " " << info.entries[index].text << "\n";
}

// What a status of the mail external (entry XPOSTWRIGHT) means: its own
// numbers above 100 and the mail system's below. Empty for other statuses
// and other externals, whose numbers mean other things.
std::string statusWords(const LibraryInfo& info, double status)
{
    if (info.entryName != "XPOSTWRIGHT")
        return {};
    struct Entry {
        int status;
        const char* words;
    };
    static constexpr Entry kMail[] = {
        { 1, "cancelled by the user" },
        { 2, "the mail system failed" },
        { 3, "the logon failed, no such profile or a login the server refused" },
        { 4, "the disk is full" },
        { 5, "out of memory" },
        { 6, "access denied" },
        { 8, "too many sessions" },
        { 9, "too many files" },
        { 10, "too many recipients" },
        { 11, "an enclosure was not found" },
        { 12, "an enclosure could not be opened" },
        { 13, "an enclosure could not be written" },
        { 14, "an unknown recipient" },
        { 15, "a bad recipient type" },
        { 16, "no messages" },
        { 17, "no such message" },
        { 18, "the text is too large" },
        { 19, "no such session" },
        { 20, "the type is not supported" },
        { 21, "an ambiguous recipient" },
        { 22, "the message is in use" },
        { 23,
            "a network failure, the mail server could not be reached or refused the connection, TLS or the "
            "message" },
        { 24, "invalid edit fields" },
        { 25, "invalid recipients" },
        { 26, "not supported" },
        { 101, "no mail session, not logged on or the mail library could not be loaded" },
        { 102, "out of memory" },
        { 103, "a parameter is missing" },
        { 104, "no such field" },
    };
    for (const Entry& entry : kMail)
        if (static_cast<double>(entry.status) == status)
            return entry.words;
    return {};
}

} // namespace

bool parseFieldAssignment(const std::string& assignment, std::string& name, HostValue& value, std::string& why)
{
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
        why = "expected NAME=VALUE, got \"" + vxhost::printable(assignment, vxhost::kQuotedBytes) + "\"";
        return false;
    }
    if (!parseHostValue(assignment.substr(equals + 1), value)) {
        why = "malformed value in \"" + vxhost::printable(assignment, vxhost::kQuotedBytes) + "\"";
        return false;
    }
    name = assignment.substr(0, equals);
    return true;
}

bool runHostCommand(
    CommandHost& host, const std::vector<std::string>& words, std::ostream& out, std::ostream& err, bool* callFailed)
{
    if (words.empty())
        return true;
    const std::string& command = words[0];
    auto needLibrary = [&]() {
        if (!host.loaded())
            err << vxhost::quoted(command) << ": no library loaded\n";
        return host.loaded();
    };
    if (command == "load" && words.size() == 2) {
        if (!host.load(words[1])) {
            err << host.error() << "\n";
            return false;
        }
        return true;
    }
    if (command == "unload" && words.size() == 1) {
        host.unload();
        return true;
    }
    if (command == "resident" && words.size() == 1) {
        out << "resident " << vxhost::residentKibibytes() << "\n";
        return true;
    }
    if (command == "info" && words.size() == 1) {
        if (!needLibrary())
            return false;
        printInfo(host, out);
        return true;
    }
    if (command == "field" && words.size() == 2)
        return setFieldFrom(host, words[1], err);
    if (command == "line" && words.size() >= 2)
        return addListLine(host, words, err);
    if (command == "print" && words.size() == 2) {
        const HostValue* value = host.field(words[1]);
        out << "field " << vxhost::printableName(words[1]) << " "
            << (value ? value->describe() : std::string("missing")) << "\n";
        return true;
    }
    if (command == "message" && words.size() == 2) {
        if (!needLibrary())
            return false;
        long message = 0;
        if (!numberIn(words[1], INT16_MIN, INT16_MAX, "message", message, err))
            return false;
        host.sendMessage(static_cast<int16_t>(message));
        return true;
    }
    if (command == "describe" && words.size() == 3) {
        if (!needLibrary())
            return false;
        const int number = host.entryNumber(words[1]);
        const size_t entryCount = host.info().entries.size();
        if (number <= 0 || static_cast<size_t>(number) > entryCount) {
            err << "describe: no entry " << vxhost::quoted(words[1]) << ": the library has " << entryCount
                << (entryCount == 1 ? " entry" : " entries") << "\n";
            return false;
        }
        // The kind goes to the external in 16 bits.
        long kind = 0;
        if (!numberIn(words[2], INT16_MIN, UINT16_MAX, "describe", kind, err))
            return false;
        out << "answer \"" << host.describe(number, static_cast<int>(kind)) << "\"\n";
        return true;
    }
    if (command == "call" && words.size() >= 2) {
        if (!needLibrary())
            return false;
        const int number = host.entryNumber(words[1]);
        if (number == 0) {
            err << "call: no entry " << vxhost::quoted(words[1]) << "\n";
            return false;
        }
        // A number past the last entry reaches no entry of the external.
        const size_t entryCount = host.info().entries.size();
        if (number < 0 || static_cast<size_t>(number) > entryCount) {
            err << "call: no entry " << vxhost::quoted(words[1]) << ": the library has " << entryCount
                << (entryCount == 1 ? " entry" : " entries") << "\n";
            if (callFailed)
                *callFailed = true;
            return false;
        }
        // The arguments the entry's text names, for the messages: the texts
        // are not exact counts (some entries take more, some fewer), so
        // what the external did with the arguments decides.
        ArgumentRange range;
        const size_t given = words.size() - 2;
        const std::vector<ExternalEntry>& entries = host.info().entries;
        const bool named = number >= 1 && static_cast<size_t>(number) <= entries.size()
            && argumentRangeOf(entries[static_cast<size_t>(number) - 1].text, range);
        const std::string names = named ? " (it names " + range.names + ")" : std::string();
        std::vector<CallParameter> parameters;
        for (size_t index = 2; index < words.size(); ++index) {
            if (words[index].size() > 1 && words[index][0] == '@') {
                // A field passed by reference is one the host has: a
                // missing one would reach the external as an empty text.
                const std::string name = words[index].substr(1);
                if (!host.field(name)) {
                    err << "call: no field " << vxhost::quoted(name) << " for the argument @" << vxhost::quoted(name)
                        << " (give it first: field " << vxhost::quoted(name) << "=VALUE, or --field)\n";
                    return false;
                }
                parameters.push_back(CallParameter::field(name));
                continue;
            }
            HostValue value;
            if (!parseHostValue(words[index], value)) {
                err << "call: malformed value \"" << vxhost::printable(words[index], vxhost::kQuotedBytes) << "\"\n";
                return false;
            }
            parameters.push_back(CallParameter::value(std::move(value)));
        }
        // Fewer arguments than the text names as needed: a warning, and the
        // external is called with what was given, as a method may call it;
        // its own answer to the short call (a status, or nothing) is shown.
        if (named && given < range.least)
            err << "call: " << vxhost::quoted(words[1]) << " needs " << range.least
                << (range.least == 1 ? " argument, " : " arguments, ") << given << " given" << names << "\n";
        const CallOutcome outcome = host.call(number, parameters);
        if (outcome.failed) {
            err << "run failed: the external called back from another thread\n";
            return false;
        }
        if (outcome.status)
            out << "status " << outcome.status->describe() << "\n";
        if (outcome.result)
            out << "result " << outcome.result->describe() << "\n";
        for (const std::string& name : outcome.changedFields)
            out << "field " << name << " " << host.field(name)->describe() << "\n";
        if (!outcome.status && !outcome.result && outcome.changedFields.empty())
            out << "nothing written\n";
        // A status other than 0 is a failed call; an external that sets
        // none (Quillmonger) fails only on its arguments below.
        const auto failedCall = [&](const std::string& why) {
            err << "call: " << vxhost::quoted(words[1]) << " " << why << names << "\n";
            if (callFailed)
                *callFailed = true;
            return false;
        };
        const auto count = [](size_t amount, const char* one, const char* many) {
            return std::to_string(amount) + (amount == 1 ? one : many);
        };
        if (outcome.status && outcome.status->kind == HostValue::Kind::Number && outcome.status->number != 0) {
            const double status = outcome.status->number;
            const std::string shown = status == static_cast<double>(static_cast<long long>(status))
                ? std::to_string(static_cast<long long>(status))
                : outcome.status->describe();
            if (status == 3)
                return failedCall("answered status 3, parameters missing or invalid: "
                    + count(given, " argument", " arguments") + " given");
            const std::string meaning = statusWords(host.info(), status);
            return failedCall("failed with status " + shown + (meaning.empty() ? std::string() : ": " + meaning));
        }
        if (static_cast<size_t>(outcome.highestArgumentAsked) > given)
            return failedCall("asked for argument " + std::to_string(outcome.highestArgumentAsked) + ", but "
                + count(given, " was", " were") + " given");
        for (size_t index = 0; index < outcome.argumentsUsed.size(); ++index) {
            if (!outcome.argumentsUsed[index])
                return failedCall("did not use argument " + std::to_string(index + 1) + " ("
                    + vxhost::quoted(words[index + 2]) + "): " + count(given, " was", " were") + " given");
        }
        return true;
    }
    err << "unknown command or wrong arguments: " << vxhost::quoted(command) << "\n";
    return false;
}

bool splitScriptLine(const std::string& line, std::vector<std::string>& words)
{
    words.clear();
    size_t index = 0;
    while (index < line.size()) {
        while (index < line.size() && (line[index] == ' ' || line[index] == '\t' || line[index] == '\r'))
            ++index;
        if (index >= line.size())
            break;
        std::string word;
        while (index < line.size() && line[index] != ' ' && line[index] != '\t' && line[index] != '\r') {
            if (line[index] != '"') {
                word += line[index++];
                continue;
            }
            ++index;
            bool closed = false;
            while (index < line.size()) {
                const char character = line[index++];
                if (character == '"') {
                    closed = true;
                    break;
                }
                if (character != '\\' || index >= line.size()) {
                    word += character;
                    continue;
                }
                const char escaped = line[index++];
                switch (escaped) {
                case 'n':
                    word += '\n';
                    break;
                case 'r':
                    word += '\r';
                    break;
                case 't':
                    word += '\t';
                    break;
                case 'x':
                    if (index + 2 <= line.size()) {
                        word += static_cast<char>(std::strtol(line.substr(index, 2).c_str(), nullptr, 16));
                        index += 2;
                    }
                    break;
                default:
                    word += escaped;
                    break;
                }
            }
            if (!closed)
                return false;
        }
        words.push_back(word);
    }
    return true;
}

} // namespace cmdhost
