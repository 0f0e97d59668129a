#pragma once

// qkey: the key value that travels with key messages (lParam of messages
// 256 and 257 to form objects and components), with events and between the
// plug-in, the runtime, the executive and the components. It holds either a
// printable character or a virtual key of the system's own numbering
// (vchar), plus the modifier keys.
//
// Layout (8 bytes): 32-bit value, 32-bit flags; bit 0 shift, bit 1 alt,
// bit 2 control, bit 3 printable character, bit 4 vchar. Value and flags
// both 0 is the empty key.

#include "common/qtypes.h"
#include "tulbmain/strxxx.h"
#include "vx/export.h"

enum vchar : qulong {
    vcNone = 0,
    vcF1 = 1, // F1-F16 are 1-16
    vcF16 = 16,
    vcUp = 17,
    vcDown = 18,
    vcLeft = 19,
    vcRight = 20,
    vcPageUp = 21,
    vcPageDown = 22,
    vcHome = 25,
    vcEnd = 26,
    vcTab = 27,
    vcReturn = 28,
    vcEnter = 29, // the return key with the extended-key bit (numeric keypad)
    vcBack = 30,
    vcEscape = 32,
    vcDelete = 34,
    vcInsert = 35,
};

enum keybits : qlong { kbShift = 0, kbAlt = 1, kbControl = 2 };

constexpr qulong kKeyShift = 0x01;
constexpr qulong kKeyAlt = 0x02;
constexpr qulong kKeyControl = 0x04;
constexpr qulong kKeyPrintable = 0x08;
constexpr qulong kKeyVirtual = 0x10;

class VX_EXPORT qkey {
public:
    qkey(qulong character, qbyte shift, qbyte alt, qbyte control);
    qkey(vchar key, qbyte shift, qbyte alt, qbyte control);
    // Value 0 as a virtual key, modifiers from SetShifters.
    qkey();
    // That virtual key, modifiers from SetShifters.
    qkey(vchar key);
    // From the system's character message: the character code and the key
    // message data (scan code in bits 16-23, extended-key bit 24).
    qkey(unsigned int characterCode, qulong keyData);

    qbool operator!() const { return m_value == 0 && m_flags == 0; }
    qkey& operator=(qniltype);
    qbool operator==(const qkey& other) const { return m_value == other.m_value && m_flags == other.m_flags; }
    qbool operator!=(const qkey& other) const { return !(*this == other); }

    qbool isShift() const { return (m_flags & kKeyShift) != 0; }
    qbool isAlt() const { return (m_flags & kKeyAlt) != 0; }
    qbool isControl() const { return (m_flags & kKeyControl) != 0; }
    void setShift(qbyte on);
    void setAlt(qbyte on);
    void setControl(qbyte on);

    // The character when printable, else 0; the vchar when virtual, else 0.
    qulong getPChar() const;
    vchar getVChar() const;

    // Bits 0-2 set or cleared from the asynchronous key state.
    void setCurrentKeyState();
    // Bits 0-2 set (never cleared) from the current message's key state;
    // AltGr (alt and control without shift) clears alt and control.
    void SetShifters();
    // A printable character becomes upper case; shift is cleared unless
    // control is set.
    void uppc();
    // 1 shift + 2 control + 4 alt, as the server gets it.
    qlong getKeyStateValue() const;
    // Whether that modifier is down now.
    static qbool getkeystate(keybits bit);

    qulong value() const { return m_value; }
    qulong flags() const { return m_flags; }

private:
    qulong m_value;
    qulong m_flags;
};
static_assert(sizeof(qkey) == 8);

// The vchar of a Windows virtual-key code; 0 for keys without one.
VX_EXPORT vchar IsVirtChar(unsigned int virtualKey);
