// vxcmdhost: the command-interface host stand-in.
//
//   vxcmdhost LIB [--info] [--field NAME=VALUE]... [call ENTRY ARGS...]
//   vxcmdhost [LIB] --script FILE      (FILE "-" reads standard input)
//
// Loads the library by file name, sends load, runs what it is asked, sends
// unload. A call prints the status (slot 200), the result (slot 202) and
// every field the external changed. Exit status 0 when everything ran, 1
// when the run failed (a library that does not load, a script line or a
// call that failed), 2 for a wrong command line.

#include "command_host/host_script.h"
#include "command_host/sockmuse_component.h"
#include "common/standard_output.h"
#include "vxhost/host_messages.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char kUsage[] = "usage: vxcmdhost LIB [--info] [--field NAME=VALUE]... [call ENTRY ARGS...]\n"
                                "       vxcmdhost [LIB] --script FILE|-\n"
                                "       vxcmdhost --help\n"
                                "\n"
                                "Loads a command external (by file name; a bare name is looked for beside the\n"
                                "runtime's libraries: the program's folder in a build, lib/ of an installed\n"
                                "tree; never in the current folder), sends it load, runs what it is asked and\n"
                                "sends unload.\n"
                                "\n"
                                "  --info               prints the library's kind, export and entries with their\n"
                                "                       arguments (the entry names to call)\n"
                                "  --field NAME=VALUE   sets a field of the host before the call; repeatable\n"
                                "  call ENTRY ARGS...   calls an entry by name or number (ends the command\n"
                                "                       line); prints \"status ...\", \"result ...\" and each\n"
                                "                       changed field; status 3 means parameters missing or\n"
                                "                       invalid (--info shows the arguments each entry names);\n"
                                "                       given fewer arguments than the entry names, it warns\n"
                                "                       and calls all the same, so the external's own answer\n"
                                "                       shows; a status other than 0 fails the run\n"
                                "  --script FILE|-      runs script commands from FILE or standard input\n"
                                "\n"
                                "Values: #NUMBER a number, x:HEX binary, list:COL,COL an empty list, anything\n"
                                "else a text; an argument @NAME passes the field NAME by reference.\n"
                                "Script commands, one a line (# starts a comment; double quotes group words\n"
                                "and take \\n \\r \\t \\xHH \\\" \\\\):\n"
                                "  load LIB | unload | info | field NAME=VALUE | print NAME\n"
                                "  line LIST VALUE...      adds a line to a list field, a value per column\n"
                                "  call ENTRY ARGS...      describe ENTRY KIND      message N\n"
                                "  resident                prints \"resident KiB\", the program's resident memory\n"
                                "\n"
                                "A script file is a regular file of at most 16 MB; an error quotes at most 60\n"
                                "bytes of its line. A call's @NAME needs the field NAME given first.\n"
                                "A failed call in a script is reported with its line and the script goes on.\n"
                                "Exit status: 0 everything ran, 1 the run failed (the library did not load, a\n"
                                "call or script line failed, with the script's file and line, or standard\n"
                                "output could not be written), 2 a wrong\n"
                                "command line (unknown option, missing value, an argument too many).\n"
                                "\n"
                                "Examples:\n"
                                "  vxcmdhost Quillmonger.so call MD5Digest abc\n"
                                "  vxcmdhost SockmuseStudio.so --info\n";

// Runs a script to its end or to its first broken line. A call that fails
// is reported with its line and the script goes on, as the external's
// answers to the later calls are part of what the script shows; the run
// then fails. A call's warning (fewer arguments than its entry names) is
// reported with its line too.
int runScript(cmdhost::CommandHost& host, std::istream& in, const std::string& name)
{
    std::string line;
    int lineNumber = 0;
    int status = vxhost::kExitSuccess;
    std::string readError;
    while (vxhost::readScriptLine(in, line, readError)) {
        ++lineNumber;
        if (!line.empty() && line[0] == '#')
            continue;
        std::vector<std::string> words;
        if (!cmdhost::splitScriptLine(line, words)) {
            std::cerr << vxhost::scriptError(name, lineNumber, "unterminated quote") << "\n";
            return vxhost::kExitRunFailure;
        }
        std::ostringstream why;
        bool callFailed = false;
        const bool ran = cmdhost::runHostCommand(host, words, std::cout, why, &callFailed);
        // Every line it said (a warning of a short call, the failure),
        // each with the script's line.
        std::istringstream said(why.str());
        for (std::string reason; std::getline(said, reason);)
            std::cerr << vxhost::scriptError(name, lineNumber, reason) << "\n";
        if (!ran) {
            status = vxhost::kExitRunFailure;
            if (!callFailed)
                return status;
        }
    }
    if (!readError.empty()) {
        std::cerr << vxhost::scriptError(name, lineNumber + 1, "cannot read the script: " + readError) << "\n";
        return vxhost::kExitRunFailure;
    }
    return status;
}

int badCommandLine(const std::string& why)
{
    std::cerr << "vxcmdhost: " << why << "\n" << vxhost::helpHint("vxcmdhost");
    return vxhost::kExitBadCommandLine;
}

int run(int argc, char** argv)
{
    // Each line goes out as it is printed, also into a file: a run ended by
    // a signal keeps the output of every line that ran before it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const std::string& argument : arguments) {
        if (argument == "call")
            break;
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return vxhost::kExitSuccess;
        }
    }
    if (arguments.empty())
        return badCommandLine("no library given");
    // The whole command line is checked before anything is loaded.
    const bool leadingLibrary = arguments[0] != "--script";
    // The options that act on the library come after it.
    if (leadingLibrary && (arguments[0] == "--info" || arguments[0] == "--field" || arguments[0] == "call"))
        return badCommandLine(arguments[0] + " comes after the library: vxcmdhost LIB " + arguments[0]
            + (arguments[0] == "--info"         ? ""
                    : arguments[0] == "--field" ? " NAME=VALUE"
                                                : " ENTRY ARGS..."));
    if (leadingLibrary && arguments[0].size() > 1 && arguments[0][0] == '-')
        return badCommandLine("unknown option " + vxhost::printable(arguments[0]));
    if (leadingLibrary && arguments[0].empty())
        return badCommandLine("the library needs a name, got \"\"");
    for (size_t index = leadingLibrary ? 1 : 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "call") {
            if (index + 1 >= arguments.size())
                return badCommandLine("call needs an entry");
            if (!leadingLibrary)
                return badCommandLine("call needs a library first");
            break;
        }
        if (argument == "--info") {
            if (!leadingLibrary)
                return badCommandLine("--info needs a library first");
        } else if (argument == "--field" || argument == "--script") {
            if (index + 1 >= arguments.size())
                return badCommandLine(argument + " needs a value");
            ++index;
            std::string name;
            cmdhost::HostValue value;
            std::string why;
            if (argument == "--script" && arguments[index].empty())
                return badCommandLine("--script needs a file name, got \"\"");
            if (argument == "--field" && !cmdhost::parseFieldAssignment(arguments[index], name, value, why))
                return badCommandLine("--field: " + vxhost::printableMessage(why));
        } else {
            return badCommandLine(
                (argument.size() > 1 && argument[0] == '-' ? "unknown option " : "unexpected argument ")
                + vxhost::printableName(argument));
        }
    }
    if (leadingLibrary && arguments.size() == 1)
        return badCommandLine("nothing to do: give --info, call or --script");

    cmdhost::CommandHost host;
    // The host-side Sockmuse component: the "SOCKMUSE" block is there before
    // any external's first call.
    cmdhost::SockmuseComponent sockmuse(host);
    if (!sockmuse.create()) {
        std::cerr << "vxcmdhost: cannot allocate the SOCKMUSE block\n";
        return vxhost::kExitRunFailure;
    }
    size_t index = 0;
    if (leadingLibrary) {
        if (!host.load(arguments[0])) {
            std::cerr << "vxcmdhost: " << vxhost::printableMessage(host.error(), SIZE_MAX) << "\n";
            return vxhost::kExitRunFailure;
        }
        index = 1;
    }
    int status = vxhost::kExitSuccess;
    for (; index < arguments.size() && status == vxhost::kExitSuccess; ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--info") {
            if (!cmdhost::runHostCommand(host, { "info" }, std::cout, std::cerr))
                status = vxhost::kExitRunFailure;
        } else if (argument == "--field") {
            if (!cmdhost::runHostCommand(host, { "field", arguments[++index] }, std::cout, std::cerr))
                status = vxhost::kExitBadCommandLine;
        } else if (argument == "--script") {
            const std::string& file = arguments[++index];
            if (file == "-") {
                status = runScript(host, std::cin, "<stdin>");
            } else {
                std::string content;
                std::string error;
                if (!vxhost::readWholeFile(file, content, error, vxhost::kScriptFile)) {
                    std::cerr << "vxcmdhost: " << error << "\n";
                    status = vxhost::kExitRunFailure;
                } else {
                    std::istringstream in(content);
                    status = runScript(host, in, file);
                }
            }
        } else if (argument == "call") {
            std::vector<std::string> words(arguments.begin() + static_cast<long>(index), arguments.end());
            std::ostringstream why;
            const bool ran = cmdhost::runHostCommand(host, words, std::cout, why);
            std::cout.flush();
            std::istringstream said(why.str());
            for (std::string reason; std::getline(said, reason);)
                std::cerr << "vxcmdhost: " << reason << "\n";
            if (!ran)
                status = vxhost::kExitRunFailure;
            break;
        }
    }
    host.unload();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    vxfile::holdClosedStandardOutput();
    return vxhost::finishOutput("vxcmdhost", run(argc, argv));
}
