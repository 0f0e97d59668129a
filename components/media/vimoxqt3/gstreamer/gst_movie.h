#pragma once

// One movie of the GStreamer engine: a pipeline of a source (file, HTTP
// or memory), decodebin, and per stream an app sink for pictures (BGRx),
// an app sink for text samples, and audio through a volume to the audio
// device or a fake sink. The pictures never wait for a clock: their sink
// takes buffers as fast as the engine pulls them, and the movie's time
// moves only when the field's clock says so (task), so a movie plays the
// same under a test's manual clock as in real time. The text sample that
// the movie's time falls in is drawn by the engine into the picture it
// hands to the field, at the same moment as it is raised: the text and
// the pictures come on separate streams, and a text overlay in the
// pipeline would either hold the first picture until the first text
// arrived or draw a text only when it came before its picture.
//
// The text stream runs on a streaming thread of its own, which may fall
// behind the pictures: before the movie's time moves on, the engine takes
// every text sample up to that time, waiting on the text stream itself
// (see awaitText), so what is raised and drawn depends only on the
// movie's time, never on how the threads were scheduled.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "movie_engine.h"

namespace gstengine {

// Where a movie comes from.
struct MovieSource {
    std::string path; // a file
    std::string url; // an http or https URL
    std::vector<uint8_t> bytes; // the movie's bytes
};

class GstMovie {
public:
    // The movie ready at its first picture, or null with the reason in
    // error. Waits for the pipeline at most timeoutMilliseconds.
    static GstMovie* open(MovieSource source, int32_t timeoutMilliseconds, std::string& error);
    ~GstMovie();
    GstMovie(const GstMovie&) = delete;
    GstMovie& operator=(const GstMovie&) = delete;

    // Times are in milliseconds: the time scale is 1000.
    static constexpr int32_t kTimeScale = 1000;
    int32_t duration() const { return m_duration; }
    int32_t currentTime() const { return static_cast<int32_t>(m_time); }
    void setCurrentTime(int32_t time);
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    const std::vector<uint32_t>& tracks() const { return m_tracks; }
    // The file's or the data's bytes (none for a URL).
    std::vector<uint8_t> bytes() const;

    int32_t preferredRate() const { return m_preferredRate; }
    void setPreferredRate(int32_t rate) { m_preferredRate = rate; }
    int32_t rate() const { return m_rate; }
    // Plays at the rate (65536 normal, negative backwards), 0 pauses.
    void play(int32_t rate);
    void stop() { play(0); }
    // One picture forwards (1) or backwards (-1), standing.
    void step(int32_t direction);
    int32_t task(int32_t milliseconds);
    void setLoop(bool loop, bool palindrome);
    // Sound level 0 to 256 (full).
    void setVolume(int32_t level);
    int32_t volume() const { return m_volume; }

    void setFrameCallback(VxMovieFrameCallback callback, void* context);
    void setTextCallback(VxMovieTextCallback callback, void* context);
    // Shows or hides the text tracks: their samples are drawn and raised
    // only while shown.
    void enableText(bool on);
    // Adds a text track of the movie's own, empty: nothing gives it
    // samples, so it draws and raises nothing.
    void addTextTrack();
    // Disposes every text track, the stream's and the added ones: the
    // stream's samples are neither drawn nor raised any more.
    void removeTextTracks();

private:
    GstMovie() = default;
    bool build(const MovieSource& source, std::string& error);
    bool waitForPreroll(int32_t timeoutMilliseconds, std::string& error);
    static void padAdded(GstElement* decoder, GstPad* pad, gpointer self);
    void addStream(GstPad* pad);
    GstElement* addChain(const char* const* factories, size_t count, GstPad* pad);
    bool seek(double time);
    // Pauses a streaming pipeline and waits until it has prerolled again.
    void pauseStreaming();
    void showSample(GstSample* sample);
    void showCurrent();
    // Hands the picture again when the text to draw into it changed.
    void refreshText();
    bool pullTo(double time);
    // The text stream's samples: drainText takes what has arrived,
    // awaitText waits until every sample that begins by the time has.
    void drainText();
    void awaitText(double time);
    void takeTextObject(GstMiniObject* object);
    // Raises the samples that became current by the time; false when a
    // handler of the callback disposed of the movie.
    bool fireText(double to);
    void finishRound(int32_t& state);

    GstElement* m_pipeline = nullptr;
    GstAppSink* m_video = nullptr;
    GstAppSink* m_text = nullptr;
    // Where the text stream enters the queue that gives it a streaming
    // thread of its own (null when it has none): a mark sent in there
    // comes out of the text sink after everything that went in before it.
    GstPad* m_textEntry = nullptr;
    uint32_t m_textMark = 0; // the number of the last mark sent
    GstElement* m_volumeElement = nullptr;
    GstElement* m_audioDevice = nullptr; // the audio device's sink, when sound plays on one
    // Filled on streaming threads as decodebin finds streams.
    std::mutex m_streamsLock;
    std::vector<uint32_t> m_tracks;
    std::string m_linkError;

    MovieSource m_source;
    int32_t m_timeout = 10000;
    int32_t m_duration = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_frameDuration = 40;
    double m_time = 0;
    int32_t m_preferredRate = 65536;
    int32_t m_rate = 0;
    int32_t m_volume = 256;
    bool m_loop = false;
    bool m_palindrome = false;
    bool m_textEnabled = true;
    bool m_streaming = false; // the pipeline is PLAYING and pictures are pulled in order
    bool m_ended = false; // the picture stream ran out
    GstSample* m_current = nullptr;
    GstSample* m_pending = nullptr; // pulled, not yet due
    double m_lastFrameEnd = 0;
    struct TextSample {
        double time = 0;
        double end = 0; // the sample shows from time until end
        std::string text; // as the stream gives it, for drawing
        bool markup = false;
    };
    // The sample the movie's time falls in, the latest that began, while
    // the text tracks are shown; null when none.
    const TextSample* shownSample() const;
    std::deque<TextSample> m_texts; // drained, not yet current
    TextSample m_lastText; // the last one that became current
    double m_textFrom = 0; // text samples before this time have been raised
    // Every text sample that begins before this time has been taken (from
    // the samples' times and the stream's gap events).
    double m_textReached = 0;
    bool m_textEnded = false; // the text stream has ended
    // Counts the seeks and rate changes: a text callback's handler that
    // moves the movie ends the work of the task that raised it.
    uint64_t m_moves = 0;
    // Expires with the movie: a text callback's handler may dispose of it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    bool m_textDisposed = false; // the stream's text track is gone
    std::string m_handedText; // the text drawn into the last picture handed
    std::vector<uint8_t> m_composed; // that picture, when it has text

    VxMovieFrameCallback m_frameCallback = nullptr;
    void* m_frameContext = nullptr;
    VxMovieTextCallback m_textCallback = nullptr;
    void* m_textContext = nullptr;
};

} // namespace gstengine
