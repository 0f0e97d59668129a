#pragma once

// ComponentServices: what the instance a component library works for
// offers it, as the components see it. The instance implements it (the forms' FormHost
// extends it), so the components include nothing of the instance or the
// forms: through it they find a library in the host module's folder, report
// a library that fails to load, hand a library's constants to the session's
// method executive, pass host requests and keep the session's icon pages.
//
// Form objects and component libraries name a session by its instance
// handle (ComponentObject::instance(), ECOgetApp), which may be stale or
// made up by a library; of() turns a handle into its session only while
// the session lives. The static members are implemented by the instance
// too, since it keeps the live sessions and the runtime lock.

#include "common/qtypes.h"
#include "tulbmain/tulb_instance.h"
#include "vx/win_types.h"

class strxxx;
class tTULBinst;
struct fldval;
struct IconPageCache;

class ComponentServices {
public:
    virtual ~ComponentServices() = default;

    // The host page's module: component libraries lie in its folder, and
    // every library call carries it.
    virtual HMODULE hostModule() = 0;
    // Passes a host request (type 101 and above); the last error.
    virtual qlong hostRequest(eTULBmess type, void* pointer, qlong length, qbyte flag) = 0;
    // Shows a text through the host's error callback as a server error
    // text; the session's own last error stays as it was (the forms go on
    // without the library's objects).
    virtual void reportLibraryError(const strxxx& text) = 0;

    // Whether the session has a link to the method executive.
    virtual bool hasExecutive() = 0;
    // Sends a request code; the executive's answer (0 without a link).
    virtual qlong execRequest(qlong code) = 0;
    // Hands a library's constants (a list value) and their prefix to the
    // executive; nothing without a link.
    virtual void execConstants(fldval& constants, strxxx& prefix) = 0;

    // The session's icon pages. The instance makes the cache with the
    // session and frees it with it, or when the host lets go of its icons.
    IconPageCache* iconCache() const { return m_iconCache; }
    void setIconCache(IconPageCache* cache) { m_iconCache = cache; }

    // The session an instance handle names, null unless it is live.
    static ComponentServices* of(const tTULBinst* instance);
    // The instance of the latest runtime-lock claim for a session.
    static tTULBinst* currentInstance();
    // Claims the process-wide runtime lock (re-entrant); a given session
    // becomes the current one. Every claim is matched by one release.
    static void claimRuntimeLock(ComponentServices* session);
    static void releaseRuntimeLock();

private:
    IconPageCache* m_iconCache = nullptr;
};

// A scoped claim of the runtime lock, for a session or (null) for none.
class ComponentServicesClaim {
public:
    explicit ComponentServicesClaim(ComponentServices* session) { ComponentServices::claimRuntimeLock(session); }
    ~ComponentServicesClaim() { ComponentServices::releaseRuntimeLock(); }
    ComponentServicesClaim(const ComponentServicesClaim&) = delete;
    ComponentServicesClaim& operator=(const ComponentServicesClaim&) = delete;
};
