#pragma once

// What the event path and the event queue of one session keep between
// messages, and the session's font and style lists: the key held for a
// default or cancel object, the press held back for a server call, the
// queued component events, and whether the host window has the focus. The
// form chain owns one (FormChain::chainState()); the forms and the instance
// change it only through the verbs below.

#include <memory>

#include "common/qtypes.h"
#include "forms/event_queue.h"
#include "tulbmain/tulb_protocol.h"

class lsttype;
class tTULBobj;

class FormChainState {
public:
    FormChainState();
    // Frees the queued events and the font and style lists.
    ~FormChainState();
    FormChainState(const FormChainState&) = delete;
    FormChainState& operator=(const FormChainState&) = delete;

    // ---------------------------------------------------------------- the key held for an object
    // The default or cancel object a Return, Enter or Escape of the form
    // went to, waiting for the event path to let it have the key; null for
    // none.
    tTULBobj* pendingKeyObject() const { return m_pendingKeyObject; }
    // The key waits for the object.
    void holdKeyFor(tTULBobj* object) { m_pendingKeyObject = object; }
    // No object waits for a key any more (it was served, or the event that
    // carried it was discarded).
    void dropPendingKey() { m_pendingKeyObject = nullptr; }
    // An object that goes away no longer waits for a key.
    void forgetKeyObject(const tTULBobj* object)
    {
        if (m_pendingKeyObject == object)
            m_pendingKeyObject = nullptr;
    }

    // ---------------------------------------------------------------- the press held back
    // A press is held back while the leaving field's method calls the
    // server, to be replayed after the response.
    void deferEvent(const TULBeventRecord& record) { m_deferredEvent = record; }
    // A press is held back (its record's valid byte is set).
    bool hasDeferredEvent() const { return m_deferredEvent.bytes[20] != 0; }
    // The press held back, as it was held; it is held no longer.
    TULBeventRecord takeDeferredEvent()
    {
        const TULBeventRecord record = m_deferredEvent;
        m_deferredEvent.bytes[20] = 0;
        return record;
    }

    // ---------------------------------------------------------------- the event queue
    // Component events waiting to go to the server one at a time, oldest
    // first; the queue owns them.
    TULBeventEntry* firstEvent() const { return m_eventQueue; }
    // The entry goes last in the queue.
    void appendEvent(TULBeventEntry* entry);
    // The first entry, out of the queue (its link cleared); null for none.
    TULBeventEntry* takeFirstEvent();
    // An entry taken first and not sent goes back in front.
    void putBackFirstEvent(TULBeventEntry* entry)
    {
        entry->next = m_eventQueue;
        m_eventQueue = entry;
    }
    // Frees every entry for which drops(entry) is true; the others keep
    // their order.
    template <typename Drops> void dropEvents(Drops drops)
    {
        for (TULBeventEntry** link = &m_eventQueue; *link;) {
            TULBeventEntry* entry = *link;
            if (drops(*entry)) {
                *link = entry->next;
                freeEventEntry(entry);
            } else {
                link = &entry->next;
            }
        }
    }
    // Frees every queued entry.
    void dropAllEvents();
    // An event of a form's always-live object waits in the queue, so that
    // the next event of a component first pushes the queue on.
    bool liveEventQueued() const { return m_liveEventQueued; }
    void noteLiveEventQueued() { m_liveEventQueued = true; }
    void noteLiveEventSent() { m_liveEventQueued = false; }

    // ---------------------------------------------------------------- the focus
    // The host window has the keyboard focus.
    bool hostHasFocus() const { return m_hostHasFocus; }
    // The host window gained (true) or lost the keyboard focus.
    void noteHostFocus(bool gained) { m_hostHasFocus = gained; }
    // The event path is moving the focus from the current field (nested
    // changes wait) between these two.
    bool focusChanging() const { return m_focusChanging; }
    void beginFocusChange() { m_focusChanging = true; }
    void endFocusChange() { m_focusChanging = false; }

    // ---------------------------------------------------------------- the fonts and styles
    // The session's fonts and styles lists from the server (or the host);
    // null until one came.
    lsttype* fonts() const { return m_fonts.get(); }
    lsttype* styles() const { return m_styles.get(); }
    // The list replaces the one held, which is freed; a null list leaves
    // the one held.
    void replaceFonts(std::unique_ptr<lsttype> list);
    void replaceStyles(std::unique_ptr<lsttype> list);

private:
    tTULBobj* m_pendingKeyObject = nullptr;
    TULBeventRecord m_deferredEvent {};
    TULBeventEntry* m_eventQueue = nullptr;
    std::unique_ptr<lsttype> m_fonts;
    std::unique_ptr<lsttype> m_styles;
    bool m_hostHasFocus = false;
    bool m_focusChanging = false;
    bool m_liveEventQueued = false;
};
