#include "method_assembler.h"

#include "method_codes.h"
#include "notation_path.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

namespace methodasm {

namespace {

constexpr uint8_t kEndTag = 0xE0;
constexpr uint8_t kTagAbsent = 0x27; // kind 1, stored type 7: an empty column, as the row writer writes it
constexpr uint8_t kTagInteger = 0x64; // fixed-size value, stored type 4
constexpr uint8_t kTagIntegerZero = 0x24; // kind 1: empty, or the integer 0
constexpr uint8_t kTagIntegerOne = 0xC4; // kind 6: the integer 1
constexpr uint8_t kTagBinary = 0x8C; // variable-size value, stored type 12
constexpr uint8_t kTagCalculation = 0x93; // variable-size value, stored type 19 (a calculation column)
constexpr uint16_t kKindCalculation = 1;
constexpr uint16_t kKindValueList = 62;
constexpr uint16_t kKindTextWithCalculations = 0;

void putBig(Bytes& out, uint32_t value, int count)
{
    for (int shift = (count - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void putCompactLength(Bytes& out, size_t length)
{
    if (length <= 253) {
        out.push_back(static_cast<uint8_t>(length));
    } else if (length <= 0xFFFF) {
        out.push_back(254);
        putBig(out, static_cast<uint32_t>(length), 2);
    } else {
        out.push_back(255);
        putBig(out, static_cast<uint32_t>(length), 4);
    }
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool startsWithWord(std::string_view text, std::string_view phrase, std::string_view& rest)
{
    if (text.size() < phrase.size())
        return false;
    for (size_t i = 0; i < phrase.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(phrase[i])))
            return false;
    }
    if (text.size() > phrase.size() && !std::isspace(static_cast<unsigned char>(text[phrase.size()])))
        return false;
    rest = trim(text.substr(phrase.size()));
    return true;
}

bool parseNumber(std::string_view text, long& out)
{
    if (text.empty() || text.size() > 10)
        return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Splits at top-level commas (outside quotes and parentheses).
std::vector<std::string_view> splitList(std::string_view text)
{
    std::vector<std::string_view> parts;
    int depth = 0;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && c == '(')
            ++depth;
        else if (!quoted && c == ')')
            --depth;
        else if (!quoted && depth == 0 && c == ',') {
            parts.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(trim(text.substr(start)));
    return parts;
}

// Finds a keyword (surrounded by blanks) at the top level.
size_t findKeyword(std::string_view text, std::string_view keyword)
{
    bool quoted = false;
    for (size_t i = 0; i + keyword.size() <= text.size(); ++i) {
        if (text[i] == '\'')
            quoted = !quoted;
        if (quoted || i == 0 || !std::isspace(static_cast<unsigned char>(text[i - 1])))
            continue;
        std::string_view rest;
        if (startsWithWord(text.substr(i), keyword, rest))
            return i;
    }
    return std::string_view::npos;
}

bool calculationColumn(std::string_view text, Bytes& column, std::string& error, int level)
{
    Bytes stream;
    if (!compileCalculation(text, stream, error, level))
        return false;
    column = rawParameter(kKindCalculation, stream);
    return true;
}

// Text with calculations in square brackets (kind 0): the text's bytes,
// each "[calc]" as "[", the calculation's stream and "]" (which ends it),
// "[[" for a bracket of the text.
bool textWithCalculations(std::string_view text, Bytes& column, std::string& error, int level)
{
    Bytes bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '[') {
            bytes.push_back(static_cast<uint8_t>(text[i]));
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '[') {
            bytes.push_back('[');
            bytes.push_back('[');
            ++i;
            continue;
        }
        // The calculation runs to the bracket that closes it, outside quotes.
        size_t end = i + 1;
        int depth = 0;
        bool quoted = false;
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (c == '\'')
                quoted = !quoted;
            else if (!quoted && c == '[')
                ++depth;
            else if (!quoted && c == ']' && depth-- == 0)
                break;
        }
        if (end >= text.size()) {
            error = "a calculation in text needs its ']'";
            return false;
        }
        Bytes stream;
        if (!compileCalculation(text.substr(i + 1, end - i - 1), stream, error, level))
            return false;
        bytes.push_back('[');
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        bytes.push_back(']');
        i = end;
    }
    column = rawParameter(kKindTextWithCalculations, bytes);
    return true;
}

// A value list of calculations.
bool calculationList(const std::vector<std::string_view>& parts, Bytes& column, std::string& error, int level,
    uint16_t kind = kKindValueList)
{
    std::vector<ListValue> values;
    for (std::string_view part : parts) {
        Bytes stream;
        if (!compileCalculation(part, stream, error, level))
            return false;
        values.push_back({ static_cast<uint8_t>(kKindCalculation), stream });
    }
    column = rawParameter(kind, valueList(values));
    return true;
}

Bytes parameterRow(const Bytes& column1, const Bytes& reference = {})
{
    std::vector<Cell> cells;
    cells.push_back(column1.empty() ? Cell::empty() : Cell::binary(column1));
    cells.push_back(Cell::empty());
    if (!reference.empty())
        cells.push_back(Cell::binary(reference));
    return packRow(cells);
}

void appendRecord(Bytes& out, uint16_t command, const Bytes& data)
{
    const Bytes record = commandRecord(command, data);
    out.insert(out.end(), record.begin(), record.end());
}

// "options n[, n]": bit n - 1 for each n from 1 to 32.
bool parseOptions(std::string_view list, int32_t& options, std::string& error)
{
    for (std::string_view option : splitList(list)) {
        long n = 0;
        if (!parseNumber(option, n) || n < 1 || n > 32) {
            error = "options are numbers from 1 to 32";
            return false;
        }
        options |= static_cast<int32_t>(1u << (n - 1));
    }
    return true;
}

// One kind of statement of method text: the phrase that starts it, the
// command it writes and how its record is made from the rest of the line.
// The assembler answers true when the record is written, false with an
// error, and nothing when the line is not of this kind after all (a longer
// phrase or another form follows), so that the next kind is tried.
struct Statement;
using StatementAssembler = std::optional<bool> (*)(
    const Statement& statement, std::string_view rest, Bytes& out, std::string& error, int level);
struct Statement {
    std::string_view phrase;
    uint16_t number;
    StatementAssembler assemble;
};

// Calculate <target> as <calc>.
std::optional<bool> assembleCalculate(
    const Statement& statement, std::string_view rest, Bytes& out, std::string& error, int level)
{
    const size_t as = findKeyword(rest, "as");
    if (as == std::string_view::npos) {
        error = "Calculate needs 'as'";
        return false;
    }
    Bytes variable;
    Bytes column;
    const std::string_view target = trim(rest.substr(0, as));
    if (!calculationColumn(trim(rest.substr(as + 2)), column, error, level))
        return false;
    if (target.find('(') != std::string_view::npos && target.front() != '~') {
        // A target given as a calculation (concatenateItem(...)): no first
        // reference, the calculation in column 5.
        Bytes column5;
        if (!calculationColumn(target, column5, error, level))
            return false;
        const std::vector<Cell> cells { Cell::binary(column), Cell::empty(), Cell::empty(), Cell::empty(),
            Cell::calculation(column5) };
        appendRecord(out, statement.number, packRow(cells));
        return true;
    }
    if (!compileVariable(target, variable, error, level))
        return false;
    appendRecord(out, statement.number, parameterRow(column, variable));
    return true;
}

// Set reference <variable> to <calc>: column 1 the calculation that gives
// the item, column 3 the variable.
std::optional<bool> assembleSetReference(
    const Statement& statement, std::string_view rest, Bytes& out, std::string& error, int level)
{
    const size_t to = findKeyword(rest, "to");
    if (to == std::string_view::npos) {
        error = "Set reference needs 'to'";
        return false;
    }
    Bytes variable;
    Bytes column;
    if (!compileVariable(trim(rest.substr(0, to)), variable, error, level)
        || !calculationColumn(trim(rest.substr(to + 2)), column, error, level))
        return false;
    appendRecord(out, statement.number, parameterRow(column, variable));
    return true;
}

// For <variable> from <calc> to <calc> [step <calc>] [kind <n>].
std::optional<bool> assembleFor(
    const Statement& statement, std::string_view rest, Bytes& out, std::string& error, int level)
{
    const size_t from = findKeyword(rest, "from");
    const size_t to = findKeyword(rest, "to");
    if (from == std::string_view::npos || to == std::string_view::npos || to < from) {
        error = "For needs 'from' and 'to'";
        return false;
    }
    // "kind <n>" at the end: column 1 of that kind; a kind other than 62
    // carries a value before the start, end and step.
    long kind = kKindValueList;
    const size_t kindAt = findKeyword(rest, "kind");
    if (kindAt != std::string_view::npos) {
        if (!parseNumber(trim(rest.substr(kindAt + 4)), kind) || kind < 0 || kind > 0xFFFF) {
            error = "For kind is a number from 0 to 65535";
            return false;
        }
        rest = trim(rest.substr(0, kindAt));
    }
    const size_t step = findKeyword(rest, "step");
    std::vector<std::string_view> parts;
    if (kind != kKindValueList)
        parts.push_back("''");
    parts.push_back(trim(rest.substr(from + 4, to - from - 4)));
    if (step == std::string_view::npos) {
        parts.push_back(trim(rest.substr(to + 2)));
    } else {
        parts.push_back(trim(rest.substr(to + 2, step - to - 2)));
        parts.push_back(trim(rest.substr(step + 4)));
    }
    Bytes variable;
    Bytes column;
    if (!compileVariable(trim(rest.substr(0, from)), variable, error, level)
        || !calculationList(parts, column, error, level, static_cast<uint16_t>(kind)))
        return false;
    appendRecord(out, statement.number, parameterRow(column, variable));
    return true;
}

// <message> <calc or: text <text>> [[binary] title <calc>] [options n[, n]].
std::optional<bool> assembleMessage(
    const Statement& statement, std::string_view rest, Bytes& out, std::string& error, int level)
{
    std::string_view text = rest;
    std::string_view title;
    int32_t options = 0;
    const size_t optionsAt = findKeyword(text, "options");
    if (optionsAt != std::string_view::npos) {
        if (!parseOptions(trim(text.substr(optionsAt + 7)), options, error))
            return false;
        text = trim(text.substr(0, optionsAt));
    }
    const size_t titleAt = findKeyword(text, "title");
    bool binaryTitle = false;
    if (titleAt != std::string_view::npos) {
        title = trim(text.substr(titleAt + 5));
        text = trim(text.substr(0, titleAt));
        // "binary title": the title in a binary column, which the executive
        // must take as absent.
        const std::string_view binaryWord = " binary";
        if (text.size() > binaryWord.size() && text.substr(text.size() - binaryWord.size()) == binaryWord) {
            binaryTitle = true;
            text = trim(text.substr(0, text.size() - binaryWord.size()));
        }
    }
    Bytes column1;
    std::string_view plain;
    if (startsWithWord(text, "text", plain)) {
        if (!textWithCalculations(plain, column1, error, level))
            return false;
    } else if (!calculationColumn(text, column1, error, level)) {
        return false;
    }
    std::vector<Cell> cells { Cell::binary(column1), Cell::number(options), Cell::empty(), Cell::empty() };
    if (!title.empty()) {
        Bytes column5;
        if (!calculationColumn(title, column5, error, level))
            return false;
        cells.push_back(binaryTitle ? Cell::binary(column5) : Cell::calculation(column5));
    }
    appendRecord(out, statement.number, packRow(cells));
    return true;
}

// On default: an empty record; with more on the line it is an On.
std::optional<bool> assembleOnDefault(const Statement& statement, std::string_view rest, Bytes& out, std::string&, int)
{
    if (!rest.empty())
        return std::nullopt;
    appendRecord(out, statement.number, {});
    return true;
}

// On <code or 'name'>[, ...]: column 1 is a value list of entries of type
// 43, byte 0 and a 16-bit code, or a length (255 and a 16-bit length above
// 254) and the name's bytes.
std::optional<bool> assembleOn(const Statement& statement, std::string_view rest, Bytes& out, std::string& error, int)
{
    std::vector<ListValue> entries;
    for (std::string_view part : splitList(rest)) {
        Bytes entry;
        long code = 0;
        if (part.size() >= 2 && part.front() == '\'' && part.back() == '\'') {
            const std::string_view name = part.substr(1, part.size() - 2);
            if (name.size() < 255) {
                entry.push_back(static_cast<uint8_t>(name.size()));
            } else {
                entry.push_back(255);
                putBig(entry, static_cast<uint32_t>(name.size()), 2);
            }
            entry.insert(entry.end(), name.begin(), name.end());
        } else if (parseNumber(part, code) && code >= 0 && code <= 0xFFFF) {
            entry.push_back(0);
            putBig(entry, static_cast<uint32_t>(code), 2);
        } else {
            error = "On takes event codes or 'names'";
            return false;
        }
        entries.push_back({ 43, entry });
    }
    if (entries.empty()) {
        error = "On needs an event";
        return false;
    }
    appendRecord(out, statement.number, parameterRow(rawParameter(kKindValueList, valueList(entries))));
    return true;
}

// Quit event handler [options n[, n]]: 1 discards the event, 2 passes it
// on.
std::optional<bool> assembleQuitEventHandler(
    const Statement& statement, std::string_view rest, Bytes& out, std::string& error, int)
{
    int32_t options = 0;
    std::string_view list;
    if (!rest.empty() && !startsWithWord(rest, "options", list)) {
        error = "Quit event handler takes options";
        return false;
    }
    if (!parseOptions(list, options, error))
        return false;
    appendRecord(out, statement.number, options ? packRow({ Cell::empty(), Cell::number(options) }) : Bytes {});
    return true;
}

// Do inherited [returns <variable>]: column 3 the variable.
std::optional<bool> assembleDoInherited(
    const Statement& statement, std::string_view rest, Bytes& out, std::string& error, int level)
{
    Bytes variable;
    std::string_view target;
    if (!rest.empty()) {
        if (!startsWithWord(rest, "returns", target) || !compileVariable(trim(target), variable, error, level)) {
            if (error.empty())
                error = "Do inherited takes 'returns <variable>'";
            return false;
        }
    }
    appendRecord(out, statement.number, variable.empty() ? Bytes {} : parameterRow({}, variable));
    return true;
}

// Do method of item <calc> [returns <variable>]: column 1 the calculation
// that gives the item, column 3 the variable.
std::optional<bool> assembleDoMethodOfItem(
    const Statement& statement, std::string_view rest, Bytes& out, std::string& error, int level)
{
    std::string_view item = rest;
    Bytes variable;
    const size_t returnsAt = findKeyword(item, "returns");
    if (returnsAt != std::string_view::npos) {
        if (!compileVariable(trim(item.substr(returnsAt + 7)), variable, error, level))
            return false;
        item = trim(item.substr(0, returnsAt));
    }
    Bytes column;
    if (!calculationColumn(item, column, error, level))
        return false;
    appendRecord(out, statement.number, parameterRow(column, variable));
    return true;
}

// The method reference of a Do method (type 44: 16-bit kind, then a 16-bit
// number or the name's bytes), or a calculation that gives the name.
bool methodReference(std::string_view target, long kind, std::vector<ListValue>& values, std::string& error, int level)
{
    Bytes reference;
    putBig(reference, static_cast<uint32_t>(kind), 2);
    long number = 0;
    if (target.front() == '\'' || target.front() == '(') {
        // A name given by a calculation (quoted text): its text names the
        // method, kind 0.
        Bytes stream;
        if (!compileCalculation(target, stream, error, level))
            return false;
        values.push_back({ static_cast<uint8_t>(kKindCalculation), stream });
        return true;
    }
    if (parseNumber(target, number)) {
        if (number < 1 || number > 0xFFFF) {
            error = "method numbers are 1 to 65535";
            return false;
        }
        putBig(reference, static_cast<uint32_t>(number), 2);
    } else {
        // A name of two bytes would read as a number.
        if (target.size() == 2) {
            error = "method names have more than two characters";
            return false;
        }
        reference.insert(reference.end(), target.begin(), target.end());
    }
    values.push_back({ 44, reference });
    return true;
}

// Do method <name or number> [kind <k>] [with <calc>, ...] [returns
// <variable>]: column 1 a value list whose first value is the method
// reference, then the arguments (a variable as its token, type 2, else a
// calculation); column 3 the variable for the result.
std::optional<bool> assembleDoMethod(
    const Statement& statement, std::string_view rest, Bytes& out, std::string& error, int level)
{
    std::string_view target = rest;
    std::string_view returns;
    std::string_view with;
    const size_t returnsAt = findKeyword(target, "returns");
    if (returnsAt != std::string_view::npos) {
        returns = trim(target.substr(returnsAt + 7));
        target = trim(target.substr(0, returnsAt));
    }
    const size_t withAt = findKeyword(target, "with");
    if (withAt != std::string_view::npos) {
        with = trim(target.substr(withAt + 4));
        target = trim(target.substr(0, withAt));
    }
    long kind = 0;
    const size_t kindAt = findKeyword(target, "kind");
    if (kindAt != std::string_view::npos) {
        if (!parseNumber(trim(target.substr(kindAt + 4)), kind) || kind < 0 || kind > 0xFFFF) {
            error = "kind is a number";
            return false;
        }
        target = trim(target.substr(0, kindAt));
    }
    if (target.empty()) {
        error = "Do method needs a method";
        return false;
    }
    std::vector<ListValue> values;
    if (!methodReference(target, kind, values, error, level))
        return false;
    if (!with.empty()) {
        for (std::string_view argument : splitList(with)) {
            // A variable goes as its token (type 2), so that the callee can
            // write back to it; anything else as a calculation.
            Bytes token;
            std::string ignored;
            if (compileVariable(argument, token, ignored, level)) {
                values.push_back({ 2, token });
                continue;
            }
            Bytes stream;
            if (!compileCalculation(argument, stream, error, level))
                return false;
            values.push_back({ static_cast<uint8_t>(kKindCalculation), stream });
        }
    }
    Bytes variable;
    if (!returns.empty() && !compileVariable(returns, variable, error, level))
        return false;
    appendRecord(out, statement.number, parameterRow(rawParameter(kKindValueList, valueList(values)), variable));
    return true;
}

// Case <calc>[, <calc>...]: a value list of calculations.
std::optional<bool> assembleCase(
    const Statement& statement, std::string_view rest, Bytes& out, std::string& error, int level)
{
    Bytes column;
    if (!calculationList(splitList(rest), column, error, level))
        return false;
    appendRecord(out, statement.number, parameterRow(column));
    return true;
}

// Command <number> [<hex bytes of the record's data>]: any record as it
// stands.
std::optional<bool> assembleRawCommand(const Statement&, std::string_view rest, Bytes& out, std::string& error, int)
{
    std::istringstream words { std::string(rest) };
    std::string number;
    words >> number;
    long value = 0;
    if (!parseNumber(number, value) || value > 0xFFFF) {
        error = "Command needs a number";
        return false;
    }
    Bytes data;
    std::string hex;
    while (words >> hex) {
        if (hex.size() % 2 != 0) {
            error = "odd hex digits";
            return false;
        }
        for (size_t i = 0; i < hex.size(); i += 2) {
            char* end = nullptr;
            const std::string pair = hex.substr(i, 2);
            const long byte = std::strtol(pair.c_str(), &end, 16);
            if (!end || *end != 0) {
                error = "bad hex digits";
                return false;
            }
            data.push_back(static_cast<uint8_t>(byte));
        }
    }
    appendRecord(out, static_cast<uint16_t>(value), data);
    return true;
}

// The statements whose record is more than nothing or one calculation, in
// the order they are tried; the commands of the shared table come after
// them.
const Statement kStatements[] = {
    { "Calculate", command_numbers::kCalculate, assembleCalculate },
    { "Set reference", command_numbers::kSetReference, assembleSetReference },
    { "For", command_numbers::kFor, assembleFor },
    { "OK message", command_numbers::kOkMessage, assembleMessage },
    { "Yes/No message", command_numbers::kYesNoMessage, assembleMessage },
    { "No/Yes message", command_numbers::kNoYesMessage, assembleMessage },
    { "On default", command_numbers::kOnDefault, assembleOnDefault },
    { "On", command_numbers::kOn, assembleOn },
    { "Quit event handler", command_numbers::kQuitEventHandler, assembleQuitEventHandler },
    { "Do inherited", command_numbers::kDoInherited, assembleDoInherited },
    { "Do method of item", command_numbers::kDoMethodOfItem, assembleDoMethodOfItem },
    { "Do method", command_numbers::kDoMethod, assembleDoMethod },
    { "Case", command_numbers::kCase, assembleCase },
    { "Command", 0, assembleRawCommand },
};

// A command of the shared table: an empty record, or one whose column 1 is
// the calculation the line gives. Nothing when the phrase has no parameter
// but the line goes on ("If" with a calculation, not "If flag").
std::optional<bool> assembleNamedCommand(
    const command_numbers::CommandName& command, std::string_view rest, Bytes& out, std::string& error, int level)
{
    using command_numbers::CommandParameter;
    if (command.parameter == CommandParameter::None && !rest.empty())
        return std::nullopt;
    Bytes data;
    if (command.parameter == CommandParameter::Calculation
        || (command.parameter == CommandParameter::OptionalCalculation && !rest.empty())) {
        Bytes column;
        if (!calculationColumn(rest, column, error, level))
            return false;
        data = parameterRow(column);
    }
    appendRecord(out, command.number, data);
    return true;
}

bool assembleLine(std::string_view line, Bytes& out, std::string& error, int level)
{
    std::string_view rest;
    for (const Statement& statement : kStatements) {
        if (!startsWithWord(line, statement.phrase, rest))
            continue;
        if (const std::optional<bool> done = statement.assemble(statement, rest, out, error, level))
            return *done;
    }
    for (const command_numbers::CommandName& command : command_numbers::kCommandNames) {
        if (!startsWithWord(line, command.phrase, rest))
            continue;
        if (const std::optional<bool> done = assembleNamedCommand(command, rest, out, error, level))
            return *done;
    }
    error = "unknown command";
    return false;
}

} // namespace

Bytes commandRecord(uint16_t command, const Bytes& data)
{
    Bytes out;
    putBig(out, command, 2);
    if (data.size() <= 253) {
        out.push_back(static_cast<uint8_t>(data.size()));
    } else if (data.size() <= 0xFFFF) {
        out.push_back(254);
        putBig(out, static_cast<uint32_t>(data.size()), 2);
    } else {
        out.push_back(255);
        putBig(out, static_cast<uint32_t>(data.size()), 4);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes packRow(const std::vector<Cell>& columns)
{
    size_t used = columns.size();
    while (used > 0 && columns[used - 1].kind == Cell::Kind::Empty)
        --used;
    Bytes out { 0 };
    size_t i = 0;
    while (i < used) {
        const Cell& cell = columns[i];
        if (cell.kind == Cell::Kind::Empty) {
            out.push_back(kTagAbsent);
            ++i;
            continue;
        }
        if (cell.kind == Cell::Kind::Integer) {
            if (cell.integer == 0) {
                out.push_back(kTagIntegerZero);
            } else if (cell.integer == 1) {
                out.push_back(kTagIntegerOne);
            } else {
                out.push_back(kTagInteger);
                putBig(out, static_cast<uint32_t>(cell.integer), 4);
            }
        } else {
            out.push_back(cell.kind == Cell::Kind::Calculation ? kTagCalculation : kTagBinary);
            putCompactLength(out, cell.bytes.size());
            out.insert(out.end(), cell.bytes.begin(), cell.bytes.end());
        }
        ++i;
    }
    out.push_back(kEndTag);
    return out;
}

Bytes rawParameter(uint16_t kind, const Bytes& bytes)
{
    // Sized once: g++ 12 at -O3 takes an insert after two push_backs for a
    // copy past the two-byte block it first allocates.
    Bytes out(2 + bytes.size());
    out[0] = static_cast<uint8_t>(kind >> 8);
    out[1] = static_cast<uint8_t>(kind);
    std::copy(bytes.begin(), bytes.end(), out.begin() + 2);
    return out;
}

Bytes variableToken(int32_t scope, int32_t column)
{
    Bytes out;
    if (scope >= 0 && scope < 128 && column >= 0 && column < 256) {
        out.push_back(static_cast<uint8_t>(scope | 0x80));
        out.push_back(static_cast<uint8_t>(column));
        return out;
    }
    out.push_back(127);
    putBig(out, static_cast<uint32_t>(scope), 4);
    putBig(out, static_cast<uint32_t>(column), 2);
    return out;
}

Bytes valueList(const std::vector<ListValue>& values)
{
    Bytes out { static_cast<uint8_t>(values.size()) };
    for (const ListValue& value : values) {
        if (value.bytes.size() <= 255) {
            out.push_back(value.type & 0x7F);
            out.push_back(static_cast<uint8_t>(value.bytes.size()));
        } else {
            out.push_back(static_cast<uint8_t>(value.type | 0x80));
            putBig(out, static_cast<uint32_t>(value.bytes.size()), 2);
        }
        out.insert(out.end(), value.bytes.begin(), value.bytes.end());
    }
    return out;
}

Bytes itemFormToken(int32_t scope, int32_t column)
{
    constexpr uint32_t kRoot = 60;
    constexpr uint32_t kThisForm = 77;
    uint32_t owner = kRoot;
    uint32_t group = 0;
    switch (scope) {
    case 127:
        group = 491;
        break;
    case 119:
        group = 87;
        break;
    case 126:
        owner = kThisForm;
        group = 146;
        break;
    default:
        return {};
    }
    PathStep ownerStep { 0, pathNumber(owner) };
    PathStep groupStep { 0, pathNumber(group) };
    groupStep.flagA = true;
    PathStep variableStep { 3, pathNumber(static_cast<uint32_t>(column)) };
    return notationPath({ ownerStep, groupStep, variableStep });
}

bool compileVariable(std::string_view text, Bytes& out, std::string& error, int level)
{
    text = trim(text);
    out.clear();
    if (!text.empty() && text[0] == '~')
        return compileNotationPath(text.substr(1), out, error, level);
    if (text.size() == 2 && text[0] == '#') {
        out = variableToken(100, static_cast<uint8_t>(text[1]));
        return true;
    }
    if (text.size() >= 2) {
        long number = 0;
        const char prefix = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (prefix == 'V') {
            const size_t dot = text.find('.');
            long column = 0;
            if (dot != std::string_view::npos && parseNumber(text.substr(1, dot - 1), number)
                && parseNumber(text.substr(dot + 1), column) && column <= 0xFFFF) {
                out = variableToken(static_cast<int32_t>(number), static_cast<int32_t>(column));
                return true;
            }
        } else if (parseNumber(text.substr(1), number) && number <= 0xFFFF) {
            const int32_t scope = prefix == 'L' ? 127 : prefix == 'I' ? 126 : prefix == 'E' ? 119 : -1;
            if (scope > 0) {
                out = levelUsesItemForm(level) ? itemFormToken(scope, static_cast<int32_t>(number))
                                               : variableToken(scope, static_cast<int32_t>(number));
                return true;
            }
        }
    }
    error = "not a variable: " + std::string(text);
    return false;
}

namespace {

// A code of the stream: bytes up to 0x20 stand for themselves, others
// follow '}' as 16 bits.
void putCode(Bytes& out, uint16_t code)
{
    if (code <= 0x20) {
        out.push_back(static_cast<uint8_t>(code));
        return;
    }
    out.push_back('}');
    putBig(out, code, 2);
}

// A named entry: the opener, a compact length (one byte, or 0xFF and 16
// bits), the name's bytes.
void putNamedEntry(Bytes& out, uint8_t opener, std::string_view name)
{
    out.push_back(opener);
    if (name.size() < 255) {
        out.push_back(static_cast<uint8_t>(name.size()));
    } else {
        out.push_back(0xFF);
        putBig(out, static_cast<uint32_t>(name.size()), 2);
    }
    out.insert(out.end(), name.begin(), name.end());
}

} // namespace

namespace {

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool isLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// Compiles one calculation, one token at a time: each kind of token has a
// reader that answers whether the token at the position is its kind (and
// then writes it), so that the loop tries them in turn.
class CalculationCompiler {
public:
    CalculationCompiler(std::string_view text, Bytes& out, std::string& error, int level)
        : m_text(text)
        , m_out(out)
        , m_error(error)
        , m_level(level)
    {
    }

    bool compile()
    {
        m_out.clear();
        while (m_at < m_text.size()) {
            if (std::isspace(static_cast<unsigned char>(m_text[m_at]))) {
                ++m_at;
                continue;
            }
            if (startsValue(m_at) && m_valueEnded)
                return fail("two values without an operator between them");
            std::optional<bool> read;
            for (const auto reader : kReaders) {
                read = (this->*reader)();
                if (read)
                    break;
            }
            if (!read)
                read = readOperator();
            if (!*read)
                return false;
        }
        if (m_openParentheses > 0)
            return fail("missing ')'");
        if (m_operandExpected && !m_out.empty())
            return fail("the calculation ends where a value is expected");
        return true;
    }

private:
    using Reader = std::optional<bool> (CalculationCompiler::*)();

    char at(size_t index) const { return index < m_text.size() ? m_text[index] : '\0'; }
    bool fail(std::string why)
    {
        m_error = std::move(why);
        return false;
    }
    void putText(size_t from, size_t to)
    {
        for (size_t k = from; k < to; ++k)
            m_out.push_back(static_cast<uint8_t>(m_text[k]));
    }
    // An operand was written: an operator may follow, and no other value.
    bool operand()
    {
        m_operandExpected = false;
        m_valueEnded = true;
        return true;
    }
    // Whether the token at the position begins a value (a literal, a
    // variable, a path, an entry, a call or a parenthesis).
    bool startsValue(size_t index) const
    {
        const char c = at(index);
        return std::isalnum(static_cast<unsigned char>(c)) || c == '\'' || c == '~' || c == '$' || c == '{' || c == '@'
            || c == '#' || c == '(' || (c == '.' && isDigit(at(index + 1)));
    }

    // Integers and decimals, with an exponent ("1e3", "2.5e-1") kept in the
    // literal's bytes.
    std::optional<bool> readNumber()
    {
        const char c = at(m_at);
        if (!isDigit(c) && !(c == '.' && isDigit(at(m_at + 1))))
            return std::nullopt;
        size_t i = m_at;
        while (isDigit(at(i)) || at(i) == '.')
            ++i;
        size_t digits = i + 1;
        if (at(digits) == '+' || at(digits) == '-')
            ++digits;
        if ((at(i) == 'e' || at(i) == 'E') && isDigit(at(digits))) {
            i = digits;
            while (isDigit(at(i)))
                ++i;
        }
        putText(m_at, i);
        m_at = i;
        return operand();
    }

    // 'text', a doubled quote standing for one.
    std::optional<bool> readText()
    {
        if (at(m_at) != '\'')
            return std::nullopt;
        size_t i = m_at + 1;
        for (;;) {
            if (i >= m_text.size())
                return fail("unclosed text");
            if (m_text[i] == '\'') {
                if (at(i + 1) == '\'') {
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            ++i;
        }
        putText(m_at, i);
        m_at = i;
        return operand();
    }

    // `hex`: bytes written into the stream as they stand (control bytes, a
    // code in the "}" form, a raw operand run, bytes after the end), for
    // forms the infix text does not make.
    std::optional<bool> readHexRun()
    {
        if (at(m_at) != '`')
            return std::nullopt;
        const size_t end = m_text.find('`', m_at + 1);
        if (end == std::string_view::npos)
            return fail("unclosed `");
        std::string digits;
        for (size_t k = m_at + 1; k < end; ++k)
            if (!std::isspace(static_cast<unsigned char>(m_text[k])))
                digits.push_back(m_text[k]);
        if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return fail("` holds pairs of hexadecimal digits");
        for (size_t k = 0; k < digits.size(); k += 2)
            m_out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(k, 2), nullptr, 16)));
        m_at = end + 1;
        // Raw bytes may be any part of a stream: they end no value.
        m_operandExpected = false;
        m_valueEnded = false;
        return true;
    }

    // ~path: a notation path (notation_path.h), up to a space, a comma, a
    // closing parenthesis or an operator outside its steps.
    std::optional<bool> readNotationPath()
    {
        if (at(m_at) != '~')
            return std::nullopt;
        size_t end = m_at + 1;
        int depth = 0;
        char quote = 0;
        for (; end < m_text.size(); ++end) {
            const char p = m_text[end];
            if (quote) {
                if (p == quote)
                    quote = 0;
                continue;
            }
            if (p == '\'' || p == '"')
                quote = p;
            else if (p == '[' || p == '(' || p == '{')
                ++depth;
            else if ((p == ']' || p == ')' || p == '}') && depth > 0)
                --depth;
            else if (depth == 0 && (std::isspace(static_cast<unsigned char>(p)) || std::strchr(",)+-*/<>=&|", p)))
                break;
        }
        Bytes path;
        if (!compileNotationPath(m_text.substr(m_at + 1, end - m_at - 1), path, m_error, m_level))
            return false;
        m_out.insert(m_out.end(), path.begin(), path.end());
        m_at = end;
        return operand();
    }

    // $name: a named constant; {name}: an entry found by name.
    std::optional<bool> readNamedEntry()
    {
        const char c = at(m_at);
        if (c != '$' && c != '{')
            return std::nullopt;
        size_t end = m_at + 1;
        if (c == '{') {
            end = m_text.find('}', m_at);
            if (end == std::string_view::npos)
                return fail("unclosed {");
            putNamedEntry(m_out, '{', m_text.substr(m_at + 1, end - m_at - 1));
            ++end;
        } else {
            while (end < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[end])) || m_text[end] == '_'))
                ++end;
            putNamedEntry(m_out, '|', m_text.substr(m_at + 1, end - m_at - 1));
        }
        m_at = end;
        return operand();
    }

    // name( or @code( opens a function call; its code opens the argument
    // list. A name not followed by '(' is left to the variable reader.
    std::optional<bool> readFunctionCall()
    {
        const char c = at(m_at);
        if (c != '@' && !isLetter(c))
            return std::nullopt;
        size_t end = m_at + 1;
        while (end < m_text.size() && std::isalnum(static_cast<unsigned char>(m_text[end])))
            ++end;
        size_t open = end;
        while (at(open) == ' ')
            ++open;
        if (at(open) != '(')
            return std::nullopt;
        const std::string_view name = m_text.substr(m_at, end - m_at);
        long code = -1;
        if (c == '@') {
            if (!parseNumber(name.substr(1), code) || code < 15 || code > 0xFFFF)
                code = -1;
        } else {
            for (const function_codes::FunctionName& function : function_codes::kFunctionNames)
                if (name == function.name)
                    code = function.code;
        }
        if (code < 0)
            return fail("unknown function: " + std::string(name));
        putCode(m_out, static_cast<uint16_t>(code));
        m_at = open + 1;
        m_operandExpected = true;
        m_valueEnded = false;
        ++m_openParentheses;
        return true;
    }

    std::optional<bool> readSeparator()
    {
        if (at(m_at) != ',')
            return std::nullopt;
        m_out.push_back(operator_codes::kSeparator);
        ++m_at;
        m_operandExpected = true;
        m_valueEnded = false;
        return true;
    }

    // A variable: #c, L<n>, I<n>, E<n> or V<scope>.<column>.
    std::optional<bool> readVariable()
    {
        const char c = at(m_at);
        if (c != '#' && !isLetter(c))
            return std::nullopt;
        size_t end = m_at + 1;
        if (c == '#')
            end = m_at + 2;
        else
            while (end < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[end])) || m_text[end] == '.'))
                ++end;
        Bytes token;
        if (end > m_text.size() || !compileVariable(m_text.substr(m_at, end - m_at), token, m_error, m_level))
            return false;
        m_out.insert(m_out.end(), token.begin(), token.end());
        m_at = end;
        return operand();
    }

    // + - * / ( ) > < <> = >= <= & |, and a '-' where an operand is
    // expected as unary minus.
    bool readOperator()
    {
        using namespace operator_codes;
        const char c = m_text[m_at];
        const char next = at(m_at + 1);
        uint8_t code = 0;
        size_t width = 1;
        switch (c) {
        case '+':
            code = kAdd;
            break;
        case '-':
            code = m_operandExpected ? kNegate : kSubtract;
            break;
        case '*':
            code = kMultiply;
            break;
        case '/':
            code = kDivide;
            break;
        case '(':
            code = kOpen;
            break;
        case ')':
            code = kClose;
            break;
        case '>':
            code = next == '=' ? kGreaterEqual : kGreater;
            width = next == '=' ? 2 : 1;
            break;
        case '<':
            code = next == '>' ? kNotEqual : next == '=' ? kLessEqual : kLess;
            width = (next == '>' || next == '=') ? 2 : 1;
            break;
        case '=':
            code = kEqual;
            break;
        case '&':
            code = kAnd;
            break;
        case '|':
            code = kOr;
            break;
        default:
            return fail(std::string("unexpected character '") + c + "'");
        }
        if (code == kOpen)
            ++m_openParentheses;
        else if (code == kClose && --m_openParentheses < 0)
            return fail("')' without '('");
        m_out.push_back(code);
        m_at += width;
        m_operandExpected = code != kClose;
        m_valueEnded = code == kClose;
        return true;
    }

    // In the order they are tried: a function call before a variable, since
    // both start with a letter.
    static constexpr Reader kReaders[] = {
        &CalculationCompiler::readNumber,
        &CalculationCompiler::readText,
        &CalculationCompiler::readHexRun,
        &CalculationCompiler::readNotationPath,
        &CalculationCompiler::readNamedEntry,
        &CalculationCompiler::readFunctionCall,
        &CalculationCompiler::readSeparator,
        &CalculationCompiler::readVariable,
    };

    std::string_view m_text;
    Bytes& m_out;
    std::string& m_error;
    int m_level;
    size_t m_at = 0;
    // A '-' here is unary.
    bool m_operandExpected = true;
    // A value just ended (a literal, a variable, a call's ')'): another
    // value may not follow without an operator ("1 2" is no calculation).
    bool m_valueEnded = false;
    // Open parentheses, function calls included: a calculation cut short
    // ("(1 +") must not assemble into bytes the executive reads as a value.
    int m_openParentheses = 0;
};

} // namespace

bool compileCalculation(std::string_view text, Bytes& out, std::string& error, int level)
{
    return CalculationCompiler(text, out, error, level).compile();
}

namespace {

// The blocks a method's flow commands open and close, checked line by line
// when asked: an If needs its End if, an End for its For, a Case its
// Switch. The executive meets an unmatched block only when it runs there;
// the command-line assembler refuses the text before that.
class BlockChecker {
public:
    // The command just assembled from a line; false with the reason.
    bool take(uint16_t command, int line, std::string& error)
    {
        using namespace command_numbers;
        switch (command) {
        case kIfFlag:
        case kIfNotFlag:
        case kIfCalculation:
            return open(Block::If, line);
        case kElseIfFlag:
        case kElseIfNotFlag:
        case kElseIfCalculation:
            return expect(Block::If, "Else if without If", error);
        case kElse:
            return expect(Block::If, "Else without If", error);
        case kEndIf:
            return close(Block::If, "End if without If", error);
        case kRepeat:
            return open(Block::Repeat, line);
        case kUntilNever:
        case kUntilFlag:
        case kUntilNotFlag:
        case kUntilCalculation:
            return close(Block::Repeat, "Until without Repeat", error);
        case kWhileFlag:
        case kWhileNotFlag:
        case kWhileCalculation:
            return open(Block::While, line);
        case kEndWhile:
            return close(Block::While, "End while without While", error);
        case kFor:
        case kForEach:
            return open(Block::For, line);
        case kEndFor:
            return close(Block::For, "End for without For", error);
        case kSwitch:
            return open(Block::Switch, line);
        case kCase:
            return expect(Block::Switch, "Case without Switch", error);
        case kDefault:
            return expect(Block::Switch, "Default without Switch", error);
        case kEndSwitch:
            return close(Block::Switch, "End switch without Switch", error);
        default:
            return true;
        }
    }

    // At the end of the text: false with the line of the innermost block
    // left open and its reason.
    bool finish(int& line, std::string& error) const
    {
        if (m_open.empty())
            return true;
        static const char* const kLeftOpen[] = { "If without End if", "Repeat without Until", "While without End while",
            "For without End for", "Switch without End switch" };
        line = m_open.back().line;
        error = kLeftOpen[static_cast<int>(m_open.back().kind)];
        return false;
    }

private:
    enum class Block { If, Repeat, While, For, Switch };
    struct Open {
        Block kind;
        int line;
    };

    bool open(Block kind, int line)
    {
        m_open.push_back({ kind, line });
        return true;
    }

    bool expect(Block kind, const char* why, std::string& error) const
    {
        if (!m_open.empty() && m_open.back().kind == kind)
            return true;
        error = why;
        return false;
    }

    bool close(Block kind, const char* why, std::string& error)
    {
        if (!expect(kind, why, error))
            return false;
        m_open.pop_back();
        return true;
    }

    std::vector<Open> m_open;
};

} // namespace

Assembly assembleMethod(std::string_view text, bool checkBlocks)
{
    BlockChecker blocks;
    Assembly result;
    result.bytes.push_back(0); // byte 0 of a method is not read
    int level = 0;
    int lineNumber = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        ++lineNumber;
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        std::string_view rest;
        if (startsWithWord(line, "Level", rest)) {
            long value = 0;
            if (!parseNumber(rest, value) || value > 0x7FFF) {
                result.error = "Level is a number from 0 to 32767";
                result.errorLine = lineNumber;
                result.bytes.clear();
                return result;
            }
            level = static_cast<int>(value);
            continue;
        }
        if (startsWithWord(line, "Byte 0", rest)) {
            if (rest.size() != 2 || !std::isxdigit(static_cast<unsigned char>(rest[0]))
                || !std::isxdigit(static_cast<unsigned char>(rest[1]))) {
                result.error = "Byte 0 takes one hexadecimal pair";
                result.errorLine = lineNumber;
                result.bytes.clear();
                return result;
            }
            result.bytes[0] = static_cast<uint8_t>(std::stoul(std::string(rest), nullptr, 16));
            continue;
        }
        const size_t recordAt = result.bytes.size();
        if (!assembleLine(line, result.bytes, result.error, level)
            || (checkBlocks && result.bytes.size() >= recordAt + 2
                && !blocks.take(static_cast<uint16_t>(result.bytes[recordAt] << 8 | result.bytes[recordAt + 1]),
                    lineNumber, result.error))) {
            result.errorLine = lineNumber;
            result.bytes.clear();
            return result;
        }
    }
    if (checkBlocks && !blocks.finish(result.errorLine, result.error))
        result.bytes.clear();
    return result;
}

} // namespace methodasm
