#pragma once

// Start and end of the selection overlay, for the graphics layer's start
// (GDI_init) and end (GDI_term). Without them the overlay looks for its
// services at its first use and keeps what it found.

namespace gdi {

// Looks for GDI+ and the layered-window functions.
void startSelectionOverlay();
// Frees what the start found; the next use looks again.
void stopSelectionOverlay();

} // namespace gdi
