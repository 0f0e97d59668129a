#pragma once

// The list this thread last found live (lsttype::isValidList), for the
// value library's own members that check a list on every cell they read.

#include "tulbmain/crb.h"

#include <cstdint>

// The list, and the count of destroyed rows and lists at that moment: while
// nothing has been destroyed since, the same pointer is the same live list,
// and the live-object registry (a lock and a hash look-up) is not asked
// again. In the static TLS area, as every library's thread-locals (see the
// platform README).
struct LastLiveList {
    const void* list = nullptr;
    uint64_t epoch = 0;
};
// Constant-initialised, so that a read needs no call of the thread-local's
// initialiser first.
extern constinit thread_local LastLiveList t_lastLiveList __attribute__((tls_model("initial-exec")));

// Whether pointer is the list this thread last found live, still live:
// lsttype::isValidList's answer without a call. False says nothing.
inline bool isLastLiveList(const void* pointer)
{
    const LastLiveList& last = t_lastLiveList;
    return pointer && pointer == last.list && crbtype::destroyedCount() == last.epoch;
}
