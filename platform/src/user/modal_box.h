#pragma once

// One modal box on the screen (vx/modal_ui.h): the message box and the
// dialogs of the layer describe what they show as a Box and run it here
// when a host has turned boxes on.

#include "vx/modal_ui.h"
#include "vx/win_user.h"

#include <functional>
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
    // Items of a popup menu: a greyed item shows but cannot be chosen; a
    // separator is an etched line.
    bool greyed = false;
    bool separator = false;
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
    // Asked before a button, Enter, Escape or Space ends the box with an
    // answer (the box's window and the answer): false keeps the box open.
    // A dialog checks what was entered here and tells the user why it
    // refuses it (a message box over the dialog). Not asked when the host
    // or the thread's end closes the box.
    std::function<bool(HWND window, int answer)> accept;
    // A popup menu instead of a box: the buttons are its items, one under
    // the other, in a frame at `at` (screen coordinates) without caption or
    // text; it ends with the chosen item's result, or 0 when it is
    // dismissed (Escape, a click outside it). The other windows stay
    // enabled: the menu holds the mouse while it is open.
    bool menu = false;
    POINT at {};
    // Whether the right button chooses an item too (TPM_RIGHTBUTTON).
    bool rightButtonChooses = false;
};

// The text with its access marks taken out: "&Save" is "Save", "&&" is "&".
std::u16string withoutMarks(const std::u16string& text);

// Whether a host waits on boxes (vxModalSetHost was given a procedure).
bool hostWaits();

// Lays an open box out again after its dialog changed its text or fields
// (a file dialog that entered another folder): the window takes the new
// size about its centre and is drawn again.
void relayout(HWND window);

// Shows the box over the owner's top-level window (or the thread's active
// window) until it is answered; returns the result of the button that
// ended it. The fields hold what was entered.
int run(HWND owner, Box& box);

} // namespace vx::modal
