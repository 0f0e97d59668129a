#pragma once

// The fixed layout of the "SOCKMUSE" instance block: the host makes the
// block in its named memory and fills the network settings, the external
// keeps its sessions in it. Both sides read these numbers from here
// (sockmuse_block.h adds the external's records of the session slots).

#include <cstddef>

namespace sockmuse {

constexpr size_t kSessionSlots = 255;
constexpr size_t kSessionSlotSize = 10496;
// The byte of a session slot that holds 'A' in every slot, free or not.
constexpr size_t kSessionTagOffset = 4;

// Offsets of the block's fields.
constexpr size_t kOffLogging = 0;
constexpr size_t kOffCancel = 4;
constexpr size_t kOffListeners = 8;
constexpr size_t kOffLineCountColumn = 12;
constexpr size_t kOffSessionCounter = 16;
constexpr size_t kOffSlotsToScan = 20;
constexpr size_t kOffSessions = 24;
constexpr size_t kOffNetwork = 2676504; // local IP, broadcast, gateway, name server
constexpr size_t kOffDomain = 2676520;
constexpr size_t kDomainSize = 258;
constexpr size_t kOffHardwareAddress = 2676778;
constexpr size_t kOffVersion = 2676784; // major, minor
constexpr size_t kOffVersionText = 2676792;
constexpr size_t kVersionTextSize = 32;
constexpr size_t kOffScheduleCount = 2676824;
constexpr size_t kOffSchedule = 2676828;
constexpr size_t kOffWorkBuffer = 2679996;
constexpr size_t kOffLogHandle = 2712020;
constexpr size_t kOffMessageNumber = 2712024;
constexpr size_t kOffMd5Context = 2712032;
constexpr size_t kBlockSize = 2712032 + 88;

static_assert(kOffSessions + kSessionSlots * kSessionSlotSize == kOffNetwork);
static_assert(kOffDomain + kDomainSize == kOffHardwareAddress);
static_assert(kOffVersionText + kVersionTextSize == kOffScheduleCount);

} // namespace sockmuse
