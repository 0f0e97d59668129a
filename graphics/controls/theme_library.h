#pragma once

// The visual-style library that the theme queries load on first use.

namespace controls {

// Frees the library (WND_term); the next theme query loads it again.
void freeThemeLibrary();

} // namespace controls
