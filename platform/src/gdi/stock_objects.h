#pragma once

// The stock objects of GetStockObject: made once, never deleted.

#include "gdi_object.h"

#include <memory>

namespace vx::gdi {

// The stock object of a GetStockObject index (fonts through their kind's
// hooks), or null.
std::shared_ptr<GdiObject> stockObject(int index);

} // namespace vx::gdi
