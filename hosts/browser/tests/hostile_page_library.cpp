// A library that a hostile server has a page write into the user's file
// folder: it is no plug-in, but its constructor runs as soon as anything
// loads it, and leaves a mark in the data folder for the test to find.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

__attribute__((constructor)) void leaveMark()
{
    const char* data = std::getenv("VIMOX_DATA_DIR");
    if (!data)
        return;
    const std::string mark = std::string(data) + "/hostile-library-ran";
    if (FILE* file = std::fopen(mark.c_str(), "w")) {
        std::fputs("the library's code ran\n", file);
        std::fclose(file);
    }
}

} // namespace
