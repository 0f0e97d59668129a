#pragma once

// Which movies the server may name. A movie file must lie inside the
// user's file folder (the setting Folder of section [Files] in
// <settings>/platform.ini, else "files" in the data folder), the folder
// that the picture and file fields keep to: a relative path is taken
// inside it, and the path with every link and ".." resolved must end
// inside it. A movie URL must be http or https.

#include <string>

namespace vimoxqt3 {

// The resolved host path of a movie file the field may open, or empty.
std::string permittedMoviePath(const std::string& path);

// Whether the field may open the URL.
bool permittedMovieUrl(const std::string& url);

} // namespace vimoxqt3
