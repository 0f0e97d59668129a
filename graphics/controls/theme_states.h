#pragma once

// The theme states that the control drawings ask the visual style for,
// derived from their button flags.

#include "common/qtypes.h"

namespace controls {

// Push button: 8 disabled, 2 pressed, 4 hot, default 0x200 (animating)
// or 0x10, else 0; tested in that order.
qulong pushButtonThemeState(qulong flags);
// Heading item: 2 pressed, 4 hot, 0x10 sorted, else 0.
qulong headingThemeState(qulong flags);
// Drop-down button: 2 pressed, else 0x10 for the combo style; plus 8
// disabled, 4 hot and the arrow direction (down 0x1000000, left 0x2000000,
// right 0x3000000, up nothing).
qulong comboThemeState(qulong flags);

} // namespace controls
