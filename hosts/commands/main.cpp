// vxcmdhost: the command-interface host stand-in.
//
//   vxcmdhost LIB [--info] [--field NAME=VALUE]... [call ENTRY ARGS...]
//   vxcmdhost [LIB] --script FILE      (FILE "-" reads standard input)
//
// Loads the library by file name, sends load, runs what it is asked, sends
// unload. A call prints the status (slot 200), the result (slot 202) and
// every field the external changed. Exit status 0 when everything ran, 1
// for a usage or load error, 2 when a script command failed.

#include "command_host/host_script.h"
#include "command_host/sockmuse_component.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

void usage(std::ostream& out)
{
    out << "usage: vxcmdhost LIB [--info] [--field NAME=VALUE]... [call ENTRY ARGS...]\n"
           "       vxcmdhost [LIB] --script FILE|-\n"
           "Values: #NUMBER, x:HEX (binary), list:COL,COL, anything else text; an argument\n"
           "@NAME passes the field NAME by reference. Script commands: load LIB, unload, info,\n"
           "field NAME=VALUE, line LIST VALUE... (adds a line to a list, one value per column\n"
           "in order), print NAME, call ENTRY ARGS..., describe ENTRY KIND, message N.\n"
           "A list cell is named by its column field's reference; the columns of a list\n"
           "resolve as fields.\n";
}

int runScript(cmdhost::CommandHost& host, std::istream& in)
{
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line[0] == '#')
            continue;
        std::vector<std::string> words;
        if (!cmdhost::splitScriptLine(line, words)) {
            std::cerr << "line " << lineNumber << ": unterminated quote\n";
            return 2;
        }
        if (!cmdhost::runHostCommand(host, words, std::cout, std::cerr)) {
            std::cerr << "line " << lineNumber << " failed\n";
            return 2;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
        usage(arguments.empty() ? std::cerr : std::cout);
        return arguments.empty() ? 1 : 0;
    }
    cmdhost::CommandHost host;
    // The host-side Sockmuse component: the "SOCKMUSE" block is there before
    // any external's first call.
    cmdhost::SockmuseComponent sockmuse(host);
    if (!sockmuse.create()) {
        std::cerr << "cannot allocate the SOCKMUSE block\n";
        return 1;
    }
    size_t index = 0;
    if (arguments[0] != "--script") {
        if (!host.load(arguments[0])) {
            std::cerr << host.error() << "\n";
            return 1;
        }
        index = 1;
    }
    int status = 0;
    for (; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--info") {
            if (!cmdhost::runHostCommand(host, {"info"}, std::cout, std::cerr))
                return 1;
        } else if (argument == "--field" && index + 1 < arguments.size()) {
            if (!cmdhost::runHostCommand(host, {"field", arguments[++index]}, std::cout, std::cerr))
                return 1;
        } else if (argument == "--script" && index + 1 < arguments.size()) {
            const std::string& file = arguments[++index];
            if (file == "-") {
                status = runScript(host, std::cin);
            } else {
                std::ifstream in(file);
                if (!in) {
                    std::cerr << "cannot read " << file << "\n";
                    return 1;
                }
                status = runScript(host, in);
            }
            if (status != 0)
                break;
        } else if (argument == "call") {
            std::vector<std::string> words(arguments.begin() + static_cast<long>(index), arguments.end());
            status = cmdhost::runHostCommand(host, words, std::cout, std::cerr) ? 0 : 2;
            break;
        } else {
            usage(std::cerr);
            return 1;
        }
    }
    host.unload();
    return status;
}
