#pragma once

// Which installed font draws a character that the chosen font lacks, as a
// system links further fonts to a face: a Japanese or Chinese character in
// a Latin face comes from a font that has it instead of showing as the
// face's empty box. The search goes through fontconfig over the machine's
// font folders with the layer's own settings (platform/fonts/
// vimox-fallback-fonts.conf), and is made only once a character is
// missing, so text that the chosen font covers never pays for it.

#include "font_configuration.h"

#include <optional>

namespace vx::font {

// The face for a character that `chosen` lacks, in the weight and slant
// `chosen` stands for; `family` is the chosen font's FF_ROMAN, FF_SWISS,
// FF_MODERN... byte, which picks among the layer's own families first.
// Empty when no installed font has the character. Control characters are
// never looked for. The answer for each character and style is kept.
std::optional<FaceChoice> fallbackFace(char32_t codePoint, const FaceChoice& chosen, uint8_t family);

} // namespace vx::font
