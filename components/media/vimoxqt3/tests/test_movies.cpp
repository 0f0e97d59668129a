/*
 * Builds the test movies by describing a GStreamer pipeline as text, running it until end of
 * stream or an error, and taking it down again. The recipe-driven writer feeds its pipeline by
 * hand: it works out each picture's colour from the recipe, fills a raw buffer and pushes it with
 * a time stamp, then ends the stream so that the muxer can finish the file. The pattern writer
 * needs no pushing, as its source stops by itself. The colour comparison is for checking decoded
 * pictures, which lossy coding shifts slightly.
 */
#include "test_movies.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cstdlib>
#include <sstream>

namespace movietest {

namespace {

GstBuffer* solidFrame(int width, int height, uint32_t rgb, GstClockTime time, GstClockTime length)
{
    const gsize size = static_cast<gsize>(width) * static_cast<gsize>(height) * 4;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map {};
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (gsize i = 0; i < size; i += 4) {
        // BGRx puts blue at the lowest address, so 0xFF0000 (red) is stored as 00 00 FF and then
        // the filler byte.
        map.data[i] = static_cast<guint8>(rgb & 0xFF);
        map.data[i + 1] = static_cast<guint8>((rgb >> 8) & 0xFF);
        map.data[i + 2] = static_cast<guint8>((rgb >> 16) & 0xFF);
        map.data[i + 3] = 0xFF;
    }
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = time;
    GST_BUFFER_DURATION(buffer) = length;
    return buffer;
}

// The last span in list order that has started wins, so the spans must be sorted by start time.
// With red from 0 and blue from 1000, 999 gives red and 1000 gives blue. A time before the first
// span takes the first colour, and an empty list gives black.
uint32_t colourAt(const ClipRecipe& clip, int32_t time)
{
    uint32_t rgb = clip.colours.empty() ? 0 : clip.colours.front().rgb;
    for (const ColourSpan& span : clip.colours) {
        if (span.from <= time)
            rgb = span.rgb;
    }
    return rgb;
}

} // namespace

bool makeClip(const std::string& path, const ClipRecipe& clip, std::string& error)
{
    gst_init(nullptr, nullptr);
    std::ostringstream description;
    // Whole pictures only: 2000 ms at 10 per second gives 20, while 1950 ms gives 19.
    const int frames = clip.duration * clip.framesPerSecond / 1000;
    description << "appsrc name=pictures format=time block=true caps=video/x-raw,format=BGRx,width=" << clip.width
                << ",height=" << clip.height << ",framerate=" << clip.framesPerSecond << "/1 ! videoconvert ! ";
    if (clip.vp8)
        description << "vp8enc deadline=1 keyframe-max-dist=10 ! webmmux name=mux ! ";
    else
        description << "jpegenc quality=95 ! matroskamux name=mux ! ";
    description << "filesink location=\"" << path << "\" ";
    if (clip.sound) {
        // 441 samples at 44.1 kHz: one buffer every 10 ms.
        description << "audiotestsrc wave=sine samplesperbuffer=441 num-buffers=" << clip.duration / 10
                    << " ! audioconvert ! ";
        description << (clip.vp8 ? "vorbisenc ! mux. " : "audio/x-raw,format=S16LE,channels=1,rate=44100 ! mux. ");
    }
    if (!clip.texts.empty())
        description << "appsrc name=texts format=time caps=text/x-raw,format=utf8 ! mux.subtitle_%u ";
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.str().c_str(), &parseError);
    // The parser can return a pipeline and still set an error, so either sign counts as failure
    // and each is released on its own.
    if (!pipeline || parseError) {
        error = parseError ? parseError->message : "no pipeline";
        if (parseError)
            g_error_free(parseError);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    GstElement* pictures = gst_bin_get_by_name(GST_BIN(pipeline), "pictures");
    // Null when the recipe has no texts, because the description then names no such source.
    GstElement* texts = gst_bin_get_by_name(GST_BIN(pipeline), "texts");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const GstClockTime frameLength = GST_SECOND / static_cast<GstClockTime>(clip.framesPerSecond);
    // The texts go in complete, with their end, before the pictures. The muxer waits for its
    // inputs to interleave them by time, and pushing pictures blocks once their queue is full, so
    // the other order could stall.
    if (texts) {
        for (const TextSpan& span : clip.texts) {
            // The buffer holds a copy of the text, and the push takes over the buffer, so nothing
            // is released here.
            GstBuffer* buffer = gst_buffer_new_memdup(span.text.data(), span.text.size());
            GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(span.from) * GST_MSECOND;
            GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(span.length) * GST_MSECOND;
            gst_app_src_push_buffer(GST_APP_SRC(texts), buffer);
        }
        gst_app_src_end_of_stream(GST_APP_SRC(texts));
    }
    for (int i = 0; i < frames; ++i) {
        const GstClockTime time = static_cast<GstClockTime>(i) * frameLength;
        // The stamp is cut to whole milliseconds for the colour choice. At 30 per second a picture
        // lasts 33333333 ns, so picture 30 falls at 999 ms and a span from 1000 first shows in
        // picture 31.
        gst_app_src_push_buffer(GST_APP_SRC(pictures),
            solidFrame(
                clip.width, clip.height, colourAt(clip, static_cast<int32_t>(time / GST_MSECOND)), time, frameLength));
    }
    gst_app_src_end_of_stream(GST_APP_SRC(pictures));
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool written = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!written && message) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        error = failure ? failure->message : "error";
        if (failure)
            g_error_free(failure);
    }
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // An element must be back in the null state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pictures);
    if (texts)
        gst_object_unref(texts);
    gst_object_unref(pipeline);
    return written;
}

namespace {

// Leaves the pipeline stopped but still owned by the caller, and fills in the error only when an
// error message ended the run.
bool runToEnd(GstElement* pipeline, std::string& error)
{
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!ended && message) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        error = failure ? failure->message : "error";
        if (failure)
            g_error_free(failure);
    }
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return ended;
}

} // namespace

bool makePatternClip(
    const std::string& path, int width, int height, int frames, int framesPerSecond, std::string& error)
{
    gst_init(nullptr, nullptr);
    std::ostringstream description;
    description << "videotestsrc pattern=smpte horizontal-speed=4 num-buffers=" << frames
                << " ! video/x-raw,width=" << width << ",height=" << height << ",framerate=" << framesPerSecond
                << "/1 ! videoconvert ! vp8enc deadline=1 ! webmmux ! filesink location=\"" << path << "\"";
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.str().c_str(), &parseError);
    if (!pipeline || parseError) {
        error = parseError ? parseError->message : "no pipeline";
        if (parseError)
            g_error_free(parseError);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    const bool written = runToEnd(pipeline, error);
    gst_object_unref(pipeline);
    return written;
}

// One channel beyond the tolerance is enough to fail. 0xFF0000 against 0xF01008 differs by 8, 16
// and 15 in blue, green and red, so it passes at 24 and fails at 15. Bits above the low 24 are
// ignored.
bool near(uint32_t rgb, uint32_t expected, int tolerance)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = static_cast<int>((rgb >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}

} // namespace movietest
