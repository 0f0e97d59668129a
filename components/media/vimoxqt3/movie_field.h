#pragma once

// The movie field: a field that plays a movie from a file, a URL or the
// bytes of its data name, in a child window with the engine's controller
// bar, over the movie engine interface of movie_engine.h. Without an
// engine every property refuses assignment and the field shows its
// placeholder picture.

#include <map>
#include <string>

#include "common/qtypes.h"
#include "movie_engine.h"
#include "tulbmain/extcomp.h"
#include "vx/win_types.h"

class EXTfldval;
struct datestamptype;

namespace vimoxqt3 {

// The engine of the process: started once, by the first field. The start
// result: 0, or -2093 (no engine library), -2094 (entries missing), or the
// engine's own failure.
const VxMovieEngine* movieEngine(int32_t* result = nullptr);

// Movie time t in time scale s as a time value, and back. Hundredths are
// s x h / 100 so that a scale below 100 loses nothing.
void movieTimeToStamp(int32_t time, int32_t scale, datestamptype& stamp);
int32_t stampToMovieTime(const datestamptype& stamp, int32_t scale);

class MovieField {
public:
    explicit MovieField(HWND window);
    ~MovieField();
    MovieField(const MovieField&) = delete;
    MovieField& operator=(const MovieField&) = delete;

    qlong propertyMessage(qlong message, EXTCompInfo* info);
    qlong setPrimaryData(EXTCompInfo* info);
    qlong getPrimaryData(EXTCompInfo* info);
    qlong comparePrimaryData(EXTCompInfo* info);
    qlong primaryDataLength(LPARAM lParam);
    qlong paint();
    qlong key(qlong message, LPARAM lParam);
    void layout();
    // A text sample of the text track became current.
    int32_t textChanged(const char* text, int32_t length);

private:
    bool hasMovie() const { return m_movie && m_controller; }
    bool canAssign(qlong id) const;
    bool setProperty(qlong id, EXTfldval& value);
    bool getProperty(qlong id, EXTfldval& value, qshort& type);
    bool load(const std::string& path, const std::string& url);
    void unload();
    void attachController();
    void applySettings();
    void ensureChildWindow();
    intptr_t ask(int32_t action);
    void tell(int32_t action, intptr_t value);
    void addTextTrack();
    void removeTextTracks();
    void performAction(qlong action);

    HWND m_window;
    HWND m_movieWindow = nullptr;
    std::string m_moviePath;
    std::string m_movieUrl;
    void* m_movie = nullptr;
    void* m_controller = nullptr;
    bool m_clipToField = false;
    bool m_usePreferredRate = true;
    bool m_available = false;
    qlong m_scaling = 0;
    int32_t m_natural[4] = { 0, 0, 0, 0 };
    // The settings assigned so far, applied again to each new movie.
    std::map<qlong, qlong> m_settings;
    qlong m_audioLevel = 0;
    qlong m_suppressControls = 0;
    bool m_textCallback = false;
    bool m_showTextTrack = true;
    bool m_inLayout = false;
};

} // namespace vimoxqt3
