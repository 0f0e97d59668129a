#pragma once

// The frame that wraps every request and response between the web client
// and the application server (integers big-endian):
//
//   offset  size  field
//   0       4     total frame length in bytes
//   4       10    "VIMOX_TULB"
//   14      2     frame version, 1
//   16      2     message type
// request:
//   18      4     1 when sent to a web server, 0 to the local server
//   22      1     n, the byte length of the server text
//   23      n     server text, UTF-8
//   23 + n  rest  payload: the flattened request list
// response:
//   18      rest  payload; for message type 2 whose byte 18 is 0xCC, byte 19
//                 is m, bytes 20 .. 19 + m a server text (UTF-8) and the
//                 payload starts at 20 + m.
//
// The plug-in writes requests and reads responses; an application server
// does the opposite.

#include <cstddef>
#include <cstdint>

namespace tulb_frame {

constexpr char kFrameMagic[10] = { 'V', 'I', 'M', 'O', 'X', '_', 'T', 'U', 'L', 'B' };
constexpr size_t kFrameMagicLength = sizeof(kFrameMagic);
constexpr uint16_t kFrameVersion = 1;
constexpr size_t kRequestHeaderSize = 23;
constexpr size_t kResponseHeaderSize = 18;
constexpr size_t kMaxServerTextBytes = 255;
// The byte that opens a server text at the start of a type-2 response.
constexpr uint8_t kServerTextTag = 0xCC;
constexpr uint16_t kMessageTypeWithServerText = 2;

} // namespace tulb_frame
