#pragma once

// The text of a movie's text track drawn into its pictures, as the movie
// shows it: white letters with a black outline, centred along the
// picture's bottom edge, wrapped at its width.

#include <cstdint>
#include <string>

namespace gstengine {

// Draws the text into rows of 32-bit pixels (blue, green, red, unused).
// Markup text (Pango's markup, as subtitle streams carry it) keeps its
// styles; markup that does not parse is drawn as it stands. Text that is
// not UTF-8 has its bad bytes replaced.
void drawMovieText(
    uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const std::string& text, bool markup);

// The characters of a text sample without its markup: what a person reads.
std::string plainMovieText(const std::string& text, bool markup);

} // namespace gstengine
