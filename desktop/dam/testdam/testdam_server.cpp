#include "testdam_server.h"

#include "dam/dam_codes.h"

#include <cstdlib>
#include <fstream>

namespace {

// The first word of a line and the rest after the blanks that follow it.
void splitWord(const std::string& line, std::string& word, std::string& rest)
{
    // rest is written last, from positions already found, so a caller may pass one string as both
    // line and rest. load does this to peel off words: "age integer 4" gives "age" and leaves
    // "integer 4". word must be a different string, because line is still searched after word is
    // set.
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) {
        word.clear();
        rest.clear();
        return;
    }
    size_t end = line.find_first_of(" \t", start);
    word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t next = end == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", end);
    rest = next == std::string::npos ? std::string() : line.substr(next);
    // Blanks at the end of a query text or of a row's last cell are lost here, while blanks inside
    // the rest are kept.
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
        rest.pop_back();
}

bool readNumber(const std::string& text, qlong& number)
{
    // strtoll would take an empty string as 0 with nothing left over, so it is refused first. A
    // missing word in a script line thus counts as a bad number.
    if (text.empty())
        return false;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number within the signed 32-bit range. Input too long for strtoll
    // comes back as its largest or smallest value and fails the same test. number stays as it was
    // on failure.
    if (*end != 0 || value < -2147483647LL - 1 || value > 2147483647LL)
        return false;
    number = static_cast<qlong>(value);
    return true;
}

bool readSwitch(const std::string& text, bool& on)
{
    if (text != "on" && text != "off")
        return false;
    on = text == "on";
    return true;
}

bool columnType(const std::string& name, qlong& type)
{
    static const std::map<std::string, qlong> types = {
        { "character", kFftCharacter },
        { "integer", kFftInteger },
        { "number", kFftNumber },
        { "boolean", kFftBoolean },
        { "date", kFftDate },
        { "binary", kFftBinary },
        { "structure", kFftAny },
    };
    // The match is exact and case-sensitive; type is left alone for an unknown name.
    const auto found = types.find(name);
    if (found == types.end())
        return false;
    type = found->second;
    return true;
}

TestdamCell cellOfText(const std::string& text)
{
    // Only the bare word gives a null; an empty cell is an empty string, and "NULL " with a blank
    // before the bar is plain text.
    if (text == "NULL")
        return std::nullopt;
    // "*<n>:<text>": the text n times (large values in a short line).
    if (text.size() > 2 && text[0] == '*') {
        const size_t colon = text.find(':');
        qlong times = 0;
        // "*3:ab" has a piece of 2 characters and gives "ababab"; "*0:ab" gives an empty string.
        // Where the count is malformed, negative or too large, the text is not an error but is
        // taken literally, star included.
        const size_t piece = colon == std::string::npos ? 0 : text.size() - colon - 1;
        // At most 100 MB a cell.
        if (colon != std::string::npos && readNumber(text.substr(1, colon - 1), times) && times >= 0
            && static_cast<size_t>(times) * piece <= 100000000) {
            std::string out;
            for (qlong i = 0; i < times; ++i)
                out += text.substr(colon + 1);
            return out;
        }
    }
    return text;
}

// A cell of generated row n (1-based) for a column.
std::string generatedCell(const TestdamColumn& column, qlong n)
{
    std::string number = std::to_string(n);
    switch (column.type) {
    case kFftInteger:
        return number;
    case kFftNumber:
        return number + ".5";
    case kFftBoolean:
        return n % 2 ? "1" : "0";
    case kFftDate: {
        // The day runs from 1 to 28 and starts again, so row 28 gives 2020-01-28 and row 29 gives
        // 2020-01-01.
        const qlong day = 1 + (n - 1) % 28;
        return std::string("2020-01-") + (day < 10 ? "0" : "") + std::to_string(day) + " 12:00:00";
    }
    default:
        return "row " + number;
    }
}

} // namespace

// Stops at the first bad line with false and a problem naming it. What the earlier lines set stays
// in the object.
bool TestdamServer::load(const std::string& path, std::string& problem)
{
    std::ifstream in(path);
    if (!in) {
        problem = "cannot read the script " + path;
        return false;
    }
    // query is set between a query line and its end, and decides which set of commands applies.
    // errors is the list that native lines add to: that of the open query or of the last top-level
    // fail.
    TestdamQuery* query = nullptr;
    std::vector<TestdamNativeError>* errors = nullptr;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string word, rest;
        splitWord(line, word, rest);
        auto bad = [&](const std::string& what) {
            problem = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (word.empty() || word[0] == '#')
            continue;
        // Reset for each line, since a column without a subtype stores this 0.
        qlong value = 0;
        // Tested before the split on query, because it is valid both inside a query and after a
        // top-level fail. After end there is no list to add to, so it is refused.
        if (word == "native") {
            std::string code, text;
            splitWord(rest, code, text);
            if (!errors || !readNumber(code, value))
                return bad("a native error needs a failure or query above it and a code");
            errors->push_back({ value, text });
        } else if (query) {
            if (word == "end") {
                query = nullptr;
                errors = nullptr;
            } else if (word == "column") {
                TestdamColumn column;
                std::string type, size, subtype;
                splitWord(rest, column.name, rest);
                splitWord(rest, type, rest);
                // Everything after the size goes to subtype, so an extra word makes the number
                // unreadable and the line is refused.
                splitWord(rest, size, subtype);
                if (column.name.empty() || !columnType(type, column.type))
                    return bad("a column needs a name and a known type");
                if (!size.empty() && (!readNumber(size, column.length) || column.length < 0))
                    return bad("bad column length");
                if (!subtype.empty() && (!readNumber(subtype, value) || value < 0 || value > 32767))
                    return bad("bad column subtype");
                column.subtype = static_cast<qshort>(value);
                query->columns.push_back(column);
            } else if (word == "row") {
                std::vector<TestdamCell> row;
                size_t start = 0;
                // Bars separate cells, so "a||b" gives three, the middle one empty. The last cell
                // has no bar after it and ends the loop.
                for (;;) {
                    const size_t bar = rest.find('|', start);
                    row.push_back(cellOfText(rest.substr(start, bar == std::string::npos ? bar : bar - start)));
                    if (bar == std::string::npos)
                        break;
                    start = bar + 1;
                }
                // Counts the columns declared so far, so they must stand above the rows.
                if (row.size() != query->columns.size())
                    return bad("a row needs one cell per column");
                query->rows.push_back(std::move(row));
            } else if (word == "rows") {
                if (!readNumber(rest, value) || value < 0 || value > 10000000)
                    return bad("bad row count");
                for (qlong n = 1; n <= value; ++n) {
                    std::vector<TestdamCell> row;
                    // Numbering continues from the rows already there: after two row lines, "rows
                    // 3" generates rows 3, 4 and 5.
                    for (const TestdamColumn& column : query->columns)
                        row.push_back(generatedCell(column, static_cast<qlong>(query->rows.size()) + 1));
                    query->rows.push_back(std::move(row));
                }
            } else if (word == "affected") {
                if (!readNumber(rest, query->affected))
                    return bad("bad affected count");
            } else if (word == "fail") {
                // Inside a query this marks the query itself; the fail command outside one names
                // an operation instead.
                query->fails = true;
            } else {
                return bad("unknown command in a query: " + word);
            }
        } else if (word == "query") {
            m_queries.push_back(TestdamQuery {});
            query = &m_queries.back();
            query->text = rest;
            errors = &query->errors;
        } else if (word == "fail") {
            std::string operation, times;
            splitWord(rest, operation, times);
            if (operation.empty())
                return bad("fail needs an operation");
            Failure failure;
            if (!times.empty() && (!readNumber(times, failure.remaining) || failure.remaining < 1))
                return bad("bad failure count");
            // A second fail for the same operation replaces the first, with its count and its
            // native errors.
            m_failures[operation] = failure;
            errors = &m_failures[operation].errors;
        } else if (word == "version") {
            version = rest;
        } else if (word == "placeholder") {
            placeholder = rest;
        } else if (word == "transactions") {
            if (!readSwitch(rest, transactions))
                return bad("transactions is on or off");
        } else if (word == "bindatprepare") {
            if (!readSwitch(rest, bindsAtPrepare))
                return bad("bindatprepare is on or off");
        } else if (word == "autobegin") {
            if (!readSwitch(rest, autoBegins))
                return bad("autobegin is on or off");
        } else if (word == "commitmode" || word == "rollbackmode") {
            if (!readNumber(rest, value) || value < 0 || value > 2)
                return bad("a mode is 0, 1 or 2");
            (word == "commitmode" ? commitMode : rollbackMode) = value;
        } else if (word == "typemap") {
            std::string row, bind, buffer, size;
            splitWord(rest, row, rest);
            splitWord(rest, bind, rest);
            splitWord(rest, buffer, size);
            TypeMapRow changed;
            // All four numbers are required, as readNumber refuses the empty string a missing word
            // leaves. The row is added only once every range holds.
            if (!readNumber(row, changed.row) || changed.row < 0 || changed.row >= 18
                || !readNumber(bind, changed.bindKind) || changed.bindKind < 0 || changed.bindKind > 3
                || !readNumber(buffer, changed.bufferKind) || changed.bufferKind < 0 || changed.bufferKind > 14
                || !readNumber(size, changed.elementSize) || changed.elementSize < 1 || changed.elementSize > 100000)
                return bad("typemap needs a row (0-17), a bind kind (0-3), a buffer kind (0-14) and an element size");
            typeMapRows.push_back(changed);
        } else {
            return bad("unknown command: " + word);
        }
        // The queries vector may grow; the pointers above are taken again.
        if (query)
            errors = &query->errors;
    }
    // A query still open at the end of the file makes the load fail, though its rows are already
    // stored.
    if (query)
        problem = "the query \"" + query->text + "\" has no end";
    return !query;
}

// The text must match exactly, without outer blanks, as load removed those. Of two queries with
// the same text the first wins. The pointer leads into m_queries, so a later load that adds
// queries can invalidate it.
const TestdamQuery* TestdamServer::query(const std::string& text) const
{
    for (const TestdamQuery& query : m_queries)
        if (query.text == text)
            return &query;
    return nullptr;
}

// Each call counts as one attempt: with a count of 2, the first two calls return true and later
// ones false. A negative count is never lowered and so fails every time.
bool TestdamServer::fails(const std::string& operation, std::vector<TestdamNativeError>& errors)
{
    auto found = m_failures.find(operation);
    if (found == m_failures.end() || found->second.remaining == 0)
        return false;
    if (found->second.remaining > 0)
        --found->second.remaining;
    // Replaces what the caller's list held; when the operation does not fail, the list is left
    // untouched.
    errors = found->second.errors;
    return true;
}
