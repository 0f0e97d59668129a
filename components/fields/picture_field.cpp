/*
 * Draws a shared picture held in m_text, either stretched to the client area or at its own size
 * behind scroll bars, and lets the user edit it. Each edit changes m_text and then calls
 * dataChanged(true), which measures the picture again, drops the cached pixmap, resets the scroll
 * ranges and redraws. Painting relies on those stored bounds and builds the pixmap on demand.
 * Edits that replace or remove a picture first copy it for a one-step undo. Property sets go
 * through a table of rows whose write functions redraw only when the stored value really changed.
 */
#include "picture_field.h"

#include "common/utf8.h"

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <type_traits>

#include "bitmap_file.h"
#include "component_common.h"
#include "component_tables.h"
#include "field_catalogue.h"
#include "tulbgui/backgrounds.h"
#include "tulbgui/clipping.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/geometry.h"
#include "tulbgui/pictures.h"
#include "tulbgui/regions.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"
#include "vx/win_memory.h"
#include "vx/win_user.h"

namespace fields {

namespace {

constexpr qshort kPropCachePicture = -930;
constexpr qshort kLoadTitleText = 4600;
constexpr qshort kLoadFilterText = 4601;

// The values do double duty: handleMessage uses each command minus 1 as its index into the edit
// menu's enabled array, so kPaste (3) is slot 2. Renumbering a command moves its menu state as
// well.
enum EditCommand : qlong { kUndo = 1, kCut = 2, kPaste = 3, kCopy = 4, kClear = 5, kLoadFromFile = 7 };

using components::kFlagDataName;
using components::kFlagHostConstants;
using components::kPropAllowClipboard;
using components::kTypeBoolean;
using components::kTypeInteger;
using components::kTypePicture;
using components::propertyRow;

} // namespace

PictureField::PictureField(HWND window)
    : FieldObject(window, kPicture)
{
    // With units of 1, a scroll position is a pixel count. paint subtracts the bare position while
    // mouse multiplies it by the unit, so the two agree only while the units stay 1.
    m_scrollUnitH = 1;
    m_scrollUnitV = 1;
    // The picture is placed from the whole client area, so a resize can move or rescale all of it
    // and not just the newly exposed strip. The OR keeps the other extended style bits.
    WNDsetWindowLong(window, GWL_EXSTYLE, WNDgetWindowLong(window, GWL_EXSTYLE) | kWNDflagInvalidateOnSize);
}

PictureField::~PictureField()
{
    // m_cachedPixmap is a raw handle owned by this object, so nothing else releases it.
    freeCache();
    m_undoPicture.setSize(0);
}

void PictureField::freeCache()
{
    if (m_cachedPixmap) {
        GDIdeleteHPIXMAP(m_cachedPixmap);
        m_cachedPixmap = nullptr;
    }
}

void PictureField::init()
{
    FieldObject::init();
    // Set after the base's init, so that the base cannot overwrite these colours.
    setForeColor(kColorWindow, false);
    setBackColor(kColorWindowText, false);
}

// Either scroll bar switches scaling off, even when m_noScale is 0. The answer comes from the live
// window style, so it can change as soon as a bar is added or removed.
bool PictureField::scaled() const
{
    const qulong style = WNDgetWindowLong(m_window, GWL_STYLE);
    return !(style & (WS_HSCROLL | WS_VSCROLL)) && !m_noScale;
}

void PictureField::dataChanged(bool redrawNow)
{
    // Without a redraw nothing is refreshed: the bounds and the cached pixmap still describe the
    // previous picture. Code that replaces m_text must therefore pass true.
    if (!redrawNow)
        return;
    // The bounds are cleared first so that an empty field ends with a zero rectangle. They must be
    // current before updateScrollRanges reads them, and the old pixmap must be gone before the
    // redraw, or paint would show the previous picture.
    m_pictureBounds = qrect {};
    if (hasPicture())
        GDIpictGetBounds(m_text, &m_pictureBounds);
    freeCache();
    updateScrollRanges();
    redraw();
}

void PictureField::updateScrollRanges()
{
    const qulong style = WNDgetWindowLong(m_window, GWL_STYLE);
    if (!(style & (WS_HSCROLL | WS_VSCROLL)))
        return;
    // Edges are inclusive, so this rectangle measures -1 - 0 + 1 = 0 and an empty field gets a
    // scroll range of 0. A picture with left 0 and right 199 gives 200.
    qrect extent { 0, 0, -1, -1 };
    if (hasPicture())
        extent = m_pictureBounds;
    if (style & WS_HSCROLL)
        WNDsetScrollRange(m_window, SB_HORZ, 0, (extent.right - extent.left + 1) / m_scrollUnitH, pageSize(false), 1);
    if (style & WS_VSCROLL)
        WNDsetScrollRange(m_window, SB_VERT, 0, (extent.bottom - extent.top + 1) / m_scrollUnitV, pageSize(true), 1);
}

bool PictureField::eraseBackground(HWND window, HDC dc)
{
    qrect client {};
    WNDgetClientRect(window, &client);
    // A themed background replaces the plain fill entirely; the field's own colours count only
    // when the theme draws nothing.
    if (WNDdrawThemeBackground(window, dc, &client, 255))
        return true;
    // The dc belongs to the caller, so both colours are put back after the fill.
    const qulong oldBack = GDIsetBkColor(dc, m_backColor);
    const qulong oldText = GDIsetTextColor(dc, m_foreColor);
    if (void* brush = GDIcreateBrush(1)) {
        GDIfillRect(dc, &client, brush);
        GDIdeleteObject(brush);
    }
    GDIsetBkColor(dc, oldBack);
    GDIsetTextColor(dc, oldText);
    return true;
}

bool PictureField::paint(HWND window, WNDpaintStruct* paintState)
{
    HDC dc = paintState->dc;
    qrect client {};
    WNDgetClientRect(window, &client);
    // Both directions must be collapsed to count as empty, so a picture one pixel wide but several
    // high is still drawn. Bounds that dataChanged has not yet filled are all zero and also end
    // here.
    const bool empty = m_pictureBounds.right <= m_pictureBounds.left && m_pictureBounds.bottom <= m_pictureBounds.top;
    if (!hasPicture() || empty) {
        eraseBackground(window, dc);
    } else {
        const bool isScaled = scaled();
        qrect target = client;
        // Scrolling moves the target and not the picture's bounds: at horizontal position 30, a
        // left edge of 0 becomes -30 and the first 30 columns fall outside the window.
        if (!isScaled) {
            int x = 0;
            int y = 0;
            WNDgetScrollPos(window, SB_HORZ, &x);
            WNDgetScrollPos(window, SB_VERT, &y);
            target.left -= x;
            target.right -= x;
            target.top -= y;
            target.bottom -= y;
        }
        const qulong style = WNDgetWindowLong(window, GWL_STYLE);
        const bool hasH = (style & WS_HSCROLL) != 0;
        const bool hasV = (style & WS_VSCROLL) != 0;
        // The leading byte is taken as the picture type only when there are more than 16 bytes;
        // shorter data is treated as type 0.
        const qbyte type = m_text.len() > 16 ? m_text.data()[0] : 0;
        if (type == kPictTypeMetafile || type == kPictTypeEnhMetafile) {
            // A metafile need not paint every pixel of its rectangle, so the background has to be
            // laid under all of it.
            eraseBackground(window, dc);
        } else if (!isScaled || m_keepAspect) {
            // Here the picture may leave part of the field uncovered. A picture stretched without
            // keeping its aspect fills the client area and skips this branch, so it needs no
            // erasing.
            qrect placed = target;
            qrect bounds = m_pictureBounds;
            if (!GDIalignPicture(placed, bounds, m_pictureAlign, isScaled, m_keepAspect, hasH, hasV)) {
                // When no aligned place is given, the picture sits at the target's top left in its
                // own size: bounds from 0 to 99 at a left edge of 10 reach 109, again 100 pixels.
                placed = qrect { target.left, target.top, target.left + bounds.right - bounds.left,
                    target.top + bounds.bottom - bounds.top };
            }
            // Only the margin around the picture is erased, which avoids the flicker of filling
            // the background and then drawing over it. The clipping must be removed again before
            // the picture is drawn, as it excludes exactly that area.
            qrect clip = client;
            GDIsetClipRect(dc, &clip);
            GDIexcludeClipRect(dc, &placed);
            eraseBackground(window, dc);
            GDIsetClipRgn(dc, nullptr);
        }
        // Built at the first paint that needs it and kept until the data or the cache setting
        // changes. If no pixmap results, the drawing below falls back to the picture data.
        if (m_cachePicture && !m_cachedPixmap)
            m_cachedPixmap = GDIHPIXMAPfromSharedPicture(m_text.data(), m_text.len());
        qrect bounds = m_pictureBounds;
        GDIalignPicture(target, bounds, m_pictureAlign, isScaled, m_keepAspect, hasH, hasV);
        if (m_cachedPixmap)
            GDIdrawHPIXMAP(dc, m_cachedPixmap, &bounds, &target, isScaled);
        else
            GDIdrawPicture(dc, m_text.data(), m_text.len(), 0, &target, !isScaled, 0);
    }
    if (ECOhasFocus(window) && !m_focusHidden) {
        const qulong oldText = GDIsetTextColor(dc, m_textSpec.textColor);
        const qulong oldBack = GDIsetBkColor(dc, m_foreColor);
        GDIdrawFocusRect(dc, &client);
        GDIsetTextColor(dc, oldText);
        GDIsetBkColor(dc, oldBack);
    }
    return true;
}

qlong PictureField::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case WM_ERASEBKGND:
        // Claims the erase as done, because paint lays the background itself and only where it is
        // needed.
        return 1;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // A scroll that was not handled goes on to the base's handleMessage.
        if (scroll(window, message, static_cast<qlong>(wParam & 0xFFFF), static_cast<qlong>(lParam)))
            return 0;
        break;
    case kMsgEditMenuState:
        if (wParam == 2 && m_allowClipboard && lParam) {
            auto* state = reinterpret_cast<WNDeditMenuState*>(lParam);
            // An inactive field still allows copying, which changes nothing, but not cut, paste,
            // clear or load. Slot 5 has no command in EditCommand and stays disabled.
            const bool active = !isInactive();
            state->enabled[kUndo - 1] = m_hasUndo ? 1 : 0;
            state->enabled[kCut - 1] = active && hasPicture() ? 1 : 0;
            state->enabled[kPaste - 1] = active && ECOclipboardHasFormat(eClipPicture) ? 1 : 0;
            state->enabled[kCopy - 1] = hasPicture() ? 1 : 0;
            state->enabled[kClear - 1] = active && hasPicture() ? 1 : 0;
            state->enabled[5] = 0;
            state->enabled[kLoadFromFile - 1] = active ? 1 : 0;
            return 1;
        }
        break;
    case kMsgEditCommand:
        if (wParam == 2 && m_allowClipboard) {
            editCommand(static_cast<qlong>(lParam));
            return 1;
        }
        break;
    case ECM_CANBECURRENT:
        return setEnabledState(window, wParam != 0) ? 1 : 0;
    default:
        break;
    }
    return FieldObject::handleMessage(window, message, wParam, lParam, info);
}

// Makes a full copy, because callers release m_text's memory right afterwards. With an empty field
// or a failed allocation the earlier undo picture stays as it was.
void PictureField::keepUndo()
{
    if (!hasPicture())
        return;
    handle copy;
    if (!copy.setSize(m_text.len()))
        return;
    std::memcpy(copy.data(), m_text.data(), static_cast<size_t>(m_text.len()));
    copy.setLen(m_text.len());
    // The old undo picture is released before the new one is adopted; detach then hands the copy
    // over, so the local handle does not free it on return.
    m_undoPicture.setSize(0);
    m_undoPicture.adopt(copy.detach());
    m_hasUndo = true;
}

// Takes ownership of the picture, so the caller must neither free nor use it afterwards. The undo
// copy has to come before setSize(0), which discards the current data.
void PictureField::pastePicture(qHandleInfo* picture)
{
    keepUndo();
    m_text.setSize(0);
    m_text.adopt(picture);
    m_dataChange = 2;
    dataChanged(true);
}

void PictureField::editCommand(qlong command)
{
    switch (command) {
    case kUndo:
        if (m_hasUndo) {
            // The two handles trade places without copying, so a second undo brings back the
            // picture that the first one removed.
            qHandleInfo* previous = m_undoPicture.detach();
            qHandleInfo* current = m_text.detach();
            m_text.adopt(previous);
            m_undoPicture.adopt(current);
            m_dataChange = 2;
            dataChanged(true);
        }
        break;
    case kCut:
        if (hasPicture()) {
            // The clipboard is served first, since m_text is emptied two steps later.
            ECOclipboardSetPicture(m_text.info());
            keepUndo();
            m_text.setSize(0);
            m_dataChange = 2;
            dataChanged(true);
        }
        break;
    case kPaste: {
        qHandleInfo* picture = nullptr;
        // Data of 2 bytes or less is refused. As pastePicture has not taken it over, it must be
        // freed here.
        if (ECOclipboardGetPicture(picture) && picture && picture->len > 2) {
            pastePicture(picture);
        } else if (picture) {
            HANglobalFree(picture);
        }
        break;
    }
    case kCopy:
        if (hasPicture())
            ECOclipboardSetPicture(m_text.info());
        break;
    case kClear:
        if (hasPicture()) {
            keepUndo();
            m_text.setSize(0);
            m_dataChange = 2;
        }
        dataChanged(true);
        break;
    case kLoadFromFile:
        loadFromFile();
        break;
    default:
        break;
    }
}

void PictureField::loadFromFile()
{
    str255 path;
    if (!ECOloadFileDialog(components::moduleHandle(), m_window, kLoadTitleText, kLoadFilterText, path, nullptr, 0))
        return;
    std::string name;
    // The characters of a str255 are counted from 1, so the loop includes path.length() itself.
    for (qshort i = 1; i <= path.length(); ++i) {
        // UTF-8 of the chosen path.
        vxutf8::append(name, path[i]);
    }
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return;
    // Read at most one byte past the cap, in blocks, so that an oversized
    // file is recognised without reading all of it.
    std::vector<qbyte> file;
    char block[32768];
    while (in && file.size() <= kMaxBitmapFile) {
        in.read(block, sizeof block);
        // gcount keeps a short last block from adding leftover bytes: a 40000-byte file within the
        // cap adds 32768 bytes and then 7232.
        file.insert(file.end(), block, block + in.gcount());
    }
    const std::vector<qbyte> packed = packedBitmapOfFile(file);
    if (packed.empty())
        return;
    HPIXMAP map = GlobalAlloc(GMEM_MOVEABLE, packed.size() + 4);
    if (!map)
        return;
    if (void* bytes = GlobalLock(map)) {
        std::memcpy(bytes, packed.data(), packed.size());
        GlobalUnlock(map);
    }
    qHandleInfo* picture = nullptr;
    const bool made = GDIpixmapToColorShared(map, picture, qfalse) && picture;
    // The pixmap memory is only the input of the conversion and is released whether or not a
    // picture was made.
    GlobalFree(map);
    if (!made) {
        if (picture)
            HANglobalFree(picture);
        return;
    }
    // A loaded picture also goes to the clipboard. This must precede pastePicture, which takes the
    // handle over.
    ECOclipboardSetPicture(picture);
    pastePicture(picture);
}

bool PictureField::mouse(HWND window, qlong message, qkey*, qpoint* point)
{
    if (!point || (message != WM_LBUTTONUP && message != WM_LBUTTONDBLCLK))
        return false;
    int x = 0;
    int y = 0;
    WNDgetScrollPos(window, SB_HORZ, &x);
    WNDgetScrollPos(window, SB_VERT, &y);
    EXTfldval values[2];
    // Adds the scrolled distance to turn a window point into a picture point: x 10 at scroll
    // position 30 with unit 1 is sent as 40.
    values[0].setLong(point->x + m_scrollUnitH * x);
    values[1].setLong(point->y + m_scrollUnitV * y);
    ECOsendEvent(window, message == WM_LBUTTONUP ? -5 : -6, values, 2, 1);
    return true;
}

bool PictureField::key(HWND window, qlong message, qkey* key)
{
    if (message != WM_KEYDOWN || !key)
        return false;
    if (key->getVChar() == vcReturn || key->getVChar() == vcEnter) {
        EXTfldval values[2];
        // A click from the keyboard has no pointer position, so both coordinates are sent as -1.
        values[0].setLong(-1);
        values[1].setLong(-1);
        ECOsendEvent(window, kEventClick, values, 2, 1);
        return true;
    }
    if (hasFocus())
        return keyScroll(key->getVChar());
    return false;
}

bool PictureField::scroll(HWND window, qlong message, qlong code, qlong position)
{
    if (code == 8)
        return false;
    int before = 0;
    const qshort bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
    WNDgetScrollPos(window, bar, &before);
    // The focus frame is taken off while the window scrolls, so that it is
    // not scrolled with the picture.
    const bool frame = hasFocus() && !m_focusHidden;
    // paint leaves out the focus frame while this is set, so it must be cleared before the redraw
    // below, or the frame would not return.
    if (frame)
        m_focusHidden = 1;
    FieldObject::scroll(window, message, code, position);
    if (frame) {
        m_focusHidden = 0;
        int after = 0;
        WNDgetScrollPos(window, bar, &after);
        // A scroll that moved nothing, such as one at the end of the range, needs no redraw.
        if (after != before)
            redraw();
    }
    return true;
}

bool PictureField::getPrimaryData(EXTCompInfo* info)
{
    if (!hasPicture())
        return false;
    EXTfldval value;
    value.setHandle(fftPicture, m_text.info(), 1, 0);
    ECOaddParam(info, &value, 0, fftPicture, 0, 0, 0);
    return true;
}

// A setting kept as a flag or a number: get answers it, set stores it (a
// flag as 0 or 1) and redraws a set-up field when it changed; a changed
// cache setting frees the cached picture.
template <auto Member, bool Flag, bool FreesCache>
constexpr components::PropertyRow<PictureField> PictureField::settingRow(ECOproperty row)
{
    return { .row = row,
        .read = [](PictureField& field, EXTfldval& value) -> qlong {
            value.setLong(field.*Member);
            return fftInteger;
        },
        .write =
            [](PictureField& field, EXTfldval& value) {
                using Value = std::remove_reference_t<decltype(field.*Member)>;
                const qlong v = value.getLong();
                // The value is normalised before the comparison: setting a flag that is 1 to 5
                // gives 1 again, so it counts as unchanged and neither frees the cache nor
                // redraws.
                const auto next = static_cast<Value>(Flag ? (v ? 1 : 0) : v);
                const bool changed = next != field.*Member;
                field.*Member = next;
                // paint draws from any pixmap it finds without looking at the setting, so
                // switching the cache off takes effect only because the pixmap is freed here.
                if (changed && FreesCache)
                    field.freeCache();
                return field.redrawIfChanged(changed);
            } };
}

template <qulong Bit> constexpr components::PropertyRow<PictureField> PictureField::scrollRow(ECOproperty row)
{
    return { .row = row,
        .read = [](PictureField& field, EXTfldval& value) -> qlong {
            // The window style is the only store for this setting; there is no member to keep in
            // step with it.
            value.setLong((WNDgetWindowLong(field.m_window, GWL_STYLE) & Bit) ? 1 : 0);
            return fftInteger;
        },
        .write
        = [](PictureField& field,
              EXTfldval& value) { return field.redrawIfChanged(field.setScrollBar(Bit, value.getLong() != 0)); } };
}

// The picture's properties, in the order wobrel lists them; the data name
// and the back colour are the field base's.
constexpr components::PropertyRow<PictureField> PictureField::kPropertyRows[] = {
    { .row = propertyRow(kPropFieldDataName, 5000, kTypePicture, kFlagDataName), .passOn = true },
    scrollRow<WS_VSCROLL>(propertyRow(kPropVertScroll, 4016)),
    scrollRow<WS_HSCROLL>(propertyRow(kPropHorzScroll, 4015)),
    settingRow<&PictureField::m_cachePicture, true, true>(propertyRow(kPropCachePicture, 5033)),
    settingRow<&PictureField::m_noScale, true>(propertyRow(kPropNoScale, 5034)),
    { .row = propertyRow(kPropBackColor, 4013), .passOn = true },
    settingRow<&PictureField::m_allowClipboard, true>(propertyRow(kPropAllowClipboard, 5024, kTypeBoolean, 0x40000000)),
    settingRow<&PictureField::m_keepAspect, true>(propertyRow(kPropKeepAspect, 5035, kTypeBoolean)),
    settingRow<&PictureField::m_pictureAlign, false>(
        propertyRow(kPropPictureAlign, 5036, kTypeInteger, kFlagHostConstants, 1088, 1096)),
};

std::span<ECOproperty> pictureProperties()
{
    return components::reportedTable<PictureField>();
}

qlong PictureField::propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // An empty answer means the table did not settle the message, and the base then handles it.
    if (const std::optional<qlong> answer
        = components::answerProperty<PictureField>(kPropertyRows, *this, message, info))
        return *answer;
    return FieldObject::propertyMessage(message, wParam, lParam, info);
}

qlong PictureField::redrawIfChanged(bool changed)
{
    if (changed && ECOisSetup(m_window))
        redraw();
    return 1;
}

bool PictureField::setScrollBar(qulong bit, bool on)
{
    const qulong style = WNDgetWindowLong(m_window, GWL_STYLE);
    const qulong next = on ? (style | bit) : (style & ~bit);
    if (next == style)
        return false;
    // Must be read before the style changes, since scaled() looks at the live style. Adding the
    // first bar with m_noScale 0 turns it from true to false; adding a second bar leaves it false.
    const bool wasScaled = scaled();
    const bool hadBars = (style & (WS_HSCROLL | WS_VSCROLL)) != 0;
    WNDsetWindowLong(m_window, GWL_STYLE, next);
    const bool hasBars = (next & (WS_HSCROLL | WS_VSCROLL)) != 0;
    // A new scaling mode, or a new style of an aligned picture, starts
    // scrolled to the origin.
    if (wasScaled != scaled() || hadBars != hasBars || m_pictureAlign != 0) {
        // paint applies both positions to every unscaled picture, even without bars, so a leftover
        // position would keep it shifted with no bar to move it back.
        WNDsetScrollPos(m_window, SB_HORZ, 0, 0);
        WNDsetScrollPos(m_window, SB_VERT, 0, 0);
    }
    // Runs after the new style is in place, because it sets a range only for the bars that the
    // style shows.
    updateScrollRanges();
    return true;
}

} // namespace fields
