#pragma once

// The movie engine interface: what the movie field asks of the engine that
// opens, times and plays movies. The field finds the engine at run time as
// a library named "QuickTime.qts" (mapped to QuickTime.so) that exports the
// three entries below, and reports the engine missing otherwise. The
// system's engine plays movies through GStreamer (gstreamer/); tests also
// build an engine of their own.
//
// The table is plain C so that an engine can be written in any language;
// every handle is the engine's own opaque pointer. The engine calls its
// callbacks only on the thread that called into it, from inside that call.

#include <cstddef>
#include <cstdint>

extern "C" {

// Called by the engine when a text sample of a movie's text track becomes
// current; answers 1 to show it, 2 to suppress it.
typedef int32_t (*VxMovieTextCallback)(void* context, const char* text, int32_t length);

// A decoded picture of the movie: rows of 32-bit pixels (blue, green, red,
// unused), top row first. The pixels belong to the engine and are valid
// only during the callback.
struct VxMovieFrame {
    int32_t width;
    int32_t height;
    int32_t stride; // bytes from one row to the next
    const uint8_t* pixels;
    int32_t time; // movie time of the picture
};
typedef void (*VxMovieFrameCallback)(void* context, const VxMovieFrame* frame);

// The state bits that task answers.
constexpr int32_t kVxMoviePlaying = 1;
constexpr int32_t kVxMovieAtEnd = 2;

// The controller bar's parts, in pixels from its left edge: the play
// button, the time track, and the time text at its right end. The engine
// takes clicks by them and the field draws by them.
constexpr int32_t kVxControllerBarHeight = 16;
constexpr int32_t kVxControllerButtonWidth = 16;
constexpr int32_t kVxControllerTimeWidth = 64;

struct VxMovieEngine {
    uint32_t size; // sizeof(VxMovieEngine) of the engine's build

    // Start-up and shut-down: 0 is success.
    int32_t (*initialize)(void);
    int32_t (*enterMovies)(void);
    void (*exitMovies)(void);

    // Movies: null when nothing could be made of the source.
    void* (*openFile)(const char* path);
    void* (*openUrl)(const char* url);
    void* (*openBytes)(const uint8_t* bytes, size_t length);
    // The movie's bytes: the length, copied into out when capacity allows.
    size_t (*putIntoBytes)(void* movie, uint8_t* out, size_t capacity);
    void (*dispose)(void* movie);

    // The box as left, top, right, bottom.
    void (*box)(void* movie, int32_t rect[4]);
    int32_t (*timeScale)(void* movie);
    int32_t (*duration)(void* movie);
    int32_t (*currentTime)(void* movie);
    void (*setCurrentTime)(void* movie, int32_t time);
    int32_t (*preferredRate)(void* movie);
    void (*setPreferredRate)(void* movie, int32_t rate);
    int32_t (*trackCount)(void* movie);
    // The number of tracks of a media type ('vide', 'soun', 'text', 'MPEG',
    // 'musi', packed by vxMediaType).
    int32_t (*tracksOfType)(void* movie, uint32_t type);
    void (*stop)(void* movie);
    void (*goToBeginning)(void* movie);
    void (*goToEnd)(void* movie);

    // Text tracks.
    int32_t (*addTextTrack)(void* movie, int32_t width, int32_t height);
    void (*removeTextTracks)(void* movie);
    void (*enableTextTracks)(void* movie, int32_t on);
    // Null removes the callback.
    void (*setTextCallback)(void* movie, VxMovieTextCallback callback, void* context);

    // The controller of a movie, made for a rectangle.
    void* (*newController)(void* movie, const int32_t rect[4]);
    void (*disposeController)(void* controller);
    void (*showController)(void* controller, int32_t visible);
    int32_t (*controllerVisible)(void* controller);
    void (*setControllerBounds)(void* controller, const int32_t rect[4]);
    int32_t (*controllerFlags)(void* controller);
    void (*setControllerFlags)(void* controller, int32_t flags);
    void (*enableEditing)(void* controller, int32_t on);
    int32_t (*editingEnabled)(void* controller);
    // A controller action with its value; actions that report a value
    // write it to *out. Answers 0 on success.
    int32_t (*action)(void* controller, int32_t action, intptr_t value, intptr_t* out);

    // Version 2: what a player that draws into the field needs.

    // The picture of the movie's current time goes to the callback: at
    // once when the movie has one, and again each time it changes. Null
    // removes the callback.
    void (*setFrameCallback)(void* movie, VxMovieFrameCallback callback, void* context);
    // Moves a playing movie on by the given milliseconds of the field's
    // clock, at its rate: the current picture and text samples follow, a
    // looping movie starts its next round, another stops at its end.
    // Answers kVxMoviePlaying and kVxMovieAtEnd bits.
    int32_t (*task)(void* movie, int32_t milliseconds);
    // The rate the movie plays at now, 65536 being normal speed; 0 when it
    // stands.
    int32_t (*rate)(void* movie);
    // The media type of track 1 to trackCount, 0 outside.
    uint32_t (*trackType)(void* movie, int32_t index);
    // A window message of the field's movie window (mouse in client
    // coordinates, keys), offered to the controller; 1 when it took it.
    int32_t (*controllerEvent)(void* controller, uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Why the last open of the calling thread failed, in words ("" when
    // it did not).
    const char* (*lastError)(void);
};

// The engine's exports. Only the dispatcher is called; the other two must
// be present for the engine to be taken.
typedef const VxMovieEngine* (*VxMovieDispatcher)(uint32_t version);
}

// The version the field asks for.
constexpr uint32_t kVxMovieEngineVersion = 2;

// A four-character media type code packed into 32 bits, first character
// highest, as tracksOfType and trackType exchange them.
constexpr uint32_t vxMediaType(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8)
        | uint32_t(uint8_t(code[3]));
}
