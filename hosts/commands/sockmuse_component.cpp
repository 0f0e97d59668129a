/*
 * Keeps one zero-filled memory block registered with the host under the name SOCKMUSE, and picks
 * one message number out of what is posted to a thread. Creating fills the block from the settings
 * and remembers its handle and message number; dropping undoes that, and also runs before each new
 * creation and on destruction. Waiting and polling share one path: posted messages move into a
 * queue, then a single match is taken out of it.
 */
#include "command_host/sockmuse_component.h"

#include "sockmuse/sockmuse_layout.h"

#include "vx/win_memory.h"
#include "vx/win_time.h"
#include "vx/win_user.h"

#include <algorithm>
#include <cstring>

namespace cmdhost {

namespace {

void put32(uint8_t* block, size_t offset, uint32_t value)
{
    std::memcpy(block + offset, &value, 4);
}

// Cuts a text longer than size - 1 bytes. The size must be at least 1, as size - 1 would wrap
// around at 0.
void putText(uint8_t* block, size_t offset, size_t size, const std::string& text)
{
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the zeroed block keeps the field's last byte as its end
    std::memcpy(block + offset, text.data(), std::min(text.size(), size - 1));
}

} // namespace

bool SockmuseComponent::create(const SockmuseSettings& settings)
{
    using namespace sockmuse;
    // Dropping an earlier block also unloads the host's external, so a second create() leaves no
    // library loaded.
    drop();
    HGLOBAL handle = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, kBlockSize);
    if (handle == nullptr)
        return false;
    auto* block = static_cast<uint8_t*>(GlobalLock(handle));
    for (size_t index = 0; index < kSessionSlots; ++index)
        block[kOffSessions + index * kSessionSlotSize + kSessionTagOffset] = 'A';
    put32(block, kOffLineCountColumn, static_cast<uint32_t>(settings.lineCountColumn));
    put32(block, kOffNetwork, settings.localAddress);
    put32(block, kOffNetwork + 4, settings.broadcast);
    put32(block, kOffNetwork + 8, settings.gateway);
    put32(block, kOffNetwork + 12, settings.nameServer);
    putText(block, kOffDomain, kDomainSize, settings.domain);
    put32(block, kOffVersion, static_cast<uint32_t>(settings.versionMajor));
    put32(block, kOffVersion + 4, static_cast<uint32_t>(settings.versionMinor));
    putText(block, kOffVersionText, kVersionTextSize, settings.versionText);
    put32(block, kOffMessageNumber, settings.messageNumber);
    GlobalUnlock(handle);
    m_block = handle;
    m_messageNumber = settings.messageNumber;
    m_host.setNamedMemory("SOCKMUSE", handle);
    return true;
}

void SockmuseComponent::drop()
{
    if (m_block == nullptr)
        return;
    // The external may still hold the block: unloading it closes its
    // sessions and joins its threads first.
    m_host.unload();
    // The name is cleared only while it still refers to this block, so another block stored under
    // it since stays registered.
    if (m_host.namedMemory("SOCKMUSE") == m_block)
        m_host.setNamedMemory("SOCKMUSE", nullptr);
    GlobalFree(m_block);
    m_block = nullptr;
}

void SockmuseComponent::drain()
{
    MSG message;
    // No filter is given, so messages with other numbers leave the thread's queue too and stay in
    // m_queue.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        m_queue.push_back(message.message);
}

bool SockmuseComponent::take()
{
    const auto found = std::find(m_queue.begin(), m_queue.end(), m_messageNumber);
    if (found == m_queue.end())
        return false;
    // One entry goes per call: a notification posted twice satisfies two waits.
    m_queue.erase(found);
    return true;
}

bool SockmuseComponent::awaitNotification(DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        drain();
        if (take())
            return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        // Wakes early for a posted message and after 100 ms at the latest, then the loop looks
        // again. A timeout of 250 ms thus takes up to three waits or more, while 0 checks once and
        // returns.
        MsgWaitForMultipleObjects(
            0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 100)), QS_POSTMESSAGE);
    }
}

bool SockmuseComponent::notificationQueued()
{
    drain();
    return take();
}

} // namespace cmdhost
