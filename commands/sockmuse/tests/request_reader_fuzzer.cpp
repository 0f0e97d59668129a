// The request assembler over arbitrary bytes in arbitrary pieces, in every
// mode: it assembles or refuses within its caps, never reads outside.
#include "request_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    sockmuse::RequestModes modes;
    modes.keepLinefeeds = data[0] & 1;
    modes.keepLFFirstLine = data[0] & 2;
    modes.dontConvert = data[0] & 4;
    modes.dontConvertFL = data[0] & 8;
    modes.delimiterAlias = static_cast<char>(data[1]);
    sockmuse::RequestLimits limits;
    limits.maxHeaderBytes = 4096;
    limits.maxBodyBytes = 4096;
    sockmuse::RequestState state;
    const size_t pieceSize = 1 + (data[0] >> 4);
    for (size_t at = 2; at < size; at += pieceSize) {
        const size_t count = size - at < pieceSize ? size - at : pieceSize;
        const char* piece = reinterpret_cast<const char*>(data + at);
        if (sockmuse::assembleRequest(state, modes, limits, piece, count)
            && sockmuse::requestComplete(state, modes, limits))
            break;
        if (state.overLimit)
            break;
    }
    return 0;
}
