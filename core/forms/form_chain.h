#pragma once

// The form side of one session: its chain of top forms (the front form
// first), the field that is current, and what the event path and the event
// queue keep between messages. Each instance owns one; the forms read and
// change it, the instance reads it to answer the host and the server.

#include "tulbmain/tulb_protocol.h"

class lsttype;
class tTULBform;
class tTULBobj;
struct TULBeventEntry;

struct FormChain {
    FormChain() = default;
    // Frees the queued events and the session's font and style lists; the
    // forms themselves are deleted by the instance before.
    ~FormChain();
    FormChain(const FormChain&) = delete;
    FormChain& operator=(const FormChain&) = delete;

    // The top forms, front first, linked through tTULBform::m_nextForm.
    tTULBform* firstForm = nullptr;
    // The form a result hides once its rows are applied.
    tTULBform* formToHide = nullptr;
    // The object that has the focus; null for none.
    tTULBobj* currentField = nullptr;
    // The default or cancel object a Return, Enter or Escape of the form
    // went to, waiting for the event path to let it have the key.
    tTULBobj* pendingKeyObject = nullptr;
    // A press held back while the leaving field's method calls the server,
    // replayed after the response.
    TULBeventRecord deferredEvent {};
    // Component events waiting to go to the server one at a time, oldest
    // first (owned).
    TULBeventEntry* eventQueue = nullptr;
    // The session's fonts and styles lists from the server (owned).
    lsttype* fontsList = nullptr;
    lsttype* stylesList = nullptr;
    // The host window has the keyboard focus.
    bool hostHasFocus = false;
    // The event path is moving the focus (nested changes wait).
    bool focusChanging = false;
    // An event of a form's always-live object waits in the queue.
    bool liveEventQueued = false;
};
