#pragma once

// A form application that relies on the client's form cache: the first
// answer for its class carries everything (rows 1, 2, 7, 8, 9, 4 and the
// core data in row 28); once the client sends back the class's row 2, it
// answers with the shortened rows -7, -8, -9 and -4 (the large cells left
// out) and an empty row 28, and the client fills them in from its cache.
// It can garble its next answer to test the client's checks.

#include "appserver/app_server.h"
#include "appserver/form_application.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace appserver {

class CachedFormApplication {
public:
    // The token the client keeps in its cache and sends back as c4 of
    // request row 2.
    static constexpr char kCacheToken[] = "wCached#1";
    static constexpr int32_t kCoreDataId = 77;

    // What row 28 the next answers carry: by default the whole core data
    // for a client that does not hold the class and an empty row for one
    // that does.
    enum class CoreDataRow { Automatic, None, Full, Empty };

    CachedFormApplication();
    void setCoreDataRow(CoreDataRow mode);

    static FormLayout form();
    // The core data sent in row 28 (c5) of a full answer.
    static std::vector<uint8_t> coreData();

    // The answer to one request: connect, reconnect and open-form requests
    // get the form; anything else an empty result of the next type.
    ScriptedResponse respond(const LoggedRequest& request);
    // The next form answer is cut in half, so that it cannot be read.
    void garbleNextAnswer();

    int fullAnswers() const;
    int shortAnswers() const;

private:
    mutable std::mutex m_lock;
    bool m_garble = false;
    CoreDataRow m_coreData = CoreDataRow::Automatic;
    int m_full = 0;
    int m_short = 0;
};

} // namespace appserver
