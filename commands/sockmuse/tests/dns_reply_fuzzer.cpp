// The DNS reply reader over arbitrary datagrams: it lists what it can and
// never reads outside the datagram.
#include "dns_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    for (const sockmuse::DnsRecord& record : sockmuse::readDnsReply(reply))
        (void)record.data.size();
    if (size > 0)
        (void)sockmuse::dnsExpandName(reply, data[0] % size);
    return 0;
}
