#pragma once

// The answers of modal dialogs for a headless run (vx/scripted_ui.h): the
// dialogs of the layer take their answer and log what they showed here.

#include "vx/scripted_ui.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::scripted_ui {

struct Answer {
    int result = 0;
    std::u16string text;
};

// The next scripted answer for a kind of dialog, if one is queued.
std::optional<Answer> takeAnswer(int kind);
void logShown(int kind, UINT flags, int result, std::u16string_view caption, std::u16string_view text,
    std::u16string_view answerText);
// Whether an open dialog should pump the caller's queue.
bool pumpWhileOpen();

} // namespace vx::scripted_ui
