/*
 * Keeps a session's pending events in a linked queue it owns, first in first out, and its font and
 * style lists, which a null replacement leaves unchanged.
 */
#include "forms/session_state.h"

#include "tulbmain/lsttype.h"

SessionState::SessionState() = default;

SessionState::~SessionState()
{
    dropAllEvents();
}

void SessionState::appendEvent(TULBeventEntry* entry)
{
    // Walking the links themselves lets an empty queue take the same path.
    TULBeventEntry** tail = &m_eventQueue;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
}

TULBeventEntry* SessionState::takeFirstEvent()
{
    TULBeventEntry* first = m_eventQueue;
    if (first) {
        m_eventQueue = first->next;
        // Cut off, since the caller now holds this entry alone.
        first->next = nullptr;
    }
    return first;
}

void SessionState::dropAllEvents()
{
    while (TULBeventEntry* entry = m_eventQueue) {
        m_eventQueue = entry->next;
        freeEventEntry(entry);
    }
}

void SessionState::replaceFonts(std::unique_ptr<lsttype> list)
{
    if (list)
        m_fonts = std::move(list);
}

void SessionState::replaceStyles(std::unique_ptr<lsttype> list)
{
    if (list)
        m_styles = std::move(list);
}
