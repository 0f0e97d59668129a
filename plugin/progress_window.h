#pragma once

// The activity display of a plug-in instance: while the web client waits
// for the server a small child window of the plug-in window shows an
// animation from the pictures file beside the plug-in, a status text and a
// progress bar; before the first form is shown the plug-in window paints
// the still picture of the same file. In the runtime's record and playback
// test modes a second picture set drives playback one step per tick.

#include "tulbgui/pixmap.h"
#include "tulbmain/component_messages.h"
#include "vx/win32.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class tTULBinst;

namespace nptulb {

constexpr UINT_PTR kProgressTimer = 31;
constexpr UINT_PTR kPlaybackTimer = 33;
constexpr UINT kProgressTimerPeriod = 50;
constexpr int32_t kBarStripHeight = 8;

// The pictures file, parsed: big-endian lengths and times, PNG data.
struct PictureFile {
    struct Frame {
        std::vector<uint8_t> png;
        uint16_t milliseconds = 0;
    };
    uint8_t layout = 0;
    std::vector<Frame> frames; // in file order, numbered 1 to k
    std::optional<std::vector<uint8_t>> still;
};

// Null for a file that is cut short; entries after the count are ignored.
std::optional<PictureFile> parsePictureFile(const std::vector<uint8_t>& bytes);

// What the display asks of the runtime's test modes and downloads. The
// default forwards to the runtime's exports; tests put their own in.
class ProgressRuntime {
public:
    virtual ~ProgressRuntime() = default;
    virtual int32_t testMode(tTULBinst* inst); // 0 none, 1 record, 2 playback
    virtual void playbackStep(tTULBinst* inst);
    virtual bool playbackComplete(tTULBinst* inst);
    virtual bool playbackError(tTULBinst* inst);
    virtual int32_t playbackInstance(tTULBinst* inst);
    virtual bool handleProgressField(tTULBinst* inst, bool show);
    // The file being downloaded, whether it is the last one, and the total.
    virtual void downloadInfo(tTULBinst* inst, std::u16string& file, bool& lastFile, int32_t& total);
};
// Null restores the runtime's own.
void setProgressRuntime(ProgressRuntime* runtime);
ProgressRuntime& progressRuntime();

enum PictureKind : uint8_t { kPicturesNormal = 0, kPicturesTest = 1 };

class ProgressWindow;

// One kind of pictures of one instance; pictures are made on first use.
class PictureSet {
public:
    PictureSet(const std::u16string& path, PictureKind kind);
    ~PictureSet();
    PictureSet(const PictureSet&) = delete;
    PictureSet& operator=(const PictureSet&) = delete;

    PictureKind kind() const { return m_kind; }
    uint8_t layout() const { return m_file.layout; }
    size_t frameCount() const { return m_file.frames.size(); }
    uint16_t frameTime(size_t number) const; // number from 1
    HPIXMAP frame(size_t number); // null when missing or unreadable
    HPIXMAP still();
    // Width and height of a picture, 0 for none.
    static SIZE pictureSize(HPIXMAP map);

    // Draws the still picture over the area by the layout: stretched, tiled
    // or centred.
    void drawStill(HDC dc, const RECT& area);

private:
    static HPIXMAP makePicture(const std::vector<uint8_t>& png);

    PictureKind m_kind;
    PictureFile m_file;
    std::vector<HPIXMAP> m_frames;
    HPIXMAP m_still = nullptr;
    bool m_stillMade = false;
};

// The progress display of one plug-in instance.
class ProgressDisplay {
public:
    ProgressDisplay(HWND pluginWindow, tTULBinst* inst, std::u16string picturesPath, bool silent, HINSTANCE module);
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // A request went out (or the connect): shows the normal window.
    void start(bool download, bool webServer);
    // The test modes: shows the test window and runs a playback step.
    void startPlayback();
    // A result was delivered: the normal window goes, unless a download
    // has files still to come.
    void end();
    // The instance goes in a test mode: the test window goes.
    void endPlayback();
    // Message 1026 of the transport.
    void progress(int32_t expected, int32_t received);
    // Placeholder painting of the plug-in window.
    void paintPlaceholder(HDC dc, const RECT& area);
    // Forwarded timer ticks of the plug-in window.
    void timer(UINT_PTR id);

    ProgressWindow* window(PictureKind kind) const { return m_windows[kind].get(); }
    PictureSet& pictures(PictureKind kind);

private:
    friend class ProgressWindow;
    ProgressWindow* open(PictureKind kind);
    void close(PictureKind kind);

    HWND m_pluginWindow;
    tTULBinst* m_inst;
    std::u16string m_path;
    bool m_silent;
    HINSTANCE m_module;
    std::unique_ptr<PictureSet> m_sets[2];
    std::unique_ptr<ProgressWindow> m_windows[2];
    HFONT m_font = nullptr;
};

// The child window of the plug-in window that shows the activity.
class ProgressWindow {
public:
    ProgressWindow(ProgressDisplay& display, PictureSet& pictures);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    HWND handle() const { return m_window; }
    bool download() const { return m_download; }
    bool lastFile() const { return m_lastFile; }
    int32_t barPosition() const { return m_barPosition; }
    int32_t barLength() const { return m_barLength; }
    size_t frameNumber() const { return m_frame; }
    const std::u16string& statusText() const { return m_status; }
    const std::u16string& fileName() const { return m_fileName; }

    // A new request or file: download data and the animation restart.
    void begin(bool download, bool webServer);
    void progress(int32_t expected, int32_t received);
    void tick();
    void animationStep();
    void paint(HDC dc);

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static ProgressWindow* fromWindow(HWND window);
    static bool registerClass();
    void place();
    void updateTestStatus();
    // The status font of the display, made on first use.
    HFONT statusFont();
    int32_t textHeight();
    bool showsText() const { return m_download || m_pictures.kind() == kPicturesTest; }

    ProgressDisplay& m_display;
    PictureSet& m_pictures;
    HWND m_window = nullptr;
    HWND m_runtimeWindow = nullptr;
    UINT_PTR m_timer = 0;
    size_t m_frame = 1;
    DWORD m_nextChange = 0;
    int32_t m_barPosition = 0;
    int32_t m_barLength = 0;
    uint32_t m_ticks = 0;
    bool m_download = false;
    bool m_lastFile = false;
    bool m_receiving = false;
    int32_t m_downloadTotal = 0;
    int32_t m_earlierFiles = 0; // bytes of the files already complete
    int32_t m_received = 0;
    std::u16string m_fileName;
    std::u16string m_status;
    bool m_cursorSet = false;
    bool m_placed = false;
};

} // namespace nptulb
