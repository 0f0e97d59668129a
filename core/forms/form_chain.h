#pragma once

// The form side of one session: its chain of top forms (the front form
// first), the field that is current, and what the event path and the event
// queue keep between messages. Each instance owns one; the forms read and
// change it, the instance reads it to answer the host and the server.
//
// The chain itself (which top forms there are, their order, the form a
// result hides, the forms flagged for closing) changes only through the
// verbs below, so that a form is never left linked after it is gone and the
// front form's current field is remembered whenever another form comes in
// front of it.

#include <vector>

#include "common/qtypes.h"
#include "forms/form_chain_state.h"
#include "tulbmain/tulb_protocol.h"

class FormHost;
class tTULBform;
class tTULBobj;

class FormChain {
public:
    FormChain() = default;
    // The forms themselves are deleted by the instance before; the session's
    // state frees its queued events and lists.
    ~FormChain() = default;
    FormChain(const FormChain&) = delete;
    FormChain& operator=(const FormChain&) = delete;

    // ---------------------------------------------------------------- the top forms
    // The front form; null without one.
    tTULBform* front() const { return m_front; }
    // The front form's number, 0 without a form.
    qlong frontFormNumber() const;
    // The form with the number among the top forms and the forms inside
    // their subform objects; null for none.
    tTULBform* findForm(qlong formNumber) const;
    // Calls visit with every top form, front first.
    template <typename Visit> void forEachTopForm(Visit visit) const
    {
        for (tTULBform* form = validForm(m_front); form; form = validForm(nextOf(form)))
            visit(form);
    }
    // A top form newly opened on the host window goes in front: the
    // previous front form is hidden, the form's start field (else its first
    // object) becomes current and takes the focus, and the host is told the
    // form's size and to show it.
    void putInFront(FormHost& host, tTULBform* form);
    // Takes a top form out of the chain (its destructor calls this).
    void unlink(tTULBform* form);
    // Closes every top form (closeForm) and empties the event queue; there
    // is no current field after it.
    void closeTopForms();
    // The same when the instance is deleted: forms whose deletion still
    // waits for a component's code are deleted too.
    void deleteTopForms();
    // Takes the closed forms that wait for a component's code out of the
    // host's window, so that the host's end of its window leaves their
    // windows to the forms' own deletion: their components find their
    // objects by window when they are destructed.
    void detachWaitingForms();
    // The top form with that number is flagged for closing; false when none.
    bool flagTopFormForClosing(qlong formNumber);
    // A form a result opened is complete: its queued events may go.
    static void markComplete(tTULBform* form);
    // After the last row of a result: the opened form is complete; the form
    // to hide is hidden; flagged forms are closed; the form to bring to
    // front (0 for none) is raised, the previous front form remembering its
    // current field. True when the front form changed.
    bool finishFormRows(tTULBform* opened, qlong bringToFront);
    // Shows the new front form after closing or raising (event 77 when it
    // handles it; the form behind then stays until the server hides it).
    void showNewFrontForm(FormHost& host);

    // ---------------------------------------------------------------- the current field
    // The object that has the focus; null for none.
    tTULBobj* current() const { return m_current; }
    void setCurrent(tTULBobj* object) { m_current = object; }
    // An object that goes away or loses the focus is no longer current.
    void forgetCurrent(const tTULBobj* object)
    {
        if (m_current == object)
            m_current = nullptr;
    }
    // The object becomes current, and the front form remembers it for when
    // it comes back in front.
    void makeCurrentOnFront(tTULBobj* object);

    // ---------------------------------------------------------------- the session's state
    // What the event path and the event queue keep between messages, and
    // the session's fonts and styles lists.
    FormChainState& chainState() { return m_chainState; }
    const FormChainState& chainState() const { return m_chainState; }

private:
    // Takes the form out of the chain and deletes it, or retires it while
    // a call into the code of one of its fields' components is in progress
    // (tTULBobj::retire): it goes when that code has returned.
    void closeForm(tTULBform* form);
    static tTULBform* validForm(tTULBform* form);
    static tTULBform* nextOf(tTULBform* form);
    // Shows the front form through the host and passes the host's focus on.
    void showThroughHost(FormHost& host, tTULBform* form) const;

    // The top forms, front first, linked through the forms' chain links.
    tTULBform* m_front = nullptr;
    // The form a result hides once its rows are applied.
    tTULBform* m_formToHide = nullptr;
    // A form was flagged for closing since finishFormRows last looked.
    bool m_formsFlagged = false;
    tTULBobj* m_current = nullptr;
    FormChainState m_chainState;
    // Top forms closed while their fields' code ran, until deleted.
    std::vector<tTULBform*> m_retired;
};
