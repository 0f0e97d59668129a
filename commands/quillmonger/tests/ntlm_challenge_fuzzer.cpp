// The NTLM challenge parser over arbitrary bytes, both as the decoded
// message and as its base64 text: it refuses or answers, never reads
// outside the message.
#include "ntlm.h"

#include "codecs/maker_codecs.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t client[8] = { 0 };
    const std::string raw(reinterpret_cast<const char*>(data), size);
    (void)ntlmResponse(raw, "user", "password", "wks", 0, client);
    std::vector<uint8_t> decoded(kNtlmMaxChallenge + 2);
    const size_t count = maker::base64DecodeText(raw.data(), raw.size(), decoded.data(), kNtlmMaxChallenge + 1);
    (void)ntlmResponse(
        std::string(reinterpret_cast<const char*>(decoded.data()), count), "user", "password", "wks", 0, client);
    return 0;
}
