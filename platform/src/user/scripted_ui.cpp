#include "scripted_ui.h"

#include "../futex_lock.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

namespace vx::scripted_ui {
namespace {

// The log keeps the latest entries only: a host that runs for days shows
// boxes without end, and its readers look at the newest ones. Indexes go on
// counting from the first entry since the last clear; an entry that was
// dropped reads as absent.
constexpr size_t kLogKept = 256;

// A log of dialogs numbered from 0, of which the latest kLogKept are kept.
struct Log {
    std::deque<VxShownDialog> kept;
    size_t dropped = 0;

    void add(const VxShownDialog& entry)
    {
        kept.push_back(entry);
        if (kept.size() > kLogKept) {
            kept.pop_front();
            ++dropped;
        }
    }
    size_t count() const { return dropped + kept.size(); }
    bool entry(size_t index, VxShownDialog* out) const
    {
        if (!out || index < dropped || index - dropped >= kept.size())
            return false;
        *out = kept[index - dropped];
        return true;
    }
    void clear()
    {
        kept.clear();
        dropped = 0;
    }
};

struct Store {
    FutexMutex mutex;
    std::deque<Answer> answers[VX_UI_KIND_LAST + 1];
    Log log; // every kind
    Log messageBoxes; // message boxes only, numbered on their own
    std::atomic<bool> pump { false };
};

Store& store()
{
    static auto* instance = new Store;
    return *instance;
}

bool validKind(int kind)
{
    return kind >= 1 && kind <= VX_UI_KIND_LAST;
}

void copyText(WCHAR* target, size_t capacity, std::u16string_view text)
{
    const size_t count = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), count * sizeof(WCHAR));
    target[count] = 0;
}

} // namespace

std::optional<Answer> takeAnswer(int kind)
{
    if (!validKind(kind))
        return std::nullopt;
    Store& s = store();
    std::lock_guard lock(s.mutex);
    auto& queue = s.answers[kind];
    if (queue.empty())
        return std::nullopt;
    Answer answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}

void logShown(int kind, UINT flags, int result, std::u16string_view caption, std::u16string_view text,
    std::u16string_view answerText)
{
    try {
        VxShownDialog entry {};
        entry.kind = kind;
        entry.flags = flags;
        entry.result = result;
        copyText(entry.caption, std::size(entry.caption), caption);
        copyText(entry.text, std::size(entry.text), text);
        copyText(entry.answerText, std::size(entry.answerText), answerText);
        Store& s = store();
        std::lock_guard lock(s.mutex);
        s.log.add(entry);
        if (kind == VX_UI_MESSAGE_BOX)
            s.messageBoxes.add(entry);
    } catch (...) {
        // The log of what was shown is for tests: an entry that cannot be stored (out of memory) is left out.
    }
}

bool pumpWhileOpen()
{
    return store().pump.load();
}

} // namespace vx::scripted_ui

using namespace vx;
using namespace vx::scripted_ui;

BOOL vxScriptAnswer(int kind, int result, LPCWSTR text)
{
    if (!validKind(kind))
        return FALSE;
    try {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        s.answers[kind].push_back({ result, text ? std::u16string(text) : std::u16string() });
        return TRUE;
    } catch (...) {
        // Nothing leaves the call; an answer that cannot be stored (out of memory) fails the call.
        return FALSE;
    }
}

BOOL vxScriptMessageBoxAnswer(int result)
{
    return vxScriptAnswer(VX_UI_MESSAGE_BOX, result, nullptr);
}

void vxScriptClearAnswers(int kind)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    for (int k = 1; k <= VX_UI_KIND_LAST; ++k) {
        if (kind == 0 || kind == k)
            s.answers[k].clear();
    }
}

UINT vxScriptPendingAnswers(int kind)
{
    if (!validKind(kind))
        return 0;
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return static_cast<UINT>(s.answers[kind].size());
}

void vxScriptedUiSetPumpWhileOpen(BOOL pump)
{
    store().pump = pump != FALSE;
}

UINT vxScriptedUiLogCount(void)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return static_cast<UINT>(s.log.count());
}

BOOL vxScriptedUiLogEntry(UINT index, VxShownDialog* entry)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.log.entry(index, entry) ? TRUE : FALSE;
}

void vxScriptedUiLogClear(void)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.log.clear();
    s.messageBoxes.clear();
}

UINT vxMessageBoxLogCount(void)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return static_cast<UINT>(s.messageBoxes.count());
}

BOOL vxMessageBoxLogEntry(UINT index, VxShownDialog* entry)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.messageBoxes.entry(index, entry) ? TRUE : FALSE;
}
