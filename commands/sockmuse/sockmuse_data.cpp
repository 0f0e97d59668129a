// Sockmuse's commands that need no session: about, the file commands and
// the data commands over the shared codecs.
#include "sockmuse_commands.h"
#include "sockmuse_log.h"

#include "codecs/maker_codecs.h"

#include "vx/win_user.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace sockmuse {

namespace {

// Each command here first checks its parameter count, then reads its inputs from the host, does
// its work and writes the answer back into one of its own parameters. Both success and failure end
// in one status() call, so a caller sees exactly one result code. Several commands overwrite the
// parameter they read, which is why the input is copied into a local string first. The two helpers
// turn raw bytes into text and are shared by the digest, challenge-response and base64 commands.
constexpr const char* kVersionText = "1.0.0";
constexpr size_t kMaxPath = 255;

std::string hexLower(const uint8_t* bytes, size_t count)
{
    std::string out;
    for (size_t index = 0; index < count; ++index) {
        char pair[2];
        maker::byteToHexLower(bytes[index], pair);
        out.append(pair, 2);
    }
    return out;
}

std::string base64(const std::string& bytes)
{
    std::vector<char> out(maker::base64EncodedSize(bytes.size()));
    const size_t length = maker::base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data());
    return std::string(out.data(), length);
}

} // namespace

// With one parameter the command shows a message box; with more it stays silent and fills
// parameters 2 to 4 instead. Only the value 1 switches logging on: a 2 switches it off, yet is
// still handed back unchanged in parameter 4.
void Command::about()
{
    if (m_count < 1)
        return status(kStatusBadParams);
    const int32_t verbose = intParam(1);
    int32_t major = 0;
    int32_t minor = 0;
    // The version numbers are copied out with memcpy, so the block's fields need no particular
    // alignment.
    std::memcpy(&major, m_block + kOffVersion, 4);
    std::memcpy(&minor, m_block + kOffVersion + 4, 4);
    const std::string winsock = std::to_string(major) + "." + std::to_string(minor);
    setLogging(verbose == 1, m_block);
    if (m_count == 1) {
        const std::string text = std::string("Sockmuse v") + kVersionText + " for Windows NT requires WinSock v"
            + winsock + " or greater.\nCompatible with Windows NT versions 3.51 and 4.0.\nLogging is "
            + (verbose == 1 ? "on." : "off.");
        MessageBoxA(nullptr, text.c_str(), "About Sockmuse", MB_OK);
    } else {
        setText(2, winsock);
        if (has(3))
            setText(3, kVersionText);
        if (has(4))
            setNumber(4, verbose);
    }
    status(kStatusDone);
}

void Command::readFromLog()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    const std::string path = textParam(1, 4096);
    // A longer path is refused instead of opening a cut one.
    if (path.empty() || path.size() > kMaxPath)
        return status(kStatusBadParams);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return status(kStatusFileOpen);
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return status(kStatusFileIo);
    }
    const long size = std::ftell(file);
    const long offset = has(3) ? intParam(3) : 0;
    // A missing, zero or negative length means the whole file; the count below then trims it to
    // what follows the offset.
    long length = has(4) ? intParam(4) : 0;
    if (length <= 0)
        length = size;
    // When ftell fails, size is -1 and this test catches it before the size is used for the read.
    if (offset < 0 || offset > size || size < 0) {
        std::fclose(file);
        return status(kStatusBadParams);
    }
    // The read never goes past the end: with a size of 100, an offset of 90 and a length of 20,
    // count is 10. An offset equal to the size gives 0, which succeeds and leaves parameter 2
    // untouched.
    const long count = std::min(length, size - offset);
    std::string bytes(static_cast<size_t>(count), '\0');
    if (count > 0
        && (std::fseek(file, offset, SEEK_SET) != 0
            || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())) {
        std::fclose(file);
        return status(kStatusFileIo);
    }
    if (std::fclose(file) != 0)
        return status(kStatusFileIo);
    if (count > 0) {
        // Read as text: a carriage return before a line feed goes.
        std::string text;
        // Only the pair is shortened, so "a\r\nb" becomes "a\nb". A lone carriage return stays,
        // and so does one that is the last byte of the range read, even if the file goes on with a
        // line feed.
        for (size_t index = 0; index < bytes.size(); ++index)
            if (!(bytes[index] == '\r' && index + 1 < bytes.size() && bytes[index + 1] == '\n'))
                text.push_back(bytes[index]);
        // The text handed back ends at the first zero byte, if the file holds one.
        setText(2, text.substr(0, std::strlen(text.c_str())));
    }
    status(kStatusDone);
}

void Command::writeToLog()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    const std::string data = handleParam(2, kTypeTextHandle);
    const std::string path = textParam(1, 4096);
    if (path.empty() || path.size() > kMaxPath)
        return status(kStatusBadParams);
    const bool replace = has(3) && intParam(3) != 0;
    // Opening with "wb" empties an existing file at once, so replacing with empty data leaves an
    // empty file and still reports success.
    std::FILE* file = std::fopen(path.c_str(), replace ? "wb" : "ab");
    if (file == nullptr)
        return status(kStatusFileOpen);
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // fclose stands first so that the file is closed even after a short write. Its result matters
    // too, because buffered bytes may reach the disk only here.
    if (std::fclose(file) != 0 || !written)
        return status(kStatusFileIo);
    status(kStatusDone);
}

void Command::base64Command(bool encode)
{
    if (m_count < 1)
        return status(kStatusBadParams);
    const std::string value = handleParam(1, kTypeTextHandle);
    if (encode)
        return setText(1, base64(value)), status(kStatusDone);
    // The extra byte keeps the buffer non-empty for empty input; the decoder is told the size
    // without it.
    std::vector<uint8_t> out(maker::base64DecodedSize(value.size()) + 1);
    const size_t count = maker::base64DecodeText(value.data(), value.size(), out.data(), out.size() - 1);
    setText(1, std::string(reinterpret_cast<const char*>(out.data()), count));
    status(kStatusDone);
}

void Command::md5Digest()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    const std::string data = textParam(1, 32010);
    uint8_t digest[16];
    maker::md5(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest);
    setText(2, hexLower(digest, 16));
    status(kStatusDone);
}

// Builds a CRAM-MD5 answer: the challenge is decoded from base64, run through HMAC-MD5 with the
// password as the key, and the user name, a space and the hex digest are encoded again. For the
// user "joe" that is 3 + 1 + 32 = 36 bytes going into the last base64 step.
void Command::makeCramResponse()
{
    if (m_count < 4)
        return status(kStatusBadParams);
    const std::string challenge = textParam(1, 255);
    const std::string user = textParam(2, 200);
    std::string password = textParam(3, 200);
    if (challenge.empty() || user.empty() || password.empty())
        return status(kStatusBadParams);
    std::vector<uint8_t> decoded(maker::base64DecodedSize(challenge.size()) + 1);
    const size_t count
        = maker::base64DecodeText(challenge.data(), challenge.size(), decoded.data(), decoded.size() - 1);
    uint8_t digest[16];
    maker::hmacMd5(decoded.data(), count, reinterpret_cast<const uint8_t*>(password.data()), password.size(), digest);
    // The password is key material: cleared after use.
    std::memset(password.data(), 0, password.size());
    setText(4, base64(user + " " + hexLower(digest, 16)));
    status(kStatusDone);
}

void Command::hexDecode()
{
    if (m_count < 1)
        return status(kStatusBadParams);
    std::string value = handleParam(1, kTypeTextHandle);
    // The decoder works in place and hands the new length back through this variable, so the
    // string must be resized before it is returned.
    auto length = static_cast<uint32_t>(value.size());
    maker::unescapeData(reinterpret_cast<uint8_t*>(value.data()), length, has(2) && intParam(2) != 0);
    value.resize(length);
    setText(1, value);
    status(kStatusDone);
}

void Command::hexEncode()
{
    if (m_count < 1)
        return status(kStatusBadParams);
    const std::string value = handleParam(1, kTypeTextHandle);
    std::vector<char> out(maker::escapeEncodedSize(value.size()));
    const size_t length = maker::escapeEncode(
        reinterpret_cast<const uint8_t*>(value.data()), value.size(), true, has(2) && intParam(2) != 0, out.data());
    setText(1, std::string(out.data(), length));
    status(kStatusDone);
}

void Command::wrapBinary()
{
    if (m_count < 3)
        return status(kStatusBadParams);
    const std::string prefix = handleParam(1, kTypeTextHandle);
    const std::string suffix = handleParam(3, kTypeTextHandle);
    // One of the two may be empty, but with neither there is nothing to wrap and the call is
    // refused.
    if (prefix.empty() && suffix.empty())
        return status(kStatusBadParams);
    const std::string binary = handleParam(2, kTypeBinaryHandle);
    // The joined bytes replace the binary in parameter 2. Lengths are carried by the strings, so
    // zero bytes inside the binary survive.
    setHandle(slot(2), kTypeBinaryHandle, prefix + binary + suffix);
    status(kStatusDone);
}

void Command::expandKeys()
{
    if (m_count < 3)
        return status(kStatusBadParams);
    const std::string data = handleParam(1, kTypeTextHandle);
    const std::string key = textParam(2, 60);
    const std::string replacement = textParam(3, 2560);
    // An empty key leaves the text as it is.
    if (key.empty())
        return status(kStatusDone);
    std::string out;
    size_t at = 0;
    // One pass from left to right, in which inserted text is not searched again, so a replacement
    // may contain the key. With the key "aa" and the replacement "b", "aaa" becomes "ba". An empty
    // key would match without moving on and never end, hence the return above.
    while (at < data.size()) {
        if (data.compare(at, key.size(), key) == 0) {
            out += replacement;
            at += key.size();
        } else {
            out.push_back(data[at++]);
        }
    }
    setText(1, out);
    status(kStatusDone);
}

} // namespace sockmuse
