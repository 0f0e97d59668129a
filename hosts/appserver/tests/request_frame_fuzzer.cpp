// Feeds arbitrary bytes to the peer's request path: as a request frame
// (header checks, then the request list through the value library) and as
// base64 text, whose accepted forms must encode back to the same text, and
// as a payload for the list-by-address walk.

#include "appserver/base64.h"
#include "appserver/list_guard.h"
#include "appserver/message_frame.h"
#include "appserver/result_list.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    auto decoded = appserver::decodeRequestFrame(bytes);
    if (decoded.ok) {
        if (decoded.frame.length != size)
            std::abort();
        appserver::decodeList(decoded.frame.payload);
    }
    appserver::checkListPayload(bytes);

    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto plain = appserver::base64Decode(text)) {
        if (appserver::base64Encode(*plain) != text)
            std::abort();
    }
    return 0;
}
