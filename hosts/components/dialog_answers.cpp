/*
 * Answers what a field opens along two paths that share only the table of dialog kinds. A message
 * box is handled while it is open: a callback prints it, then clicks a button or ends it, and
 * remembers its handle between calls. Other dialogs start as command-line text, which is parsed
 * into an answer and has its numbers checked. Once the field has run, the log of shown dialogs is
 * matched to those answers by kind and order, and leftover answers make the report fail.
 */
#include "dialog_answers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>

#include "common/printable.h"
#include "common/utf16.h"
#include "component_host.h"
#include "field_report.h"
#include "vx/modal_ui.h"
#include "vx/scripted_ui.h"
#include "vx/window_host.h"

using namespace componenthost;

namespace comphost {

void answerBox(HWND box, void* context)
{
    auto& answers = *static_cast<BoxAnswers*>(context);
    // The same handle seen again means this box was already printed and clicked, so it is ended
    // without a second line.
    if (box == answers.answered) {
        // The click was not taken: the box closes with its cancel answer.
        vxModalEnd(box);
        return;
    }
    answers.answered = box;
    // The first call only measures; one more character leaves room for a terminator, and the
    // second call's result cuts the string to the text itself.
    std::string shown(vxModalDescribe(box, nullptr, 0) + 1, '\0');
    shown.resize(vxModalDescribe(box, shown.data(), static_cast<DWORD>(shown.size())));
    // One line each: a line break or tab in the box's text is a space, and
    // what else would drive the terminal is escaped.
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    shown = vxtext::printable(shown, shown.size() * 4);
    struct Button {
        const char16_t* text;
        const char* name;
    };
    static const Button kYes[] = { { u"Yes", "Yes" }, { u"OK", "OK" } };
    static const Button kNo[] = { { u"No", "No" }, { u"Cancel", "Cancel" } };
    const std::span<const Button> choices = answers.yes ? std::span<const Button>(kYes) : std::span<const Button>(kNo);
    for (const Button& button : choices) {
        RECT rect {};
        if (!vxModalButtonRect(box, reinterpret_cast<LPCWSTR>(button.text), &rect))
            continue;
        std::printf("box\t%s\t%s\n", shown.c_str(), button.name);
        // A click in the button's middle, through the input queue, as a
        // person's click goes; the box takes it in its own loop.
        vxInputMouseClick((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, VX_MOUSE_LEFT);
        return;
    }
    // Reached when the box has neither button of the chosen pair, such as a box with only OK when
    // the answer is no.
    std::printf("box\t%s\tclosed\n", shown.c_str());
    vxModalEnd(box);
}

const char* dialogName(int kind)
{
    for (const DialogKind& known : kDialogKinds)
        if (known.kind == kind)
            return known.name;
    return nullptr;
}

// The first '=' and the first ':' after it split the text, so "save=OK:C:/a=b.pdf" gives the text
// "C:/a=b.pdf". The button matches in either case, the kind name only as listed. On false, the
// kind may already be overwritten.
bool parseAnswer(const std::string& look, DialogAnswer& answer)
{
    const size_t equals = look.find('=');
    if (equals == std::string::npos)
        return false;
    const std::string kind = look.substr(0, equals);
    // Zero stands for an unknown name, so no kind in the table may have that value.
    answer.kind = 0;
    for (const DialogKind& known : kDialogKinds)
        if (kind == known.name)
            answer.kind = known.kind;
    std::string button = look.substr(equals + 1);
    const size_t colon = button.find(':');
    std::string text;
    if (colon != std::string::npos) {
        text = button.substr(colon + 1);
        button.resize(colon);
    }
    for (char& c : button)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (answer.kind == 0 || (button != "ok" && button != "cancel"))
        return false;
    answer.button = button == "ok" ? IDOK : IDCANCEL;
    answer.text.clear();
    for (const char32_t c : widen(text))
        vxutf16::putUnits(c, [&answer](char16_t unit) { answer.text.push_back(unit); });
    return true;
}

// Reads the text as name=value parts between semicolons and returns the first problem found.
// Unknown names and parts without '=' pass unchecked. For example, "copies=0" gives "the copies
// are 1 to 999".
std::string answerTextProblem(const DialogAnswer& answer)
{
    if (answer.kind != VX_UI_JOB_SETUP)
        return {};
    // The fields that hold a number, with what the dialog takes of each:
    // 1 to 999 copies, as its copies field does, and a tray's id, which
    // the printer's settings keep in 16 bits.
    struct NumberField {
        const char* name;
        const char* what;
        long low;
        long high;
    };
    static constexpr NumberField kNumbers[] = {
        { "copies", "the copies are", 1, 999 },
        { "first", "a tray id (first) is", 0, 32767 },
        { "other", "a tray id (other) is", 0, 32767 },
    };
    const std::string text = utf8Of(reinterpret_cast<const WCHAR*>(answer.text.c_str()));
    size_t start = 0;
    // The last part sets the start to one past the size, which ends the loop; an empty text gives
    // one empty part, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        start = end + 1;
        const size_t equals = part.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = part.substr(0, equals);
        const std::string value = part.substr(equals + 1);
        for (const NumberField& field : kNumbers) {
            if (name != field.name)
                continue;
            long number = -1;
            // Six digits at most keep std::stol from overflowing and throwing. Signs and spaces
            // are refused too; "1000" copies passes here but fails the range.
            const bool digits = !value.empty() && value.size() <= 6
                && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits)
                number = std::stol(value);
            if (!digits || number < field.low || number > field.high)
                return std::string(field.what) + " " + std::to_string(field.low) + " to " + std::to_string(field.high);
        }
    }
    return {};
}

bool reportDialogs(const std::vector<DialogAnswer>& answers)
{
    std::map<int, size_t> shownOfKind;
    for (UINT index = 0; index < vxScriptedUiLogCount(); ++index) {
        VxShownDialog shown {};
        // Entries without a listed name, message boxes among them, are skipped before they can use
        // up an answer in the count.
        const char* name = vxScriptedUiLogEntry(index, &shown) ? dialogName(shown.kind) : nullptr;
        if (!name)
            continue;
        const size_t given = static_cast<size_t>(std::count_if(answers.begin(), answers.end(),
            [&shown](const DialogAnswer& answer) { return answer.kind == shown.kind; }));
        // The count before this dialog is its place within its kind: with two answers for "open",
        // places 0 and 1 are answered and the third dialog is marked default.
        const bool answered = shownOfKind[shown.kind]++ < given;
        std::printf("dialog\t%s\t%s\t%s\t%s%s\n", name, escaped(utf8Of(shown.caption)).c_str(),
            shown.result == IDCANCEL ? "Cancel" : "OK", escaped(utf8Of(shown.answerText)).c_str(),
            answered ? "" : "\tdefault");
    }
    bool allTaken = true;
    for (const DialogKind& known : kDialogKinds) {
        if (const UINT left = vxScriptPendingAnswers(known.kind); left > 0) {
            // "an open dialog", "a save dialog".
            const char* article = std::strchr("aeiou", known.name[0]) ? "an" : "a";
            std::fprintf(stderr, "vxcomphost: %u answer%s for %s %s dialog %s not taken: the field opened no more\n",
                left, left == 1 ? "" : "s", article, known.name, left == 1 ? "was" : "were");
            // The loop goes on, so each kind with leftover answers gets its own message.
            allTaken = false;
        }
    }
    return allTaken;
}

} // namespace comphost
