#pragma once

// The rows of a list field read from a file (CSV, or JSON) and made into
// the list a field gets as its primary data.

#include <string>
#include <vector>

#include "tulbmain/extqlist.h"

namespace comphost {

// Rows for a list-kind field: column names and the cells as texts.
struct Rows {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> cells;
};

// Reads the rows of a CSV file (first line the column names) or of a JSON
// file (.json: an array of objects, or of arrays after a first array of
// names). False, with `error` saying why, when the file cannot be read or
// its rows are not like its names.
bool readRows(const std::string& path, Rows& rows, std::string& error);

// The list a field gets as its primary data, typed as a server's list is:
// a column whose cells are all whole numbers is an integer column, all
// numbers a number column with as many decimal places as its cells are
// written with (at most 8), any other a character column.
EXTqlist makeList(const Rows& rows);

} // namespace comphost
