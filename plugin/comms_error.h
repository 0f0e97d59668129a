#pragma once

// Error codes of the plug-in's transport. Each is reported to the runtime
// as a message of type 99 carrying the text of string resource 2000 + code.

#include <cstdint>

namespace nptulb {

enum CommsError : int32_t {
    kErrorNone = 0,
    kErrorSemaphore = 1,
    kErrorThread = 2,
    kErrorBusy = 3,
    kErrorInternet = 4,
    kErrorSockets = 5,
    kErrorMemory = 6,
    kErrorWebConnect = 7,
    kErrorWebRead = 8,
    kErrorWebRejected = 9,
    kErrorWebSend = 10,
    kErrorWebCreate = 11,
    kErrorTooShort = 12,
    kErrorInconsistentLength = 13,
    kErrorUnrecognised = 14,
    kErrorVersion = 15,
    kErrorLocalConnect = 16,
    kErrorLocalSend = 17,
    kErrorLocalReceive = 18,
    kErrorInvalidLength = 19, // a text only: never raised (too long a response is 13)
};

// The string resource that holds the text of an error code.
constexpr uint32_t kErrorTextResourceBase = 2000;

} // namespace nptulb
