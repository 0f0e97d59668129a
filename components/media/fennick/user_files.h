#pragma once

// The user's file folder: paths that the server names (as the argument of
// $writejpeg) must lead into it. It is the setting Folder of section
// [Files] in <settings>/platform.ini, else "files" in the data folder.

#include <cstdio>
#include <string>

namespace fennick {

// UTF-8 host path of the folder (created owner-only when missing).
std::string userFilesFolder();

// Opens a server-given path for writing ("wb"), created or truncated: a
// relative path is taken inside the user's file folder, an absolute one
// must lead into it. The folder part is resolved with every link and ".."
// followed, and must end inside the folder; the file itself must not be a
// link. Null, with nothing created, when the path leaves the folder or the
// file cannot be opened.
std::FILE* openServerPathForWriting(const std::string& path);

} // namespace fennick
