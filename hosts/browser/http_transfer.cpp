#include "http_transfer.h"

#include <curl/curl.h>
#include <semaphore.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace vx::browser {

namespace {

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// A worker's libcurl handle and what it holds for the next transfer.
struct HttpWorkers::WorkerHandle {
    CURL* curl = nullptr;
    bool commonSet = false; // the options every transfer shares
    int protocols = -1; // 0: http and https, 1: https only, -1: not yet set
    curl_slist* headers = nullptr; // of the last post
    std::string headersType; // the content type they name
};

namespace {

int checkCancel(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(context)->load() ? 1 : 0;
}

std::string mediaType(const char* contentType)
{
    std::string type;
    if (!contentType)
        return type;
    for (const char* c = contentType; *c && *c != ';'; ++c) {
        if (*c == ' ' || *c == '\t')
            continue;
        type += (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
    }
    return type;
}

} // namespace

size_t HttpTransfer::appendBody(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<HttpTransfer*>(context);
    std::vector<char>& body = transfer->m_response.body;
    const size_t limit = transfer->m_request.maxBodyBytes;
    const size_t length = size * count;
    const size_t room = limit > body.size() ? limit - body.size() : 0;
    const size_t kept = std::min(length, room);
    try {
        if (body.size() + kept > body.capacity()) {
            // Doubling, but never past the limit: a body at the limit holds
            // no spare capacity beyond it.
            body.reserve(std::min(std::max(body.capacity() * 2, body.size() + kept), limit));
        }
        body.insert(body.end(), data, data + kept);
    } catch (...) {
        // Called from the transfer library's frames, which no exception may cross.
        return 0; // out of memory ends the transfer with a write error
    }
    if (kept < length) {
        // Answering fewer bytes than given ends the transfer; nothing more
        // is read from the peer.
        transfer->m_response.tooLarge = true;
        return 0;
    }
    return length;
}

// One worker thread. Its job is written, under the set's mutex, only while
// the worker waits in the idle list, and the worker reads it after the
// semaphore's release: the semaphore orders the two, so the worker takes
// its job without the mutex. A POSIX semaphore, not a condition variable:
// the waiter needs no mutex back after its wake, whose release cost one
// more system call at every hand-off, and unlike the standard library's
// semaphore its wait does not yield the processor a few times before it
// blocks, which on a busy core handed it to other threads first.
struct HttpWorkers::Worker {
    Worker() { sem_init(&wake, 0, 0); }
    ~Worker() { sem_destroy(&wake); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void release() { sem_post(&wake); }
    void acquire()
    {
        while (sem_wait(&wake) != 0 && errno == EINTR) { }
    }

    sem_t wake;
    std::function<void(void*)> job; // empty: the set is stopping
    std::thread thread;
};

HttpWorkers::HttpWorkers() = default;

HttpWorkers::~HttpWorkers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_idleChanged.notify_all();
    // Every transfer has ended, so no worker holds a job it has not taken:
    // each wakes once more, finds none and ends.
    for (const std::unique_ptr<Worker>& worker : m_workers)
        worker->release();
    for (const std::unique_ptr<Worker>& worker : m_workers)
        worker->thread.join();
}

size_t HttpWorkers::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_workers.size();
}

void HttpWorkers::waitForIdle(size_t count) const
{
    std::unique_lock lock(m_mutex);
    m_idleChanged.wait(lock, [&] { return m_idle.size() >= count || m_stopping; });
}

bool HttpWorkers::run(std::function<void(void* curl)> job)
{
    Worker* worker = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            worker = m_idle.back();
            m_idle.pop_back();
        } else {
            // Every worker is busy: one more, which starts with the job.
            try {
                // Room for every worker in the idle list, so that a worker
                // going idle never allocates.
                m_idle.reserve(m_workers.size() + 1);
                m_workers.push_back(std::make_unique<Worker>());
            } catch (...) {
                // Out of memory: the job is refused and the caller reports the transfer failed.
                return false;
            }
            worker = m_workers.back().get();
            try {
                worker->thread = std::thread([this, worker] { workerMain(*worker); });
            } catch (...) {
                // Out of memory or no system thread: the worker goes again and the job is refused.
                m_workers.pop_back();
                return false;
            }
        }
        worker->job = std::move(job);
    }
    worker->release();
    return true;
}

void HttpWorkers::workerMain(Worker& worker)
{
    // Kept for the thread's life: libcurl keeps the connections a transfer
    // leaves open in the handle, for the next transfer to the same server.
    WorkerHandle handle;
    handle.curl = curl_easy_init();
    for (;;) {
        worker.acquire();
        std::function<void(void*)> job = std::move(worker.job);
        worker.job = nullptr;
        if (!job)
            break;
        if (!handle.curl)
            handle.curl = curl_easy_init();
        job(handle.curl ? &handle : nullptr);
        job = nullptr;
        {
            std::lock_guard lock(m_mutex);
            m_idle.push_back(&worker);
        }
        m_idleChanged.notify_all();
    }
    curl_slist_free_all(handle.headers);
    if (handle.curl)
        curl_easy_cleanup(handle.curl);
}

HttpTransfer::HttpTransfer(HttpWorkers& workers, HttpRequest request, std::function<void()> completion)
    : m_request(std::move(request))
    , m_completion(std::move(completion))
{
    initialiseCurlOnce();
    if (!workers.run([this](void* curl) { run(curl); })) {
        // Ends as a transfer that got no answer, reported the usual way.
        m_response.error = "no worker thread for the transfer";
        m_finished = true;
        m_done->done = true;
        if (m_completion)
            m_completion();
    }
}

HttpTransfer::~HttpTransfer()
{
    m_cancel = true;
    wait();
}

void HttpTransfer::wait()
{
    std::unique_lock lock(m_done->mutex);
    m_done->changed.wait(lock, [this] { return m_done->done; });
}

void HttpTransfer::run(void* curl)
{
    try {
        if (!curl) {
            m_response.error = "libcurl could not start a transfer";
        } else {
            auto& worker = *static_cast<HttpWorkers::WorkerHandle*>(curl);
            CURL* handle = worker.curl;
            // The handle keeps its options from one transfer to the next:
            // those every transfer shares are set once, and each transfer
            // sets every option that differs between transfers, so nothing
            // of an earlier transfer is left to this one.
            if (!worker.commonSet) {
                curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
                curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
                curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
                curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
                curl_easy_setopt(handle, CURLOPT_FILETIME, 1L);
                curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HttpTransfer::appendBody);
                curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
                curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &checkCancel);
                // A further authority to trust, as for the plug-in's own
                // connections (the tests' own authority); the system's
                // folder of authorities stays trusted beside it.
                if (const char* authorities = std::getenv("VIMOX_CA_FILE"); authorities && *authorities)
                    curl_easy_setopt(handle, CURLOPT_CAINFO, authorities);
                worker.commonSet = true;
            }
            const int protocols = m_request.httpsOnly ? 1 : 0;
            if (worker.protocols != protocols) {
                const char* schemes = m_request.httpsOnly ? "https" : "http,https";
                curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, schemes);
                curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
                worker.protocols = protocols;
            }
            curl_easy_setopt(handle, CURLOPT_URL, m_request.url.c_str());
            curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(m_request.timeoutMilliseconds));
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
            curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &m_cancel);
            if (m_request.post) {
                // The header list of the last post serves again for the
                // same content type.
                if (!worker.headers || worker.headersType != m_request.contentType) {
                    curl_slist_free_all(worker.headers);
                    worker.headers = nullptr;
                    worker.headersType.clear();
                    curl_slist* headers = nullptr;
                    if (!m_request.contentType.empty()) {
                        const std::string typeHeader = "Content-Type: " + m_request.contentType;
                        headers = curl_slist_append(headers, typeHeader.c_str());
                    }
                    // No "Expect: 100-continue" round trip before larger
                    // bodies.
                    if (curl_slist* expect = curl_slist_append(headers, "Expect:"))
                        headers = expect;
                    else if (headers)
                        curl_slist_free_all(std::exchange(headers, nullptr));
                    worker.headers = headers;
                    if (headers)
                        worker.headersType = m_request.contentType;
                }
                curl_easy_setopt(handle, CURLOPT_HTTPHEADER, worker.headers);
                curl_easy_setopt(handle, CURLOPT_POST, 1L);
                curl_easy_setopt(handle, CURLOPT_POSTFIELDS, m_request.body.data());
                curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request.body.size()));
            } else {
                curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
                curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
                curl_easy_setopt(handle, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
                curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            }
            const CURLcode result = curl_easy_perform(handle);
            if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && m_response.tooLarge)) {
                m_response.error = curl_easy_strerror(result);
                // The system's reason, when the connection itself failed.
                long systemError = 0;
                if (curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &systemError) == CURLE_OK && systemError != 0)
                    m_response.error += std::string(": ") + std::strerror(static_cast<int>(systemError)) + " ("
                        + std::to_string(systemError) + ")";
                m_response.tooLarge = false;
                std::vector<char>().swap(m_response.body);
            } else {
                if (m_response.tooLarge)
                    m_response.error
                        = "the response is larger than " + std::to_string(m_request.maxBodyBytes) + " bytes";
                long status = 0;
                curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
                char* type = nullptr;
                curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
                char* finalUrl = nullptr;
                curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &finalUrl);
                curl_off_t fileTime = -1;
                curl_easy_getinfo(handle, CURLINFO_FILETIME_T, &fileTime);
                m_response.transferred = true;
                m_response.status = static_cast<int32_t>(status);
                m_response.contentType = mediaType(type);
                m_response.finalUrl = finalUrl ? finalUrl : m_request.url;
                if (fileTime > 0 && fileTime <= 0xFFFFFFFF)
                    m_response.lastModified = static_cast<uint32_t>(fileTime);
            }
        }
    } catch (...) {
        // Runs on a worker thread, which no exception may leave: the answer says out of memory instead.
        m_response = HttpResponse {};
        m_response.error = "out of memory";
    }
    // Marked done before the completion runs: the completion wakes the
    // owner, which then takes the response at once instead of waiting for
    // this worker to be scheduled again (on a single core a wait that costs
    // two more thread switches). The owner may destroy the transfer as soon
    // as it is marked done, so the completion is moved out first and the
    // signal goes through the shared record alone.
    const std::shared_ptr<Done> done = m_done;
    const std::function<void()> completion = std::move(m_completion);
    m_finished = true;
    {
        std::lock_guard lock(done->mutex);
        done->done = true;
    }
    done->changed.notify_all();
    if (completion)
        completion();
}

} // namespace vx::browser
