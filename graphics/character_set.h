#pragma once

// The 8-bit Vimox character set inside the library.

#include "tulbgui/chr.h"

// Byte of the 8-bit set for a code point, through the process-wide map.
qbyte vimoxByteOf(qulong codePoint);
