// TCP.ReadBytes into a binary field: SockmuseStudio.so, loaded by file name
// into the command host, reads 1, 4 and 16 MB that a peer on loopback
// sends, call after call (each takes what waits, at most a receive buffer),
// each call adding its bytes to the field; the time of the reads is
// reported with its growth from one size to the next. Each call reads the
// field back and sets it joined, as the host's calls allow: the growth is
// that of the field copied at every call.

#include "command_host/command_host.h"
#include "command_host/sockmuse_component.h"
#include "loopback_number.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "vxbench/growth_bench.h"

namespace {

using cmdhost::CallParameter;
using cmdhost::CommandHost;
using cmdhost::HostValue;

std::string binDir()
{
    const char* dir = std::getenv("VX_BIN_DIR");
    return dir ? dir : ".";
}

int statusOf(CommandHost& host, const std::string& name, const std::vector<CallParameter>& parameters)
{
    const cmdhost::CallOutcome outcome = host.call(host.entryNumber(name), parameters);
    return outcome.status ? static_cast<int>(outcome.status->number) : -1;
}

// Reads `size` bytes sent by a peer into a binary field; false when
// anything fails.
bool readInto(int64_t size, vxbench::GrowthTimer& timer)
{
    CommandHost host;
    cmdhost::SockmuseComponent sockmuse(host);
    if (!sockmuse.create() || !host.load(binDir() + "/SockmuseStudio.so"))
        return false;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(listener, 1) != 0) {
        // No peer to read from: the peer's accept would wait for ever.
        if (listener >= 0)
            ::close(listener);
        return false;
    }
    const auto field = [](const char* name) { return CallParameter::field(name); };
    const auto number = [](double value) { return CallParameter::value(HostValue::ofNumber(value)); };
    host.setField("sess", HostValue::ofNumber(0));
    host.setField("conn", HostValue::ofNumber(0));
    host.setField("lp", HostValue::ofNumber(0));
    host.setField("bin", HostValue::ofBinary({}));
    bool good = statusOf(host, "TCP.NewSession", { field("sess"), CallParameter::value(HostValue::ofText("")) }) == 0;
    std::thread peer([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        const std::string chunk(65536, 'v');
        for (int64_t sent = 0; fd >= 0 && sent < size;) {
            const ssize_t count
                = ::send(fd, chunk.data(), static_cast<size_t>(std::min<int64_t>(65536, size - sent)), MSG_NOSIGNAL);
            if (count <= 0)
                break;
            sent += count;
        }
        if (fd >= 0)
            ::close(fd);
    });
    good = good
        && statusOf(host, "TCP.OpenClient",
               { field("sess"), field("conn"), CallParameter::value(HostValue::ofText("lp")), number(kLoopback),
                   number(ntohs(address.sin_port)) })
            == 0;
    timer.start();
    while (good && host.field("bin")->bytes.size() < static_cast<size_t>(size))
        good = statusOf(host, "TCP.ReadBytes", { field("conn"), field("bin"), number(0) }) == 0;
    timer.stop();
    peer.join();
    statusOf(host, "TCP.Close", { field("conn") });
    statusOf(host, "TCP.Close", { field("sess") });
    ::close(listener);
    host.unload();
    return good && host.field("bin")->bytes.size() == static_cast<size_t>(size);
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void SockmuseReadBytesBinaryGrowth(benchmark::State& state)
{
    bool whole = true;
    vxbench::measureGrowth(state, { 1 << 20, 4 << 20, 16 << 20 },
        [&](int64_t size, vxbench::GrowthTimer& timer) { whole = readInto(size, timer) && whole; });
    if (!whole)
        state.SkipWithError("the bytes did not all arrive (is SockmuseStudio.so in VX_BIN_DIR?)");
}
BENCHMARK(SockmuseReadBytesBinaryGrowth)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
