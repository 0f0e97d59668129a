#pragma once

// Rewrites of SQL text into the OpenBase server's own syntax before it is
// sent: index creation and removal, and inserts, which the server wants with
// an explicit, unqualified column list.

#include <string>

class OBConnection;

// Rewrites `text` in place; an already rewritten text stays as it is. The
// connection (may be null) answers the column list of an insert without one.
void obRewriteSql(OBConnection* connection, std::string& text);

// Helpers shared with the statement.
bool obEqualsNoCase(const std::string& a, const std::string& b);
bool obStartsWithNoCase(const std::string& text, const std::string& prefix);
void obTrimRight(std::string& text, const char* set);
void obTrimLeft(std::string& text, const char* set);
// Reads the word at `position` up to the next delimiter (skipping leading
// delimiters when asked); the position moves past that delimiter.
std::string obReadWord(const std::string& text, const char* delimiters, size_t& position, bool skipLeading);
// Whether a name may go into SQL text as it is: letters, digits and "_",
// not starting with a digit.
bool obIsIdentifier(const std::string& name);
