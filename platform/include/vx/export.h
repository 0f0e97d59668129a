#pragma once

// One export macro for every library: everything else is hidden.
#define VX_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define VX_EXTERN_C extern "C"
#else
#define VX_EXTERN_C
#endif

// Entry points of the platform layer have C linkage, as on the platform
// they stand in for.
#define VX_PLATFORM_API VX_EXTERN_C VX_EXPORT
