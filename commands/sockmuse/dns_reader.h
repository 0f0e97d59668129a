#pragma once

// The DNS client's message code: the query datagram and the reader of the
// reply, which is outside input. Every read stays inside the datagram and
// the record's RDLENGTH; compression pointers are followed a bounded number
// of times.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sockmuse {

// The query type for a type name (compared as a prefix, case-insensitive);
// 0 when invalid.
int dnsTypeFromName(const std::string& name);
const char* dnsClassText(int dnsClass);

// The query datagram; nothing when a label is over 63 bytes, the name over
// 253 bytes, or a label is empty.
std::optional<std::string> buildDnsQuery(const std::string& name, int type, uint16_t id);

struct DnsRecord {
    int section = 0; // 2 answer, 3 authority, 4 additional
    int position = 0; // among all records of the reply, from 1
    std::string owner;
    uint32_t ttl = 0;
    int dnsClass = 0;
    int type = 0;
    std::string typeText;
    bool hasData = false;
    std::string data;
    bool hasPreference = false; // false: the column keeps its value
    double preference = 0;
};

uint16_t dnsReplyId(const std::string& reply);
// The records of a reply, up to the first one that would run past the end.
std::vector<DnsRecord> readDnsReply(const std::string& reply);
// The dotted name at a position; no final dot.
std::string dnsExpandName(const std::string& message, size_t position);

} // namespace sockmuse
