// Quillmonger's exported entry: load, call and unload messages, the
// instance block in the host's cell, and the 35 functions reading their
// arguments from the host's slots and writing their value into slot 202.

#include "blowfish.h"
#include "checksums.h"
#include "ntlm.h"
#include "quillmonger_functions.h"

#include "codecs/maker_codecs.h"
#include "command_interface/command_interface.h"

#include "vx/export.h"
#include "vx/win_memory.h"
#include "vx/win_time.h"
#include "vx/win_user.h"

#include <sys/random.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// "LOOC" in the block's first word marks an instance block of ours.
constexpr uint32_t kInstanceTag = 0x434F4F4C;
// Highest entry number callFunction lets through. A new case in run stays unreachable until this
// is raised along with it.
constexpr int kFunctionCount = 35;

// The state that lives between host calls, reached through the host's cell. It is made with calloc
// and released with memset and free, so no constructor or destructor runs and the members must
// stay plain data.
struct QuillmongerInstance {
    uint32_t tag;
    BlowfishContext blowfish;
    // Becomes 1 once function 16 has accepted a key. Functions 17 to 20 refuse to work with any
    // other value.
    int16_t keySet;
};

// One host call in progress: it reads the arguments by their 1-based position, runs one function
// and writes its value to the result slot. It lives on the stack of callFunction, while the
// instance it refers to outlasts it and carries the Blowfish key from one call to the next.
class FunctionCall {
public:
    FunctionCall(HostCallback callback, QuillmongerInstance& instance)
        : m_callback(callback)
        , m_instance(instance)
    {
        // Read once, so all later presence checks in this call compare against the same count.
        m_count = extGetTypedNumber(kSlotParamCount, callback);
    }

    void run(int number);

private:
    // The arguments follow the count slot directly, so parameter 1 is at kSlotParamCount + 1.
    // Parameter 0 would name the count itself.
    int32_t slot(int parameter) const { return kSlotParamCount + parameter; }
    bool has(int parameter) const { return parameter <= m_count; }

    std::string readHandle(int32_t fromSlot, int32_t type) { return readSlotBytes(fromSlot, type, true, m_callback); }

    // A missing argument reads as the empty string, just like one passed empty. Functions that
    // must tell the two apart check m_count themselves.
    std::string text(int parameter)
    {
        return has(parameter) ? readHandle(slot(parameter), kTypeTextHandle) : std::string();
    }
    std::string binary(int parameter)
    {
        return has(parameter) ? readHandle(slot(parameter), kTypeBinaryHandle) : std::string();
    }
    // Reads at most maxLength bytes into a zeroed buffer that has one byte more. The result is
    // built from a C string, so it ends at the first zero byte, unlike the counted strings from
    // text and binary.
    std::string shortText(int parameter, int maxLength)
    {
        if (!has(parameter))
            return {};
        std::vector<char> buffer(static_cast<size_t>(maxLength) + 1, '\0');
        extGetTypedData(slot(parameter), kTypeCString, maxLength, buffer.data(), m_callback);
        // Guarantees an end for the C string even when all maxLength bytes were filled.
        buffer[static_cast<size_t>(maxLength)] = '\0';
        return buffer.data();
    }
    // The fallback applies only when the parameter was not passed; an argument that is present but
    // zero stays zero.
    int32_t number(int parameter, int32_t otherwise = 0)
    {
        return has(parameter) ? extGetTypedNumber(slot(parameter), m_callback) : otherwise;
    }

    // Builds the counted handle the host expects: a 4-byte length in the machine's byte order,
    // then the bytes without a terminator. The text "abc" takes a block of 7 bytes with the length
    // 3 in front. Zero bytes inside the value survive, because nothing here looks for an end.
    void putHandle(int32_t toSlot, int32_t type, const std::string& bytes)
    {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4 + bytes.size());
        if (block == nullptr)
            throw std::bad_alloc();
        // A moveable block has no fixed address until it is locked. It is unlocked again before
        // the handle goes to the host.
        auto* data = static_cast<uint8_t*>(GlobalLock(block));
        const uint32_t length = static_cast<uint32_t>(bytes.size());
        std::memcpy(data, &length, 4);
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): counted bytes, not a C string
        std::memcpy(data + 4, bytes.data(), bytes.size());
        GlobalUnlock(block);
        // The host copies the value; the block stays ours.
        extSetData(toSlot, type, block, m_callback);
        GlobalFree(block);
    }
    void resultText(const std::string& value) { putHandle(kSlotResult, kTypeTextHandle, value); }
    void resultBinary(const std::string& value) { putHandle(kSlotResult, kTypeBinaryHandle, value); }
    // A double holds every 32-bit integer exactly, so counts, status values and the numbers read
    // by functions 26 and 27 arrive unrounded.
    void resultNumber(double value) { extSetDouble(kSlotResult, value, m_callback); }

    void splitstring();
    void blowfish(int number);
    void ntlmResponseFunction();

    HostCallback m_callback;
    QuillmongerInstance& m_instance;
    int m_count = 0;
};

// Works in two ways on the field named by parameter 1. Either it takes the first part off and
// writes the remainder back, or it returns the part with a given number and leaves the field
// alone. With the field "a,b,c" and the token ",", two parameters give "a" and leave "b,c" in the
// field.
void FunctionCall::splitstring()
{
    const std::string fieldName = shortText(1, 127);
    const std::string token = shortText(2, 23);
    // An empty token is an empty argument: the empty text, the field kept.
    if (m_count < 2 || fieldName.empty() || token.empty()) {
        resultText({});
        return;
    }
    // Only the low 16 bits serve as the field number, and zero there means there is no field to
    // read.
    const int32_t field = extResolveField(fieldName.c_str(), m_callback) & 0xFFFF;
    if (field == 0) {
        resultText({});
        return;
    }
    const long partNumber = number(3);
    const bool quoteAware = number(4) != 0;
    const std::string source = readHandle(field, kTypeTextHandle);
    // Part number 0 asks for the consuming form only when the fourth parameter is passed too. With
    // exactly three parameters it goes on to indexedPart, which has no part 0, and the result is
    // empty.
    if (m_count == 2 || (partNumber == 0 && m_count >= 4)) {
        // quoteAtEnd is false here, so a quoted part with no token behind it keeps its quotes: the
        // field "a" in quotes comes back with them, while indexedPart would strip them.
        const quill::TextPart first = quill::partAt(source, 0, token, quoteAware, false);
        resultText(first.value);
        // When no token was found the part was the last one, so the field is emptied. Otherwise
        // the remainder starts right after the token.
        putHandle(field, kTypeTextHandle, first.next == std::string::npos ? std::string() : source.substr(first.next));
        return;
    }
    resultText(quill::indexedPart(source, partNumber, token, quoteAware).value_or(std::string()));
}

// Function 16 stores the key and the other four use it, so a call to 16 must come first. Number 0
// reports a stored key; number 1 reports a refused key, or for 17 to 20 a missing key or argument.
void FunctionCall::blowfish(int function)
{
    if (function == 16) {
        const std::string key = shortText(1, 255);
        if (key.empty()
            || !blowfishSetKey(m_instance.blowfish, reinterpret_cast<const uint8_t*>(key.data()), key.size())) {
            resultNumber(1);
            return;
        }
        m_instance.keySet = 1;
        resultNumber(0);
        return;
    }
    if (m_instance.keySet != 1 || m_count < 1) {
        resultNumber(1);
        return;
    }
    switch (function) {
    case 17: {
        const std::string data = text(1);
        // Without this check blowfishEncryptToBin would turn an empty text into four bytes holding
        // nothing but a pad count of zero.
        if (data.empty()) {
            resultText({});
            return;
        }
        resultBinary(quill::blowfishEncryptToBin(m_instance.blowfish, data));
        return;
    }
    case 18:
        // A value whose length cannot be whole blocks plus the pad count gives no plain text,
        // which the caller sees as the empty text.
        resultText(quill::blowfishDecryptBin(m_instance.blowfish, binary(1)).value_or(std::string()));
        return;
    case 19: {
        const std::string data = text(1);
        resultText(data.empty() ? std::string() : quill::blowfishEncryptToText(m_instance.blowfish, data));
        return;
    }
    case 20:
        resultText(quill::blowfishDecryptText(m_instance.blowfish, text(1)).value_or(std::string()));
        return;
    default:
        return;
    }
}

// Answers a base64 challenge with a base64 authenticate message: decode, gather the random bytes
// and the time, let ntlmResponse build the message, encode it. Each failure on the way ends in the
// empty text, so the caller cannot tell a bad argument from a rejected challenge.
void FunctionCall::ntlmResponseFunction()
{
    const std::string challenge = text(1);
    const std::string user = shortText(2, 32);
    std::string password = shortText(3, 32);
    const std::string workstation = shortText(4, 32);
    if (m_count < 4 || challenge.empty() || user.empty() || password.empty() || workstation.empty()) {
        resultText({});
        return;
    }
    // Decoding may run one byte past kNtlmMaxChallenge, so an oversized challenge still counts as
    // too large for ntlmResponse instead of looking like one of exactly 4096 bytes.
    std::vector<uint8_t> decoded(kNtlmMaxChallenge + 2);
    const size_t count
        = maker::base64DecodeText(challenge.data(), challenge.size(), decoded.data(), kNtlmMaxChallenge + 1);
    uint8_t clientChallenge[8];
    // Both an error, reported as -1, and a short read fail this comparison, so no message is built
    // on partly filled random bytes.
    if (getrandom(clientChallenge, sizeof clientChallenge, 0) != static_cast<ssize_t>(sizeof clientChallenge)) {
        resultText({});
        return;
    }
    FILETIME utc;
    FILETIME local;
    GetSystemTimeAsFileTime(&utc);
    // ntlmResponse takes local time, while the system call above gives UTC.
    FileTimeToLocalFileTime(&utc, &local);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined
    // in C++.
    const uint64_t fileTime = (uint64_t(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    const auto message = ntlmResponse(std::string(reinterpret_cast<const char*>(decoded.data()), count), user, password,
        workstation, fileTime, clientChallenge);
    std::memset(password.data(), 0, password.size());
    if (!message) {
        resultText({});
        return;
    }
    std::vector<char> encoded(maker::base64EncodedSize(message->size()));
    const size_t length
        = maker::base64Encode(reinterpret_cast<const uint8_t*>(message->data()), message->size(), encoded.data());
    resultText(std::string(encoded.data(), length));
}

// Picks the function by its entry number. Arguments are read inside each case, so a case decides
// for itself what a missing one means: mostly the empty text, but 0 for function 25 and -1 for
// function 28. Running out of memory is left to callFunction.
void FunctionCall::run(int function)
{
    switch (function) {
    case 1:
        splitstring();
        return;
    case 2: {
        std::string value = text(1);
        std::erase(value, '\0');
        resultText(value);
        return;
    }
    case 3: {
        const std::string pattern = text(1);
        const std::string source = text(2);
        // Missing or empty input gives the empty text, so the number 0 is kept for a pattern that
        // was really searched for and not found.
        if (m_count < 2 || pattern.empty() || source.empty()) {
            resultText({});
            return;
        }
        resultNumber(quill::howMany(pattern, source));
        return;
    }
    case 4: {
        // Combines all bytes by exclusive or into one: "AB" gives 0x41 ^ 0x42 = 0x03.
        uint8_t value = 0;
        for (char byte : text(1))
            value ^= static_cast<uint8_t>(byte);
        // A sum of zero, as from "AA" or an empty argument, becomes the empty text rather than a
        // single zero byte.
        resultText(value == 0 ? std::string() : std::string(1, static_cast<char>(value)));
        return;
    }
    case 5: {
        const std::string value = text(1);
        if (value.empty()) {
            resultText({});
            return;
        }
        std::vector<char> out(maker::escapeEncodedSize(value.size()));
        const size_t length = maker::escapeEncode(
            reinterpret_cast<const uint8_t*>(value.data()), value.size(), false, number(2) != 0, out.data());
        resultText(std::string(out.data(), length));
        return;
    }
    case 6: {
        std::string value = text(1);
        uint32_t length = static_cast<uint32_t>(value.size());
        // Decoding happens in place. The length goes in as the input size and comes back as the
        // decoded size, to which the string is then cut.
        maker::unescapeData(reinterpret_cast<uint8_t*>(value.data()), length, number(2) != 0);
        value.resize(length);
        resultText(value);
        return;
    }
    case 7: {
        const std::string value = binary(1);
        std::vector<char> out(maker::base64EncodedSize(value.size()));
        const size_t length
            = maker::base64Encode(reinterpret_cast<const uint8_t*>(value.data()), value.size(), out.data());
        resultText(std::string(out.data(), length));
        return;
    }
    case 8: {
        const std::string value = text(1);
        if (value.empty()) {
            resultText({});
            return;
        }
        // The spare byte keeps the buffer from being empty when the decoded size is zero, and it
        // is left out of the limit given to the decoder.
        std::vector<uint8_t> out(maker::base64DecodedSize(value.size()) + 1);
        const size_t count = maker::base64DecodeText(value.data(), value.size(), out.data(), out.size() - 1);
        resultBinary(std::string(reinterpret_cast<const char*>(out.data()), count));
        return;
    }
    case 9:
    case 33: {
        // Only a missing argument gives the empty text. An argument that is present but empty is
        // hashed like any other and gives 32 hex digits.
        if (m_count < 1) {
            resultText({});
            return;
        }
        const std::string value = text(1);
        uint8_t digest[16];
        if (function == 9)
            maker::md5(reinterpret_cast<const uint8_t*>(value.data()), value.size(), digest);
        else
            md4Digest(reinterpret_cast<const uint8_t*>(value.data()), value.size(), digest);
        resultText(quill::hexDigest(digest));
        return;
    }
    case 10: {
        const std::string challenge = shortText(1, 255);
        const std::string user = shortText(2, 200);
        std::string password = shortText(3, 200);
        if (m_count < 3 || challenge.empty() || user.empty() || password.empty()) {
            resultText({});
            return;
        }
        resultText(quill::makeCramResponse(challenge, user, password));
        std::memset(password.data(), 0, password.size());
        return;
    }
    case 11: {
        if (m_count < 3) {
            resultText({});
            return;
        }
        const std::string prefix = text(1);
        const std::string value = binary(2);
        const std::string suffix = text(3);
        resultBinary(prefix + value + suffix);
        return;
    }
    case 12:
    case 13:
    case 14:
    case 15: {
        const std::string value = text(1);
        const bool positiveOnly = number(2) != 0;
        // The four numbers are two choices combined: 12 and 14 read from the start of the text, 13
        // and 15 from its end, and 14 and 15 also accept a decimal point.
        const bool decimal = function == 14 || function == 15;
        resultText(function == 12 || function == 14 ? quill::leadingNumber(value, decimal, positiveOnly)
                                                    : quill::trailingNumber(value, decimal, positiveOnly));
        return;
    }
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
        blowfish(function);
        return;
    case 21:
        resultText(quill::filenameOfPath(text(1)));
        return;
    case 22:
        resultText(quill::folderPartOfPath(text(1)));
        return;
    case 23:
        if (m_count < 2) {
            resultText({});
            return;
        }
        // With the last three parameters left out, blanks between words are kept, because
        // parameter 4 falls back to 1, while leading and trailing blanks are dropped.
        resultText(quill::reduceToAlphanumeric(
            text(1), shortText(2, 64), number(3, 0) != 0, number(4, 1) != 0, number(5, 0) != 0));
        return;
    case 24: {
        const std::string delimiter = shortText(3, 23);
        if (m_count < 3 || delimiter.empty()) {
            resultText({});
            return;
        }
        resultText(quill::indexedPart(text(2), number(1), delimiter, number(4) != 0).value_or(std::string()));
        return;
    }
    case 25: {
        const std::string delimiter = shortText(3, 23);
        // The answer 0 covers unusable arguments as well as a part that was not found, since real
        // positions start at 1.
        if (m_count < 3 || delimiter.empty()) {
            resultNumber(0);
            return;
        }
        resultNumber(quill::indexOfPart(shortText(1, 255), text(2), delimiter, number(4) != 0));
        return;
    }
    case 26:
    case 27: {
        if (m_count < 2) {
            resultText({});
            return;
        }
        const std::string value = text(1);
        // A byte offset counted from 0, unlike the part numbers of functions 1, 24 and 25. An
        // offset that does not fit gives the empty text, which stays distinct from a stored value
        // of 0.
        const long index = number(2);
        const bool littleEndian = number(3) != 0;
        if (function == 26) {
            const auto read = quill::longAt(value, index, littleEndian);
            read ? resultNumber(*read) : resultText({});
        } else {
            const auto read = quill::shortAt(value, index, littleEndian);
            read ? resultNumber(*read) : resultText({});
        }
        return;
    }
    case 28: {
        const std::string value = text(1);
        if (value.size() < 2) {
            resultNumber(-1);
            return;
        }
        resultNumber(computeCrc16(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
        return;
    }
    case 29:
        if (m_count < 4) {
            resultText({});
            return;
        }
        // The line break is read with up to three bytes and cut to two, enough for a carriage
        // return with its line feed.
        resultText(quill::wrapLinesWith(text(1), shortText(2, 3), shortText(3, 3).substr(0, 2), number(4)));
        return;
    case 30:
        if (m_count < 2) {
            resultText({});
            return;
        }
        resultText(quill::setLinebreaks(text(1), shortText(2, 3).substr(0, 2)));
        return;
    case 31:
        resultText(quill::binaryToHex(binary(1)));
        return;
    case 32:
        resultBinary(quill::hexToBinary(text(1)));
        return;
    case 34: {
        const std::string message = ntlmNegotiateMessage();
        std::vector<char> out(maker::base64EncodedSize(message.size()));
        const size_t length
            = maker::base64Encode(reinterpret_cast<const uint8_t*>(message.data()), message.size(), out.data());
        resultText(std::string(out.data(), length));
        return;
    }
    case 35:
        ntlmResponseFunction();
        return;
    default:
        return;
    }
}

// Checks come before any argument is read: a number out of range leaves the result slot untouched,
// and a cell without an instance block of ours answers with the number 2.
void callFunction(void** cell, HostCallback callback)
{
    const int number = extGetEntryNumber(callback);
    if (number < 1 || number > kFunctionCount)
        return;
    auto* instance = static_cast<QuillmongerInstance*>(*cell);
    if (instance == nullptr || instance->tag != kInstanceTag) {
        extSetNumber(kSlotResult, 2, callback);
        return;
    }
    FunctionCall call(callback, *instance);
    // Only a shortage of memory is turned into a result here. Other exceptions travel on to the
    // entry, which swallows them without writing a result.
    try {
        call.run(number);
    } catch (const std::bad_alloc&) {
        // Memory ran short: the empty text.
        extSetData(kSlotResult, kTypeCString, "", callback);
    }
}

} // namespace

// The host must send load before the first call and unload last; the cell carries the instance
// pointer between these messages. All work runs inside the try, so that no C++ exception unwinds
// into the host.
extern "C" VX_EXPORT void Quillmonger(int32_t message, void** cell, HWND, int32_t, int32_t, HostCallback callback)
{
    if (cell == nullptr || callback == nullptr)
        return;
    try {
        // Only the low 16 bits of the message select the action.
        switch (static_cast<int16_t>(message)) {
        case kExtMsgLoad: {
            auto* instance = static_cast<QuillmongerInstance*>(std::calloc(1, sizeof(QuillmongerInstance)));
            if (instance == nullptr) {
                // The cell is not written when memory is short, so later calls are judged by
                // whatever it held before.
                MessageBeep(0);
                return;
            }
            instance->tag = kInstanceTag;
            instance->keySet = 0;
            *cell = instance;
            return;
        }
        // Setting the cell to null afterwards makes a second unload do nothing, and a call that
        // follows is answered with 2 instead of touching freed memory.
        case kExtMsgUnload:
            if (*cell != nullptr) {
                // The key schedule is key material: cleared before freeing.
                std::memset(*cell, 0, sizeof(QuillmongerInstance));
                std::free(*cell);
            }
            *cell = nullptr;
            return;
        case kExtMsgCall:
            callFunction(cell, callback);
            return;
        default:
            return;
        }
    } catch (...) {
        // Nothing crosses the entry.
    }
}
