// The visual-style library: one flat, light theme of our own. Parts are
// drawn as plain fills with one-pixel frames and simple glyphs (check
// marks, radio dots, arrows, grip dots), in white and light blue-grey with
// a blue accent for hot, pressed, default and checked states, so that a
// themed control never looks like its classic sunken or raised 3D edges.
//
// Theme data handles are numbers from a table of this library, never
// addresses. The library is themed only while the visual-style setting of
// the platform layer is on.

#include "vx/system_settings.h"
#include "vx/win_theme.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Selects the branch in drawPart and the sizes and margins below. Classes without a branch of
// their own there, such as Toolbar, Tab or Status, are drawn as a plain box in the colours of
// their state.
enum class ThemeClass {
    Button,
    ComboBox,
    Spin,
    ScrollBar,
    Header,
    Toolbar,
    Tab,
    TreeView,
    Edit,
    ListView,
    Progress,
    Status,
    ExplorerListView,
    ExplorerTreeView,
    ExplorerMenu,
    Taskbar,
    Tooltip,
    ControlPanel,
    TrackBar,
};

struct ClassName {
    const char* name;
    ThemeClass value;
};

// Names are in upper case because classOf raises the caller's letters before it compares; a row
// with a small letter would never match. The "EXPLORER::" prefix is part of the name, so these
// rows are distinct from the plain classes.
constexpr ClassName kClasses[] = {
    { "BUTTON", ThemeClass::Button },
    { "COMBOBOX", ThemeClass::ComboBox },
    { "SPIN", ThemeClass::Spin },
    { "SCROLLBAR", ThemeClass::ScrollBar },
    { "HEADER", ThemeClass::Header },
    { "TOOLBAR", ThemeClass::Toolbar },
    { "TAB", ThemeClass::Tab },
    { "TREEVIEW", ThemeClass::TreeView },
    { "EDIT", ThemeClass::Edit },
    { "LISTVIEW", ThemeClass::ListView },
    { "PROGRESS", ThemeClass::Progress },
    { "STATUS", ThemeClass::Status },
    { "EXPLORER::LISTVIEW", ThemeClass::ExplorerListView },
    { "EXPLORER::TREEVIEW", ThemeClass::ExplorerTreeView },
    { "EXPLORER::MENU", ThemeClass::ExplorerMenu },
    { "TASKBAR", ThemeClass::Taskbar },
    { "TOOLTIP", ThemeClass::Tooltip },
    { "CONTROLPANEL", ThemeClass::ControlPanel },
    { "TRACKBAR", ThemeClass::TrackBar },
};

// Open theme data: a number per OpenThemeData, starting well above 0 so
// that no small integer is taken for one.
struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, ThemeClass> open;
    // Only counts up, so the number of a closed handle is not given out again and a late use of it
    // fails in lookup.
    uintptr_t next = 0x7E000;
};

Table& table()
{
    static Table t;
    return t;
}

// Copies the class out under the lock, so the callers draw and measure without holding it. Null
// and closed handles are not in the table; found is then left as it was.
bool lookup(HTHEME theme, ThemeClass& found)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto entry = t.open.find(reinterpret_cast<uintptr_t>(theme));
    if (entry == t.open.end())
        return false;
    found = entry->second;
    return true;
}

// The first known class of a list such as "Explorer::ListView;ListView".
bool classOf(LPCWSTR list, ThemeClass& found)
{
    std::string name;
    for (const char16_t* c = list;; ++c) {
        // The end of the string closes a name just as a semicolon does, so the last name is tested
        // too. "Foo;Button" fails on FOO, clears the name and then finds BUTTON. Spaces are not
        // trimmed, and an empty name matches no row.
        if (*c == 0 || *c == u';') {
            for (const ClassName& known : kClasses) {
                if (name == known.name) {
                    found = known.value;
                    return true;
                }
            }
            if (*c == 0)
                return false;
            name.clear();
            continue;
        }
        // The known names are ASCII. Any other character ends the whole search, including names
        // that would follow it; those before it have already been tried.
        if (*c > 0x7F)
            return false;
        const char ascii = static_cast<char>(*c);
        name.push_back(ascii >= 'a' && ascii <= 'z' ? static_cast<char>(ascii - 'a' + 'A') : ascii);
    }
}

// ---- the look

enum class Look { Normal, Hot, Pressed, Disabled, Default };

// The face fills a part, the border is its one-pixel frame, and the glyph colours the arrow on it.
struct Colours {
    COLORREF face;
    COLORREF border;
    COLORREF glyph;
};

constexpr COLORREF kAccent = RGB(0, 120, 215);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kText = RGB(32, 32, 32);
constexpr COLORREF kDisabledText = RGB(160, 160, 160);

// The one place where a look turns into colours. Drawing and GetThemeColor both come here, so the
// colours reported to a caller follow those drawn for the common states.
Colours coloursOf(Look look)
{
    switch (look) {
    case Look::Hot:
        return { RGB(229, 241, 251), kAccent, RGB(64, 64, 64) };
    case Look::Pressed:
        return { RGB(204, 228, 247), RGB(0, 84, 153), RGB(32, 32, 32) };
    case Look::Disabled:
        return { RGB(244, 244, 244), RGB(204, 204, 204), kDisabledText };
    case Look::Default:
        return { RGB(245, 246, 247), kAccent, RGB(96, 96, 96) };
    case Look::Normal:
    default:
        return { RGB(245, 246, 247), RGB(173, 179, 187), RGB(96, 96, 96) };
    }
}

// States 1 normal, 2 hot, 3 pressed, 4 disabled (and 5 on for default) of
// most parts.
Look commonLook(int state)
{
    switch (state) {
    case 2:
        return Look::Hot;
    case 3:
        return Look::Pressed;
    case 4:
        return Look::Disabled;
    // Both values give the accent border on the normal face.
    case 5:
    case 6:
        return Look::Default;
    // State 0 and numbers not listed fall back to the normal look, so an unknown state still
    // draws.
    default:
        return Look::Normal;
    }
}

// FillRect leaves out the right and bottom edges, so rects that share an edge do not overlap. The
// brush lives for this one call.
void fill(HDC dc, const RECT& r, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void frame(HDC dc, const RECT& r, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FrameRect(dc, &r, brush);
    DeleteObject(brush);
}

// The face goes first; filling after framing would paint over the border.
void box(HDC dc, const RECT& r, const Colours& c)
{
    fill(dc, r, c.face);
    frame(dc, r, c.border);
}

// A small filled triangle pointing up (0), down (1), left (2) or right (3)
// in the middle of the rect.
void arrow(HDC dc, const RECT& r, int direction, COLORREF colour)
{
    // The points are placed around the middle at a fixed size, whatever the rect's size. In a rect
    // from 0 to 17 the centre is 8, and the down arrow has its corners at (5,7), (11,7) and
    // (8,10).
    const int cx = (r.left + r.right) / 2;
    const int cy = (r.top + r.bottom) / 2;
    POINT points[3];
    switch (direction) {
    case 0:
        points[0] = { cx - 3, cy + 2 };
        points[1] = { cx + 3, cy + 2 };
        points[2] = { cx, cy - 1 };
        break;
    case 2:
        points[0] = { cx + 2, cy - 3 };
        points[1] = { cx + 2, cy + 3 };
        points[2] = { cx - 1, cy };
        break;
    case 3:
        points[0] = { cx - 2, cy - 3 };
        points[1] = { cx - 2, cy + 3 };
        points[2] = { cx + 1, cy };
        break;
    // Down, and also what an unlisted direction gets.
    default:
        points[0] = { cx - 3, cy - 1 };
        points[1] = { cx + 3, cy - 1 };
        points[2] = { cx, cy + 2 };
        break;
    }
    HBRUSH brush = CreateSolidBrush(colour);
    // Polygon outlines with the current pen, so a pen of the same colour makes the triangle one
    // solid shape.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Polygon(dc, points, 3);
    // The previous objects go back first, because GDI does not delete a pen or brush that is still
    // selected.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

void checkBox(HDC dc, const RECT& r, int state, bool radio)
{
    // States 1 to 4 are unchecked and 5 to 8 are the same four looks when checked: 6 becomes 2,
    // hot and checked.
    const bool checked = state > 4;
    const Look look = commonLook(checked ? state - 4 : state);
    const Colours c = coloursOf(look);
    // A square of 13 pixels at the left edge, centred vertically: a rect 21 high puts it 4 below
    // the top. The max keeps it at the top when the rect is lower than 13. The bottom is set
    // afterwards since it depends on the top.
    RECT square { r.left, r.top + std::max<LONG>(0, (r.bottom - r.top - 13) / 2), r.left + 13, 0 };
    square.bottom = square.top + 13;
    HBRUSH face = CreateSolidBrush(look == Look::Disabled ? c.face : kWhite);
    HPEN pen = CreatePen(PS_SOLID, 1, c.border);
    HGDIOBJ oldBrush = SelectObject(dc, face);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (radio)
        Ellipse(dc, square.left, square.top, square.right, square.bottom);
    else
        Rectangle(dc, square.left, square.top, square.right, square.bottom);
    if (checked) {
        HBRUSH mark = CreateSolidBrush(look == Look::Disabled ? kDisabledText : kAccent);
        SelectObject(dc, mark);
        // Without a pen GDI draws a shape one pixel smaller to the right and below. The mark
        // therefore ends one pixel before the edge given, which evens out the 3 and 2 of the
        // offsets and leaves 3 pixels on each side.
        SelectObject(dc, GetStockObject(NULL_PEN));
        if (radio)
            Ellipse(dc, square.left + 3, square.top + 3, square.right - 2, square.bottom - 2);
        else
            Rectangle(dc, square.left + 3, square.top + 3, square.right - 2, square.bottom - 2);
        // Takes the mark's brush out of the context so that it can be deleted. The null pen is a
        // stock object and is not deleted.
        SelectObject(dc, face);
        DeleteObject(mark);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(face);
}

void sizeGrip(HDC dc, const RECT& r)
{
    fill(dc, r, RGB(240, 240, 240));
    // Six dots in a triangle at the bottom right.
    for (int row = 0; row < 3; ++row) {
        // Rows hold one, two and three dots from the top down, counted leftwards from the right
        // edge. Dots are 2 pixels wide and 4 apart; the top row starts 12 above the bottom and the
        // last one 4 above it.
        for (int column = 0; column <= row; ++column) {
            const int x = r.right - 4 - 4 * column;
            const int y = r.bottom - 4 - 4 * (2 - row);
            const RECT dot { x, y, x + 2, y + 2 };
            fill(dc, dot, RGB(160, 160, 160));
        }
    }
}

// Expects a rect that is not empty and a context whose state the caller has saved, as
// DrawThemeBackground does. Parts and states without a case of their own get a default drawing, so
// the result is S_OK on each path.
HRESULT drawPart(ThemeClass cls, HDC dc, int part, int state, const RECT& r)
{
    switch (cls) {
    case ThemeClass::Button:
        if (part == 2 || part == 3) {
            checkBox(dc, r, state, part == 2);
        } else if (part == 4) {
            // Frame only, so what is already inside the rect stays visible. State 2 means disabled
            // for this part, not hot as in commonLook, which is why it is tested here.
            frame(dc, r, coloursOf(state == 2 ? Look::Disabled : Look::Normal).border);
        } else {
            const Colours c = coloursOf(commonLook(state));
            box(dc, r, c);
        }
        return S_OK;
    case ThemeClass::ComboBox:
    case ThemeClass::Spin: {
        const Colours c = coloursOf(commonLook(state));
        // This part is a white field with a border, without the arrow that the other parts of the
        // class get.
        if (cls == ThemeClass::ComboBox && part == 4) {
            fill(dc, r, kWhite);
            frame(dc, r, c.border);
            return S_OK;
        }
        box(dc, r, c);
        int direction = 1;
        // Part 1 points up, 4 left and 3 right; the remaining parts, like those of a combo box,
        // point down.
        if (cls == ThemeClass::Spin)
            direction = part == 1 ? 0 : part == 4 ? 2 : part == 3 ? 3 : 1;
        arrow(dc, r, direction, c.glyph);
        return S_OK;
    }
    case ThemeClass::ScrollBar:
        sizeGrip(dc, r);
        return S_OK;
    case ThemeClass::Header: {
        if (part == 4) {
            // State 1 points up, other states point down.
            arrow(dc, r, state == 1 ? 0 : 1, RGB(96, 96, 96));
            return S_OK;
        }
        const COLORREF face = state == 2 ? RGB(217, 235, 249) : state == 3 ? RGB(188, 220, 244) : kWhite;
        fill(dc, r, face);
        // Lines are drawn at the right and bottom alone, so items placed side by side have a
        // single line between them. They come after the face, which would cover them.
        const RECT right { r.right - 1, r.top, r.right, r.bottom };
        const RECT bottom { r.left, r.bottom - 1, r.right, r.bottom };
        fill(dc, right, RGB(229, 229, 229));
        fill(dc, bottom, RGB(229, 229, 229));
        return S_OK;
    }
    case ThemeClass::Edit:
    case ThemeClass::ListView: {
        // State 4 greys an edit field only; a list view is drawn the same in every state.
        const bool disabled = cls == ThemeClass::Edit && state == 4;
        fill(dc, r, disabled ? RGB(240, 240, 240) : kWhite);
        frame(dc, r, disabled ? RGB(204, 204, 204) : cls == ThemeClass::Edit ? RGB(122, 122, 122) : RGB(130, 135, 144));
        return S_OK;
    }
    case ThemeClass::Progress:
        // States 11 and 12 give a grey bar, the others the green one.
        fill(dc, r, state == 11 || state == 12 ? RGB(204, 204, 204) : RGB(6, 176, 37));
        return S_OK;
    case ThemeClass::ExplorerListView:
    case ThemeClass::ExplorerTreeView:
    case ThemeClass::ExplorerMenu: {
        // States 2 and 3 share the hot look here; these classes have no pressed look of their own.
        const Colours c = coloursOf(state == 2 || state == 3 ? Look::Hot : Look::Normal);
        fill(dc, r, c.face);
        frame(dc, r, c.border);
        return S_OK;
    }
    default:
        box(dc, r, coloursOf(commonLook(state)));
        return S_OK;
    }
}

// Border margins of the parts drawn with a frame: what lies inside is the
// content.
int contentMargin(ThemeClass cls, int part)
{
    switch (cls) {
    case ThemeClass::Button:
        // Part 1 keeps 2 pixels clear inside its one-pixel frame, while part 4 gives up the frame
        // alone.
        return part == 1 ? 3 : part == 4 ? 1 : 0;
    case ThemeClass::Edit:
    case ThemeClass::ListView:
        return 1;
    case ThemeClass::ComboBox:
        return part == 4 ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace

VX_EXTERN_C VX_EXPORT BOOL IsAppThemed(void)
{
    return vxVisualStylesEnabled();
}

VX_EXTERN_C VX_EXPORT BOOL IsThemeActive(void)
{
    return vxVisualStylesEnabled();
}

// Returns null when styles are off or no name in the list is known, so a caller can fall back to
// its own drawing. Two opens of the same class give two handles, and each needs its own
// CloseThemeData.
VX_EXTERN_C VX_EXPORT HTHEME OpenThemeData(HWND, LPCWSTR classList)
{
    ThemeClass cls {};
    if (!classList || !vxVisualStylesEnabled() || !classOf(classList, cls))
        return nullptr;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const uintptr_t id = t.next++;
    t.open.emplace(id, cls);
    return reinterpret_cast<HTHEME>(id);
}

VX_EXTERN_C VX_EXPORT HRESULT CloseThemeData(HTHEME theme)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // A null handle, or one already closed, erases nothing and is reported as an invalid argument.
    return t.open.erase(reinterpret_cast<uintptr_t>(theme)) ? S_OK : E_INVALIDARG;
}

VX_EXTERN_C VX_EXPORT HRESULT DrawThemeBackground(
    HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip)
{
    ThemeClass cls {};
    // The setting is not asked again here: a handle opened while styles were on keeps drawing
    // until it is closed.
    if (!dc || !rect || !lookup(theme, cls))
        return E_INVALIDARG;
    // Nothing to draw counts as success, but the handle has been checked by then.
    if (rect->right <= rect->left || rect->bottom <= rect->top)
        return S_OK;
    // Saved before the clip is narrowed, so that RestoreDC brings back the caller's clip region.
    // IntersectClipRect can only shrink the region the caller had set.
    const int saved = SaveDC(dc);
    if (clip)
        IntersectClipRect(dc, clip->left, clip->top, clip->right, clip->bottom);
    const HRESULT result = drawPart(cls, dc, part, state, *rect);
    RestoreDC(dc, saved);
    return result;
}

// The class serves only to check the handle. The answer depends on state and property, and an
// unknown property returns E_FAIL with the colour left as it was.
VX_EXTERN_C VX_EXPORT HRESULT GetThemeColor(HTHEME theme, int part, int state, int property, COLORREF* colour)
{
    ThemeClass cls {};
    if (!colour || !lookup(theme, cls))
        return E_INVALIDARG;
    (void)part;
    const Look look = commonLook(state);
    const Colours c = coloursOf(look);
    switch (property) {
    case TMT_TEXTCOLOR:
        *colour = look == Look::Disabled ? kDisabledText : kText;
        return S_OK;
    case TMT_FILLCOLOR:
        *colour = c.face;
        return S_OK;
    case TMT_BORDERCOLOR:
        *colour = c.border;
        return S_OK;
    default:
        return E_FAIL;
    }
}

VX_EXTERN_C VX_EXPORT HRESULT GetThemeBackgroundContentRect(
    HTHEME theme, HDC, int part, int, const RECT* bounds, RECT* content)
{
    ThemeClass cls {};
    if (!bounds || !content || !lookup(theme, cls))
        return E_INVALIDARG;
    // A part 1 button of (0, 0, 75, 23) has a margin of 3 and gives (3, 3, 72, 20); parts without
    // a margin return the bounds. The new rect is built before it is stored, so bounds and content
    // may be the same variable.
    const int margin = contentMargin(cls, part);
    *content = RECT { bounds->left + margin, bounds->top + margin, bounds->right - margin, bounds->bottom - margin };
    return S_OK;
}

// Neither the state nor the kind of size asked for changes the answer.
VX_EXTERN_C VX_EXPORT HRESULT GetThemePartSize(
    HTHEME theme, HDC, int part, int, const RECT* rect, THEMESIZE, SIZE* size)
{
    ThemeClass cls {};
    if (!size || !lookup(theme, cls))
        return E_INVALIDARG;
    // The glyph parts have a size of their own; others take the rect given.
    if (cls == ThemeClass::Button && (part == 2 || part == 3)) {
        *size = SIZE { 13, 13 };
        return S_OK;
    }
    if (cls == ThemeClass::ScrollBar && part == 10) {
        *size = SIZE { 16, 16 };
        return S_OK;
    }
    if ((cls == ThemeClass::TreeView || cls == ThemeClass::ExplorerTreeView) && (part == 2 || part == 4)) {
        *size = SIZE { 9, 9 };
        return S_OK;
    }
    if (cls == ThemeClass::Header && part == 4) {
        *size = SIZE { 9, 5 };
        return S_OK;
    }
    // Tested after the glyph parts, so that those can be measured without a rect.
    if (!rect)
        return E_FAIL;
    *size = SIZE { rect->right - rect->left, rect->bottom - rect->top };
    return S_OK;
}
