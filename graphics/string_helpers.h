#pragma once

// Byte and string helpers used inside the library.

#include "common/qtypes.h"

void fillBytes(void* dst, qbyte byte, qlong n);
void copyBytes(void* dst, const void* src, qlong n);
