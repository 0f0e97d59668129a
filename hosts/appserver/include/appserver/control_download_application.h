#pragma once

// A form application whose form needs component libraries the client may
// not have: its form result carries row 29 with the versions of the
// modules it announces, and it answers control download requests (type 17
// with row 30) with row 31, the file packed with zlib behind a 12-byte
// header whose bytes 8-11 give the file's length (little-endian).
// Announcements can be made wrong on purpose (names, lengths, versions) to
// test the client's checks.

#include "appserver/app_server.h"
#include "appserver/form_application.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace appserver {

struct ServedModule {
    std::string name; // as announced in row 29
    std::string version; // "major.minor"
    int32_t fileId = 0;
    std::vector<uint8_t> file; // the library's bytes; none: announced only
    // Overrides for broken answers: the length written at bytes 8-11 and
    // the unpacked size announced in row 29.
    std::optional<uint32_t> lengthField;
    std::optional<int32_t> announcedSize;
};

class ControlDownloadApplication {
public:
    explicit ControlDownloadApplication(FormLayout form);

    void announce(ServedModule module);
    // The answer to one request: connect, reconnect and open-form requests
    // get the form with row 29, type 17 the file it names.
    ScriptedResponse respond(const LoggedRequest& request);
    // The bytes a row 31 carries for a module.
    static std::vector<uint8_t> packedFile(const ServedModule& module);

private:
    std::mutex m_lock;
    FormLayout m_form;
    std::vector<ServedModule> m_modules;
    // Each module's packed file, made once as it is announced rather than
    // for every answer that names its size or carries it.
    std::vector<std::vector<uint8_t>> m_packed;
};

} // namespace appserver
