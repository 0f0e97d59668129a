#pragma once

// The movie engine interface: what the movie field asks of the engine that
// opens, times and plays movies. No engine ships with the system; the
// field finds one at run time as a library named "QuickTime.qts" (mapped
// to QuickTime.so) that exports the three entries below, and reports the
// engine missing otherwise. Tests build an engine of their own.
//
// The table is plain C so that an engine can be written in any language;
// every handle is the engine's own opaque pointer.

#include <cstddef>
#include <cstdint>

extern "C" {

// Called by the engine when a text sample of a movie's text track becomes
// current; answers 1 to show it, 2 to suppress it.
typedef int32_t (*VxMovieTextCallback)(void* context, const char* text, int32_t length);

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
    // The number of tracks of a media type ('vide', 'soun', 'text', 'MPEG', 'musi').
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
};

// The engine's exports. Only the dispatcher is called; the other two must
// be present for the engine to be taken.
typedef const VxMovieEngine* (*VxMovieDispatcher)(uint32_t version);
}

// The version the field asks for.
constexpr uint32_t kVxMovieEngineVersion = 1;
