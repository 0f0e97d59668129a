#pragma once

// What vxcomphost prints of a field: its state, the events it raised and
// the answers of --get and --call, one line each of tab-separated columns.

#include <string>

#include "component_host.h"
#include "vx/win_types.h"

namespace comphost {

struct Options;

// A text of the output, on one line of tab-separated columns: a tab, a
// line break or a backslash in it is written as \t, \n or \\, other
// control characters as \xHH.
std::string escaped(const std::string& text);

// The UTF-8 of a zero-ended UTF-16 text; half a surrogate pair is U+FFFD.
std::string utf8Of(const WCHAR* text);

// "event ID NAME" and each parameter as NAME=VALUE, tab-separated.
void printEvent(const componenthost::RaisedEvent& event);

// Prints the field's state, then the --get answers and the --call results
// with the events each raised. False when a call was not taken.
bool printState(componenthost::HostedField& field, const Options& options);

} // namespace comphost
