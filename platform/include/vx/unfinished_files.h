#pragma once

// The files the platform is writing (snapshots, settings), each written
// beside its name and renamed over it once whole, for a program that a
// signal ends while one is unfinished.

#include "vx/export.h"

// Removes the unfinished files of the platform's writes in progress; safe
// in a signal handler (the program ends right after).
VX_PLATFORM_API void vxRemoveUnfinishedFiles(void);
