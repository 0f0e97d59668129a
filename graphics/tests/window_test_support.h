#pragma once

// Shared pieces of the window-layer tests: a procedure object that records
// what reaches it, a host main window with the layer started, and a
// comparison of the recorded messages with a table that reports the first
// difference.

#include "tulbgui/window.h"
#include "vx/clock.h"
#include "vx/win_input.h"
#include "vx/window_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace window_test {

struct Delivered {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Everything that reached any recording object, in order.
class ObjectLog {
public:
    void add(const Delivered& entry)
    {
        if (m_recording)
            m_entries.push_back(entry);
    }
    void start()
    {
        m_entries.clear();
        m_recording = true;
    }
    void stop() { m_recording = false; }
    const std::vector<Delivered>& entries() const { return m_entries; }

private:
    std::vector<Delivered> m_entries;
    bool m_recording = false;
};

// A component's procedure object: records every message, lets the test
// answer it, and otherwise paints its client area in its colour and hands
// the rest to the default window procedure.
class RecordingProc : public WNDprocClass {
public:
    using Handler = std::function<std::optional<qlong>(HWND, UINT, WPARAM, LPARAM)>;

    RecordingProc(ObjectLog& log, COLORREF colour)
        : m_log(log)
        , m_colour(colour)
    {
    }
    qlong proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;

    Handler handler;
    bool paintInProgressSeen = false;
    WNDpaintStruct lastPaint {};

private:
    ObjectLog& m_log;
    COLORREF m_colour;
};

struct Expected {
    HWND window;
    UINT message;
    std::optional<WPARAM> wParam = std::nullopt;
    std::optional<LPARAM> lParam = std::nullopt;
};

class WindowLayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A component window in the parent (null: the host window) with its
    // own recording object, named for the messages of a failed comparison.
    HWND component(const char* name, HWND parent, const qrect& rect, qulong flags = 0,
        qulong style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, COLORREF colour = RGB(0, 0, 255));
    RecordingProc& object(HWND window) { return *m_objects.at(window); }
    void name(HWND window, const char* text) { m_names[window] = text; }

    // The messages that reached the objects, less the ignored kinds,
    // against the table; empty when they match.
    std::string compare(const std::vector<Expected>& expected, const std::set<UINT>& ignore = {});
    std::string describe(const std::set<UINT>& ignore = {});
    std::vector<Delivered> delivered(const std::set<UINT>& ignore = {}) const;

    COLORREF pixel(int x, int y);

    ObjectLog m_log;
    HWND m_host = nullptr;
    std::map<HWND, std::string> m_names;
    std::map<HWND, std::unique_ptr<RecordingProc>> m_objects;
};

// A top-level window of a plain class (the host's window).
HWND createHostWindow(int x, int y, int width, int height);

} // namespace window_test
