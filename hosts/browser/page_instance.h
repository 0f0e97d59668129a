#pragma once

// One embedded plug-in instance of a page: its NPP, its page window (a
// top-level window of the "VimoxBrowserPage" class), the page parameters
// it was created with, and the URL requests it made. Streams are delivered
// from the page window's procedure, so every NPP_ call happens on the
// thread that runs the message loop.

#include "http_transfer.h"
#include "page_parameters.h"

#include "npapi/vx_npapi.h"
#include "vx/win_user.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vx::browser {

class Browser;

struct PageDescription {
    std::string mimeType = "application/vimox-plugin";
    uint16_t mode = NP_EMBED;
    std::vector<PageParameter> parameters;
    int width = 640;
    int height = 480;
};

// A URL the plug-in asked to show in a named window: recorded, never opened.
struct OpenRequest {
    std::string url;
    std::string target;
};

class PageInstance {
public:
    PageInstance(Browser& browser, PageDescription description);
    ~PageInstance();
    PageInstance(const PageInstance&) = delete;
    PageInstance& operator=(const PageInstance&) = delete;

    // Creates the window, calls NPP_New and NPP_SetWindow. The error text
    // says what failed.
    bool start(std::string& error);
    // Ends outstanding requests (NPP_DestroyStream / NPP_URLNotify with
    // NPRES_USER_BREAK), calls NPP_Destroy, then destroys the window. Called
    // again while NPP_Destroy runs (from a loop inside it), it calls
    // NPP_Destroy once more and leaves the rest to the first call.
    void stop();
    // NPP_Destroy has been called: the page asks the browser for nothing
    // more.
    bool ended() const { return m_ended || m_destroying; }

    NPP npp() { return &m_npp; }
    HWND window() const { return m_window; }
    Browser& browser() { return m_browser; }
    bool closeRequested() const { return m_closeRequested; }
    const std::vector<OpenRequest>& openRequests() const { return m_openRequests; }
    const std::string& statusText() const { return m_status; }
    // Requests sent or being delivered.
    size_t pendingRequests() const { return m_requests.size(); }
    // Requests ever started (GET, POST and the page-address query).
    size_t startedRequests() const { return m_startedRequests; }
    // Requests to a server ever started, and those answered or failed: the
    // page-address query, which the browser answers itself, left out.
    size_t startedServerRequests() const { return m_startedRequests - m_pageAddressQueries; }
    size_t finishedServerRequests() const
    {
        return startedServerRequests() - (m_requests.size() - m_pageAddressQueriesPending);
    }
    // The instance's Java object (a global reference), made on first use
    // when the plug-in has a Java class and Java runs; null otherwise.
    jref javaPeer();

    // The most bytes any one response body of this instance held.
    size_t largestBodyHeld() const { return m_largestBodyHeld; }

    // The browser functions, after the instance check.
    NPError getUrl(const char* url, const char* target, bool notify, void* notifyData);
    NPError postUrl(const char* url, const char* target, uint32_t length, const char* buffer, NPBool file, bool notify,
        void* notifyData);
    void setStatus(const char* text) { m_status = text ? text : ""; }

    // Finds the instance of a page window (null for any other window).
    static PageInstance* fromWindow(HWND window);

private:
    struct Request;

    static LRESULT CALLBACK pageWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    uint32_t addRequest(std::string url, bool notify, void* notifyData);
    void startHttp(uint32_t id, HttpRequest request);
    // True, having said why on standard error, when the browser does not
    // make a request to `address` from the page at `pageUrl`.
    bool refusedUrl(const std::string& address, const std::string& pageUrl) const;
    void transferFinished(uint32_t id);
    void deliver(uint32_t id);
    void finish(uint32_t id, NPReason reason);

    Browser& m_browser;
    PageDescription m_description;
    std::vector<std::string> m_names; // NPP_New's argn / argv point into these
    std::vector<std::string> m_values;
    NPP_t m_npp {};
    NPWindow m_npWindow {};
    HWND m_window = nullptr;
    bool m_created = false;
    bool m_destroying = false; // inside NPP_Destroy
    bool m_ended = false;
    bool m_closeRequested = false;
    uint32_t m_nextRequest = 1;
    std::map<uint32_t, std::unique_ptr<Request>> m_requests;
    std::vector<OpenRequest> m_openRequests;
    std::string m_status;
    size_t m_largestBodyHeld = 0;
    size_t m_startedRequests = 0;
    size_t m_pageAddressQueries = 0;
    size_t m_pageAddressQueriesPending = 0;
    jref m_javaPeer = nullptr;
};

} // namespace vx::browser
