// Prints the data folder and the settings folder, one a line, as the
// platform layer chooses them for this process's environment and user. The
// data folder tests start it with the environment and user of each case,
// since the choice is made once per process.
#include "vx/data_folder.h"

#include <cstdio>

int main()
{
    std::printf("%s\n%s\n", vxDataFolder(), vxSettingsFolder());
    return 0;
}
