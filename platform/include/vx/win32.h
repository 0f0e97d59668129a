#pragma once

// Everything the platform layer offers in place of the operating system's
// interfaces, in one include.

#include "vx/handles.h"
#include "vx/system_settings.h"
#include "vx/win_codepage.h"
#include "vx/win_error.h"
#include "vx/win_files.h"
#include "vx/win_font.h"
#include "vx/win_gdi.h"
#include "vx/win_input.h"
#include "vx/win_locale.h"
#include "vx/win_memory.h"
#include "vx/win_messages.h"
#include "vx/win_metafile.h"
#include "vx/win_module.h"
#include "vx/win_registry.h"
#include "vx/win_resource.h"
#include "vx/win_sync.h"
#include "vx/win_system.h"
#include "vx/win_thread.h"
#include "vx/win_time.h"
#include "vx/win_types.h"
#include "vx/win_user.h"
