#pragma once

// Key messages (256 key down, 257 key up) reach form objects in two forms:
// from the plug-in and from the runtime itself with wParam 0 and lParam
// pointing to a qkey that lives for the call; from the window layer, for
// the window that has the keyboard focus, with wParam the virtual key and
// lParam the key data. Both become a qkey here, so the form, its objects
// and the event path read a key one way.

#include "tulbmain/qkey.h"
#include "vx/win_user.h"

// The key of a key message; false when it carries none (a virtual key
// without a key of its own, or no key record).
bool keyOfMessage(WPARAM wParam, LPARAM lParam, qkey& key);

// The 32 bits an event record keeps for a key: its value (24 bits) and
// its flags (8 bits), never an address.
qulong packedKey(const qkey& key);
