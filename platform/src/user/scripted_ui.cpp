#include "scripted_ui.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace vx::scripted_ui {
namespace {

struct Store {
    std::mutex mutex;
    std::deque<Answer> answers[VX_UI_KIND_LAST + 1];
    std::vector<VxShownDialog> log;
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
        s.log.push_back(entry);
    } catch (...) {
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
    return static_cast<UINT>(s.log.size());
}

BOOL vxScriptedUiLogEntry(UINT index, VxShownDialog* entry)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (!entry || index >= s.log.size())
        return FALSE;
    *entry = s.log[index];
    return TRUE;
}

void vxScriptedUiLogClear(void)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.log.clear();
}

UINT vxMessageBoxLogCount(void)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return static_cast<UINT>(
        std::count_if(s.log.begin(), s.log.end(), [](const VxShownDialog& d) { return d.kind == VX_UI_MESSAGE_BOX; }));
}

BOOL vxMessageBoxLogEntry(UINT index, VxShownDialog* entry)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    for (const auto& shown : s.log) {
        if (shown.kind != VX_UI_MESSAGE_BOX)
            continue;
        if (index-- == 0) {
            if (!entry)
                return FALSE;
            *entry = shown;
            return TRUE;
        }
    }
    return FALSE;
}
