// Gives a test program run by hand the environment that ctest gives it, so a
// case run alone finds its libraries and keeps its files in the build's own
// test data folder rather than in the user's data folder (where a cache
// entry left by a benchmark or an earlier run would change what it sees).
// A value already set (ctest's, or the person's) is kept.

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string programPath()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

struct TestEnvironment {
    TestEnvironment()
    {
        const std::string program = programPath();
        const size_t slash = program.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return;
        // Test programs are built into <build>/bin; ctest's data folders are
        // <build>/testdata/<program>.
        const std::string binFolder = program.substr(0, slash);
        const std::string name = program.substr(slash + 1);
        setenv("VX_BIN_DIR", binFolder.c_str(), 0);
        if (std::getenv("VIMOX_DATA_DIR"))
            return;
        const size_t parent = binFolder.rfind('/');
        if (parent == std::string::npos)
            return;
        const std::string testData = binFolder.substr(0, parent) + "/testdata";
        const std::string folder = testData + "/" + name;
        mkdir(testData.c_str(), 0700);
        mkdir(folder.c_str(), 0700);
        setenv("VIMOX_DATA_DIR", folder.c_str(), 0);
    }
};

const TestEnvironment kEnvironment;

} // namespace
