#include "forms/key_message.h"

#include "vx/win_input.h"

bool keyOfMessage(WPARAM wParam, LPARAM lParam, qkey& key)
{
    if (wParam == 0) {
        // The runtime's own form: no virtual key is 0.
        if (!lParam)
            return false;
        key = *reinterpret_cast<const qkey*>(lParam);
        return !key ? false : true;
    }
    // Return and Escape have no key of their own in the window layer's
    // mapping (they also come as characters).
    vchar virtualChar = vcNone;
    if (wParam == VK_RETURN)
        virtualChar = (static_cast<qulong>(lParam) & 0x01000000) ? vcEnter : vcReturn;
    else if (wParam == VK_ESCAPE)
        virtualChar = vcEscape;
    else
        virtualChar = IsVirtChar(static_cast<unsigned int>(wParam));
    if (virtualChar == vcNone)
        return false;
    key = qkey(virtualChar, 0, 0, 0);
    key.setCurrentKeyState();
    return true;
}

qulong packedKey(const qkey& key)
{
    return (key.value() & 0x00FFFFFF) | ((key.flags() & 0xFF) << 24);
}
