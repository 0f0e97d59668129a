/*
 * Turns the header of a type 3 or 8 picture blob into a mapping mode, extents and the place of the
 * metafile bits, then works out how big the picture is and how it maps onto a rect.
 * readMetafilePicture comes first, and the MetafilePicture it returns feeds the other functions.
 * metafileRenderSize builds on metafilePixelSize, while metafileViewport works from the raw
 * extents and uses neither size. Nothing is drawn here: the viewport is a set of values for the
 * caller to apply to a device context.
 */
#include "metafile_picture.h"

#include "common/byte_order.h"
#include "picture_blob.h"
#include "picture_limits.h"
#include "picture_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace pictures {

namespace {

constexpr size_t kLongFormBits = 32;
constexpr size_t kShortFormBits = 24;
constexpr size_t kMetafileHeaderSize = 18;
constexpr qlong kDefaultSide = 96;
constexpr int64_t kCoordinateLimit = 1 << 30;

constexpr qlong kModeText = 1;
constexpr qlong kModeLoMetric = 2;
constexpr qlong kModeHiEnglish = 5;
constexpr qlong kModeTwips = 6;
constexpr qlong kModeIsotropic = 7;
constexpr qlong kModeAnisotropic = 8;

// A Windows metafile header: type 1 (memory) or 2 (disk), version 0x100
// or 0x300.
bool metafileHeaderAt(const qbyte* blob, size_t length, size_t offset)
{
    // The whole 18-byte header must fit, though only its first six bytes are looked at. A match at
    // offset 24 therefore proves a blob of at least 42 bytes.
    if (length < offset + kMetafileHeaderSize)
        return false;
    const qushort type = readU16LE(blob + offset);
    const qushort version = readU16LE(blob + offset + 4);
    return (type == 1 || type == 2) && (version == 0x100 || version == 0x300);
}

// Products are worked out in 64 bits; a bare cast back to qlong could wrap a huge one and flip its
// sign.
qlong clampCoordinate(int64_t value)
{
    return static_cast<qlong>(std::clamp<int64_t>(value, -kCoordinateLimit, kCoordinateLimit));
}

} // namespace

std::optional<MetafilePicture> readMetafilePicture(const qbyte* blob, size_t length)
{
    const auto type = pictureType(blob, length);
    if (!type || (*type != 3 && *type != 8))
        return std::nullopt;
    MetafilePicture picture;
    picture.enhanced = *type == 8;
    const qbyte* header = blob + kBlobHeadSize;
    // The long form wins when a header seems to start at both offsets, and it is also assumed when
    // neither offset has one.
    const bool shortForm = !picture.enhanced && !metafileHeaderAt(blob, length, kLongFormBits)
        && metafileHeaderAt(blob, length, kShortFormBits);
    if (shortForm) {
        picture.mapMode = readU16LE(header);
        // The cast through qshort brings back the sign, which marks an aspect ratio: 0xFF9C
        // becomes -100, not 65436.
        picture.xExtent = static_cast<qshort>(readU16LE(header + 2));
        picture.yExtent = static_cast<qshort>(readU16LE(header + 4));
        picture.bitsOffset = kShortFormBits;
    } else {
        // The long form can be chosen without any header having been found, so its length is still
        // unproven here. Without this test the reads could pass the end of the blob and the
        // subtraction for bitsSize could wrap. Exactly 32 bytes is accepted and gives a bitsSize
        // of 0.
        if (length < kLongFormBits)
            return std::nullopt;
        picture.mapMode = static_cast<qlong>(readU32LE(header));
        picture.xExtent = static_cast<qlong>(readU32LE(header + 4));
        picture.yExtent = static_cast<qlong>(readU32LE(header + 8));
        picture.bitsOffset = kLongFormBits;
    }
    picture.bitsSize = length - picture.bitsOffset;
    return picture;
}

PictureSize metafilePixelSize(const MetafilePicture& picture, qlong screenWidth, qlong screenHeight)
{
    int64_t width = picture.xExtent > 0 ? picture.xExtent : kDefaultSide;
    int64_t height = picture.yExtent > 0 ? picture.yExtent : kDefaultSide;
    if (picture.xExtent < 0 && picture.yExtent < 0) {
        // Only the aspect ratio is known: 96 wide.
        width = kDefaultSide;
        // Extents of -400 and -300 give 96 * 300 / 400 = 72. Each extent is widened before it is
        // negated, since the lowest qlong has no positive counterpart.
        height = kDefaultSide * -static_cast<int64_t>(picture.yExtent) / -static_cast<int64_t>(picture.xExtent);
    }
    PictureSize size;
    // The inner max keeps the upper bound at 1 or more, as std::clamp needs, even for a screen
    // size of 0. Each side is clamped by itself, so a picture larger than the screen can lose its
    // proportions.
    size.width = static_cast<qlong>(std::clamp<int64_t>(width, 1, std::max<qlong>(screenWidth, 1)));
    size.height = static_cast<qlong>(std::clamp<int64_t>(height, 1, std::max<qlong>(screenHeight, 1)));
    return size;
}

PictureSize metafileRenderSize(const MetafilePicture& picture, qlong screenWidth, qlong screenHeight)
{
    PictureSize size = metafilePixelSize(picture, screenWidth, screenHeight);
    const int64_t pixels = static_cast<int64_t>(size.width) * size.height;
    if (pixels <= kMaxRenderedPixels)
        return size;
    // The scale applies to both sides, hence the square root: a picture with four times the
    // allowed pixels gets 0.5, which halves each side.
    const double scale = std::sqrt(static_cast<double>(kMaxRenderedPixels) / static_cast<double>(pixels));
    size.width = std::max<qlong>(1, static_cast<qlong>(size.width * scale));
    size.height = std::max<qlong>(1, static_cast<qlong>(size.height * scale));
    // A side cut to 1 leaves the other side as the scale made it; hold the
    // product under the cap all the same.
    size.width = std::min<qlong>(size.width, static_cast<qlong>(kMaxRenderedPixels / size.height));
    return size;
}

std::optional<MetafileViewport> metafileViewport(const MetafilePicture& picture, qlong left, qlong top, qlong width,
    qlong height, qjst jst, bool naturalSize, const DeviceMeasures& device)
{
    MetafileViewport viewport;
    viewport.mapMode = picture.mapMode;
    viewport.originX = left;
    viewport.originY = top;
    const int64_t xExtent = picture.xExtent;
    const int64_t yExtent = picture.yExtent;
    // Moves only the origin, aligning a picture of the given size within the rect by jst. Branches
    // that don't call it keep the rect's left and top.
    auto place = [&](int64_t pictureWidth, int64_t pictureHeight) {
        viewport.originX = placeOnAxis(left, width, clampCoordinate(pictureWidth), jst).start;
        viewport.originY = placeOnAxis(top, height, clampCoordinate(pictureHeight), jst).start;
    };
    auto setExtent = [&](int64_t x, int64_t y) {
        viewport.setExtent = true;
        viewport.extentX = clampCoordinate(x);
        viewport.extentY = clampCoordinate(y);
    };

    const qlong mode = picture.mapMode;
    if (mode == kModeIsotropic || mode == kModeAnisotropic) {
        if (!naturalSize || xExtent == 0) {
            setExtent(width, height);
        } else if (xExtent > 0) {
            if (device.horizontalSize <= 0 || device.verticalSize <= 0)
                return std::nullopt;
            // The extent is in 0.01 mm: 2540 units on a device 1920 pixels and 508 mm across give
            // 2540 * 1920 / 508 / 100 = 96 pixels.
            const int64_t pictureWidth = xExtent * device.horizontalResolution / device.horizontalSize / 100;
            const int64_t pictureHeight = yExtent * device.verticalResolution / device.verticalSize / 100;
            setExtent(pictureWidth, pictureHeight);
            place(pictureWidth, pictureHeight);
        } else {
            if (device.horizontalResolution <= 0 || device.verticalResolution <= 0 || yExtent == 0)
                return std::nullopt;
            // With a negative extent the rect's size is converted to 0.01 mm and divided by the
            // ratio's own number. A width of 1000 on a device 2000 pixels and 500 mm across is
            // 25000 units, and an xExtent of -100 makes that 250. The divisors here are the
            // resolutions and yExtent, so those are what the test above checks.
            setExtent(static_cast<int64_t>(width) * device.horizontalSize * 100 / device.horizontalResolution
                    / std::llabs(xExtent),
                static_cast<int64_t>(height) * device.verticalSize * 100 / device.verticalResolution
                    / std::llabs(yExtent));
        }
    } else if (!naturalSize) {
        // Filling the rect needs a mode whose extents can be set, so the fixed modes are swapped
        // for one. Text mode may stretch each axis freely; the others keep equal scales on both.
        viewport.mapMode = mode == kModeText ? kModeAnisotropic : kModeIsotropic;
        setExtent(width, height);
    } else if (mode == kModeTwips) {
        viewport.mapMode = kModeIsotropic;
        // No extent is computed for twips; the flag leaves that to whoever applies the viewport.
        viewport.useTwipsExtent = true;
    } else if (mode == kModeText) {
        if (xExtent > 0) {
            viewport.mapMode = kModeAnisotropic;
            setExtent(xExtent, yExtent);
        } else {
            viewport.mapMode = kModeIsotropic;
            const qlong larger = std::max(device.horizontalResolution, device.verticalResolution);
            setExtent(larger, larger);
        }
        place(xExtent > 0 ? xExtent : device.horizontalResolution, yExtent > 0 ? yExtent : device.verticalResolution);
    } else if (mode >= kModeLoMetric && mode <= kModeHiEnglish) {
        // These modes have fixed scales, so the mode is kept, setExtent stays false and only the
        // origin can move.
        if (xExtent > 0)
            place(xExtent, yExtent);
    } else {
        // Reached only at natural size, for a mode outside 1 to 8. When filling the rect, any mode
        // gets a viewport.
        return std::nullopt;
    }
    return viewport;
}

} // namespace pictures
