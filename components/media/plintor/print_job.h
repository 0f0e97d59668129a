#pragma once

// Printing a report through the spooler: the page setup applied to the
// printer's driver settings, the job setup dialog (a model over the
// scripted dialogs), trays for the first and later sheets, page ranges,
// and one sheet per page part.

#include <string>

#include "report_data.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

namespace plintor {

// What a control keeps between jobs: the printer and trays chosen in the
// job setup dialog and the copies.
struct PrinterChoice {
    std::u16string device; // empty: the default printer
    bool traysChosen = false;
    int firstTray = 0;
    int otherTray = 0;
    int copies = 0;
};

struct PrintRequest {
    std::u32string range; // empty: all pages
    std::u32string title;
    bool showJobSetup = true;
    // Texts 360-393 of the control for the job setup dialog.
    std::u32string (*text)(void* control, int id) = nullptr;
    void* control = nullptr;
};

// Prints the report; the result code.
int printReport(Report& report, PrintRequest& request, PrinterChoice& choice);

// Every action first makes the print engine ready: the first time after
// the library connects it needs a printer context on the default printer.
// Without a default printer, or when its context cannot be made, it fails
// with kInvalidDestination, and the next action tries again.
int readyEngine();
// The library disconnects: the next action checks the default printer
// again.
void resetEngine();

} // namespace plintor
