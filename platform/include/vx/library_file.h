#pragma once

// What every library file of the product is checked against before it is
// loaded or installed: the runtime's component loader, its control
// download, the executive and the updater all read these.

#include <elf.h>

#include <cstdint>

#include "vx/win_types.h"

namespace vx {

// The string resource that holds a library's version ("1.2.3.4").
constexpr UINT kVersionString = 31020;

// The ELF machine of this build; a library file made for another machine is
// refused.
#if defined(__x86_64__)
constexpr uint16_t kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kThisMachine = EM_AARCH64;
#else
constexpr uint16_t kThisMachine = EM_NONE;
#endif

} // namespace vx
