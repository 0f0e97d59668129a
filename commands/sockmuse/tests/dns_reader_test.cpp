// The DNS query builder and the reply reader over crafted replies.
#include "dns_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sockmuse::DnsRecord;

std::string u16(int value)
{
    return std::string { static_cast<char>(value >> 8), static_cast<char>(value & 0xFF) };
}

// A reply header and the question for "ex.com", type 15.
std::string header(int answers)
{
    return u16(0x1234) + u16(0x8180) + u16(1) + u16(answers) + u16(0) + u16(0)
        + std::string("\x02"
                      "ex\x03"
                      "com\x00",
            8)
        + u16(15) + u16(1);
}

std::string record(const std::string& owner, int type, const std::string& data)
{
    return owner + u16(type) + u16(1) + std::string("\x00\x00\x0e\x10", 4) + u16(static_cast<int>(data.size())) + data;
}

const std::string kOwner("\xc0\x0c", 2); // a pointer to the question's name

TEST(DnsReader, TypesAndQuery)
{
    EXPECT_EQ(sockmuse::dnsTypeFromName("mx"), 15);
    EXPECT_EQ(sockmuse::dnsTypeFromName("AAAA"), 1);
    EXPECT_EQ(sockmuse::dnsTypeFromName("cname"), 5);
    EXPECT_EQ(sockmuse::dnsTypeFromName("txt"), 16);
    EXPECT_EQ(sockmuse::dnsTypeFromName("bogus"), 0);
    const auto query = sockmuse::buildDnsQuery("ex.com", 15, 0xBEEF);
    ASSERT_TRUE(query);
    EXPECT_EQ(*query,
        u16(0xBEEF) + std::string("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10)
            + std::string("\x02"
                          "ex\x03"
                          "com\x00",
                8)
            + u16(15) + u16(1));
    EXPECT_FALSE(sockmuse::buildDnsQuery(std::string(64, 'a') + ".com", 1, 1));
    EXPECT_FALSE(sockmuse::buildDnsQuery(std::string(254, 'a'), 1, 1));
    EXPECT_FALSE(sockmuse::buildDnsQuery("a..b", 1, 1));
}

TEST(DnsReader, RecordsOfEachKind)
{
    const std::string reply = header(4) + record(kOwner, 5, std::string("\x04mail\xc0\x0c", 7))
        + record(kOwner, 15, u16(10) + std::string("\x02mx\xc0\x0c", 5))
        + record(kOwner, 1, std::string("\x01\x02\x03\x04", 4))
        + record(kOwner, 16,
            std::string("\x03"
                        "abc\x02"
                        "de",
                7));
    const std::vector<DnsRecord> records = sockmuse::readDnsReply(reply);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].typeText, "CNAME");
    EXPECT_EQ(records[0].data, "mail.ex.com");
    EXPECT_EQ(records[1].typeText, "MX");
    EXPECT_EQ(records[1].data, "mx.ex.com");
    EXPECT_EQ(records[1].preference, 10);
    EXPECT_EQ(records[1].position, 2);
    EXPECT_EQ(records[2].data, "1.2.3.4");
    EXPECT_EQ(records[2].preference, 16909060);
    // TXT: length-prefixed strings inside RDLENGTH, no zero byte needed.
    EXPECT_EQ(records[3].data, "abc de");
    EXPECT_EQ(records[3].owner, "ex.com");
    EXPECT_EQ(records[3].ttl, 3600u);
}

TEST(DnsReader, HostileRepliesEndCleanly)
{
    // A pointer to itself: the name ends after the hop limit.
    const std::string loop = header(1) + record(kOwner, 2, std::string("\xc0\x24", 2));
    const auto loopRecords = sockmuse::readDnsReply(loop);
    ASSERT_EQ(loopRecords.size(), 1u);
    EXPECT_EQ(loopRecords[0].data, "");
    // A record whose RDLENGTH runs past the datagram ends the reading.
    std::string truncated = header(2) + record(kOwner, 1, std::string("\x01\x02\x03\x04", 4))
        + record(kOwner, 16,
            "\x05"
            "abcde");
    truncated.resize(truncated.size() - 3);
    EXPECT_EQ(sockmuse::readDnsReply(truncated).size(), 1u);
    // A TXT string length beyond RDLENGTH stops at the data's end.
    const auto txt = sockmuse::readDnsReply(header(1)
        + record(kOwner, 16,
            "\x30"
            "ab"));
    ASSERT_EQ(txt.size(), 1u);
    EXPECT_EQ(txt[0].data, "ab");
    EXPECT_TRUE(sockmuse::readDnsReply(std::string("\x12\x34\x81", 3)).empty());
}

} // namespace
