#pragma once

#include "vx/export.h"
#include "vx/win_types.h"
