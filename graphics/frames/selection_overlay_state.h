#pragma once

// Start and end of the selection overlay, called by the graphics layer's
// first start (GDI_init) and last end (GDI_term).

namespace gdi {

// Loads GDI+ and the layered-window functions by name, starts GDI+ and
// makes the hidden overlay window; without them there is no overlay.
void startSelectionOverlay();
// Destroys the overlay window, shuts GDI+ down and frees both libraries.
void stopSelectionOverlay();

} // namespace gdi
