#pragma once

// The commands of vxcmdhost, from its command line or one line at a time
// from a script:
//
//   load LIB              loads a library (an earlier one is unloaded)
//   unload                sends unload and frees the library
//   info                  kind and first id of "Q7INF", the export, the entries
//   field NAME=VALUE      sets a field of the host
//   line NAME VALUE...    adds a line to the list field NAME, one value per
//                         column in the list's order; cells left out are empty
//   print NAME            prints a field
//   call ENTRY ARGS...    calls an entry by name or number
//   describe ENTRY KIND   sends the describe message (KIND in 16 bits) to an
//                         entry the library has, prints the answer
//   message N             sends message N (-32768 to 32767)
//   resident              prints "resident KiB": the program's resident memory
//
// Values: "#12.5" a number, "x:0a0b" binary, "list:colA,colB" an empty
// list with those columns, anything else a text. A call argument "@NAME"
// passes the field NAME by reference. Script lines are split at blanks;
// double quotes group, and \n \r \t \xHH \" \\ escape inside them. Lines
// that begin with "#" are comments.

#include "command_host/command_host.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace cmdhost {

// Runs one command; false when it failed, with the reason printed to
// `err`. A call fails when the external answers a status other than 0, asks
// for an argument past those given or leaves one given unread; then
// `callFailed` (when given) is set too, since the call ran and printed what
// it wrote.
bool runHostCommand(CommandHost& host, const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
    bool* callFailed = nullptr);
// Reads "NAME=VALUE" as the field command takes it; false with the reason
// in `why` ("expected NAME=VALUE, got ...", "malformed value in ...").
bool parseFieldAssignment(const std::string& assignment, std::string& name, HostValue& value, std::string& why);
// Splits a script line into words. False for an unterminated quote.
bool splitScriptLine(const std::string& line, std::vector<std::string>& words);

} // namespace cmdhost
