// DNS query building and reply reading.
#include "dns_reader.h"

#include <strings.h>

namespace sockmuse {

namespace {

// These bounds end the expansion of a hostile or damaged name. A pointer that leads back to itself
// would otherwise be followed forever; 32 pointers are followed and the next one ends the name.
constexpr int kMaxPointerHops = 32;
constexpr int kMaxLabels = 2048;
constexpr size_t kMaxExpandedName = 1024;

// Reads two bytes, high byte first, without a bounds check: the caller must have made sure that at
// + 1 is inside the message. The casts to uint8_t keep bytes from 0x80 up from being sign-extended
// into the result.
uint16_t read16(const std::string& message, size_t at)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(message[at]) << 8) | static_cast<uint8_t>(message[at + 1]));
}

uint32_t read32(const std::string& message, size_t at)
{
    return (uint32_t(read16(message, at)) << 16) | read16(message, at + 2);
}

// The position after the name that starts at `at`, or nothing when it runs
// past the end.
std::optional<size_t> skipName(const std::string& message, size_t at)
{
    while (at < message.size()) {
        const auto length = static_cast<uint8_t>(message[at]);
        if (length == 0)
            return at + 1;
        // A length byte of 64 or more is taken as a compression pointer. It fills two bytes and
        // ends the name, so its target does not matter for finding the position behind it.
        if (length >= 64)
            return at + 2 <= message.size() ? std::optional<size_t>(at + 2) : std::nullopt;
        at += 1 + length;
    }
    return std::nullopt;
}

// Needs at least four bytes; both callers check the size first.
std::string dotted(const std::string& bytes)
{
    return std::to_string(static_cast<uint8_t>(bytes[0])) + "." + std::to_string(static_cast<uint8_t>(bytes[1])) + "."
        + std::to_string(static_cast<uint8_t>(bytes[2])) + "." + std::to_string(static_cast<uint8_t>(bytes[3]));
}

// HINFO and TXT data: the length-prefixed strings inside RDLENGTH, joined
// with a blank.
std::string characterStrings(const std::string& data)
{
    std::string out;
    size_t at = 0;
    while (at < data.size()) {
        const size_t length = static_cast<uint8_t>(data[at]);
        // A length byte that promises more than is left is clipped: 200 with five bytes behind it
        // takes those five. The subtraction cannot wrap, because at is below the size here.
        const size_t count = std::min(length, data.size() - at - 1);
        if (!out.empty())
            out.push_back(' ');
        out.append(data, at + 1, count);
        at += 1 + count;
    }
    return out;
}

} // namespace

int dnsTypeFromName(const std::string& name)
{
    // The name must begin with a whole entry: "CNAME" matches "CN" and gives 5, while "H" is
    // shorter than "HINFO" and gives 0. No entry is the beginning of another, so their order does
    // not affect the result.
    static const struct {
        const char* prefix;
        size_t length;
        int type;
    } kTypes[] = { { "A", 1, 1 }, { "NS", 2, 2 }, { "CN", 2, 5 }, { "SOA", 3, 6 }, { "WKS", 3, 11 }, { "PTR", 3, 12 },
        { "HINFO", 5, 13 }, { "MINFO", 5, 14 }, { "MX", 2, 15 }, { "TXT", 3, 16 } };
    for (const auto& entry : kTypes)
        if (name.size() >= entry.length && strncasecmp(name.c_str(), entry.prefix, entry.length) == 0)
            return entry.type;
    return 0;
}

const char* dnsClassText(int dnsClass)
{
    switch (dnsClass) {
    case 1:
        return "IN";
    case 2:
        return "CS";
    case 3:
        return "CH";
    case 4:
        return "HS";
    default:
        return "xx";
    }
}

std::optional<std::string> buildDnsQuery(const std::string& name, int type, uint16_t id)
{
    if (name.empty() || name.size() > 253)
        return std::nullopt;
    std::string query;
    query.push_back(static_cast<char>(id >> 8));
    query.push_back(static_cast<char>(id & 0xFF));
    // The rest of the 12-byte header: flags asking for recursion, one question, and three zero
    // counts. The explicit length is needed because the literal contains zero bytes.
    query += std::string("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        const size_t end = dot == std::string::npos ? name.size() : dot;
        const size_t length = end - start;
        // In "a.b." the search after the last dot finds an empty rest and stops normally. "a..b"
        // and a lone "." have an empty label followed by more or preceded by nothing, and are
        // refused below.
        if (length == 0 && dot == std::string::npos && start > 0)
            break; // a final dot
        if (length == 0 || length > 63)
            return std::nullopt;
        query.push_back(static_cast<char>(length));
        query.append(name, start, length);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    // The zero length byte closes the name; the type and the class 1 (IN) follow, high byte first.
    query.push_back('\0');
    query.push_back(static_cast<char>(type >> 8));
    query.push_back(static_cast<char>(type & 0xFF));
    query.push_back('\0');
    query.push_back('\x01');
    return query;
}

// A reply too short for an id gives 0, which looks the same as a real id of 0.
uint16_t dnsReplyId(const std::string& reply)
{
    return reply.size() >= 2 ? read16(reply, 0) : 0;
}

// Collects labels until the zero byte and, on a bad pointer, a cut label or a limit, returns what
// it has so far instead of reporting an error.
std::string dnsExpandName(const std::string& message, size_t position)
{
    std::string out;
    int hops = 0;
    for (int labels = 0; labels < kMaxLabels && position < message.size(); ++labels) {
        const auto length = static_cast<uint8_t>(message[position]);
        if (length == 0)
            break;
        if (length >= 64) {
            if (position + 1 >= message.size() || ++hops > kMaxPointerHops)
                break;
            // The low six bits and the next byte form an offset from the start of the message:
            // 0xC0 0x0C gives 0 * 256 + 12, the first byte after the header.
            position = static_cast<size_t>(length & 63) * 256 + static_cast<uint8_t>(message[position + 1]);
            continue;
        }
        if (position + 1 + length > message.size())
            break;
        if (!out.empty())
            out.push_back('.');
        out.append(message, position + 1, length);
        if (out.size() > kMaxExpandedName) {
            out.resize(kMaxExpandedName);
            break;
        }
        position += 1 + length;
    }
    return out;
}

std::vector<DnsRecord> readDnsReply(const std::string& reply)
{
    std::vector<DnsRecord> records;
    if (reply.size() < 12)
        return records;
    // The question count is not read: exactly one question is skipped, matching what buildDnsQuery
    // sends.
    const int counts[3] = { read16(reply, 6), read16(reply, 8), read16(reply, 10) };
    std::optional<size_t> at = skipName(reply, 12);
    if (!at || *at + 4 > reply.size())
        return records;
    size_t position = *at + 4;
    int number = 0;
    for (int section = 0; section < 3; ++section) {
        for (int index = 0; index < counts[section]; ++index) {
            const std::optional<size_t> afterName = skipName(reply, position);
            // Type, class, TTL and data length take 2 + 2 + 4 + 2 bytes; this check covers the
            // unchecked reads below.
            if (!afterName || *afterName + 10 > reply.size())
                return records;
            const size_t fixed = *afterName;
            const uint16_t dataLength = read16(reply, fixed + 8);
            const size_t dataStart = fixed + 10;
            if (dataStart + dataLength > reply.size())
                return records;
            DnsRecord record;
            record.section = section + 2;
            record.position = ++number;
            record.owner = dnsExpandName(reply, position);
            record.type = read16(reply, fixed);
            record.dnsClass = read16(reply, fixed + 2);
            record.ttl = read32(reply, fixed + 4);
            const std::string data = reply.substr(dataStart, dataLength);
            // Names inside the data may point anywhere in the message, but
            // a name that starts there must start inside the data.
            auto nameAtData = [&](size_t offset) {
                // Cutting the message at the end of the record stops labels from running into the
                // next one, while keeping the front leaves pointer offsets valid.
                return offset < data.size() ? dnsExpandName(reply.substr(0, dataStart + dataLength), dataStart + offset)
                                            : std::string();
            };
            switch (record.type) {
            case 1:
                record.typeText = "A";
                record.hasPreference = true;
                if (data.size() >= 4) {
                    record.hasData = true;
                    record.data = dotted(data);
                    record.preference = double(read32(data, 0));
                }
                break;
            case 2:
            case 5:
            case 6:
                record.typeText = record.type == 2 ? "NS" : record.type == 5 ? "CNAME" : "SOA";
                record.hasData = true;
                record.data = nameAtData(0);
                record.hasPreference = true;
                break;
            case 11:
                record.typeText = "WKS";
                record.hasPreference = true;
                if (data.size() > 3) {
                    record.hasData = true;
                    record.data = dotted(data);
                }
                break;
            case 12:
            case 14:
                record.typeText = record.type == 12 ? "PTR" : "MINFO";
                record.hasData = true;
                record.data = nameAtData(0);
                break;
            case 13:
            case 16:
                record.typeText = record.type == 13 ? "HINFO" : "TXT";
                record.hasData = true;
                record.data = characterStrings(data);
                break;
            case 15:
                record.typeText = "MX";
                // Two preference bytes and at least one byte of name are required; otherwise both
                // flags stay false.
                if (data.size() >= 3) {
                    record.hasData = true;
                    record.data = nameAtData(2);
                    record.hasPreference = true;
                    record.preference = read16(data, 0);
                }
                break;
            default:
                record.typeText = std::to_string(record.type);
                record.hasData = true;
                record.data = data.substr(0, data.find('\0'));
                break;
            }
            records.push_back(std::move(record));
            // Advances by the declared length, whatever the case above used, so the next record
            // starts in the right place.
            position = dataStart + dataLength;
        }
    }
    return records;
}

} // namespace sockmuse
