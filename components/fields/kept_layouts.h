#pragma once

// KeptLayouts: the line tables of texts an entry field has laid out, kept by
// text, so that laying out a text seen before (a grid's measuring editor
// lays out the same cells on every repaint) is a lookup. What is kept has a
// bound on its count and on its size in bytes, texts included: a grid of
// very long texts keeps a few of them, not thousands. When a new table
// would pass either bound, the oldest ones kept go first; a table bigger
// than the whole byte bound is not kept at all.

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/qtypes.h"

namespace fields {

class KeptLayouts {
public:
    using Lines = std::vector<std::pair<qlong, qlong>>; // start, length

    static constexpr size_t kDefaultMaxCount = 2048;
    static constexpr size_t kDefaultMaxBytes = size_t { 4 } << 20;

    explicit KeptLayouts(size_t maxCount = kDefaultMaxCount, size_t maxBytes = kDefaultMaxBytes)
        : m_maxCount(maxCount)
        , m_maxBytes(maxBytes)
    {
    }

    // The kept table of the text, or null.
    const Lines* find(std::u32string_view text) const
    {
        const auto found = m_entries.find(text);
        return found == m_entries.end() ? nullptr : &found->second;
    }

    // Keeps the table of a text not kept yet (a kept one stays as it is).
    void keep(std::u32string_view text, const Lines& lines)
    {
        const size_t cost = costOf(text.size(), lines.size());
        if (cost > m_maxBytes || m_maxCount == 0 || m_entries.find(text) != m_entries.end())
            return;
        while (!m_order.empty() && (m_entries.size() >= m_maxCount || m_bytes + cost > m_maxBytes))
            dropOldest();
        const auto [at, added] = m_entries.emplace(std::u32string(text), lines);
        if (!added)
            return;
        try {
            m_order.push_back(&at->first);
        } catch (...) {
            // Keeps the two containers in step: the entry goes again and the exception (out of memory) goes on to the
            // caller.
            m_entries.erase(at);
            throw;
        }
        m_bytes += cost;
    }

    void clear()
    {
        m_order.clear();
        m_entries.clear();
        m_bytes = 0;
    }

    size_t size() const { return m_entries.size(); }
    // The bytes counted against the bound: every kept text and table.
    size_t bytes() const { return m_bytes; }

    // What a table of that many lines for a text of that many characters
    // counts: its characters, its lines and a fixed share for the entry.
    static size_t costOf(size_t characters, size_t lines)
    {
        return characters * sizeof(char32_t) + lines * sizeof(Lines::value_type) + kEntryOverhead;
    }

private:
    static constexpr size_t kEntryOverhead = 128;

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::u32string_view text) const { return std::hash<std::u32string_view> {}(text); }
    };

    void dropOldest()
    {
        const auto oldest = m_entries.find(*m_order.front());
        m_order.pop_front();
        if (oldest == m_entries.end())
            return;
        m_bytes -= costOf(oldest->first.size(), oldest->second.size());
        m_entries.erase(oldest);
    }

    size_t m_maxCount;
    size_t m_maxBytes;
    std::unordered_map<std::u32string, Lines, Hash, std::equal_to<>> m_entries;
    // The kept texts (the map's own keys, which stay where they are while
    // kept), oldest first.
    std::deque<const std::u32string*> m_order;
    size_t m_bytes = 0;
};

} // namespace fields
