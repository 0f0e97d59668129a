#pragma once

// The executive's message boxes (commands 140 OK, 141 Yes/No, 142 No/Yes)
// and the beep (144).

#include "common/qtypes.h"
#include "values/method_frame.h"

class tCommand;
struct MethodLocation;
struct tMethodThread;

// Flags of a box.
constexpr qlong kBoxCancel = 1;
constexpr qlong kBoxNoDefault = 2;
constexpr qlong kBoxYesNo = 4;
constexpr qlong kBoxIcon = 8;
constexpr qlong kBoxBeep = 16;

// Shows the text (every "//" becomes a line break) with the title (null for
// none) in a modal box; sets the thread's cancelled byte. Result: for
// Yes/No boxes whether the answer was Yes, for OK boxes whether it was
// not Cancel.
bool showMessage(
    tMethodThread* thread, const qchar* text, qlong textLength, const qchar* title, qlong titleLength, qlong flags);

// Commands 140, 141, 142 and 144.
RunResult messageBoxCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread);
