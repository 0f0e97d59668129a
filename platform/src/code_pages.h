#pragma once

// Internal side of the code page conversions: the ANSI code page (1252)
// for the A forms of the other entry points.

#include "vx/win_codepage.h"

#include <string>
#include <string_view>

namespace vx {

// Code page 1252 byte text to UTF-16; every byte has a character.
std::u16string ansiToWide(std::string_view text);
// A zero-terminated ANSI text (null gives an empty text).
std::u16string ansiToWide(const char* text);
// UTF-16 to code page 1252; characters without a byte become "?".
std::string wideToAnsi(std::u16string_view text);

} // namespace vx

namespace vx {

// One code page 1252 byte as UTF-16, and back (-1 when the character has no
// byte of its own).
char16_t ansiCharOf(unsigned char byte);
int ansiByteOf(char16_t c);

} // namespace vx
