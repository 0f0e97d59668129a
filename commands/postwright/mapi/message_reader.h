#pragma once
// Reads one received message (the bytes of a Maildir file, RFC 5322 with
// MIME) into plain values. Received mail is outside input: a malformed
// message reads as far as it parses, and every size is capped.

#include <cstdint>
#include <string>
#include <vector>

namespace mailread {

constexpr size_t kMaxMessageBytes = 16u << 20;
constexpr size_t kMaxHeaderText = 4096;
constexpr size_t kMaxBodyText = 1u << 20;
constexpr size_t kMaxRecipients = 1000;
constexpr size_t kMaxEnclosures = 100;

struct Address {
    std::string name;
    std::string address;
};

struct Recipient {
    uint32_t recipientClass = 1; // 1 To, 2 Cc
    Address who;
};

struct Enclosure {
    std::string fileName; // as the sender gave it; never used as a path
    std::string bytes; // only when asked for
};

struct Message {
    std::string messageType; // the X-Message-Type header, "IPM" when absent
    std::string subject;
    std::string body;
    std::string date; // "YYYY/MM/DD HH:MM" in the Date header's own zone, or empty
    bool hasFrom = false;
    Address from;
    std::vector<Recipient> recipients;
    bool receiptRequested = false;
    std::vector<Enclosure> enclosures;
};

// False only when nothing could be read at all.
bool readMessage(const std::string& bytes, bool withEnclosureBytes, Message& out);

// The message type alone, for the search by type (headers only).
std::string messageTypeOf(const std::string& bytes);

} // namespace mailread
