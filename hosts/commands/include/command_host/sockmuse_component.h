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
