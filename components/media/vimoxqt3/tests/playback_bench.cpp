// Playing 300 pictures of a 640 x 480 VP8 clip (GStreamer's scrolling test
// pattern, 30 per second, made once by GStreamer) in the movie field,
// beside the same decoding pipeline into a fake sink (GStreamer alone).
//
// Ours: the field loads the file, plays, and the manual clock moves on a
// picture's time at a time; each step fires the play timer, which pulls
// the picture, copies it and draws it with the bar into the child window.
// The peer: filesrc, decodebin, videoconvert to BGRx, fake sink unsynced.
// Both include opening and the first picture.
//
// play_vs_gstreamer times the two in alternating order: "ours_ms",
// "gstreamer_ms" and "ratio" (the medians; the goal is 1.3 or less).
// loop_memory plays the clip looping for 60 rounds (10 minutes of movie)
// and gives the growth of the resident set from the end of round 2 to the
// end of round 30 ("rss_growth_kib") and from there to round 60
// ("rss_growth_later_kib"), which stays flat when a round leaves nothing
// behind.

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "component_host.h"
#include "movie_test_support.h"
#include "test_movies.h"
#include "vx/clock.h"
#include "vx/data_folder.h"

using componenthost::HostedField;
using componenthost::HostSession;
using componenthost::widen;

namespace {

constexpr int kFrames = 300;
constexpr int kRate = 30;

const std::string& clip()
{
    static const std::string path = [] {
        std::string file = movietest::userFolder() + "/bench_640x480.webm";
        std::string error;
        if (!movietest::makePatternClip(file, 640, 480, kFrames, kRate, error))
            std::fprintf(stderr, "clip: %s\n", error.c_str());
        return file;
    }();
    return path;
}

double milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Steps the clock to each picture's time in turn (rounded up to whole
// milliseconds, so the picture is due) and lets the field play it.
void playPictures(HostSession& session, int pictures)
{
    int64_t elapsed = 0;
    for (int k = 1; k <= pictures; ++k) {
        const int64_t target = (int64_t { k } * 1000 + kRate - 1) / kRate;
        vxClockAdvance(static_cast<DWORD>(target - elapsed));
        elapsed = target;
        session.pump();
    }
}

double ours()
{
    HostSession session { 660, 520 };
    HostedField field(session, "VIMOXQT3", "MoviePlayer Control", 1);
    field.create(0, 0, 640, 496);
    session.pump();
    const auto start = std::chrono::steady_clock::now();
    field.setProperty(1, widen(clip()));
    field.setProperty(23, qlong { 1 });
    session.pump();
    playPictures(session, kFrames - 1);
    const auto end = std::chrono::steady_clock::now();
    if (movietest::hundredthsOf(field, 16) < (kFrames - 1) * 100 / kRate)
        std::fprintf(stderr, "the field did not reach the last picture\n");
    return milliseconds(end - start);
}

double peer()
{
    const std::string description = "filesrc location=\"" + clip()
        + "\" ! decodebin ! videoconvert ! video/x-raw,format=BGRx ! fakesink sync=false";
    const auto start = std::chrono::steady_clock::now();
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    const auto end = std::chrono::steady_clock::now();
    return milliseconds(end - start);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long residentKib()
{
    std::ifstream status("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    status >> pages >> resident;
    return resident * 4;
}

struct Setup {
    Setup()
    {
        gst_init(nullptr, nullptr);
        // Sound to a device would hold the stream to real time.
        setenv("VIMOX_MOVIE_AUDIO", "none", 1);
        vxClockSetManual(100000, 0);
        clip();
    }
};

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void play_vs_gstreamer(benchmark::State& state)
{
    static Setup setup;
    std::vector<double> ourTimes;
    std::vector<double> peerTimes;
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            ourTimes.push_back(ours());
            peerTimes.push_back(peer());
        } else {
            peerTimes.push_back(peer());
            ourTimes.push_back(ours());
        }
        oursFirst = !oursFirst;
    }
    state.counters["ours_ms"] = median(ourTimes);
    state.counters["gstreamer_ms"] = median(peerTimes);
    state.counters["ratio"] = median(ourTimes) / median(peerTimes);
}

// NOLINTNEXTLINE(readability-identifier-naming): the case's registered name, kept for bench-compare
void loop_memory(benchmark::State& state)
{
    static Setup setup;
    for (auto _ : state) {
        HostSession session { 660, 520 };
        HostedField field(session, "VIMOXQT3", "MoviePlayer Control", 1);
        field.create(0, 0, 640, 496);
        field.setProperty(1, widen(clip()));
        field.setProperty(3, qlong { 1 });
        field.setProperty(23, qlong { 1 });
        long atRound[61] = {};
        for (int round = 1; round <= 60; ++round) {
            playPictures(session, kFrames);
            atRound[round] = residentKib();
        }
        state.counters["rss_growth_kib"] = static_cast<double>(atRound[30] - atRound[2]);
        state.counters["rss_growth_later_kib"] = static_cast<double>(atRound[60] - atRound[30]);
    }
}

} // namespace

BENCHMARK(play_vs_gstreamer)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(loop_memory)->Iterations(1)->Unit(benchmark::kMillisecond);
