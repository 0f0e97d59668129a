#pragma once

// The movie field: a field that plays a movie from a file, a URL or the
// bytes of its data name, in a child window with the engine's controller
// bar, over the movie engine interface of movie_engine.h. The engine hands
// its pictures to the field, which draws them and the bar into the child
// window; while the movie plays, a timer of the child window moves it on by
// the platform's clock. Without an engine every property refuses
// assignment and the field shows its placeholder picture.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/qtypes.h"
#include "movie_engine.h"
#include "property_rows.h"
#include "tulbmain/extcomp.h"
#include "vx/win_types.h"

class EXTfldval;
struct datestamptype;

namespace vimoxqt3 {

// The movie's text message (wParam the length, lParam the characters),
// sent by the field and answered by the library's procedure.
constexpr qlong kTextMessage = 1280;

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
    // The movie field's properties, declared once: the library's table and
    // the answers to can-assign, get and set.
    static const components::PropertyRow<MovieField> kPropertyRows[];
    qlong setPrimaryData(EXTCompInfo* info);
    qlong getPrimaryData(EXTCompInfo* info);
    qlong comparePrimaryData(EXTCompInfo* info);
    qlong primaryDataLength(LPARAM lParam);
    qlong paint();
    qlong key(qlong message, LPARAM lParam);
    void layout();
    // A text sample of the text track became current (message 1280).
    int32_t textChanged(const char* text, int32_t length);
    // A message of the child window; true when the field answered it.
    bool movieWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer);
    // The engine's callbacks.
    void frameArrived(const VxMovieFrame& frame);
    int32_t textArrived(const char* text, int32_t length);

private:
    bool hasMovie() const { return m_movie && m_controller; }
    template <qlong Id, auto Read, auto Write>
    static constexpr components::PropertyRow<MovieField> settingRow(ECOproperty row);
    template <qlong Id, int32_t SetAction, int32_t GetAction>
    static constexpr components::PropertyRow<MovieField> switchRow(ECOproperty row);
    static constexpr components::PropertyRow<MovieField> anyTimeRow(
        ECOproperty row, qlong (*read)(MovieField&, EXTfldval&), qlong (*write)(MovieField&, EXTfldval&));
    bool movieReady() const;
    static qlong sourceValue(EXTfldval& value, const std::string& text);
    qlong setSource(qlong id, EXTfldval& value);
    qlong timeValue(EXTfldval& value, bool duration);
    qlong trackBits();
    // The writers of the property rows (in movie_field.cpp).
    bool applyAudioLevel(EXTfldval& value);
    bool applyPalindrome(EXTfldval& value);
    bool applyShowController(EXTfldval& value);
    bool applyPlayRate(EXTfldval& value);
    bool applyAllowEdit(EXTfldval& value);
    bool applyCurrentTime(EXTfldval& value);
    bool applyWindowPalette(EXTfldval& value);
    bool applySuppressControls(EXTfldval& value);
    qlong setPreferredRateProperty(EXTfldval& value);
    qlong setScalingProperty(EXTfldval& value);
    qlong setActionProperty(EXTfldval& value);
    qlong setHasTextTrackProperty(EXTfldval& value);
    qlong setShowTextTrackProperty(EXTfldval& value);
    // Sets a property as the runtime would, without asking whether it may
    // be assigned: the settings given again to a new movie.
    bool setProperty(qlong id, EXTfldval& value);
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
    void syncTimer();
    void tick();
    void paintMovie(HDC dc);
    void paintBar(HDC dc, int32_t top, int32_t width);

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
    // The picture's size in the child window (after scaling) and the
    // latest picture from the engine, rows of 32-bit pixels, top row first.
    int32_t m_pictureWidth = 0;
    int32_t m_pictureHeight = 0;
    std::vector<uint8_t> m_frame;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    bool m_timerOn = false;
    DWORD m_lastTick = 0;
};

// The movie field's property table, made from its rows.
std::span<ECOproperty> movieProperties();

} // namespace vimoxqt3
