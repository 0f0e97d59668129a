/*
 * Plays movies in a field by handing the work to an engine library found at run time. A path, a
 * URL or primary data becomes a movie handle, and attachController then adds the controller, the
 * callbacks, the layout and the kept settings. Property rows lead reads and writes to the engine,
 * many of them through ask and tell. While the movie's rate is not 0, a timer on the child window
 * drives tick, the engine answers with pictures and text through callbacks, and paintMovie draws
 * the last picture copied. The handles are the field's until unload gives them back, so a new
 * movie is opened only after unload.
 */
#include "movie_field.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "component_common.h"
#include "component_tables.h"
#include "movie_sources.h"
#include "property_rows.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/window.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"
#include "tulbmain/qkey.h"
#include "vx/path.h"
#include "vx/win_font.h"
#include "vx/win_gdi.h"
#include "vx/win_input.h"
#include "vx/win_messages.h"
#include "vx/win_module.h"
#include "vx/win_time.h"
#include "vx/win_user.h"

namespace vimoxqt3 {

namespace {

// These ids are the keys of both kPropertyRows and m_settings, so a changed number moves a
// property's row and its kept value together.
enum PropertyId : qlong {
    kMovieFile = 1,
    kAudioLevel = 2,
    kLoop = 3,
    kPalindrome = 4,
    kBadge = 5,
    kShowEveryFrame = 6,
    kShowController = 7,
    kDuration = 8,
    kDragEnabled = 9,
    kTrackCount = 10,
    kPreferredRate = 11,
    kPlayRate = 12,
    kSelectionOnly = 13,
    kKeysEnabled = 14,
    kAllowEdit = 15,
    kCurrentTime = 16,
    kDataName = 17,
    kScaling = 18,
    kWindowPalette = 19,
    kSuppressControls = 20,
    kMovieLoaded = 21,
    kTracks = 22,
    kAction = 23,
    kMovieUrl = 24,
    kHasTextTrack = 25,
    kShowTextTrack = 26,
};

// Controller action codes the field passes: a setting's code, and the
// code that reports it.
constexpr int32_t kActionPlay = 8;
constexpr int32_t kActionSetAudio = 14;
constexpr int32_t kActionGetAudio = 15;
constexpr int32_t kActionStep = 18;
constexpr int32_t kActionSetLoop = 21;
constexpr int32_t kActionGetLoop = 22;
constexpr int32_t kActionSetPalindrome = 23;
constexpr int32_t kActionGetPalindrome = 24;
constexpr int32_t kActionSetGrowLimits = 25;
constexpr int32_t kActionSetKeys = 32;
constexpr int32_t kActionGetKeys = 33;
constexpr int32_t kActionSetSelectionOnly = 34;
constexpr int32_t kActionGetSelectionOnly = 35;
constexpr int32_t kActionSetBadge = 36;
constexpr int32_t kActionGetBadge = 37;
constexpr int32_t kActionSetEveryFrame = 40;
constexpr int32_t kActionGetEveryFrame = 41;
constexpr int32_t kActionGetDrag = 51;
constexpr int32_t kActionSetDrag = 52;

constexpr int32_t kControllerBar = kVxControllerBarHeight;
constexpr int32_t kActionSetClip = 25;
constexpr UINT_PTR kPlayTimer = 1;
// The timer asks again every 10 ms; each tick moves the movie on by the
// clock's time since the last one, however late it comes.
constexpr UINT kPlayInterval = 10;
constexpr qshort kPlaceholderBitmap = 2;
// The first code means that no library was found or loaded; the second, that one was found but
// lacks an export or gives no table, or one too small. Other results come from the engine's own
// initialize and enterMovies.
constexpr int32_t kEngineMissing = -2093;
constexpr int32_t kEngineIncomplete = -2094;
constexpr qlong kTextEvent = 1;

// What the one attempt to start the engine gave, shared by the fields of this library. The engine
// pointer is set only after every step has succeeded; until then it is null and result holds the
// reason.
struct EngineStart {
    bool tried = false;
    int32_t result = kEngineMissing;
    const VxMovieEngine* engine = nullptr;
};

EngineStart& engineStart()
{
    static EngineStart start;
    return start;
}

// The engine library: already loaded in the process, else in the folder
// of the running program, else in lib/ beside it (an installed tree keeps
// its programs in bin/ and its libraries in lib/).
HMODULE findEngineLibrary()
{
    if (HMODULE loaded = GetModuleHandleW(u"QuickTime.qts"))
        return loaded;
    WCHAR program[1024] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, 1024);
    std::u16string path(reinterpret_cast<const char16_t*>(program), length);
    // Either kind of slash may end the folder. For a program at /opt/app/bin/run the folder is
    // /opt/app/bin/, and the two tries are /opt/app/bin/QuickTime.qts and
    // /opt/app/bin/../lib/QuickTime.qts.
    const size_t slash = path.find_last_of(u"/\\");
    if (slash == std::u16string::npos)
        return nullptr;
    const std::u16string folder = path.substr(0, slash + 1);
    const std::u16string beside = folder + u"QuickTime.qts";
    if (HMODULE engine = LoadLibraryW(reinterpret_cast<LPCWSTR>(beside.c_str())))
        return engine;
    const std::u16string installed = folder + u"../lib/QuickTime.qts";
    return LoadLibraryW(reinterpret_cast<LPCWSTR>(installed.c_str()));
}

// A boolean value is true only when getBool gives 2; a value of another type is true when its
// number is not 0. The setting writers share this, so that a switch can be given as a boolean or
// as a number.
bool truth(EXTfldval& value)
{
    ffttype type = fftNone;
    value.getType(type, nullptr);
    return type == fftBoolean ? value.getBool(nullptr) == 2 : value.getLong() != 0;
}

// The context is the field that attachController or addTextTrack registered. unload takes the
// callback away before the movie is disposed of, so the engine holds no pointer to a field that
// has gone. Without a field the answer is 2, which suppresses the text.
int32_t textCallback(void* context, const char* text, int32_t length)
{
    auto* field = static_cast<MovieField*>(context);
    return field ? field->textArrived(text, length) : 2;
}

void frameCallback(void* context, const VxMovieFrame* frame)
{
    if (context && frame)
        static_cast<MovieField*>(context)->frameArrived(*frame);
}

const WCHAR kChildClass[] = u"QTClass";

// The child window's data is its MovieField, set once the window exists.
LRESULT CALLBACK childProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The stored pointer is null until ensureChildWindow has set it, and again once the destructor
    // has cleared it. Messages sent while the window is being made or destroyed therefore take the
    // default path below.
    if (auto* field = reinterpret_cast<MovieField*>(GetWindowLongPtrW(window, 0))) {
        LRESULT answer = 0;
        if (field->movieWindowMessage(message, wParam, lParam, answer))
            return answer;
    }
    if (message == WM_PAINT) {
        // Even with nothing to draw, the paint must be begun and ended: that marks the window as
        // valid, and without it WM_PAINT would keep coming back.
        PAINTSTRUCT paint {};
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// Starts the engine at the first call and gives the remembered outcome at every later one. A
// failure is remembered too, so an engine installed afterwards is not found until the library is
// loaded anew. The result is 0 exactly when the returned pointer is not null.
const VxMovieEngine* movieEngine(int32_t* result)
{
    EngineStart& start = engineStart();
    if (!start.tried) {
        start.tried = true;
        HMODULE library = findEngineLibrary();
        if (!library) {
            start.result = kEngineMissing;
        } else {
            auto dispatcher = reinterpret_cast<VxMovieDispatcher>(GetProcAddress(library, "theQuickTimeDispatcher"));
            // The dispatcher is called only when the other two exports are there as well, though
            // they are not used beyond this test.
            const bool complete = dispatcher && GetProcAddress(library, "_CallComponentFunctionWithStorage")
                && GetProcAddress(library, "_CallComponent");
            const VxMovieEngine* engine = complete ? dispatcher(kVxMovieEngineVersion) : nullptr;
            // The field calls members up to the end of the table, so a table shorter than the one
            // compiled here is refused before any member is read; a longer one, with members added
            // at the end, passes.
            if (!engine || engine->size < sizeof(VxMovieEngine)) {
                start.result = kEngineIncomplete;
                FreeLibrary(library);
            } else if ((start.result = engine->initialize()) == 0) {
                start.result = engine->enterMovies();
                if (start.result != 0) {
                    // A failed enterMovies is paired with exitMovies, and start.engine stays null,
                    // so the fields treat the engine as absent and report its code.
                    engine->exitMovies();
                } else {
                    WNDCLASSW windowClass {};
                    windowClass.lpfnWndProc = childProc;
                    // Room for one pointer in each window, at offset 0, where ensureChildWindow
                    // stores the field and childProc reads it. Windows fills these bytes with zero
                    // at first, which is what childProc's null test relies on.
                    windowClass.cbWndExtra = sizeof(void*);
                    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
                    windowClass.lpszClassName = kChildClass;
                    // Registered under this library's own handle, so that
                    // another copy of the field in the process keeps its
                    // class apart; the class goes when the library does.
                    windowClass.hInstance = components::moduleHandle();
                    RegisterClassW(&windowClass);
                    start.engine = engine;
                }
            }
        }
    }
    if (result)
        *result = start.result;
    return start.engine;
}

// Splits a movie time into hours, minutes, seconds and hundredths. At scale 600 the time 1234
// gives 2 whole seconds with 34 units left, which is 5.67 hundredths and becomes 6. A scale of 0
// or less counts as 1, which keeps the divisions valid, and hours stop at 255, the most a byte
// holds.
void movieTimeToStamp(int32_t time, int32_t scale, datestamptype& stamp)
{
    stamp = datestamptype {};
    if (scale <= 0)
        scale = 1;
    const int64_t seconds = int64_t { time } / scale;
    stamp.hour = static_cast<qbyte>(std::min<int64_t>(seconds / 3600, 255));
    stamp.minute = static_cast<qbyte>((seconds % 3600) / 60);
    stamp.second = static_cast<qbyte>(seconds % 60);
    // The part beyond the whole seconds, multiplied by 100, is divided by the scale and rounded
    // up. The limit of 99 stops a carry into the next second: 599 at scale 600 would round up to
    // 100.
    const int64_t rest = int64_t { time } * 100 - int64_t { scale } * seconds * 100;
    stamp.hundredths = static_cast<qbyte>(std::min<int64_t>((rest + scale - 1) / scale, 99));
    stamp.hasTime = qtrue;
    stamp.hasSeconds = qtrue;
    stamp.hasHundredths = qtrue;
}

// The way back from a stamp to movie units, in 64 bits and then limited to 32. The hundredths are
// cut down to whole units, and since movieTimeToStamp rounds up, a round trip can move a little:
// 1234 at scale 600 reads as 2.06 seconds, which comes back as 1200 + 36 = 1236.
int32_t stampToMovieTime(const datestamptype& stamp, int32_t scale)
{
    int64_t time = (int64_t { stamp.hour } * 3600 + int64_t { stamp.minute } * 60 + stamp.second) * scale;
    // The hundredths count only when the stamp says that it has them; otherwise the field may hold
    // anything.
    if (stamp.hasHundredths)
        time += int64_t { scale } * stamp.hundredths / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(time, INT32_MIN, INT32_MAX));
}

// ---------------------------------------------------------------- life

MovieField::MovieField(HWND window)
    : m_window(window)
{
    int32_t result = 0;
    // The answer is kept for the field's whole life; the methods that make windows or take new
    // sources test m_available instead of starting the engine again.
    m_available = movieEngine(&result) != nullptr;
    if (!m_available)
        WNDsetWindowLong(window, kWNDlongFlags, WNDgetWindowLong(window, kWNDlongFlags) | 0x40000);
}

// The order matters: the movie is stopped and unloaded while the child window still exists, since
// unload hides that window and kills its timer. The window's pointer to the field is then cleared,
// so that the messages DestroyWindow sends do not reach an object being destroyed.
MovieField::~MovieField()
{
    if (m_movie && m_available)
        movieEngine()->stop(m_movie);
    unload();
    if (m_movieWindow) {
        SetWindowLongPtrW(m_movieWindow, 0, 0);
        DestroyWindow(m_movieWindow);
    }
}

// Makes the child window at most once, and only with an engine. It starts hidden at a token size;
// attachController shows it and layout gives it its real size. When creation fails m_movieWindow
// stays null, which the other methods test for.
void MovieField::ensureChildWindow()
{
    if (m_movieWindow || !m_available)
        return;
    m_movieWindow = CreateWindowExW(0, kChildClass, u"QuickTime Window", WS_CHILD, 0, 0, 10, 10, m_window, nullptr,
        components::moduleHandle(), nullptr);
    if (m_movieWindow)
        SetWindowLongPtrW(m_movieWindow, 0, reinterpret_cast<LONG_PTR>(this));
}

// Returns the field to having no movie, and may be called when there is none. The path, the URL
// and m_settings are left alone, so that applySettings can give the kept settings to the next
// movie.
void MovieField::unload()
{
    const VxMovieEngine* engine = movieEngine();
    if (m_movieWindow)
        ShowWindow(m_movieWindow, SW_HIDE);
    if (m_timerOn && m_movieWindow)
        KillTimer(m_movieWindow, kPlayTimer);
    m_timerOn = false;
    m_frame.clear();
    m_frameWidth = m_frameHeight = 0;
    if (!engine)
        return;
    // The controller was made for the movie, so it goes first. The callbacks are then removed
    // before dispose, so that the engine cannot call into the field while the movie is being taken
    // down.
    if (m_controller)
        engine->disposeController(m_controller);
    m_controller = nullptr;
    if (m_movie) {
        engine->setTextCallback(m_movie, nullptr, nullptr);
        engine->setFrameCallback(m_movie, nullptr, nullptr);
        engine->dispose(m_movie);
    }
    m_textCallback = false;
    m_movie = nullptr;
}

// Replaces the current movie by one from the path or, when the path is empty, from the URL. The
// old movie is gone even if the new one cannot be opened, and with both empty the call only
// unloads. True means that the movie and its controller were both made.
bool MovieField::load(const std::string& path, const std::string& url)
{
    const VxMovieEngine* engine = movieEngine();
    if (!engine)
        return false;
    ensureChildWindow();
    unload();
    // The URL is forgotten only when a path is given: setSource passes m_movieUrl itself by
    // reference as url, and clearing it here in that case would empty the argument.
    if (!path.empty())
        m_movieUrl.clear();
    if (path.empty() && url.empty())
        return false;
    // Only files inside the user's file folder and web URLs: the server
    // names them, and the movie's bytes go back to it as primary data.
    if (!path.empty()) {
        // An empty answer from permittedMoviePath means refused, and the engine is then not asked.
        // The engine opens the path that function returned, not the one that was given.
        const std::string permitted = permittedMoviePath(path);
        m_movie = permitted.empty() ? nullptr : engine->openFile(permitted.c_str());
    } else {
        m_movie = permittedMovieUrl(url) ? engine->openUrl(url.c_str()) : nullptr;
    }
    if (!m_movie) {
        unload();
        return false;
    }
    attachController();
    return hasMovie();
}

// Expects m_movie to be open and m_controller to be null. If the engine makes no controller the
// movie is unloaded again, so callers ask hasMovie afterwards to learn how it went.
void MovieField::attachController()
{
    const VxMovieEngine* engine = movieEngine();
    engine->box(m_movie, m_natural);
    // The controller's rectangle is the picture with the bar below it: a 320 by 240 movie gets one
    // 256 high. A movie without width, such as sound alone, gets 320 pixels so that its bar can be
    // used.
    int32_t rect[4] = { m_natural[0], m_natural[1], m_natural[2], m_natural[3] + kControllerBar };
    if (rect[2] - rect[0] == 0)
        rect[2] = rect[0] + 320;
    m_controller = engine->newController(m_movie, rect);
    if (!m_controller) {
        unload();
        return;
    }
    int32_t flags = engine->controllerFlags(m_controller) | 0x8;
    // For this property m_settings keeps only 1 or 0, so it tells whether there is a kept choice,
    // and the bits themselves come from m_suppressControls.
    if (m_settings.count(kSuppressControls)) {
        if (m_suppressControls & 1)
            flags |= 0x2 | 0x8;
        if (m_suppressControls & 2)
            flags |= 0x4;
    }
    engine->setControllerFlags(m_controller, flags);
    // Editing, like the keys below, is on unless a kept setting turned it off. The count comes
    // first because reading m_settings with brackets would add an entry of 0 for a property nobody
    // has set, which would then look like a choice.
    engine->enableEditing(m_controller, !(m_settings.count(kAllowEdit) && m_settings[kAllowEdit] == 0));
    qrect desktop {};
    WNDgetClientRect(GetDesktopWindow(), &desktop);
    const int32_t limits[4] = { 64, 48, static_cast<int32_t>(desktop.right), static_cast<int32_t>(desktop.bottom) };
    intptr_t ignored = 0;
    engine->action(m_controller, kActionSetGrowLimits, reinterpret_cast<intptr_t>(limits), &ignored);
    tell(kActionSetKeys, !(m_settings.count(kKeysEnabled) && m_settings[kKeysEnabled] == 0));
    // The text callback is set only when there is a text track; m_textCallback remembers it and is
    // also what the has-text-track property reports.
    if (engine->tracksOfType(m_movie, vxMediaType("text")) > 0) {
        engine->setTextCallback(m_movie, textCallback, this);
        m_textCallback = true;
    }
    engine->setFrameCallback(m_movie, frameCallback, this);
    // The frame callback may deliver a picture at once, so one may already be stored here. The
    // layout is settled before the window is shown, and the settings follow because showing or
    // hiding the bar lays everything out again.
    layout();
    applySettings();
    if (m_movieWindow) {
        ShowWindow(m_movieWindow, SW_SHOW);
        UpdateWindow(m_movieWindow);
    }
}

// Gives the kept settings to a new movie through the same writers as an assignment. The order
// counts: looping comes before palindrome, because applyPalindrome refuses while the movie does
// not loop. Settings that were not made are skipped, leaving the engine's own values.
void MovieField::applySettings()
{
    static const qlong order[] = { kDragEnabled, kAudioLevel, kShowController, kLoop, kBadge, kPalindrome,
        kSelectionOnly, kShowEveryFrame, kShowTextTrack };
    for (qlong id : order) {
        const auto found = m_settings.find(id);
        if (found == m_settings.end())
            continue;
        EXTfldval value;
        value.setLong(found->second);
        setProperty(id, value);
    }
}

// Reports a controller value through an action. The answer starts at 0, so a missing controller
// reads as 0 or off.
intptr_t MovieField::ask(int32_t action)
{
    intptr_t out = 0;
    if (m_controller)
        movieEngine()->action(m_controller, action, 0, &out);
    return out;
}

void MovieField::tell(int32_t action, intptr_t value)
{
    intptr_t out = 0;
    if (m_controller)
        movieEngine()->action(m_controller, action, value, &out);
}

// Works out the picture's size from the movie's natural box and the scaling mode, then fits the
// child window and the controller to it. Whatever changes the bar, the scaling, the clipping or
// the text tracks has to call it again. m_inLayout turns away a call that comes in while the
// windows are being moved, which mode 4 could otherwise cause by resizing the field itself.
void MovieField::layout()
{
    if (!hasMovie() || m_inLayout)
        return;
    m_inLayout = true;
    const VxMovieEngine* engine = movieEngine();
    qrect client {};
    WNDgetClientRect(m_window, &client);
    // This rectangle's right and bottom edges are inside it, hence the added 1: edges 0 and 399
    // make 400 pixels. The height leaves out the bar when it is shown, so the modes below share
    // out only the picture's room.
    const int32_t fieldWidth = static_cast<int32_t>(client.right - client.left + 1);
    const bool bar = engine->controllerVisible(m_controller) != 0;
    const int32_t fieldHeight = static_cast<int32_t>(client.bottom - client.top + 1) - (bar ? kControllerBar : 0);
    int32_t width = m_natural[2] - m_natural[0];
    int32_t height = m_natural[3] - m_natural[1];
    switch (m_scaling) {
    case 1:
        width = fieldWidth;
        height = fieldHeight;
        break;
    case 2: {
        // Both sides grow by the same number of pixels, as many as the tighter side allows. A 320
        // by 240 movie in 400 by 300 grows by the smaller of 80 and 60, to 380 by 300. A movie
        // larger than the field grows by 0 and keeps its size.
        const int32_t grow = std::max(0, std::min(fieldWidth - width, fieldHeight - height));
        width += grow;
        height += grow;
        break;
    }
    case 3:
        if (width > 0 && height > 0 && width != height) {
            // The longer side is brought to the field's size and the other follows by the same
            // whole percentage. 320 by 240 in 400 by 300 gives 125 percent, so 400 by 300. Square
            // or empty movies grow by equal pixels instead, and the limits below keep the result
            // inside the field.
            const int32_t percent = width > height ? fieldWidth * 100 / width : fieldHeight * 100 / height;
            width = width * percent / 100;
            height = height * percent / 100;
        } else {
            const int32_t grow = std::max(0, std::min(fieldWidth - width, fieldHeight - height));
            width += grow;
            height += grow;
        }
        width = std::min(width, fieldWidth);
        height = std::min(height, fieldHeight);
        break;
    case 4: {
        // The field fits itself, with its border, around the movie and the
        // bar, where it stands.
        RECT outer {};
        RECT inner {};
        GetWindowRect(m_window, &outer);
        GetClientRect(m_window, &inner);
        // The outer size less the inner size is what the border takes, and it is added back so
        // that the inside fits the movie exactly.
        const int borderWidth = (outer.right - outer.left) - (inner.right - inner.left);
        const int borderHeight = (outer.bottom - outer.top) - (inner.bottom - inner.top);
        SetWindowPos(m_window, nullptr, 0, 0, std::max(width, 1) + borderWidth,
            std::max(height, 1) + (bar ? kControllerBar : 0) + borderHeight,
            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    }
    default:
        break;
    }
    // The full scaled size is kept apart from the size shown, because paintMovie draws by it. A
    // 640 pixel wide picture clipped to a 400 pixel field is then cut off at the right, not
    // squeezed.
    m_pictureWidth = std::max(width, 0);
    m_pictureHeight = std::max(height, 0);
    // A movie without pictures still has its bar, 320 pixels wide.
    int32_t shownWidth = width > 0 ? width : 320;
    int32_t shownHeight = std::max(height, 0);
    if (m_clipToField) {
        // Clipped to the field: the window ends at the field's edges and
        // the bar stays inside the field, over the picture's cut edge.
        shownWidth = std::min(shownWidth, fieldWidth);
        shownHeight = std::min(shownHeight, std::max(fieldHeight, 0));
    }
    const int32_t barHeight = bar ? kControllerBar : 0;
    if (m_movieWindow)
        MoveWindow(m_movieWindow, 0, 0, std::max(shownWidth, 1), std::max(shownHeight + barHeight, 1), TRUE);
    // The controller gets the same rectangle as the window, from 0, 0, since the mouse messages
    // passed to it carry positions in that window.
    const int32_t bounds[4] = { 0, 0, shownWidth, shownHeight + barHeight };
    engine->setControllerBounds(m_controller, bounds);
    // The clip: the field less the bar, or none.
    int32_t clip[4] = { 0, 0, 0, 0 };
    if (m_clipToField) {
        clip[2] = fieldWidth;
        clip[3] = std::max(fieldHeight, 0);
    }
    tell(kActionSetClip, reinterpret_cast<intptr_t>(clip));
    if (m_movieWindow)
        InvalidateRect(m_movieWindow, nullptr, FALSE);
    m_inLayout = false;
}

// ---------------------------------------------------------------- properties

namespace {

using components::propertyRow;

using components::booleanValue;
using components::integerValue;

// A row the runtime may never assign, though the field sets it itself when
// it gives its settings to a new movie.
constexpr components::PropertyRow<MovieField> neverAssigned(components::PropertyRow<MovieField> row)
{
    // settingRow puts a condition into each row it makes, so the condition is removed along with
    // the flag. The write function stays, because setProperty calls it without asking whether the
    // row may be assigned.
    row.canAssign = 0;
    row.canAssignWhen = nullptr;
    return row;
}

} // namespace

// A setting of the movie: it may be assigned, read and set only while a
// movie is loaded, and what set gives is kept for the next movie.
template <qlong Id, auto Read, auto Write>
constexpr components::PropertyRow<MovieField> MovieField::settingRow(ECOproperty row)
{
    return { .row = row,
        .read = [](MovieField& field, EXTfldval& value) -> qlong {
            return field.movieReady() ? Read(field, value) : components::kReadNothing;
        },
        .write = [](MovieField& field, EXTfldval& value) -> qlong {
            // Write may be a lambda or a pointer to a member function, and std::invoke calls both
            // in the same way. A value that the writer refuses is not kept, so it will not be
            // given to the next movie either.
            if (!field.movieReady() || !std::invoke(Write, field, value))
                return 0;
            // The audio level is kept as its number. The other settings that applySettings gives
            // back are switches, for which 1 or 0 is enough.
            field.m_settings[Id] = Id == kAudioLevel ? value.getLong() : (truth(value) ? 1 : 0);
            return 1;
        },
        .canAssignWhen = [](const MovieField& field) { return field.m_available && field.hasMovie(); } };
}

// A switch of the controller, set and reported by a pair of actions.
template <qlong Id, int32_t SetAction, int32_t GetAction>
constexpr components::PropertyRow<MovieField> MovieField::switchRow(ECOproperty row)
{
    // The action codes are template arguments because the row holds plain function pointers: the
    // lambdas can capture nothing, so the codes have to be part of their type.
    return settingRow<Id, [](MovieField& field, EXTfldval& value) { return booleanValue(value, field.ask(GetAction)); },
        [](MovieField& field, EXTfldval& value) {
            field.tell(SetAction, truth(value));
            return true;
        }>(row);
}

// A property the field answers with or without a movie; it may be
// assigned while a movie is loaded.
constexpr components::PropertyRow<MovieField> MovieField::anyTimeRow(
    ECOproperty row, qlong (*read)(MovieField&, EXTfldval&), qlong (*write)(MovieField&, EXTfldval&))
{
    return { .row = row, .read = read, .write = write, .canAssignWhen = [](const MovieField& field) {
                return field.m_available && field.hasMovie();
            } };
}

// The movie field's properties, in the order the library lists them; the
// times, counts, tracks and drag setting are reported but never assigned.
constexpr components::PropertyRow<MovieField> MovieField::kPropertyRows[] = {
    { .row = propertyRow(kMovieFile, 25000, 21),
        .read = [](MovieField& field, EXTfldval& value) { return sourceValue(value, field.m_moviePath); },
        .write = [](MovieField& field, EXTfldval& value) { return field.setSource(kMovieFile, value); },
        .canAssignWhen = [](const MovieField& field) { return field.m_available; } },
    { .row = propertyRow(kMovieUrl, 25023, 21),
        .read = [](MovieField& field, EXTfldval& value) { return sourceValue(value, field.m_movieUrl); },
        .write = [](MovieField& field, EXTfldval& value) { return field.setSource(kMovieUrl, value); },
        .canAssignWhen = [](const MovieField& field) { return field.m_available; } },
    settingRow<kAudioLevel,
        [](MovieField& field, EXTfldval& value) {
            return integerValue(value, static_cast<qlong>(field.ask(kActionGetAudio)));
        },
        &MovieField::applyAudioLevel>(propertyRow(kAudioLevel, 25001, 26)),
    switchRow<kLoop, kActionSetLoop, kActionGetLoop>(propertyRow(kLoop, 25002, 22)),
    settingRow<kPalindrome,
        [](MovieField& field, EXTfldval& value) { return booleanValue(value, field.ask(kActionGetPalindrome)); },
        &MovieField::applyPalindrome>(propertyRow(kPalindrome, 25003, 22)),
    switchRow<kBadge, kActionSetBadge, kActionGetBadge>(propertyRow(kBadge, 25004, 22)),
    switchRow<kShowEveryFrame, kActionSetEveryFrame, kActionGetEveryFrame>(propertyRow(kShowEveryFrame, 25005, 22)),
    settingRow<kShowController,
        [](MovieField& field, EXTfldval& value) {
            return booleanValue(value, movieEngine()->controllerVisible(field.m_controller));
        },
        &MovieField::applyShowController>(propertyRow(kShowController, 25006, 22)),
    { .row = propertyRow(kDuration, 25007, 23),
        .read = [](MovieField& field, EXTfldval& value) { return field.timeValue(value, true); },
        .canAssign = 0 },
    neverAssigned(switchRow<kDragEnabled, kActionSetDrag, kActionGetDrag>(propertyRow(kDragEnabled, 25008, 22))),
    { .row = propertyRow(kTrackCount, 25009, 26),
        .read = [](MovieField& field, EXTfldval& value) -> qlong {
            // Without a movie the row answers that there is nothing to read, which differs from a
            // movie with 0 tracks.
            return field.movieReady() ? integerValue(value, movieEngine()->trackCount(field.m_movie))
                                      : components::kReadNothing;
        },
        .canAssign = 0 },
    anyTimeRow(
        propertyRow(kPreferredRate, 25010, 22),
        [](MovieField& field, EXTfldval& value) { return booleanValue(value, field.m_usePreferredRate); },
        [](MovieField& field, EXTfldval& value) { return field.setPreferredRateProperty(value); }),
    settingRow<kPlayRate,
        [](MovieField& field, EXTfldval& value) {
            return integerValue(value, movieEngine()->preferredRate(field.m_movie));
        },
        &MovieField::applyPlayRate>(propertyRow(kPlayRate, 25011, 25)),
    switchRow<kSelectionOnly, kActionSetSelectionOnly, kActionGetSelectionOnly>(propertyRow(kSelectionOnly, 25012, 22)),
    switchRow<kKeysEnabled, kActionSetKeys, kActionGetKeys>(propertyRow(kKeysEnabled, 25013, 22)),
    settingRow<kAllowEdit,
        [](MovieField& field, EXTfldval& value) {
            return booleanValue(value, movieEngine()->editingEnabled(field.m_controller));
        },
        &MovieField::applyAllowEdit>(propertyRow(kAllowEdit, 25014, 22)),
    settingRow<kCurrentTime, [](MovieField& field, EXTfldval& value) { return field.timeValue(value, false); },
        &MovieField::applyCurrentTime>(propertyRow(kCurrentTime, 25015, 23)),
    anyTimeRow(
        propertyRow(kDataName, 25016, 28),
        [](MovieField&, EXTfldval& value) -> qlong {
            // There is no data name to give, so the answer is a binary value of length 0, and the
            // row has no write function.
            value.setBinary(fftBinary, nullptr, 0, 0);
            return fftBinary;
        },
        nullptr),
    anyTimeRow(
        propertyRow(kScaling, 25017, 26),
        [](MovieField& field, EXTfldval& value) { return integerValue(value, field.m_scaling); },
        [](MovieField& field, EXTfldval& value) { return field.setScalingProperty(value); }),
    settingRow<kWindowPalette,
        [](MovieField& field, EXTfldval& value) {
            return booleanValue(value, movieEngine()->controllerFlags(field.m_controller) & 0x8);
        },
        &MovieField::applyWindowPalette>(propertyRow(kWindowPalette, 25018, 22)),
    settingRow<kSuppressControls,
        [](MovieField& field, EXTfldval& value) {
            // The controller's flag bits 0x2 and 0x4 come back as 1 and 2, and 4 is added when the
            // picture is not clipped to the field. Flags of 0x2 without clipping read as 1 + 4 =
            // 5.
            return integerValue(
                value, ((movieEngine()->controllerFlags(field.m_controller) >> 1) & 3) + (field.m_clipToField ? 0 : 4));
        },
        &MovieField::applySuppressControls>(propertyRow(kSuppressControls, 25019, 26)),
    { .row = propertyRow(kMovieLoaded, 25020, 22),
        .read = [](MovieField& field, EXTfldval& value) { return booleanValue(value, field.hasMovie()); },
        .canAssign = 0 },
    { .row = propertyRow(kTracks, 25021, 26),
        .read = [](MovieField& field, EXTfldval& value) -> qlong {
            return field.movieReady() ? integerValue(value, field.trackBits()) : components::kReadNothing;
        },
        .canAssign = 0 },
    anyTimeRow(
        propertyRow(kAction, 25022, 26), [](MovieField&, EXTfldval& value) { return integerValue(value, 0); },
        [](MovieField& field, EXTfldval& value) { return field.setActionProperty(value); }),
    anyTimeRow(
        propertyRow(kHasTextTrack, 25024, 22),
        [](MovieField& field, EXTfldval& value) { return booleanValue(value, field.m_textCallback); },
        [](MovieField& field, EXTfldval& value) { return field.setHasTextTrackProperty(value); }),
    anyTimeRow(
        propertyRow(kShowTextTrack, 25025, 22),
        [](MovieField& field, EXTfldval& value) {
            // Both are needed: m_showTextTrack may be on for a movie that has no text callback,
            // and the property then still reads as off.
            return booleanValue(value, field.m_showTextTrack && field.m_textCallback);
        },
        [](MovieField& field, EXTfldval& value) { return field.setShowTextTrackProperty(value); }),
};

// The writers of the movie's settings: each gives the new value to the
// engine and says whether it took it (settingRow keeps it for the next
// movie).

bool MovieField::applyAudioLevel(EXTfldval& value)
{
    tell(kActionSetAudio, value.getLong());
    m_audioLevel = value.getLong();
    return true;
}

bool MovieField::applyPalindrome(EXTfldval& value)
{
    // A movie plays back and forth only while it loops.
    if (!ask(kActionGetLoop))
        return false;
    tell(kActionSetPalindrome, truth(value));
    return true;
}

bool MovieField::applyShowController(EXTfldval& value)
{
    movieEngine()->showController(m_controller, truth(value));
    layout();
    return true;
}

// The rate cannot be set while the field is told to use the preferred rate; the refusal also keeps
// the value out of m_settings. A fraction is cut off towards 0, so 65536.7 becomes 65536, the
// engine's normal speed.
bool MovieField::applyPlayRate(EXTfldval& value)
{
    if (m_usePreferredRate)
        return false;
    double number = 0;
    qshort places = 0;
    value.getNum(number, places, nullptr);
    movieEngine()->setPreferredRate(m_movie, static_cast<int32_t>(std::trunc(number)));
    return true;
}

bool MovieField::applyAllowEdit(EXTfldval& value)
{
    movieEngine()->enableEditing(m_controller, truth(value));
    return true;
}

// The stamp is turned into the movie's own units with its own time scale: 1.50 seconds is 900 at
// scale 600 but 1500 at scale 1000.
bool MovieField::applyCurrentTime(EXTfldval& value)
{
    datestamptype stamp {};
    value.getDate(stamp, kDateSubtypeTime, nullptr);
    const VxMovieEngine* engine = movieEngine();
    engine->setCurrentTime(m_movie, stampToMovieTime(stamp, engine->timeScale(m_movie)));
    return true;
}

bool MovieField::applyWindowPalette(EXTfldval& value)
{
    // Only bit 0x8 changes; the flags are read first so that the others go back as they were.
    const int32_t flags = movieEngine()->controllerFlags(m_controller);
    movieEngine()->setControllerFlags(m_controller, truth(value) ? flags | 0x8 : flags & ~0x8);
    return true;
}

bool MovieField::applySuppressControls(EXTfldval& value)
{
    // Bits 1 and 2 of the value become the controller flags 0x2 and 0x4, and bit 4 asks for no
    // clipping. A value of 5 gives flag 0x2 and leaves the picture unclipped.
    const qlong controls = value.getLong();
    m_suppressControls = controls;
    movieEngine()->setControllerFlags(m_controller, static_cast<int32_t>((controls & 3) * 2));
    // Clipping belongs to scaling mode 0 alone: in another mode the value's bit 4 makes no
    // difference.
    m_clipToField = m_scaling == 0 && !(controls & 4);
    layout();
    return true;
}

// The writers of the properties answered with or without a movie: set's
// answer, 0 without a movie.

qlong MovieField::setPreferredRateProperty(EXTfldval& value)
{
    if (!movieReady())
        return 0;
    // While this is on, applyPlayRate refuses new rates.
    m_usePreferredRate = truth(value);
    m_settings[kPreferredRate] = m_usePreferredRate ? 1 : 0;
    return 1;
}

qlong MovieField::setScalingProperty(EXTfldval& value)
{
    if (!movieReady())
        return 0;
    const qlong scaling = value.getLong();
    // Modes run from 0 to 4 and anything outside becomes 0, so 7 gives mode 0. The switch in
    // layout can rely on that range. A mode other than 0 also ends clipping, to keep the rule that
    // applySuppressControls follows.
    m_scaling = scaling >= 0 && scaling <= 4 ? scaling : 0;
    if (m_scaling)
        m_clipToField = false;
    layout();
    m_settings[kScaling] = truth(value) ? 1 : 0;
    return 1;
}

qlong MovieField::setActionProperty(EXTfldval& value)
{
    // An action is done, not kept.
    if (!movieReady())
        return 0;
    performAction(value.getLong());
    return 1;
}

qlong MovieField::setHasTextTrackProperty(EXTfldval& value)
{
    if (!movieReady())
        return 0;
    if (value.getLong() == 1)
        addTextTrack();
    else
        removeTextTracks();
    m_settings[kHasTextTrack] = truth(value) ? 1 : 0;
    return 1;
}

qlong MovieField::setShowTextTrackProperty(EXTfldval& value)
{
    if (!movieReady())
        return 0;
    m_showTextTrack = truth(value);
    // Without a text callback the choice is only remembered: textChanged and the property's read
    // use the member.
    if (m_textCallback)
        movieEngine()->enableTextTracks(m_movie, m_showTextTrack);
    m_settings[kShowTextTrack] = m_showTextTrack ? 1 : 0;
    return 1;
}

std::span<ECOproperty> movieProperties()
{
    return components::reportedTable<MovieField>();
}

// Rows that use the engine without a further test ask this first; its first call may also be what
// starts the engine.
bool MovieField::movieReady() const
{
    return movieEngine() && hasMovie();
}

qlong MovieField::sourceValue(EXTfldval& value, const std::string& text)
{
    std::vector<qulong> chars(text.begin(), text.end());
    value.setChar(chars.data(), static_cast<qlong>(chars.size()));
    return fftCharacter;
}

// Takes a new path or URL and loads it at once. The answer is 1 even when the movie could not be
// opened, since it says that the property was set; the movie-loaded property tells how the loading
// went.
qlong MovieField::setSource(qlong id, EXTfldval& value)
{
    str255 text;
    value.getChar(text, 0);
    if (id == kMovieFile) {
        std::u16string wide;
        // A str255 counts its characters from 1. One beyond 0xFFFF does not fit a single 16-bit
        // unit and becomes a question mark.
        for (qshort i = 1; i <= text.length(); ++i)
            wide.push_back(static_cast<char16_t>(text[i] < 0x10000 ? text[i] : u'?'));
        m_moviePath = vx::pathToHost(wide);
        load(m_moviePath, {});
        return 1;
    }
    // A URL keeps its slashes as they are.
    m_movieUrl.clear();
    // Only ASCII passes into the URL, one byte for each character; anything from 128 up becomes a
    // question mark.
    for (qshort i = 1; i <= text.length(); ++i)
        m_movieUrl.push_back(text[i] < 128 ? static_cast<char>(text[i]) : '?');
    if (!m_movieUrl.empty())
        load({}, m_movieUrl);
    return 1;
}

// Reads the duration or the current time as a time stamp. It tests for the engine and the movie
// itself, because the duration row is not made by settingRow and so has no test in front of it.
qlong MovieField::timeValue(EXTfldval& value, bool duration)
{
    const VxMovieEngine* engine = movieEngine();
    if (!engine || !hasMovie())
        return components::kReadNothing;
    datestamptype stamp {};
    const int32_t time = duration ? engine->duration(m_movie) : engine->currentTime(m_movie);
    movieTimeToStamp(time, engine->timeScale(m_movie), stamp);
    value.setDate(stamp, kDateSubtypeTime);
    return fftDate;
}

// One bit for each media type present, in the order of the codes: vide 1, soun 2, text 4, MPEG 8,
// musi 16. A movie with picture and sound gives 3, however many tracks of each it has. The order
// is part of the property's meaning and must not change.
qlong MovieField::trackBits()
{
    static const char codes[5][5] = { "vide", "soun", "text", "MPEG", "musi" };
    qlong bits = 0;
    for (int i = 0; i < 5; ++i) {
        if (movieEngine()->tracksOfType(m_movie, vxMediaType(codes[i])) > 0)
            bits |= qlong { 1 } << i;
    }
    return bits;
}

// The field's own way to a row's writer, used by applySettings. It does not ask whether the row
// may be assigned, which is how the drag setting can still be given to a new movie. False means an
// unknown id, a row without a writer or a refused value.
bool MovieField::setProperty(qlong id, EXTfldval& value)
{
    const components::PropertyRow<MovieField>* row = components::answeringRow<MovieField>(kPropertyRows, id);
    return row && row->write && row->write(*this, value) != 0;
}

// Any id the rows do not name may be assigned while a movie is loaded,
// though get and set answer 0 for it.
qlong MovieField::propertyMessage(qlong message, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer = components::answerProperty<MovieField>(
            kPropertyRows, *this, message, info, { .setOnlyWhenAssignable = true }))
        return *answer;
    return message == ECM_CANASSIGNPROPERTY && m_available && hasMovie() ? 1 : 0;
}

// Does one of the actions 1 to 8 on the loaded movie; other numbers change nothing. In design
// mode, or without a movie, it returns before reaching the engine.
void MovieField::performAction(qlong action)
{
    const VxMovieEngine* engine = movieEngine();
    if (!hasMovie() || ECOisDesign(nullptr))
        return;
    // Playing uses the preferred rate, and playing backwards the same rate with its sign turned:
    // 65536 becomes -65536. Action 3 plays at rate 0.
    const int32_t rate = engine->preferredRate(m_movie);
    switch (action) {
    case 1:
        tell(kActionPlay, rate);
        break;
    case 2:
        engine->stop(m_movie);
        break;
    case 3:
        tell(kActionPlay, 0);
        break;
    case 4:
        tell(kActionPlay, -rate);
        break;
    case 5:
        tell(kActionStep, 1);
        break;
    case 6:
        tell(kActionStep, -1);
        break;
    case 7:
        engine->goToBeginning(m_movie);
        break;
    case 8:
        engine->goToEnd(m_movie);
        break;
    default:
        break;
    }
    // Any of the actions may have started or stopped the movie, so the timer is brought into line
    // afterwards, and the repaint shows the bar's new button and time.
    syncTimer();
    if (m_movieWindow)
        InvalidateRect(m_movieWindow, nullptr, FALSE);
}

// Adds a track as large as the movie's box, unless the movie already has its text callback. An
// answer of 0 from the engine is success, and only then is the callback set and remembered.
void MovieField::addTextTrack()
{
    const VxMovieEngine* engine = movieEngine();
    if (m_textCallback)
        return;
    int32_t box[4] = {};
    engine->box(m_movie, box);
    if (engine->addTextTrack(m_movie, box[2] - box[0], box[3] - box[1]) == 0) {
        engine->setTextCallback(m_movie, textCallback, this);
        m_textCallback = true;
    }
    layout();
}

void MovieField::removeTextTracks()
{
    const VxMovieEngine* engine = movieEngine();
    // The callback goes before the tracks, so that removing them cannot send text to the field.
    engine->setTextCallback(m_movie, nullptr, nullptr);
    m_textCallback = false;
    engine->removeTextTracks(m_movie);
    layout();
}

// The text goes to the field window, the movie window's parent, as message
// 1280; the engine is told 2 when nobody or a showing field took it.
int32_t MovieField::textArrived(const char* text, int32_t length)
{
    // SendMessageW returns only after the window has handled the message, so the engine's text
    // pointer has to hold only for the length of this call.
    HWND parent = m_movieWindow ? GetParent(m_movieWindow) : nullptr;
    if (!parent)
        return 2;
    return SendMessageW(parent, kTextMessage, static_cast<WPARAM>(std::max(length, 0)), reinterpret_cast<LPARAM>(text))
        ? 2
        : 1;
}

// Hands the text to the field's event. Each byte becomes one character and is read as unsigned, so
// 0xE9 becomes 233 and not a negative number. A null text or a length of 0 or less sends an empty
// value.
int32_t MovieField::textChanged(const char* text, int32_t length)
{
    EXTfldval value;
    std::vector<qulong> chars;
    for (int32_t i = 0; text && i < length; ++i)
        chars.push_back(static_cast<unsigned char>(text[i]));
    value.setChar(chars.data(), static_cast<qlong>(chars.size()));
    // The event's method may close the field: the runtime keeps the field
    // until this call has returned.
    ECOsendEvent(m_window, kTextEvent, &value, 1, 1);
    return m_showTextTrack ? 1 : 0;
}

// ---------------------------------------------------------------- playing

void MovieField::syncTimer()
{
    const bool playing = hasMovie() && m_movieWindow && movieEngine()->rate(m_movie) != 0;
    if (playing && !m_timerOn) {
        // The clock is read just before the timer starts, so that the time the movie stood still
        // is not counted as played at the first tick.
        m_lastTick = GetTickCount();
        m_timerOn = SetTimer(m_movieWindow, kPlayTimer, kPlayInterval, nullptr) != 0;
    } else if (!playing && m_timerOn) {
        KillTimer(m_movieWindow, kPlayTimer);
        m_timerOn = false;
    }
}

void MovieField::tick()
{
    if (!hasMovie())
        return;
    const DWORD now = GetTickCount();
    // The unsigned subtraction stays right when the tick counter wraps round: from 0xFFFFFFF0 to
    // 0x10 it gives 32. The engine takes a signed number, so a longer gap is held at INT32_MAX.
    const DWORD elapsed = now - m_lastTick;
    m_lastTick = now;
    movieEngine()->task(m_movie, static_cast<int32_t>(std::min<DWORD>(elapsed, INT32_MAX)));
    // A text event's method may have loaded another movie or none, or
    // closed the field (which the runtime keeps until the tick, a call of
    // the movie window's procedure, has returned).
    if (hasMovie()) {
        syncTimer();
        InvalidateRect(m_movieWindow, nullptr, FALSE);
    }
}

// Copies the picture, because the engine's pixels are good only during the callback while painting
// happens later. Each row is stored without padding: a frame 100 pixels wide with a stride of 512
// keeps 400 bytes a row, the layout StretchDIBits expects. A frame with impossible sizes is
// ignored and the last picture stays.
void MovieField::frameArrived(const VxMovieFrame& frame)
{
    if (frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4 || !frame.pixels)
        return;
    const size_t row = static_cast<size_t>(frame.width) * 4;
    m_frame.resize(row * static_cast<size_t>(frame.height));
    for (int32_t y = 0; y < frame.height; ++y)
        std::copy_n(frame.pixels + static_cast<size_t>(y) * static_cast<size_t>(frame.stride), row,
            m_frame.data() + static_cast<size_t>(y) * row);
    m_frameWidth = frame.width;
    m_frameHeight = frame.height;
    if (m_movieWindow)
        InvalidateRect(m_movieWindow, nullptr, FALSE);
}

// True means the message is dealt with and answer is what the window procedure returns; false
// sends it on to DefWindowProcW. Painting, erasing and the play timer are handled here, and the
// rest is offered to the controller.
bool MovieField::movieWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer)
{
    answer = 0;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint {};
        HDC dc = BeginPaint(m_movieWindow, &paint);
        if (dc)
            paintMovie(dc);
        EndPaint(m_movieWindow, &paint);
        return true;
    }
    case WM_ERASEBKGND:
        // The picture and the bar cover the whole window.
        answer = 1;
        return true;
    case WM_TIMER:
        if (wParam != kPlayTimer)
            return false;
        tick();
        return true;
    default:
        break;
    }
    // Mouse and keys go to the controller first. A press it takes holds
    // the mouse, so that a thumb dragged past the window's edge goes on
    // following the pointer until the release.
    if (!hasMovie() || !movieEngine()->controllerEvent(m_controller, message, wParam, lParam)) {
        // The mouse is let go on release even if the movie went away during the drag or the
        // controller did not want the message; the capture would otherwise stay with this window.
        if (message == WM_LBUTTONUP && GetCapture() == m_movieWindow)
            ReleaseCapture();
        return false;
    }
    if (message == WM_LBUTTONDOWN)
        SetCapture(m_movieWindow);
    else if (message == WM_LBUTTONUP && GetCapture() == m_movieWindow)
        ReleaseCapture();
    // A click or a key may have started, stopped or moved the movie, so the timer and the picture
    // both follow.
    syncTimer();
    InvalidateRect(m_movieWindow, nullptr, FALSE);
    return true;
}

// Draws the last copied picture at the size that layout worked out, or black when there is none,
// and the bar on top of it. The order is needed: a clipped picture can be taller than the room
// above the bar.
void MovieField::paintMovie(HDC dc)
{
    RECT client {};
    GetClientRect(m_movieWindow, &client);
    const bool bar = hasMovie() && movieEngine()->controllerVisible(m_controller) != 0;
    const int32_t barTop = client.bottom - (bar ? kControllerBar : 0);
    if (!m_frame.empty() && m_pictureWidth > 0 && m_pictureHeight > 0) {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = m_frameWidth;
        info.bmiHeader.biHeight = -m_frameHeight; // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // The picture may reach under the bar when clipped: the bar is
        // painted over it.
        StretchDIBits(dc, 0, 0, m_pictureWidth, m_pictureHeight, 0, 0, m_frameWidth, m_frameHeight, m_frame.data(),
            &info, DIB_RGB_COLORS, SRCCOPY);
    } else {
        RECT picture { 0, 0, client.right, barTop };
        FillRect(dc, &picture, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    if (bar)
        paintBar(dc, barTop, client.right);
}

// The bar: the play button (a triangle standing, two bars playing), the
// time track with a thumb at the current time, and the time as m:ss.hh.
void MovieField::paintBar(HDC dc, int32_t top, int32_t width)
{
    const VxMovieEngine* engine = movieEngine();
    RECT area { 0, top, width, top + kControllerBar };
    HBRUSH face = CreateSolidBrush(RGB(212, 208, 200));
    FillRect(dc, &area, face);
    DeleteObject(face);
    HBRUSH ink = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    HGDIOBJ oldBrush = SelectObject(dc, ink);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    if (engine->rate(m_movie) != 0) {
        RECT left { 4, top + 3, 7, top + 13 };
        RECT right { 9, top + 3, 12, top + 13 };
        FillRect(dc, &left, ink);
        FillRect(dc, &right, ink);
    } else {
        // A solid triangle pointing right, filled row by row from its
        // left side at x = 5 to its tip at (12, 8).
        for (int32_t row = 3; row <= 13; ++row) {
            // The width shrinks with the distance from the middle row: row 8 reaches 5 * 7 / 5 = 7
            // and covers x 5 to 12, while rows 3 and 13 reach 0 and cover one pixel.
            const int32_t reach = (5 - std::abs(row - 8)) * 7 / 5;
            RECT span { 5, top + row, 5 + reach + 1, top + row + 1 };
            FillRect(dc, &span, ink);
        }
    }
    const int32_t trackLeft = kVxControllerButtonWidth + 2;
    const int32_t trackRight = width - kVxControllerTimeWidth - 2;
    const int32_t duration = engine->duration(m_movie);
    const int32_t now = engine->currentTime(m_movie);
    if (trackRight > trackLeft) {
        RECT line { trackLeft, top + 7, trackRight, top + 9 };
        HBRUSH groove = CreateSolidBrush(RGB(128, 128, 128));
        FillRect(dc, &line, groove);
        DeleteObject(groove);
        // The thumb is 4 pixels wide, so its left edge moves over the track less 4. In a bar 320
        // wide the track runs from 18 to 254, the span is 232, and half of the duration puts the
        // thumb at 18 + 116 = 134. The product is worked out in 64 bits, since a long duration
        // times the span can pass 32. A movie without duration keeps the thumb at the left.
        const int64_t span = trackRight - trackLeft - 4;
        const int32_t x
            = trackLeft + static_cast<int32_t>(duration > 0 ? span * std::clamp(now, 0, duration) / duration : 0);
        RECT thumb { x, top + 3, x + 4, top + 13 };
        FillRect(dc, &thumb, ink);
    }
    // The device context gets its own pen and brush back before it is returned to the caller.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    datestamptype stamp {};
    movieTimeToStamp(now, engine->timeScale(m_movie), stamp);
    char text[32];
    // The minutes take in the hours, so 1 hour, 2 minutes and 3.04 seconds show as 62:03.04.
    const int length = std::snprintf(
        text, sizeof text, "%d:%02d.%02d", stamp.hour * 60 + stamp.minute, stamp.second, stamp.hundredths);
    std::u16string wide(text, text + std::max(length, 0));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutW(dc, std::max(trackRight + 4, 0), top + 2, reinterpret_cast<LPCWSTR>(wide.c_str()),
        static_cast<int>(wide.size()));
    SelectObject(dc, oldFont);
}

// ---------------------------------------------------------------- primary data

namespace {

// Asks the engine twice: with no buffer, to learn the length, then with a buffer of that length to
// be filled. The vector ends at the length that the second call reports, and a length of 0 makes
// the second call unnecessary.
std::vector<uint8_t> movieBytes(void* movie)
{
    const VxMovieEngine* engine = movieEngine();
    std::vector<uint8_t> bytes(engine->putIntoBytes(movie, nullptr, 0));
    if (!bytes.empty())
        bytes.resize(engine->putIntoBytes(movie, bytes.data(), bytes.size()));
    return bytes;
}

// Copies a binary value into a vector, cut to the number of bytes getBinary says it delivered. A
// negative or zero length gives an empty vector and no read.
std::vector<uint8_t> valueBytes(EXTfldval& value)
{
    const qlong length = value.getBinLen();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<qlong>(length, 0)));
    qlong got = 0;
    if (length > 0)
        value.getBinary(length, bytes.data(), got);
    bytes.resize(static_cast<size_t>(std::max<qlong>(got, 0)));
    return bytes;
}

} // namespace

// Replaces the movie by one opened from the bytes in the call's first parameter. With no engine,
// no parameter or an empty data name it answers 0 and keeps the current movie. Past those tests
// the old movie is unloaded first, so bytes that do not open leave the field empty.
qlong MovieField::setPrimaryData(EXTCompInfo* info)
{
    tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
    EXTfldval dataName;
    ECOgetProperty(m_window, kPropDataName, dataName);
    if (!param || !param->value || !m_available || dataName.getCharLen() == 0)
        return 0;
    unload();
    // The window has to exist before attachController, which lays it out and shows it.
    ensureChildWindow();
    EXTfldval value(param->value);
    const std::vector<uint8_t> bytes = valueBytes(value);
    qlong answer = 0;
    if (!bytes.empty() && (m_movie = movieEngine()->openBytes(bytes.data(), bytes.size()))) {
        attachController();
        answer = hasMovie() ? 1 : 0;
    }
    WNDredrawWindow(m_window, nullptr, nullptr, 16);
    return answer;
}

// Gives the movie's bytes back through the call's info as a binary parameter; the answer is 0,
// with nothing added, when no movie is loaded.
qlong MovieField::getPrimaryData(EXTCompInfo* info)
{
    if (!hasMovie())
        return 0;
    const std::vector<uint8_t> bytes = movieBytes(m_movie);
    EXTfldval value;
    value.setBinary(fftBinary, bytes.data(), static_cast<qlong>(bytes.size()), 0);
    ECOaddParam(info, &value, 0, fftBinary, 0, 0, 0);
    return 1;
}

// Answers 1 when the given bytes equal the movie's and 2 when they differ; a missing movie or
// value also counts as different. The comparison is by content, so a movie that the engine writes
// out differently from its source does not match that source.
qlong MovieField::comparePrimaryData(EXTCompInfo* info)
{
    tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
    if (!hasMovie() || !param || !param->value)
        return 2;
    EXTfldval value(param->value);
    return valueBytes(value) == movieBytes(m_movie) ? 1 : 2;
}

// Writes the length where lParam points, 0 without a movie, and answers 1 in either case. The
// length comes from a full copy of the movie's bytes, so it costs as much as getPrimaryData.
qlong MovieField::primaryDataLength(LPARAM lParam)
{
    if (lParam)
        *reinterpret_cast<qlong*>(lParam) = hasMovie() ? static_cast<qlong>(movieBytes(m_movie).size()) : 0;
    return 1;
}

// ---------------------------------------------------------------- window

qlong MovieField::paint()
{
    WNDpaintStruct state {};
    WNDbeginPaint(m_window, &state);
    // The field paints for itself only when there is no engine: a background with the placeholder
    // in its middle. Otherwise the child window shows the movie, and here the paint is only begun
    // and ended to mark the field as valid.
    if (!m_available) {
        qrect client {};
        WNDgetClientRect(m_window, &client);
        GDIsetTextColor(state.dc, 0xFFFFFF);
        GDIfillRect(state.dc, &client, GDIgetStockBrush(4));
        if (auto bitmap = static_cast<HBITMAP>(RESloadBitMap(components::moduleHandle(), kPlaceholderBitmap))) {
            BITMAP info {};
            GetObjectW(bitmap, sizeof info, &info);
            HDC memory = CreateCompatibleDC(state.dc);
            HGDIOBJ previous = SelectObject(memory, bitmap);
            // The client edges are inclusive, as in layout: 0 to 199 is 200 pixels, and a bitmap
            // 50 wide starts at 75.
            const int x = static_cast<int>(client.left + (client.right - client.left + 1 - info.bmWidth) / 2);
            const int y = static_cast<int>(client.top + (client.bottom - client.top + 1 - info.bmHeight) / 2);
            BitBlt(state.dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
            // A bitmap cannot be deleted while a device context holds it, so the previous one is
            // selected back before the context and the bitmap go.
            SelectObject(memory, previous);
            DeleteDC(memory);
            DeleteObject(bitmap);
        }
    }
    WNDendPaint(m_window, &state);
    return 0;
}

// Passes the left and right arrow keys on to the child window, where movieWindowMessage offers
// them to the controller. Other keys, and any key while the field is hidden or has no movie, go no
// further. The answer is 1 in every case.
qlong MovieField::key(qlong message, LPARAM lParam)
{
    auto* pressed = reinterpret_cast<qkey*>(lParam);
    if (!hasMovie() || !pressed || !m_movieWindow || !IsWindowVisible(m_window))
        return 1;
    const qulong v = pressed->getVChar();
    if (v != vcLeft && v != vcRight)
        return 1;
    // The low word is a repeat count of 1; Shift, Alt and Ctrl are added as bits 0x10000, 0x20000
    // and 0x40000. 37 and 39 are the virtual key codes of the left and right arrows.
    LPARAM flags = 1;
    if (pressed->isShift())
        flags |= 0x10000;
    if (pressed->isAlt())
        flags |= 0x20000;
    if (pressed->isControl())
        flags |= 0x40000;
    SendMessageW(m_movieWindow, message == WM_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, v == vcLeft ? 37 : 39, flags);
    return 1;
}

} // namespace vimoxqt3
