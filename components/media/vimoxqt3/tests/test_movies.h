#pragma once

// Movies for the tests, written at test time by a GStreamer pipeline: solid
// coloured pictures pushed frame by frame, a sine tone, and text samples,
// muxed into Matroska (MJPEG pictures) or WebM (VP8 pictures).

#include <cstdint>
#include <string>
#include <vector>

namespace movietest {

struct ColourSpan {
    int32_t from; // milliseconds
    uint32_t rgb; // 0xRRGGBB
};

struct TextSpan {
    int32_t from;
    int32_t length;
    std::string text;
};

struct ClipRecipe {
    int width = 160;
    int height = 120;
    int framesPerSecond = 10;
    int32_t duration = 2000; // milliseconds
    std::vector<ColourSpan> colours { { 0, 0xFF0000 }, { 1000, 0x0000FF } };
    bool sound = true;
    std::vector<TextSpan> texts;
    bool vp8 = false; // VP8 in WebM instead of MJPEG in Matroska
};

// Writes the clip to the path; false with the reason in error.
bool makeClip(const std::string& path, const ClipRecipe& clip, std::string& error);

// A moving picture for speed measurements: GStreamer's test pattern
// scrolling sideways, frames pictures at the rate, VP8 in WebM, no sound.
bool makePatternClip(
    const std::string& path, int width, int height, int frames, int framesPerSecond, std::string& error);

// Whether two colours differ by at most the tolerance in every channel.
bool near(uint32_t rgb, uint32_t expected, int tolerance = 24);

} // namespace movietest
