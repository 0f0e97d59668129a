#include "local_server_trust.h"

#include "url_rules.h"

#include "vx/data_folder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// True for the addresses on which a socket takes a connection to
// 127.0.0.1.
bool takesLoopbackConnections(const std::vector<uint8_t>& address)
{
    static constexpr std::array<uint8_t, 4> kLoopback { 127, 0, 0, 1 };
    static constexpr std::array<uint8_t, 16> kMappedLoopback { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1 };
    const bool any = std::all_of(address.begin(), address.end(), [](uint8_t b) { return b == 0; });
    if (any)
        return true;
    if (address.size() == 4)
        return std::equal(address.begin(), address.end(), kLoopback.begin());
    return std::equal(address.begin(), address.end(), kMappedLoopback.begin());
}

constexpr std::string_view kListening = "0A";

// Goes through one table: counts the listening sockets that take the
// port's loopback connections, and clears `allOwned` at one of another
// owner (or one whose owner cannot be read).
void scanTable(std::string_view table, uint16_t port, uid_t uid, int& found, bool& allOwned)
{
    while (!table.empty()) {
        const size_t end = table.find('\n');
        const std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        const std::vector<std::string_view> words = wordsOf(line);
        // sl, local address, remote address, state, queues, timer,
        // retransmits, uid, ...; the heading's first word has no ':'.
        if (words.size() < 8 || words[0].back() != ':' || words[3] != kListening)
            continue;
        const std::string_view local = words[1];
        const size_t colon = local.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::optional<uint64_t> localPort = hexNumber(local.substr(colon + 1));
        const std::optional<std::vector<uint8_t>> address = addressBytes(local.substr(0, colon));
        if (!localPort || *localPort != port || !address || !takesLoopbackConnections(*address))
            continue;
        ++found;
        const std::optional<uint64_t> owner = decimalNumber(words[7]);
        if (!owner || *owner != uint64_t(uid))
            allOwned = false;
    }
}

std::string fileText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
        if (!host.empty() && host != "localhost")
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
    // A file on another computer lies in none of this computer's folders.
    if (path->empty())
        return true;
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

} // namespace nptulb
