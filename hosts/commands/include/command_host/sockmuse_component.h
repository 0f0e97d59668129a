#pragma once

// The host side of Sockmuse: the "SOCKMUSE" block that the host creates in
// its named memory before the external's first call, and the queue of the
// notifications that the external posts to the host's thread.

#include "command_host/command_host.h"

#include "vx/win_types.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace cmdhost {

// The offsets the host fills; the external reads the same fixed layout.
namespace sockmuse_layout {
constexpr size_t kSessionSlots = 255;
constexpr size_t kSessionSlotSize = 10496;
constexpr size_t kSessionTag = 4; // 'A' in every free slot
constexpr size_t kLineCountColumn = 12;
constexpr size_t kSessions = 24;
constexpr size_t kNetwork = 2676504; // local IP, broadcast, gateway, name server
constexpr size_t kDomain = 2676520; // 258 bytes
constexpr size_t kDomainSize = 258;
constexpr size_t kVersion = 2676784; // major, minor
constexpr size_t kVersionText = 2676792;
constexpr size_t kVersionTextSize = 32;
constexpr size_t kMessageNumber = 2712024;
constexpr size_t kBlockSize = 2712032 + 88;
} // namespace sockmuse_layout

struct SockmuseSettings {
    // IPv4 addresses in network byte order.
    uint32_t localAddress = 0x0100007F; // 127.0.0.1
    uint32_t broadcast = 0xFFFFFF7F; // 127.255.255.255
    uint32_t gateway = 0x0100007F;
    uint32_t nameServer = 0x0100007F;
    std::string domain = "localdomain";
    int32_t versionMajor = 2;
    int32_t versionMinor = 2;
    std::string versionText = "POSIX sockets";
    UINT messageNumber = 0x0400 + 77; // WM_USER + 77
    int32_t lineCountColumn = 0;
};

class SockmuseComponent {
public:
    explicit SockmuseComponent(CommandHost& host)
        : m_host(host)
    {
    }
    ~SockmuseComponent() { drop(); }
    SockmuseComponent(const SockmuseComponent&) = delete;
    SockmuseComponent& operator=(const SockmuseComponent&) = delete;

    // Creates the zero-filled block with the settings in the host's named
    // memory (replacing one made before). False when memory runs out.
    bool create(const SockmuseSettings& settings = {});
    // Unloads the host's external (which may still use the block), then
    // removes and frees the block.
    void drop();

    // Moves what was posted to this thread into the queue, waiting up to
    // timeoutMs for the notification; true (and taken off the queue) when
    // it came.
    bool awaitNotification(DWORD timeoutMs);
    // Whether the notification was posted, without waiting.
    bool notificationQueued();

private:
    void drain();
    bool take();

    CommandHost& m_host;
    void* m_block = nullptr;
    UINT m_messageNumber = 0;
    std::deque<UINT> m_queue;
};

} // namespace cmdhost
