#pragma once

// The values the command host keeps in its fields and parameter slots:
// numbers, character texts, binary values and lists of lines.

#include <memory>
#include <string>
#include <vector>

namespace cmdhost {

struct HostList;

struct HostValue {
    enum class Kind { Number, Text, Binary, List };
    Kind kind = Kind::Text;
    double number = 0;
    std::string bytes; // text or binary bytes
    std::shared_ptr<HostList> list; // Kind::List

    static HostValue ofNumber(double value);
    static HostValue ofText(std::string text);
    static HostValue ofBinary(std::string bytes);

    // The value read as a number (a text is read as far as it is a number).
    double asNumber() const;
    // The value as characters: numbers without needless decimals.
    std::string asText() const;
    // One line for output: number 12, text "a\x01", binary 0a0b, list 2 lines.
    std::string describe() const;
    bool operator==(const HostValue& other) const;
};

// A list: named columns (each a field of the host, for operation 1 of op
// 43) and lines counted from 1.
struct HostList {
    std::vector<std::string> columns;
    std::vector<std::vector<HostValue>> lines;
};

// Parses the value syntax of the command line and scripts: "#12.5" a
// number, "x:0a0b" a binary value, "list:colA,colB" an empty list with
// those columns, anything else a text. False for a malformed binary.
bool parseHostValue(const std::string& text, HostValue& value);

} // namespace cmdhost
