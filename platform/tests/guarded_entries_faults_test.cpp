// The platform's exported calls when memory runs out. Each call runs its
// body in vxguard::guarded, which turns what the body throws into the
// call's neutral result and ERROR_NOT_ENOUGH_MEMORY. One call stands for
// each neutral result and each wrapper (a null handle, FALSE, 0, ERROR,
// -1): with operator new failing from the nth allocation on, swept over n
// until a run meets no failure, the call either succeeds whole (what it
// made or changed is what a run without failures gives) or answers its
// neutral result with that last error and changes nothing it was given;
// no handle is left behind either way, and the sanitizer build checks
// that no memory is.

#include "failing_new.h"

#include "vx/handles.h"
#include "vx/win32.h"
#include "vx/win_error.h"
#include "vx/win_gdi.h"
#include "vx/win_input.h"
#include "vx/win_menu.h"
#include "vx/win_user.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using failingnew::AllocationFailures;

constexpr int kSize = 16;
constexpr size_t kPixels = size_t { kSize } * kSize;
// A bound on the sweep, so that a call that allocates without end fails
// the test instead of hanging it.
constexpr uint64_t kSweepLimit = 5000;
// The last error a failed call must overwrite.
constexpr DWORD kStaleError = 0x5EED;

const WCHAR kClassName[] = u"VxFaultSweep";
const WCHAR kOldTitle[] = u"the title before";
const WCHAR kNewTitle[] = u"a title too long to be kept inside the string";
const WCHAR kItemText[] = u"an item text too long to be kept inside the string";

// What a call is given, made before the failures start and freed after
// them: a 32-bit memory context with a picture in it, a second context to
// copy from, two regions apart, a region that holds the context's clip,
// an empty menu and a window of a class answered by DefWindowProcW.
struct Scene {
    Scene()
    {
        BITMAPINFO info = bitmapInfo();
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        previous = SelectObject(dc, bitmap);
        for (size_t i = 0; i < kPixels; ++i)
            bits[i] = static_cast<uint32_t>(i * 0x010203);
        source = CreateCompatibleDC(nullptr);
        sourceBitmap = CreateCompatibleBitmap(dc, kSize, kSize);
        sourcePrevious = SelectObject(source, sourceBitmap);
        RECT whole { 0, 0, kSize, kSize };
        FillRect(source, &whole, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        left = CreateRectRgn(0, 0, 4, 4);
        right = CreateRectRgn(8, 8, 12, 12);
        combined = CreateRectRgn(1, 1, 2, 2);
        clip = CreateRectRgn(0, 0, 1, 1);
        menu = CreatePopupMenu();
        // Laid out lines are kept by their text: each scene measures a text
        // of its own, whose digits are all as wide, so that each run lays
        // out its line again and every run measures the same extent.
        static int scenes = 0;
        const std::string digits = std::to_string(100000 + ++scenes);
        text = u"Width " + std::u16string(digits.begin(), digits.end());
        window = CreateWindowExW(0, kClassName, kOldTitle, WS_POPUP, 0, 0, kSize, kSize, nullptr, nullptr,
            GetModuleHandleW(nullptr), nullptr);
    }
    ~Scene()
    {
        DestroyWindow(window);
        DestroyMenu(menu);
        for (HRGN region : { left, right, combined, clip })
            DeleteObject(region);
        SelectObject(source, sourcePrevious);
        DeleteDC(source);
        DeleteObject(sourceBitmap);
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    static BITMAPINFO bitmapInfo()
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kSize;
        info.bmiHeader.biHeight = -kSize;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        return info;
    }
    std::vector<uint32_t> pixels() const { return std::vector<uint32_t>(bits, bits + kPixels); }
    std::string title() const
    {
        WCHAR title[80] = {};
        const int length = GetWindowTextW(window, title, 80);
        return std::string(title, title + length);
    }

    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    uint32_t* bits = nullptr;
    HDC source = nullptr;
    HBITMAP sourceBitmap = nullptr;
    HGDIOBJ sourcePrevious = nullptr;
    HRGN left = nullptr;
    HRGN right = nullptr;
    HRGN combined = nullptr;
    HRGN clip = nullptr;
    HMENU menu = nullptr;
    HWND window = nullptr;
    std::u16string text;
    // What SetDIBits is given.
    std::vector<uint32_t> lines = std::vector<uint32_t>(kPixels, 0x00336699u);
    // What a call filled in (GetDIBits' lines, the text extent).
    std::vector<uint32_t> read = std::vector<uint32_t>(kPixels);
    SIZE extent {};
};

// What the scene holds after a call: the picture, the clip, the regions,
// the menu and the window's title, and what the call filled in.
struct State {
    std::vector<uint32_t> pixels;
    RECT clipBox {};
    RECT combinedBox {};
    RECT clipRegionBox {};
    int menuItems = 0;
    std::string title;
    std::vector<uint32_t> read;
    SIZE extent {};

    explicit State(const Scene& scene)
        : pixels(scene.pixels())
        , menuItems(GetMenuItemCount(scene.menu))
        , title(scene.title())
        , read(scene.read)
        , extent(scene.extent)
    {
        GetClipBox(scene.dc, &clipBox);
        GetRgnBox(scene.combined, &combinedBox);
        GetRgnBox(scene.clip, &clipRegionBox);
    }
    // The same, the pixels left out when only other things count.
    bool same(const State& other, bool pixelsToo) const
    {
        return (!pixelsToo || pixels == other.pixels) && std::memcmp(&clipBox, &other.clipBox, sizeof(RECT)) == 0
            && std::memcmp(&combinedBox, &other.combinedBox, sizeof(RECT)) == 0
            && std::memcmp(&clipRegionBox, &other.clipRegionBox, sizeof(RECT)) == 0 && menuItems == other.menuItems
            && title == other.title && read == other.read && extent.cx == other.extent.cx
            && extent.cy == other.extent.cy;
    }
};

struct Entry {
    const char* name;
    intptr_t failure; // the neutral result
    std::function<intptr_t(Scene&)> call;
    // Readies the scene before the failures start.
    std::function<void(Scene&)> prepare = [](Scene&) {};
    // Frees what a successful call made (a handle it answered).
    std::function<void(intptr_t)> release = [](intptr_t) {};
    bool answersHandle = false; // success is any handle, not one result
    // A drawing call: a failed one may leave part of its drawing in the
    // picture (what it draws goes straight to the pixels).
    bool drawsPart = false;
};

std::ostream& operator<<(std::ostream& out, const Entry& entry)
{
    return out << entry.name;
}

// One call for each wrapper the calls share (the drawing, clip and text
// font wrappers, the handle makers) and for each neutral result.
const Entry kEntries[] = {
    { .name = "CreateCompatibleDC",
        .failure = 0,
        .call = [](Scene& s) { return reinterpret_cast<intptr_t>(CreateCompatibleDC(s.dc)); },
        .release = [](intptr_t made) { DeleteDC(reinterpret_cast<HDC>(made)); },
        .answersHandle = true },
    { .name = "CreatePopupMenu",
        .failure = 0,
        .call = [](Scene&) { return reinterpret_cast<intptr_t>(CreatePopupMenu()); },
        .release = [](intptr_t made) { DestroyMenu(reinterpret_cast<HMENU>(made)); },
        .answersHandle = true },
    { .name = "Polygon",
        .failure = FALSE,
        .call =
            [](Scene& s) {
                const POINT points[] = { { 1, 1 }, { 14, 2 }, { 12, 13 }, { 3, 10 }, { 7, 6 } };
                return intptr_t { Polygon(s.dc, points, 5) };
            },
        .drawsPart = true },
    { .name = "BitBlt",
        .failure = FALSE,
        .call = [](Scene& s) { return intptr_t { BitBlt(s.dc, 2, 3, 9, 7, s.source, 1, 1, SRCINVERT) }; } },
    { .name = "GetTextExtentPoint32W",
        .failure = FALSE,
        .call =
            [](Scene& s) {
                return intptr_t { GetTextExtentPoint32W(
                    s.dc, s.text.c_str(), static_cast<int>(s.text.size()), &s.extent) };
            } },
    { .name = "AppendMenuW",
        .failure = FALSE,
        .call = [](Scene& s) { return intptr_t { AppendMenuW(s.menu, MF_STRING, 7, kItemText) }; } },
    { .name = "GetDIBits",
        .failure = 0,
        .call =
            [](Scene& s) {
                BITMAPINFO info = Scene::bitmapInfo();
                return intptr_t { GetDIBits(s.dc, s.bitmap, 0, kSize, s.read.data(), &info, DIB_RGB_COLORS) };
            } },
    { .name = "SetDIBits",
        .failure = 0,
        .call =
            [](Scene& s) {
                BITMAPINFO info = Scene::bitmapInfo();
                return intptr_t { SetDIBits(s.dc, s.bitmap, 0, kSize, s.lines.data(), &info, DIB_RGB_COLORS) };
            } },
    { .name = "SetCursorPos", .failure = FALSE, .call = [](Scene&) { return intptr_t { SetCursorPos(5, 6) }; } },
    { .name = "ExcludeClipRect",
        .failure = ERROR,
        .call = [](Scene& s) { return intptr_t { ExcludeClipRect(s.dc, 2, 2, 9, 11) }; } },
    { .name = "CombineRgn",
        .failure = ERROR,
        .call = [](Scene& s) { return intptr_t { CombineRgn(s.combined, s.left, s.right, RGN_OR) }; } },
    { .name = "GetClipRgn",
        .failure = -1,
        .call = [](Scene& s) { return intptr_t { GetClipRgn(s.dc, s.clip) }; },
        .prepare =
            [](Scene& s) {
                IntersectClipRect(s.dc, 3, 4, 10, 12);
                ExcludeClipRect(s.dc, 5, 5, 6, 6);
            } },
    { .name = "DefWindowProcW",
        .failure = 0,
        .call =
            [](Scene& s) {
                return intptr_t { DefWindowProcW(s.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kNewTitle)) };
            } },
    { .name = "MessageBoxW",
        .failure = 0,
        .call = [](Scene&) { return intptr_t { MessageBoxW(nullptr, kItemText, kNewTitle, MB_OKCANCEL) }; } },
};

class GuardedEntryFaults : public ::testing::TestWithParam<Entry> {
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClassName;
        RegisterClassW(&windowClass);
    }
    static void TearDownTestSuite() { UnregisterClassW(kClassName, GetModuleHandleW(nullptr)); }
};

TEST_P(GuardedEntryFaults, AnswersItsNeutralResultOrSucceedsWholeAndLeavesNothing)
{
    const Entry& entry = GetParam();
    // The scene and the result of a run without failures. Its first scene
    // also makes what lives as long as the process (stock objects), so
    // the handles are counted after it.
    intptr_t expectedResult = 0;
    std::unique_ptr<State> unchanged;
    std::unique_ptr<State> done;
    {
        Scene scene;
        entry.prepare(scene);
        unchanged = std::make_unique<State>(scene);
        expectedResult = entry.call(scene);
        ASSERT_NE(expectedResult, entry.failure) << "the call fails without any failure injected";
        done = std::make_unique<State>(scene);
        entry.release(expectedResult);
    }
    const uint32_t handles = vxHandleCountLive(VX_HANDLE_KIND_NONE);

    uint64_t failedRuns = 0;
    for (uint64_t n = 0;; ++n) {
        ASSERT_LT(n, kSweepLimit);
        SCOPED_TRACE("allocations before the failures: " + std::to_string(n));
        bool injected = false;
        {
            Scene scene;
            entry.prepare(scene);
            SetLastError(kStaleError);
            intptr_t result = 0;
            DWORD error = 0;
            {
                AllocationFailures failures(n);
                result = entry.call(scene);
                error = GetLastError();
                injected = failures.close();
            }
            if (result == entry.failure) {
                EXPECT_TRUE(injected);
                EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
                EXPECT_TRUE(State(scene).same(*unchanged, !entry.drawsPart))
                    << "a failed call changed what it was given";
                ++failedRuns;
            } else {
                // Handles differ from run to run; other results must match.
                entry.release(result);
                if (!entry.answersHandle) {
                    EXPECT_EQ(result, expectedResult);
                }
                EXPECT_TRUE(State(scene).same(*done, true)) << "a successful call did not do all of its work";
            }
        }
        EXPECT_EQ(vxHandleCountLive(VX_HANDLE_KIND_NONE), handles);
        if (!injected)
            break;
    }
    // The call allocates, so the sweep reached its failure path.
    EXPECT_GT(failedRuns, 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, GuardedEntryFaults, ::testing::ValuesIn(kEntries),
    [](const ::testing::TestParamInfo<Entry>& row) { return std::string(row.param.name); });

} // namespace
