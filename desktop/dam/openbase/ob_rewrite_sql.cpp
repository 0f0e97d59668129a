#include "ob_rewrite_sql.h"

#include "ob_connection.h"

#include <cstring>

namespace {

const char* const kTrailing = " \t\r\n;";

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperText(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = upper(c);
    return out;
}

// Where the text after the index's "on" starts (create, index, name, "on";
// create, unique, index, name, "on"), or npos when the words do not have
// that shape.
size_t indexColumnsAt(const std::string& text, bool unique)
{
    size_t position = 0;
    const size_t words = unique ? 5 : 4;
    std::string word;
    for (size_t i = 0; i < words; ++i) {
        if (position > text.size())
            return std::string::npos;
        word = obReadWord(text, " ", position, true);
    }
    if (!obEqualsNoCase(word, "on") || position > text.size())
        return std::string::npos;
    return position;
}

void createIndexRule(std::string& text, bool unique)
{
    const size_t position = indexColumnsAt(text, unique);
    if (position == std::string::npos)
        return;
    // A "(" right after the table name becomes the blank that separates it
    // from the column list; every other parenthesis goes.
    std::string rest;
    const std::string tail = text.substr(position);
    for (size_t i = 0; i < tail.size(); ++i) {
        if (tail[i] == '(') {
            if (!rest.empty() && rest.back() != ' ')
                rest += ' ';
        } else if (tail[i] != ')') {
            rest += tail[i];
        }
    }
    std::string rewritten = (unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + rest;
    obTrimRight(rewritten, kTrailing);
    // A text that names "on" once more after the index's "on" ("create
    // index ix1 on ord1 on orders (a)") would come out in the rule's shape
    // again, and the statement rewrites its text more than once (at prepare
    // and at execute): such a text is not an index creation the rule knows
    // and is sent as it stands, for the server to judge. The rewritten text
    // is trimmed as every text is, so rewriting it again changes nothing.
    if (indexColumnsAt(rewritten, unique) != std::string::npos)
        return;
    text = rewritten;
}

void columnListRule(OBConnection* connection, std::string& text, const std::string& table, size_t restAt)
{
    if (!connection || table.empty() || !obIsIdentifier(table))
        return;
    connection->resetCommand();
    connection->appendCommand("select * from " + table + " return results 1");
    if (connection->execute() != 1)
        return;
    std::string titles;
    for (size_t i = 0; i < connection->columnCount(); ++i) {
        const std::string title = connection->columnTitle(i);
        if (title == "_rowid")
            continue;
        if (!titles.empty())
            titles += ", ";
        titles += title;
    }
    connection->resetCommand();
    if (titles.empty())
        return;
    // From the delimiter that ended "values".
    const size_t from = restAt > 0 ? restAt - 1 : 0;
    text = "insert into " + table + " (" + titles + ") values " + (from < text.size() ? text.substr(from) : "");
}

void qualifierRule(std::string& text, const std::string& table)
{
    const size_t open = text.find('(');
    const size_t close = text.find(')');
    if (open == std::string::npos || close == std::string::npos || open > close)
        return;
    std::string left = text.substr(0, close + 1);
    std::string right = text.substr(close + 1);
    obTrimLeft(right, kTrailing);
    obTrimRight(right, kTrailing);
    size_t position = 0;
    if (!obEqualsNoCase(obReadWord(right, " ", position, false), "values"))
        return;
    const std::string needle = upperText(table + ".");
    for (size_t at = upperText(left).find(needle); at != std::string::npos; at = upperText(left).find(needle))
        left.erase(at, needle.size());
    text = left + " " + right;
}

} // namespace

bool obEqualsNoCase(const std::string& a, const std::string& b)
{
    return upperText(a) == upperText(b);
}

bool obStartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && obEqualsNoCase(text.substr(0, prefix.size()), prefix);
}

void obTrimRight(std::string& text, const char* set)
{
    while (!text.empty() && std::strchr(set, text.back()) && text.back() != '\0')
        text.pop_back();
}

void obTrimLeft(std::string& text, const char* set)
{
    size_t n = 0;
    while (n < text.size() && text[n] != '\0' && std::strchr(set, text[n]))
        ++n;
    text.erase(0, n);
}

std::string obReadWord(const std::string& text, const char* delimiters, size_t& position, bool skipLeading)
{
    auto isDelimiter = [&](char c) { return c != '\0' && std::strchr(delimiters, c) != nullptr; };
    if (position > text.size()) {
        return {};
    }
    if (skipLeading) {
        while (position < text.size() && isDelimiter(text[position]))
            ++position;
    }
    size_t end = position;
    while (end < text.size() && !isDelimiter(text[end]))
        ++end;
    std::string word = text.substr(position, end - position);
    position = end + 1; // past the delimiter, or past the end once
    return word;
}

bool obIsIdentifier(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

void obRewriteSql(OBConnection* connection, std::string& text)
{
    obTrimRight(text, kTrailing);
    size_t position = 0;
    std::string words[4];
    for (std::string& word : words)
        word = obReadWord(text, " ()", position, true);
    const std::string prefix = words[0] + " " + words[1] + " " + words[2] + " " + words[3] + " ";
    if (obStartsWithNoCase(prefix, "create index ")) {
        createIndexRule(text, false);
    } else if (obStartsWithNoCase(prefix, "create unique index ")) {
        createIndexRule(text, true);
    } else if (obStartsWithNoCase(prefix, "drop index ")) {
        for (char& c : text) {
            if (c == '.')
                c = ' ';
        }
        // A dot at the end ("drop index orders.") is now a trailing blank:
        // trimmed as the text's end was, so a second rewrite changes nothing.
        obTrimRight(text, kTrailing);
    } else if (obEqualsNoCase(words[0], "insert") && obEqualsNoCase(words[1], "into")) {
        if (obEqualsNoCase(words[3], "values"))
            columnListRule(connection, text, words[2], position);
        else
            qualifierRule(text, words[2]);
    }
}
