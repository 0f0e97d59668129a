#pragma once

// Everything an external compiled with the desktop SDK uses.

#include "desktop/chrconv.h"
#include "desktop/dam_services.h"
#include "desktop/desktop_records.h"
#include "desktop/extfldval.h"
#include "desktop/host_api.h"
#include "desktop/library_entry.h"
#include "desktop/object_rows.h"
#include "desktop/params.h"
#include "desktop/resources.h"
#include "desktop/strxxx.h"
#include "desktop/zimbrel_table.h"
