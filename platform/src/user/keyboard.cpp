/*
 * Turns virtual keys into scan codes and characters by searching two fixed tables, and builds the
 * Win32 keyboard calls on those searches. A key press travels from TranslateMessage, which copies
 * the current key state, through ToUnicode to the table lookup, and comes back as a character
 * message put at the front of the queue. The key state itself lives in the input module as one
 * shared array of 256 bytes, which the calls here read or write under UserLock. The tables are
 * constant, so lookups in them need no lock.
 */
#include "keyboard.h"

#include "input.h"
#include "message_queue.h"
#include "popup_menu.h"
#include "window.h"

#include <cstring>

namespace vx::user::keyboard {
namespace {

// One row of the scan code table. Several keys share a code, such as VK_CONTROL and VK_LCONTROL at
// 0x1D, and MapVirtualKeyW takes the first match that is not extended, so a generic key must stay
// above its left-hand one. The extended flag tells apart keys with equal codes: 0x47 is VK_NUMPAD7
// without it and VK_HOME with it.
struct KeyInfo {
    UINT key;
    UINT scan;
    bool extended;
};

// Keys of the US layout with their set-1 scan codes.
constexpr KeyInfo kKeys[] = {
    { VK_ESCAPE, 0x01, false },
    { '1', 0x02, false },
    { '2', 0x03, false },
    { '3', 0x04, false },
    { '4', 0x05, false },
    { '5', 0x06, false },
    { '6', 0x07, false },
    { '7', 0x08, false },
    { '8', 0x09, false },
    { '9', 0x0A, false },
    { '0', 0x0B, false },
    { VK_OEM_MINUS, 0x0C, false },
    { VK_OEM_PLUS, 0x0D, false },
    { VK_BACK, 0x0E, false },
    { VK_TAB, 0x0F, false },
    { 'Q', 0x10, false },
    { 'W', 0x11, false },
    { 'E', 0x12, false },
    { 'R', 0x13, false },
    { 'T', 0x14, false },
    { 'Y', 0x15, false },
    { 'U', 0x16, false },
    { 'I', 0x17, false },
    { 'O', 0x18, false },
    { 'P', 0x19, false },
    { VK_OEM_4, 0x1A, false },
    { VK_OEM_6, 0x1B, false },
    { VK_RETURN, 0x1C, false },
    { VK_CONTROL, 0x1D, false },
    { VK_LCONTROL, 0x1D, false },
    { 'A', 0x1E, false },
    { 'S', 0x1F, false },
    { 'D', 0x20, false },
    { 'F', 0x21, false },
    { 'G', 0x22, false },
    { 'H', 0x23, false },
    { 'J', 0x24, false },
    { 'K', 0x25, false },
    { 'L', 0x26, false },
    { VK_OEM_1, 0x27, false },
    { VK_OEM_7, 0x28, false },
    { VK_OEM_3, 0x29, false },
    { VK_SHIFT, 0x2A, false },
    { VK_LSHIFT, 0x2A, false },
    { VK_OEM_5, 0x2B, false },
    { 'Z', 0x2C, false },
    { 'X', 0x2D, false },
    { 'C', 0x2E, false },
    { 'V', 0x2F, false },
    { 'B', 0x30, false },
    { 'N', 0x31, false },
    { 'M', 0x32, false },
    { VK_OEM_COMMA, 0x33, false },
    { VK_OEM_PERIOD, 0x34, false },
    { VK_OEM_2, 0x35, false },
    { VK_RSHIFT, 0x36, false },
    { VK_MULTIPLY, 0x37, false },
    { VK_MENU, 0x38, false },
    { VK_LMENU, 0x38, false },
    { VK_SPACE, 0x39, false },
    { VK_CAPITAL, 0x3A, false },
    { VK_F1, 0x3B, false },
    { VK_F2, 0x3C, false },
    { VK_F3, 0x3D, false },
    { VK_F4, 0x3E, false },
    { VK_F5, 0x3F, false },
    { VK_F6, 0x40, false },
    { VK_F7, 0x41, false },
    { VK_F8, 0x42, false },
    { VK_F9, 0x43, false },
    { VK_F10, 0x44, false },
    { VK_NUMLOCK, 0x45, false },
    { VK_SCROLL, 0x46, false },
    { VK_NUMPAD7, 0x47, false },
    { VK_NUMPAD8, 0x48, false },
    { VK_NUMPAD9, 0x49, false },
    { VK_SUBTRACT, 0x4A, false },
    { VK_NUMPAD4, 0x4B, false },
    { VK_NUMPAD5, 0x4C, false },
    { VK_NUMPAD6, 0x4D, false },
    { VK_ADD, 0x4E, false },
    { VK_NUMPAD1, 0x4F, false },
    { VK_NUMPAD2, 0x50, false },
    { VK_NUMPAD3, 0x51, false },
    { VK_NUMPAD0, 0x52, false },
    { VK_DECIMAL, 0x53, false },
    { VK_OEM_102, 0x56, false },
    { VK_F11, 0x57, false },
    { VK_F12, 0x58, false },
    { VK_HOME, 0x47, true },
    { VK_UP, 0x48, true },
    { VK_PRIOR, 0x49, true },
    { VK_LEFT, 0x4B, true },
    { VK_RIGHT, 0x4D, true },
    { VK_END, 0x4F, true },
    { VK_DOWN, 0x50, true },
    { VK_NEXT, 0x51, true },
    { VK_INSERT, 0x52, true },
    { VK_DELETE, 0x53, true },
    { VK_RCONTROL, 0x1D, true },
    { VK_RMENU, 0x38, true },
    { VK_DIVIDE, 0x35, true },
    { VK_LWIN, 0x5B, true },
    { VK_RWIN, 0x5C, true },
    { VK_APPS, 0x5D, true },
    { VK_SNAPSHOT, 0x37, true },
};

// Unshifted and shifted characters of the keys that type one.
struct CharInfo {
    UINT key;
    char16_t plain;
    char16_t shifted;
};

// Letters and numpad digits are absent because characterOf and MapVirtualKeyW compute them. The
// order matters to VkKeyScanW, which takes the first row that fits: a backslash is found at
// VK_OEM_5 before VK_OEM_102.
constexpr CharInfo kChars[] = {
    { '0', u'0', u')' },
    { '1', u'1', u'!' },
    { '2', u'2', u'@' },
    { '3', u'3', u'#' },
    { '4', u'4', u'$' },
    { '5', u'5', u'%' },
    { '6', u'6', u'^' },
    { '7', u'7', u'&' },
    { '8', u'8', u'*' },
    { '9', u'9', u'(' },
    { VK_OEM_1, u';', u':' },
    { VK_OEM_PLUS, u'=', u'+' },
    { VK_OEM_COMMA, u',', u'<' },
    { VK_OEM_MINUS, u'-', u'_' },
    { VK_OEM_PERIOD, u'.', u'>' },
    { VK_OEM_2, u'/', u'?' },
    { VK_OEM_3, u'`', u'~' },
    { VK_OEM_4, u'[', u'{' },
    { VK_OEM_5, u'\\', u'|' },
    { VK_OEM_6, u']', u'}' },
    { VK_OEM_7, u'\'', u'"' },
    { VK_OEM_102, u'\\', u'|' },
    { VK_SPACE, u' ', u' ' },
    { VK_RETURN, u'\r', u'\r' },
    { VK_BACK, u'\b', u'\b' },
    { VK_TAB, u'\t', u'\t' },
    { VK_ESCAPE, 0x1B, 0x1B },
    { VK_MULTIPLY, u'*', u'*' },
    { VK_ADD, u'+', u'+' },
    { VK_SUBTRACT, u'-', u'-' },
    { VK_DECIMAL, u'.', u'.' },
    { VK_DIVIDE, u'/', u'/' },
};

const CharInfo* charInfo(UINT key)
{
    for (const auto& info : kChars) {
        if (info.key == key)
            return &info;
    }
    return nullptr;
}

// The character a key gives with the modifiers, or 0.
char16_t characterOf(UINT key, const BYTE* state)
{
    // The high bit of a state byte means the key is held and the low bit that it is toggled on.
    // Only the generic modifiers are looked at, so a state array with just VK_LSHIFT set counts as
    // unshifted.
    const bool shift = state[VK_SHIFT] & 0x80;
    const bool control = state[VK_CONTROL] & 0x80;
    const bool alt = state[VK_MENU] & 0x80;
    const bool caps = state[VK_CAPITAL] & 0x01;
    if (control && alt)
        return 0; // the US layout has no AltGr characters
    if (control) {
        // Control with a letter gives its place in the alphabet, whatever Shift and Caps Lock say:
        // for 'C' that is 67 - 65 + 1 = 3.
        if (key >= 'A' && key <= 'Z')
            return static_cast<char16_t>(key - 'A' + 1);
        switch (key) {
        case VK_OEM_4:
            return 0x1B;
        case VK_OEM_5:
            return 0x1C;
        case VK_OEM_6:
            return 0x1D;
        // These two control characters belong to the shifted symbols ^ and _, so without Shift the
        // keys give nothing.
        case '6':
            return shift ? 0x1E : 0;
        case VK_OEM_MINUS:
            return shift ? 0x1F : 0;
        case VK_BACK:
            return 0x7F;
        case VK_RETURN:
            return 0x0A;
        case VK_SPACE:
            return u' ';
        case VK_ESCAPE:
            return 0x1B;
        default:
            return 0;
        }
    }
    // Shift and Caps Lock cancel each other: exactly one of them gives the capital, both or
    // neither give the small letter, 'A' (65) becoming 'a' (97). Caps Lock has no effect on the
    // other keys below.
    if (key >= 'A' && key <= 'Z')
        return static_cast<char16_t>((shift != caps) ? key : key + 32);
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9)
        return static_cast<char16_t>(u'0' + (key - VK_NUMPAD0));
    if (const CharInfo* info = charInfo(key))
        return shift ? info->shifted : info->plain;
    return 0;
}

} // namespace

// A key that is not in the table gives 0 and clears the flag, so the caller's variable is set on
// both paths. The pointer may be null when only the code is wanted.
UINT scanCode(UINT virtualKey, bool* extended)
{
    for (const auto& info : kKeys) {
        if (info.key == virtualKey) {
            if (extended)
                *extended = info.extended;
            return info.scan;
        }
    }
    if (extended)
        *extended = false;
    return 0;
}

UINT genericKey(UINT virtualKey)
{
    switch (virtualKey) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return virtualKey;
    }
}

} // namespace vx::user::keyboard

using namespace vx;
using namespace vx::user;

SHORT GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    UserLock lock;
    const BYTE value = input::keyState()[virtualKey];
    // A held key sets bits 7 to 15, which makes the result negative, so callers can test its sign.
    // The toggle stays in bit 0: a state byte of 0x81 gives 0xFF81, and 0x01 gives 1.
    return static_cast<SHORT>(((value & 0x80) ? 0xFF80 : 0) | (value & 0x01));
}

SHORT GetAsyncKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    UserLock lock;
    // Reads the same array as GetKeyState, but reports only whether the key is down and drops the
    // toggle bit.
    return (input::keyState()[virtualKey] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL GetKeyboardState(LPBYTE state)
{
    if (!state)
        return FALSE;
    UserLock lock;
    std::memcpy(state, input::keyState(), 256);
    return TRUE;
}

BOOL SetKeyboardState(LPBYTE state)
{
    if (!state)
        return FALSE;
    UserLock lock;
    // Replaces the whole shared array, toggles included, so later calls from other threads see it
    // too. The caller must supply all 256 bytes.
    std::memcpy(input::keyState(), state, 256);
    return TRUE;
}

UINT MapVirtualKeyW(UINT code, UINT mapType)
{
    switch (mapType) {
    case MAPVK_VK_TO_VSC:
        return keyboard::scanCode(code, nullptr);
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX:
        // Finds the first key with this code that is not extended, so 0x1D gives VK_CONTROL and
        // 0x48 gives VK_NUMPAD8 instead of VK_UP. The EX form names the left or right modifier.
        // The plain form needs its own case for 0x36, since the table lists only VK_RSHIFT there,
        // while 0x2A already meets VK_SHIFT first.
        for (const auto& info : keyboard::kKeys) {
            if (info.scan != code || info.extended)
                continue;
            if (mapType == MAPVK_VSC_TO_VK_EX) {
                if (code == 0x2A)
                    return VK_LSHIFT;
                if (code == 0x36)
                    return VK_RSHIFT;
                if (code == 0x1D)
                    return VK_LCONTROL;
                if (code == 0x38)
                    return VK_LMENU;
            } else if (code == 0x36) {
                return VK_SHIFT;
            }
            return info.key;
        }
        return 0;
    case MAPVK_VK_TO_CHAR: {
        // Letters come back as capitals, while keys from the table give their unshifted character:
        // '1' stays '1', never '!'.
        if (code >= 'A' && code <= 'Z')
            return code;
        if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9)
            return u'0' + (code - VK_NUMPAD0);
        const keyboard::CharInfo* info = keyboard::charInfo(code);
        return info ? info->plain : 0;
    }
    default:
        return 0;
    }
}

int ToUnicode(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int size, UINT)
{
    // Bit 15 of the scan code marks a key release, which types nothing. The result is 0 or 1, as
    // no key here yields more than one character.
    if (!keyState || !buffer || size <= 0 || (scanCode & 0x8000))
        return 0;
    char16_t character = keyboard::characterOf(virtualKey, keyState);
    if (!character)
        return 0;
    buffer[0] = character;
    // The terminator is written only when there is room for it, so callers with a buffer of one
    // must rely on the returned count.
    if (size > 1)
        buffer[1] = 0;
    return 1;
}

SHORT VkKeyScanW(WCHAR character)
{
    // The low byte of the result is the key and 0x100 means Shift: 'a' gives 0x41 and 'A' gives
    // 0x141.
    if (character >= u'a' && character <= u'z')
        return static_cast<SHORT>(character - 32);
    if (character >= u'A' && character <= u'Z')
        return static_cast<SHORT>(0x100 | character);
    // Skipping the numpad operators makes '*' resolve to Shift+8, 0x138, instead of VK_MULTIPLY.
    // Return, Tab, Backspace and Escape are found here by their plain character.
    for (const auto& info : keyboard::kChars) {
        if (info.key >= VK_MULTIPLY && info.key <= VK_DIVIDE)
            continue; // the main keys come first
        if (info.plain == character)
            return static_cast<SHORT>(info.key);
        if (info.shifted == character)
            return static_cast<SHORT>(0x100 | info.key);
    }
    // What remains of 1 to 26 is typed with Control, marked by 0x200, so 3 gives 0x243. This must
    // follow the table search, or 13 would be reported as Ctrl+M instead of VK_RETURN.
    if (character >= 1 && character <= 26)
        return static_cast<SHORT>(0x200 | ('A' + character - 1));
    return -1;
}

BOOL TranslateMessage(const MSG* message)
{
    if (!message)
        return FALSE;
    const UINT kind = message->message;
    if (kind != WM_KEYDOWN && kind != WM_KEYUP && kind != WM_SYSKEYDOWN && kind != WM_SYSKEYUP)
        return FALSE;
    // An open popup menu takes the keys as they are: a letter that chooses
    // an item must not also type into the field under the menu.
    if (vx::modal::menuOpen())
        return FALSE;
    if (kind == WM_KEYDOWN || kind == WM_SYSKEYDOWN) {
        BYTE state[256];
        // Works on a copy, so the user lock is free again before the messages are posted.
        GetKeyboardState(state);
        WCHAR characters[4] {};
        const UINT scan = (HIWORD(message->lParam) & 0xFF);
        int count = ToUnicode(static_cast<UINT>(message->wParam), scan, state, characters, 4, 0);
        const UINT charMessage = kind == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
        // Each message goes in front of those already waiting, so posting from last to first
        // leaves the characters in typing order and ahead of later input. They carry the lParam of
        // the key press.
        for (int i = count - 1; i >= 0; --i)
            postFront(message->hwnd, charMessage, characters[i], message->lParam);
    }
    return TRUE;
}
