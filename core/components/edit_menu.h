#pragma once

// The edit-menu keys and texts: six keys read once per process from the
// runtime's strings 10031 to 10036 for the commands 1 undo, 2 cut, 3 paste,
// 4 copy, 5 clear and 6 select all, whose menu texts are strings 10001 to
// 10006.

#include "common/qtypes.h"

class qkey;
class strxxx;
struct WNDeditMenuState;

// A key text: "Del" is the delete key; otherwise modifier letters (C
// control, S shift, A alt), "+", then one character or "F" and a number 1 to
// 16. False (an empty key) for anything else.
bool parseEditKey(const strxxx& text, qkey& key);
// The edit command (1 to 6) of a key, 0 for none. A printable character is
// compared upper-cased with its modifiers kept.
qlong editCommandOfKey(const qkey& key);
// Fills the texts of a state record.
void loadEditMenuTexts(WNDeditMenuState& state);
