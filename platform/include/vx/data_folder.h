#pragma once

// The per-user writable data folder. Everything the system writes (caches,
// downloads, logs, settings) lives below it; the folder that holds the
// libraries stays read-only.
//
// The folder is VIMOX_DATA_DIR when that is set, else $XDG_DATA_HOME/vimox,
// else $HOME/.local/share/vimox. It is created, with its missing parents, with
// owner-only permissions (0700) on first use. The answer is fixed at the
// first call for the life of the process.

#include "vx/export.h"
#include "vx/win_types.h"

// UTF-8 path without a trailing separator; never null. The text stays valid
// until the process ends.
VX_PLATFORM_API const char* vxDataFolder(void);
// <data folder>/settings: registry file and INI files. Created like the data
// folder.
VX_PLATFORM_API const char* vxSettingsFolder(void);
