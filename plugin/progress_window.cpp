/*
 * Shows what an embedded object is busy with: a child window over the plug-in window with an
 * animated picture, status text and a bar, and a still picture while there is no form.
 * ProgressDisplay owns at most one ProgressWindow per picture kind and loads each PictureSet on
 * first use; the window borrows the set, the font and the runtime instance from it, so the windows
 * must go first. An exchange runs through start, progress and end, a recorded session through
 * startPlayback and endPlayback. Between those calls a window timer drives tick, which steps the
 * playback and the animation, and both end in a repaint. Calls into the runtime go through
 * progressRuntime, which can be replaced by another object.
 */
#include "progress_window.h"

#include "common/utf16.h"
#include "tulbgui/colors.h"
#include "tulbgui/pictures.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/tulb_instance.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace nptulb {

namespace {

constexpr char16_t kWindowClass[] = u"VIMOX_PROGRESS";
constexpr size_t kSharedPictureHeader = 56;
constexpr uint8_t kSharedPicturePng = 10;
constexpr size_t kFileNameCapacity = 128;
constexpr uint32_t kAnimationStartTick = 20; // one second of 50 ms ticks
constexpr DWORD kNoFramesDelay = 1000;

constexpr qcol kBarFilled = kColorActiveCaption;
constexpr qcol kBarEmpty = kWhite;
constexpr qcol kFrameLine = kColorButtonShadow;
constexpr qcol kStatusNormal = 0x580000;
constexpr qcol kStatusTextNormal = kWhite;
constexpr qcol kStatusTest = kWhite;
constexpr qcol kStatusTextTest = kRed;

// Ids in the string table of the module handed to ProgressDisplay; loadText fetches them.
constexpr UINT kTextRequesting = 3001;
constexpr UINT kTextReceiving = 3002;
constexpr UINT kTextError = 3200;
constexpr UINT kTextRecording = 3201;

// The live progress windows with their records: a paint or a tick finds
// its window's record here. There are a window or two at a time, so a short
// list searched in order under a mutex costs far less than a property of
// the window, which the window layer finds by name under its own lock, at
// every creation and destruction of a window.
struct LiveWindows {
    std::mutex mutex;
    std::vector<std::pair<HWND, ProgressWindow*>> windows;
};

// A function-local static is built on first use, so it does not depend on the order in which the
// statics of other files are set up.
LiveWindows& liveWindows()
{
    static LiveWindows live;
    return live;
}

ProgressRuntime*& installedRuntime()
{
    static ProgressRuntime* runtime = nullptr;
    return runtime;
}

// Joins two bytes, high byte first: 0x01 0x2C gives 300.
uint16_t bigEndian16(const uint8_t* bytes)
{
    return uint16_t((bytes[0] << 8) | bytes[1]);
}

COLORREF realColor(qcol color)
{
    // The palette-relative marker of a system colour means nothing to GDI
    // calls that take a plain RGB value.
    return COLORREF(GDIgetRealColor(color) & 0x00FFFFFF);
}

// Fills up to but not including the right and bottom edges, as FillRect does. An empty or inverted
// rectangle returns early; paint relies on this when the filled or the empty part of the bar has
// no width.
void fill(HDC dc, const RECT& rect, qcol color)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    HBRUSH brush = CreateSolidBrush(realColor(color));
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// LoadStringW cuts the text at 255 characters and returns 0 for an id it does not find, which
// becomes an empty string here.
std::u16string loadText(HINSTANCE module, UINT id)
{
    WCHAR buffer[256] = {};
    int count = LoadStringW(module, id, buffer, 256);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(count > 0 ? count : 0));
}

// Returns an empty vector when the file does not open. A read that fails midway ends the loop like
// the end of the file does, and parsePictureFile then rejects an entry that was cut short.
std::vector<uint8_t> readFile(const std::u16string& path)
{
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    uint8_t chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.insert(bytes.end(), chunk, chunk + read);
    CloseHandle(file);
    return bytes;
}

bool fileOpens(const std::u16string& path)
{
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// The test pictures: the path's last three characters become "dgc", or
// "dat" when that file does not open.
std::u16string testPicturesPath(const std::u16string& path)
{
    // There is no ending to replace in so short a path, and the subtraction below would wrap.
    if (path.size() < 3)
        return path;
    // For "logo.pic" the base is "logo.", giving "logo.dgc" or "logo.dat". The second name is
    // returned untested; if it does not open either, the set simply has no pictures.
    std::u16string base = path.substr(0, path.size() - 3);
    if (fileOpens(base + u"dgc"))
        return base + u"dgc";
    return base + u"dat";
}

void drawMap(HDC dc, HPIXMAP map, int32_t left, int32_t top, int32_t width, int32_t height, bool stretch)
{
    if (!map || width <= 0 || height <= 0)
        return;
    // A qrect names its last pixel, unlike a Win32 RECT, hence the - 1: a picture 20 wide at left
    // 1 ends at 20.
    qrect destination { left, top, left + width - 1, top + height - 1 };
    GDIdrawHPIXMAP(dc, map, nullptr, &destination, stretch ? 1 : 0);
}

} // namespace

// Layout of the file: one byte of layout flags, one byte with the number of entries, then per
// entry a number byte, a two-byte length, a two-byte time in milliseconds and that many bytes of
// PNG. Entry number 0 is the still picture, the last such entry winning; all others become frames
// in file order, whatever their number. One truncated entry rejects the whole file, while bytes
// after the last entry are ignored.
std::optional<PictureFile> parsePictureFile(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 2)
        return std::nullopt;
    PictureFile file;
    file.layout = bytes[0];
    size_t count = bytes[1];
    size_t offset = 2;
    for (size_t entry = 0; entry < count; ++entry) {
        // Offset never passes the size, so this unsigned subtraction cannot wrap. Comparing what
        // is left, rather than adding to offset, keeps that true for both checks.
        if (bytes.size() - offset < 5)
            return std::nullopt;
        uint8_t number = bytes[offset];
        size_t length = bigEndian16(&bytes[offset + 1]);
        uint16_t milliseconds = bigEndian16(&bytes[offset + 3]);
        offset += 5;
        if (bytes.size() - offset < length)
            return std::nullopt;
        std::vector<uint8_t> png(
            bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + length));
        offset += length;
        if (number == 0)
            file.still = std::move(png);
        else
            file.frames.push_back({ std::move(png), milliseconds });
    }
    return file;
}

// Callers read the result as 0 for no test, 1 while recording and 2 while playing back.
int32_t ProgressRuntime::testMode(tTULBinst* inst)
{
    return TULB_isTestMode(inst);
}

void ProgressRuntime::playbackStep(tTULBinst* inst)
{
    // One step of the runtime's playback of a recorded session; the
    // window's timer drives it.
    TULB_Playback(inst, 0);
}

bool ProgressRuntime::playbackComplete(tTULBinst* inst)
{
    return TULB_isPlaybackComplete(inst) != 0;
}

bool ProgressRuntime::playbackError(tTULBinst* inst)
{
    return TULB_isPlaybackError(inst) != 0;
}

int32_t ProgressRuntime::playbackInstance(tTULBinst* inst)
{
    return TULB_getPlaybackInstance(inst);
}

// When showing, a result of false tells ProgressWindow::place to show the window itself; on true
// it stays hidden.
bool ProgressRuntime::handleProgressField(tTULBinst* inst, bool show)
{
    return TULB_handleProgressField(inst, show ? 1 : 0) != 0;
}

void ProgressRuntime::downloadInfo(tTULBinst* inst, std::u16string& file, bool& lastFile, int32_t& total)
{
    // One element longer than the capacity passed on and zeroed, so the name ends in a zero even
    // when it fills all 128 places.
    qchar buffer[kFileNameCapacity + 1] = {};
    qbyte flag = 0;
    qlong count = 0;
    TULB_GetDownloadInfo(inst, buffer, qshort(kFileNameCapacity), &flag, &count);
    file.clear();
    // The runtime's characters are whole code points; those from 0x10000 up take two UTF-16 units,
    // so the result can be longer than 128.
    for (size_t i = 0; i < kFileNameCapacity && buffer[i]; ++i) {
        char32_t c = char32_t(buffer[i]);
        if (c < 0x10000) {
            file += char16_t(c);
        } else {
            file += vxutf16::highSurrogate(c);
            file += vxutf16::lowSurrogate(c);
        }
    }
    lastFile = flag != 0;
    total = count;
}

// The pointer is not owned: the object must outlive its use. Passing null brings back the built-in
// runtime.
void setProgressRuntime(ProgressRuntime* runtime)
{
    installedRuntime() = runtime;
}

ProgressRuntime& progressRuntime()
{
    static ProgressRuntime own;
    ProgressRuntime* runtime = installedRuntime();
    return runtime ? *runtime : own;
}

// ---------------------------------------------------------------------------

PictureSet::PictureSet(const std::u16string& path, PictureKind kind)
    : m_kind(kind)
{
    // A missing or broken file leaves the set without pictures.
    std::u16string filePath = kind == kPicturesTest ? testPicturesPath(path) : path;
    if (std::optional<PictureFile> file = parsePictureFile(readFile(filePath)))
        m_file = std::move(*file);
    // One slot per frame, null until frame makes the picture, so loading a set decodes nothing
    // yet. The slots and m_file.frames must keep the same length, as frame checks only the slots.
    m_frames.assign(m_file.frames.size(), nullptr);
}

PictureSet::~PictureSet()
{
    for (HPIXMAP map : m_frames)
        if (map)
            GDIdeleteHPIXMAP(map);
    if (m_still)
        GDIdeleteHPIXMAP(m_still);
}

// Numbers start at 1, as in frame. A number outside the range gives 0, which makes the next
// animation step due at once.
uint16_t PictureSet::frameTime(size_t number) const
{
    return number >= 1 && number <= m_file.frames.size() ? m_file.frames[number - 1].milliseconds : 0;
}

// The GDI call expects a shared picture, so the PNG bytes go behind a 56-byte header that is zero
// except for the type in byte 1.
HPIXMAP PictureSet::makePicture(const std::vector<uint8_t>& png)
{
    if (png.empty())
        return nullptr;
    std::vector<uint8_t> shared(kSharedPictureHeader, 0);
    shared[1] = kSharedPicturePng;
    shared.insert(shared.end(), png.begin(), png.end());
    return GDIHPIXMAPfromSharedPicture(shared.data(), qlong(shared.size()));
}

// The set keeps ownership of the returned map and deletes it in its destructor, so callers must
// not free it. A picture that could not be made leaves its slot null and is tried again at the
// next call.
HPIXMAP PictureSet::frame(size_t number)
{
    if (number < 1 || number > m_frames.size())
        return nullptr;
    if (!m_frames[number - 1])
        m_frames[number - 1] = makePicture(m_file.frames[number - 1].png);
    return m_frames[number - 1];
}

HPIXMAP PictureSet::still()
{
    // Unlike the frames, the still picture gets a single attempt: m_stillMade is set even when
    // there is none or making it failed.
    if (!m_stillMade && m_file.still)
        m_still = makePicture(*m_file.still);
    m_stillMade = true;
    return m_still;
}

SIZE PictureSet::pictureSize(HPIXMAP map)
{
    SIZE size { 0, 0 };
    if (!map)
        return size;
    HPIXMAPinfo info {};
    GDIgetHPIXMAPinfo(map, &info);
    size.cx = info.width;
    size.cy = info.height;
    return size;
}

void PictureSet::drawStill(HDC dc, const RECT& area)
{
    HPIXMAP map = still();
    SIZE size = pictureSize(map);
    // The size check also protects the tiling below, whose loops would never advance with a width
    // or height of 0.
    if (!map || size.cx <= 0 || size.cy <= 0)
        return;
    int32_t width = area.right - area.left;
    int32_t height = area.bottom - area.top;
    // The low two bits choose how the still picture fills the area: 0 stretches it, 1 tiles it
    // from the top left, 2 and 3 centre it. Centring a picture 40 wide in an area of 100 leaves 30
    // at the left; a larger picture gets a negative offset and overhangs on both sides.
    switch (m_file.layout & 3) {
    case 0:
        drawMap(dc, map, area.left, area.top, width, height, true);
        break;
    case 1:
        for (int32_t y = area.top; y < area.bottom; y += size.cy)
            for (int32_t x = area.left; x < area.right; x += size.cx)
                drawMap(dc, map, x, y, size.cx, size.cy, false);
        break;
    default:
        drawMap(dc, map, area.left + (width - size.cx) / 2, area.top + (height - size.cy) / 2, size.cx, size.cy, false);
        break;
    }
}

// ---------------------------------------------------------------------------

ProgressDisplay::ProgressDisplay(
    HWND pluginWindow, tTULBinst* inst, std::u16string picturesPath, bool silent, HINSTANCE module)
    : m_pluginWindow(pluginWindow)
    , m_inst(inst)
    , m_path(std::move(picturesPath))
    , m_silent(silent)
    , m_module(module)
{
}

ProgressDisplay::~ProgressDisplay()
{
    // The windows go first: their destructors still use the runtime instance held here, and their
    // painting uses the font and the picture sets.
    m_windows[kPicturesNormal].reset();
    m_windows[kPicturesTest].reset();
    if (m_font)
        DeleteObject(m_font);
}

// A set is read from disk once and kept for the life of the display, so reopening a window costs
// no file access. Open windows hold a reference to it, so it must not be replaced under them.
PictureSet& ProgressDisplay::pictures(PictureKind kind)
{
    if (!m_sets[kind])
        m_sets[kind] = std::make_unique<PictureSet>(m_path, kind);
    return *m_sets[kind];
}

// Returns the window already open for this kind or makes one. Null means silent mode, no plug-in
// window, or a failed creation; nothing is stored on failure, so the next call tries again.
ProgressWindow* ProgressDisplay::open(PictureKind kind)
{
    if (m_silent || !m_pluginWindow || !IsWindow(m_pluginWindow))
        return nullptr;
    if (!m_windows[kind]) {
        auto window = std::make_unique<ProgressWindow>(*this, pictures(kind));
        if (!window->handle())
            return nullptr;
        m_windows[kind] = std::move(window);
    }
    return m_windows[kind].get();
}

void ProgressDisplay::close(PictureKind kind)
{
    m_windows[kind].reset();
}

void ProgressDisplay::start(bool download, bool webServer)
{
    if (ProgressWindow* window = open(kPicturesNormal))
        window->begin(download, webServer);
}

void ProgressDisplay::startPlayback()
{
    if (ProgressWindow* window = open(kPicturesTest)) {
        window->begin(false, false);
        // Takes the first playback step now instead of waiting for the timer.
        window->tick();
    }
}

void ProgressDisplay::end()
{
    ProgressWindow* window = m_windows[kPicturesNormal].get();
    // Between the files of one download the window stays open, so it does not flicker and its
    // running total survives. begin learned from the runtime whether the current file is the last.
    if (!window || (window->download() && !window->lastFile()))
        return;
    close(kPicturesNormal);
}

void ProgressDisplay::endPlayback()
{
    close(kPicturesTest);
}

void ProgressDisplay::progress(int32_t expected, int32_t received)
{
    if (m_silent)
        return;
    if (ProgressWindow* window = m_windows[kPicturesNormal].get())
        window->progress(expected, received);
}

void ProgressDisplay::paintPlaceholder(HDC dc, const RECT& area)
{
    if (m_silent)
        return;
    ProgressRuntime& runtime = progressRuntime();
    if (runtime.testMode(m_inst) && runtime.playbackComplete(m_inst))
        pictures(kPicturesTest).drawStill(dc, area);
    pictures(kPicturesNormal).drawStill(dc, area);
}

void ProgressDisplay::timer(UINT_PTR id)
{
    // Every id other than the playback timer's goes to the normal window; without an open window
    // the tick is dropped.
    PictureKind kind = id == kPlaybackTimer ? kPicturesTest : kPicturesNormal;
    if (ProgressWindow* window = m_windows[kind].get())
        window->tick();
}

// ---------------------------------------------------------------------------

// The class outlives the plug-in's code: a browser that unloads the plug-in
// and loads it again finds the class that the earlier copy registered,
// whose procedure lay in the unloaded code. Such a class is replaced.
bool ProgressWindow::registerClass()
{
    auto name = reinterpret_cast<LPCWSTR>(kWindowClass);
    WNDCLASSW existing {};
    if (GetClassInfoW(nullptr, name, &existing)) {
        if (existing.lpfnWndProc == windowProc)
            return true;
        UnregisterClassW(name, nullptr);
    }
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.lpszClassName = name;
    return RegisterClassW(&windowClass) != 0;
}

// On failure m_window stays null, which open checks through handle and the destructor takes as
// nothing to undo. The window is created hidden at a token size; the first begin places and shows
// it.
ProgressWindow::ProgressWindow(ProgressDisplay& display, PictureSet& pictures)
    : m_display(display)
    , m_pictures(pictures)
{
    if (!registerClass())
        return;
    m_window = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(kWindowClass), nullptr,
        WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 20, 20, display.m_pluginWindow, nullptr, nullptr, nullptr);
    if (!m_window)
        return;
    try {
        LiveWindows& live = liveWindows();
        std::lock_guard lock(live.mutex);
        live.windows.emplace_back(m_window, this);
    } catch (...) {
        // Out of memory: no window rather than one whose messages find no
        // record.
        DestroyWindow(m_window);
        m_window = nullptr;
        return;
    }
    m_timer = m_pictures.kind() == kPicturesTest ? kPlaybackTimer : kProgressTimer;
    SetTimer(m_window, m_timer, kProgressTimerPeriod, nullptr);

    // The form's runtime window: the first visible child other than us.
    for (HWND child = GetWindow(display.m_pluginWindow, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (child != m_window && IsWindowVisible(child)) {
            m_runtimeWindow = child;
            break;
        }
    }
    // Sent with 0 while the display is up and with 1 from the destructor, so the form's windows
    // take no input in between.
    if (m_runtimeWindow)
        SendMessageW(m_runtimeWindow, kMsgEnableWindows, 0, 0);
}

ProgressWindow::~ProgressWindow()
{
    if (!m_window)
        return;
    KillTimer(m_window, m_timer);
    ProgressRuntime& runtime = progressRuntime();
    tTULBinst* inst = m_display.m_inst;
    // While a playback is still running, closing the window must not hand the form back, so
    // neither the enabling message nor the arrow cursor is sent. Mode 2 is playback; a recording
    // does not count.
    bool playing = m_pictures.kind() == kPicturesTest && runtime.testMode(inst) == 2 && !runtime.playbackComplete(inst);
    if (m_runtimeWindow && IsWindow(m_runtimeWindow) && !playing) {
        SendMessageW(m_runtimeWindow, kMsgEnableWindows, 1, 0);
        if (HWND parent = GetParent(m_runtimeWindow))
            SetClassLongPtrW(parent, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_ARROW)));
    }
    runtime.handleProgressField(inst, false);
    {
        LiveWindows& live = liveWindows();
        std::lock_guard lock(live.mutex);
        auto found = std::find_if(live.windows.begin(), live.windows.end(),
            [this](const std::pair<HWND, ProgressWindow*>& entry) { return entry.second == this; });
        if (found != live.windows.end())
            live.windows.erase(found);
    }
    DestroyWindow(m_window);
}

LRESULT CALLBACK ProgressWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The window's record is looked up only for the two messages that use
    // it: creating, placing, showing and destroying the window send it a
    // dozen others, each of which would otherwise pay for the lookup.
    switch (message) {
    case WM_ERASEBKGND:
        // Claims the background as erased: paint covers the whole client area itself, and erasing
        // first would flicker.
        return 1;
    // Notifications of the window's own creation, moves, showing and
    // destruction: the display needs none of them, and the default
    // procedure would answer each with 0 after looking the window up.
    case WM_CREATE:
    case WM_MOVE:
    case WM_SIZE:
    case WM_SHOWWINDOW:
    case WM_DESTROY:
        return 0;
    case WM_PAINT:
        if (ProgressWindow* self = fromWindow(window)) {
            PAINTSTRUCT paint {};
            HDC dc = BeginPaint(window, &paint);
            self->paint(dc);
            EndPaint(window, &paint);
            return 0;
        }
        break;
    case WM_TIMER:
        if (ProgressWindow* self = fromWindow(window); self && wParam == self->m_timer) {
            self->tick();
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The mutex covers the search only. paint and tick must run without it, because tick repaints
// through UpdateWindow, which sends WM_PAINT straight back to this lookup, and a std::mutex cannot
// be locked twice by one thread.
ProgressWindow* ProgressWindow::fromWindow(HWND window)
{
    LiveWindows& live = liveWindows();
    std::lock_guard lock(live.mutex);
    for (const auto& [handle, record] : live.windows) {
        if (handle == window)
            return record;
    }
    return nullptr;
}

HFONT ProgressWindow::statusFont()
{
    HFONT& font = m_display.m_font;
    if (!font) {
        // 8 points at 96 dots per inch.
        font = CreateFontW(
            -11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0x22, reinterpret_cast<LPCWSTR>(u"Helv"));
    }
    return font;
}

int32_t ProgressWindow::textHeight()
{
    // Every progress window of the process has the same status font on the
    // same screen, so its height is measured once, not at each exchange.
    static int32_t measured = 0;
    if (measured > 0)
        return measured;
    HDC dc = GetDC(m_window);
    HGDIOBJ old = SelectObject(dc, statusFont());
    TEXTMETRICW metrics {};
    const bool known = GetTextMetricsW(dc, &metrics) && metrics.tmHeight > 0;
    SelectObject(dc, old);
    ReleaseDC(m_window, dc);
    // The fallback is not stored, so a later call measures again.
    if (!known)
        return 13;
    measured = metrics.tmHeight;
    return measured;
}

void ProgressWindow::begin(bool download, bool webServer)
{
    ProgressRuntime& runtime = progressRuntime();
    bool wasDownload = m_download;
    m_download = download;
    m_receiving = false;
    if (download) {
        // Each file of a download calls begin again. The totals restart only when the previous use
        // was not a download, so the bar runs on across files.
        if (!wasDownload) {
            m_earlierFiles = 0;
            m_received = 0;
        }
        int32_t total = 0;
        runtime.downloadInfo(m_display.m_inst, m_fileName, m_lastFile, total);
        // Base64 turns 3 bytes into 4: 3000 bytes arrive as 4000. The product is formed in 64 bits
        // because 4 * total exceeds 32 bits from 536870912 bytes on.
        if (webServer)
            total = int32_t(int64_t(total) * 4 / 3); // the Base64 body
        m_downloadTotal = total;
        m_status = loadText(m_display.m_module, kTextRequesting);
    } else {
        m_lastFile = false;
        m_fileName.clear();
        m_status.clear();
    }
    if (m_pictures.kind() == kPicturesTest)
        updateTestStatus();
    // A window is placed once; later exchanges on the same window keep its position.
    if (!m_placed) {
        place();
        m_placed = true;
    }
    if (download || m_pictures.kind() == kPicturesTest) {
        // The animation starts at once rather than after a second.
        m_ticks = std::max(m_ticks, kAnimationStartTick - 1);
        // Makes the step due now; animationStep would otherwise return while the time of an
        // earlier frame is still running.
        m_nextChange = GetTickCount();
        animationStep();
    }
}

// Computes position and size inside the plug-in window less a 2-pixel margin, from the first
// frame, the text height and the layout bits. The sizes must match what paint draws: the text part
// is 4 pixels above, two lines and 4 below, thus 2 * text + 8, or 34 for a line height of 13.
void ProgressWindow::place()
{
    RECT client {};
    GetClientRect(m_display.m_pluginWindow, &client);
    RECT area { client.left + 2, client.top + 2, client.right - 2, client.bottom - 2 };
    int32_t areaWidth = area.right - area.left;
    int32_t areaHeight = area.bottom - area.top;
    SIZE picture = PictureSet::pictureSize(m_pictures.frame(1));
    int32_t text = showsText() ? textHeight() : 0;
    int32_t height = picture.cy + kBarStripHeight + 1 + (showsText() ? 2 * text + 8 : 0);

    int32_t left = 0, top = 0, width = 0;
    if (m_pictures.frameCount() == 0) {
        left = area.left + 5;
        width = 65;
        // The text part is one line high, or the two lines of the status
        // and the file name when they are shown.
        int32_t bottom = area.bottom;
        top = bottom - kBarStripHeight - (showsText() ? 2 * text + 8 : textHeight()) - 1;
        // Moves the window up by 30 where there is room. Both edges move, so the height stays the
        // same.
        if (top > 30) {
            top -= 30;
            bottom -= 30;
        }
        height = bottom - top;
    } else {
        // One pixel of frame on either side; paint draws the picture at 1, 1.
        int32_t narrow = picture.cx + 2;
        // Bits 2 to 4 choose the place: 4 is top left, 8 bottom left, 12 top right, 16 bottom
        // right, 24 the full width at the bottom.
        switch (m_pictures.layout() & 0x1C) {
        case 0:
            // A frame is drawn at the top-left, so this centres it.
            left = area.left + (areaWidth - picture.cx - 1) / 2;
            width = areaWidth;
            top = area.top + (areaHeight - height) / 2;
            height = areaHeight;
            break;
        case 4:
            left = area.left, width = narrow, top = area.top;
            break;
        case 8:
            left = area.left, width = narrow, top = area.bottom - height;
            break;
        case 12:
            left = area.right - narrow, width = narrow, top = area.top;
            break;
        case 16:
            left = area.right - narrow, width = narrow, top = area.bottom - height;
            break;
        case 24:
            left = area.left, width = areaWidth, top = area.bottom - height;
            break;
        default: // 20 and 28
            left = area.left, width = areaWidth, top = area.top;
            break;
        }
    }
    // paint draws no bar for a test window, so its strip is taken off, and the window goes to the
    // right edge whatever the layout says.
    if (m_pictures.kind() == kPicturesTest) {
        height -= kBarStripHeight;
        left = area.right - width;
    }
    SetWindowPos(m_window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!progressRuntime().handleProgressField(m_display.m_inst, true))
        ShowWindow(m_window, SW_SHOWNA);
}

// During playback the status is the number of the playback instance, with a colon and the error
// text after it once an error occurred, so instance 7 shows as "7" or "7:" and the text. Digits
// are plain ASCII, so they can be copied unit by unit to UTF-16.
void ProgressWindow::updateTestStatus()
{
    ProgressRuntime& runtime = progressRuntime();
    tTULBinst* inst = m_display.m_inst;
    int32_t mode = runtime.testMode(inst);
    if (mode == 1) {
        m_status = loadText(m_display.m_module, kTextRecording);
    } else if (mode == 2) {
        std::string number = std::to_string(runtime.playbackInstance(inst));
        m_status.assign(number.begin(), number.end());
        if (runtime.playbackError(inst))
            m_status += u":" + loadText(m_display.m_module, kTextError);
    } else {
        m_status.clear();
    }
}

void ProgressWindow::tick()
{
    ++m_ticks;
    if (m_pictures.kind() == kPicturesTest) {
        ProgressRuntime& runtime = progressRuntime();
        tTULBinst* inst = m_display.m_inst;
        runtime.playbackStep(inst);
        updateTestStatus();
        // Testing for visibility makes this happen once: the tick after the end hides the window,
        // and later ticks skip the block. The form becomes usable here although the window object
        // lives on until endPlayback.
        if (runtime.playbackComplete(inst) && IsWindowVisible(m_window)) {
            if (m_runtimeWindow && IsWindow(m_runtimeWindow))
                EnableWindow(m_runtimeWindow, TRUE);
            runtime.handleProgressField(inst, false);
            ShowWindow(m_window, SW_HIDE);
        }
    }
    // An exchange that is over within the first second shows no animation and no wait cursor;
    // downloads and playback skip this wait through begin.
    if (m_ticks >= kAnimationStartTick)
        animationStep();
}

void ProgressWindow::animationStep()
{
    DWORD now = GetTickCount();
    // The signed difference stays right when GetTickCount wraps: with now at 0xFFFFFFF0 and the
    // change due at 0x10 it is -32, so the step waits.
    if (int32_t(now - m_nextChange) < 0)
        return;

    ProgressRuntime& runtime = progressRuntime();
    tTULBinst* inst = m_display.m_inst;
    // After a finished playback the flag is set without touching the cursor, so the wait cursor no
    // longer appears.
    if (runtime.testMode(inst) && runtime.playbackComplete(inst)) {
        m_cursorSet = true;
    } else if (!m_cursorSet && m_runtimeWindow && IsWindow(m_runtimeWindow)) {
        // The cursor belongs to the window class, so this changes it for all windows of the
        // parent's class. It is done once per progress window, and the destructor puts the arrow
        // back.
        if (HWND parent = GetParent(m_runtimeWindow))
            SetClassLongPtrW(parent, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_WAIT)));
        m_cursorSet = true;
    }

    // Without frames and before any data has arrived, the bar itself is the sign of life. With a
    // window 65 wide, inner is 63: the bar grows by one pixel per step, one step a second, and
    // starts again at 1 after 63.
    if (!m_download && m_pictures.frameCount() == 0 && !m_receiving) {
        RECT client {};
        GetClientRect(m_window, &client);
        int32_t inner = std::max<int32_t>(client.right - client.left - 2, 1);
        m_barLength = inner;
        m_barPosition = m_barPosition >= inner ? 1 : m_barPosition + 1;
    }

    // The picture of the current frame shows now; the next one follows
    // after its time.
    InvalidateRect(m_window, nullptr, FALSE);
    // Paints before m_frame moves on, since paint reads m_frame; the delay below is likewise that
    // of the frame just shown.
    UpdateWindow(m_window);
    size_t frames = m_pictures.frameCount();
    m_nextChange = now + (frames ? m_pictures.frameTime(m_frame) : kNoFramesDelay);
    // Numbers run from 1, so three frames go 1, 2, 3, 1. Without frames the number stays 1 and
    // frame returns null for it.
    m_frame = m_frame >= frames ? 1 : m_frame + 1;
}

void ProgressWindow::progress(int32_t expected, int32_t received)
{
    if (!IsWindowVisible(m_window) || m_pictures.kind() == kPicturesTest)
        return;
    // Hands the bar over from animationStep to the real figures until the next begin.
    m_receiving = true;
    if (m_download) {
        m_status = loadText(m_display.m_module, kTextReceiving);
        // Adds the finished files to the current one. With files of 100 and 50 bytes, the first
        // ends at 100 and raises m_earlierFiles to 100, so 20 bytes of the second show as 120 of
        // the total.
        m_received = m_earlierFiles + received;
        m_barPosition = m_received;
        m_barLength = m_downloadTotal;
        if (expected > 0 && received >= expected)
            m_earlierFiles += expected;
    } else {
        m_barPosition = received;
        m_barLength = expected;
    }
    InvalidateRect(m_window, nullptr, FALSE);
    UpdateWindow(m_window);
}

void ProgressWindow::paint(HDC dc)
{
    RECT client {};
    GetClientRect(m_window, &client);
    int32_t width = client.right;
    int32_t height = client.bottom;
    bool test = m_pictures.kind() == kPicturesTest;
    int32_t bar = test ? 0 : kBarStripHeight;
    // Leaves out the one-pixel frame and, when there is a bar, its strip and the line above it.
    RECT inner { 1, 1, width - 1, height - 1 - (bar ? bar + 1 : 0) };
    FillRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

    HPIXMAP picture = m_pictures.frame(m_frame);
    SIZE size = PictureSet::pictureSize(picture);
    drawMap(dc, picture, 1, 1, size.cx, size.cy, false);

    // Outside tests the status is filled only by a download, so a plain exchange shows just
    // picture and bar.
    if (showsText() && !m_status.empty()) {
        HGDIOBJ old = SelectObject(dc, statusFont());
        SetBkMode(dc, TRANSPARENT);
        TEXTMETRICW metrics {};
        GetTextMetricsW(dc, &metrics);
        int32_t line = metrics.tmHeight > 0 ? metrics.tmHeight : 13;
        if (test) {
            // The test status sits at the bottom right.
            SIZE extent {};
            GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(m_status.c_str()), int(m_status.size()), &extent);
            // Two pixels of room on each side of the text; the lower limit of 1 keeps the box off
            // the frame when the text is wider than the window.
            RECT box { std::max<int32_t>(inner.right - extent.cx - 4, 1), std::max<int32_t>(inner.bottom - line - 2, 1),
                inner.right, inner.bottom };
            fill(dc, box, kStatusTest);
            SetTextColor(dc, realColor(kStatusTextTest));
            TextOutW(dc, box.left + 2, box.top + 1, reinterpret_cast<LPCWSTR>(m_status.c_str()), int(m_status.size()));
        } else {
            RECT box { inner.left, std::min<int32_t>(1 + size.cy, inner.bottom), inner.right, inner.bottom };
            fill(dc, box, kStatusNormal);
            SetTextColor(dc, realColor(kStatusTextNormal));
            TextOutW(dc, box.left + 4, box.top + 4, reinterpret_cast<LPCWSTR>(m_status.c_str()), int(m_status.size()));
            TextOutW(dc, box.left + 4, box.top + 4 + line, reinterpret_cast<LPCWSTR>(m_fileName.c_str()),
                int(m_fileName.size()));
        }
        SelectObject(dc, old);
    }

    if (bar) {
        int32_t innerWidth = width - 2;
        RECT strip { 1, height - 1 - bar, width - 1, height - 1 };
        int32_t filled = 0;
        // An unknown length leaves the bar empty and avoids dividing by 0. With 63 pixels, 500 of
        // 1000 bytes fill 31. The 64-bit product cannot overflow for large files, and the clamp
        // holds the bar within the strip when more arrives than expected.
        if (m_barLength > 0)
            filled = int32_t(std::clamp<int64_t>(int64_t(innerWidth) * m_barPosition / m_barLength, 0, innerWidth));
        fill(dc, RECT { strip.left, strip.top, strip.left + filled, strip.bottom }, kBarFilled);
        fill(dc, RECT { strip.left + filled, strip.top, strip.right, strip.bottom }, kBarEmpty);
        fill(dc, RECT { 1, strip.top - 1, width - 1, strip.top }, kFrameLine);
    }
    HBRUSH frame = CreateSolidBrush(realColor(kFrameLine));
    FrameRect(dc, &client, frame);
    DeleteObject(frame);
}

} // namespace nptulb
