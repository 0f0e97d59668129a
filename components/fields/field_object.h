#pragma once

// FieldObject: the base of every field object of a web form-field library.
// One object belongs to one field window; the entry procedure creates it on
// construct, hands it every message it does not answer itself, and destroys
// it on destruct. The base turns window and component messages into virtual
// operations, keeps what every field shares (text look, colours, pattern,
// theme, cursor, scroll units, state bits, data-change state, the text
// value) and answers the common property, method and drag messages.
//
// Compiled into each component library that has form fields (listed in
// component_common.cmake).

#include "common/qtypes.h"
#include "handles/handle.h"
#include "property_rows.h"
#include "tulbgui/colors.h"
#include "tulbgui/gdi_types.h"
#include "tulbgui/window.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/drag_record.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/qkey.h"
#include "tulbmain/strxxx.h"
#include "vx/win_types.h"

class EXTCURref;
class EXTfldval;

namespace fields {

// Window messages of the fields themselves (those the web client sends are
// in tulbmain/component_messages.h).
// A drop list's popup before a choice is applied (wParam 0) and after every
// close (wParam 1): the grid's in-cell editors store the choice on it.
constexpr qlong kMsgPopupChoice = 1032;
// A grid's or heading list's size query to its panes.
constexpr qlong kMsgSizeQuery = 1037;
// What the size query's wParam asks: repaint the cell pane, the pane's
// client right and bottom into lParam's rectangle, the pane's window into
// lParam, and a design-mode press on a heading pane.
constexpr WPARAM kSizeQueryRepaint = 9;
constexpr WPARAM kSizeQueryClientSize = 38;
constexpr WPARAM kSizeQueryPaneWindow = 42;
constexpr WPARAM kSizeQueryDesignPress = 16;
constexpr qlong kMsgCaptureTick = 0;

// The solid back pattern, and the drawing mode of the fields' XOR marks.
constexpr qushort kSolidBackPattern = 1;
constexpr qdmd kDrawXor = 10;

// The built-in properties the base reads or answers are in
// tulbmain/component_properties.h; this one is the fields' own.
constexpr qshort kPropColoursInHost = 5031;
// The data name as the fields list it: their own id, which the check box's
// object id happens to share.
constexpr qshort kPropFieldDataName = 2002;

// Window style bits of the scroll bars.

// fieldFlags bits.
constexpr qbyte kFieldDesign = 0x01;
constexpr qbyte kFieldDisabled = 0x02;
constexpr qbyte kFieldFocus = 0x04;
constexpr qbyte kFieldActive = 0x08;
constexpr qbyte kFieldPropertyWindow = 0x10;
constexpr qbyte kFieldLoading = 0x20;

// stateFlags bits.
constexpr qbyte kStateDesignName = 0x01;
constexpr qbyte kStateHover = 0x02;

class FieldObject {
public:
    FieldObject(HWND window, qlong componentId);
    virtual ~FieldObject();
    FieldObject(const FieldObject&) = delete;
    FieldObject& operator=(const FieldObject&) = delete;

    virtual bool paint(HWND window, WNDpaintStruct* paint) = 0;
    virtual qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info);
    virtual void init();
    virtual qlong propertyMessage(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info);
    // The properties every field keeps, declared once: the answers to
    // can-assign, get and set that the objects pass on to the base.
    static const components::PropertyRow<FieldObject> kPropertyRows[];
    // The base's row of an id it keeps; null for any other.
    static const components::PropertyRow<FieldObject>* keptRow(qlong id);
    virtual bool mouse(HWND window, qlong message, qkey* key, qpoint* point) = 0;
    virtual bool key(HWND window, qlong message, qkey* key) = 0;
    virtual qlong methodCall(qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info);
    virtual bool hasPrimaryData() = 0;
    virtual bool eraseBackground(HWND window, HDC dc);
    // Fills area (the client rectangle where dc puts it) as
    // eraseBackground fills the client rectangle.
    bool eraseBackgroundRect(HWND window, HDC dc, const qrect& area);
    virtual void newObjectDefaults(qlong) { }
    virtual void adjustJustification(qjst oldJustification, qjst* newJustification);
    virtual bool isButtonOrPicture() = 0;
    virtual void drawDesign(HWND, HDC) { }
    virtual void invalidate(qrect* rect);
    virtual void redraw();
    virtual bool setText(const strxxx* text);
    virtual bool setPrimaryData(EXTCompInfo* info, EXTfldval* value);
    virtual bool getPrimaryData(EXTCompInfo* info);
    virtual bool primaryDataLength(EXTCompInfo* info, qlong* out);
    virtual qlong comparePrimaryData(EXTCompInfo* info);
    virtual void dataChanged(bool redrawNow);
    virtual void setScrollUnits(qlong horizontal, qlong vertical);
    virtual bool scroll(HWND window, qlong message, qlong code, qlong position);
    virtual void attach(EXTCompInfo*) { }
    virtual void detach(EXTCompInfo*) { }
    virtual void focusIn();
    virtual void focusOut();
    virtual void setBackgroundTheme(qlong theme, bool toHost);
    virtual qlong dataChangeState() { return m_dataChange; }
    virtual void resetDataChange() { m_dataChange = 1; }
    virtual void foreColorChanged() { }
    virtual void backColorChanged() { }
    virtual void backPatternChanged() { }
    virtual void themeChanged() { }

    void setApp(tqappfile* app) { m_app = app; }
    tqappfile* app() const { return m_app; }
    HWND window() const { return m_window; }
    qlong componentId() const { return m_componentId; }

    bool isInactive() const;
    // Hover tracking: only under a theme that shows hover states.
    void setHotTracking(bool on);
    bool hotTrackingOn() const;
    bool isHot() const;
    void endHover();
    bool themesActive() const;
    bool hasFocus() const { return (m_fieldFlags & kFieldFocus) != 0; }
    bool isDesign() const { return (m_fieldFlags & kFieldDesign) != 0; }
    // Raises double click (bit 1) or click (bit 0), executed at once.
    void sendClick(qlong flags);
    void setForeColor(qcol color, bool toHost);
    void setBackColor(qcol color, bool toHost);
    void setBackPattern(qushort pattern, bool toHost);
    void setTextColor(qcol color, bool toHost);
    void setColoursInHost(qbyte on, bool toHost);
    qshort dragMode();
    // Client height / vertical unit or width / horizontal unit, at least 1.
    qlong pageSize(bool vertical);
    bool keyScroll(qulong keyCode);
    qlong dataLength();
    bool setEnabledState(HWND window, bool enabled);
    // Display format of $displayformat kind into out; subtype receives the
    // date subtype to show it with.
    static void dateTimeFormat(strxxx& out, qlong kind, qshort* subtype);
    // Drops the built formats, so that new regional settings are read.
    static void forgetDateTimeFormats();
    static void* currentDragRecord();
    // The drag record that a drag message carries; null unless it bears
    // the record's magic.
    static tTULBdrag* dragRecordOf(LPARAM lParam);
    // Sets the record's drag type to 1 and its value to the given value
    // (sub-code 14); false when the record is not valid.
    static bool setDragData(LPARAM lParam, EXTfldval& value);
    const qchar* textCharacters() const;
    qlong textLength() const { return m_text.len() / static_cast<qlong>(sizeof(qchar)); }

    // The window properties are read from: the property window when the
    // field lives in a child window.
    HWND propertySource() const;

private:
    template <qshort Id> static constexpr components::PropertyRow<FieldObject> colourRow();
    template <qulong Bit> static constexpr components::PropertyRow<FieldObject> scrollBarRow(qshort id);
    qlong colourOf(qshort id) const;
    qlong setCursorProperty(qlong cursorId);

protected:
    qlong readLong(qshort id);
    void endPropertyLoad();

    tqappfile* m_app = nullptr;
    HWND m_window = nullptr;
    handle m_text;
    qlong m_componentId = 0;
    GDItextSpecStruct m_textSpec {};
    qlong m_scrollUnitV = 8;
    qlong m_scrollUnitH = 8;
    qlong m_dataChange = 1;
    qbyte m_justificationFlags = 0;
    EXTCURref* m_cursor = nullptr;
    qbyte m_stateFlags = kStateDesignName;
    qlong m_backgroundTheme = 0;
    qcol m_backColor = 0;
    qcol m_foreColor = 0;
    qushort m_backPattern = 0;
    qbyte m_fieldFlags = kFieldActive;
    HWND m_propertyWindow = nullptr;
    qbyte m_coloursInHost = 0;
    qbyte m_hostAnswersColours = 0;
    qbyte m_hotTracking = 0;
};

// Construct of a field library: makes object the window's field object.
// The runtime keeps it for the window; it learns the form's application,
// runs beforeAttach when given, attaches and initialises. A null object
// (no memory) leaves the window without one and its messages to the
// default answers. Answers 1, as construct always does.
qlong installField(FieldObject* object, HWND window, EXTCompInfo* info, void (*beforeAttach)(FieldObject&) = nullptr);
// Destruct of a field library: takes the window's field object back,
// detaches and deletes it. Answers 1.
qlong removeField(HWND window, EXTCompInfo* info);

} // namespace fields
