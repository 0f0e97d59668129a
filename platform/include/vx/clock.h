#pragma once

// The one clock of the platform layer. By default it follows the real
// monotonic clock, the real time of day and the zone of the TZ setting.
// A test switches it to manual: then time stands still until the test steps
// it (or a thread calls Sleep), timers and wait time-outs fire on the steps,
// and nothing in the system sleeps for real.

#include "vx/export.h"
#include "vx/win_types.h"

// Manual mode, starting at the given tick count and UTC time (milliseconds
// since 1970-01-01). Zero for the UTC time keeps the real time of day.
VX_PLATFORM_API void vxClockSetManual(DWORD startTicks, int64_t utcMilliseconds);
// Back to the real clock.
VX_PLATFORM_API void vxClockSetReal(void);
VX_PLATFORM_API BOOL vxClockIsManual(void);
// Moves a manual clock on; wakes every wait and timer whose time has come.
VX_PLATFORM_API void vxClockAdvance(DWORD milliseconds);
// The UTC time of the clock, milliseconds since 1970-01-01.
VX_PLATFORM_API int64_t vxClockUtcMilliseconds(void);
// Fixes the time zone: local time = UTC - biasMinutes. A zone fixed this way
// has no daylight saving time.
VX_PLATFORM_API void vxClockSetTimeZone(LONG biasMinutes, LPCWSTR standardName);
// Back to the zone of the TZ setting.
VX_PLATFORM_API void vxClockUseSystemTimeZone(void);
// The bias of local time at the given UTC time, in minutes (UTC - local).
VX_PLATFORM_API LONG vxClockBiasAt(int64_t utcMilliseconds);

// Registers a function that runs after each step of a manual clock (the
// window layer uses it to post due timers). Returns an id for removal.
typedef void (*VxClockListener)(void* context);
VX_PLATFORM_API uint32_t vxClockAddListener(VxClockListener listener, void* context);
VX_PLATFORM_API void vxClockRemoveListener(uint32_t id);
// Sleeps until at least `count` calls of vxClockRemoveListener wait for
// their listener to finish on another thread, or timeoutMs of real time has
// passed (INFINITE: no limit; a manual clock does not change it). TRUE when
// they do.
VX_PLATFORM_API BOOL vxClockAwaitRemovalsWaiting(uint32_t count, DWORD timeoutMs);
