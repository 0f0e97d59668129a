// obtestserver: the loopback OpenBase test server as a program for shell
// scripts. Prints the database port on standard output and closes it,
// serves until its standard input ends, then writes its request log to
// standard error.

#include "ob_test_server.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc > 1) {
        std::printf("usage: obtestserver\n  serves on a free loopback port (printed first) until standard input "
                    "ends, then writes the request log to standard error\n");
        return std::string(argv[1]) == "--help" ? 0 : 2;
    }
    ObTestServer server;
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "obtestserver: %s\n", error.c_str());
        return 1;
    }
    std::printf("%d\n", server.port());
    std::fclose(stdout);
    std::string line;
    while (std::getline(std::cin, line)) { }
    server.stop();
    for (const std::string& entry : server.log())
        std::fprintf(stderr, "log %s\n", entry.c_str());
    return 0;
}
