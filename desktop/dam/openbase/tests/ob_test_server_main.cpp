// obtestserver: the loopback OpenBase test server as a program for shell
// scripts. Prints the database port on standard output and closes it,
// serves until its standard input ends, then writes its request log to
// standard error.

#include "common/standard_output.h"
#include "ob_test_server.h"

#include "common/printable.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitRunFailure = 1;
constexpr int kExitBadCommandLine = 2;

void usage(FILE* out)
{
    std::fprintf(out,
        "usage: obtestserver\n"
        "       obtestserver --help\n"
        "\n"
        "The OpenBase test server over SQLite, on loopback: prints the port it serves\n"
        "on as the first line of standard output and closes standard output, serves\n"
        "korvane's log-ons and commands (any user and password, one in-memory\n"
        "database) until its standard input ends, then writes its request log to\n"
        "standard error. The protocol has no encryption: use it on trusted networks\n"
        "only.\n"
        "\n"
        "  --help                this text\n"
        "\n"
        "Exit status: 0 served until standard input ended, 1 the server could not\n"
        "start, 2 a wrong command line.\n"
        "\n"
        "Example:\n"
        "  mkfifo port\n"
        "  sleep 1 | obtestserver > port 2> server.log &\n"
        "  read -r port < port\n"
        "  echo \"serving on port $port\"\n"
        "  wait\n");
}

int run(int argc, char** argv)
{
    if (argc > 1) {
        const std::string argument = argv[1];
        if (argument == "--help" || argument == "-h") {
            usage(stdout);
            return kExitSuccess;
        }
        // Standard output carries the port alone, so a wrong command line
        // goes to standard error; the argument on one line, as every
        // program shows what it was given.
        std::fprintf(stderr, "obtestserver: %s %s\nTry 'obtestserver --help' for the options and examples.\n",
            argument.size() > 1 && argument[0] == '-' ? "unknown option" : "unexpected argument",
            vxtext::printableName(argument).c_str());
        return kExitBadCommandLine;
    }
    ObTestServer server;
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "obtestserver: %s\n", error.c_str());
        return kExitRunFailure;
    }
    std::printf("%d\n", server.port());
    // A server whose port was printed nowhere cannot be reached: it stops
    // instead of serving.
    if (const int failure = vxfile::finishStandardOutput(); failure != 0) {
        std::fprintf(stderr, "obtestserver: cannot write the port to standard output: %s (%d); the server stops\n",
            std::strerror(failure), failure);
        // Said once: the check at the end has nothing more to say.
        std::clearerr(stdout);
        server.stop();
        return kExitRunFailure;
    }
    // Standard output ends here, so that its reader sees the end; /dev/null
    // takes its place, so that no file opened later gets its number.
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDOUT_FILENO);
        ::close(nothing);
    } else {
        ::close(STDOUT_FILENO);
    }
    std::string line;
    while (std::getline(std::cin, line)) { }
    server.stop();
    for (const std::string& entry : server.log())
        std::fprintf(stderr, "log %s\n", entry.c_str());
    return kExitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    vxfile::holdClosedStandardOutput();
    const int status = run(argc, argv);
    if (const int failure = vxfile::finishStandardOutput(); failure != 0) {
        std::fprintf(
            stderr, "obtestserver: cannot write to standard output: %s (%d)\n", std::strerror(failure), failure);
        return status == kExitSuccess ? kExitRunFailure : status;
    }
    return status;
}
