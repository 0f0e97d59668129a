#pragma once
// Builds an outgoing MIME message. Header texts never carry a raw line
// break or control character: names and subjects that are not plain
// printable ASCII are written as encoded words, enclosure names as RFC 2231
// parameters, and addresses must pass validAddress.

#include <cstdint>
#include <string>
#include <vector>

namespace mime {

struct Recipient {
    std::string name;
    std::string address;
    bool copy = false; // Cc rather than To
};

struct Enclosure {
    std::string name;
    std::string bytes;
};

struct Message {
    std::string from;
    std::vector<Recipient> recipients;
    std::string subject;
    std::string body;
    std::string messageType; // empty or "IPM": no X-Message-Type header
    bool receipt = false;
    std::vector<Enclosure> enclosures;
};

// Enclosures larger than this are refused.
constexpr size_t kMaxEnclosureBytes = size_t { 32 } * 1024 * 1024;

// local@domain, printable ASCII without blanks, brackets, quotes or
// control characters, at most 254 characters.
bool validAddress(const std::string& address);
bool readEnclosure(const std::string& path, std::string& bytes);
std::string compose(const Message& message);

} // namespace mime
