// Feeds arbitrary bytes through the response checks, both as a raw frame
// and as a Base64 body, and through the request frame builder.
#include "base64.h"
#include "message_frame.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace nptulb;
    CheckedResponse raw = checkResponse(data, size);
    if (raw.error == kErrorNone && raw.payloadOffset + raw.payloadLength != size)
        std::abort();

    auto decoded = base64Decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (decoded) {
        CheckedResponse body = checkResponse(decoded->data(), decoded->size());
        if (body.error == kErrorNone && body.payloadOffset + body.payloadLength != decoded->size())
            std::abort();
    }

    // The first byte picks the server text length, the rest is payload.
    if (size > 0) {
        size_t textLength = data[0] % (size);
        std::string_view text(reinterpret_cast<const char*>(data + 1), textLength > size - 1 ? size - 1 : textLength);
        std::vector<uint8_t> frame;
        CommsError error
            = buildRequestFrame(frame, 5, true, text, data + 1 + text.size(), size - 1 - text.size(), kErrorWebSend);
        if (error == kErrorNone && readFrameLength(frame.data()) != frame.size())
            std::abort();
    }
    return 0;
}
