// The system's movie engine: the table of movie_engine.h over GStreamer,
// built as QuickTime.so beside the component libraries. Movies are
// GstMovie objects; a controller holds the settings the field passes as
// controller actions and takes clicks on its bar and arrow keys.

#include <gst/gst.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "gst_movie.h"
#include "movie_engine.h"

namespace gstengine {

namespace {

// How long an open or a seek waits for the pipeline, in milliseconds: a
// stalled server or decoder gives up after it instead of holding the form.
// VIMOX_MOVIE_TIMEOUT_MS overrides it, read at every open.
int32_t openTimeout()
{
    const char* setting = std::getenv("VIMOX_MOVIE_TIMEOUT_MS");
    const long value = setting ? std::strtol(setting, nullptr, 10) : 0;
    return value > 0 && value <= 600000 ? static_cast<int32_t>(value) : 10000;
}

thread_local std::string t_lastError __attribute__((tls_model("initial-exec")));

struct Controller {
    GstMovie* movie = nullptr;
    int32_t flags = 0;
    int32_t visible = 1;
    int32_t editing = 0;
    int32_t bounds[4] = { 0, 0, 0, 0 };
    int32_t clip[4] = { 0, 0, 0, 0 };
    // A press on the time track holds its thumb until the button is let go.
    bool dragging = false;
    // Settings kept by the code that reports them.
    std::map<int32_t, intptr_t> values;
};

// Controller action codes.
constexpr int32_t kPlay = 8;
constexpr int32_t kSetVolume = 14;
constexpr int32_t kGetVolume = 15;
constexpr int32_t kStep = 18;
constexpr int32_t kSetLoop = 21;
constexpr int32_t kGetLoop = 22;
constexpr int32_t kSetPalindrome = 23;
constexpr int32_t kGetPalindrome = 24;
constexpr int32_t kSetClip = 25;
constexpr int32_t kSetKeys = 32;
constexpr int32_t kGetKeys = 33;

constexpr uint32_t kMouseMove = 0x0200;
constexpr uint32_t kLeftButtonDown = 0x0201;
constexpr uint32_t kLeftButtonUp = 0x0202;
constexpr uintptr_t kLeftButtonHeld = 0x0001;
constexpr uint32_t kKeyDown = 0x0100;
constexpr uintptr_t kLeftArrow = 37;
constexpr uintptr_t kRightArrow = 39;

// Setting codes and the codes that report them.
int32_t reportCodeOf(int32_t action)
{
    switch (action) {
    case 34:
        return 35;
    case 36:
        return 37;
    case 40:
        return 41;
    case 52:
        return 51;
    default:
        return 0;
    }
}

GstMovie* movieOf(void* movie)
{
    return static_cast<GstMovie*>(movie);
}

Controller* controllerOf(void* controller)
{
    return static_cast<Controller*>(controller);
}

void* opened(MovieSource source)
{
    t_lastError.clear();
    try {
        return GstMovie::open(std::move(source), openTimeout(), t_lastError);
    } catch (const std::bad_alloc&) {
        t_lastError = "out of memory";
        return nullptr;
    }
}

int32_t initialize()
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        if (error)
            g_error_free(error);
        return -1;
    }
    return 0;
}

int32_t enterMovies()
{
    // The elements every movie needs; without them no movie plays.
    for (const char* factory : { "decodebin", "appsink", "videoconvert", "fakesink" }) {
        GstElementFactory* found = gst_element_factory_find(factory);
        if (!found)
            return -1;
        gst_object_unref(found);
    }
    return 0;
}

void exitMovies()
{
    // GStreamer stays initialised for the life of the process: it cannot
    // be started a second time.
}

void* openFile(const char* path)
{
    MovieSource source;
    source.path = path ? path : "";
    if (source.path.empty())
        return nullptr;
    return opened(std::move(source));
}

void* openUrl(const char* url)
{
    MovieSource source;
    source.url = url ? url : "";
    const bool web = g_ascii_strncasecmp(source.url.c_str(), "http://", 7) == 0
        || g_ascii_strncasecmp(source.url.c_str(), "https://", 8) == 0;
    if (!web) {
        t_lastError = "only http and https URLs are opened";
        return nullptr;
    }
    return opened(std::move(source));
}

void* openBytes(const uint8_t* bytes, size_t length)
{
    if (!bytes || length == 0)
        return nullptr;
    MovieSource source;
    source.bytes.assign(bytes, bytes + length);
    return opened(std::move(source));
}

size_t putIntoBytes(void* movie, uint8_t* out, size_t capacity)
{
    const std::vector<uint8_t> bytes = movieOf(movie)->bytes();
    if (out && capacity >= bytes.size() && !bytes.empty())
        std::memcpy(out, bytes.data(), bytes.size());
    return bytes.size();
}

void dispose(void* movie)
{
    delete movieOf(movie);
}

void box(void* movie, int32_t rect[4])
{
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = movieOf(movie)->width();
    rect[3] = movieOf(movie)->height();
}

int32_t timeScale(void*)
{
    return GstMovie::kTimeScale;
}

int32_t duration(void* movie)
{
    return movieOf(movie)->duration();
}

int32_t currentTime(void* movie)
{
    return movieOf(movie)->currentTime();
}

void setCurrentTime(void* movie, int32_t time)
{
    movieOf(movie)->setCurrentTime(time);
}

int32_t preferredRate(void* movie)
{
    return movieOf(movie)->preferredRate();
}

void setPreferredRate(void* movie, int32_t rate)
{
    movieOf(movie)->setPreferredRate(rate);
}

int32_t trackCount(void* movie)
{
    return static_cast<int32_t>(movieOf(movie)->tracks().size());
}

int32_t tracksOfType(void* movie, uint32_t type)
{
    int32_t count = 0;
    for (uint32_t track : movieOf(movie)->tracks())
        count += track == type ? 1 : 0;
    return count;
}

void stop(void* movie)
{
    movieOf(movie)->stop();
}

void goToBeginning(void* movie)
{
    movieOf(movie)->setCurrentTime(0);
}

void goToEnd(void* movie)
{
    movieOf(movie)->stop();
    movieOf(movie)->setCurrentTime(movieOf(movie)->duration());
}

// The added track holds no samples, so its size draws nothing: the
// movie's pictures keep their size.
int32_t addTextTrack(void* movie, int32_t, int32_t)
{
    movieOf(movie)->addTextTrack();
    return 0;
}

void removeTextTracks(void* movie)
{
    movieOf(movie)->removeTextTracks();
}

void enableTextTracks(void* movie, int32_t on)
{
    movieOf(movie)->enableText(on != 0);
}

void setTextCallback(void* movie, VxMovieTextCallback callback, void* context)
{
    movieOf(movie)->setTextCallback(callback, context);
}

void* newController(void* movie, const int32_t rect[4])
{
    auto* controller = new (std::nothrow) Controller;
    if (!controller)
        return nullptr;
    controller->movie = movieOf(movie);
    std::memcpy(controller->bounds, rect, sizeof controller->bounds);
    controller->values[kGetKeys] = 1;
    return controller;
}

void disposeController(void* controller)
{
    delete controllerOf(controller);
}

void showController(void* controller, int32_t visible)
{
    controllerOf(controller)->visible = visible ? 1 : 0;
}

int32_t controllerVisible(void* controller)
{
    return controllerOf(controller)->visible;
}

void setControllerBounds(void* controller, const int32_t rect[4])
{
    std::memcpy(controllerOf(controller)->bounds, rect, sizeof controllerOf(controller)->bounds);
}

int32_t controllerFlags(void* controller)
{
    return controllerOf(controller)->flags;
}

void setControllerFlags(void* controller, int32_t flags)
{
    controllerOf(controller)->flags = flags;
}

void enableEditing(void* controller, int32_t on)
{
    controllerOf(controller)->editing = on ? 1 : 0;
}

int32_t editingEnabled(void* controller)
{
    return controllerOf(controller)->editing;
}

int32_t action(void* controllerPointer, int32_t code, intptr_t value, intptr_t* out)
{
    Controller* controller = controllerOf(controllerPointer);
    GstMovie* movie = controller->movie;
    intptr_t answer = 0;
    switch (code) {
    case kPlay:
        movie->play(static_cast<int32_t>(value));
        break;
    case kSetVolume:
        movie->setVolume(static_cast<int32_t>(value));
        break;
    case kGetVolume:
        answer = movie->volume();
        break;
    case kStep:
        movie->step(value < 0 ? -1 : 1);
        break;
    case kSetLoop:
    case kSetPalindrome:
        controller->values[code + 1] = value != 0;
        movie->setLoop(controller->values[kGetLoop] != 0, controller->values[kGetPalindrome] != 0);
        break;
    case kSetClip:
        if (value)
            std::memcpy(controller->clip, reinterpret_cast<const int32_t*>(value), sizeof controller->clip);
        break;
    case kSetKeys:
        controller->values[kGetKeys] = value != 0;
        break;
    default:
        // Other settings are kept for the code that reports them; a code
        // that reports one never set answers 0.
        if (const int32_t report = reportCodeOf(code))
            controller->values[report] = value;
        else if (const auto found = controller->values.find(code); found != controller->values.end())
            answer = found->second;
        break;
    }
    if (out)
        *out = answer;
    return 0;
}

void setFrameCallback(void* movie, VxMovieFrameCallback callback, void* context)
{
    movieOf(movie)->setFrameCallback(callback, context);
}

int32_t task(void* movie, int32_t milliseconds)
{
    return movieOf(movie)->task(milliseconds);
}

int32_t rate(void* movie)
{
    return movieOf(movie)->rate();
}

uint32_t trackType(void* movie, int32_t index)
{
    const auto& tracks = movieOf(movie)->tracks();
    return index >= 1 && index <= static_cast<int32_t>(tracks.size()) ? tracks[static_cast<size_t>(index - 1)] : 0;
}

// A click on the bar's button plays or pauses; a press on the track moves
// the movie to the time under the pointer, and the thumb then follows the
// pointer, moving the movie with it, until the button is let go. The arrow
// keys step a picture.
int32_t controllerEvent(void* controllerPointer, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    Controller* controller = controllerOf(controllerPointer);
    GstMovie* movie = controller->movie;
    if (message == kKeyDown && (wParam == kLeftArrow || wParam == kRightArrow)) {
        if (!controller->values[kGetKeys])
            return 0;
        movie->step(wParam == kLeftArrow ? -1 : 1);
        return 1;
    }
    const int32_t x = static_cast<int16_t>(lParam & 0xFFFF);
    const int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
    const int32_t* bounds = controller->bounds;
    const int32_t trackLeft = bounds[0] + kVxControllerButtonWidth;
    const int32_t trackRight = bounds[2] - kVxControllerTimeWidth;
    const auto seekTo = [&](int32_t at) {
        if (trackRight <= trackLeft)
            return;
        const int32_t along = std::clamp(at, trackLeft, trackRight) - trackLeft;
        const int32_t time = static_cast<int32_t>(int64_t { movie->duration() } * along / (trackRight - trackLeft));
        if (time != movie->currentTime())
            movie->setCurrentTime(time);
    };
    if (message == kMouseMove || message == kLeftButtonUp) {
        if (!controller->dragging)
            return 0;
        // A move without the button means its release was missed.
        if (message == kLeftButtonUp || !(wParam & kLeftButtonHeld))
            controller->dragging = false;
        seekTo(x);
        return 1;
    }
    if (message != kLeftButtonDown || !controller->visible)
        return 0;
    if (y < bounds[3] - kVxControllerBarHeight || y >= bounds[3] || x < bounds[0] || x >= bounds[2])
        return 0;
    if (x < trackLeft) {
        movie->play(movie->rate() ? 0 : movie->preferredRate());
    } else if (x < trackRight && trackRight > trackLeft) {
        controller->dragging = true;
        seekTo(x);
    }
    return 1;
}

const char* lastError()
{
    return t_lastError.c_str();
}

const VxMovieEngine g_engine = { sizeof(VxMovieEngine), initialize, enterMovies, exitMovies, openFile, openUrl,
    openBytes, putIntoBytes, dispose, box, timeScale, duration, currentTime, setCurrentTime, preferredRate,
    setPreferredRate, trackCount, tracksOfType, stop, goToBeginning, goToEnd, addTextTrack, removeTextTracks,
    enableTextTracks, setTextCallback, newController, disposeController, showController, controllerVisible,
    setControllerBounds, controllerFlags, setControllerFlags, enableEditing, editingEnabled, action, setFrameCallback,
    task, rate, trackType, controllerEvent, lastError };

} // namespace

} // namespace gstengine

extern "C" __attribute__((visibility("default"))) const VxMovieEngine* theQuickTimeDispatcher(uint32_t version)
{
    return version <= kVxMovieEngineVersion ? &gstengine::g_engine : nullptr;
}

// Present because the field takes an engine only with them; never called.
extern "C" __attribute__((visibility("default"))) int32_t _CallComponent(void)
{
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t _CallComponentFunctionWithStorage(void)
{
    return 0;
}
