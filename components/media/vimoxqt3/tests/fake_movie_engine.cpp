// A movie engine for tests: a movie is a short text, one setting a line
// ("scale 600", "duration 6000", "box 0 0 160 120", "track vide", "text
// Hello"), from a file, a "file://" URL or bytes. Controller actions change
// and log its state; fakeMovieFireText calls the text callback of the
// newest movie that has one.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "movie_engine.h"

namespace {

// The movies are heap objects handed out as the engine's opaque pointers: parse makes them and
// dispose frees them. The defaults stand for the settings that the text leaves out.
struct Movie {
    // Kept whole, so that putIntoBytes can give back exactly the text the movie was opened from.
    std::string source;
    // Time units per second. It starts at 0 so that a text without a scale setting is refused by
    // parse.
    int32_t scale = 0;
    int32_t duration = 0;
    int32_t box[4] = { 0, 0, 0, 0 };
    int32_t current = 0;
    int32_t rate = 65536;
    std::vector<uint32_t> tracks;
    VxMovieTextCallback callback = nullptr;
    void* context = nullptr;
    bool textEnabled = true;
};

struct Controller {
    Movie* movie = nullptr;
    int32_t flags = 0;
    int32_t visible = 1;
    int32_t editing = 0;
    int32_t bounds[4] = { 0, 0, 0, 0 };
    // Keyed by the report code, not by the code that set the value: action 21 with value 1 is
    // stored under 22.
    std::map<int32_t, intptr_t> values;
};

// The live movies in the order they were opened; the test hooks take the last as the newest.
std::vector<Movie*> g_movies;
std::string g_log;

// Packs the first four characters into one number, the first in the highest byte, padding a
// shorter word with spaces: "vide" gives 0x76696465.
uint32_t code(const std::string& text)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
    return value;
}

// Reads the text word by word and returns a new movie, or null when it sets no scale above 0.
// "nothing here" is therefore no movie, and neither is an empty text.
Movie* parse(const std::string& text)
{
    auto* movie = new Movie;
    movie->source = text;
    std::istringstream lines(text);
    std::string word;
    while (lines >> word) {
        if (word == "scale")
            lines >> movie->scale;
        else if (word == "duration")
            lines >> movie->duration;
        else if (word == "box")
            lines >> movie->box[0] >> movie->box[1] >> movie->box[2] >> movie->box[3];
        else if (word == "track") {
            lines >> word;
            movie->tracks.push_back(code(word));
        } else
            std::getline(lines, word);
    }
    if (movie->scale <= 0) {
        delete movie;
        return nullptr;
    }
    // Listed only once accepted, so a refused text leaves the newest movie as it was.
    g_movies.push_back(movie);
    return movie;
}

// A file that cannot be opened reads as empty text, which parse then refuses, so openFile needs no
// error path of its own.
std::string readAll(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Setting codes and the codes that report them.
int32_t reportCodeOf(int32_t action)
{
    switch (action) {
    case 14:
        return 15;
    case 21:
        return 22;
    case 23:
        return 24;
    case 32:
        return 33;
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

int32_t initialize()
{
    return 0;
}
int32_t enterMovies()
{
    return 0;
}
void exitMovies()
{
}
void* openFile(const char* path)
{
    return parse(readAll(path));
}
void* openUrl(const char* url)
{
    const std::string text(url);
    return text.rfind("file://", 0) == 0 ? parse(readAll(text.c_str() + 7)) : nullptr;
}
void* openBytes(const uint8_t* bytes, size_t length)
{
    return parse(std::string(reinterpret_cast<const char*>(bytes), length));
}
size_t putIntoBytes(void* movie, uint8_t* out, size_t capacity)
{
    const std::string& source = static_cast<Movie*>(movie)->source;
    // Copies all or nothing, yet the full size is returned either way, so a caller can ask with a
    // null buffer first and then pass one large enough.
    if (out && capacity >= source.size())
        std::copy(source.begin(), source.end(), out);
    return source.size();
}
void dispose(void* movie)
{
    // Taken off the list before it is freed, or the test hooks would reach a dead movie.
    for (auto it = g_movies.begin(); it != g_movies.end(); ++it) {
        if (*it == movie) {
            g_movies.erase(it);
            break;
        }
    }
    delete static_cast<Movie*>(movie);
}
void box(void* movie, int32_t rect[4])
{
    std::memcpy(rect, static_cast<Movie*>(movie)->box, sizeof(int32_t) * 4);
}
int32_t timeScale(void* movie)
{
    return static_cast<Movie*>(movie)->scale;
}
int32_t duration(void* movie)
{
    return static_cast<Movie*>(movie)->duration;
}
int32_t currentTime(void* movie)
{
    return static_cast<Movie*>(movie)->current;
}
void setCurrentTime(void* movie, int32_t time)
{
    // Stored as given, in units of the movie's scale and without a range check: 37500 at scale 600
    // is 62.5 seconds.
    static_cast<Movie*>(movie)->current = time;
    g_log += "time " + std::to_string(time) + "\n";
}
int32_t preferredRate(void* movie)
{
    return static_cast<Movie*>(movie)->rate;
}
void setPreferredRate(void* movie, int32_t rate)
{
    static_cast<Movie*>(movie)->rate = rate;
}
int32_t trackCount(void* movie)
{
    return static_cast<int32_t>(static_cast<Movie*>(movie)->tracks.size());
}
int32_t tracksOfType(void* movie, uint32_t type)
{
    int32_t n = 0;
    for (uint32_t track : static_cast<Movie*>(movie)->tracks)
        n += track == type ? 1 : 0;
    return n;
}
void stop(void*)
{
    g_log += "stop\n";
}
void goToBeginning(void* movie)
{
    static_cast<Movie*>(movie)->current = 0;
}
void goToEnd(void* movie)
{
    static_cast<Movie*>(movie)->current = static_cast<Movie*>(movie)->duration;
}
int32_t addTextTrack(void* movie, int32_t, int32_t)
{
    // Adds a track on every call, without looking for an existing one; the two size arguments are
    // ignored.
    static_cast<Movie*>(movie)->tracks.push_back(code("text"));
    return 0;
}
void removeTextTracks(void* movie)
{
    auto& tracks = static_cast<Movie*>(movie)->tracks;
    std::erase(tracks, code("text"));
}
void enableTextTracks(void* movie, int32_t on)
{
    static_cast<Movie*>(movie)->textEnabled = on != 0;
}
void setTextCallback(void* movie, VxMovieTextCallback callback, void* context)
{
    // A null callback makes fakeMovieFireText pass this movie over.
    static_cast<Movie*>(movie)->callback = callback;
    static_cast<Movie*>(movie)->context = context;
}
void* newController(void* movie, const int32_t rect[4])
{
    auto* controller = new Controller;
    controller->movie = static_cast<Movie*>(movie);
    // The rectangle is copied, so the caller's array need not outlive the call.
    std::memcpy(controller->bounds, rect, sizeof(int32_t) * 4);
    return controller;
}
void disposeController(void* controller)
{
    delete static_cast<Controller*>(controller);
}
void showController(void* controller, int32_t visible)
{
    static_cast<Controller*>(controller)->visible = visible;
}
int32_t controllerVisible(void* controller)
{
    return static_cast<Controller*>(controller)->visible;
}
void setControllerBounds(void* controller, const int32_t rect[4])
{
    std::memcpy(static_cast<Controller*>(controller)->bounds, rect, sizeof(int32_t) * 4);
}
int32_t controllerFlags(void* controller)
{
    return static_cast<Controller*>(controller)->flags;
}
void setControllerFlags(void* controller, int32_t flags)
{
    static_cast<Controller*>(controller)->flags = flags;
}
void enableEditing(void* controller, int32_t on)
{
    static_cast<Controller*>(controller)->editing = on;
}
int32_t editingEnabled(void* controller)
{
    return static_cast<Controller*>(controller)->editing;
}
// Setting 21 to 1 stores 1 under 22 and logs "action 21 1"; asking 22 then writes 1 to out and
// returns before the log. A report asked before its setting was made answers 0 and is logged like
// any other action.
int32_t action(void* controllerPointer, int32_t actionCode, intptr_t value, intptr_t* out)
{
    auto* controller = static_cast<Controller*>(controllerPointer);
    if (const int32_t report = reportCodeOf(actionCode)) {
        controller->values[report] = value;
    } else if (controller->values.count(actionCode)) {
        if (out)
            *out = controller->values[actionCode];
        return 0;
    } else if (out) {
        *out = 0;
    }
    // Action 25 alone is kept out of the log here.
    if (actionCode != 25)
        g_log += "action " + std::to_string(actionCode) + " " + std::to_string(value) + "\n";
    return 0;
}

void setFrameCallback(void*, VxMovieFrameCallback, void*)
{
}
// Does no work: the time changes only through setCurrentTime, goToBeginning and goToEnd, so
// playing never moves this movie.
int32_t task(void*, int32_t)
{
    return 0;
}
int32_t rate(void*)
{
    return 0;
}
uint32_t trackType(void* movie, int32_t index)
{
    const auto& tracks = static_cast<Movie*>(movie)->tracks;
    // The index counts from 1. With tracks "vide" and "soun", 2 gives the second, while 0 and 3
    // give 0.
    return index >= 1 && index <= static_cast<int32_t>(tracks.size()) ? tracks[static_cast<size_t>(index - 1)] : 0;
}
int32_t controllerEvent(void*, uint32_t, uintptr_t, intptr_t)
{
    return 0;
}
const char* lastError()
{
    return "";
}

// Filled by position, so the order must match the members of VxMovieEngine. Swapping two functions
// of the same signature, such as goToBeginning and goToEnd, would still compile.
const VxMovieEngine g_engine = { sizeof(VxMovieEngine), initialize, enterMovies, exitMovies, openFile, openUrl,
    openBytes, putIntoBytes, dispose, box, timeScale, duration, currentTime, setCurrentTime, preferredRate,
    setPreferredRate, trackCount, tracksOfType, stop, goToBeginning, goToEnd, addTextTrack, removeTextTracks,
    enableTextTracks, setTextCallback, newController, disposeController, showController, controllerVisible,
    setControllerBounds, controllerFlags, setControllerFlags, enableEditing, editingEnabled, action, setFrameCallback,
    task, rate, trackType, controllerEvent, lastError };

} // namespace

extern "C" __attribute__((visibility("default"))) const VxMovieEngine* theQuickTimeDispatcher(uint32_t)
{
    return &g_engine;
}
extern "C" __attribute__((visibility("default"))) int32_t _CallComponent(void)
{
    return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t _CallComponentFunctionWithStorage(void)
{
    return 0;
}

// Test hooks.
extern "C" __attribute__((visibility("default"))) int32_t fakeMovieFireText(const char* text)
{
    // Searches from the newest movie back and returns right after the call, so a callback that
    // disposes of movies cannot upset the loop. The result is the callback's own answer, or 0 when
    // no movie has one.
    for (auto it = g_movies.rbegin(); it != g_movies.rend(); ++it) {
        if ((*it)->callback)
            return (*it)->callback((*it)->context, text, static_cast<int32_t>(std::strlen(text)));
    }
    return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t fakeMovieCurrentTime(void)
{
    // The newest movie's time, or -1 when none is open.
    return g_movies.empty() ? -1 : g_movies.back()->current;
}
extern "C" __attribute__((visibility("default"))) const char* fakeMovieLog(void)
{
    // Points into the growing log, so copy the text before the next engine call. The log is never
    // cleared and holds the entries of earlier tests too.
    return g_log.c_str();
}
