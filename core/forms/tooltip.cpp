/*
 * Shows one small text window near the pointer after a delay and takes it away again. tooltipMouse
 * lets the parent object, then the object itself, fill a record on a mouse move. A timer, or a tip
 * closed shortly before, leads to showTip, which measures, wraps and places the text. closeTooltip
 * ends the tip and can note its area, so that it does not come straight back there. All this
 * shares one static state holding plain object pointers, so forgetTooltipObject has to run before
 * such an object goes away.
 */
#include "forms/tooltip.h"

#include <algorithm>
#include <vector>

#include "forms/form_host.h"
#include "forms/remote_form.h"
#include "forms/styles.h"
#include "tulbgui/borders.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/tooltip_record.h"
#include "vx/win_gdi.h"
#include "vx/win_input.h"
#include "vx/win_messages.h"
#include "vx/win_module.h"
#include "vx/win_time.h"

namespace {

// Colour-table entries of the tip: fill, frame, text.
constexpr qcol kTipFill = kColorInfoBack;
constexpr qcol kTipFrame = kColor3dDarkShadow;
constexpr qcol kTipText = kColorInfoText;
constexpr qshort kTipFontSize = 8;

// Messages that close a tip and remember its area: position changing,
// presses and key downs.
bool closesTip(qulong message)
{
    return message == WM_WINDOWPOSCHANGING || message == 161 || message == WM_KEYDOWN || message == WM_LBUTTONDOWN
        || message == WM_RBUTTONDOWN;
}

class TipWindow;

// The tip window is owned and deleted by closeTooltip; the objects are not owned. The record is
// filled on a mouse move and read again when the timer fires, so tooltipMouse cancels a waiting
// tip before it writes a new record.
struct TooltipState {
    int state = 0; // 0 none, 1 shown, 2 closing
    HWND pendingWindow = nullptr;
    tTULBobj* pendingObject = nullptr;
    TipWindow* tip = nullptr;
    tTULBobj* tipObject = nullptr;
    RECT tipArea {}; // screen
    RECT tipRect {}; // screen
    tTULBobj* closedObject = nullptr;
    RECT closedArea {}; // screen
    bool closedAreaKept = false;
    qulong closedTicks = 0;
    bool everClosed = false;
    POINT lastPoint { -1, -1 };
    HWND lastWindow = nullptr;
    tTULBtip record {};
};

TooltipState& state()
{
    static TooltipState s;
    return s;
}

GDItextSpecStruct tipTextSpec(FormHost* inst)
{
    GDItextSpecStruct textLook {};
    str255 font;
    fontNameOf(inst, 1, font);
    // The characters of a str255 start at index 1. Without a name the zeroed font name stays.
    if (font.length())
        GDIsetFontName(&textLook.fnt, &font[1], font.length());
    GDIfontSetSize(&textLook.fnt, kTipFontSize);
    textLook.textColor = kTipText;
    return textLook;
}

int widthOf(const std::vector<qchar>& text, size_t from, size_t count, GDItextSpecStruct& textLook)
{
    if (count == 0)
        return 0;
    return GDItextWidth(const_cast<qchar*>(text.data() + from), static_cast<qshort>(count), &textLook);
}

// Greedy wrapping: a line ends at the last blank, tab or carriage return
// that fits; a carriage return always ends a line (a line feed after it
// goes with it); a word longer than the line is cut where it stops fitting,
// after at least one character.
std::vector<std::vector<qchar>> wrapText(const std::vector<qchar>& text, int width, GDItextSpecStruct& textLook)
{
    std::vector<std::vector<qchar>> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        size_t lastBreak = std::string::npos;
        bool hardBreak = false;
        while (end < text.size()) {
            const qchar c = text[end];
            // A line feed on its own ends a line too.
            if (c == '\r' || c == '\n') {
                hardBreak = true;
                break;
            }
            if (widthOf(text, start, end - start + 1, textLook) > width)
                break;
            if (c == ' ' || c == '\t')
                lastBreak = end;
            ++end;
        }
        size_t next = end;
        if (!hardBreak && end < text.size()) {
            // With "ab cd" and room for four equal characters, end stops at 4 and lastBreak is 2:
            // the line is "ab" and the next starts at 3, past the blank. A blank at the very start
            // does not count, as it would give an empty line.
            if (lastBreak != std::string::npos && lastBreak > start) {
                end = lastBreak;
                next = lastBreak + 1;
            } else if (end == start) {
                // Not even one character fits, but one is taken all the same; otherwise start
                // would not move and the loop would never end.
                end = start + 1;
                next = end;
            }
        } else if (hardBreak) {
            next = end + 1;
            // A pair counts as one line end and gives no extra empty line: in "a\r\nb" end is 1
            // and next becomes 3.
            if (text[end] == '\r' && next < text.size() && text[next] == '\n')
                ++next;
        }
        lines.emplace_back(
            text.begin() + static_cast<std::ptrdiff_t>(start), text.begin() + static_cast<std::ptrdiff_t>(end));
        start = next;
    }
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

// The tip's own window: painted with the tip colours, text from two pixels
// inside the top-left corner, one line per wrapped line.
class TipWindow : public WNDprocClass {
public:
    TipWindow(std::vector<std::vector<qchar>> lines, GDItextSpecStruct textLook, int lineHeight)
        : m_lines(std::move(lines))
        , m_spec(textLook)
        , m_lineHeight(lineHeight)
    {
    }
    ~TipWindow() override
    {
        if (m_window) {
            // The member is cleared before the call, so the WM_DESTROY that follows finds it
            // already null.
            HWND window = m_window;
            m_window = nullptr;
            WNDdestroyWindow(window);
        }
    }
    bool create(HWND parent, qrect rect)
    {
        WNDborderStruct border {};
        border.type = kWNDborderPen;
        border.pen.width = 1;
        border.pen.color = kTipFrame;
        m_window = static_cast<HWND>(WNDcreateWindow(parent, kWNDchildStyle, 0, this, &rect, &border));
        if (!m_window)
            return false;
        // Raised above the form's other child windows and shown without taking the activation.
        SetWindowPos(m_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        return true;
    }
    HWND window() const { return m_window; }
    qlong proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo*) override
    {
        switch (message) {
        case WM_ERASEBKGND:
            // Reports the background as erased, because WM_PAINT fills the whole client area
            // itself; a separate erase would only flicker.
            return 1;
        case WM_PAINT: {
            WNDpaintStruct paint {};
            if (!WNDbeginPaint(window, &paint))
                return 0;
            RECT client {};
            GetClientRect(window, &client);
            HBRUSH brush = CreateSolidBrush(GDIgetRealColor(kTipFill));
            FillRect(paint.dc, &client, brush);
            DeleteObject(brush);
            void* font = GDIcreateFont(&m_spec.fnt, m_spec.style);
            void* previous = font ? GDIselectObject(paint.dc, font) : nullptr;
            GDIsetTextColor(paint.dc, m_spec.textColor);
            SetBkMode(paint.dc, TRANSPARENT);
            // Two pixels inside the tip's corner: one inside its frame,
            // which lies outside the client area.
            int y = 1;
            for (auto& line : m_lines) {
                if (!line.empty()) {
                    MoveToEx(paint.dc, 1, y, nullptr);
                    GDIdrawText(paint.dc, line.data(), static_cast<qshort>(line.size()));
                }
                y += m_lineHeight;
            }
            // A font must not be deleted while it is selected into the device context, so the
            // previous one goes back first.
            if (font) {
                GDIselectObject(paint.dc, previous);
                GDIdeleteObject(font);
            }
            WNDendPaint(window, &paint);
            return 0;
        }
        case WM_DESTROY:
            // The window can also be destroyed together with its parent. Forgetting the handle
            // keeps the destructor from destroying it a second time.
            if (window == m_window)
                m_window = nullptr;
            return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
        default:
            return DefWindowProcW(window, static_cast<UINT>(message), wParam, lParam);
        }
    }

private:
    HWND m_window = nullptr;
    std::vector<std::vector<qchar>> m_lines;
    GDItextSpecStruct m_spec;
    int m_lineHeight;
};

HWND formWindowOf(tTULBobj& object)
{
    // Climbs from the object's form to the outermost one. For a field in a subform the tip is thus
    // a child of the outer form's window and is not cut off at the subform's edge.
    tTULBobj* top = object.ownerForm();
    while (top && top->parentObject() && top->parentObject()->ownerForm())
        top = top->parentObject()->ownerForm();
    return top ? top->window() : nullptr;
}

void cancelPending()
{
    TooltipState& s = state();
    // The window may be gone by now, so the timer is stopped only on a handle that still exists.
    if (s.pendingWindow && IsWindow(s.pendingWindow))
        KillTimer(s.pendingWindow, kTooltipTimer);
    s.pendingWindow = nullptr;
    s.pendingObject = nullptr;
}

// Works from the record that tooltipMouse filled and expects no tip to be shown. Without a form
// window, text or tip window it returns with the state as it was, since the state is set only at
// the end.
void showTip(tTULBobj& object)
{
    TooltipState& s = state();
    tTULBtip& record = s.record;
    HWND formWindow = formWindowOf(object);
    if (!formWindow)
        return;
    std::vector<qchar> text;
    if (record.text.length()) {
        for (qshort i = 1; i <= record.text.length(); ++i)
            text.push_back(record.text[i]);
    } else if (record.resourceId) {
        WCHAR buffer[256] = {};
        // LoadStringW copies at most 255 characters here and returns 0 for a missing string, which
        // leaves the text empty and shows no tip.
        const int n = LoadStringW(vxThisModule(), static_cast<UINT>(record.resourceId), buffer, 256);
        for (int i = 0; i < n; ++i)
            text.push_back(static_cast<qchar>(buffer[i]));
    }
    if (text.empty())
        return;
    GDItextSpecStruct textLook = tipTextSpec(object.host());
    RECT form {};
    GetClientRect(formWindow, &form);
    const int formWidth = form.right - form.left;
    const int formHeight = form.bottom - form.top;
    std::vector<std::vector<qchar>> lines;
    const int whole = widthOf(text, 0, text.size(), textLook);
    const bool multiline = std::find(text.begin(), text.end(), qchar('\r')) != text.end();
    // In a form 600 wide, a text of 320 exceeds half of it, 300, and is wrapped to 200. A shorter
    // text stays on one line unless it holds a carriage return. The minimum of 1 keeps the width
    // positive in a very narrow form.
    if (whole > formWidth / 2 || multiline)
        lines = wrapText(text, std::max(formWidth / 3, 1), textLook);
    else
        lines.push_back(text);
    int textWidth = 0;
    for (auto& line : lines)
        textWidth = std::max(textWidth, widthOf(line, 0, line.size(), textLook));
    const int lineHeight = std::max(GDIfontHeight(&textLook.fnt), 1);
    // The margins are added here: a widest line of 100 and two lines of height 13 make a tip of
    // 104 by 29.
    const int width = textWidth + 4;
    const int height = static_cast<int>(lines.size()) * lineHeight + 3;

    // The point, in the form window's coordinates, placed by the code.
    POINT at { record.point.x, record.point.y };
    ScreenToClient(formWindow, &at);
    int left = at.x;
    int top = at.y;
    if (record.placement == kTooltipBelowLeft)
        left -= width;
    else if (record.placement == kTooltipAboveRight)
        top -= height;
    // Moved back inside the form: with a right edge of 400, text 100 wide and left at 350, left
    // becomes 400 - 105 = 295. In a form too narrow for the tip, the 5 pixels at the left edge
    // win.
    if (left + textWidth > form.right)
        left = std::max(form.right - (textWidth + 5), form.left + 5);
    if (top + height > form.bottom)
        top = std::max(form.bottom - (static_cast<int>(lines.size()) * lineHeight + 8), form.top + 5);
    (void)formHeight;

    auto* tip = new (std::nothrow) TipWindow(std::move(lines), textLook, lineHeight);
    if (!tip)
        return;
    // The rectangle includes its last pixel, so left 10 and width 104 give right 113. Nothing else
    // holds the tip yet, so it is deleted here when its window cannot be made.
    if (!tip->create(formWindow, qrect { left, top, left + width - 1, top + height - 1 })) {
        delete tip;
        return;
    }
    s.tip = tip;
    s.tipObject = &object;
    s.state = 1;
    s.tipArea = { record.area.left, record.area.top, record.area.right, record.area.bottom };
    GetWindowRect(tip->window(), &s.tipRect);
}

bool pointIn(const RECT& area, POINT point)
{
    // The far edges count as inside because areas are stored with their last pixel: a client width
    // of 100 gives right 99.
    return point.x >= area.left && point.x <= area.right && point.y >= area.top && point.y <= area.bottom;
}

bool capturedNow(HWND window)
{
    return GetCapture() == window || WNDhasCapture(window, kWNDcaptureMouse);
}

} // namespace

qulong ticksNow()
{
    // Turns milliseconds into sixtieths of a second: 1000 becomes 60. The product is formed in 64
    // bits, since six times the tick count can exceed 32.
    return static_cast<qulong>(static_cast<uint64_t>(GetTickCount()) * 6 / 100);
}

void closeTooltip(bool remember)
{
    TooltipState& s = state();
    // State 2 lasts while the tip is being deleted. Messages sent by its destruction can lead back
    // here and have to leave the half-finished close alone.
    if (s.state == 2)
        return;
    cancelPending();
    if (s.state == 1) {
        s.state = 2;
        s.closedObject = s.tipObject;
        s.closedArea = s.tipArea;
        // When kept, tooltipMouse shows no tip for the same object while the pointer is in this
        // area. A press or a key therefore does not bring the tip back at the next small move.
        s.closedAreaKept = remember;
        TipWindow* tip = s.tip;
        s.tip = nullptr;
        delete tip;
        s.tipObject = nullptr;
        s.closedTicks = ticksNow();
        s.everClosed = true;
        s.state = 0;
    } else if (!remember) {
        // With no tip shown, such a call still lifts the block left by an earlier close.
        s.closedAreaKept = false;
    }
}

bool tooltipRect(RECT& rect)
{
    TooltipState& s = state();
    if (s.state != 1 || !s.tip)
        return false;
    rect = s.tipRect;
    return true;
}

void forgetTooltipObject(tTULBobj* object)
{
    TooltipState& s = state();
    if (s.tipObject == object)
        closeTooltip(false);
    if (s.pendingObject == object)
        cancelPending();
    // This test has to come last: closeTooltip above stores the tip's object as closedObject, and
    // the pointer would otherwise outlive the object.
    if (s.closedObject == object) {
        s.closedObject = nullptr;
        s.closedAreaKept = false;
    }
}

void tooltipCloser(qulong message)
{
    if (closesTip(message))
        closeTooltip(true);
}

qlong tooltipBaseAnswer(tTULBobj& object, HWND window, WPARAM wParam, tTULBtip* record)
{
    if (wParam != kTooltipAskObject || !record)
        return 0;
    if (!object.tooltipText().length())
        return 0;
    record->text.set(object.tooltipText());
    RECT frame {};
    GetClientRect(window, &frame);
    record->area = qrect { frame.left, frame.top, frame.right - 1, frame.bottom - 1 };
    // The tip starts 12 pixels right of and below the pointer, so that it does not lie under it:
    // (40, 20) becomes (52, 32).
    record->point.x += 12;
    record->point.y += 12;
    record->show = 1;
    return 1;
}

// Gives true only for the tooltip's own timer. A mouse move gives false, even when it shows or
// closes a tip.
bool tooltipMouse(tTULBobj& object, HWND window, qulong message, WPARAM wParam, LPARAM lParam)
{
    TooltipState& s = state();
    if (message == WM_TIMER) {
        if (wParam != kTooltipTimer || window != s.pendingWindow)
            return false;
        // Copied first, as cancelPending clears it. Cancelling also stops the timer, which would
        // otherwise keep firing.
        tTULBobj* pending = s.pendingObject;
        cancelPending();
        if (pending == &object && tTULBobj::isValid(pending))
            showTip(object);
        return true;
    }
    if (message != WM_MOUSEMOVE)
        return false;
    // The halves are read as signed, because a captured mouse can be left of or above the window:
    // 0xFFFB has to be -5 and not 65531.
    POINT point { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
    POINT screen = point;
    ClientToScreen(window, &screen);
    // Windows also sends WM_MOUSEMOVE without a real move, for example when a window appears or
    // goes under the pointer. Without this test such a message would restart the delay.
    if (screen.x == s.lastPoint.x && screen.y == s.lastPoint.y && window == s.lastWindow)
        return false;
    s.lastPoint = screen;
    s.lastWindow = window;
    cancelPending();
    if (s.state == 1) {
        if (s.tipObject == &object && pointIn(s.tipArea, screen))
            return false;
        closeTooltip(false);
    }
    // While the mouse is captured the object itself has to agree to a tip; an answer of 0 means
    // none.
    if (capturedNow(window) && object.proc(window, kMsgTooltip, kTooltipWhileCaptured, 0, nullptr) == 0)
        return false;
    if (s.closedAreaKept && s.closedObject == &object && pointIn(s.closedArea, screen))
        return false;

    tTULBtip& record = s.record;
    record.text.set();
    record.resourceId = 0;
    record.point = qpoint { point.x, point.y };
    RECT client {};
    GetClientRect(window, &client);
    record.area = qrect { client.left, client.top, client.right - 1, client.bottom - 1 };
    record.show = 0;
    record.placement = kTooltipBelowRight;
    record.object = &object;
    tTULBobj* parent = object.parentObject();
    qlong answer = 0;
    // The parent may answer for its child; only when it returns 0 is the object asked. Both fill
    // the same record, with point and area in the coordinates of the object's window.
    if (parent && parent->window())
        answer = parent->proc(
            parent->window(), kMsgTooltip, kTooltipAskParent, reinterpret_cast<LPARAM>(&record), nullptr);
    if (answer == 0)
        object.proc(window, kMsgTooltip, kTooltipAskObject, reinterpret_cast<LPARAM>(&record), nullptr);
    if (!record.show)
        return false;
    // From here on point and area are in screen coordinates, because showTip places the tip in the
    // outermost form's window, which has another origin, and later moves are compared on the
    // screen.
    POINT at { record.point.x, record.point.y };
    ClientToScreen(window, &at);
    record.point = qpoint { at.x, at.y };
    POINT topLeft { record.area.left, record.area.top };
    POINT bottomRight { record.area.right, record.area.bottom };
    ClientToScreen(window, &topLeft);
    ClientToScreen(window, &bottomRight);
    record.area = qrect { topLeft.x, topLeft.y, bottomRight.x, bottomRight.y };
    // Shortly after a close the next tip comes without the delay. everClosed is tested as well,
    // since closedTicks starts at 0 and would otherwise pass for a close at tick 0.
    if (s.everClosed && ticksNow() - s.closedTicks < kTooltipQuickTicks) {
        showTip(object);
        return false;
    }
    s.pendingWindow = window;
    s.pendingObject = &object;
    SetTimer(window, kTooltipTimer, kTooltipDelay, nullptr);
    return false;
}
