// Sockmuse's ping, reverse lookup and local-address commands.
#include "sockmuse_commands.h"

#include "vx/win_socket.h"
#include "vx/win_time.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace sockmuse {

namespace {

// The system's file-time unit: 100 nanoseconds.
using FileTimeTicks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

// The Internet checksum: 16-bit words in network order are added, carries are folded back in, and
// the result is inverted. An odd last byte counts as the high half of a word. For an echo with id
// 0x1234 and sequence 1, 0x0800 + 0x1234 + 0x0001 = 0x1A35, which gives 0xE5CA.
uint16_t checksum(const uint8_t* bytes, size_t count)
{
    uint32_t sum = 0;
    for (size_t index = 0; index + 1 < count; index += 2)
        sum += static_cast<uint32_t>(bytes[index] << 8 | bytes[index + 1]);
    if (count & 1)
        sum += static_cast<uint32_t>(bytes[count - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Reads the bytes in memory order, so the number must be in network order, as it is in sin_addr.
std::string dottedText(uint32_t address)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "."
        + std::to_string(bytes[3]);
}

// One echo without data: true when a reply with our id and sequence came
// back within the wait.
enum class Echo { Replied, NoReply, Failed };

Echo sendEcho(int fd, bool raw, uint32_t address, uint16_t id, uint16_t sequence, int waitMs)
{
    // The checksum bytes start as zero because the sum is taken over the whole packet, and are
    // filled in afterwards.
    uint8_t packet[8] = { ICMP_ECHO, 0, 0, 0, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id),
        static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence) };
    const uint16_t sum = checksum(packet, sizeof packet);
    packet[2] = static_cast<uint8_t>(sum >> 8);
    packet[3] = static_cast<uint8_t>(sum);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    if (vxSocketSendTo(
            fd, reinterpret_cast<const char*>(packet), sizeof packet, reinterpret_cast<sockaddr*>(&to), sizeof to)
        != sizeof packet)
        return Echo::Failed;
    // The deadline is fixed once, so unrelated packets cannot stretch the wait.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMs);
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline || vxSocketWait(fd, FALSE, static_cast<DWORD>(deadline - now), nullptr) != 1)
            return Echo::NoReply;
        uint8_t reply[256];
        const int count = vxSocketRecv(fd, reinterpret_cast<char*>(reply), sizeof reply, 0);
        if (count < 0)
            return Echo::Failed;
        size_t at = 0;
        // A raw IPv4 socket delivers the IP header as well, and its low four bits give the length
        // in 32-bit words: 5 means that the ICMP part starts at byte 20. The datagram socket
        // delivers the ICMP part alone, so at stays 0.
        if (raw) {
            if (count < 20)
                continue;
            at = static_cast<size_t>(reply[0] & 0x0F) * 4;
        }
        // Too short or not an echo reply: keep listening. A raw socket also receives ICMP traffic
        // meant for others.
        if (static_cast<size_t>(count) < at + 8 || reply[at] != ICMP_ECHOREPLY)
            continue;
        const uint16_t replySequence = static_cast<uint16_t>(reply[at + 6] << 8 | reply[at + 7]);
        const uint16_t replyId = static_cast<uint16_t>(reply[at + 4] << 8 | reply[at + 5]);
        // A datagram ICMP socket has its id replaced by the kernel.
        if (replySequence == sequence && (!raw || replyId == id))
            return Echo::Replied;
    }
}

} // namespace

void Command::ping()
{
    if (m_count < 1)
        return status(kStatusBadParams);
    const uint32_t address = static_cast<uint32_t>(static_cast<int64_t>(numberParam(1)));
    if (address == 0)
        return status(kStatusBadParams);
    // Without the parameter five echoes are sent; a given value is held to 1 to 50. The wait, in
    // seconds, is likewise held to 1 to 60, so the call can block for up to 50 minutes when
    // nothing answers.
    int32_t repeat = has(2) ? intParam(2) : 5;
    repeat = repeat <= 0 ? 1 : repeat > 50 ? 50 : repeat;
    int32_t wait = has(3) ? intParam(3) : 5;
    wait = wait <= 0 ? 1 : wait > 60 ? 60 : wait;
    // Cleared before any network work, so a failed ping leaves 0 and not an old time.
    if (has(4))
        setNumber(4, 0);
    bool raw = false;
    // The ICMP datagram socket is tried first because a raw one normally needs extra privileges.
    int fd = vxSocketOpen(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd < 0) {
        fd = vxSocketOpen(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        raw = true;
    }
    if (fd < 0)
        return status(kStatusSocket);
    uint16_t id = 0;
    if (getrandom(&id, sizeof id, 0) != sizeof id)
        id = 0x5EED;
    const auto start = std::chrono::system_clock::now();
    int failed = 0;
    bool stopped = false;
    int32_t sent = 0;
    for (; sent < repeat; ++sent) {
        // Sequence numbers start at 1 and differ for each echo, so a late reply to an earlier one
        // is not counted for the current one.
        const Echo echo = sendEcho(fd, raw, address, id, static_cast<uint16_t>(sent + 1), wait * 1000);
        if (echo == Echo::Failed) {
            stopped = true;
            break;
        }
        if (echo == Echo::NoReply)
            ++failed;
    }
    closesocket(fd);
    const auto elapsed = std::chrono::system_clock::now() - start;
    int16_t result = kStatusDone;
    // No reply at all is a failure, whether the loop ran to its end or a send or receive error
    // stopped it. An error after at least one reply is a partial result: stopped with sent 3 and
    // failed 1 means that two replies came. Lost echoes alone still count as done if one was
    // answered.
    if ((stopped && sent == 0) || (!stopped && failed == repeat) || (stopped && failed == sent))
        result = kStatusSocket;
    else if (stopped)
        result = kStatusPingPartial;
    // The time covers the whole run, including waits for lost echoes, in units of 100 nanoseconds:
    // 25 milliseconds give 250000.
    if (has(4) && result != kStatusSocket)
        setNumber(4, static_cast<double>(std::chrono::duration_cast<FileTimeTicks>(elapsed).count()));
    status(result);
}

void Command::ipNumToName()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    const uint32_t address = static_cast<uint32_t>(static_cast<int64_t>(numberParam(1)));
    if (address == 0)
        return status(kStatusBadParams);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = address;
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name an error; otherwise the dotted address would
    // come back as if it were a name.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&from), sizeof from, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return status(kStatusSocket);
    std::string name = host;
    // A final dot is removed unless parameter 3 is given and not zero.
    const bool noStrip = has(3) && intParam(3) != 0;
    if (!noStrip && !name.empty() && name.back() == '.')
        name.pop_back();
    setText(2, name);
    status(kStatusDone);
}

void Command::localIPAddress()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    // Four addresses are copied from the block. The first goes out as text and as a number in the
    // form that the ping command takes; the other three fill parameters 3 to 5 where present.
    uint32_t addresses[4];
    std::memcpy(addresses, m_block + kOffNetwork, sizeof addresses);
    setText(1, dottedText(addresses[0]));
    setNumber(2, addresses[0]);
    for (int index = 1; index <= 3; ++index)
        if (has(2 + index))
            setText(2 + index, dottedText(addresses[index]));
    if (has(6)) {
        // The extra zero byte ends the text even when the name fills the whole field.
        char domain[kDomainSize + 1] = {};
        std::memcpy(domain, m_block + kOffDomain, kDomainSize);
        setText(6, domain);
    }
    if (has(7)) {
        // The first interface with a hardware address that is not all
        // zeros; a loopback-only machine gives twelve zeros.
        uint8_t mac[6] = {};
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) == 0) {
            for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
                // Only AF_PACKET entries carry a link-layer address; the same interface may also
                // appear with its IP addresses. Entries can have no address at all, so the null
                // test must come first.
                if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET
                    || (entry->ifa_flags & IFF_LOOPBACK))
                    continue;
                const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
                static const uint8_t zeros[6] = {};
                if (link->sll_halen == 6 && std::memcmp(link->sll_addr, zeros, 6) != 0) {
                    std::memcpy(mac, link->sll_addr, 6);
                    break;
                }
            }
            freeifaddrs(list);
        }
        // The block gets the address too, with zeros when no interface qualified.
        std::memcpy(m_block + kOffHardwareAddress, mac, 6);
        static const char digits[] = "0123456789ABCDEF";
        std::string text;
        // High half first and without separators, so the byte 0x0A becomes "0A" and the text
        // always has 12 characters.
        for (const uint8_t byte : mac) {
            text.push_back(digits[byte >> 4]);
            text.push_back(digits[byte & 15]);
        }
        setText(7, text);
    }
    status(kStatusDone);
}

} // namespace sockmuse
