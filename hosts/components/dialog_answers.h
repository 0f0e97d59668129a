#pragma once

// The boxes and dialogs a field opens, which no one sees here: message
// boxes answered as the command line says and printed, dialogs answered
// from the queue of --answer and reported with the answer each took.

#include <string>
#include <vector>

#include "vx/scripted_ui.h"
#include "vx/win32.h"

namespace comphost {

// The boxes a field opens are shown to no one here: each is printed with
// the answer given to it, which is the command line's, never the box's
// default button (a question's default may be Yes, and a Yes may hand a
// file to a program).
struct BoxAnswers {
    bool yes = false;
    HWND answered = nullptr;
};

// The modal host's callback for a message box the field opened
// (`context` is the BoxAnswers): prints the box and answers it.
void answerBox(HWND box, void* context);

// A dialog a field may open, by the name --answer gives it.
struct DialogKind {
    const char* name;
    int kind;
};
inline constexpr DialogKind kDialogKinds[] = {
    { "open", VX_UI_OPEN_FILE },
    { "save", VX_UI_SAVE_FILE },
    { "folder", VX_UI_BROWSE_FOLDER },
    { "job-setup", VX_UI_JOB_SETUP },
    { "printer", VX_UI_PRINT },
};

// The name --answer gives a dialog of `kind`; null for a kind it does not
// answer.
const char* dialogName(int kind);

// An answer of --answer: the dialog's kind, its button and its text.
struct DialogAnswer {
    int kind = 0;
    int button = IDOK;
    std::u16string text;
};

// An answer of --answer, KIND=OK|Cancel[:TEXT]; false when `look` is none.
bool parseAnswer(const std::string& look, DialogAnswer& answer);

// Why the dialog cannot take the text of an answer ("the copies are 1 to
// 999"); empty when it can. The job setup dialog's numbers
// are checked: one it cannot take would be left out and the job printed
// with its own, while the dialog's line shows the number given.
std::string answerTextProblem(const DialogAnswer& answer);

// Prints the dialogs the field opened (message boxes aside), with the
// answer each took. Dialogs of a kind take that kind's answers in order:
// those past the answers given took their default. False when an answer
// was left that no dialog took.
bool reportDialogs(const std::vector<DialogAnswer>& answers);

} // namespace comphost
