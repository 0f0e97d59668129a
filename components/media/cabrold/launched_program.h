#pragma once

// Programs that $osoperation started, shared by every control of the
// library: a second file for the same program is dropped on its window
// instead of starting it again; when its window is gone, it is started
// anew.

#include <string>

namespace cabrold {

// Host path of an existing file inside the user's file folder.
bool launchOrHandOver(const std::string& file);
// The file opened with the program the system associates with it.
bool openWithShell(const std::string& file, bool edit);
// A new process of the program that hosts the web client, given the file
// as a page to open ("--page FILE"), never as a library to load.
bool startHostingProgram(const std::string& file);

} // namespace cabrold
