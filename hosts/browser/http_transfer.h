#pragma once

// One HTTP request carried out with libcurl on a worker thread of its own.
// The worker calls the completion function as its last act; the owner then
// reads the response on its own thread (after wait() or the completion) and
// destroys the transfer, which cancels and joins a worker still running.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vx::browser {

struct HttpRequest {
    std::string url;
    bool post = true; // false: GET
    std::string contentType; // of the posted body; empty: none sent
    std::string body;
    bool httpsOnly = false; // also for redirects: the scheme never falls to http
    uint32_t timeoutMilliseconds = 120000;
    // The body is read up to this many bytes; a longer one ends the
    // transfer there (tooLarge).
    size_t maxBodyBytes = size_t(64) * 1024 * 1024;
};

struct HttpResponse {
    bool transferred = false; // false: no HTTP answer (connection, time-out, cancel)
    std::string error; // why not, for the log
    int32_t status = 0;
    std::string contentType; // the media type alone, lower case; parameters dropped
    // At most maxBodyBytes, and never more capacity than that.
    std::vector<char> body;
    bool tooLarge = false; // the body went on past maxBodyBytes: body holds its start
    std::string finalUrl; // after redirects
    uint32_t lastModified = 0; // seconds since 1970, 0 unknown
};

class HttpTransfer {
public:
    HttpTransfer(HttpRequest request, std::function<void()> completion);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Joins the worker; the response is complete afterwards.
    void wait();
    bool finished() const { return m_finished.load(); }
    const HttpResponse& response() const { return m_response; }
    // Moves the response out (after wait()), so the body is not copied.
    HttpResponse takeResponse() { return std::move(m_response); }

private:
    void run();
    static size_t appendBody(char* data, size_t size, size_t count, void* context);

    HttpRequest m_request;
    std::function<void()> m_completion;
    HttpResponse m_response;
    std::atomic<bool> m_cancel { false };
    std::atomic<bool> m_finished { false };
    std::thread m_worker;
};

} // namespace vx::browser
