#include "gst_movie.h"
#include "movie_text.h"
#include "streaming_threads.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace gstengine {

namespace {

constexpr int64_t kNanosecondsPerMillisecond = 1000000;

int64_t nanoseconds(double milliseconds)
{
    return static_cast<int64_t>(std::llround(milliseconds * kNanosecondsPerMillisecond));
}

double millisecondsOf(GstClockTime time)
{
    return GST_CLOCK_TIME_IS_VALID(time) ? static_cast<double>(time) / kNanosecondsPerMillisecond : 0.0;
}

GstElement* make(const char* factory)
{
    return gst_element_factory_make(factory, nullptr);
}

// Whether sound goes to an audio device: not when VIMOX_MOVIE_AUDIO is
// "none" (the tests), nor when GStreamer's automatic audio sink finds no
// device and falls back to a fake sink. Probed once per process.
bool audioDevicePresent()
{
    static const bool present = [] {
        const char* setting = std::getenv("VIMOX_MOVIE_AUDIO");
        if (setting && std::strcmp(setting, "none") == 0)
            return false;
        GstElement* probe = make("autoaudiosink");
        if (!probe)
            return false;
        bool device = false;
        if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
            if (GObject* child = gst_child_proxy_get_child_by_index(GST_CHILD_PROXY(probe), 0)) {
                GstElementFactory* factory
                    = GST_IS_ELEMENT(child) ? gst_element_get_factory(GST_ELEMENT(child)) : nullptr;
                device = factory && std::strcmp(GST_OBJECT_NAME(factory), "fakesink") != 0;
                g_object_unref(child);
            }
        }
        gst_element_set_state(probe, GST_STATE_NULL);
        gst_object_unref(probe);
        return device;
    }();
    return present;
}

// The pad a ghost pad stands for, through ghost pads of ghost pads. Takes
// the reference to the pad and answers one to the result.
GstPad* targetOf(GstPad* pad)
{
    while (pad && GST_IS_GHOST_PAD(pad)) {
        GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(pad));
        gst_object_unref(pad);
        pad = target;
    }
    return pad;
}

bool madeBy(GstElement* element, const char* factory)
{
    GstElementFactory* made = gst_element_get_factory(element);
    return made && std::strcmp(GST_OBJECT_NAME(made), factory) == 0;
}

// Where the stream that reaches the sink enters the queue that runs it on
// a streaming thread of its own, or null. decodebin gives each stream of a
// demuxer a queue of a multiqueue, whose input for the stream is named as
// its output (sink_N for src_N); between that queue and the sink are only
// elements of one input and one output (a subtitle parser).
GstPad* queueEntryAbove(GstElement* sink)
{
    // Deeper than any chain decodebin builds after its queue.
    constexpr int kMostElements = 16;
    GstPad* input = gst_element_get_static_pad(sink, "sink");
    for (int depth = 0; input && depth < kMostElements; ++depth) {
        GstPad* output = targetOf(gst_pad_get_peer(input));
        gst_object_unref(input);
        input = nullptr;
        GstElement* element = output ? gst_pad_get_parent_element(output) : nullptr;
        GstPad* entry = nullptr;
        bool found = false;
        if (element && madeBy(element, "multiqueue")) {
            const std::string name = GST_OBJECT_NAME(output);
            if (name.rfind("src_", 0) == 0)
                entry = gst_element_get_static_pad(element, ("sink_" + name.substr(4)).c_str());
            found = true;
        } else if (element && (madeBy(element, "queue") || madeBy(element, "queue2"))) {
            entry = gst_element_get_static_pad(element, "sink");
            found = true;
        } else if (element) {
            GST_OBJECT_LOCK(element);
            if (element->numsinkpads == 1 && element->numsrcpads == 1)
                input = GST_PAD(gst_object_ref(element->sinkpads->data));
            GST_OBJECT_UNLOCK(element);
        }
        if (element)
            gst_object_unref(element);
        if (output)
            gst_object_unref(output);
        if (found)
            return entry;
    }
    if (input)
        gst_object_unref(input);
    return nullptr;
}

// The mark sent through the text stream, with its number.
constexpr const char* kTextMarkName = "vimox-text-mark";

bool isTextMark(GstMiniObject* object, uint32_t number)
{
    if (!GST_IS_EVENT(object) || GST_EVENT_TYPE(GST_EVENT(object)) != GST_EVENT_CUSTOM_DOWNSTREAM)
        return false;
    const GstStructure* fields = gst_event_get_structure(GST_EVENT(object));
    guint mark = 0;
    return fields && gst_structure_has_name(fields, kTextMarkName) && gst_structure_get_uint(fields, "mark", &mark)
        && mark == number;
}

std::string errorText(GstMessage* message)
{
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error && error->message ? error->message : "stream error";
    if (error)
        g_error_free(error);
    return text;
}

} // namespace

GstMovie* GstMovie::open(MovieSource source, int32_t timeoutMilliseconds, std::string& error)
{
    auto* movie = new GstMovie;
    movie->m_source = std::move(source);
    movie->m_timeout = timeoutMilliseconds;
    if (!movie->build(movie->m_source, error) || !movie->waitForPreroll(timeoutMilliseconds, error)) {
        delete movie;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(movie->m_streamsLock);
    if (movie->m_text)
        movie->m_textEntry = queueEntryAbove(GST_ELEMENT(movie->m_text));
    return movie;
}

GstMovie::~GstMovie()
{
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    if (m_textEntry)
        gst_object_unref(m_textEntry);
    if (m_current)
        gst_sample_unref(m_current);
    if (m_pending)
        gst_sample_unref(m_pending);
}

bool GstMovie::build(const MovieSource& source, std::string& error)
{
    m_pipeline = gst_pipeline_new(nullptr);
    if (m_pipeline)
        useMovieStreamingThreads(m_pipeline);
    GstElement* input = nullptr;
    if (!source.path.empty()) {
        input = make("filesrc");
        if (input)
            g_object_set(input, "location", source.path.c_str(), nullptr);
    } else if (!source.url.empty()) {
        input = make("souphttpsrc");
        if (input) {
            // The server gets as long to answer as the open waits in all.
            g_object_set(input, "location", source.url.c_str(), "timeout",
                std::max<guint>(1, static_cast<guint>(m_timeout / 1000)), nullptr);
        }
    } else {
        input = make("giostreamsrc");
        if (input) {
            GBytes* bytes = g_bytes_new(source.bytes.data(), source.bytes.size());
            GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
            g_object_set(input, "stream", stream, nullptr);
            g_object_unref(stream);
            g_bytes_unref(bytes);
        }
    }
    GstElement* decoder = make("decodebin");
    if (!m_pipeline || !input || !decoder) {
        error = "the GStreamer elements for this source are missing";
        if (input)
            gst_object_unref(input);
        if (decoder)
            gst_object_unref(decoder);
        return false;
    }
    gst_bin_add_many(GST_BIN(m_pipeline), input, decoder, nullptr);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(padAdded), this);
    if (!gst_element_link(input, decoder)) {
        error = "the source cannot feed the decoder";
        return false;
    }
    return true;
}

void GstMovie::padAdded(GstElement*, GstPad* pad, gpointer self)
{
    static_cast<GstMovie*>(self)->addStream(pad);
}

// Runs on a streaming thread while the pipeline prerolls.
void GstMovie::addStream(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const std::string kind
        = caps && gst_caps_get_size(caps) ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
    if (caps)
        gst_caps_unref(caps);
    std::lock_guard<std::mutex> lock(m_streamsLock);
    GstElement* sink = nullptr;
    if (kind.rfind("video/", 0) == 0) {
        m_tracks.push_back(vxMediaType("vide"));
        if (!m_video) {
            static const char* const chain[] = { "videoconvert", "appsink" };
            sink = addChain(chain, std::size(chain), pad);
            if (sink) {
                GstCaps* wanted = gst_caps_from_string("video/x-raw,format=BGRx");
                // Two pictures ahead keep the decoder busy while the field
                // shows one; the decoder waits for the field beyond that.
                g_object_set(sink, "caps", wanted, "max-buffers", 2u, "drop", FALSE, "sync", FALSE,
                    "enable-last-sample", FALSE, nullptr);
                gst_caps_unref(wanted);
                m_video = GST_APP_SINK(sink);
            }
            return;
        }
    } else if (kind.rfind("audio/", 0) == 0) {
        m_tracks.push_back(vxMediaType("soun"));
        if (!m_volumeElement) {
            // With a device, sound plays in real time at normal speed while
            // the pictures follow the field's clock (which runs in real
            // time then too). Without one it is decoded and dropped as fast
            // as the pictures need the stream to move.
            static const char* const toDevice[] = { "audioconvert", "audioresample", "volume", "autoaudiosink" };
            static const char* const dropped[] = { "audioconvert", "audioresample", "volume", "fakesink" };
            const bool device = audioDevicePresent();
            sink = device ? addChain(toDevice, std::size(toDevice), pad) : addChain(dropped, std::size(dropped), pad);
            if (sink && device)
                m_audioDevice = sink;
            else if (sink)
                g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            return;
        }
    } else if (kind.rfind("text/", 0) == 0) {
        m_tracks.push_back(vxMediaType("text"));
        if (!m_text) {
            static const char* const chain[] = { "appsink" };
            sink = addChain(chain, std::size(chain), pad);
            if (sink) {
                // Text samples are few: they queue without limit until the
                // movie's time reaches them.
                g_object_set(sink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
                m_text = GST_APP_SINK(sink);
            }
            return;
        }
    }
    // A stream the movie does not show still flows, so that the others do.
    static const char* const drop[] = { "fakesink" };
    if (GstElement* ignored = addChain(drop, std::size(drop), pad))
        g_object_set(ignored, "sync", FALSE, "async", FALSE, nullptr);
}

// Adds the elements after the pad, linked in order, and answers the last.
GstElement* GstMovie::addChain(const char* const* factories, size_t count, GstPad* pad)
{
    std::vector<GstElement*> elements;
    for (size_t i = 0; i < count; ++i) {
        GstElement* element = make(factories[i]);
        if (!element) {
            for (GstElement* made : elements)
                gst_object_unref(made);
            m_linkError = std::string("the GStreamer element ") + factories[i] + " is missing";
            return nullptr;
        }
        elements.push_back(element);
    }
    for (GstElement* element : elements)
        gst_bin_add(GST_BIN(m_pipeline), element);
    for (size_t i = 0; i + 1 < elements.size(); ++i)
        gst_element_link(elements[i], elements[i + 1]);
    for (size_t i = 0; i < elements.size(); ++i) {
        if (std::string(factories[i]) == "volume")
            m_volumeElement = elements[i];
        gst_element_sync_state_with_parent(elements[i]);
    }
    GstPad* input = gst_element_get_static_pad(elements.front(), "sink");
    if (gst_pad_link(pad, input) != GST_PAD_LINK_OK)
        m_linkError = "a stream of the movie cannot be decoded";
    gst_object_unref(input);
    return elements.back();
}

bool GstMovie::waitForPreroll(int32_t timeoutMilliseconds, std::string& error)
{
    if (gst_element_set_state(m_pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        // The reason is on the bus.
        timeoutMilliseconds = 0;
    }
    GstBus* bus = gst_element_get_bus(m_pipeline);
    bool ready = false;
    const gint64 deadline = g_get_monotonic_time() + int64_t { timeoutMilliseconds } * 1000;
    for (;;) {
        const gint64 left = std::max<gint64>(0, deadline - g_get_monotonic_time());
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, left * 1000, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE));
        if (!message) {
            error = timeoutMilliseconds ? "the movie did not arrive in time" : "the movie cannot be played";
            break;
        }
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            error = errorText(message);
            gst_message_unref(message);
            break;
        }
        const bool mine = GST_MESSAGE_SRC(message) == GST_OBJECT(m_pipeline);
        gst_message_unref(message);
        if (mine) {
            ready = true;
            break;
        }
    }
    gst_object_unref(bus);
    if (!ready)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_streamsLock);
        if (!m_linkError.empty()) {
            error = m_linkError;
            return false;
        }
        if (!m_video && !m_volumeElement) {
            error = "the movie has neither pictures nor sound";
            return false;
        }
    }
    gint64 length = 0;
    if (gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &length) && length > 0)
        m_duration = static_cast<int32_t>(std::min<gint64>(length / kNanosecondsPerMillisecond, INT32_MAX));
    if (m_video) {
        // At the very end of the stream there is no picture to preroll:
        // the last one shown stays.
        if (GstSample* picture = gst_app_sink_try_pull_preroll(m_video, 0)) {
            if (m_current)
                gst_sample_unref(m_current);
            m_current = picture;
            GstStructure* format = gst_caps_get_structure(gst_sample_get_caps(m_current), 0);
            gst_structure_get_int(format, "width", &m_width);
            gst_structure_get_int(format, "height", &m_height);
            int numerator = 0;
            int denominator = 0;
            if (gst_structure_get_fraction(format, "framerate", &numerator, &denominator) && numerator > 0)
                m_frameDuration = std::max(1, static_cast<int32_t>(1000LL * denominator / numerator));
        }
    }
    return true;
}

std::vector<uint8_t> GstMovie::bytes() const
{
    if (!m_source.path.empty()) {
        std::ifstream file(m_source.path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return m_source.bytes;
}

// Moves to the time, standing, and takes its picture. The pipeline is
// paused; playing forwards starts it again.
bool GstMovie::seek(double time)
{
    time = std::clamp(time, 0.0, static_cast<double>(std::max(m_duration, 0)));
    // A playing pipeline prerolls again as it pauses: that must be over,
    // and its messages gone, before the seek's own preroll is awaited.
    pauseStreaming();
    GstBus* bus = gst_element_get_bus(m_pipeline);
    while (GstMessage* stale = gst_bus_pop(bus))
        gst_message_unref(stale);
    gst_object_unref(bus);
    m_streaming = false;
    m_ended = false;
    ++m_moves;
    if (m_pending) {
        gst_sample_unref(m_pending);
        m_pending = nullptr;
    }
    m_texts.clear();
    m_lastText = {};
    m_textFrom = time;
    m_textReached = 0;
    m_textEnded = false;
    m_time = time;
    // The end itself has no picture: the last one is a frame before it.
    const double target = m_duration > 0 ? std::min(time, std::max(0.0, m_duration - m_frameDuration / 2.0)) : time;
    const bool sought = gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), nanoseconds(target));
    std::string ignored;
    if (!sought || !waitForPreroll(m_timeout, ignored))
        return false;
    // The text samples that came with the preroll: one the time falls in
    // is drawn into the picture that stands.
    drainText();
    if (m_video && m_current) {
        m_lastFrameEnd = millisecondsOf(GST_BUFFER_PTS(gst_sample_get_buffer(m_current))) + m_frameDuration;
        showCurrent();
    }
    return true;
}

void GstMovie::setCurrentTime(int32_t time)
{
    const int32_t rate = m_rate;
    m_rate = 0;
    seek(time);
    if (rate)
        play(rate);
}

void GstMovie::play(int32_t rate)
{
    ++m_moves;
    if (m_audioDevice) {
        // The device plays sound only at normal speed forwards; at other
        // rates it is silent and does not hold the stream back.
        const bool normal = rate == 0 || rate == 65536;
        g_object_set(m_audioDevice, "sync", normal ? TRUE : FALSE, nullptr);
        if (m_volumeElement)
            g_object_set(m_volumeElement, "volume", normal ? m_volume / 256.0 : 0.0, nullptr);
    }
    if (rate == 0) {
        pauseStreaming();
        m_rate = 0;
        return;
    }
    // Play at the end starts again from the beginning (and backwards at the
    // beginning from the end).
    if (rate > 0 && m_duration > 0 && m_time >= m_duration)
        seek(0);
    else if (rate < 0 && m_time <= 0)
        seek(m_duration);
    m_rate = rate;
    if (rate > 0 && !m_streaming) {
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
        m_streaming = true;
    } else if (rate < 0) {
        pauseStreaming();
    }
}

void GstMovie::pauseStreaming()
{
    // The wait is for the preroll that pausing starts: a seek made next
    // would otherwise take its messages for those of its own preroll, and
    // show the picture from before the seek.
    if (!m_streaming)
        return;
    gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    gst_element_get_state(m_pipeline, nullptr, nullptr, int64_t { m_timeout } * kNanosecondsPerMillisecond);
    m_streaming = false;
}

void GstMovie::step(int32_t direction)
{
    play(0);
    seek(m_time + static_cast<double>(direction) * m_frameDuration);
}

void GstMovie::setLoop(bool loop, bool palindrome)
{
    m_loop = loop;
    m_palindrome = loop && palindrome;
}

void GstMovie::setVolume(int32_t level)
{
    m_volume = std::clamp(level, 0, 256);
    const bool silent = m_audioDevice && m_rate != 0 && m_rate != 65536;
    if (m_volumeElement && !silent)
        g_object_set(m_volumeElement, "volume", m_volume / 256.0, nullptr);
}

void GstMovie::setFrameCallback(VxMovieFrameCallback callback, void* context)
{
    m_frameCallback = callback;
    m_frameContext = context;
    showCurrent();
}

void GstMovie::setTextCallback(VxMovieTextCallback callback, void* context)
{
    m_textCallback = callback;
    m_textContext = context;
}

void GstMovie::enableText(bool on)
{
    m_textEnabled = on;
    refreshText();
}

void GstMovie::addTextTrack()
{
    std::lock_guard<std::mutex> lock(m_streamsLock);
    m_tracks.push_back(vxMediaType("text"));
}

void GstMovie::removeTextTracks()
{
    {
        std::lock_guard<std::mutex> lock(m_streamsLock);
        std::erase(m_tracks, vxMediaType("text"));
    }
    m_textDisposed = true;
    m_texts.clear();
    m_lastText = {};
    refreshText();
}

// The text sample the movie's time falls in, the latest that began, while
// the text tracks are shown.
const GstMovie::TextSample* GstMovie::shownSample() const
{
    if (!m_textEnabled || m_textDisposed)
        return nullptr;
    const TextSample* shown = m_lastText.time <= m_time && m_time < m_lastText.end ? &m_lastText : nullptr;
    for (const TextSample& sample : m_texts) {
        if (sample.time > m_time)
            break;
        if (m_time < sample.end)
            shown = &sample;
    }
    return shown;
}

void GstMovie::refreshText()
{
    const TextSample* shown = shownSample();
    if ((shown ? shown->text : std::string()) != m_handedText)
        showCurrent();
}

void GstMovie::showCurrent()
{
    if (!m_frameCallback || !m_current)
        return;
    GstBuffer* buffer = gst_sample_get_buffer(m_current);
    GstMapInfo map {};
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    const size_t needed = static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4;
    if (m_width > 0 && m_height > 0 && map.size >= needed) {
        VxMovieFrame frame { m_width, m_height, m_width * 4, map.data,
            static_cast<int32_t>(millisecondsOf(GST_BUFFER_PTS(buffer))) };
        // The decoded picture stays as it is: a text is drawn into a copy.
        const TextSample* shown = shownSample();
        m_handedText = shown ? shown->text : std::string();
        if (shown && !shown->text.empty()) {
            m_composed.assign(map.data, map.data + needed);
            drawMovieText(m_composed.data(), m_width, m_height, m_width * 4, shown->text, shown->markup);
            frame.pixels = m_composed.data();
        }
        m_frameCallback(m_frameContext, &frame);
    }
    gst_buffer_unmap(buffer, &map);
}

// Pulls pictures until the next one is not yet due at the time; the last
// due one becomes current. True when it changed: the caller shows it.
bool GstMovie::pullTo(double time)
{
    bool changed = false;
    for (;;) {
        if (m_pending) {
            GstBuffer* buffer = gst_sample_get_buffer(m_pending);
            const double start = millisecondsOf(GST_BUFFER_PTS(buffer));
            if (start > time)
                break;
            if (m_current)
                gst_sample_unref(m_current);
            m_current = m_pending;
            m_pending = nullptr;
            const GstClockTime length = GST_BUFFER_DURATION(buffer);
            m_lastFrameEnd = start + (GST_CLOCK_TIME_IS_VALID(length) ? millisecondsOf(length) : m_frameDuration);
            changed = true;
            continue;
        }
        if (m_ended)
            break;
        // The decoder runs ahead on its own threads: the wait ends with a
        // picture, the end of the stream, or the time-out of a stalled one.
        m_pending = gst_app_sink_try_pull_sample(m_video, int64_t { m_timeout } * kNanosecondsPerMillisecond);
        if (!m_pending)
            m_ended = true;
    }
    return changed;
}

void GstMovie::drainText()
{
    if (!m_text)
        return;
    while (GstMiniObject* object = gst_app_sink_try_pull_object(m_text, 0))
        takeTextObject(object);
    if (gst_app_sink_is_eos(m_text))
        m_textEnded = true;
}

// The text stream runs on a streaming thread of its own and may lag behind
// the pictures. Unless its samples or gap events have already passed the
// time, a mark goes into the stream where it enters its queue, behind
// everything the demuxer has given it, and the samples are taken until the
// mark comes out of the sink; when the stream has ended there, the end
// comes out after the rest instead. The picture after the time has been
// pulled by then, so the demuxer has given the text stream every sample
// that lies before that picture in the file. The wait is on the stream,
// bounded by the movie's time-out like the picture pulls; a stream that
// brings neither back by then is not waited for again until the next
// seek. Only a streaming pipeline is waited for: a standing one holds its
// text stream until it plays.
void GstMovie::awaitText(double time)
{
    drainText();
    // The samples of a disposed text track are dropped unseen: none is
    // waited for.
    if (!m_text || !m_textEntry || !m_streaming || m_textEnded || m_textDisposed || m_textReached > time)
        return;
    const uint32_t mark = ++m_textMark;
    GstEvent* event = gst_event_new_custom(
        GST_EVENT_CUSTOM_DOWNSTREAM, gst_structure_new(kTextMarkName, "mark", G_TYPE_UINT, mark, nullptr));
    // Refused once the stream has ended there (or while it is flushed).
    const bool marked = gst_pad_send_event(m_textEntry, event);
    if (!marked && !GST_PAD_IS_EOS(m_textEntry))
        return;
    const gint64 deadline = g_get_monotonic_time() + int64_t { m_timeout } * 1000;
    for (;;) {
        const gint64 left = deadline - g_get_monotonic_time();
        // Null at the end of the stream, or at the time-out.
        GstMiniObject* object = left > 0 ? gst_app_sink_try_pull_object(m_text, left * 1000) : nullptr;
        if (!object)
            break;
        if (marked && isTextMark(object, mark)) {
            gst_mini_object_unref(object);
            return;
        }
        takeTextObject(object);
    }
    m_textEnded = true;
}

// A sample becomes a text sample; a gap event tells that no sample begins
// before its end. Anything else (a mark that came too late, the stream's
// other events) is dropped. Takes the object.
void GstMovie::takeTextObject(GstMiniObject* object)
{
    if (GST_IS_EVENT(object) && GST_EVENT_TYPE(GST_EVENT(object)) == GST_EVENT_GAP) {
        GstClockTime start = GST_CLOCK_TIME_NONE;
        GstClockTime length = GST_CLOCK_TIME_NONE;
        gst_event_parse_gap(GST_EVENT(object), &start, &length);
        if (GST_CLOCK_TIME_IS_VALID(start)) {
            const double end = millisecondsOf(start) + (GST_CLOCK_TIME_IS_VALID(length) ? millisecondsOf(length) : 0);
            m_textReached = std::max(m_textReached, end);
        }
    } else if (GST_IS_SAMPLE(object)) {
        GstSample* sample = GST_SAMPLE(object);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (buffer)
            m_textReached = std::max(m_textReached, millisecondsOf(GST_BUFFER_PTS(buffer)));
        GstMapInfo map {};
        // The samples of a disposed text track are dropped.
        if (!m_textDisposed && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            TextSample text;
            text.text.assign(reinterpret_cast<const char*>(map.data), map.size);
            while (!text.text.empty() && text.text.back() == '\0')
                text.text.pop_back();
            text.time = millisecondsOf(GST_BUFFER_PTS(buffer));
            // A sample without a length shows until the next one.
            const GstClockTime length = GST_BUFFER_DURATION(buffer);
            text.end = GST_CLOCK_TIME_IS_VALID(length) ? text.time + millisecondsOf(length) : HUGE_VAL;
            // A sample ends where the next begins.
            TextSample& before = m_texts.empty() ? m_lastText : m_texts.back();
            if (before.time <= text.time)
                before.end = std::min(before.end, text.time);
            GstCaps* caps = gst_sample_get_caps(sample);
            const GstStructure* format = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
            const char* kind = format ? gst_structure_get_string(format, "format") : nullptr;
            text.markup = kind && std::strcmp(kind, "pango-markup") == 0;
            m_texts.push_back(std::move(text));
            gst_buffer_unmap(buffer, &map);
        }
    }
    gst_mini_object_unref(object);
}

// Raises the text samples that became current up to the time, in order.
// The callback's handler may do anything with the movie: dispose of it
// (false: nothing of the movie may be touched any more), or move it (its
// own state holds then, and samples left from before the move are not
// raised); the sample raised is taken off the queue before the call.
bool GstMovie::fireText(double to)
{
    const std::weak_ptr<int> alive = m_alive;
    const uint64_t moves = m_moves;
    while (!m_texts.empty() && m_texts.front().time <= to) {
        m_lastText = std::move(m_texts.front());
        m_texts.pop_front();
        if (m_lastText.time >= m_textFrom && m_textCallback && m_textEnabled && !m_textDisposed) {
            const std::string text = plainMovieText(m_lastText.text, m_lastText.markup);
            m_textCallback(m_textContext, text.c_str(), static_cast<int32_t>(text.size()));
            if (alive.expired())
                return false;
            if (m_moves != moves)
                return true;
        }
    }
    return true;
}

void GstMovie::finishRound(int32_t& state)
{
    if (m_loop && m_palindrome) {
        // The round turns: backwards from the end, forwards from the start.
        const int32_t rate = -m_rate;
        const double over = m_rate > 0 ? m_time - m_duration : -m_time;
        seek(m_rate > 0 ? m_duration : 0);
        m_rate = rate;
        if (rate > 0) {
            play(rate);
            m_time = over;
            if (pullTo(m_time))
                showCurrent();
        } else if (over > 0) {
            seek(m_duration - over);
        }
        return;
    }
    if (m_loop) {
        const int32_t rate = m_rate;
        const double over
            = rate > 0 ? std::fmod(std::max(0.0, m_time - std::max(m_duration, 1)), std::max(m_duration, 1)) : 0.0;
        m_rate = 0;
        seek(rate > 0 ? 0 : m_duration);
        m_rate = rate;
        if (rate > 0) {
            play(rate);
            m_time = over;
            if (pullTo(m_time))
                showCurrent();
        }
        return;
    }
    // Forwards the movie stands at its end (or where its pictures ran
    // out), backwards at its beginning.
    const int32_t rate = m_rate;
    play(0);
    if (rate > 0) {
        m_time = std::max<double>(m_duration, 0);
        if (m_video && m_ended && m_lastFrameEnd < m_time)
            m_time = m_lastFrameEnd;
    } else {
        seek(0);
    }
    state |= kVxMovieAtEnd;
}

int32_t GstMovie::task(int32_t milliseconds)
{
    // Errors while playing end the movie where it stands; other messages
    // are dropped so that the bus stays empty however long the movie plays.
    GstBus* bus = gst_element_get_bus(m_pipeline);
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        m_ended = true;
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    int32_t state = 0;
    if (m_rate == 0)
        return m_duration > 0 && m_time >= m_duration ? kVxMovieAtEnd : 0;
    const double step = static_cast<double>(milliseconds) * m_rate / 65536.0;
    m_time += step;
    if (m_rate > 0) {
        const bool newPicture = m_video && pullTo(m_time);
        awaitText(m_time);
        // The picture goes to the field with the text current at the time,
        // then the samples that became current are raised.
        if (newPicture)
            showCurrent();
        else
            refreshText();
        const uint64_t moves = m_moves;
        if (!fireText(m_time))
            return 0;
        // A handler that moved the movie decided where it goes on from.
        if (m_moves != moves)
            return m_rate != 0 ? kVxMoviePlaying : 0;
        const bool pastDuration = m_duration > 0 && m_time >= m_duration;
        const bool outOfPictures = m_ended && !m_pending && (!m_video || m_time >= m_lastFrameEnd);
        if (pastDuration || outOfPictures)
            finishRound(state);
    } else if (m_time <= 0) {
        finishRound(state);
    } else {
        const int32_t rate = m_rate;
        seek(m_time);
        m_rate = rate;
    }
    if (m_rate != 0)
        state |= kVxMoviePlaying;
    return state;
}

} // namespace gstengine
