// vxdesktop: runs a script (a file, or standard input) against the desktop
// runtime stand-in. See vxdesktop/script.h for the commands.

#include "vxdesktop/script.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include <unistd.h>

int main(int argc, char** argv)
{
    std::string scriptPath;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << "usage: vxdesktop [--folder <host folder>] [script file]\n"
                         "Loads desktop externals and drives them from a script (standard input\n"
                         "when no file is given). Commands: load, folder, separator, calculation,\n"
                         "java, library, libraries, design, send, create, set, get, call, message, click, snapshot, destroy,\n"
                         "events, unload.\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) {
            folder = argv[++i];
        } else if (scriptPath.empty()) {
            scriptPath = argv[i];
        } else {
            std::cerr << "vxdesktop: unexpected argument " << argv[i] << "\n";
            return 2;
        }
    }
    vxdesktop::DesktopHost host;
    if (!folder.empty())
        host.setHostFolder(folder);
    int failures = 0;
    if (scriptPath.empty()) {
        failures = vxdesktop::runScript(std::cin, std::cout, std::cerr, host);
    } else {
        std::ifstream file(scriptPath);
        if (!file) {
            std::cerr << "vxdesktop: cannot read " << scriptPath << "\n";
            return 2;
        }
        failures = vxdesktop::runScript(file, std::cout, std::cerr, host);
    }
    // A running machine cannot be torn down: its threads end with the
    // process.
    if (host.javaSession() > 0) {
        std::cout.flush();
        std::fflush(nullptr);
        _exit(failures == 0 ? 0 : 1);
    }
    host.unload();
    return failures == 0 ? 0 : 1;
}
