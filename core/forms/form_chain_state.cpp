/*
 * Holds a session's waiting events in a linked list that owns its entries until they are taken
 * out, and its font and style lists.
 */
#include "forms/form_chain_state.h"

#include "tulbmain/lsttype.h"

FormChainState::FormChainState() = default;

FormChainState::~FormChainState()
{
    dropAllEvents();
}

void FormChainState::appendEvent(TULBeventEntry* entry)
{
    // Walks the links, not the entries, so an empty queue needs no special case; the entry must
    // arrive with a null next.
    TULBeventEntry** tail = &m_eventQueue;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
}

TULBeventEntry* FormChainState::takeFirstEvent()
{
    TULBeventEntry* first = m_eventQueue;
    if (first) {
        m_eventQueue = first->next;
        first->next = nullptr;
    }
    return first;
}

void FormChainState::dropAllEvents()
{
    while (TULBeventEntry* entry = m_eventQueue) {
        m_eventQueue = entry->next;
        freeEventEntry(entry);
    }
}

void FormChainState::replaceFonts(std::unique_ptr<lsttype> list)
{
    if (list)
        m_fonts = std::move(list);
}

void FormChainState::replaceStyles(std::unique_ptr<lsttype> list)
{
    // A null list leaves the current styles in place.
    if (list)
        m_styles = std::move(list);
}
