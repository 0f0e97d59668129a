/*
 * Represents a keystroke as a value plus a flag word that says whether the value is a printable
 * character or a virtual key and which modifiers were held. Two constructors take the modifiers
 * from the caller; the others read the keyboard through SetShifters once the value and kind are
 * set. getPChar and getVChar each answer for their own kind and otherwise give 0 or vcNone.
 * IsVirtChar translates Windows virtual key codes for keys that produce no character, and Tab.
 */
#include "tulbmain/qkey.h"

#include "tulbmain/string_utilities.h"
#include "vx/win_input.h"

namespace {

// The high bit means held. GetKeyState answers as of the input message being handled, so the
// modifiers match the keystroke even if they were released since.
bool down(int virtualKey)
{
    return (GetKeyState(virtualKey) & 0x8000) != 0;
}

// GetAsyncKeyState reads the key at this moment, regardless of which messages have been handled.
bool downNow(int virtualKey)
{
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

qulong modifierBits(qbyte shift, qbyte alt, qbyte control)
{
    return (shift ? kKeyShift : 0) | (alt ? kKeyAlt : 0) | (control ? kKeyControl : 0);
}

} // namespace

qkey::qkey(qulong character, qbyte shift, qbyte alt, qbyte control)
    : m_value(character)
    , m_flags(kKeyPrintable | modifierBits(shift, alt, control))
{
}

qkey::qkey(vchar key, qbyte shift, qbyte alt, qbyte control)
    : m_value(key)
    , m_flags(kKeyVirtual | modifierBits(shift, alt, control))
{
}

qkey::qkey()
    : m_value(0)
    , m_flags(kKeyVirtual)
{
    SetShifters();
}

qkey::qkey(vchar key)
    : m_value(key)
    , m_flags(kKeyVirtual)
{
    SetShifters();
}

// keyData is laid out like the lParam of WM_CHAR: bits 16 to 23 hold the scan code and bit 24
// marks an extended key.
qkey::qkey(unsigned int characterCode, qulong keyData)
    : m_value(0)
    , m_flags(0)
{
    const UINT scanCode = (keyData >> 16) & 0xFF;
    // The character alone is ambiguous here: Backspace and control-H both arrive as 8. The scan
    // code tells them apart; control-H matches no case and becomes 8 + 64 = 72, "H".
    if (characterCode < 32) {
        const UINT virtualKey = MapVirtualKeyW(scanCode, MAPVK_VSC_TO_VK);
        vchar key = vcNone;
        switch (virtualKey) {
        case VK_BACK:
            key = vcBack;
            break;
        case VK_TAB:
            key = vcTab;
            break;
        case VK_RETURN:
            // The extended bit is set for Enter on the numeric keypad and clear for the main
            // Return key.
            key = (keyData & 0x01000000) ? vcEnter : vcReturn;
            break;
        case VK_ESCAPE:
            key = vcEscape;
            break;
        default:
            break;
        }
        if (key != vcNone) {
            m_value = key;
            m_flags = kKeyVirtual;
        } else {
            // A control character: control-A arrives as 1 and becomes "A".
            m_value = characterCode + 64;
            m_flags = kKeyPrintable;
        }
    } else if (characterCode == 127 && scanCode == MapVirtualKeyW(VK_BACK, MAPVK_VK_TO_VSC)) {
        // Control-backspace.
        m_value = vcBack;
        m_flags = kKeyVirtual;
    } else {
        m_value = characterCode;
        m_flags = kKeyPrintable;
    }
    // Must come last, because the branches above assign the whole flag word and would wipe the
    // modifiers.
    SetShifters();
}

// Leaves neither kind flag set, so both getters report nothing; a default-constructed key stays
// virtual.
qkey& qkey::operator=(qniltype)
{
    m_value = 0;
    m_flags = 0;
    return *this;
}

void qkey::setShift(qbyte on)
{
    m_flags = on ? (m_flags | kKeyShift) : (m_flags & ~kKeyShift);
}

void qkey::setAlt(qbyte on)
{
    m_flags = on ? (m_flags | kKeyAlt) : (m_flags & ~kKeyAlt);
}

void qkey::setControl(qbyte on)
{
    m_flags = on ? (m_flags | kKeyControl) : (m_flags & ~kKeyControl);
}

qulong qkey::getPChar() const
{
    return (m_flags & kKeyPrintable) ? m_value : 0;
}

vchar qkey::getVChar() const
{
    return (m_flags & kKeyVirtual) ? static_cast<vchar>(m_value) : vcNone;
}

// Sets or clears each modifier, whereas SetShifters mainly adds flags; AltGr gets no special
// treatment here.
void qkey::setCurrentKeyState()
{
    setShift(downNow(VK_SHIFT));
    setAlt(downNow(VK_MENU));
    setControl(downNow(VK_CONTROL));
}

void qkey::SetShifters()
{
    const bool shift = down(VK_SHIFT);
    const bool alt = down(VK_MENU);
    const bool control = down(VK_CONTROL);
    if (shift)
        m_flags |= kKeyShift;
    if (alt)
        m_flags |= kKeyAlt;
    if (control)
        m_flags |= kKeyControl;
    // AltGr reaches us as alt and control together: the character it typed
    // is an ordinary character, not a shortcut.
    if (alt && control && !shift)
        m_flags &= ~(kKeyAlt | kKeyControl);
}

void qkey::uppc()
{
    if (!(m_flags & kKeyPrintable))
        return;
    m_value = ::uppc(m_value, kCsetStandard);
    // Shift no longer matters for a plain letter, but control-shift-A must stay distinct from
    // control-A.
    if (!(m_flags & kKeyControl))
        m_flags &= ~kKeyShift;
}

qlong qkey::getKeyStateValue() const
{
    return (isShift() ? 1 : 0) + (isControl() ? 2 : 0) + (isAlt() ? 4 : 0);
}

qbool qkey::getkeystate(keybits bit)
{
    switch (bit) {
    case kbShift:
        return down(VK_SHIFT);
    case kbAlt:
        return down(VK_MENU);
    case kbControl:
        return down(VK_CONTROL);
    }
    return qfalse;
}

vchar IsVirtChar(unsigned int virtualKey)
{
    switch (virtualKey) {
    case VK_TAB:
        return vcTab;
    case VK_PRIOR:
        return vcPageUp;
    case VK_NEXT:
        return vcPageDown;
    case VK_END:
        return vcEnd;
    case VK_HOME:
        return vcHome;
    case VK_LEFT:
        return vcLeft;
    case VK_UP:
        return vcUp;
    case VK_RIGHT:
        return vcRight;
    case VK_DOWN:
        return vcDown;
    case VK_INSERT:
        return vcInsert;
    case VK_DELETE:
        return vcDelete;
    default:
        break;
    }
    // Function key codes are consecutive, so VK_F5 gives 5 and VK_F16 gives 16.
    if (virtualKey >= VK_F1 && virtualKey <= VK_F16)
        return static_cast<vchar>(virtualKey - VK_F1 + 1);
    return vcNone;
}
