#pragma once

// Pieces shared by the border, component and background tests: component
// windows with a border or of a component type, each with its own
// recording object, over the window layer's test fixture.

#include "window_test_support.h"

#include "tulbgui/borders.h"
#include "tulbgui/window_components.h"

#include <ostream>

inline bool operator==(const qrect& a, const qrect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream& operator<<(std::ostream& out, const qrect& r)
{
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace frame_test {

constexpr DWORD kVisibleChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

inline WNDborderStruct border(qshort type, qulong value1 = 0, qulong value2 = 0, qulong value3 = 0, qulong value4 = 0,
    qlong penWidth = 1, qcol penColor = 0)
{
    WNDborderStruct b {};
    b.type = type;
    b.pen.width = penWidth;
    b.pen.color = penColor;
    b.value1 = value1;
    b.value2 = value2;
    b.value3 = value3;
    b.value4 = value4;
    return b;
}

class FrameTest : public window_test::WindowLayerTest {
protected:
    // A plain component window with a border.
    HWND bordered(const char* name, HWND parent, const qrect& rect, const WNDborderStruct& frame, qulong flags = 0,
        DWORD style = kVisibleChild, COLORREF colour = RGB(0, 0, 255))
    {
        auto object = std::make_unique<window_test::RecordingProc>(m_log, colour);
        qrect area = rect;
        WNDborderStruct copy = frame;
        const HWND window
            = static_cast<HWND>(WNDcreateWindow(parent ? parent : m_host, style, flags, object.get(), &area, &copy));
        if (window) {
            m_names[window] = name;
            m_objects[window] = std::move(object);
        }
        return window;
    }

    // A component of one type with its own recording object.
    HWND addComponent(const char* name, HWND parent, qulong type, qlong size = 0, qulong flags = 0,
        COLORREF colour = RGB(0, 128, 0), DWORD style = kVisibleChild)
    {
        auto object = std::make_unique<window_test::RecordingProc>(m_log, colour);
        const HWND window
            = static_cast<HWND>(WNDaddWindowComponent(parent, type, style, flags, object.get(), size, nullptr));
        if (window) {
            m_names[window] = name;
            m_objects[window] = std::move(object);
        }
        return window;
    }

    // A window's rectangle in its parent's client coordinates, inclusive.
    static qrect placeOf(HWND window)
    {
        RECT area {};
        GetWindowRect(window, &area);
        MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&area), 2);
        return qrect { area.left, area.top, area.right - 1, area.bottom - 1 };
    }
};

} // namespace frame_test
