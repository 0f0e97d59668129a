#pragma once

// The spooler's side of device contexts (vx/win_print.h): CreateDCW hands
// it every device that is not the display, DeleteDC every context.

#include "vx/win_types.h"

#include <string>

namespace vx::spooler {

HDC createPrinterDc(const std::u16string& device, const void* mode);
// Ends an open document of a printer context; nothing for other contexts.
void deletePrinterDc(HDC dc);

} // namespace vx::spooler
