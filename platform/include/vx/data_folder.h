#pragma once

// The per-user writable data folder. Everything the system writes (caches,
// downloads, logs, settings) lives below it; the folder that holds the
// libraries stays read-only.
//
// The folder is VIMOX_DATA_DIR when that is set, else $XDG_DATA_HOME/vimox,
// else $HOME/.local/share/vimox (the home from the password database when
// HOME is not set). It is created, with its missing parents, with owner-only
// permissions (0700) on first use, and an existing one is made owner-only.
// A folder that belongs to another user or is shared (sticky, like /tmp) is
// not used; then, and when no home is known, the folder is a private one in
// the temporary folder ($TMPDIR or /tmp): "vimox-<uid>", or a new folder
// under a random name when that one is not this user's own. The answer is
// fixed at the first call for the life of the process.

#include "vx/export.h"
#include "vx/win_types.h"

// UTF-8 path without a trailing separator; never null. The text stays valid
// until the process ends.
VX_PLATFORM_API const char* vxDataFolder(void);
// <data folder>/settings: registry file and INI files. Created like the data
// folder.
VX_PLATFORM_API const char* vxSettingsFolder(void);

#ifdef __cplusplus
#include <string>

namespace vx {

// The user's file folder, where the file dialogs start and where files a
// server names are kept: [Files] Folder= of platform.ini in the settings
// folder, else "files" in the data folder. Created owner-only when
// missing. UTF-8, read again at every call (the setting may change).
VX_EXPORT std::string userFilesFolder();

} // namespace vx
#endif
