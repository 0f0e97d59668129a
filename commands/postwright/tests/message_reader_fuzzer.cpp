// The received-message reader over the bytes of one Maildir file: it reads
// as far as the message parses and never fails otherwise.
#include "message_reader.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    mailread::Message message;
    (void)mailread::readMessage(bytes, true, message);
    (void)mailread::readMessage(bytes, false, message);
    (void)mailread::messageTypeOf(bytes);
    return 0;
}
