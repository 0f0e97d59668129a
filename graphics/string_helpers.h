#pragma once

// Byte and string helpers used inside the library.

#include "common/qtypes.h"

void fillBytes(void* dst, qbyte byte, qlong n);
void copyBytes(void* dst, const void* src, qlong n);

// Compares two zero-terminated UTF-16 strings with every character mapped to
// upper case first: <0, 0 or >0. Used to find font face names.
int compareOsTextNoCase(const qoschar* a, const qoschar* b);
