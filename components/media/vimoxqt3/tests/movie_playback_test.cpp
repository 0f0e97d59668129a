// The movie field over the system's GStreamer engine (QuickTime.so beside
// the program), through the runtime's real loader and the component test
// host. The movies are made by GStreamer when the program starts: red
// pictures for the first second and blue ones for the next, a tone, and
// the text "Hello" from 0.5 to 1 s. Time moves only by the platform's
// manual clock: the field's play timer moves the movie on by the clock.

#include <glib.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "component_host.h"
#include "movie_field.h"
#include "movie_test_support.h"
#include "test_movies.h"
#include "vx/clock.h"
#include "vx/data_folder.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

#include "testsupport/input_queue.h"
#include "testsupport/silent_peer.h"

using componenthost::HostedField;
using componenthost::HostSession;
using componenthost::widen;
using movietest::near;

namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBarFace = 0xD4D0C8;
constexpr uint32_t kBlack = 0x000000;

// Property ids.
constexpr qlong kMovieFile = 1;
constexpr qlong kLoop = 3;
constexpr qlong kDuration = 8;
constexpr qlong kTrackCount = 10;
constexpr qlong kPreferredRate = 11;
constexpr qlong kPlayRate = 12;
constexpr qlong kCurrentTime = 16;
constexpr qlong kScaling = 18;
constexpr qlong kSuppressControls = 20;
constexpr qlong kMovieLoaded = 21;
constexpr qlong kTracks = 22;
constexpr qlong kAction = 23;
constexpr qlong kMovieUrl = 24;
constexpr qlong kHasTextTrack = 25;
constexpr qlong kShowTextTrack = 26;

// The 160 x 120 clip in a 200 x 160 field: the bar is rows 120 to 135; its
// button's middle (8, 128) is black while the movie stands (the play
// triangle) and bar-coloured while it plays (between the pause bars). The
// time track runs from x 18 to 94; its thumb is 4 pixels wide.
constexpr int kBarMiddle = 128;
constexpr int kThumbAtStart = 19;
constexpr int kThumbAtOneSecond = 55;

std::string clipPath()
{
    return movietest::userFolder() + "/colours.mkv";
}

std::string largeClipPath()
{
    return movietest::userFolder() + "/large.mkv";
}

std::string subtitledClipPath()
{
    return movietest::userFolder() + "/subtitled.mkv";
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// An HTTP server on a free loopback port, run on its own thread.
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // The first request is answered only once the accept loop runs.
        httplib::Client probe("127.0.0.1", m_port);
        EXPECT_TRUE(probe.Get("/ready")) << "loopback server never answered";
    }
    ~LoopbackServer()
    {
        m_server.stop();
        m_thread.join();
    }
    httplib::Server& server() { return m_server; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A loopback port on which nothing listens.
int closedPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool named = bind(socket, reinterpret_cast<sockaddr*>(&address), length) == 0
        && getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(socket);
    EXPECT_TRUE(named) << "no loopback port to close";
    return ntohs(address.sin_port);
}

class MoviePlaybackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The pipelines that make the test's clips stream on GStreamer's
        // own task pool, whose threads go back to GLib's shared pools,
        // where a thread left idle ends on its own some seconds later; one
        // that ends while the leak checker scans the threads at exit brings
        // the checker down. Idle threads wait here for good instead, so
        // that no thread comes or goes once the tests are over. (The
        // movies themselves stream on threads that end with them.)
        g_thread_pool_set_max_unused_threads(-1);
        g_thread_pool_set_max_idle_time(0);
        // Sound never goes to an audio device here: it would hold the
        // stream to real time.
        setenv("VIMOX_MOVIE_AUDIO", "none", 1);
        std::string error;
        movietest::ClipRecipe clip;
        clip.texts.push_back({ 500, 500, "Hello" });
        ASSERT_TRUE(movietest::makeClip(clipPath(), clip, error)) << error;
        movietest::ClipRecipe large;
        large.width = 320;
        large.height = 240;
        large.duration = 500;
        large.colours = { { 0, kGreen } };
        large.sound = false;
        ASSERT_TRUE(movietest::makeClip(largeClipPath(), large, error)) << error;
        // Pictures and a subtitle track, no sound.
        movietest::ClipRecipe subtitled;
        subtitled.sound = false;
        subtitled.texts.push_back({ 500, 500, "Hello" });
        subtitled.texts.push_back({ 1200, 400, "Fish & Chips" });
        ASSERT_TRUE(movietest::makeClip(subtitledClipPath(), subtitled, error)) << error;
    }

    void SetUp() override { vxClockSetManual(100000, 0); }
    void TearDown() override { vxClockSetReal(); }

    std::unique_ptr<HostedField> make(int width = 200, int height = 160)
    {
        auto field = std::make_unique<HostedField>(m_session, "VIMOXQT3", "MoviePlayer Control", ++m_fields);
        EXPECT_TRUE(field->create(0, 0, width, height));
        m_session.pump();
        return field;
    }

    std::unique_ptr<HostedField> withClip()
    {
        auto field = make();
        EXPECT_TRUE(field->setProperty(kMovieFile, widen(clipPath())));
        EXPECT_EQ(field->getProperty(kMovieLoaded), "YES");
        return field;
    }

    // Moves the manual clock on; the field's play timer fires on the step.
    void advance(DWORD milliseconds)
    {
        vxClockAdvance(milliseconds);
        m_session.pump();
    }

    static HWND movieWindow(HostedField& field) { return GetWindow(field.window(), GW_CHILD); }

    static int time(HostedField& field) { return movietest::hundredthsOf(field, kCurrentTime); }

    static bool playing(HostedField& field) { return near(field.pixel(8, kBarMiddle), kBarFace, 4); }

    // The pixels of the 160 x 120 picture that are near white: the text
    // drawn over the clip's red or blue.
    static int textPixels(HostedField& field)
    {
        field.pixel(0, 0);
        int count = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                count += near(field.shownPixel(x, y), 0xFFFFFF, 48) ? 1 : 0;
        return count;
    }

    HostSession m_session { 320, 240 };
    int m_fields = 0;
};

} // namespace

TEST_F(MoviePlaybackTest, PicturesAtZeroAndAfterASeekShowTheClipsColours)
{
    auto movie = withClip();
    EXPECT_EQ(movie->getProperty(kTracks), "7");
    EXPECT_EQ(movie->getProperty(kTrackCount), "3");
    const std::string folder = vxDataFolder();
    ASSERT_TRUE(movie->snapshot(folder + "/movie_at_0s.png"));
    EXPECT_TRUE(near(movie->shownPixel(80, 60), kRed)) << std::hex << movie->shownPixel(80, 60);
    EXPECT_TRUE(near(movie->shownPixel(2, 2), kRed));
    EXPECT_TRUE(near(movie->shownPixel(157, 117), kRed));
    // Outside the picture and its bar: the field's own white.
    EXPECT_EQ(movie->shownPixel(180, 60), 0xFFFFFFu);
    EXPECT_EQ(movie->shownPixel(kThumbAtStart, kBarMiddle), kBlack);
    EXPECT_EQ(movie->shownPixel(8, kBarMiddle), kBlack);

    EXPECT_EQ(movietest::setCurrentTime(*movie, 1), 1);
    ASSERT_TRUE(movie->snapshot(folder + "/movie_at_1s.png"));
    EXPECT_TRUE(near(movie->shownPixel(80, 60), kBlue)) << std::hex << movie->shownPixel(80, 60);
    EXPECT_EQ(movie->shownPixel(kThumbAtOneSecond, kBarMiddle), kBlack);
    EXPECT_NE(movie->shownPixel(kThumbAtStart, kBarMiddle), kBlack);
}

namespace {

// The threads of this process.
size_t threadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace

// A movie's pipeline streams on threads of its own, which end with it: once
// the field has closed the movie none is left running, or waiting in a
// shared pool to end or move later, so a process that has closed its
// movies ends without a movie's thread still running. The movie plays
// up to just before its text: the first text drawn in the process starts
// the font library's own helper threads, which end on their own, later.
TEST_F(MoviePlaybackTest, AMoviesStreamingThreadsEndWithIt)
{
    const size_t before = threadCount();
    auto movie = withClip();
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    advance(400);
    EXPECT_TRUE(near(movie->pixel(80, 60), kRed));
    const size_t playing = threadCount();
    movie.reset();
    m_session.pump();
    EXPECT_GT(playing, before) << "the movie streams on threads of its own";
    EXPECT_EQ(threadCount(), before) << "every one has ended with the movie";
}

TEST_F(MoviePlaybackTest, PlaysOnTheFieldsClockAndStopsAtTheEnd)
{
    auto movie = withClip();
    EXPECT_EQ(time(*movie), 0);
    EXPECT_EQ(movietest::hundredthsOf(*movie, kDuration), 200);
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    EXPECT_TRUE(playing(*movie));
    advance(500);
    EXPECT_TRUE(near(movie->pixel(80, 60), kRed));
    EXPECT_EQ(time(*movie), 50);
    advance(600);
    EXPECT_TRUE(near(movie->pixel(80, 60), kBlue));
    EXPECT_EQ(movie->pixel(kThumbAtOneSecond + 2, kBarMiddle), kBlack);
    EXPECT_TRUE(playing(*movie));
    // Past the end: the movie stands at its end, showing its last picture.
    advance(1000);
    EXPECT_FALSE(playing(*movie));
    EXPECT_EQ(time(*movie), 200);
    EXPECT_TRUE(near(movie->pixel(80, 60), kBlue));
    advance(1000);
    EXPECT_EQ(time(*movie), 200);
    // Play again starts from the beginning.
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    advance(100);
    EXPECT_TRUE(near(movie->pixel(80, 60), kRed));
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 3 }));
    EXPECT_FALSE(playing(*movie));
}

TEST_F(MoviePlaybackTest, LoopingCarriesIntoTheNextRound)
{
    auto movie = withClip();
    ASSERT_TRUE(movie->setProperty(kLoop, qlong { 1 }));
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    advance(1500);
    EXPECT_TRUE(near(movie->pixel(80, 60), kBlue));
    // 2.5 s: half a second into the second round.
    advance(1000);
    EXPECT_TRUE(playing(*movie));
    EXPECT_TRUE(near(movie->pixel(80, 60), kRed));
    advance(700);
    EXPECT_TRUE(near(movie->pixel(80, 60), kBlue));
    EXPECT_TRUE(playing(*movie));
}

TEST_F(MoviePlaybackTest, PalindromeTurnsAtEachEnd)
{
    auto movie = withClip();
    ASSERT_TRUE(movie->setProperty(kLoop, qlong { 1 }));
    ASSERT_TRUE(movie->setProperty(4, qlong { 1 }));
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    // 2.5 s: back half a second from the end.
    advance(2500);
    EXPECT_EQ(time(*movie), 150);
    EXPECT_TRUE(near(movie->pixel(80, 60), kBlue));
    advance(1000);
    EXPECT_EQ(time(*movie), 50);
    EXPECT_TRUE(near(movie->pixel(80, 60), kRed));
    // 4.7 s: past the beginning and forwards again.
    advance(1200);
    EXPECT_EQ(time(*movie), 70);
    EXPECT_TRUE(playing(*movie));
    advance(500);
    EXPECT_TRUE(near(movie->pixel(80, 60), kBlue));
}

TEST_F(MoviePlaybackTest, ReverseStopsAtTheBeginning)
{
    auto movie = withClip();
    ASSERT_EQ(movietest::setCurrentTime(*movie, 1, 50), 1);
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 4 }));
    advance(300);
    EXPECT_EQ(time(*movie), 120);
    EXPECT_TRUE(near(movie->pixel(80, 60), kBlue));
    advance(600);
    EXPECT_TRUE(near(movie->pixel(80, 60), kRed));
    EXPECT_TRUE(playing(*movie));
    advance(1000);
    EXPECT_FALSE(playing(*movie));
    EXPECT_EQ(time(*movie), 0);
}

TEST_F(MoviePlaybackTest, RateTwoPlaysInHalfTheTime)
{
    struct Case {
        qlong rate;
        bool endedAfterOneSecond;
        uint32_t colourAfterHalfASecond;
    } cases[] = { { 65536, false, kRed }, { 131072, true, kBlue } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        auto movie = withClip();
        ASSERT_TRUE(movie->setProperty(kPreferredRate, qlong { 0 }));
        ASSERT_TRUE(movie->setProperty(kPlayRate, c.rate));
        ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
        advance(550);
        EXPECT_TRUE(near(movie->pixel(80, 60), c.colourAfterHalfASecond));
        advance(500);
        EXPECT_EQ(playing(*movie), !c.endedAfterOneSecond);
        EXPECT_EQ(time(*movie), c.endedAfterOneSecond ? 200 : 105);
    }
}

// The text sample "Hello" (0.5 to 1 s) is raised as it becomes current and
// drawn into the pictures while it is: white letters over the red.
TEST_F(MoviePlaybackTest, TextSamplesReachTheFieldAsTextTrackChangeAndAreDrawn)
{
    auto movie = withClip();
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    advance(400);
    EXPECT_TRUE(movie->events().empty());
    EXPECT_EQ(textPixels(*movie), 0);
    advance(200);
    ASSERT_EQ(movie->events().size(), 1u);
    EXPECT_EQ(movie->events()[0].id, 1);
    EXPECT_EQ(movie->events()[0].parameters.at(0).second, "Hello");
    const int drawn = textPixels(*movie);
    EXPECT_GT(drawn, 20);
    ASSERT_TRUE(movie->snapshot(std::string(vxDataFolder()) + "/movie_text_at_0.6s.png"));
    // Gone with the sample.
    advance(600);
    EXPECT_TRUE(near(movie->pixel(80, 60), kBlue));
    EXPECT_EQ(textPixels(*movie), 0);
    // With the text track hidden the samples raise nothing and draw
    // nothing; the picture that stands loses its text at once.
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 3 }));
    ASSERT_EQ(movietest::setCurrentTime(*movie, 0, 60), 1);
    movie->clearEvents();
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    advance(100);
    EXPECT_GT(textPixels(*movie), 20);
    ASSERT_TRUE(movie->setProperty(26, qlong { 0 }));
    EXPECT_EQ(textPixels(*movie), 0);
    advance(100);
    EXPECT_EQ(textPixels(*movie), 0);
    movie->clearEvents();
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 7 }));
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    advance(700);
    EXPECT_TRUE(movie->events().empty());
    EXPECT_EQ(textPixels(*movie), 0);
    // Shown again: drawn and raised again.
    ASSERT_TRUE(movie->setProperty(26, qlong { 1 }));
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 7 }));
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    advance(600);
    EXPECT_EQ(movie->events().size(), 1u);
    EXPECT_GT(textPixels(*movie), 20);
}

// $hastexttrack 0 disposes every text track of the movie: it counts no
// text track any more, and its samples are neither raised nor drawn, from
// the picture that stands on. 1 then adds an empty text track of its own,
// with the callback. The subtitle stream carries its text as markup
// ("Fish &amp; Chips"): the event has the text a person reads.
TEST_F(MoviePlaybackTest, TextTracksAreDisposedAndAdded)
{
    auto movie = make();
    ASSERT_TRUE(movie->setProperty(kMovieFile, widen(subtitledClipPath())));
    ASSERT_EQ(movie->getProperty(kMovieLoaded), "YES");
    EXPECT_EQ(movie->getProperty(kTracks), "5");
    EXPECT_EQ(movie->getProperty(kTrackCount), "2");
    EXPECT_EQ(movie->getProperty(kHasTextTrack), "YES");
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    advance(600);
    advance(700);
    ASSERT_EQ(movie->events().size(), 2u);
    EXPECT_EQ(movie->events()[0].parameters.at(0).second, "Hello");
    EXPECT_EQ(movie->events()[1].parameters.at(0).second, "Fish & Chips");
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 3 }));
    EXPECT_GT(textPixels(*movie), 20);
    movie->clearEvents();

    ASSERT_TRUE(movie->setProperty(kHasTextTrack, qlong { 0 }));
    EXPECT_EQ(textPixels(*movie), 0);
    EXPECT_EQ(movie->getProperty(kHasTextTrack), "NO");
    EXPECT_EQ(movie->getProperty(kTracks), "1");
    EXPECT_EQ(movie->getProperty(kTrackCount), "1");
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 7 }));
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    advance(700);
    EXPECT_TRUE(movie->events().empty());
    EXPECT_TRUE(near(movie->pixel(80, 60), kRed));
    EXPECT_EQ(textPixels(*movie), 0);

    // A new text track holds no samples: the movie's "Hello" stays gone.
    ASSERT_TRUE(movie->setProperty(kHasTextTrack, qlong { 1 }));
    EXPECT_EQ(movie->getProperty(kHasTextTrack), "YES");
    EXPECT_EQ(movie->getProperty(kShowTextTrack), "YES");
    EXPECT_EQ(movie->getProperty(kTracks), "5");
    EXPECT_EQ(movie->getProperty(kTrackCount), "2");
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 7 }));
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    advance(700);
    EXPECT_TRUE(movie->events().empty());
    EXPECT_EQ(textPixels(*movie), 0);
}

// A method run for TextTrackChange may load another movie into the field,
// which disposes of the movie whose samples are being raised, or close the
// field. The old movie raises nothing more ("Fish & Chips" was due on the
// same tick as "Hello"), and the field goes on with the new movie. Closed,
// the field is the library's last: the runtime keeps the field and its
// library until the tick (a call of the movie window's own procedure) has
// returned.
TEST_F(MoviePlaybackTest, ATextTrackChangeMethodMayLoadAnotherMovieOrCloseTheField)
{
    enum class Then { LoadsAnotherMovie, ClosesTheField };
    for (const Then then : { Then::LoadsAnotherMovie, Then::ClosesTheField }) {
        SCOPED_TRACE(then == Then::LoadsAnotherMovie ? "loads another movie" : "closes the field");
        auto movie = make();
        ASSERT_TRUE(movie->setProperty(kMovieFile, widen(subtitledClipPath())));
        ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
        HostedField& field = *movie;
        movie->setEventHandler([&field, then](const componenthost::RaisedEvent&) {
            if (then == Then::LoadsAnotherMovie)
                field.setProperty(kMovieFile, widen(largeClipPath()));
            else
                field.destroyField();
        });
        advance(1300);
        ASSERT_EQ(movie->events().size(), 1u);
        EXPECT_EQ(movie->events()[0].parameters.at(0).second, "Hello");
        if (then == Then::LoadsAnotherMovie) {
            EXPECT_EQ(movie->getProperty(kMovieLoaded), "YES");
            EXPECT_TRUE(near(movie->pixel(100, 100), kGreen));
            EXPECT_EQ(time(*movie), 0) << "the new movie stands at its beginning";
        }
        advance(500);
        EXPECT_EQ(movie->events().size(), 1u);
    }
}

// A movie of pictures alone gets a text track, sized like its pictures,
// which changes nothing it shows; a second 1 adds no second track.
TEST_F(MoviePlaybackTest, ATextTrackIsAddedToAMovieWithoutOne)
{
    auto movie = make();
    ASSERT_TRUE(movie->setProperty(kMovieFile, widen(largeClipPath())));
    ASSERT_EQ(movie->getProperty(kMovieLoaded), "YES");
    EXPECT_EQ(movie->getProperty(kHasTextTrack), "NO");
    EXPECT_EQ(movie->getProperty(kShowTextTrack), "NO");
    EXPECT_EQ(movie->getProperty(kTracks), "1");
    EXPECT_EQ(movie->getProperty(kTrackCount), "1");
    ASSERT_TRUE(movie->setProperty(kHasTextTrack, qlong { 1 }));
    EXPECT_EQ(movie->getProperty(kHasTextTrack), "YES");
    EXPECT_EQ(movie->getProperty(kShowTextTrack), "YES");
    EXPECT_EQ(movie->getProperty(kTracks), "5");
    EXPECT_EQ(movie->getProperty(kTrackCount), "2");
    ASSERT_TRUE(movie->setProperty(kHasTextTrack, qlong { 1 }));
    EXPECT_EQ(movie->getProperty(kTrackCount), "2");
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    advance(300);
    EXPECT_TRUE(movie->events().empty());
    EXPECT_TRUE(near(movie->pixel(100, 100), kGreen));
    ASSERT_TRUE(movie->setProperty(kHasTextTrack, qlong { 0 }));
    EXPECT_EQ(movie->getProperty(kHasTextTrack), "NO");
    EXPECT_EQ(movie->getProperty(kTracks), "1");
    EXPECT_EQ(movie->getProperty(kTrackCount), "1");
}

TEST_F(MoviePlaybackTest, ScalingFourFitsTheFieldAroundTheMovieAndItsBar)
{
    auto movie = withClip();
    ASSERT_TRUE(movie->setProperty(kScaling, qlong { 4 }));
    m_session.pump();
    RECT client {};
    GetClientRect(movie->window(), &client);
    EXPECT_EQ(client.right - client.left, 160);
    EXPECT_EQ(client.bottom - client.top, 136);
    // The field keeps to the movie when the form resizes it.
    movie->resize(240, 200);
    GetClientRect(movie->window(), &client);
    EXPECT_EQ(client.right - client.left, 160);
    // Scaling 1 stretches the picture over the field less the bar.
    ASSERT_TRUE(movie->setProperty(kScaling, qlong { 1 }));
    movie->resize(240, 200);
    EXPECT_TRUE(near(movie->pixel(230, 150), kRed));
    EXPECT_TRUE(near(movie->pixel(100, 190), kBarFace, 4));
}

TEST_F(MoviePlaybackTest, ClippingKeepsTheBarInsideTheField)
{
    auto movie = make();
    ASSERT_TRUE(movie->setProperty(kMovieFile, widen(largeClipPath())));
    ASSERT_EQ(movie->getProperty(kMovieLoaded), "YES");
    // The clip on: the picture is cut at the field less the bar, and the
    // bar lies along the field's bottom.
    ASSERT_TRUE(movie->setProperty(kSuppressControls, qlong { 0 }));
    EXPECT_TRUE(near(movie->pixel(100, 100), kGreen));
    EXPECT_TRUE(near(movie->pixel(100, 146), kBarFace, 4));
    EXPECT_EQ(movie->pixel(8, 152), kBlack);
    // The clip off: the picture runs to the field's edge, the bar beyond it.
    ASSERT_TRUE(movie->setProperty(kSuppressControls, qlong { 4 }));
    EXPECT_TRUE(near(movie->pixel(100, 146), kGreen));
    EXPECT_TRUE(near(movie->pixel(8, 152), kGreen));
}

TEST_F(MoviePlaybackTest, ControllerBarClicksPlayAndMove)
{
    auto movie = withClip();
    HWND window = movieWindow(*movie);
    ASSERT_NE(window, nullptr);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, kBarMiddle));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(8, kBarMiddle));
    EXPECT_TRUE(playing(*movie));
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, kBarMiddle));
    EXPECT_FALSE(playing(*movie));
    // A click on the track's middle moves the movie to its middle.
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(57, kBarMiddle));
    EXPECT_TRUE(near(movie->pixel(80, 60), kBlue));
    // The left arrow steps back a picture, into the red second.
    SendMessageW(window, WM_KEYDOWN, 37, 1);
    EXPECT_TRUE(near(movie->pixel(80, 60), kRed));
}

// Whether the field may be current is the web client's own answer, with a
// movie or without one: Tab stops on it as on any field it may make
// current. The focus draws nothing over the bar (row 121, above the track
// and the thumb).
TEST_F(MoviePlaybackTest, TheFieldTakesTheWebClientsOwnAnswerToBeingCurrent)
{
    auto empty = make();
    EXPECT_EQ(empty->send(ECM_CANBECURRENT, 1, 0), 1) << "no movie";
    EXPECT_EQ(empty->send(ECM_CANBECURRENT, 0, 0), 0) << "no movie, inactive";
    empty.reset();
    auto movie = withClip();
    EXPECT_EQ(movie->send(ECM_CANBECURRENT, 1, 0), 1);
    EXPECT_EQ(movie->send(ECM_CANBECURRENT, 0, 0), 0) << "an inactive field is not current";
    const auto barRow = [&movie] {
        std::vector<qulong> row;
        for (int x = 20; x < 150; ++x)
            row.push_back(movie->pixel(x, 121));
        return row;
    };
    const std::vector<qulong> unfocused = barRow();
    movie->setFocus(true);
    EXPECT_EQ(barRow(), unfocused);
    movie->setFocus(false);
}

// A person presses the bar's thumb, drags it along the track and lets it
// go: the movie follows the pointer while the button is held (also past
// the window's edge), stays where it was let go, and a later move does
// nothing. The play button's triangle is solid: every pixel of each row
// from its left side to its edge is ink.
TEST_F(MoviePlaybackTest, ControllerThumbDraggedAlongTheTrackMovesTheMovie)
{
    auto movie = withClip();
    HWND window = movieWindow(*movie);
    ASSERT_NE(window, nullptr);
    constexpr int kBarTop = kBarMiddle - 8;
    for (int row = 3; row <= 13; ++row)
        for (int x = 5; x <= 5 + (5 - std::abs(row - 8)) * 7 / 5; ++x)
            EXPECT_EQ(movie->pixel(x, kBarTop + row), kBlack) << x << ", " << row;
    const auto moveTo = [&](int x) {
        const POINT point = testsupport::screenPoint(window, x, kBarMiddle);
        vxInputMouseMove(point.x, point.y);
        m_session.pump();
    };
    const auto button = [&](bool down) {
        vxInputMouseButton(VX_MOUSE_LEFT, down ? TRUE : FALSE);
        m_session.pump();
    };
    moveTo(kThumbAtStart + 1);
    button(true);
    EXPECT_TRUE(near(movie->pixel(80, 60), kRed));
    // The track runs from 16 to 96 over the clip's two seconds: 80 is
    // 1.6 s, in the blue second; the thumb is drawn there.
    moveTo(80);
    EXPECT_TRUE(near(movie->pixel(80, 60), kBlue)) << std::hex << movie->pixel(80, 60);
    EXPECT_EQ(time(*movie), 160);
    EXPECT_EQ(movie->pixel(77, kBarMiddle), kBlack);
    EXPECT_NE(movie->pixel(kThumbAtStart, kBarMiddle), kBlack);
    // Back into the red second, then past the window's left edge: the
    // start.
    moveTo(30);
    EXPECT_TRUE(near(movie->pixel(80, 60), kRed));
    moveTo(-20);
    EXPECT_EQ(time(*movie), 0);
    moveTo(70);
    button(false);
    const int letGo = time(*movie);
    EXPECT_EQ(letGo, 135);
    EXPECT_EQ(GetCapture(), nullptr);
    moveTo(40);
    EXPECT_EQ(time(*movie), letGo) << "a move after the release moves nothing";
}

TEST_F(MoviePlaybackTest, MoviesTheFieldCannotPlayLeaveItWithoutOneAndWorking)
{
    const std::string clip = readFile(clipPath());
    ASSERT_GT(clip.size(), 1000u);
    const std::string folder = movietest::userFolder();
    writeFile(folder + "/noise.mkv", std::string(4096, '\x5A'));
    writeFile(folder + "/cut.mkv", clip.substr(0, 200));
    writeFile(folder + "/empty.mkv", "");
    // The clip outside the user's file folder, and a link to it inside.
    const std::string outside = std::string(vxDataFolder()) + "/outside.mkv";
    writeFile(outside, clip);
    unlink((folder + "/link.mkv").c_str());
    ASSERT_EQ(symlink(outside.c_str(), (folder + "/link.mkv").c_str()), 0);

    LoopbackServer server;
    server.server().Get("/clip.mkv",
        [&](const httplib::Request&, httplib::Response& response) { response.set_content(clip, "video/x-matroska"); });
    struct Case {
        qlong property;
        std::string source;
        bool plays;
    } cases[] = {
        { kMovieFile, folder + "/noise.mkv", false },
        { kMovieFile, folder + "/cut.mkv", false },
        { kMovieFile, folder + "/empty.mkv", false },
        { kMovieFile, folder + "/missing.mkv", false },
        { kMovieFile, outside, false },
        { kMovieFile, folder + "/link.mkv", false },
        { kMovieFile, folder + "/../outside.mkv", false },
        { kMovieFile, "colours.mkv", true },
        { kMovieUrl, "file://" + clipPath(), false },
        { kMovieUrl, "ftp://127.0.0.1/clip.mkv", false },
        { kMovieUrl, server.url("/missing.mkv"), false },
        { kMovieUrl, "http://127.0.0.1:" + std::to_string(closedPort()) + "/clip.mkv", false },
        { kMovieUrl, server.url("/clip.mkv"), true },
    };
    auto movie = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_TRUE(movie->setProperty(c.property, widen(c.source)));
        EXPECT_EQ(movie->getProperty(kMovieLoaded), c.plays ? "YES" : "NO");
        // The field still loads and shows a good movie.
        ASSERT_TRUE(movie->setProperty(kMovieFile, widen(clipPath())));
        ASSERT_EQ(movie->getProperty(kMovieLoaded), "YES");
        EXPECT_TRUE(near(movie->pixel(80, 60), kRed));
    }
}

// A movie server that takes the connection and never answers: the open
// gives up at the movie time-out (here 300 ms) and the field is left
// without a movie and working.
TEST_F(MoviePlaybackTest, ASilentMovieServerEndsTheOpenAtTheTimeOut)
{
    const testsupport::SilentPeer server;
    ASSERT_TRUE(server.listening());
    setenv("VIMOX_MOVIE_TIMEOUT_MS", "300", 1);
    auto movie = make();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(movie->setProperty(kMovieUrl, widen("http://" + server.address() + "/clip.mkv")));
    EXPECT_EQ(movie->getProperty(kMovieLoaded), "NO");
    // Not the 10 s of the default.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    unsetenv("VIMOX_MOVIE_TIMEOUT_MS");
    ASSERT_TRUE(movie->setProperty(kMovieFile, widen(clipPath())));
    EXPECT_EQ(movie->getProperty(kMovieLoaded), "YES");
}

TEST_F(MoviePlaybackTest, MovieCutShortEndsWhereItsPicturesEnd)
{
    const std::string clip = readFile(clipPath());
    writeFile(movietest::userFolder() + "/half.mkv", clip.substr(0, clip.size() / 2));
    auto movie = make();
    ASSERT_TRUE(movie->setProperty(kMovieFile, widen(movietest::userFolder() + "/half.mkv")));
    if (movie->getProperty(kMovieLoaded) == "NO")
        return; // refused outright is as good as played to its end
    ASSERT_TRUE(movie->setProperty(kAction, qlong { 1 }));
    for (int i = 0; i < 30 && playing(*movie); ++i)
        advance(100);
    EXPECT_FALSE(playing(*movie));
}

TEST_F(MoviePlaybackTest, PrimaryDataIsTheMoviesBytes)
{
    auto field = std::make_unique<HostedField>(m_session, "VIMOXQT3", "MoviePlayer Control", ++m_fields);
    field->storeProperty(-443, std::u32string(U"movie"));
    ASSERT_TRUE(field->create(0, 0, 200, 160));
    const std::string clip = readFile(clipPath());
    EXTfldval value;
    value.setBinary(fftBinary, reinterpret_cast<const qbyte*>(clip.data()), static_cast<qlong>(clip.size()), 0);
    field->setPrimaryValue(value);
    m_session.pump();
    EXPECT_EQ(field->getProperty(kMovieLoaded), "YES");
    EXPECT_TRUE(near(field->pixel(80, 60), kRed));
    qlong length = 0;
    EXPECT_EQ(field->send(ECM_PRIMARYDATALEN, 0, reinterpret_cast<LPARAM>(&length)), 1);
    EXPECT_EQ(length, static_cast<qlong>(clip.size()));
}
