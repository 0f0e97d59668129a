// Sockmuse's DNS client commands: the name server comes from the registry
// value the system's DHCP client fills, else from the resolver
// configuration; a value of ours may override the port and the time-out.
#include "dns_reader.h"
#include "sockmuse_commands.h"

#include "vx/win_error.h"
#include "vx/win_registry.h"
#include "vx/win_socket.h"
#include "vx/win_time.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace sockmuse {

namespace {

// Both commands check their parameters, empty the target list, and then go through one blocking
// exchange over UDP. The server settings are read anew for each exchange, so a changed registry
// value takes effect on the next query. The raw reply is then parsed into records, and each row is
// written by setting the column fields and storing them as a list line. Since the list is emptied
// before the exchange, a failed query leaves it empty and does not show old rows.
constexpr const char* kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
constexpr const char* kDefaultNameServer = "127.0.0.53";
constexpr size_t kReplyLimit = 31810;

// The port and time-out defaults hold unless the registry gives a value in range; the host has no
// default here, so that an empty one can trigger the fallbacks.
struct NameServer {
    std::string host;
    uint16_t port = 53;
    int timeoutMs = 5000;
};

NameServer readNameServer()
{
    NameServer server;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kParametersKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char value[256] = {};
        // One byte is held back so that the terminator written below always fits.
        DWORD size = sizeof value - 1;
        DWORD type = 0;
        if (RegQueryValueExA(key, "DhcpNameServer", nullptr, &type, reinterpret_cast<BYTE*>(value), &size)
            == ERROR_SUCCESS) {
            value[std::min<DWORD>(size, sizeof value - 1)] = '\0';
            std::string entry = value;
            entry = entry.substr(0, entry.find_first_of(" ,"));
            server.host = entry;
        }
        DWORD number = 0;
        // The query call writes to size, so it is set again before each value. A port outside 1 to
        // 65535 is ignored and 53 stays.
        size = sizeof number;
        if (RegQueryValueExA(key, "VxDnsPort", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) == ERROR_SUCCESS
            && number > 0 && number < 65536)
            server.port = static_cast<uint16_t>(number);
        size = sizeof number;
        if (RegQueryValueExA(key, "VxDnsTimeoutMs", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size)
                == ERROR_SUCCESS
            && number > 0 && number <= 60000)
            server.timeoutMs = static_cast<int>(number);
        RegCloseKey(key);
    }
    if (server.host.empty()) {
        std::ifstream resolver("/etc/resolv.conf");
        std::string line;
        // The first "nameserver" line wins. Comments, other keywords and lines with fewer than two
        // words are passed over.
        while (std::getline(resolver, line)) {
            std::istringstream words(line);
            std::string word, address;
            if (words >> word >> address && word == "nameserver") {
                server.host = address;
                break;
            }
        }
    }
    if (server.host.empty())
        server.host = kDefaultNameServer;
    return server;
}

// Sends the query and waits, within the time-out, for the datagram from the
// name server carrying the query's id. 0, 6 or 9.
int16_t dnsExchange(const std::string& name, int type, std::string& reply)
{
    const NameServer server = readNameServer();
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port);
    // Dotted addresses are taken directly. Any other host text goes through the system's own
    // resolver, limited to IPv4 because the socket and the address structure are IPv4.
    if (inet_aton(server.host.c_str(), &to.sin_addr) == 0) {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (getaddrinfo(server.host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
            return kStatusSocket;
        to.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    // A random id for each query lets the receive loop tell this query's reply from a late one to
    // an earlier query.
    uint16_t id = 0;
    if (getrandom(&id, sizeof id, 0) != sizeof id)
        return kStatusSocket;
    // The query is built before the socket is opened, so a name that cannot be encoded returns
    // with nothing to close.
    const std::optional<std::string> query = buildDnsQuery(name, type, id);
    if (!query)
        return kStatusBadParams;
    const SOCKET fd = vxSocketOpen(AF_INET, SOCK_DGRAM, 0);
    if (fd == INVALID_SOCKET)
        return kStatusSocket;
    if (vxSocketSendTo(fd, query->data(), query->size(), reinterpret_cast<sockaddr*>(&to), sizeof to)
        != static_cast<int>(query->size())) {
        closesocket(fd);
        return kStatusSocket;
    }
    // The wait runs on the platform clock, so a manual clock steps through it.
    const ULONGLONG deadline = GetTickCount64() + server.timeoutMs;
    std::string buffer(kReplyLimit, '\0');
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        // The comparison comes first because both values are unsigned: past the deadline the
        // subtraction would wrap to a huge wait. A stray datagram does not restart the time; after
        // one at 1200 of 5000 milliseconds, 3800 remain.
        if (now >= deadline || vxSocketWait(fd, FALSE, static_cast<DWORD>(deadline - now), nullptr) != 1) {
            closesocket(fd);
            return kStatusDnsTimeout;
        }
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        const int count
            = vxSocketRecvFrom(fd, buffer.data(), buffer.size(), reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (count < 0) {
            closesocket(fd);
            return kStatusSocket;
        }
        const std::string datagram = buffer.substr(0, static_cast<size_t>(count));
        // The address, the port and the id must all match. Anything else is dropped and the loop
        // waits on.
        if (from.sin_addr.s_addr == to.sin_addr.s_addr && from.sin_port == to.sin_port && dnsReplyId(datagram) == id) {
            reply = datagram;
            closesocket(fd);
            return kStatusDone;
        }
    }
}

} // namespace

void Command::dnsQuery()
{
    if (m_count < 10)
        return status(kStatusBadParams);
    const std::string name = textParam(1, 255);
    const std::string typeName = textParam(2, 31);
    const int type = dnsTypeFromName(typeName);
    if (name.empty() || type == 0)
        return status(kStatusBadParams);
    // Parameters 4 to 10 name the column fields. They are all resolved before anything is changed,
    // so a bad reference leaves the list as it was.
    int32_t columns[7];
    for (int index = 0; index < 7; ++index) {
        columns[index] = fieldRefParam(4 + index);
        if (columns[index] == 0)
            return status(kStatusBadParams);
    }
    const int32_t sectionColumn = columns[0], nameColumn = columns[1], ttlColumn = columns[2], classColumn = columns[3],
                  typeColumn = columns[4], dataColumn = columns[5], prefColumn = columns[6];
    extSetData(typeColumn, kTypeCString, typeName.c_str(), m_callback);
    const int32_t list = slot(3);
    extListOp(kListEmpty, list, 0, m_callback);
    std::string reply;
    const int16_t result = dnsExchange(name, type, reply);
    if (result != kStatusDone)
        return status(result);
    extSetDouble(sectionColumn, 1, m_callback);
    extSetData(nameColumn, kTypeCString, name.c_str(), m_callback);
    extSetDouble(ttlColumn, 0, m_callback);
    extSetData(classColumn, kTypeCString, "IN", m_callback);
    extSetData(dataColumn, kTypeCString, "", m_callback);
    extSetDouble(prefColumn, 0, m_callback);
    extListOp(kListStoreLine, list, 1, m_callback);
    int32_t row = 1;
    for (const DnsRecord& record : readDnsReply(reply)) {
        extSetDouble(sectionColumn, record.section, m_callback);
        extSetData(nameColumn, kTypeCString, record.owner.c_str(), m_callback);
        extSetDouble(ttlColumn, record.ttl, m_callback);
        extSetData(classColumn, kTypeCString, dnsClassText(record.dnsClass), m_callback);
        extSetData(typeColumn, kTypeCString, record.typeText.c_str(), m_callback);
        if (record.hasData)
            extSetData(dataColumn, kTypeCString, record.data.c_str(), m_callback);
        if (record.hasPreference)
            extSetDouble(prefColumn, record.preference, m_callback);
        extListOp(kListStoreLine, list, ++row, m_callback);
    }
    status(kStatusDone);
}

void Command::mailExchangeHosts()
{
    if (m_count < 4)
        return status(kStatusBadParams);
    const std::string name = textParam(1, 255);
    if (name.empty())
        return status(kStatusBadParams);
    const int32_t prefColumn = fieldRefParam(3);
    const int32_t nameColumn = fieldRefParam(4);
    if (prefColumn == 0 || nameColumn == 0)
        return status(kStatusBadParams);
    const int32_t list = slot(2);
    extListOp(kListEmpty, list, 0, m_callback);
    std::string reply;
    const int16_t result = dnsExchange(name, 15, reply);
    if (result != kStatusDone)
        return status(result);
    for (const DnsRecord& record : readDnsReply(reply)) {
        // Type 15 is MX. Records from other sections, of other types or without data are skipped,
        // so a reply with no usable record still ends as done, with an empty list.
        if (record.section != 2 || record.type != 15 || !record.hasData)
            continue;
        extSetDouble(prefColumn, record.preference, m_callback);
        extSetData(nameColumn, kTypeCString, record.data.c_str(), m_callback);
        // The line number is the record's own position, not a count of the lines stored here.
        extListOp(kListStoreLine, list, record.position, m_callback);
    }
    status(kStatusDone);
}

} // namespace sockmuse
