#include "method_assembler.h"

#include "notation_path.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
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

struct CommandForm {
    std::string_view phrase;
    uint16_t number;
    enum Form { None, Calculation, OptionalCalculation } form;
};

// Longer phrases first, so that "End if" is not read as "End".
const CommandForm kCommands[] = {
    { "If not flag", 21, CommandForm::None },
    { "If flag", 20, CommandForm::None },
    { "Else if not flag", 24, CommandForm::None },
    { "Else if flag", 23, CommandForm::None },
    { "Else if", 25, CommandForm::Calculation },
    { "Else", 26, CommandForm::None },
    { "End if", 27, CommandForm::None },
    { "If block", 38, CommandForm::None },
    { "If", 22, CommandForm::Calculation },
    { "Repeat", 28, CommandForm::None },
    { "Until not flag", 30, CommandForm::None },
    { "Until flag", 29, CommandForm::None },
    { "Until never", 14, CommandForm::None },
    { "Until", 31, CommandForm::Calculation },
    { "While not flag", 33, CommandForm::None },
    { "While flag", 32, CommandForm::None },
    { "While", 34, CommandForm::Calculation },
    { "End while", 35, CommandForm::None },
    { "Break to end of loop", 36, CommandForm::None },
    { "Break to end of switch", 178, CommandForm::None },
    { "Jump to start of loop", 37, CommandForm::None },
    { "End for", 172, CommandForm::None },
    { "Switch", 174, CommandForm::Calculation },
    { "Default", 176, CommandForm::None },
    { "End switch", 177, CommandForm::None },
    { "Quit method", 41, CommandForm::OptionalCalculation },
    { "Set return value", 77, CommandForm::Calculation },
    { "Beep", 144, CommandForm::None },
    { "Breakpoint", 388, CommandForm::None },
    { "Trace on", 389, CommandForm::None },
    { "Trace off", 390, CommandForm::None },
    { "Send to trace log", 391, CommandForm::Calculation },
    { "Debug setting", 486, CommandForm::None },
};

bool assembleLine(std::string_view line, Bytes& out, std::string& error, int level)
{
    std::string_view rest;
    if (startsWithWord(line, "Calculate", rest)) {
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
            // A target given as a calculation (concatenateItem(...)): no
            // first reference, the calculation in column 5.
            Bytes column5;
            if (!calculationColumn(target, column5, error, level))
                return false;
            const std::vector<Cell> cells { Cell::binary(column), Cell::empty(), Cell::empty(), Cell::empty(),
                Cell::calculation(column5) };
            const Bytes record = commandRecord(1, packRow(cells));
            out.insert(out.end(), record.begin(), record.end());
            return true;
        }
        if (!compileVariable(target, variable, error, level))
            return false;
        const Bytes record = commandRecord(1, parameterRow(column, variable));
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }
    // Set reference <variable> to <calc>: column 1 the calculation that
    // gives the item, column 3 the variable.
    if (startsWithWord(line, "Set reference", rest)) {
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
        const Bytes record = commandRecord(421, parameterRow(column, variable));
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }
    if (startsWithWord(line, "For", rest)) {
        const size_t from = findKeyword(rest, "from");
        const size_t to = findKeyword(rest, "to");
        if (from == std::string_view::npos || to == std::string_view::npos || to < from) {
            error = "For needs 'from' and 'to'";
            return false;
        }
        // "kind <n>" at the end: column 1 of that kind; a kind other than
        // 62 carries a value before the start, end and step.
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
        const Bytes record = commandRecord(169, parameterRow(column, variable));
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }
    struct Message {
        std::string_view phrase;
        uint16_t number;
    };
    for (const Message& message :
        { Message { "OK message", 140 }, Message { "Yes/No message", 141 }, Message { "No/Yes message", 142 } }) {
        if (!startsWithWord(line, message.phrase, rest))
            continue;
        // <calc> [title <calc>] [options n[, n]]
        std::string_view text = rest;
        std::string_view title;
        int32_t options = 0;
        const size_t optionsAt = findKeyword(text, "options");
        if (optionsAt != std::string_view::npos) {
            for (std::string_view option : splitList(trim(text.substr(optionsAt + 7)))) {
                long n = 0;
                if (!parseNumber(option, n) || n < 1 || n > 32) {
                    error = "options are numbers from 1 to 32";
                    return false;
                }
                options |= static_cast<int32_t>(1u << (n - 1));
            }
            text = trim(text.substr(0, optionsAt));
        }
        const size_t titleAt = findKeyword(text, "title");
        bool binaryTitle = false;
        if (titleAt != std::string_view::npos) {
            title = trim(text.substr(titleAt + 5));
            text = trim(text.substr(0, titleAt));
            // "binary title": the title in a binary column, which the
            // executive must take as absent.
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
        const Bytes record = commandRecord(message.number, packRow(cells));
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }
    // On <code or 'name'>[, ...] / On default: column 1 is a value list of
    // entries of type 43, byte 0 and a 16-bit code, or a length (255 and a
    // 16-bit length above 254) and the name's bytes.
    if (startsWithWord(line, "On default", rest) && rest.empty()) {
        const Bytes record = commandRecord(258, {});
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }
    if (startsWithWord(line, "On", rest)) {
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
        const Bytes record = commandRecord(257, parameterRow(rawParameter(kKindValueList, valueList(entries))));
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }
    // Quit event handler [options n[, n]]: 1 discards the event, 2 passes
    // it on.
    if (startsWithWord(line, "Quit event handler", rest)) {
        int32_t options = 0;
        std::string_view list;
        if (!rest.empty() && !startsWithWord(rest, "options", list)) {
            error = "Quit event handler takes options";
            return false;
        }
        for (std::string_view option : splitList(list)) {
            long n = 0;
            if (!parseNumber(option, n) || n < 1 || n > 32) {
                error = "options are numbers from 1 to 32";
                return false;
            }
            options |= static_cast<int32_t>(1u << (n - 1));
        }
        const Bytes record = commandRecord(259, options ? packRow({ Cell::empty(), Cell::number(options) }) : Bytes {});
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }
    // Do method <name or number> [kind <k>] [with <calc>, ...] [returns
    // <variable>]: column 1 a value list whose first value (type 44) is the
    // method reference (16-bit kind, then a 16-bit number or the name's
    // bytes), then the arguments (a variable as its token, type 2, else a
    // calculation); column 3 the variable for the result.
    // Do inherited [returns <variable>]: column 3 the variable.
    if (startsWithWord(line, "Do inherited", rest)) {
        Bytes variable;
        std::string_view target;
        if (!rest.empty()) {
            if (!startsWithWord(rest, "returns", target) || !compileVariable(trim(target), variable, error, level)) {
                if (error.empty())
                    error = "Do inherited takes 'returns <variable>'";
                return false;
            }
        }
        const Bytes record = commandRecord(472, variable.empty() ? Bytes {} : parameterRow({}, variable));
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }
    // Do method of item <calc> [returns <variable>]: column 1 the
    // calculation that gives the item, column 3 the variable.
    if (startsWithWord(line, "Do method of item", rest)) {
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
        const Bytes record = commandRecord(358, parameterRow(column, variable));
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }
    if (startsWithWord(line, "Do method", rest)) {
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
        Bytes reference;
        putBig(reference, static_cast<uint32_t>(kind), 2);
        long number = 0;
        if (target.front() == '\'' || target.front() == '(') {
            // A name given by a calculation (quoted text): its text names
            // the method, kind 0.
            Bytes stream;
            if (!compileCalculation(target, stream, error, level))
                return false;
            values.push_back({ static_cast<uint8_t>(kKindCalculation), stream });
        } else if (parseNumber(target, number)) {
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
        if (values.empty())
            values.push_back({ 44, reference });
        if (!with.empty()) {
            for (std::string_view argument : splitList(with)) {
                // A variable goes as its token (type 2), so that the callee
                // can write back to it; anything else as a calculation.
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
        const Bytes record
            = commandRecord(496, parameterRow(rawParameter(kKindValueList, valueList(values)), variable));
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }
    if (startsWithWord(line, "Case", rest)) {
        Bytes column;
        if (!calculationList(splitList(rest), column, error, level))
            return false;
        const Bytes record = commandRecord(175, parameterRow(column));
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }
    if (startsWithWord(line, "Command", rest)) {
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
        const Bytes record = commandRecord(static_cast<uint16_t>(value), data);
        out.insert(out.end(), record.begin(), record.end());
        return true;
    }
    for (const CommandForm& form : kCommands) {
        if (!startsWithWord(line, form.phrase, rest))
            continue;
        Bytes data;
        if (form.form == CommandForm::None && !rest.empty()) {
            continue; // "If" with a calculation, not "If flag"
        }
        if (form.form == CommandForm::Calculation || (form.form == CommandForm::OptionalCalculation && !rest.empty())) {
            Bytes column;
            if (!calculationColumn(rest, column, error, level))
                return false;
            data = parameterRow(column);
        }
        const Bytes record = commandRecord(form.number, data);
        out.insert(out.end(), record.begin(), record.end());
        return true;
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
    Bytes out;
    putBig(out, kind, 2);
    out.insert(out.end(), bytes.begin(), bytes.end());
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

// Built-in functions by name; the number is the code that opens the call.
struct FunctionName {
    const char* name;
    uint16_t code;
};
const FunctionName kFunctions[] = {
    { "logicalNot", 15 },
    { "absolute", 16 },
    { "textLength", 17 },
    { "textPosition", 18 },
    { "dateFromText", 20 },
    { "concatenate", 21 },
    { "charsInRange", 22 },
    { "integerPart", 23 },
    { "subText", 24 },
    { "upperText", 26 },
    { "dayOfMonth", 27 },
    { "monthOfYear", 28 },
    { "shortYear", 29 },
    { "power", 30 },
    { "squareRoot", 31 },
    { "growthFactor", 32 },
    { "concatenateItem", 33 },
    { "addMonths", 34 },
    { "timeFromText", 35 },
    { "dayOfWeek", 36 },
    { "roundToText", 37 },
    { "formatPairs", 38 },
    { "listCell", 40 },
    { "listTotal", 41 },
    { "charsFromCodes", 43 },
    { "charCode", 44 },
    { "exponential", 58 },
    { "naturalLog", 59 },
    { "commonLog", 60 },
    { "sine", 61 },
    { "cosine", 62 },
    { "tangent", 63 },
    { "arcSine", 64 },
    { "arcCosine", 65 },
    { "arcTangent", 66 },
    { "arcTangent2", 67 },
    { "remainder", 68 },
    { "choose", 69 },
    { "minimum", 70 },
    { "maximum", 71 },
    { "lowerText", 72 },
    { "fullYear", 73 },
    { "factorial", 74 },
    { "itemName", 75 },
    { "capitalizeText", 76 },
    { "annuity", 77 },
    { "annuityDue", 78 },
    { "totalOverLines", 79 },
    { "extended", 84 },
    { "isNull", 95 },
    { "rgbColour", 101 },
    { "scrambleText", 102 },
    { "unscrambleText", 103 },
    { "bitAnd", 128 },
    { "bitOr", 129 },
    { "bitXor", 130 },
    { "bitNot", 131 },
    { "bitSet", 132 },
    { "bitClear", 133 },
    { "bitTest", 134 },
    { "bitShiftLeft", 135 },
    { "bitShiftRight", 136 },
    { "bitRotateLeft", 137 },
    { "bitRotateRight", 138 },
    { "bitExtract", 139 },
    { "firstSetBit", 140 },
    { "byteExtract", 141 },
    { "binaryConcat", 142 },
    { "byteSet", 143 },
    { "binaryEqual", 144 },
    { "byteSize", 145 },
    { "byteSum", 146 },
    { "bytesToHex", 147 },
    { "hexToBytes", 148 },
    { "binaryToInteger", 149 },
    { "integerToBinary", 150 },
    { "lastBoxCancelled", 151 },
    { "replaceFirst", 154 },
    { "replaceAll", 155 },
    { "listFromValues", 157 },
    { "appendLines", 158 },
    { "styleCode", 159 },
    { "trimText", 162 },
    { "systemColour", 163 },
    { "leftText", 174 },
    { "rightText", 175 },
    { "binaryFind", 180 },
    { "localeName", 183 },
    { "yieldsOne", 184 },
    { "unicodeValue", 185 },
    { "unicodeChars", 186 },
    { "lastPosition", 189 },
    { "isZeroOrEmpty", 202 },
    { "patternMatch", 203 },
    { "systemIsVersion6", 204 },
    { "yieldsZero", 205 },
};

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

bool compileCalculation(std::string_view text, Bytes& out, std::string& error, int level)
{
    out.clear();
    bool operandExpected = true; // a '-' here is unary
    // Open parentheses, function calls included: a calculation cut short
    // ("(1 +") must not assemble into bytes the executive reads as a value.
    int openParentheses = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))
            || (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'))
                out.push_back(static_cast<uint8_t>(text[i++]));
            // An exponent ("1e3", "2.5e-1") stays in the literal's bytes.
            size_t digits = i + 1;
            if (digits < text.size() && (text[digits] == '+' || text[digits] == '-'))
                ++digits;
            if (i < text.size() && (text[i] == 'e' || text[i] == 'E') && digits < text.size()
                && std::isdigit(static_cast<unsigned char>(text[digits]))) {
                while (i < digits)
                    out.push_back(static_cast<uint8_t>(text[i++]));
                while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
                    out.push_back(static_cast<uint8_t>(text[i++]));
            }
            operandExpected = false;
            continue;
        }
        if (c == '\'') {
            const size_t start = i++;
            for (;;) {
                if (i >= text.size()) {
                    error = "unclosed text";
                    return false;
                }
                if (text[i] == '\'') {
                    if (i + 1 < text.size() && text[i + 1] == '\'') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            for (size_t k = start; k < i; ++k)
                out.push_back(static_cast<uint8_t>(text[k]));
            operandExpected = false;
            continue;
        }
        // `hex`: bytes written into the stream as they stand (control
        // bytes, a code in the "}" form, a raw operand run, bytes after
        // the end), for forms the infix text does not make.
        if (c == '`') {
            const size_t end = text.find('`', i + 1);
            if (end == std::string_view::npos) {
                error = "unclosed `";
                return false;
            }
            std::string digits;
            for (size_t k = i + 1; k < end; ++k)
                if (!std::isspace(static_cast<unsigned char>(text[k])))
                    digits.push_back(text[k]);
            if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                error = "` holds pairs of hexadecimal digits";
                return false;
            }
            for (size_t k = 0; k < digits.size(); k += 2)
                out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(k, 2), nullptr, 16)));
            i = end + 1;
            operandExpected = false;
            continue;
        }
        // ~path: a notation path (notation_path.h), up to a space, a
        // comma, a closing parenthesis or an operator outside its steps.
        if (c == '~') {
            size_t end = i + 1;
            int depth = 0;
            char quote = 0;
            for (; end < text.size(); ++end) {
                const char p = text[end];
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
            if (!compileNotationPath(text.substr(i + 1, end - i - 1), path, error, level))
                return false;
            out.insert(out.end(), path.begin(), path.end());
            i = end;
            operandExpected = false;
            continue;
        }
        // $name: a named constant; {name}: an entry found by name.
        if (c == '$' || c == '{') {
            size_t end = i + 1;
            if (c == '{') {
                end = text.find('}', i);
                if (end == std::string_view::npos) {
                    error = "unclosed {";
                    return false;
                }
                putNamedEntry(out, '{', text.substr(i + 1, end - i - 1));
                ++end;
            } else {
                while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                    ++end;
                putNamedEntry(out, '|', text.substr(i + 1, end - i - 1));
            }
            i = end;
            operandExpected = false;
            continue;
        }
        // name( or @code( opens a function call; its code opens the list.
        if (c == '@' || std::isalpha(static_cast<unsigned char>(c))) {
            size_t end = i + 1;
            while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
                ++end;
            size_t open = end;
            while (open < text.size() && text[open] == ' ')
                ++open;
            if (open < text.size() && text[open] == '(') {
                const std::string_view name = text.substr(i, end - i);
                long code = -1;
                if (c == '@') {
                    if (!parseNumber(name.substr(1), code) || code < 15 || code > 0xFFFF)
                        code = -1;
                } else {
                    for (const FunctionName& function : kFunctions)
                        if (name == function.name)
                            code = function.code;
                }
                if (code < 0) {
                    error = "unknown function: " + std::string(name);
                    return false;
                }
                putCode(out, static_cast<uint16_t>(code));
                i = open + 1;
                operandExpected = true;
                ++openParentheses;
                continue;
            }
        }
        if (c == ',') {
            out.push_back(19);
            ++i;
            operandExpected = true;
            continue;
        }
        if (c == '#' || std::isalpha(static_cast<unsigned char>(c))) {
            size_t end = i + 1;
            if (c == '#')
                end = i + 2;
            else
                while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.'))
                    ++end;
            Bytes token;
            if (end > text.size() || !compileVariable(text.substr(i, end - i), token, error, level))
                return false;
            out.insert(out.end(), token.begin(), token.end());
            i = end;
            operandExpected = false;
            continue;
        }
        uint8_t code = 0;
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        size_t width = 1;
        switch (c) {
        case '+':
            code = 1;
            break;
        case '-':
            code = operandExpected ? 25 : 2;
            break;
        case '*':
            code = 3;
            break;
        case '/':
            code = 4;
            break;
        case '(':
            code = 5;
            break;
        case ')':
            code = 6;
            break;
        case '>':
            code = next == '=' ? 11 : 7;
            width = next == '=' ? 2 : 1;
            break;
        case '<':
            code = next == '>' ? 9 : next == '=' ? 12 : 8;
            width = (next == '>' || next == '=') ? 2 : 1;
            break;
        case '=':
            code = 10;
            break;
        case '&':
            code = 13;
            break;
        case '|':
            code = 14;
            break;
        default:
            error = std::string("unexpected character '") + c + "'";
            return false;
        }
        if (code == 5) {
            ++openParentheses;
        } else if (code == 6 && --openParentheses < 0) {
            error = "')' without '('";
            return false;
        }
        out.push_back(code);
        i += width;
        operandExpected = code != 6;
    }
    if (openParentheses > 0) {
        error = "missing ')'";
        return false;
    }
    if (operandExpected && !out.empty()) {
        error = "the calculation ends where a value is expected";
        return false;
    }
    return true;
}

Assembly assembleMethod(std::string_view text)
{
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
        if (!assembleLine(line, result.bytes, result.error, level)) {
            result.errorLine = lineNumber;
            result.bytes.clear();
            return result;
        }
    }
    return result;
}

} // namespace methodasm
