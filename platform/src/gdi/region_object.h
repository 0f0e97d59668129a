#pragma once

// The region object behind an HRGN.

#include "gdi_object.h"
#include "region.h"

namespace vx::gdi {

class RegionObject : public GdiObject {
public:
    explicit RegionObject(Region initial)
        : GdiObject(KindRegion)
        , region(std::move(initial))
    {
    }

    Region region;
};

std::shared_ptr<RegionObject> findRegion(HRGN handle);
// A new HRGN holding the region; null with the last error set on failure.
HRGN newRegionHandle(Region region);

} // namespace vx::gdi
