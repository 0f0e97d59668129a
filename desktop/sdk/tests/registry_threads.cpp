// Two threads insert, find and remove objects in the registry at once. This
// program is built with ThreadSanitizer (and the registry's own source), so
// any unguarded access fails the run.

#include "desktop/params.h"

#include <cstdio>
#include <thread>

int main()
{
    static int objects[2][500];
    int lost = 0;
    auto work = [&lost](int t) {
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < 500; ++i)
                ECOinsertObject(10 + t, i, &objects[t][i]);
            for (int i = 0; i < 500; ++i) {
                if (ECOfindObject(10 + t, i) != &objects[t][i] || ECOfindObject(0, -1) != nullptr)
                    __atomic_add_fetch(&lost, 1, __ATOMIC_RELAXED);
            }
            for (int i = 0; i < 500; ++i)
                ECOremoveObject(10 + t, i);
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    if (lost != 0 || ECOregistryGroupCount() != 0) {
        std::fprintf(stderr, "registry lost %d entries\n", lost);
        return 1;
    }
    return 0;
}
