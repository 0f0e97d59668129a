#pragma once

// One modal box on the screen (vx/modal_ui.h): the message box and the
// dialogs of the layer describe what they show as a Box and run it here
// when a host has turned boxes on.

#include "vx/modal_ui.h"
#include "vx/win_user.h"

#include <string>
#include <vector>

namespace vx::modal {

struct Field {
    std::u16string label;
    // Empty: a text field; otherwise the choices of a choice field.
    std::vector<std::u16string> choices;
    // The text, or the chosen choice's text.
    std::u16string value;
};

struct Button {
    std::u16string text; // '&' marks the access letter (underlined)
    int result = 0;
};

struct Box {
    std::string kind = "message box";
    std::u16string caption;
    std::u16string text; // lines separated by "\n", "\r\n" or "\r"
    UINT icon = 0; // MB_ICONHAND, MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONASTERISK or 0
    std::vector<Field> fields;
    std::vector<Button> buttons;
    size_t defaultButton = 0;
    // What Escape answers; 0: Escape does nothing.
    int escapeResult = 0;
    // Message boxes centre their buttons; dialogs put them on the right.
    bool centreButtons = true;
};

// Whether a host waits on boxes (vxModalSetHost was given a procedure).
bool hostWaits();

// Shows the box over the owner's top-level window (or the thread's active
// window) until it is answered; returns the result of the button that
// ended it. The fields hold what was entered.
int run(HWND owner, Box& box);

} // namespace vx::modal
