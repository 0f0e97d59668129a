// Writes an outgoing message: headers, a text part and one base64 part per
// enclosure, lines ending in CR LF.

#include "mime_writer.h"

#include "codecs/maker_codecs.h"

#include "vx/clock.h"

#include <sys/random.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

namespace mime {
namespace {

// Turns a Message into the complete text of a MIME mail, and checks the addresses and loads the
// enclosure files that go into one. compose writes the headers first and then the parts, and
// everything a sender can type passes through a helper on the way: mailbox for recipients,
// headerText for the subject and type, fileNameParameter for enclosure names, base64Lines for
// bodies. Addresses are the exception, as they are copied unchanged, so validAddress must have
// accepted them before compose runs. No state is kept between calls.
std::string base64Lines(const std::string& bytes)
{
    std::string encoded(maker::base64EncodedSize(bytes.size()), '\0');
    const size_t length
        = maker::base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), encoded.data());
    encoded.resize(length);
    std::string out;
    for (size_t i = 0; i < encoded.size(); i += 76)
        out += encoded.substr(i, 76) + "\r\n";
    return out;
}

bool plainHeaderText(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    // Printable text holding "=?" still counts as not plain, because a reader would take it for
    // the start of an encoded word.
    return text.find("=?") == std::string::npos;
}

// An encoded word for any text that is not plain: its bytes travel in
// base64, so no byte of it can end the header line.
std::string headerText(const std::string& text)
{
    if (plainHeaderText(text))
        return text;
    std::string out;
    // 45 bytes become 60 base64 characters, and with the 12 characters of framing a word is 72
    // long, within the 75 allowed. Longer text continues on a folded line that starts with a
    // blank.
    for (size_t i = 0; i < text.size(); i += 45) {
        if (i != 0)
            out += "\r\n ";
        std::string part = base64Lines(text.substr(i, 45));
        // Sixty characters fit on one base64 line, so the only line break to cut off is the CR LF
        // at the end.
        part.resize(part.size() - 2);
        out += "=?UTF-8?B?" + part + "?=";
    }
    return out;
}

std::string mailbox(const Recipient& recipient)
{
    // A name that is empty or just repeats the address adds nothing, so the address stands alone.
    if (recipient.name.empty() || recipient.name == recipient.address)
        return "<" + recipient.address + ">";
    std::string quoted;
    bool plain = plainHeaderText(recipient.name);
    if (plain) {
        quoted = "\"";
        for (char c : recipient.name) {
            // Inside a quoted string a quote or backslash needs a backslash before it, or it would
            // end the string early: A"B is written as "A\"B".
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += "\"";
    } else {
        quoted = headerText(recipient.name);
    }
    return quoted + " <" + recipient.address + ">";
}

std::string randomHex(size_t bytes)
{
    std::string raw(bytes, '\0');
    if (getrandom(raw.data(), raw.size(), 0) != static_cast<ssize_t>(raw.size()))
        raw.assign(bytes, '\x5a');
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string dateHeader()
{
    // The clock counts milliseconds and time_t seconds. gmtime_r breaks the time down in UTC,
    // which is why the zone can be the fixed +0000.
    const time_t seconds = static_cast<time_t>(vxClockUtcMilliseconds() / 1000);
    struct tm utc { };
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

// A file name as an RFC 2231 parameter: only unreserved bytes stay.
std::string fileNameParameter(const std::string& name)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "filename*=UTF-8''";
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
            || c == '_') {
            out += static_cast<char>(c);
        } else {
            // Each other byte becomes a percent sign and two hex digits, so "a b.txt" gives
            // a%20b.txt. Quotes, semicolons and line breaks are covered too, so a name cannot end
            // its parameter.
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

} // namespace

bool validAddress(const std::string& address)
{
    if (address.empty() || address.size() > 254)
        return false;
    // Exactly one @ is required, with text on both sides: "@b", "a@" and a second @ all fail.
    const size_t at = address.find('@');
    if (at == 0 || at == std::string::npos || at + 1 == address.size()
        || address.find('@', at + 1) != std::string::npos)
        return false;
    // The lower bound takes in blanks, CR and LF, so an accepted address cannot leave its angle
    // brackets or its header line.
    for (unsigned char c : address)
        if (c <= 0x20 || c >= 0x7F || c == '<' || c == '>' || c == '"' || c == '(' || c == ')' || c == ',' || c == ';'
            || c == '\\' || c == '[' || c == ']' || c == ':')
            return false;
    return true;
}

bool readEnclosure(const std::string& path, std::string& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // The size is checked before the buffer is allocated; a failed tellg gives -1 and is refused
    // here as well.
    if (size < 0 || static_cast<uint64_t>(size) > kMaxEnclosureBytes)
        return false;
    file.seekg(0);
    bytes.assign(static_cast<size_t>(size), '\0');
    return static_cast<bool>(file.read(bytes.data(), size)) || size == 0;
}

std::string compose(const Message& message)
{
    std::string out;
    out += "From: <" + message.from + ">\r\n";
    std::string to;
    std::string cc;
    for (const Recipient& recipient : message.recipients) {
        std::string& line = recipient.copy ? cc : to;
        // Each further recipient goes on a folded line of the same header, keeping long lists from
        // forming one endless line.
        line += (line.empty() ? "" : ",\r\n ") + mailbox(recipient);
    }
    if (!to.empty())
        out += "To: " + to + "\r\n";
    if (!cc.empty())
        out += "Cc: " + cc + "\r\n";
    out += "Subject: " + headerText(message.subject) + "\r\n";
    out += "Date: " + dateHeader() + "\r\n";
    out += "Message-ID: <" + randomHex(16) + "@postwright.invalid>\r\n";
    // IPM is the type a reader assumes when the header is absent, so it is not written.
    if (!message.messageType.empty() && message.messageType != "IPM")
        out += "X-Message-Type: " + headerText(message.messageType) + "\r\n";
    if (message.receipt)
        out += "Disposition-Notification-To: <" + message.from + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    // Base64 text contains neither "-" nor "_", so no line of an encoded part can be mistaken for
    // this boundary.
    const std::string boundary = "=_pw_" + randomHex(12);
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(message.body);
    for (const Enclosure& enclosure : message.enclosures) {
        out += "--" + boundary + "\r\n";
        out += "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; " + fileNameParameter(enclosure.name) + "\r\n\r\n";
        out += base64Lines(enclosure.bytes);
    }
    // The two trailing dashes mark the end of the last part.
    out += "--" + boundary + "--\r\n";
    return out;
}

} // namespace mime
