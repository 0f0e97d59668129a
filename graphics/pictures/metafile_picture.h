#pragma once

// Types 3 and 8: a metafile picture header (mapping mode, extents and a
// handle field of the writer, which is not read) and the metafile bits.
// The header comes in two forms: 16 bytes of int32 with the metafile from
// offset 32, or 8 bytes of int16 with the metafile from offset 24; the form
// is told by where a metafile header starts. Enhanced metafiles always use
// the 16-byte form.

#include "tulbgui/gdi_types.h"

#include <cstddef>
#include <optional>

namespace pictures {

struct MetafilePicture {
    qlong mapMode = 0;
    qlong xExtent = 0; // positive: size in the mode's units (0.01 mm for
    qlong yExtent = 0; // the isotropic modes); negative: an aspect ratio
    bool enhanced = false;
    size_t bitsOffset = 0;
    size_t bitsSize = 0;
};

std::optional<MetafilePicture> readMetafilePicture(const qbyte* blob, size_t length);

// The size in pixels: the extents taken as pixels whatever the mode, a zero
// extent 96, two negative extents (an aspect ratio only) 96 wide and high
// by the ratio, one negative extent 96; each side at least 1 and at most
// the screen's.
struct PictureSize {
    qlong width = 0;
    qlong height = 0;
};
PictureSize metafilePixelSize(const MetafilePicture& picture, qlong screenWidth, qlong screenHeight);
// The size a metafile picture is rendered at when it becomes pixels: its
// pixel size, scaled down to at most kMaxRenderedPixels pixels with the
// aspect ratio kept (each side at least 1).
PictureSize metafileRenderSize(const MetafilePicture& picture, qlong screenWidth, qlong screenHeight);

// The device's measures that the metafile viewport depends on.
struct DeviceMeasures {
    qlong horizontalResolution = 0; // pixels across
    qlong verticalResolution = 0;
    qlong horizontalSize = 0; // millimetres across
    qlong verticalSize = 0;
};

// How a metafile is mapped onto a device context to draw it into a rect.
struct MetafileViewport {
    qlong mapMode = 0;
    bool setExtent = false;
    qlong extentX = 0;
    qlong extentY = 0;
    bool useTwipsExtent = false; // the extent the twips mode has, height negated
    qlong originX = 0;
    qlong originY = 0;
};

// The viewport for drawing into the exclusive rect (left, top, width,
// height); none when the measures would divide by zero.
std::optional<MetafileViewport> metafileViewport(const MetafilePicture& picture, qlong left, qlong top, qlong width,
    qlong height, qjst jst, bool naturalSize, const DeviceMeasures& device);

} // namespace pictures
