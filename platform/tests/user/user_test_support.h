#pragma once

// Shared parts of the window-layer tests: a window class whose procedure
// can be told what to do per window, a fixture that cleans up after each
// test, and a comparison of recorded messages with an expected table that
// reports the first difference.

#include "vx/clock.h"
#include "vx/win32.h"
#include "vx/win_input.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace user_test {

// What the test procedure does for one window (kept in GWLP_USERDATA).
struct Behaviour {
    COLORREF paintColour = CLR_INVALID; // fill the paint rectangle on WM_PAINT
    bool hitTransparent = false; // answer HTTRANSPARENT to WM_NCHITTEST
    LRESULT createResult = 0; // WM_CREATE answer
    bool captureOnButtonDown = false; // SetCapture on WM_LBUTTONDOWN, release on up
    bool focusOnButtonDown = false;
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool*)> extra; // set *handled to stop
};

// The class "VxTest": CS_DBLCLKS, white background, arrow cursor.
extern const WCHAR kClassName[];
LRESULT CALLBACK testProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void registerTestClass();

struct Expected {
    HWND hwnd;
    UINT message;
    std::optional<WPARAM> wParam = std::nullopt;
    std::optional<LPARAM> lParam = std::nullopt;
};

class UserTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A window of the test class; the behaviour lives as long as the test.
    HWND create(const char* name, DWORD style, int x, int y, int width, int height, HWND parent = nullptr,
        DWORD exStyle = 0, int id = 0);
    Behaviour& behaviour(HWND window) { return *m_behaviours.at(window); }

    void startRecording() { vxMessageRecorderStart(); }
    // The recorded messages of the named windows, less the ignored kinds,
    // compared with the table; empty when they match.
    std::string compare(const std::vector<Expected>& expected, const std::set<UINT>& ignore = {});
    std::string describeRecorded(const std::set<UINT>& ignore = {});
    std::vector<VxRecordedMessage> recorded(const std::set<UINT>& ignore = {});

    COLORREF pixel(int x, int y);

    std::map<HWND, std::string> m_names;
    std::map<HWND, std::unique_ptr<Behaviour>> m_behaviours;
};

} // namespace user_test
