#include "local_server_trust.h"

#include "url_rules.h"

#include "vx/data_folder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace nptulb {

namespace {

namespace fs = std::filesystem;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes; an escape that is not two hexadecimal digits stays
// as it is. Nothing when an escape gives a zero byte.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            const char c = char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            if (c == 0)
                return std::nullopt;
            out += c;
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The path made absolute and its links resolved as far as it exists.
fs::path resolved(const std::string& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error)
        return fs::path(path).lexically_normal();
    fs::path real = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : real;
}

bool liesIn(const fs::path& path, const fs::path& folder)
{
    auto inner = path.begin();
    for (const fs::path& part : folder) {
        if (part.empty())
            continue; // a trailing separator
        if (inner == path.end() || *inner != part)
            return false;
        ++inner;
    }
    return true;
}

// A table's words, split at blanks.
std::vector<std::string_view> wordsOf(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::optional<uint64_t> hexNumber(std::string_view text)
{
    if (text.empty() || text.size() > 16)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + uint64_t(digit);
    }
    return value;
}

std::optional<uint64_t> decimalNumber(std::string_view text)
{
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

// The address of a table row ("0100007F" or 32 digits for IPv6) as its
// bytes in network order: the system writes each 32-bit word of the
// address as the number it holds in memory.
std::optional<std::vector<uint8_t>> addressBytes(std::string_view hex)
{
    if (hex.size() != 8 && hex.size() != 32)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at < hex.size(); at += 8) {
        const std::optional<uint64_t> word = hexNumber(hex.substr(at, 8));
        if (!word)
            return std::nullopt;
        const uint32_t value = uint32_t(*word);
        uint8_t memory[4];
        std::memcpy(memory, &value, sizeof memory);
        bytes.insert(bytes.end(), memory, memory + 4);
    }
    return bytes;
}

// An IPv4 address as its 4 bytes: itself, or an IPv6 address that maps
// one (::ffff:a.b.c.d), as a dual-stack socket shows an IPv4 peer.
std::optional<std::array<uint8_t, 4>> ipv4Of(const std::vector<uint8_t>& address)
{
    static constexpr std::array<uint8_t, 12> kMapped { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };
    std::array<uint8_t, 4> four {};
    if (address.size() == 4) {
        std::copy(address.begin(), address.end(), four.begin());
        return four;
    }
    if (address.size() == 16 && std::equal(kMapped.begin(), kMapped.end(), address.begin())) {
        std::copy(address.begin() + 12, address.end(), four.begin());
        return four;
    }
    return std::nullopt;
}

// True for the addresses on which a socket takes a connection to
// 127.0.0.1: 127.0.0.1 and the any address, also as IPv6 maps them
// (::ffff:127.0.0.1, ::ffff:0.0.0.0), and IPv6's any address.
bool takesLoopbackConnections(const std::vector<uint8_t>& address)
{
    static constexpr std::array<uint8_t, 4> kLoopback { 127, 0, 0, 1 };
    static constexpr std::array<uint8_t, 4> kAny { 0, 0, 0, 0 };
    if (address.size() == 16 && std::all_of(address.begin(), address.end(), [](uint8_t b) { return b == 0; }))
        return true;
    const std::optional<std::array<uint8_t, 4>> four = ipv4Of(address);
    return four && (*four == kLoopback || *four == kAny);
}

// One row of a table, split into the words that tell who holds what.
struct TableRow {
    std::vector<uint8_t> localAddress;
    uint64_t localPort = 0;
    std::vector<uint8_t> remoteAddress;
    uint64_t remotePort = 0;
    std::string_view state;
    std::optional<uint64_t> owner;
    std::optional<uint64_t> inode;
};

bool splitEndpoint(std::string_view text, std::vector<uint8_t>& address, uint64_t& port)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::optional<uint64_t> number = hexNumber(text.substr(colon + 1));
    std::optional<std::vector<uint8_t>> bytes = addressBytes(text.substr(0, colon));
    if (!number || !bytes)
        return false;
    address = std::move(*bytes);
    port = *number;
    return true;
}

// The rows of a table; the heading and rows that cannot be read are left
// out.
std::vector<TableRow> tableRows(std::string_view table)
{
    std::vector<TableRow> rows;
    while (!table.empty()) {
        const size_t end = table.find('\n');
        const std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        const std::vector<std::string_view> words = wordsOf(line);
        // sl, local address, remote address, state, queues, timer,
        // retransmits, uid, timeout, inode, ...; the heading's first word
        // has no ':'.
        if (words.size() < 8 || words[0].back() != ':')
            continue;
        TableRow row;
        if (!splitEndpoint(words[1], row.localAddress, row.localPort)
            || !splitEndpoint(words[2], row.remoteAddress, row.remotePort))
            continue;
        row.state = words[3];
        row.owner = decimalNumber(words[7]);
        if (words.size() > 9)
            row.inode = decimalNumber(words[9]);
        rows.push_back(std::move(row));
    }
    return rows;
}

constexpr std::string_view kListening = "0A";
constexpr std::string_view kEstablished = "01";

// Goes through one table: counts the listening sockets that take the
// port's loopback connections, and clears `allOwned` at one of another
// owner (or one whose owner cannot be read).
void scanTable(std::string_view table, uint16_t port, uid_t uid, int& found, bool& allOwned)
{
    for (const TableRow& row : tableRows(table)) {
        if (row.state != kListening || row.localPort != port || !takesLoopbackConnections(row.localAddress))
            continue;
        ++found;
        if (!row.owner || *row.owner != uint64_t(uid))
            allOwned = false;
    }
}

bool sameIpv4(const std::vector<uint8_t>& address, const std::array<uint8_t, 4>& expected)
{
    const std::optional<std::array<uint8_t, 4>> four = ipv4Of(address);
    return four && *four == expected;
}

std::string fileText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file address's host that is this computer: "localhost", or a
// loopback address written as inet_pton reads it (127.x.x.x in four
// decimal parts, [::1], [::ffff:127.x.x.x] in any IPv6 spelling). Any
// other spelling (127.1, 2130706433, "localhost.") counts as another
// computer, which is never the person's own.
bool namesThisComputer(const std::string& host)
{
    if (host == "localhost")
        return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr six {};
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &six) != 1)
            return false;
        if (IN6_IS_ADDR_LOOPBACK(&six))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&six) && six.s6_addr[12] == 127;
    }
    in_addr four {};
    return inet_pton(AF_INET, host.c_str(), &four) == 1 && (ntohl(four.s_addr) >> 24) == 127;
}

} // namespace

std::optional<std::string> filePagePath(std::string_view pageUrl)
{
    if (!isLocalPageUrl(pageUrl))
        return std::nullopt;
    std::string_view rest = pageUrl.substr(5);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        const std::string host = asciiLower(rest.substr(0, slash));
        if (!host.empty() && !namesThisComputer(host))
            return std::string();
        rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    }
    if (rest.empty())
        return std::nullopt;
    return percentDecoded(rest);
}

bool isPersonsOwnFilePage(std::string_view pageUrl)
{
    if (!isLocalPageUrl(pageUrl))
        return false;
    const std::optional<std::string> path = filePagePath(pageUrl);
    if (!path)
        return false;
    // A file on another computer, or under a host spelling not read as
    // this computer, is not known to be the person's own: not trusted.
    if (path->empty())
        return false;
    const fs::path page = resolved(*path);
    for (const std::string& folder : { vx::userFilesFolder(), std::string(vxDataFolder()) }) {
        if (liesIn(page, resolved(folder)))
            return false;
    }
    return true;
}

bool loopbackListenerOwnedBy(std::string_view tcp, std::string_view tcp6, uint16_t port, uid_t uid)
{
    int found = 0;
    bool allOwned = true;
    scanTable(tcp, port, uid, found, allOwned);
    scanTable(tcp6, port, uid, found, allOwned);
    return found > 0 && allOwned;
}

bool loopbackListenerIsOurs(uint16_t port)
{
    return loopbackListenerOwnedBy(fileText("/proc/net/tcp"), fileText("/proc/net/tcp6"), port, geteuid());
}

bool connectionServedBy(std::string_view tcp, std::string_view tcp6, const LoopbackConnection& connection, uid_t uid)
{
    int found = 0;
    bool owned = true;
    for (const std::string_view table : { tcp, tcp6 }) {
        for (const TableRow& row : tableRows(table)) {
            // The server's end: its local side is where this end connected
            // to, its remote side this end.
            if (row.localPort != connection.serverPort || row.remotePort != connection.clientPort
                || !sameIpv4(row.localAddress, connection.serverAddress)
                || !sameIpv4(row.remoteAddress, connection.clientAddress)
                || (row.inode && *row.inode != 0 && *row.inode == connection.clientInode))
                continue;
            ++found;
            // A server that has closed its end is no one's program any more
            // (the system shows such a socket as root's).
            if (row.state != kEstablished || !row.owner || !row.inode) {
                owned = false;
                continue;
            }
            if (*row.inode != 0) {
                owned = owned && *row.owner == uint64_t(uid);
                continue;
            }
            // No program has taken the connection from its listener's queue
            // yet: the system shows the listener's owner, or (on older
            // systems) root for a socket no program holds. For root, the
            // listening sockets of the port decide.
            if (*row.owner != 0)
                owned = owned && *row.owner == uint64_t(uid);
            else
                owned = owned && loopbackListenerOwnedBy(tcp, tcp6, connection.serverPort, uid);
        }
    }
    return found == 1 && owned;
}

bool connectionIsOurs(int socket)
{
    sockaddr_storage client {};
    sockaddr_storage server {};
    socklen_t clientLength = sizeof client;
    socklen_t serverLength = sizeof server;
    struct stat own { };
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&client), &clientLength) != 0
        || ::getpeername(socket, reinterpret_cast<sockaddr*>(&server), &serverLength) != 0
        || client.ss_family != AF_INET || server.ss_family != AF_INET || ::fstat(socket, &own) != 0)
        return false;
    LoopbackConnection connection;
    sockaddr_in clientIn {};
    sockaddr_in serverIn {};
    std::memcpy(&clientIn, &client, sizeof clientIn);
    std::memcpy(&serverIn, &server, sizeof serverIn);
    std::memcpy(connection.clientAddress.data(), &clientIn.sin_addr, 4);
    std::memcpy(connection.serverAddress.data(), &serverIn.sin_addr, 4);
    connection.clientPort = ntohs(clientIn.sin_port);
    connection.serverPort = ntohs(serverIn.sin_port);
    connection.clientInode = uint64_t(own.st_ino);
    return connectionServedBy(fileText("/proc/net/tcp"), fileText("/proc/net/tcp6"), connection, geteuid());
}

} // namespace nptulb
