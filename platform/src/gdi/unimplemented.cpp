#include "unimplemented.h"

#include "vx/win_error.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace vx::gdi {

void notImplemented(const char* name)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    try {
        std::lock_guard<std::mutex> lock(mutex);
        if (reported.insert(name).second)
            std::fprintf(stderr, "vxplatform: %s is not implemented\n", name);
    } catch (...) {
        // The note is only a diagnostic: if it cannot be written (out of memory), the last error below is still set.
    }
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
}

} // namespace vx::gdi
