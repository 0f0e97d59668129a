#pragma once

// Text metrics of a realized font in the form GetTextMetricsW gives them.

#include "vx/win_font.h"

#include "font_object.h"

namespace vx::font {

// In the context's logical units, or in pixels without a context.
void fillTextMetrics(const gdi::Dc* dc, const TextFont& text, TEXTMETRICW& out);

} // namespace vx::font
