/*
 * Runs the message box and beep commands on top of the Windows calls. messageBoxCommand evaluates
 * the text and title, turns the command number and options into flags, and hands both strings to
 * showMessage, which builds the style, opens the box and reads the answer. The runtime lock and
 * the mouse and keyboard captures are let go just before that call and taken back after it, so the
 * values are turned into local strings first. The answer reaches the method through two fields of
 * the thread: cancelled, written by showMessage, and flag, written by the command.
 */
#include "commands/message_box.h"

#include <string>
#include <vector>

#include "calculation/calculation.h"
#include "common/utf16.h"
#include "tulbgui/window.h"
#include "tulbmain/fldval.h"
#include "tulbmain/tulb_executive.h"
#include "values/command_record.h"
#include "values/method_frame.h"
#include "vx/win_module.h"
#include "vx/win_user.h"

namespace {

constexpr qushort kOkMessage = 140;
constexpr qushort kYesNoMessage = 141;
constexpr qushort kNoYesMessage = 142;
constexpr qushort kBeep = 144;
constexpr qlong kMaxText = 255;

// Message box styles.
constexpr UINT kStyleOk = 0x0;
constexpr UINT kStyleOkCancel = 0x1;
constexpr UINT kStyleYesNoCancel = 0x3;
constexpr UINT kStyleYesNo = 0x4;
constexpr UINT kStyleSecondDefault = 0x100;
constexpr UINT kStyleQuestion = 0x20;
constexpr UINT kStyleInformation = 0x40;
constexpr UINT kStyleTaskModal = 0x2000;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerYes = 6;

void appendUtf16(std::u16string& out, qchar character)
{
    // Characters above 0xFFFF need two units: 0x1F600 becomes 0xD83D, 0xDE00. A surrogate half
    // that comes in as a character of its own passes through the other branch unchanged.
    if (character >= 0x10000 && character <= 0x10FFFF) {
        out.push_back(vxutf16::highSurrogate(character));
        out.push_back(vxutf16::lowSurrogate(character));
    } else {
        out.push_back(static_cast<char16_t>(character & 0xFFFF));
    }
}

// The text of a value's characters as UTF-16, cut to 255 characters.
std::u16string boxText(const qchar* chars, qlong length)
{
    std::u16string out;
    // The limit counts characters taken in, not units put out, so the result can be longer than
    // 255 units. A length of 0 gives an empty string.
    for (qlong i = 0; i < length && i < kMaxText; ++i)
        appendUtf16(out, chars[i]);
    return out;
}

// np_tulb's flag that tells its window hooks a box is open, when np_tulb is
// loaded in the process.
void setInMessageBox(int value)
{
    // This finds the module only if it is already loaded and adds no reference to it, so there is
    // nothing to free.
    HMODULE plugin = GetModuleHandleW(reinterpret_cast<LPCWSTR>(u"np_tulb.dll"));
    if (!plugin)
        return;
    if (auto set = reinterpret_cast<int (*)(int)>(GetProcAddress(plugin, "gSetInMessageBox")))
        set(value);
}

// A value's characters (converted to text).
std::u16string textOfValue(fldval& value)
{
    // The conversion changes the caller's value itself.
    value.convToChar(qfalse);
    qlong length = 0;
    const qchar* chars = value.charRun(length);
    return chars ? boxText(chars, length) : std::u16string();
}

} // namespace

bool showMessage(
    tMethodThread* thread, const qchar* text, qlong textLength, const qchar* title, qlong titleLength, qlong flags)
{
    // Cleared before the box opens, so that an earlier box's Cancel is not seen while this one is
    // up.
    if (thread)
        thread->cancelled = 0;
    // The cut comes before the replacement, so added line breaks do not count towards the limit.
    // Pairs are taken from the left: "a///b" becomes "a", a line break, then "/b".
    std::u16string message = text ? boxText(text, textLength) : std::u16string();
    // Every "//" becomes a carriage return and a line feed, until none is
    // left.
    for (size_t at = message.find(u"//"); at != std::u16string::npos; at = message.find(u"//"))
        message.replace(at, 2, u"\r\n");
    const std::u16string caption = title && titleLength > 0 ? boxText(title, titleLength) : std::u16string();

    UINT style = kStyleOk;
    const bool yesNo = (flags & (kBoxNoDefault | kBoxYesNo)) != 0;
    // kBoxNoDefault wins when both Yes/No flags are set. The second button is No with or without
    // Cancel.
    if (flags & kBoxNoDefault)
        style = ((flags & kBoxCancel) ? kStyleYesNoCancel : kStyleYesNo) | kStyleSecondDefault;
    else if (flags & kBoxYesNo)
        style = (flags & kBoxCancel) ? kStyleYesNoCancel : kStyleYesNo;
    else
        style = (flags & kBoxCancel) ? kStyleOkCancel : kStyleOk;
    if (flags & kBoxIcon)
        style |= yesNo ? kStyleQuestion : kStyleInformation;
    // The box has no owner window; with this style Windows disables the thread's top-level windows
    // instead.
    style |= kStyleTaskModal;
    if (flags & kBoxBeep)
        MessageBeep(0);

    setInMessageBox(1);
    const int answer = MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(message.c_str()),
        caption.empty() ? nullptr : reinterpret_cast<LPCWSTR>(caption.c_str()), style);
    setInMessageBox(0);
    if (thread)
        thread->cancelled = answer == kAnswerCancel ? 1 : 0;
    // Cancel in a Yes/No box gives false just as No does; the cancelled byte tells them apart.
    return yesNo ? answer == kAnswerYes : answer != kAnswerCancel;
}

RunResult messageBoxCommand(tCommand& command, const MethodLocation& location, tMethodThread* thread)
{
    if (command.number() == kBeep) {
        MessageBeep(0);
        return RunOutcome::Continue;
    }
    const RawParameter textParameter = command.rawParameter(0);
    fldval text;
    if (calcValue(location, textParameter.kind, textParameter.bytes, text) != 0)
        return RunOutcome::Continue; // reported; the method fails after this command
    // The title: column 5, evaluated in the location; empty counts as none.
    fldval title;
    const RawParameter titleParameter = command.titleParameter();
    if (titleParameter.present && calcValue(location, titleParameter.kind, titleParameter.bytes, title) != 0)
        return RunOutcome::Continue;
    const std::u16string message = textOfValue(text);
    const std::u16string caption = titleParameter.present ? textOfValue(title) : std::u16string();

    // Command 142 with options 1 and 3 gives 2 | 8 | 1 = 11, which showMessage turns into style
    // 0x2123.
    qlong flags = 0;
    if (command.number() == kYesNoMessage)
        flags = kBoxYesNo;
    else if (command.number() == kNoYesMessage)
        flags = kBoxNoDefault;
    if (command.hasOption(1))
        flags |= kBoxIcon;
    if (command.hasOption(2))
        flags |= kBoxBeep;
    if (command.hasOption(3))
        flags |= kBoxCancel;

    // The box is modal: the captures and the runtime lock are let go while
    // it is open, so that timers and responses reach tulbmain and the
    // executive meanwhile.
    void* mouse = WNDgetCapture(kWNDcaptureMouse);
    void* keyboard = WNDgetCapture(kWNDcaptureKeyboard);
    if (mouse)
        WNDreleaseCapture(kWNDcaptureMouse);
    if (keyboard)
        WNDreleaseCapture(kWNDcaptureKeyboard);
    TULB_ReleaseCriticalSection();

    std::vector<qchar> messageChars(message.begin(), message.end());
    std::vector<qchar> captionChars(caption.begin(), caption.end());
    const bool answer = showMessage(thread, messageChars.data(), static_cast<qlong>(messageChars.size()),
        captionChars.empty() ? nullptr : captionChars.data(), static_cast<qlong>(captionChars.size()), flags);

    // The lock is claimed before the captures are restored and the thread's flag is set.
    TULB_ClaimCriticalSection(location.form);
    if (mouse)
        WNDsetCapture(mouse, kWNDcaptureMouse);
    if (keyboard)
        WNDsetCapture(keyboard, kWNDcaptureKeyboard);
    // An OK box leaves the flag as it was; its Cancel shows only in the cancelled byte.
    if (command.number() != kOkMessage && thread)
        thread->flag = answer ? 1 : 0;
    return RunOutcome::Continue;
}
