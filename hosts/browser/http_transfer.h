#pragma once

// One HTTP request carried out with libcurl on a worker thread. The worker
// lets go of the transfer (marks it done) and then calls the completion
// function, which it took out of the transfer first; the owner then reads
// the response on its own thread (after wait() or the completion) and
// destroys the transfer, which cancels a transfer still running and waits
// until the worker has let go of it.
//
// Workers are long-lived threads of an HttpWorkers set, each with a libcurl
// handle kept from one transfer to the next: a request does not wait for a
// new thread to be scheduled, and a later request to the same server goes
// over the connection the earlier one left open.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::browser {

class HttpTransfer;

// The worker threads of a browser. A transfer goes to an idle worker, or
// to a new one when every worker is busy, so transfers never queue behind
// each other. The worker that went idle last takes the next transfer: its
// handle holds the connection the last transfer left open. Idle workers
// wait until the set is destroyed; every transfer given to the set must be
// destroyed before it.
class HttpWorkers {
public:
    HttpWorkers();
    ~HttpWorkers();
    HttpWorkers(const HttpWorkers&) = delete;
    HttpWorkers& operator=(const HttpWorkers&) = delete;

    // Threads started so far.
    size_t threadCount() const;
    // Waits until at least count workers wait for a job. A transfer's answer
    // is handed over before its worker comes back to wait, so a caller that
    // needs the worker free again waits for this.
    void waitForIdle(size_t count) const;

private:
    friend class HttpTransfer;
    struct Worker;
    // Hands a job to a worker; it gets the worker's libcurl handle and what
    // the handle holds (null when libcurl could not make one). False when no thread could start.
    bool run(std::function<void(void* curl)> job);
    void workerMain(Worker& worker);
    struct WorkerHandle;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idleChanged;
    std::vector<std::unique_ptr<Worker>> m_workers;
    // Workers waiting for a job, the one that went idle last at the back.
    std::vector<Worker*> m_idle;
    bool m_stopping = false;
};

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
    HttpTransfer(HttpWorkers& workers, HttpRequest request, std::function<void()> completion);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Waits until the worker is done with the transfer; the response is
    // complete afterwards.
    void wait();
    bool finished() const { return m_finished.load(); }
    const HttpResponse& response() const { return m_response; }
    // Moves the response out (after wait()), so the body is not copied.
    HttpResponse takeResponse() { return std::move(m_response); }

private:
    // Set by the worker once it no longer touches the transfer; shared, so
    // that the worker's last signal never reaches a destroyed transfer.
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };

    void run(void* curl);
    static size_t appendBody(char* data, size_t size, size_t count, void* context);

    HttpRequest m_request;
    std::function<void()> m_completion;
    HttpResponse m_response;
    std::atomic<bool> m_cancel { false };
    std::atomic<bool> m_finished { false };
    std::shared_ptr<Done> m_done = std::make_shared<Done>();
};

} // namespace vx::browser
